#include <gtest/gtest.h>

#include <cmath>

#include "host/capture.h"
#include "tests/support/pc_fixture.h"

namespace {
// Sounds 440 Hz for 250 ms through the timer and the speaker gate.
int beep440() {
    pc::Machine& m = dosrt::machine();
    m.out(0x43, 0xB6);
    uint16_t d = uint16_t(1193180 / 440);
    m.out(0x42, uint8_t(d));
    m.out(0x42, uint8_t(d >> 8));
    uint8_t v = m.in(0x61);
    m.out(0x61, v | 3);
    pc::Regs r;
    r.ah() = 0x86;
    r.cx = 0x0003;
    r.dx = 0xD090;  // 250000 us
    dosrt::intr(0x15, r);
    m.out(0x61, v);
    return 0;
}
}  // namespace

TEST(Speaker, TraceAndWavOf440HzFor250ms) {
    testpc::PC t;
    t.run(beep440);
    auto tones = t.m->speaker().timeline();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].start_us, 0u);
    EXPECT_EQ(tones[0].dur_us, 250000u);
    EXPECT_EQ(tones[0].divisor, 2711u);
    char hz[32];
    snprintf(hz, sizeof hz, "%.2f", tones[0].hz());
    EXPECT_STREQ(hz, "440.13");

    std::string err;
    std::string trace = t.c.file("t.tsv");
    ASSERT_TRUE(host::write_trace(tones, trace, err));
    EXPECT_EQ(t.c.read("t.tsv"), "start_us\tdur_us\tdivisor\thz\n0\t250000\t2711\t440.13\n");

    auto s = host::render_samples(tones, 48000 / 2);
    // Exactly 12000 sounding samples, then silence.
    size_t last = 0;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] != 0) last = i;
    EXPECT_EQ(last, 11999u);
    int crossings = 0;
    for (size_t i = 1; i < 12000; i++)
        if ((s[i - 1] < 0) != (s[i] < 0)) crossings++;
    double f = crossings / 2.0 / 0.25;
    EXPECT_NEAR(f, 440.0, 4.0);  // whole periods only in 0.25 s
    ASSERT_TRUE(host::write_wav(tones, 500000, t.c.file("t.wav"), err));
    EXPECT_EQ(t.c.read("t.wav").size(), 44u + 24000u * 2);
}

TEST(Speaker, SwitchOnAndStraightOffGivesAZeroLengthRow) {
    pc::Machine m;
    m.out(0x43, 0xB6);
    m.out(0x42, 0x92);
    m.out(0x42, 0x11);
    m.out(0x61, 0x33);
    m.out(0x61, 0x30);
    auto tl = m.speaker().timeline();
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0].dur_us, 0u);
    EXPECT_EQ(tl[0].divisor, 0x1192u);
}

TEST(Speaker, GateWithoutSquareWaveModeIsSilent) {
    pc::Machine m;
    m.out(0x43, 0xB0);  // channel 2, mode 0
    m.out(0x61, 0x33);
    EXPECT_FALSE(m.speaker().sounding());
    EXPECT_TRUE(m.speaker().timeline().empty());
}
