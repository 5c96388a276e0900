/*
 * Times single calls that are given the largest or most extreme input a 16-bit caller can pass,
 * and prints the milliseconds each took. Each test starts a fresh machine, writes strings to
 * segment 7000 and parameter blocks to 6000, and raises the interrupt inside ms_of. Nothing is
 * asserted about the times, so the printed lines are the result.
 */
#include <chrono>
#include "tests/robust_pc/robust_harness.h"
using pc::Regs; using pc::FarPtr;
// Runs f once and cuts the real time to whole milliseconds, so a call under 1 ms shows as 0.
static long ms_of(std::function<void()> f) {
    auto t0 = std::chrono::steady_clock::now(); f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}
TEST(Probe, LongString) {
    testpc::PC pc;
    auto& m = *pc.m;
    // Fills the whole segment with letters and leaves no NUL anywhere in it, so the string has no
    // end within its 64K.
    for (uint32_t i = 0; i < 0x10000; i++) m.wb(0x70000 + i, 'A');
    Regs r; r.ax = 0xDC00; r.cx = 0; m.interrupt(0x10, r);
    uint16_t fv[5] = {0, 64, 64, 0, 0}; m.write(FarPtr(0x6000, 0), fv, 10);
    r = {}; r.ax = 0xDC00; r.cx = 0x403; r.es = 0x6000; r.bx = 0; m.interrupt(0x10, r);
    r = {}; r.ax = 0xDC00; r.cx = 0x402; r.es = 0x7000; r.bx = 0;
    printf("draw_string 64K x 64x64: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
}
TEST(Probe, Shapes) {
    testpc::PC pc;
    auto& m = *pc.m;
    Regs r; r.ax = 0xDC00; r.cx = 0; m.interrupt(0x10, r);
    uint16_t v[12] = {15, 0, 0, 15, 0, 10000, 15, 1, 0,0,0,0}; m.write(FarPtr(0x6000, 0), v, 24);
    r = {}; r.ax = 0xDC00; r.cx = 0x201; r.es = 0x6000; r.bx = 0; m.interrupt(0x10, r);
    int16_t e[6] = {320, 200, 32767, 32767, 0, 360}; m.write(FarPtr(0x6000, 0x100), e, 12);
    for (int k = 0; k < 4; k++) {
        r = {}; r.ax = 0xDC00; r.cx = 0x303; r.dl() = uint8_t(k); r.dh() = 1; r.es = 0x6000; r.bx = 0x100;
        printf("ellipse kind %d huge: %ld ms\n", k, ms_of([&]{ m.interrupt(0x10, r); }));
    }
    // Same centre as before, but both radii are now the lowest 16-bit value, whose negation does
    // not fit in 16 bits.
    int16_t e2[6] = {320, 200, -32768, -32768, 10, 200}; m.write(FarPtr(0x6000, 0x100), e2, 12);
    for (int k = 0; k < 4; k++) {
        r = {}; r.ax = 0xDC00; r.cx = 0x303; r.dl() = uint8_t(k); r.dh() = 1; r.es = 0x6000; r.bx = 0x100;
        printf("ellipse kind %d -32768: %ld ms\n", k, ms_of([&]{ m.interrupt(0x10, r); }));
    }
    int16_t l[4] = {-32768, -32768, 32767, 32767}; m.write(FarPtr(0x6000, 0x100), l, 8);
    r = {}; r.ax = 0xDC00; r.cx = 0x301; r.es = 0x6000; r.bx = 0x100;
    printf("line: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
    std::vector<int16_t> poly = {1024};
    // Corners jump between the ends of the range: (32767,-32768), (-32768,32767), (32767,32767),
    // (-32768,-32768) and so on.
    for (int i = 0; i < 1024; i++) { poly.push_back(i % 2 ? -32768 : 32767); poly.push_back(i % 3 ? 32767 : -32768); }
    m.write(FarPtr(0x6000, 0x200), poly.data(), poly.size() * 2);
    r = {}; r.ax = 0xDC00; r.cx = 0x302; r.dh() = 1; r.es = 0x6000; r.bx = 0x200;
    printf("poly 1024 fill: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
    int16_t f[3] = {10, 10, 3}; m.write(FarPtr(0x6000, 0x100), f, 6);
    r = {}; r.ax = 0xDC00; r.cx = 0x0; m.interrupt(0x10, r);
    r = {}; r.ax = 0xDC00; r.cx = 0x304; r.es = 0x6000; r.bx = 0x100;
    printf("flood: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
}
TEST(Probe, DriverLong) {
    testpc::PC pc;
    auto& m = *pc.m;
    pc.run_program("GFXDRV");
    // Only A to Z, so DOS function 09, which stops at a dollar sign, meets none in the segment.
    for (uint32_t i = 0; i < 0x10000; i++) m.wb(0x70000 + i, 'A' + i % 26);
    Regs r; r.ax = 0x1301; r.bx = 7; r.cx = 0xFFFF; r.es = 0x7000; r.bp = 0; r.dx = 0;
    printf("write string 64K: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
    r = {}; r.ah() = 0x09; r.ds = 0x7000; r.dx = 0;
    printf("dos 09 64K: %ld ms\n", ms_of([&]{ m.interrupt(0x21, r); }));
    r = {}; r.ax = 0x0941; r.bx = 7; r.cx = 0xFFFF;
    printf("write cells 64K: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
    // Both byte values are above A0, so the text is now read as two-byte characters; the last call
    // uses this buffer too.
    for (uint32_t i = 0; i < 0x10000; i++) m.wb(0x70000 + i, 0xB0 + i % 2);
    r = {}; r.ax = 0xDC01; r.bx = 0x0000; r.cx = 0xFFFF; r.es = 0x7000; r.bp = 0; r.dx = 0;
    printf("status string 64K: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
    r = {}; r.ax = 0x1300; r.bx = 7; r.cx = 0xFFFF; r.es = 0x7000; r.bp = 0; r.dx = 0;
    printf("write string 64K hanzi: %ld ms\n", ms_of([&]{ m.interrupt(0x10, r); }));
}
