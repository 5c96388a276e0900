/*
 * Drives the BIOS services of the emulated PC by raising software interrupts with hand-filled
 * registers, then checks the registers, flags and machine clock they leave. Key scripts are queued
 * before the reads, and times are exact values of the machine's own microsecond clock.
 */
#include <gtest/gtest.h>

#include "pc/bios/bios.h"
#include "tests/support/pc_fixture.h"

using pc::Regs;

namespace {
Regs int16(pc::Machine& m, uint8_t ah) {
    Regs r;
    r.ah() = ah;
    m.interrupt(0x16, r);
    return r;
}
}  // namespace

TEST(Bios, KeyboardReadAndTestGiveBiosKeyWords) {
    testpc::PC t;
    t.keys("Enter Esc F1 Up Del Ctrl+E Ctrl+Break 5 Space");
    const uint16_t want[] = {0x1C0D, 0x011B, 0x3B00, 0x4800, 0x5300, 0x1205, 0x0000, 0x0635, 0x3920};
    // Function 01h must only peek: the loop below still gets 1C0Dh as its first key.
    Regs r = int16(*t.m, 0x01);
    EXPECT_FALSE(r.zf());
    EXPECT_EQ(r.ax, 0x1C0D);
    for (uint16_t w : want) EXPECT_EQ(int16(*t.m, 0x00).ax, w);
}

TEST(Bios, KeyTestSeesOnlyArrivedKeysAndReadIdlesUntilArrival) {
    testpc::PC t;
    t.keys("wait:500 a wait:100");
    Regs r = int16(*t.m, 0x11);
    EXPECT_TRUE(r.zf());
    EXPECT_EQ(t.m->now_us(), 0u);
    EXPECT_EQ(int16(*t.m, 0x10).ax, 0x1E61);
    EXPECT_EQ(t.m->now_us(), 500000u);
    // The trailing wait keeps the run going, then the next read ends it.
    EXPECT_THROW(int16(*t.m, 0x00), pc::PowerOff);
    EXPECT_EQ(t.m->now_us(), 600000u);
}

TEST(Bios, WaitServiceAdvancesMachineTime) {
    testpc::PC t;
    Regs r;
    r.ah() = 0x86;
    // CX:DX is one 32-bit count of microseconds: 000186A0h is 100000. Carry starts set so that the
    // service has to clear it.
    r.cx = 0x0001;
    r.dx = 0x86A0;
    r.set_cf(true);
    t.m->interrupt(0x15, r);
    EXPECT_FALSE(r.cf());
    EXPECT_EQ(t.m->now_us(), 100000u);
}

TEST(Bios, TeletypeBellBeepsThroughTheSpeaker) {
    testpc::PC t;
    Regs r;
    r.ax = 0x0E07;
    t.m->interrupt(0x10, r);
    auto tl = t.tones();
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0].divisor, 0x533u);
    EXPECT_GT(tl[0].dur_us, 100000u);
    EXPECT_EQ(t.m->speaker().port61() & 3, 0);
}
