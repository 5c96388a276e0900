// The BIOS text functions on the graphics page: mode, cursor, scrolling,
// reading and writing cells, teletype and write string.
#include "tests/gfxdrv/drv_fixture.h"

using namespace drvtest;

TEST(GfxdrvMode, ReadModeAndModeByte) {
    Driver d;
    pc::Regs r = d.call(0x0F00, 0x0500);
    EXPECT_EQ(r.al(), 7);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(r.bh(), 0);
    EXPECT_EQ(d.bda_b(0x49), 7);
    for (uint8_t mode : {4, 5, 6}) {
        d.call(mode);
        EXPECT_EQ(d.bda_b(0x49), 6) << int(mode);
        EXPECT_EQ(d.call(0x0F00).al(), 7);
    }
    d.call(0x0003);
    EXPECT_EQ(d.bda_b(0x49), 7);

    // Set mode clears text, flags, page and cursor state whatever was there.
    d.tty("abc\xB0\xA1");
    d.call(0x0100, 0, 0x000D);
    d.call(0x0005);
    EXPECT_EQ(d.shadow(0, 0), 0x0720);
    EXPECT_EQ(d.flag(0, 3), 0);
    EXPECT_EQ(d.cursor(), 0);
    EXPECT_EQ(d.cell(0, 0), cursor_over(blank(), 2));
    EXPECT_EQ(d.cell(0, 1), blank());
}

TEST(GfxdrvCursor, TypesPositionsAndHiding) {
    Driver d;
    d.tty("Q");  // the cursor now sits on the blank cell (0, 1)
    struct {
        uint16_t cx, bda;
        int height;
    } cases[] = {
        {0x0607, 0x0607, 2}, {0x000D, 0x000D, 12}, {0x0D00, 0x000D, 12},
        {0x0C0D, 0x0C0D, 2}, {0x0B0D, 0x0B0D, 2},  {0xF6F7, 0x0607, 2},
        {0x0A0D, 0x0A0D, 12},
    };
    for (auto& c : cases) {
        d.call(0x0100, 0, c.cx);
        EXPECT_EQ(d.bda_w(0x60), c.bda) << std::hex << c.cx;
        EXPECT_EQ(d.call(0x0300).cx, c.bda);
        EXPECT_EQ(d.cell(0, 1), cursor_over(blank(), c.height)) << std::hex << c.cx;
        EXPECT_EQ(d.cell(0, 0), font_glyph('Q'));
    }
    d.call(0x0100, 0, 0x2000);
    EXPECT_EQ(d.call(0x0300).cx, 0x2000);
    EXPECT_EQ(d.cell(0, 1), blank());
    d.goto_rc(5, 5);
    EXPECT_EQ(d.cell(5, 5), blank());
    d.call(0x0100, 0, 0x0607);
    EXPECT_EQ(d.cell(5, 5), cursor_over(blank(), 2));

    // Positions outside 25 x 80 change nothing.
    for (uint16_t dx : {0x1900, 0x0050, 0xFFFF}) {
        d.call(0x0200, 0, 0, dx);
        EXPECT_EQ(d.cursor(), 0x0505);
        EXPECT_EQ(d.bda_w(0x50), 0x0505);
    }
    d.goto_rc(24, 79);
    EXPECT_EQ(d.bda_w(0x50), 0x184F);
    EXPECT_EQ(d.cell(24, 79), cursor_over(blank(), 2));
    EXPECT_EQ(d.cell(5, 5), blank());
}

TEST(GfxdrvCells, ReadWriteCellsAndChar) {
    Driver d;
    d.goto_rc(2, 10);
    d.call(0x0941, 0x0070, 3);
    EXPECT_EQ(d.cursor(), 0x020A);
    for (int c = 10; c < 13; c++) EXPECT_EQ(d.shadow(2, c), 0x7041);
    EXPECT_EQ(d.cell(2, 10), cursor_over(with_attr(font_glyph('A'), 0x70), 2));
    EXPECT_EQ(d.cell(2, 12), with_attr(font_glyph('A'), 0x70));
    EXPECT_EQ(d.call(0x0800).ax, 0x7041);
    // AH = 0Ah keeps the cell's attribute for every copy.
    d.call(0x0A62, 0x0007, 2);
    EXPECT_EQ(d.shadow(2, 11), 0x7062);
    EXPECT_EQ(d.cell(2, 11), with_attr(font_glyph('b'), 0x70));
    EXPECT_EQ(d.shadow(2, 12), 0x7041);
    // Attribute 0 shows nothing, 01h underlines.
    d.call(0x0943, 0x0000, 1);
    EXPECT_EQ(d.cell(2, 10), cursor_over(blank(), 2));
    EXPECT_EQ(d.call(0x0800).ax, 0x0043);
    d.call(0x0943, 0x0001, 1);
    EXPECT_EQ(d.cell(2, 10), cursor_over(with_attr(font_glyph('C'), 0x01), 2));
    // A zero count does nothing.
    auto before = d.page();
    d.call(0x0958, 0x0007, 0);
    d.call(0x0A58, 0x0007, 0);
    EXPECT_EQ(d.page(), before);

    // 200 A's from row 24 fill row 24 and stop there.
    d.goto_rc(24, 0);
    d.call(0x0941, 0x0007, 200);
    for (int c = 0; c < 80; c++) {
        EXPECT_EQ(d.shadow(24, c), 0x0741);
        EXPECT_EQ(d.cell(24, c), c == 0 ? cursor_over(font_glyph('A'), 2) : font_glyph('A'));
    }
    EXPECT_EQ(d.shadow(0, 0), 0x0720);
    EXPECT_EQ(d.cell(0, 0), blank());
    EXPECT_EQ(d.cursor(), 0x1800);
}

TEST(GfxdrvTeletype, ControlsWrapAndScroll) {
    Driver d;
    d.tty("AB\rC\nD\bE");
    EXPECT_EQ(d.shadow(0, 0), 0x0743);
    EXPECT_EQ(d.shadow(0, 1), 0x0742);
    EXPECT_EQ(d.shadow(1, 1), 0x0745);
    EXPECT_EQ(d.cursor(), 0x0102);
    EXPECT_EQ(d.bda_w(0x50), 0x0102);
    EXPECT_EQ(d.cell(0, 0), font_glyph('C'));
    EXPECT_EQ(d.cell(1, 1), font_glyph('E'));
    EXPECT_EQ(d.cell(1, 2), cursor_over(blank(), 2));

    // Backspace at column 0 does nothing; the bell beeps and writes nothing.
    d.tty("\r");
    auto before = d.page();
    d.tty("\b");
    EXPECT_EQ(d.cursor(), 0x0100);
    size_t tones = d.pc.tones().size();
    d.tty("\a");
    EXPECT_EQ(d.page(), before);
    EXPECT_EQ(d.cursor(), 0x0100);
    auto tl = d.pc.tones();
    ASSERT_EQ(tl.size(), tones + 1);
    EXPECT_EQ(tl.back().divisor, 1331);
    EXPECT_NEAR(double(tl.back().dur_us), 2 * 65536 * 2.0, 10.0);

    // Column 79 wraps to the next row.
    d.goto_rc(3, 79);
    d.tty("x");
    EXPECT_EQ(d.cursor(), 0x0400);

    // A printable byte at row 24, column 79 scrolls the screen up one line.
    d.goto_rc(24, 0);
    d.tty("bottom");
    d.goto_rc(24, 79);
    d.tty("z");
    EXPECT_EQ(d.cursor(), 0x1800);
    EXPECT_EQ(d.shadow(23, 0), 0x0762);
    EXPECT_EQ(d.shadow(23, 79), 0x077A);
    EXPECT_EQ(d.shadow(24, 0), 0x0720);
    EXPECT_EQ(d.cell(23, 0), font_glyph('b'));
    EXPECT_EQ(d.cell(23, 79), font_glyph('z'));
    EXPECT_EQ(d.cell(24, 0), cursor_over(blank(), 2));
    EXPECT_EQ(d.shadow(0, 0), 0x0720);  // row 1, with its 'E', moved up
    EXPECT_EQ(d.cell(0, 0), blank());
    EXPECT_EQ(d.shadow(0, 1), 0x0745);
    EXPECT_EQ(d.cell(0, 1), font_glyph('E'));

    // The new bottom line takes the attribute of the cell at (24, column).
    d.call(0x0920, 0x0070, 1);
    d.tty("\n");
    EXPECT_EQ(d.shadow(24, 5), 0x7020);
    EXPECT_EQ(d.cell(24, 5), with_attr(blank(), 0x70));

    // Word 0050h set beyond the last column by someone else: a line feed on
    // row 24 takes the blank line's attribute from column 79.
    d.goto_rc(24, 79);
    d.call(0x0920, 0x0001, 1);
    d.m().ww(pc::FarPtr(0x40, 0x50), 0x18C8);
    d.tty("\n");
    EXPECT_EQ(d.shadow(24, 0), 0x0120);
    EXPECT_EQ(d.shadow(23, 79), 0x0120);
}

TEST(GfxdrvScroll, WindowsAndBlankAttributes) {
    Driver d;
    d.call(0x0100, 0, 0x2000);  // no cursor in the pictures below
    auto fill = [&] {
        for (int r = 0; r < 25; r++) {
            d.goto_rc(r, 0);
            d.call(0x0900 | ('a' + r), 0x0007, 80);
        }
    };
    // 3 rows by 3 lines, by 0 lines, and one row by 1: all blank the window.
    struct {
        uint16_t ax, bx, cx, dx;
    } blanks[] = {{0x0603, 0x0700, 0x0205, 0x0407}, {0x0700, 0x0700, 0x0205, 0x0407},
                  {0x0601, 0x0700, 0x0A00, 0x0A4F}, {0x0705, 0x0700, 0x0205, 0x0407}};
    for (auto& b : blanks) {
        fill();
        d.call(b.ax, b.bx, b.cx, b.dx);
        int top = b.cx >> 8, left = b.cx & 0xFF, bottom = b.dx >> 8, right = b.dx & 0xFF;
        for (int r = 0; r < 25; r++)
            for (int c = 0; c < 80; c++) {
                bool in = r >= top && r <= bottom && c >= left && c <= right;
                uint8_t ch = in ? ' ' : uint8_t('a' + r);
                ASSERT_EQ(d.shadow(r, c), 0x0700 | ch) << r << "," << c;
                ASSERT_EQ(d.cell(r, c), in ? blank() : font_glyph(ch)) << r << "," << c;
            }
    }

    // Moving by 1 within columns 10..12 of rows 5..8, up and down; pixels are
    // moved, blank rows take the attribute, flags move with their cells.
    for (bool up : {true, false}) {
        for (uint8_t attr : {0x01, 0x70, 0x07}) {
            fill();
            d.goto_rc(6, 10);
            d.tty("\xB0\xA1");
            d.call(uint16_t((up ? 0x0600 : 0x0700) | 1), uint16_t(attr << 8), 0x050A, 0x080C);
            int blank_row = up ? 8 : 5;
            int from = up ? 5 : 7;  // the row where the pair at (6, 10..11) went
            for (int c = 10; c <= 12; c++) {
                EXPECT_EQ(d.shadow(blank_row, c), uint16_t(attr << 8 | 0x20));
                EXPECT_EQ(d.flag(blank_row, c), 0);
                EXPECT_EQ(d.cell(blank_row, c), with_attr(blank(), attr)) << int(attr);
            }
            EXPECT_EQ(d.flag(from, 10), CELL_LEAD);
            EXPECT_EQ(d.flag(from, 11), CELL_TRAIL);
            EXPECT_EQ(d.flag(6, 10), 0);
            EXPECT_EQ(d.cell(from, 10), squeezed(hanzi16(0xB0A1), 0));
            EXPECT_EQ(d.cell(from, 11), squeezed(hanzi16(0xB0A1), 1));
            // Outside the window nothing moved.
            EXPECT_EQ(d.cell(6, 9), font_glyph('g'));
            EXPECT_EQ(d.cell(6, 13), font_glyph('g'));
            EXPECT_EQ(d.shadow(4, 10), 0x0765);
            EXPECT_EQ(d.shadow(9, 10), 0x076A);
        }
    }

    // Limits cut the window to the screen; an inside-out window does nothing.
    fill();
    d.call(0x0601, 0x0700, 0x1700, 0xFFFF);
    EXPECT_EQ(d.shadow(23, 79), 0x0779);
    EXPECT_EQ(d.shadow(24, 79), 0x0720);
    auto before = d.page();
    d.call(0x0601, 0x0700, 0x0A0A, 0x0505);
    d.call(0x0601, 0x0700, 0x0510, 0x0A05);
    EXPECT_EQ(d.page(), before);
    EXPECT_EQ(d.shadow(5, 5), 0x0766);
}

TEST(GfxdrvScroll, CursorIsRemovedAndRedrawn) {
    Driver d;
    d.goto_rc(3, 3);
    d.call(0x0601, 0x0700, 0x0000, 0x184F);
    EXPECT_EQ(d.cell(3, 3), cursor_over(blank(), 2));
    EXPECT_EQ(d.cell(2, 3), blank());
}

TEST(GfxdrvWriteString, ModesAndCursor) {
    Driver d;
    dosrt::set_machine(&d.m());
    pc::FarPtr s(0x9000, 0x0010);
    auto str = [&](const std::string& bytes) { d.m().write(s, bytes.data(), bytes.size()); };
    auto ws = [&](uint8_t mode, uint8_t attr, uint16_t len, uint16_t dx) {
        pc::Regs r;
        r.ax = uint16_t(0x1300 | mode);
        r.bx = attr;
        r.cx = len;
        r.dx = dx;
        r.es = s.seg;
        r.bp = s.off;
        d.int10(r);
    };
    d.goto_rc(10, 10);
    str("Hello");
    ws(1, 0x07, 5, 0x0200);
    EXPECT_EQ(d.cursor(), 0x0205);
    EXPECT_EQ(d.shadow(2, 4), 0x076F);
    EXPECT_EQ(d.cell(2, 5), cursor_over(blank(), 2));
    ws(0, 0x70, 5, 0x0300);
    EXPECT_EQ(d.cursor(), 0x0205);
    EXPECT_EQ(d.shadow(3, 0), 0x7048);
    EXPECT_EQ(d.cell(3, 0), with_attr(font_glyph('H'), 0x70));
    EXPECT_EQ(d.cell(3, 4), with_attr(font_glyph('o'), 0x70));
    // Modes 2 and 3 take an attribute byte after each character.
    str(std::string("a\x70" "b\x01", 4));
    ws(3, 0x07, 2, 0x0400);
    EXPECT_EQ(d.shadow(4, 0), 0x7061);
    EXPECT_EQ(d.shadow(4, 1), 0x0162);
    EXPECT_EQ(d.cursor(), 0x0402);
    ws(2, 0x07, 2, 0x0500);
    EXPECT_EQ(d.cursor(), 0x0402);
    EXPECT_EQ(d.shadow(5, 1), 0x0162);
    // Control bytes inside the string go through teletype.
    str("ab\r\ncd");
    ws(1, 0x07, 6, 0x0610);
    EXPECT_EQ(d.shadow(6, 17), 0x0762);
    EXPECT_EQ(d.shadow(7, 0), 0x0763);
    EXPECT_EQ(d.cursor(), 0x0702);
    // A mode above 4 and a zero length do nothing.
    auto before = d.page();
    ws(5, 0x07, 6, 0x0000);
    ws(1, 0x07, 0, 0x0000);
    EXPECT_EQ(d.page(), before);
    EXPECT_EQ(d.cursor(), 0x0702);

    // A string ending at the last cell scrolls, except in mode 4.
    str("XY");
    d.goto_rc(0, 0);
    d.tty("top");
    ws(1, 0x07, 2, 0x184E);
    EXPECT_EQ(d.shadow(23, 78), 0x0758);
    EXPECT_EQ(d.shadow(0, 0), 0x0720);  // "top" scrolled away
    EXPECT_EQ(d.cursor(), 0x1800);
    d.goto_rc(0, 0);
    d.tty("top");
    str(std::string("X\x07Y\x07", 4));
    ws(4, 0x07, 2, 0x184E);
    EXPECT_EQ(d.shadow(24, 78), 0x0758);
    EXPECT_EQ(d.shadow(24, 79), 0x0759);
    EXPECT_EQ(d.shadow(0, 0), 0x0774);
    EXPECT_EQ(d.cursor(), 0x0003);
    EXPECT_EQ(d.data().no_scroll, 0);
    // In mode 4 the characters past the last cell are dropped: "ABCD" from
    // (24, 78) leaves "AB" there, nothing scrolled.
    str(std::string("A\x07" "B\x07" "C\x07" "D\x07", 8));
    ws(4, 0x07, 4, 0x184E);
    EXPECT_EQ(d.shadow(24, 78), 0x0741);
    EXPECT_EQ(d.shadow(24, 79), 0x0742);
    EXPECT_EQ(d.shadow(0, 0), 0x0774);
    EXPECT_EQ(d.cursor(), 0x0003);
    EXPECT_EQ(d.data().no_scroll, 0);
    // A mode-4 string that stops short leaves nothing armed: the next string
    // scrolls at the last cell and loses no character.
    ws(4, 0x07, 1, 0x0000);
    EXPECT_EQ(d.data().no_scroll, 0);
    str("PQ");
    uint16_t second_row = d.shadow(1, 0);
    ws(1, 0x07, 2, 0x184E);
    EXPECT_EQ(d.shadow(23, 78), 0x0750);
    EXPECT_EQ(d.shadow(23, 79), 0x0751);
    EXPECT_EQ(d.shadow(0, 0), second_row);  // "top" scrolled away
    EXPECT_EQ(d.cursor(), 0x1800);
    EXPECT_EQ(d.data().no_scroll, 0);

    // A start outside the screen: the cursor cannot go there, so the
    // characters land in the cursor's cell; nothing outside the text copy is read.
    d.goto_rc(5, 5);
    str("AB");
    ws(1, 0x07, 2, 0x1900);
    EXPECT_EQ(d.shadow(5, 5), 0x0742);
    EXPECT_EQ(d.cursor(), 0x0505);
    EXPECT_EQ(d.cell(5, 5), cursor_over(font_glyph('B'), 2));
    // Column 255 is past column 79 at once: the screen scrolls after the first
    // character and the rest follows from row 24, column 0.
    ws(1, 0x07, 2, 0xFFFF);
    EXPECT_EQ(d.shadow(4, 5), 0x0741);
    EXPECT_EQ(d.shadow(24, 0), 0x0742);
    EXPECT_EQ(d.cursor(), 0x1801);
}

// Scrolling moves the pixels of the window inside the page: whatever was
// drawn there (not only text) moves with it, and only the blank rows are drawn.
TEST(GfxdrvScroll, MovesThePageBytesNotTheText) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    auto paint = [&] {
        for (int y = 0; y < 350; y++)
            for (int x = 0; x < 80; x++)
                d.m().wb(pc::Hgc::row_linear(0xB800, y) + uint32_t(x), uint8_t(y * 3 + x * 7 + 1));
    };
    struct {
        bool up;
        uint8_t n, attr;
    } cases[] = {{true, 2, 0x07}, {false, 2, 0x01}, {true, 1, 0x70}, {false, 4, 0x07}};
    const int top = 2, bottom = 6, left = 10, right = 20;
    for (auto& c : cases) {
        paint();
        auto before = d.page();
        d.call(uint16_t((c.up ? 0x0600 : 0x0700) | c.n), uint16_t(c.attr << 8), top << 8 | left, bottom << 8 | right);
        for (int r = 0; r < 25; r++)
            for (int x = 0; x < 80; x++) {
                Rows want{};
                bool in = r >= top && r <= bottom && x >= left && x <= right;
                int src = !in ? r : c.up ? r + c.n : r - c.n;
                bool blank_row = in && (src < top || src > bottom);
                for (int i = 0; i < 14; i++) {
                    if (blank_row) want[i] = i < 13 ? (c.attr == 0x70 ? 0xFF : 0) : (c.attr == 0x07 ? 0 : 0xFF);
                    else want[i] = before[(pc::Hgc::row_linear(0xB800, 14 * src + i) & 0x7FFF) + uint32_t(x)];
                }
                ASSERT_EQ(d.cell(r, x), want) << c.up << int(c.n) << " " << r << "," << x;
            }
        // The status rows below the text are not touched.
        for (int y = 350; y < 400; y++) ASSERT_EQ(d.px(y, 15), before[(pc::Hgc::row_linear(0xB800, y) & 0x7FFF) + 15]);
    }
}

TEST(GfxdrvWriteString, AttributeBytesControlsAndBlankLines) {
    Driver d;
    pc::FarPtr s(0x9000, 0x0010);
    auto ws = [&](uint8_t mode, uint8_t attr, uint16_t len, uint16_t dx, const std::string& bytes) {
        d.m().write(s, bytes.data(), bytes.size());
        pc::Regs r;
        r.ax = uint16_t(0x1300 | mode);
        r.bx = attr;
        r.cx = len;
        r.dx = dx;
        r.es = s.seg;
        r.bp = s.off;
        d.int10(r);
    };
    // In the attribute modes a control byte takes no attribute byte after it.
    ws(3, 0x07, 4, 0x0805, std::string("a\x70\r\nb\x01", 6));
    EXPECT_EQ(d.shadow(8, 5), 0x7061);
    EXPECT_EQ(d.shadow(9, 0), 0x0162);
    EXPECT_EQ(d.cursor(), 0x0901);
    // The bell and backspace inside a string: one beep, the next character
    // overwrites the previous one.
    size_t tones = d.pc.tones().size();
    ws(1, 0x07, 4, 0x0A00, "x\a\by");
    EXPECT_EQ(d.pc.tones().size(), tones + 1);
    EXPECT_EQ(d.shadow(10, 0), 0x0779);
    EXPECT_EQ(d.shadow(10, 1), 0x0720);
    EXPECT_EQ(d.cursor(), 0x0A01);

    // The blank line of a scroll takes the attribute the starting cell had
    // before the string was written, not BL.
    d.goto_rc(24, 78);
    d.call(0x0920, 0x0070, 1);
    ws(1, 0x01, 2, 0x184E, "XY");
    EXPECT_EQ(d.shadow(23, 78), 0x0158);
    EXPECT_EQ(d.shadow(24, 0), 0x7020);
    EXPECT_EQ(d.shadow(24, 79), 0x7020);
    EXPECT_EQ(d.cell(24, 5), with_attr(blank(), 0x70));
    EXPECT_EQ(d.cell(24, 0), cursor_over(with_attr(blank(), 0x70), 2));

    // no_scroll lasts no longer than its call, whatever the length or mode.
    ws(4, 0x07, 0, 0x0000, "");
    EXPECT_EQ(d.data().no_scroll, 0);
    ws(5, 0x07, 0, 0x0000, "");
    EXPECT_EQ(d.data().no_scroll, 0);
}
