// Single-byte glyphs and the pairing of GB2312 bytes into Chinese characters,
// checked pixel by pixel against font8x14 and the font service's matrices.
#include "tests/gfxdrv/drv_fixture.h"

using namespace drvtest;

namespace {

Rows left(uint16_t code) { return squeezed(hanzi16(code), 0); }
Rows right(uint16_t code) { return squeezed(hanzi16(code), 1); }

void expect_pair(Driver& d, int r, int c, int r2, int c2, uint16_t code, uint8_t a1 = 7, uint8_t a2 = 7) {
    EXPECT_EQ(d.flag(r, c), CELL_LEAD);
    EXPECT_EQ(d.flag(r2, c2), CELL_TRAIL);
    Rows l = a1 == 0 ? blank() : left(code), t = a1 == 0 ? blank() : right(code);
    EXPECT_EQ(d.cell(r, c), with_attr(l, a1)) << r << "," << c;
    EXPECT_EQ(d.cell(r2, c2), with_attr(t, a2)) << r2 << "," << c2;
    EXPECT_EQ(d.data().lead_pos, uint16_t(r << 8 | c));
}

}  // namespace

TEST(GfxdrvPairing, TeletypePairAtRowStart) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    d.tty("\xB0");
    EXPECT_EQ(d.flag(0, 0), CELL_PENDING);
    EXPECT_EQ(d.cell(0, 0), font_glyph(0xB0));
    d.tty("\xA1");
    expect_pair(d, 0, 0, 0, 1, 0xB0A1);
    EXPECT_EQ(d.shadow(0, 0), 0x07B0);
    EXPECT_EQ(d.shadow(0, 1), 0x07A1);
    EXPECT_NE(left(0xB0A1), blank());
    // Plain text follows as single cells.
    d.tty("ok");
    EXPECT_EQ(d.cell(0, 2), font_glyph('o'));
    EXPECT_EQ(d.flag(0, 2), CELL_SINGLE);
}

TEST(GfxdrvPairing, SplitAcrossRowEnd) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    d.goto_rc(3, 79);
    d.tty("\xB0");
    EXPECT_EQ(d.flag(3, 79), CELL_PENDING);
    EXPECT_EQ(d.cursor(), 0x0400);
    d.tty("\xA1");
    expect_pair(d, 3, 79, 4, 0, 0xB0A1);
    // The same through text that runs over the end of a line.
    d.goto_rc(6, 0);
    d.tty(std::string(79, 'x') + "\xD6\xD0" + "y");
    expect_pair(d, 6, 79, 7, 0, 0xD6D0);
    EXPECT_EQ(d.cell(7, 1), font_glyph('y'));
    // Written the other way round: the second byte first at column 0 of the
    // next row, then the first at column 79.
    d.goto_rc(10, 0);
    d.call(0x09A1, 0x0007, 1);
    d.goto_rc(9, 79);
    d.call(0x09B0, 0x0007, 1);
    expect_pair(d, 9, 79, 10, 0, 0xB0A1);
}

TEST(GfxdrvPairing, LastCellStaysPending) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    d.goto_rc(24, 79);
    d.call(0x09B0, 0x0007, 1);
    EXPECT_EQ(d.flag(24, 79), CELL_PENDING);
    EXPECT_EQ(d.cell(24, 79), font_glyph(0xB0));
    EXPECT_EQ(d.shadow(24, 79), 0x07B0);
    // Through teletype the line then scrolls, the byte goes up with its flag
    // and pairs with the next byte at the start of the new bottom row.
    d.tty("\xB1");
    EXPECT_EQ(d.flag(23, 79), CELL_PENDING);
    EXPECT_EQ(d.cell(23, 79), font_glyph(0xB1));
    EXPECT_EQ(d.cursor(), 0x1800);
    d.tty("\xA1");
    expect_pair(d, 23, 79, 24, 0, 0xB1A1);
    // First cell of the screen: pending too, no neighbour before it.
    d.goto_rc(0, 0);
    d.call(0x09A1, 0x0007, 1);
    EXPECT_EQ(d.flag(0, 0), CELL_PENDING);
    EXPECT_EQ(d.cell(0, 0), font_glyph(0xA1));
}

TEST(GfxdrvPairing, RewritingTheSecondByteRedraws) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    d.goto_rc(2, 10);
    d.tty("\xB0\xA1");
    d.goto_rc(2, 11);
    d.call(0x09A2, 0x0007, 1);
    expect_pair(d, 2, 10, 2, 11, 0xB0A2);
    EXPECT_NE(right(0xB0A2), right(0xB0A1));
    // At column 79 as well.
    d.goto_rc(5, 78);
    d.tty("\xB0\xA1");
    d.goto_rc(5, 79);
    d.call(0x09A3, 0x0007, 1);
    expect_pair(d, 5, 78, 5, 79, 0xB0A3);
    // Rewriting the first byte with its own value repairs with its trail.
    d.goto_rc(2, 10);
    d.call(0x09B0, 0x0007, 1);
    expect_pair(d, 2, 10, 2, 11, 0xB0A2);
    // A single byte over one half leaves the other half as it was.
    d.goto_rc(2, 11);
    d.call(0x0941, 0x0007, 1);
    EXPECT_EQ(d.flag(2, 11), CELL_SINGLE);
    EXPECT_EQ(d.flag(2, 10), CELL_LEAD);
    EXPECT_EQ(d.cell(2, 10), left(0xB0A2));
    EXPECT_EQ(d.cell(2, 11), font_glyph('A'));
}

TEST(GfxdrvPairing, NeighbourRules) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    // A pending byte after the cursor pairs with a new byte before it.
    d.goto_rc(1, 21);
    d.call(0x09A1, 0x0007, 1);
    EXPECT_EQ(d.flag(1, 21), CELL_PENDING);
    d.goto_rc(1, 20);
    d.call(0x09B0, 0x0007, 1);
    expect_pair(d, 1, 20, 1, 21, 0xB0A1);
    // Lead before, pending after, new byte differs from the lead: pairs with the lead.
    d.goto_rc(3, 5);
    d.tty("\xB0\xA1");  // pair at 5..6
    d.goto_rc(3, 7);
    d.call(0x09C1, 0x0007, 1);  // pending at 7
    d.goto_rc(3, 6);
    d.call(0x09A4, 0x0007, 1);
    expect_pair(d, 3, 5, 3, 6, 0xB0A4);
    EXPECT_EQ(d.flag(3, 7), CELL_PENDING);
    // Lead before, pending after, new byte equal to the lead: pairs forward.
    d.goto_rc(4, 5);
    d.tty("\xB0\xA1");
    d.goto_rc(4, 7);
    d.call(0x09A1, 0x0007, 1);
    d.goto_rc(4, 6);
    d.call(0x09B0, 0x0007, 1);
    expect_pair(d, 4, 6, 4, 7, 0xB0A1);
}

TEST(GfxdrvPairing, DbcsModeOneShowsSingleBytes) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    d.call(0xDC02, 0x0001, 0x0001);
    EXPECT_EQ(d.data().dbcs_mode, 1);
    d.tty("\xB0\xA1");
    EXPECT_EQ(d.cell(0, 0), font_glyph(0xB0));
    EXPECT_EQ(d.cell(0, 1), font_glyph(0xA1));
    EXPECT_EQ(d.flag(0, 0), CELL_SINGLE);
    EXPECT_EQ(d.flag(0, 1), CELL_SINGLE);
    // Any other value pairs again; set mode resets it to 0.
    d.call(0xDC02, 0x0002, 0x0001);
    d.tty("\xB0\xA1");
    expect_pair(d, 0, 2, 0, 3, 0xB0A1);
    d.call(0xDC02, 0x0001, 0x0001);
    d.call(0x0007);
    EXPECT_EQ(d.data().dbcs_mode, 0);
}

TEST(GfxdrvPairing, AttributesOnAPair) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    const uint8_t attrs[] = {0x00, 0x70, 0x01, 0x0F};
    for (int row = 0; row < 4; row++) {
        uint8_t a = attrs[row];
        d.goto_rc(row, 0);
        d.call(0x09B0, a, 1);
        d.goto_rc(row, 1);
        d.call(0x09A1, a, 1);
        expect_pair(d, row, 0, row, 1, 0xB0A1, a, a);
    }
    EXPECT_EQ(d.cell(0, 0), blank());
    EXPECT_EQ(d.cell(0, 1), blank());
    // Mixed: the halves take their own cell's attribute.
    d.goto_rc(10, 0);
    d.call(0x09B0, 0x0070, 1);
    d.goto_rc(10, 1);
    d.call(0x09A1, 0x0001, 1);
    expect_pair(d, 10, 0, 10, 1, 0xB0A1, 0x70, 0x01);
}

TEST(GfxdrvPairing, SqueezeOfAFullMatrix) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    // A font service whose every dot is set.
    pc::FarPtr buf(0xE100, 0);
    std::vector<uint8_t> ff(36, 0xFF);
    d.m().write(buf, ff.data(), ff.size());
    int calls = 0;
    d.m().place_handler(pc::FarPtr(0xE100, 0x0040), [&](pc::Regs& r) {
        calls++;
        EXPECT_EQ(r.ax, 0);
        EXPECT_EQ(r.dx, 0xB0A1);
        r.dx = 0xE100;
    });
    d.m().set_vector(0x5F, pc::FarPtr(0xE100, 0x0040));
    d.tty("\xB0");
    EXPECT_EQ(calls, 0);
    d.tty("\xA1");
    EXPECT_EQ(calls, 1);
    Rows full{};
    for (int i = 0; i < 13; i++) full[i] = 0xFF;
    EXPECT_EQ(d.cell(0, 0), full);
    EXPECT_EQ(d.cell(0, 1), full);
    auto& g = d.data();
    EXPECT_EQ(g.glyph_left[16], 0);
    EXPECT_EQ(g.glyph_left[17], 0);
    EXPECT_EQ(g.glyph_right[17], 0);
}

TEST(GfxdrvFontService, MatricesAndUnknownCodes) {
    testpc::PC pc;
    auto ask = [&](uint16_t ax, uint16_t dx) {
        pc::Regs r;
        r.ax = ax;
        r.dx = dx;
        pc.m->interrupt(0x5F, r);
        return r;
    };
    pc::Regs r = ask(0, 0xB0A1);
    auto want = hanzi16(0xB0A1);
    for (int i = 0; i < 32; i++) EXPECT_EQ(pc.m->rb(pc::FarPtr(r.dx, uint16_t(i))), want[i]);
    for (int i = 32; i < 36; i++) EXPECT_EQ(pc.m->rb(pc::FarPtr(r.dx, uint16_t(i))), 0);
    for (uint16_t bad : {0x0000, 0x0041, 0xA0A1, 0xB0FF, 0xFFA1, 0xA1A0, 0xAAA1}) {
        r = ask(0, bad);
        for (int i = 0; i < 36; i++) ASSERT_EQ(pc.m->rb(pc::FarPtr(r.dx, uint16_t(i))), 0) << std::hex << bad;
    }
    r = ask(1, 0xB0A1);
    EXPECT_EQ(r.dx, 0xB0A1);
    EXPECT_EQ(r.ax, 1);
}

TEST(GfxdrvFontService, MissingServiceDrawsWhateverIsThere) {
    pc::BootOptions o;
    o.hanzi_service = false;
    testpc::PC pc(o);
    ASSERT_EQ(pc.run_program("GFXDRV"), 3);
    pc::Regs r;
    for (uint8_t b : {0xB0, 0xA1, 0xFF, 0xFF}) {
        r.ax = uint16_t(0x0E00 | b);
        pc.m->interrupt(0x10, r);
    }
    // No service answers: DX keeps the code, and the matrix is read from that
    // segment; the pairs are still made.
    r.ax = 0xDC02;
    r.cx = 0;
    pc.m->interrupt(0x10, r);
    auto* g = reinterpret_cast<GfxdrvData*>(pc.m->host(pc::FarPtr(r.es, r.bx), 1) - offsetof(GfxdrvData, display_info));
    EXPECT_EQ(g->cell_flags[2], CELL_LEAD);
    EXPECT_EQ(g->cell_flags[3], CELL_TRAIL);
    EXPECT_EQ(g->cursor_pos, 0x0004);
}

// A first byte written with a count above 1 shows its glyph in every cell of
// the run but is recorded in the cursor cell only; the pair it later makes
// leaves the other copies on the page.
TEST(GfxdrvPairing, RepeatedFirstByteRecordsOneCell) {
    Driver d;
    d.call(0x0100, 0, 0x2000);
    d.goto_rc(12, 10);
    d.call(0x09B0, 0x0007, 3);
    EXPECT_EQ(d.flag(12, 10), CELL_PENDING);
    EXPECT_EQ(d.shadow(12, 10), 0x07B0);
    for (int c = 11; c <= 12; c++) {
        EXPECT_EQ(d.flag(12, c), CELL_SINGLE);
        EXPECT_EQ(d.shadow(12, c), 0x0720);
    }
    for (int c = 10; c <= 12; c++) EXPECT_EQ(d.cell(12, c), font_glyph(0xB0)) << c;
    // A pair ignores the count: one font-service call, two cells.
    d.goto_rc(12, 11);
    d.call(0x09A1, 0x0007, 5);
    expect_pair(d, 12, 10, 12, 11, 0xB0A1);
    EXPECT_EQ(d.cell(12, 12), font_glyph(0xB0));
    EXPECT_EQ(d.cell(12, 13), blank());
    EXPECT_EQ(d.shadow(12, 12), 0x0720);
    // AH = 0Ah pairs with the attribute already in the cursor cell.
    d.goto_rc(14, 0);
    d.call(0x0920, 0x0070, 2);
    d.call(0x0AB0, 0x0007, 1);
    d.goto_rc(14, 1);
    d.call(0x0AA1, 0x0007, 1);
    expect_pair(d, 14, 0, 14, 1, 0xB0A1, 0x70, 0x70);
}
