// The status area below the text rows: opening and closing with the page
// saved and restored, writing, repeating, the cursor and pairing.
#include "tests/gfxdrv/drv_fixture.h"

using namespace drvtest;

namespace {

struct StatusDriver : Driver {
    pc::FarPtr str = pc::FarPtr(0x9000, 0x0020);
    pc::Regs st(uint8_t fn, uint8_t bl = 0x07, uint16_t cx = 0, uint16_t dx = 0) {
        pc::Regs r;
        r.ax = 0xDC01;
        r.bh() = fn;
        r.bl() = bl;
        r.cx = cx;
        r.dx = dx;
        r.es = str.seg;
        r.bp = str.off;
        return int10(r);
    }
    void write(uint16_t dx, const std::string& s, uint8_t attr = 0x07) {
        m().write(str, s.data(), s.size());
        st(0, attr, uint16_t(s.size()), dx);
    }
    // Pixel rows 350..399, 80 bytes each.
    std::vector<uint8_t> area() {
        std::vector<uint8_t> v;
        for (int y = 350; y < 400; y++)
            for (int x = 0; x < 80; x++) v.push_back(px(y, x));
        return v;
    }
    void paint_area() {
        for (int y = 350; y < 400; y++)
            for (int x = 0; x < 80; x++)
                m().wb(pc::Hgc::row_linear(0xB800, y) + uint32_t(x), uint8_t(y * 7 + x));
    }
};

}  // namespace

TEST(GfxdrvStatus, OpenWriteCloseRestoresThePage) {
    StatusDriver d;
    d.paint_area();
    auto before = d.area();
    EXPECT_EQ(d.st(6).ax, 0);
    d.st(4);
    EXPECT_EQ(d.st(6).ax, 1);
    for (int x = 0; x < 80; x++) EXPECT_EQ(d.px(352, x), 0xFF);
    EXPECT_EQ(d.px(350, 0), 0);
    EXPECT_EQ(d.px(399, 79), 0);
    EXPECT_EQ(d.status_cell(0, 0), font_glyph(' '));
    d.write(0x0000, "AB");
    EXPECT_EQ(d.status_cell(0, 0), font_glyph('A'));
    EXPECT_EQ(d.status_cell(0, 1), font_glyph('B'));
    EXPECT_EQ(d.data().status_cursor, 0x0002);
    d.st(4);  // already open: nothing saved again
    d.st(5);
    EXPECT_EQ(d.st(6).ax, 0);
    EXPECT_EQ(d.area(), before);
    d.st(5);  // already closed: nothing restored again
    EXPECT_EQ(d.area(), before);
    d.st(4);
    EXPECT_EQ(d.status_cell(0, 0), font_glyph(' '));
    EXPECT_EQ(d.status_cell(0, 1), font_glyph(' '));
    d.st(5);
    EXPECT_EQ(d.area(), before);
    // The text rows above are not touched.
    EXPECT_EQ(d.cell(24, 0), blank());
}

TEST(GfxdrvStatus, ClosingBlanksEveryRow) {
    StatusDriver d;
    d.st(4);
    d.write(0x0241, "end");
    d.write(0x0100, "mid");
    d.write(0x024C, "last");
    d.st(5);
    for (uint16_t cell : d.data().status_text) ASSERT_EQ(cell, 0x0720);
    d.st(4);
    for (int col : {0, 65, 66, 67, 76, 79}) EXPECT_EQ(d.status_cell(2, col), font_glyph(' ')) << col;
    EXPECT_EQ(d.status_cell(1, 0), font_glyph(' '));
}

TEST(GfxdrvStatus, PairsAndAttributes) {
    StatusDriver d;
    d.st(4);
    d.m().write(d.str, "\xB0\xA1", 2);
    d.st(0, 0x07, 1, 0x0000);
    EXPECT_EQ(d.status_cell(0, 0), font_glyph(' '));  // the first byte waits
    EXPECT_EQ(d.data().status_pending_pos, 0x0000);
    d.st(3, 0x07, 0, 0x00A1);
    EXPECT_EQ(d.status_cell(0, 0), squeezed(hanzi16(0xB0A1), 0));
    EXPECT_EQ(d.status_cell(0, 1), squeezed(hanzi16(0xB0A1), 1));
    EXPECT_EQ(d.data().status_pending_pos, 0xFFFF);
    // Both bytes in one string; reverse attribute; 01h and 0 draw plainly.
    d.write(0x0010, "\xD6\xD0", 0x70);
    Rows l = squeezed(hanzi16(0xD6D0), 0);
    for (auto& b : l) b ^= 0xFF;
    EXPECT_EQ(d.status_cell(0, 16), l);
    d.write(0x0020, "xy", 0x01);
    EXPECT_EQ(d.status_cell(0, 32), font_glyph('x'));
    d.write(0x0022, "z", 0x00);
    EXPECT_EQ(d.status_cell(0, 34), font_glyph('z'));
    // A first byte at the end of row 0 pairs with the next byte anywhere.
    d.write(0x004F, "\xB0");
    d.write(0x0105, "\xA1");
    EXPECT_EQ(d.status_cell(0, 79), squeezed(hanzi16(0xB0A1), 0));
    EXPECT_EQ(d.status_cell(1, 5), squeezed(hanzi16(0xB0A1), 1));
    // Reopening draws the stored pairs again.
    d.st(5);
    d.write(0x0200, "\xB0\xA1");
    d.st(4);
    EXPECT_EQ(d.status_cell(2, 0), squeezed(hanzi16(0xB0A1), 0));
    EXPECT_EQ(d.status_cell(2, 1), squeezed(hanzi16(0xB0A1), 1));
}

TEST(GfxdrvStatus, CursorPutAndRepeat) {
    StatusDriver d;
    d.st(4);
    // Function 3 at column 79 stays there.
    d.st(2, 0, 0, 0x004F);
    d.st(3, 0x07, 0, 'p');
    EXPECT_EQ(d.data().status_cursor, 0x004F);
    d.st(3, 0x07, 0, 'q');
    EXPECT_EQ(d.status_cell(0, 79), font_glyph('q'));
    // Backspace moves left without erasing; the bell beeps.
    size_t tones = d.pc.tones().size();
    d.st(3, 0x07, 0, 0x08);
    d.st(3, 0x07, 0, 0x07);
    EXPECT_EQ(d.data().status_cursor, 0x004E);
    EXPECT_EQ(d.status_cell(0, 79), font_glyph('q'));
    EXPECT_EQ(d.pc.tones().size(), tones + 1);
    // Repeat from column 70 writes 10 cells and leaves the cursor.
    d.st(2, 0, 0, 0x0146);
    d.st(1, 0x70, 100, '=');
    EXPECT_EQ(d.data().status_cursor, 0x0146);
    for (int c = 70; c < 80; c++) EXPECT_EQ(d.status_cell(1, c), with_attr(font_glyph('='), 0x70)) << c;
    EXPECT_EQ(d.status_cell(1, 69), font_glyph(' '));
    EXPECT_EQ(d.status_cell(2, 0), font_glyph(' '));
    // Out-of-range positions and lengths are ignored.
    d.st(2, 0, 0, 0x0350);
    d.st(2, 0, 0, 0x0300);
    EXPECT_EQ(d.data().status_cursor, 0x0146);
    auto before = d.area();
    d.write(0x0300, "no");
    d.write(0x0050, "no");
    d.st(0, 0x07, 0, 0x0000);
    d.st(8);
    d.st(0xFF);
    EXPECT_EQ(d.area(), before);
    // While closed, repeat does nothing, and write and put change the text
    // only: the caller's pixels stay; the next opening shows the text.
    d.st(5);
    d.paint_area();
    auto closed = d.area();
    d.st(1, 0x07, 5, '#');
    EXPECT_EQ(d.area(), closed);
    d.write(0x0000, "W\xB0");
    d.st(3, 0x07, 0, 0xA1);
    d.st(3, 0x07, 0, 'Z');
    EXPECT_EQ(d.area(), closed);
    EXPECT_EQ(d.data().status_text[0], 0x0757);
    EXPECT_EQ(d.data().status_text[3], 0x075A);
    EXPECT_EQ(d.data().status_cursor, 0x0004);
    d.st(4);
    EXPECT_EQ(d.status_cell(0, 0), font_glyph('W'));
    EXPECT_EQ(d.status_cell(0, 1), squeezed(hanzi16(0xB0A1), 0));
    EXPECT_EQ(d.status_cell(0, 2), squeezed(hanzi16(0xB0A1), 1));
    EXPECT_EQ(d.status_cell(0, 3), font_glyph('Z'));
    d.st(5);
    EXPECT_EQ(d.area(), closed);
}

TEST(GfxdrvStatus, SetModeClearsThePageButNotTheArea) {
    StatusDriver d;
    d.st(4);
    d.write(0x0000, "keep");
    d.call(0x0007);
    EXPECT_EQ(d.st(6).ax, 1);
    EXPECT_EQ(d.px(352, 0), 0);
    // The save buffer was cleared: closing leaves the area empty.
    d.st(5);
    for (uint8_t b : d.area()) ASSERT_EQ(b, 0);
}

// Set mode clears the page and the save buffer only: the status text, its
// cursor and a waiting first byte carry over.
TEST(GfxdrvStatus, SetModeKeepsTextCursorAndPendingByte) {
    StatusDriver d;
    d.st(4);
    d.write(0x0242, "ab");
    d.write(0x0105, "\xB0");
    d.call(0x0007);
    EXPECT_EQ(d.data().status_cursor, 0x0106);
    EXPECT_EQ(d.data().status_pending_pos, 0x0105);
    d.st(3, 0x07, 0, 0xA1);
    EXPECT_EQ(d.status_cell(1, 5), squeezed(hanzi16(0xB0A1), 0));
    EXPECT_EQ(d.status_cell(1, 6), squeezed(hanzi16(0xB0A1), 1));
    EXPECT_EQ(d.data().status_text[2 * 80 + 0x42], 0x0761);
    EXPECT_EQ(d.data().status_text[2 * 80 + 0x43], 0x0762);
}
