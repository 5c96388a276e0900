// Installation, the second start, and the routing of INT 10h calls.
#include "tests/gfxdrv/drv_fixture.h"

#include <algorithm>

#include "dosrt/gbtext.h"

using namespace drvtest;

TEST(GfxdrvInstall, StaysResidentWithBlankPageAndCursorTopLeft) {
    Driver d;
    EXPECT_EQ(d.install_code, 3);
    pc::Hgc& card = d.m().hgc();
    EXPECT_TRUE(card.graphics());
    EXPECT_TRUE(card.display_on());
    EXPECT_EQ(card.display_seg(), 0xB800);
    EXPECT_EQ(card.config(), 0x03);
    const uint8_t crtc[16] = {0x35, 0x28, 0x2D, 0x07, 0x64, 0x0D, 0x64, 0x64, 0x02, 0x03, 0x06, 0x07, 0, 0, 0, 0};
    for (int i = 0; i < 16; i++) EXPECT_EQ(card.crtc(i), crtc[i]) << i;

    // Only the thin cursor at row 0, column 0 is lit.
    auto page = d.page();
    for (size_t o = 0; o < page.size(); o++) {
        uint8_t want = (o == 0x00F0 || o == 0x20F0) ? 0xFF : 0x00;
        ASSERT_EQ(page[o], want) << o;
    }
    EXPECT_EQ(d.cursor(), 0x0000);
    EXPECT_EQ(d.bda_b(0x49), 7);
    EXPECT_EQ(d.bda_w(0x50), 0);
    EXPECT_EQ(d.bda_w(0x60), 0x0D0E);
    EXPECT_EQ(d.bda_b(0x65), 0x3F);

    // The block is kept: 4ECh paragraphs, and the handler is in it.
    pc::FarPtr v = d.m().vector(0x10);
    EXPECT_EQ(v.off, GFXDRV_VIDEO_ENTRY);
    EXPECT_EQ(d.m().dos().block_size(v.seg), 0x4EC);
    // A program started afterwards gets memory above it and the driver still works.
    d.pc.run([&] {
        dosrt::print("after");
        return 0;
    });
    EXPECT_EQ(uint8_t(d.shadow(0, 0)), 'a');
    EXPECT_EQ(d.cell(0, 4), font_glyph('r'));
}

TEST(GfxdrvInstall, SecondStartPrintsMessageAndKeepsFirstCopy) {
    Driver d;
    std::string out;
    d.m().dos().set_console_mirror([&](uint8_t c) { out += char(c); });
    pc::FarPtr before = d.m().vector(0x10);
    EXPECT_EQ(d.pc.run_program("GFXDRV"), 0);
    EXPECT_EQ(out, std::string(dosrt::gb("Ｏ Ｒ Ｂ Ａ 已经存在 ！")) + "\r\n");
    EXPECT_EQ(out, "\xA3\xCF \xA3\xD2 \xA3\xC2 \xA3\xC1 \xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA \xA3\xA1\r\n");
    EXPECT_EQ(d.m().vector(0x10), before);
    // The first copy drew the message: full-width O paired at columns 0 and 1.
    EXPECT_EQ(d.shadow(0, 0), 0x07A3);
    EXPECT_EQ(d.flag(0, 0), CELL_LEAD);
    EXPECT_EQ(d.flag(0, 1), CELL_TRAIL);
    EXPECT_EQ(d.cell(0, 0), squeezed(hanzi16(0xA3CF), 0));
    EXPECT_EQ(d.cursor(), 0x0100);  // the message ends with a new line
}

// Another program's handler at the driver's offset is not taken for the
// driver: without the signature in the block at the vector's segment, the
// driver installs itself above it.
TEST(GfxdrvInstall, AHandlerAtTheSameOffsetIsNotTheDriver) {
    Driver d(false);
    pc::FarPtr other(0x9000, GFXDRV_VIDEO_ENTRY);
    pc::FarPtr rom = d.m().vector(0x10);
    int reached = 0;
    d.m().place_handler(other, [&](pc::Regs& r) {
        reached++;
        d.m().call_far(rom, r);
    });
    d.m().set_vector(0x10, other);
    EXPECT_EQ(d.pc.run_program("GFXDRV"), 3);
    pc::FarPtr v = d.m().vector(0x10);
    EXPECT_EQ(v.off, GFXDRV_VIDEO_ENTRY);
    EXPECT_NE(v.seg, other.seg);
    reached = 0;
    d.call(0xDC00, 0, 0x0001);
    EXPECT_EQ(reached, 1);
    // A second start finds the driver now on top.
    EXPECT_EQ(d.pc.run_program("GFXDRV"), 0);
    EXPECT_EQ(d.m().vector(0x10), v);
}

TEST(GfxdrvDispatch, UnservedCallsReachTheHandlerBelowUnchanged) {
    Driver d(false);
    Below below;
    below.install(d.m());
    ASSERT_EQ(d.pc.run_program("GFXDRV"), 3);
    below.seen.clear();

    const uint16_t passed[] = {0xDC00, 0x0400, 0x0B00, 0x0C01, 0x0D00, 0x1000, 0x1100, 0x1200,
                               0x1400, 0xDB00, 0xDC03, 0xDCFF, 0xDD00, 0xFF00};
    const uint16_t cxs[] = {0x0000, 0x0101, 0x0308, 0xFFFF};
    for (uint16_t ax : passed)
        for (uint16_t cx : cxs) {
            pc::Regs r;
            r.ax = ax;
            r.bx = 0x1234;
            r.cx = cx;
            r.dx = 0x5678;
            r.si = 0x1111;
            r.di = 0x2222;
            r.bp = 0x3333;
            r.ds = 0x4444;
            r.es = 0x5555;
            r.flags = pc::FLAG_IF | pc::FLAG_CF;
            below.seen.clear();
            d.int10(r);
            ASSERT_EQ(below.seen.size(), 1u) << std::hex << ax;
            EXPECT_EQ(below.seen[0], r) << std::hex << ax << " " << cx;
        }

    // Served calls stay with the driver.
    const uint16_t served[] = {0x0000, 0x0100, 0x0200, 0x0300, 0x0500, 0x0600, 0x0700, 0x0800,
                               0x0900, 0x0A00, 0x0E41, 0x0F00, 0x1300, 0xDC01, 0xDC02};
    for (uint16_t ax : served) {
        below.seen.clear();
        d.call(ax, 0x0600, 0, 0);
        EXPECT_TRUE(below.seen.empty()) << std::hex << ax;
    }

    // While chain_all is 1 everything but set mode is passed on.
    d.data().chain_all = 1;
    below.seen.clear();
    d.call(0x0E41);
    d.call(0xDC01, 0x0600);
    EXPECT_EQ(below.seen.size(), 2u);
    below.seen.clear();
    d.call(0x0007);
    EXPECT_TRUE(below.seen.empty());
}

TEST(GfxdrvDispatch, ServedCallsReturnOnlyTheirResults) {
    Driver d;
    struct Case {
        uint16_t ax, bx, cx, dx;
        bool ax_, bx_, cx_, dx_;  // which registers may change
    } cases[] = {
        {0x0007, 0x1234, 0x5555, 0x6666, 0, 0, 0, 0},
        {0x0100, 0x1234, 0x0607, 0x6666, 0, 0, 0, 0},
        {0x0200, 0x1234, 0x5555, 0x0102, 0, 0, 0, 0},
        {0x0300, 0x1234, 0x5555, 0x6666, 0, 0, 1, 1},
        {0x0500, 0x1234, 0x5555, 0x6666, 0, 0, 0, 0},
        {0x0601, 0x0734, 0x0000, 0x184F, 0, 0, 0, 0},
        {0x0701, 0x0734, 0x0000, 0x184F, 0, 0, 0, 0},
        {0x0800, 0x1234, 0x5555, 0x6666, 1, 0, 0, 0},
        {0x0941, 0x0007, 0x0003, 0x6666, 0, 0, 0, 0},
        {0x0A42, 0x0007, 0x0003, 0x6666, 0, 0, 0, 0},
        {0x0E43, 0x0007, 0x5555, 0x6666, 0, 0, 0, 0},
        {0x0F00, 0x1234, 0x5555, 0x6666, 1, 1, 0, 0},
        {0x1301, 0x0007, 0x0002, 0x0300, 0, 0, 0, 0},
        {0xDC01, 0x0307, 0x5555, 0x0041, 0, 0, 0, 0},
        {0xDC01, 0x0600, 0x5555, 0x6666, 1, 0, 0, 0},
        {0xDC01, 0x0800, 0x5555, 0x6666, 0, 0, 0, 0},
        {0xDC02, 0x0001, 0x0001, 0x6666, 0, 0, 0, 0},
        {0xDC02, 0x1234, 0x0003, 0x6666, 0, 0, 0, 0},
        {0xDC02, 0x1234, 0x00FF, 0x6666, 0, 0, 0, 0},
    };
    dosrt::set_machine(&d.m());
    for (const Case& c : cases) {
        pc::Regs r;
        r.ax = c.ax;
        r.bx = c.bx;
        r.cx = c.cx;
        r.dx = c.dx;
        r.si = 0x1111;
        r.di = 0x2222;
        r.bp = 0x0100;
        r.ds = 0x4444;
        r.es = 0x9000;
        r.ss = 0x9100;
        r.sp = 0x0200;
        r.flags = pc::FLAG_IF | pc::FLAG_CF | pc::FLAG_ZF;
        pc::Regs out = d.int10(r);
        if (c.ax_) out.ax = r.ax;
        if (c.bx_) out.bx = r.bx;
        if (c.cx_) out.cx = r.cx;
        if (c.dx_) out.dx = r.dx;
        EXPECT_EQ(out, r) << std::hex << c.ax << " " << c.bx << " " << c.cx;
    }
    // The named results themselves.
    pc::Regs m = d.call(0x0F00, 0x1234);
    EXPECT_EQ(m.ax, 0x5007);
    EXPECT_EQ(m.bx, 0x0034);
    d.call(0x0100, 0, 0x0607);
    d.goto_rc(1, 2);
    pc::Regs c = d.call(0x0300);
    EXPECT_EQ(c.cx, 0x0607);
    EXPECT_EQ(c.dx, 0x0102);
    EXPECT_EQ(d.call(0xDC01, 0x0600).ax, 0);
}

TEST(GfxdrvDispatch, DisplayInfoAndDotMatrices) {
    Driver d;
    pc::FarPtr a = d.display_info();
    pc::Regs s = d.call(0xDC01, 0x0700);
    EXPECT_EQ(pc::FarPtr(s.es, s.bx), a);
    EXPECT_EQ(a.seg, d.m().vector(0x10).seg);
    const uint16_t want[] = {640, 400, 0x2580, 0x0E00, 0xB800};
    for (int i = 0; i < 5; i++) EXPECT_EQ(d.m().rw(a + uint32_t(2 * i)), want[i]);
    d.tty("Hi");
    EXPECT_EQ(d.shadow(0, 1), 0x0769);

    // DX = 0041h: a zero byte, the 14 rows of 'A', a zero byte; nothing more.
    pc::FarPtr buf(0x9000, 0x0000);
    std::vector<uint8_t> fill(40, 0xEE);
    d.m().write(buf, fill.data(), fill.size());
    pc::Regs r;
    r.ax = 0xDC02;
    r.cx = 0x0002;
    r.dx = 0x0041;
    r.es = buf.seg;
    r.bx = buf.off;
    d.int10(r);
    Rows a_rows = font_glyph('A');
    EXPECT_EQ(d.m().rb(buf), 0);
    for (int i = 0; i < 14; i++) EXPECT_EQ(d.m().rb(buf + uint32_t(1 + i)), a_rows[i]);
    EXPECT_EQ(d.m().rb(buf + 15), 0);
    EXPECT_EQ(d.m().rb(buf + 16), 0xEE);

    // DX = B0A1h: the 32 bytes of the font service's matrix.
    r.dx = 0xB0A1;
    d.int10(r);
    auto mat = hanzi16(0xB0A1);
    for (int i = 0; i < 32; i++) EXPECT_EQ(d.m().rb(buf + uint32_t(i)), mat[i]) << i;
    EXPECT_EQ(d.m().rb(buf + 32), 0xEE);
}

// A program's own drawing on the page and console text share the page: the
// text replaces whole 8 x 14 cells, the cursor is inverted over the drawing
// and puts it back when it moves on.
TEST(GfxdrvSharing, ConsoleTextOverAGraphicsScreen) {
    Driver d;
    d.pc.run([&] {
        uint8_t* vm = d.m().host(pc::FarPtr(0xB800, 0), 0x8000);
        for (int i = 0; i < 0x8000; i++) vm[i] = 0xAA;
        dosrt::print("memory full\n");
        return 0;
    });
    Rows pattern;
    pattern.fill(0xAA);
    EXPECT_EQ(d.cell(0, 0), font_glyph('m'));
    EXPECT_EQ(d.cell(0, 10), font_glyph('l'));
    EXPECT_EQ(d.cell(0, 11), pattern);  // the cursor passed here and left it as it was
    EXPECT_EQ(d.cell(1, 0), cursor_over(pattern, 2));
    EXPECT_EQ(d.cell(1, 1), pattern);
    for (int y = 350; y < 400; y++) ASSERT_EQ(d.px(y, 40), 0xAA);
    // A cursor move right after the drawing replaced the cursor's cell
    // inverts that cell's bottom rows once more: the only trace left behind.
    uint8_t* vm = d.m().host(pc::FarPtr(0xB800, 0), 0x8000);
    for (int i = 0; i < 0x8000; i++) vm[i] = 0xAA;
    d.tty("\n");
    EXPECT_EQ(d.cell(1, 0), cursor_over(pattern, 2));
    EXPECT_EQ(d.cell(2, 0), cursor_over(pattern, 2));
}

#include "cgraph/cgraph.h"

// The graphics service draws the same page whether the driver sits above it
// or not.
TEST(GfxdrvSharing, GraphicsCallsDrawAsWithoutTheDriver) {
    bool service = false;
    auto draw = [&](bool with_driver, std::vector<int>& results) {
        Driver d(with_driver);
        if (with_driver) {
            EXPECT_EQ(d.install_code, 3);
        }
        d.pc.run([&] {
            results.push_back(EnterGraph());
            results.push_back(Rectangle(10, 10, 200, 120, 0));
            results.push_back(Circle(320, 200, 60, 1));
            results.push_back(Line(0, 399, 639, 0));
            results.push_back(SetXY(40, 300));
            results.push_back(DrawString(dosrt::gb("静夜思 abc")));
            results.push_back(GetPixel(320, 200));
            return 0;
        });
        if (!with_driver) service = d.m().hgc().graphics();
        return d.page();
    };
    std::vector<int> with, without;
    auto b = draw(false, without);
    if (!service) GTEST_SKIP() << "no graphics service answers";
    auto a = draw(true, with);
    EXPECT_EQ(with, without);
    EXPECT_GT(std::count_if(b.begin(), b.end(), [](uint8_t v) { return v != 0; }), 1000);
    EXPECT_TRUE(a == b);
}
