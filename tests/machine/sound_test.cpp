#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "host/capture.h"
#include "tests/support/pc_fixture.h"

namespace {

// Loads a count into timer channel 2, low byte then high byte.
void sound(pc::Machine& m, uint16_t d) {
    m.out(0x42, uint8_t(d));
    m.out(0x42, uint8_t(d >> 8));
}

void wait_us(uint32_t us) {
    pc::Regs r;
    r.ah() = 0x86;
    r.cx = uint16_t(us >> 16);
    r.dx = uint16_t(us);
    dosrt::intr(0x15, r);
}

// Sounds 440 Hz for 250 ms.
int beep440() {
    pc::Machine& m = dosrt::machine();
    m.out(0x43, 0xB6);
    sound(m, 2711);
    uint8_t v = m.in(0x61);
    m.out(0x61, v | 3);
    wait_us(250000);
    m.out(0x61, v);
    return 0;
}

std::vector<int16_t> read_wav(const std::string& file, SF_INFO& info) {
    info = {};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> s(size_t(info.frames));
    sf_read_short(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
    return s;
}

struct Captured {
    std::string tsv;
    std::vector<int16_t> wav;
    SF_INFO info;
};

// Runs body with the trace and the sound captured as tonebook does, up to end_us.
Captured capture(const std::function<int()>& body, uint64_t end_us, speaker::Waveform w) {
    testpc::PC t;
    host::TraceWriter trace;
    host::WavCapture wav;
    std::string err;
    EXPECT_TRUE(trace.open(t.m->speaker(), t.c.file("t.tsv"), err)) << err;
    EXPECT_TRUE(wav.open(*t.m, t.c.file("t.wav"), speaker::Format{48000, w}, err)) << err;
    t.run(body);
    EXPECT_TRUE(trace.finish(err)) << err;
    EXPECT_TRUE(wav.finish(end_us, err)) << err;
    Captured c;
    c.tsv = t.c.read("t.tsv");
    c.wav = read_wav(t.c.file("t.wav"), c.info);
    return c;
}

int crossings(const std::vector<int16_t>& s, size_t a, size_t b) {
    int n = 0;
    for (size_t i = a + 1; i < b; i++) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

}  // namespace

TEST(Speaker, TraceAndWavOf440HzFor250ms) {
    for (auto w : {speaker::Waveform::band_limited, speaker::Waveform::raw}) {
        SCOPED_TRACE(int(w));
        testpc::PC t;
        t.run(beep440);
        auto tones = t.tones();
        ASSERT_EQ(tones.size(), 1u);
        EXPECT_EQ(tones[0].start_us, 0u);
        EXPECT_EQ(tones[0].dur_us, 250000u);
        EXPECT_EQ(tones[0].divisor, 2711u);

        Captured c = capture(beep440, 500000, w);
        EXPECT_EQ(c.tsv, "start_us\tdur_us\tdivisor\thz\n0\t250000\t2711\t440.13\n");
        EXPECT_EQ(c.info.samplerate, 48000);
        EXPECT_EQ(c.info.channels, 1);
        EXPECT_EQ(c.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_EQ(c.wav.size(), 24000u);
        // Exactly 12000 sounding samples (none of them 0), then silence.
        for (size_t i = 0; i < 12000; i++) ASSERT_NE(c.wav[i], 0) << i;
        for (size_t i = 12000; i < c.wav.size(); i++) ASSERT_EQ(c.wav[i], 0) << i;
        EXPECT_NEAR(crossings(c.wav, 0, 12000) / 2.0 / 0.25, 440.0, 4.0);  // whole periods only in 0.25 s
        int16_t peak = 0;
        size_t plain = 0;
        for (size_t i = 0; i < 12000; i++) {
            peak = std::max<int16_t>(peak, int16_t(std::abs(c.wav[i])));
            plain += std::abs(c.wav[i]) == 8000;
        }
        if (w == speaker::Waveform::raw) {
            EXPECT_EQ(plain, 12000u) << "a plain square wave";
        } else {
            // Rounded edges ringing a little past the level.
            EXPECT_LT(plain, 12000u / 2);
            EXPECT_GT(peak, 8000);
            EXPECT_LT(peak, 9600);
        }
    }
}

// A new count loaded while sounding takes over at the end of the half-cycle
// under way, as on the timer: the square wave goes on without a restart.
TEST(Speaker, NewCountWhileSoundingKeepsThePhase) {
    auto body = [] {
        pc::Machine& m = dosrt::machine();
        m.out(0x43, 0xB6);
        sound(m, 2711);
        m.out(0x61, m.in(0x61) | 3);
        wait_us(100000);
        sound(m, 1355);
        wait_us(100000);
        m.out(0x61, m.in(0x61) & ~3);
        return 0;
    };
    testpc::PC t;
    t.run(body);
    auto tl = t.tones();
    ASSERT_EQ(tl.size(), 2u);
    EXPECT_FALSE(tl[0].continues);
    EXPECT_TRUE(tl[1].continues);
    EXPECT_EQ(tl[1].start_us, 100000u);

    Captured c = capture(body, 250000, speaker::Waveform::raw);
    EXPECT_EQ(c.tsv, "start_us\tdur_us\tdivisor\thz\n0\t100000\t2711\t440.13\n100000\t100000\t1355\t880.58\n");
    // The old count's edges: high 1356 ticks, low 1355. The first edge after
    // 100 ms ends the half-cycle under way; then the new count's halves.
    const double spt = 48000.0 / 1193180.0;
    uint64_t tick = 0;
    bool high = true;
    while (tick < 119318) {
        tick += high ? 1356 : 1355;
        high = !high;
    }
    size_t first = size_t(std::ceil(double(tick) * spt));
    size_t change = 4800;
    while (change < 9600 && (c.wav[change] > 0) == (c.wav[4799] > 0)) change++;
    EXPECT_EQ(change, first);
    // After it, 880 Hz without a break up to the gate closing at 200 ms.
    EXPECT_NEAR(crossings(c.wav, first, 9600) / 2.0 / ((9600 - first) / 48000.0), 880.6, 12.0);
    for (size_t i = 0; i < 9600; i++) ASSERT_NE(c.wav[i], 0) << i;
    EXPECT_EQ(c.wav[9600], 0);
}

TEST(Speaker, SwitchOnAndStraightOffGivesAZeroLengthRow) {
    pc::Machine m;
    pc::ToneLog log(m.speaker());
    m.out(0x43, 0xB6);
    m.out(0x42, 0x92);
    m.out(0x42, 0x11);
    m.out(0x61, 0x33);
    m.out(0x61, 0x30);
    auto tl = log.tones();
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0].dur_us, 0u);
    EXPECT_EQ(tl[0].divisor, 0x1192u);
}

TEST(Speaker, GateWithoutSquareWaveModeIsSilent) {
    pc::Machine m;
    pc::ToneLog log(m.speaker());
    m.out(0x43, 0xB0);  // channel 2, mode 0
    m.out(0x61, 0x33);
    EXPECT_FALSE(m.speaker().sounding());
    EXPECT_TRUE(log.tones().empty());
}

// The outputs are created before the run: one that cannot be written is
// said at once, and the run does not start.
TEST(Speaker, CaptureThatCannotBeWrittenIsRefused) {
    testpc::PC t;
    host::TraceWriter trace;
    host::WavCapture wav;
    std::string err;
    EXPECT_FALSE(trace.open(t.m->speaker(), t.c.file("no/such/t.tsv"), err));
    EXPECT_NE(err.find("no/such/t.tsv"), std::string::npos) << err;
    err.clear();
    EXPECT_FALSE(wav.open(*t.m, t.c.file("no/such/t.wav"), {}, err));
    EXPECT_NE(err.find("no/such/t.wav"), std::string::npos) << err;
}
