// TYPE and STATUS on a machine with the driver resident, looked at on the page.
#include "tests/gfxdrv/drv_fixture.h"

#include "host/capture.h"

using namespace drvtest;

namespace {

// The demo poem laid out as a text screen from row 0 would show it, compared
// cell by cell with the page; the cursor stands behind the last line.
void expect_poem_on_page(Driver& d) {
    auto file = data_file("POEM.TXT");
    ASSERT_FALSE(file.empty());
    int row = 0, col = 0, pairs = 0;
    for (size_t i = 0; i < file.size(); i++) {
        uint8_t b = file[i];
        if (b == '\r') {
            col = 0;
        } else if (b == '\n') {
            row++;
        } else if (b > 0xA0 && i + 1 < file.size() && file[i + 1] > 0xA0) {
            uint16_t code = uint16_t(b << 8 | file[i + 1]);
            EXPECT_EQ(d.cell(row, col), squeezed(hanzi16(code), 0)) << row << "," << col;
            EXPECT_EQ(d.cell(row, col + 1), squeezed(hanzi16(code), 1));
            EXPECT_EQ(d.flag(row, col), CELL_LEAD);
            col += 2;
            i++;
            pairs++;
        } else {
            EXPECT_EQ(d.cell(row, col), font_glyph(b)) << row << "," << col;
            EXPECT_EQ(d.shadow(row, col), 0x0700 | b);
            col++;
        }
    }
    EXPECT_GE(pairs, 20);
    EXPECT_EQ(d.cursor(), uint16_t(row << 8 | col));
}

}  // namespace

TEST(GfxdrvPrograms, TypeShowsThePoem) {
    Driver d;
    std::string out;
    d.m().dos().set_console_mirror([&](uint8_t c) { out += char(c); });
    EXPECT_EQ(d.pc.run_program("TYPE", "POEM.TXT"), 0);
    auto file = data_file("POEM.TXT");
    EXPECT_EQ(out, std::string(file.begin(), file.end()));
    expect_poem_on_page(d);

    std::string err;
    EXPECT_TRUE(host::write_screen(d.m(), testpc::kept_dir() + "gfxdrv_poem.png", err)) << err;
}

// After tonebook has left graphics, the driver owns the console again: its
// text page is shown, cleared, and what DOS writes next appears on it.
TEST(GfxdrvPrograms, TypeAfterTonebookShowsThePoem) {
    Driver d;
    d.pc.keys("x wait:3000 Esc wait:20000 x");
    int code = -1;
    try {
        code = d.pc.run_program("TONEBOOK");
    } catch (const pc::PowerOff&) {
    }
    EXPECT_EQ(code, 0);
    pc::Hgc& card = d.m().hgc();
    EXPECT_TRUE(card.graphics());
    EXPECT_TRUE(card.display_on());
    EXPECT_EQ(card.display_seg(), 0xB800);
    // Only the driver's cursor at the top left is lit.
    auto page = d.page();
    for (size_t o = 0; o < page.size(); o++) ASSERT_EQ(page[o], (o == 0x00F0 || o == 0x20F0) ? 0xFF : 0x00) << o;
    EXPECT_EQ(d.cursor(), 0x0000);

    EXPECT_EQ(d.pc.run_program("TYPE", "POEM.TXT"), 0);
    expect_poem_on_page(d);
    std::string err;
    EXPECT_TRUE(host::write_screen(d.m(), testpc::kept_dir() + "gfxdrv_after_tonebook.png", err)) << err;
}

TEST(GfxdrvPrograms, TypeOfAMissingFileSaysSo) {
    Driver d;
    EXPECT_EQ(d.pc.run_program("TYPE", "NOSUCH.TXT"), 1);
    std::string line;
    for (int c = 0; c < 80 && uint8_t(d.shadow(0, c)) != ' '; c++) line += char(d.shadow(0, c));
    EXPECT_EQ(line, "File");
    std::string all;
    for (int c = 0; c < 80; c++) all += char(d.shadow(0, c));
    EXPECT_NE(all.find("not found - NOSUCH.TXT"), std::string::npos) << all;
    EXPECT_EQ(d.pc.run_program("TYPE", ""), 1);
    // Without the driver the same text still reaches DOS's console.
    testpc::PC bare;
    std::string out;
    bare.m->dos().set_console_mirror([&](uint8_t c) { out += char(c); });
    EXPECT_EQ(bare.run_program("TYPE", "NOSUCH.TXT"), 1);
    EXPECT_EQ(out, "File not found - NOSUCH.TXT\r\n");
}

TEST(GfxdrvPrograms, StatusCommands) {
    Driver d;
    EXPECT_EQ(d.pc.run_program("STATUS", "open"), 0);
    EXPECT_EQ(d.data().status_visible, 1);
    for (int x = 0; x < 80; x++) ASSERT_EQ(d.px(352, x), 0xFF);
    EXPECT_EQ(d.pc.run_program("STATUS", "write 1 3 Hello  there"), 0);
    EXPECT_EQ(d.status_cell(1, 3), font_glyph('H'));
    EXPECT_EQ(d.status_cell(1, 8), font_glyph(' '));
    EXPECT_EQ(d.status_cell(1, 10), font_glyph('t'));
    EXPECT_EQ(d.pc.run_program("STATUS", "put 0xB0"), 0);
    EXPECT_EQ(d.pc.run_program("STATUS", "put 0xA1"), 0);
    EXPECT_EQ(d.status_cell(1, 15), squeezed(hanzi16(0xB0A1), 0));
    EXPECT_EQ(d.status_cell(1, 16), squeezed(hanzi16(0xB0A1), 1));
    EXPECT_EQ(d.pc.run_program("STATUS", "repeat * 3"), 0);
    EXPECT_EQ(d.status_cell(1, 17), font_glyph('*'));
    EXPECT_EQ(d.status_cell(1, 19), font_glyph('*'));
    EXPECT_EQ(d.pc.run_program("STATUS", "query"), 0);
    EXPECT_EQ(d.pc.run_program("STATUS", "close"), 0);
    EXPECT_EQ(d.data().status_visible, 0);
    for (int x = 0; x < 80; x++) ASSERT_EQ(d.px(352, x), 0x00);
    // Bad arguments: usage and exit code 1, the area untouched.
    for (const char* bad : {"", "write 3 0 x", "write 0 80 x", "write 0 0", "put", "put 300", "fly"})
        EXPECT_EQ(d.pc.run_program("STATUS", bad), 1) << bad;
    EXPECT_EQ(d.data().status_visible, 0);
    // Without the driver it says so.
    testpc::PC bare;
    EXPECT_EQ(bare.run_program("STATUS", "open"), 2);
}

// tonebook's plain-text messages reach the page through the driver: without
// its 24-dot library it prints its message and ends with exit code 1.
TEST(GfxdrvPrograms, TonebookMessageOnThePage) {
    testpc::TempDir data;
    for (auto& e : std::filesystem::directory_iterator(testpc::data_dir()))
        if (e.path().filename() != "zk24.dat") std::filesystem::copy(e.path(), data.file(e.path().filename()));
    pc::BootOptions o;
    o.data_dir = data.path();
    testpc::PC pc(o);
    ASSERT_EQ(pc.run_program("GFXDRV"), 3);
    pc.keys("wait:3000 Esc Esc Esc");
    int code = -1;
    try {
        code = pc.run_program("TONEBOOK");
    } catch (const pc::PowerOff&) {
    }
    EXPECT_EQ(code, 1);
    const std::string msg = "Can't open Hanzi File";
    std::vector<uint8_t> page(0x8000);
    pc.m->read(pc::FarPtr(0xB800, 0), page.data(), page.size());
    for (size_t i = 0; i < msg.size(); i++) {
        Rows cell{};
        for (int y = 0; y < 14; y++) cell[y] = page[(y & 3) * 0x2000 + (y >> 2) * 80 + i];
        EXPECT_EQ(cell, font_glyph(uint8_t(msg[i]))) << i;
    }
    std::string err;
    EXPECT_TRUE(host::write_screen(*pc.m, testpc::kept_dir() + "gfxdrv_nozk24.png", err)) << err;
}

// The code page's box-drawing and arrow symbols through TYPE (with the
// driver showing every byte as a single-byte character): double and
// mixed lines and the triangles each show their own glyph, apart from the
// single-line pieces and the arrows they resemble.
TEST(GfxdrvPrograms, TypeShowsDoubleBoxLinesAndTrianglesApart) {
    Driver d;
    std::string text = "\x18\x1E\x19\x1F\r\n";
    for (int c = 0xB3; c <= 0xDA; c++) text += char(c);
    text += "\r\n\xC9\xCD\xCD\xBB\xDA\xC4\xC4\xBF\r\n\xBA\xB0\xB1\xBA\xB3\xB2\xDB\xB3\r\n\xC8\xCD\xCD\xBC\xC0\xC4\xC4\xD9\r\n";
    d.pc.c.write("BOXES.TXT", text);
    d.call(0xDC02, 0x0001, 0x0001);  // every byte a single-byte character
    ASSERT_EQ(d.pc.run_program("TYPE", "BOXES.TXT"), 0);
    for (int c = 0xB3; c <= 0xDA; c++) ASSERT_EQ(d.cell(1, c - 0xB3), font_glyph(uint8_t(c))) << std::hex << c;
    // Each double or mixed piece beside the single-line piece it was once drawn as.
    const std::pair<uint8_t, uint8_t> apart[] = {
        {0x18, 0x1E}, {0x19, 0x1F}, {0xB3, 0xBA}, {0xC4, 0xCD}, {0xDA, 0xC9}, {0xBF, 0xBB}, {0xC0, 0xC8},
        {0xD9, 0xBC}, {0xB4, 0xB9}, {0xB4, 0xB5}, {0xB4, 0xB6}, {0xC3, 0xCC}, {0xC5, 0xCE}, {0xC5, 0xD7},
        {0xC5, 0xD8}, {0xC1, 0xCA}, {0xC2, 0xCB}, {0xBF, 0xB7}, {0xDA, 0xD6}};
    for (auto [single, other] : apart) {
        Rows a = font_glyph(single), b = font_glyph(other);
        EXPECT_NE(a, b) << std::hex << int(single) << " " << int(other);
    }
    EXPECT_EQ(d.cell(0, 1), font_glyph(0x1E));
    EXPECT_EQ(d.cell(0, 3), font_glyph(0x1F));
    EXPECT_NE(d.cell(0, 0), d.cell(0, 1));
    EXPECT_NE(d.cell(2, 1), d.cell(2, 5));  // ═ beside ─
    std::string err;
    EXPECT_TRUE(host::write_screen(d.m(), testpc::kept_dir() + "gfxdrv_boxes.png", err)) << err;
}
