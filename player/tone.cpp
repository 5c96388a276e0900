/*
 * Turns frequencies into timer divisors, opens the speaker through port 61h for a while, and
 * derives durations from a tempo value. sing relies on the channel mode being set beforehand,
 * while king sets it itself. Both finish by writing back the port value they read.
 */
#include "player/tone.h"

#include "dosrt/dosrt.h"

const int16_t std_hz[3][12] = {
    {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247},
    {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494},
    {523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 988},
};

const int16_t Ct[8] = {0, 2, 4, 5, 7, 9, 11, 12};

uint16_t tone_divisor(int vs) {
    // Unsigned 32-bit division by the sign-widened frequency.
    uint32_t d = uint32_t(int32_t(int16_t(vs)));
    if (d == 0) return 0;
    // 440 Hz gives 2711.
    return uint16_t(1193180u / d);
}

namespace {
void write_divisor(uint16_t d) {
    pc::Machine& m = dosrt::machine();
    // The mode set by 0xB6 expects the low byte first, then the high byte.
    m.out(0x42, uint8_t(d & 0xFF));
    m.out(0x42, uint8_t(d >> 8));
}
}  // namespace

void sing(int vs, int li) {
    pc::Machine& m = dosrt::machine();
    write_divisor(tone_divisor(vs));
    uint8_t v = m.in(0x61);
    m.out(0x61, v | 3);
    delay(li > 0 ? li : 0);
    m.out(0x61, v);
}

void king(int vs, int li) {
    pc::Machine& m = dosrt::machine();
    m.out(0x43, 0xB6);
    write_divisor(tone_divisor(vs));
    uint8_t v = m.in(0x61);
    m.out(0x61, v | 3);
    uint64_t rounds = 0;
    // Counting down in 16 bits makes 0 give no rounds and -1 give 65535.
    int16_t n = int16_t(li);
    while (n-- != 0) rounds++;
    m.spin(rounds);
    m.out(0x61, v);
}

int beat_ms(int16_t patch) { return int16_t(260 - 4 * patch); }
int short_ms(int16_t patch) { return int16_t(125 - 2 * patch); }
int gap_ms(int16_t patch) {
    int g = int16_t(60 - 2 * patch);
    return g > 0 ? g : 0;
}
