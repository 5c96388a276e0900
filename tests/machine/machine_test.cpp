/*
 * Drives the emulated PC through its memory, interrupt vectors and I/O ports, and checks what a
 * program would see. Memory and port tests use a bare machine; the interrupt tests use the
 * fixture, whose run call supplies the program that dosrt hooks belong to. Handlers take the
 * registers by reference, so their changes reach the caller.
 */
#include <gtest/gtest.h>

#include "pc/hardware/hgc.h"
#include "tests/support/pc_fixture.h"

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

TEST(Interrupts, ChainedHandlerPassesEveryRegisterUnchanged) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Regs seen;
    FarPtr low(0x9000, 0x10), high(0x9100, 0x20);
    m.place_handler(low, [&](Regs& r) { seen = r; });
    m.set_vector(0x61, low);
    // A handler installed over it through DOS, chaining to the old vector.
    t.run([&] {
        FarPtr old = dosrt::hook_interrupt(0x61, 0x0060, [&](Regs& r) { m.call_far(m.rfar(0x9100 * 16), r); });
        // The hook reads the old vector from 91000h only when it runs, so it must be stored before
        // the interrupt is raised.
        m.wfar(0x9100 * 16, old);
        Regs r;
        r.ax = 0x1111; r.bx = 0x2222; r.cx = 0x3333; r.dx = 0x4444;
        r.si = 0x5555; r.di = 0x6666; r.bp = 0x7777; r.ds = 0x8888; r.es = 0x9999;
        r.flags = 0x0203;
        // Copied beforehand because the handlers work on r itself.
        Regs sent = r;
        m.interrupt(0x61, r);
        EXPECT_EQ(seen.ax, sent.ax);
        EXPECT_EQ(seen.bx, sent.bx);
        EXPECT_EQ(seen.cx, sent.cx);
        EXPECT_EQ(seen.dx, sent.dx);
        EXPECT_EQ(seen.si, sent.si);
        EXPECT_EQ(seen.di, sent.di);
        EXPECT_EQ(seen.bp, sent.bp);
        EXPECT_EQ(seen.ds, sent.ds);
        EXPECT_EQ(seen.es, sent.es);
        EXPECT_EQ(seen.flags, sent.flags);
        return 0;
    });
    (void)high;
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
    // The mode is sent again once 3BFh permits graphics and the second page; the test does not
    // count on the refused write being remembered.
    m.out(0x3B8, 0x8A);
    EXPECT_TRUE(m.hgc().graphics());
    EXPECT_EQ(m.hgc().display_seg(), 0xB800);
    // 3B4h selects the CRTC register that the next write to 3B5h fills.
    m.out(0x3B4, 6);
    m.out(0x3B5, 0x64);
    EXPECT_EQ(m.hgc().crtc(6), 0x64);
    // Row 1 is in bank 1, row 4 at offset 80 of bank 0.
    m.wb(0xBA000, 0x80);
    m.wb(0xB8050, 0x01);
    std::array<uint8_t, 640 * 400> px;
    m.hgc().snapshot(px);
    // Bit 7 is the leftmost dot of a byte, so 80h lights x = 0 and 01h lights x = 7.
    EXPECT_EQ(px[1 * 640 + 0], 1);
    EXPECT_EQ(px[4 * 640 + 7], 1);
    EXPECT_EQ(px[0], 0);
}
