#include <gtest/gtest.h>

#include <array>

#include "pc/hardware/hgc.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/screen.h"

using pc::FarPtr;
using pc::Regs;

TEST(Memory, SegmentOffsetAddressingWrapsAtOneMegabyte) {
    pc::Machine m;
    m.wb(FarPtr(0x1234, 0x0010), 0xAB);
    // 1234h * 16 + 10h = 12350h, which 1235:0000 also names.
    EXPECT_EQ(m.rb(0x12350), 0xAB);
    EXPECT_EQ(m.rb(FarPtr(0x1235, 0x0000)), 0xAB);
    // FFFF:0010 is linear 100000h, which wraps to 0.
    m.wb(FarPtr(0xFFFF, 0x0010), 0x5A);
    EXPECT_EQ(m.rb(0), 0x5A);
    // A host view of such an address sees the same bytes.
    EXPECT_EQ(m.host(FarPtr(0xFFFF, 0x0010), 4), m.raw());
    *m.host(FarPtr(0xFFFF, 0x0020)) = 0x77;
    // FFFF:0020 is 100010h, wrapping to 10h, or 0001:0000.
    EXPECT_EQ(m.rb(FarPtr(0x0001, 0)), 0x77);
    m.ww(FarPtr(0x2000, 0), 0xBEEF);
    EXPECT_EQ(m.rb(0x20000), 0xEF);
    EXPECT_EQ(m.rb(0x20001), 0xBE);
}

TEST(Memory, HostViewRefusesSpansBeyondTheMachine) {
    pc::Machine m;
    EXPECT_NO_THROW(m.host(FarPtr(0xFFFF, 0xFFFF), 1));
    // Starts at FFFFFh, the last byte of the megabyte, so all but one byte lies past it.
    EXPECT_NO_THROW(m.host(FarPtr(0xF000, 0xFFFF), 0x10000));  // runs on into the tail
    // The start is valid; the length alone, reaching 120000h, makes it throw.
    EXPECT_THROW(m.host(FarPtr(0xF000, 0x0000), 0x30000), std::out_of_range);
}

TEST(Interrupts, VectorTableLivesAtZeroAndLeadsToHandlers) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    FarPtr at(0x9000, 0x0040);
    int calls = 0;
    m.place_handler(at, [&](Regs& r) { calls++; r.ax = 0x1234; });
    // A vector is four bytes, offset word first, so 60h has its entry at 180h.
    m.ww(0x60 * 4, at.off);
    m.ww(0x60 * 4 + 2, at.seg);
    EXPECT_EQ(m.vector(0x60), at);
    Regs r;
    m.interrupt(0x60, r);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.ax, 0x1234);
}

// Every register of the set, in order, so that none is left out of a look.
std::array<uint16_t, 12> all_registers(const Regs& r) {
    return {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.sp, r.ds, r.es, r.ss, r.flags};
}
static_assert(sizeof(Regs) == 12 * sizeof(uint16_t), "a register added to Regs is missing from all_registers");

// A handler installed through DOS that chains to the old vector hands the
// old handler the whole register set as the caller raised it, and hands
// the caller back the whole set as the old handler left it.
TEST(Interrupts, ChainedHandlerPassesEveryRegisterUnchanged) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Regs seen;
    const Regs answer = [] {
        Regs a;
        a.ax = 0xA1A1, a.bx = 0xB2B2, a.cx = 0xC3C3, a.dx = 0xD4D4, a.si = 0xE5E5, a.di = 0xF6F6;
        a.bp = 0x0707, a.sp = 0x1818, a.ds = 0x2929, a.es = 0x3A3A, a.ss = 0x4B4B, a.flags = 0x0ED5;
        return a;
    }();
    FarPtr low(0x9000, 0x10);
    m.place_handler(low, [&](Regs& r) {
        seen = r;
        r = answer;
    });
    m.set_vector(0x61, low);
    t.run([&] {
        FarPtr old = dosrt::hook_interrupt(0x61, 0x0060, [&](Regs& r) { m.call_far(m.rfar(0x9100 * 16), r); });
        m.wfar(0x9100 * 16, old);
        Regs r;
        r.ax = 0x1111, r.bx = 0x2222, r.cx = 0x3333, r.dx = 0x4444, r.si = 0x5555, r.di = 0x6666;
        r.bp = 0x7777, r.sp = 0x8888, r.ds = 0x9999, r.es = 0xAAAA, r.ss = 0xBBBB, r.flags = 0x0203;
        const Regs sent = r;
        m.interrupt(0x61, r);
        EXPECT_EQ(all_registers(seen), all_registers(sent));
        EXPECT_EQ(all_registers(r), all_registers(answer));
        return 0;
    });
}

TEST(Interrupts, ProgramHandlersGoWithTheProgramBlock) {
    testpc::PC t;
    pc::FarPtr at;
    t.run([&] {
        dosrt::hook_interrupt(0x62, 0x0060, [](Regs& r) { r.ax = 1; });
        // Taken while the program still runs, to be looked up after run has returned.
        at = dosrt::handler_address(0x0060);
        return 0;
    });
    EXPECT_FALSE(t.m->has_handler(at));
}

TEST(Ports, UnknownPortsReadFFAndIgnoreWrites) {
    pc::Machine m;
    m.out(0x2F8, 0x12);
    EXPECT_EQ(m.in(0x2F8), 0xFF);
}

TEST(Hercules, GraphicsModeNeedsConfigurationAndShowsTheSecondPage) {
    pc::Machine m;
    m.out(0x3B8, 0x8A);
    EXPECT_FALSE(m.hgc().graphics());  // configuration still forbids it
    m.out(0x3BF, 0x03);
    m.out(0x3B8, 0x8A);
    EXPECT_TRUE(m.hgc().graphics());
    EXPECT_EQ(m.hgc().display_seg(), 0xB800);
    m.out(0x3B4, 6);
    m.out(0x3B5, 0x64);
    EXPECT_EQ(m.hgc().crtc(6), 0x64);
    // Row 1 is in bank 1, row 4 at offset 80 of bank 0.
    m.wb(0xBA000, 0x80);
    m.wb(0xB8050, 0x01);
    testpc::Screen px = testpc::snapshot(m);
    EXPECT_EQ(px[1 * 640 + 0], 1);
    EXPECT_EQ(px[4 * 640 + 7], 1);
    EXPECT_EQ(px[0], 0);
}
