// The tone routines on the timer and the speaker gate, and the waits
// through the BIOS.
#include <gtest/gtest.h>

#include "dosrt/dosrt.h"
#include "player/tone.h"
#include "tests/support/pc_fixture.h"

namespace {

// The registers of one wait request: a 32-bit count of microseconds with the high word in CX and
// the low word in DX.
struct Wait {
    uint16_t cx, dx;
};

// Runs body with INT 15h watched: every request is recorded and passed on.
std::vector<Wait> with_waits(testpc::PC& pc, const std::function<void()>& body) {
    // Filled by the handler while body runs and read only after pc.run has returned.
    std::vector<Wait> waits;
    pc.run([&] {
        pc::FarPtr old{};
        old = dosrt::hook_interrupt(0x15, 0x0060, [&](pc::Regs& r) {
            // AH = 86h is the BIOS wait. Other INT 15h functions are passed on without being
            // recorded.
            if (r.ah() == 0x86) waits.push_back({r.cx, r.dx});
            dosrt::machine().call_far(old, r);
        });
        body();
        // DOS function 25h puts the old vector from DS:DX back. This must happen before the lambda
        // returns, because the handler refers to old, which lives in this frame.
        pc::Regs r;
        r.al() = 0x15;
        r.ds = old.seg;
        r.dx = old.off;
        dosrt::dos(0x25, r);
        return 0;
    });
    return waits;
}

TEST(Tone, DivisorsAreTruncatedQuotientsOfTheTimerClock) {
    // 19 Hz shows the truncation: 1193180 / 19 is 62798.9 and the result is 62798. It also needs
    // all 16 bits, being above 32767.
    const std::pair<int, uint16_t> table[] = {{131, 9108}, {262, 4554}, {988, 1207}, {1300, 917},
                                              {800, 1491}, {277, 4307}, {19, 62798}, {523, 2281}};
    for (auto [hz, div] : table) EXPECT_EQ(tone_divisor(hz), div) << hz;
}

TEST(Tone, SingSoundsForTheGivenTimeAndLeavesTheGateAsFound) {
    // Bits 0 and 1 of port 61h gate timer channel 2 and the speaker. The values cover both bits
    // off and bit 0 alone on, with differing upper bits.
    for (uint8_t gate : {uint8_t(0x30), uint8_t(0x31), uint8_t(0x3C)}) {
        testpc::PC pc;
        uint8_t after = 0;
        uint64_t t0 = 0, t1 = 0;
        auto waits = with_waits(pc, [&] {
            pc::Machine& m = dosrt::machine();
            m.out(0x61, gate);
            // Sets channel 2 to mode 3, a square wave, with the divisor sent low byte first. sing
            // is called with the channel already in this mode.
            m.out(0x43, 0xB6);
            t0 = m.now_us();
            sing(262, 250);
            t1 = m.now_us();
            after = m.in(0x61);
        });
        EXPECT_EQ(after, pc.m->speaker().port61()) << int(gate);
        EXPECT_EQ(after & 0x03, gate & 0x03) << int(gate);
        EXPECT_EQ(t1 - t0, 250000u);
        ASSERT_EQ(waits.size(), 1u);
        // 250 ms is 250000 microseconds, or 3D090h, split into 0003h and D090h.
        EXPECT_EQ(waits[0].cx, 0x0003);
        EXPECT_EQ(waits[0].dx, 0xD090);
        auto tl = pc.tones();
        ASSERT_EQ(tl.size(), 1u);
        EXPECT_EQ(tl[0].divisor, 4554u);
        EXPECT_EQ(tl[0].dur_us, 250000u);
        EXPECT_EQ(tl[0].start_us, t0);
    }
}

// The tone still appears on the timeline with its divisor, but with length 0. No request may go
// out for -5, which as an unsigned count would be a very long wait.
TEST(Tone, SingOfNoLengthSwitchesOnAndStraightOffWithoutAWait) {
    for (int li : {0, -5}) {
        testpc::PC pc;
        uint64_t t0 = 0, t1 = 0;
        auto waits = with_waits(pc, [&] {
            dosrt::machine().out(0x43, 0xB6);
            t0 = dosrt::machine().now_us();
            sing(262, li);
            t1 = dosrt::machine().now_us();
        });
        EXPECT_TRUE(waits.empty()) << li;
        EXPECT_EQ(t1, t0) << li;
        auto tl = pc.tones();
        ASSERT_EQ(tl.size(), 1u) << li;
        EXPECT_EQ(tl[0].dur_us, 0u);
        EXPECT_EQ(tl[0].divisor, 4554u);
    }
}

TEST(Tone, KingProgramsTheTimerAndCountsItsRounds) {
    testpc::PC pc;
    uint8_t mode = 0;
    pc.run([&] {
        pc::Machine& m = dosrt::machine();
        m.out(0x43, 0xB0);  // channel 2 left in another mode
        // With 0 rounds the tone is switched on and off again, yet the timer must already be in
        // mode 3 with the new divisor.
        king(1300, 0);
        mode = m.speaker().ch2_mode();
        king(800, 50);
        return 0;
    });
    EXPECT_EQ(mode, 3);
    auto tl = pc.tones();
    ASSERT_EQ(tl.size(), 2u);
    EXPECT_EQ(tl[0].divisor, 917u);
    EXPECT_EQ(tl[0].dur_us, 0u);
    EXPECT_EQ(tl[1].divisor, 1491u);
    // The second argument of king counts loop rounds, not milliseconds, so the length comes from
    // the machine's time per round, cut to whole microseconds.
    EXPECT_EQ(tl[1].dur_us, 50u * pc::Machine::SPIN_NS_PER_ITERATION / 1000);
    EXPECT_EQ(pc.m->speaker().port61() & 0x03, 0);
}

TEST(Tone, KingLeavesTheGateExactlyAsFound) {
    // C3h has both low bits set, so a king that simply cleared them at the end would fail here.
    for (uint8_t gate : {uint8_t(0x00), uint8_t(0x31), uint8_t(0x3E), uint8_t(0xC3)}) {
        testpc::PC pc;
        uint8_t before = 0, after = 0;
        pc.run([&] {
            pc::Machine& m = dosrt::machine();
            m.out(0x61, gate);
            // The port is read back, so the comparison is between two reads and not with the value
            // written.
            before = m.in(0x61);
            king(1300, 0);
            king(800, 50);
            after = m.in(0x61);
            return 0;
        });
        EXPECT_EQ(after, before) << int(gate);
    }
}

TEST(Tone, DelayAsksTheBiosForMicroseconds) {
    testpc::PC pc;
    uint64_t spent = 0;
    auto waits = with_waits(pc, [&] {
        uint64_t t0 = dosrt::machine().now_us();
        delay(0);
        delay(-1);
        delay(50);
        delay(100);
        delay(1000);
        spent = dosrt::machine().now_us() - t0;
    });
    // Five calls give three requests: 0 and -1 return without asking the BIOS.
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[0].cx, 0);
    EXPECT_EQ(waits[0].dx, 0xC350);
    // 100 ms is 100000 microseconds, or 186A0h, which no longer fits in DX alone. The three waits
    // add up to 1150 ms.
    EXPECT_EQ(waits[1].cx, 1);
    EXPECT_EQ(waits[1].dx, 0x86A0);
    EXPECT_EQ(waits[2].cx, 0x000F);
    EXPECT_EQ(waits[2].dx, 0x4240);
    EXPECT_EQ(spent, 1150000u);
}

TEST(Tone, DurationsFollowTheTempo) {
    struct T {
        int16_t patch;
        int beat, shrt, gap;
    };
    // The rows fit beat = 260 - 4 * patch, short = 125 - 2 * patch and gap = 60 - 2 * patch, the
    // gap never below 0. Patch 29 gives 144, 67 and 2; at 39 the gap would be -18 and is 0.
    const T table[] = {{-16, 324, 157, 92}, {39, 104, 47, 0}, {-59, 496, 243, 178}, {30, 140, 65, 0},
                       {29, 144, 67, 2},    {0, 260, 125, 60}};
    for (auto& t : table) {
        EXPECT_EQ(beat_ms(t.patch), t.beat) << t.patch;
        EXPECT_EQ(short_ms(t.patch), t.shrt) << t.patch;
        EXPECT_EQ(gap_ms(t.patch), t.gap) << t.patch;
    }
}

}  // namespace
