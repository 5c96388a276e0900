// The resident graphics service, driven through cgraph from a program on a
// freshly booted machine, judged by the page it leaves.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cgraph/cgraph.h"
#include "dosrt/gbtext.h"
#include "host/capture.h"
#include "pc/bios/bios.h"
#include "pc/services/graphics/graphics_service.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/screen.h"

using pc::FarPtr;
using pc::Regs;

namespace {

using testpc::Screen;

Screen shot(pc::Machine& m) {
    Screen s;
    s = testpc::snapshot(m);
    return s;
}

// Adds the dots themselves over a rectangle whose four sides are included, so exact counts such as
// 11 for x 10..20 need each dot stored as 0 or 1. Nothing checks the limits: x must stay in
// 0..639, or the index runs into a neighbouring row, and y must stay on the page. A reversed range
// counts as 0.
int lit(const Screen& s, int l, int t, int r, int b) {
    int n = 0;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++) n += s[size_t(y) * 640 + size_t(x)];
    return n;
}

bool px(const Screen& s, int x, int y) { return s[size_t(y) * 640 + size_t(x)] != 0; }

// Current values with the given colour, fill colour and pattern.
void set_values(OPERATE_VALUE* v, int color, int fill, int pattern = 1, int width = 1) {
    // The whole record is cleared first, so WriteMode, FillPattern or any other member set by an
    // earlier step of a test goes back to 0. A test that wants one of those must set it after this
    // call and hand the record over again.
    std::memset(v, 0, sizeof *v);
    v->Color = uint16_t(color);
    v->LineWidth = uint16_t(width);
    v->YAspectratio = 10000;
    v->FillColor = uint16_t(fill);
    v->FillPatternIndex = uint16_t(pattern);
    SetGraphCurrentValue(v);
}

// A missing file raises no error here and gives an empty vector, so a caller that indexes into the
// result should check its size first, as the 4096-byte check on the ASCII font does.
std::vector<uint8_t> file_bytes(const std::string& name) {
    std::ifstream f(testpc::data_dir() + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The records a test hands to the graphics calls. Tests get it from start_globals inside t.run and
// copy whatever they check later into their own locals.
struct Globals {
    OPERATE_VALUE v;
    WINDOW_TYPE win;
    uint16_t n;
    // Word 0 is the number of points and x, y pairs follow. Twenty words hold at most nine points,
    // since 1 + 2 * 9 = 19.
    uint16_t poly[20];
    // Scratch bytes for whatever a test needs briefly: a copy of the current values, 16 font
    // bytes, or an image header with a little data. Each use overwrites the last, so results must
    // be copied out before the next one.
    char small[64];
};

// Memory outside the graphics page stays as it was: the other page, the text
// page and the memory right after the page.
struct Guard {
    pc::Machine& m;
    std::vector<uint8_t> before;
    // Build this before the drawing starts. Both regions get a pattern that depends on the
    // address, and because 7 is odd, 256 neighbouring bytes are all different, so a block that was
    // moved shows up as well as one that was cleared. The copy is taken after the pattern is
    // written.
    explicit Guard(pc::Machine& mm) : m(mm) {
        for (uint32_t a = 0xB0000; a < 0xB8000; a++) m.wb(a, uint8_t(a * 7));
        for (uint32_t a = 0xC0000; a < 0xC0010; a++) m.wb(a, uint8_t(a * 7));
        before.assign(m.raw() + 0xB0000, m.raw() + 0xB8000);
    }
    // The 32 KB below the page are compared with the saved copy. The 16 bytes after the page were
    // not saved and are worked out again from the same formula, so the formula here and in the
    // constructor must stay the same.
    bool intact() const {
        for (uint32_t a = 0xC0000; a < 0xC0010; a++)
            if (m.rb(a) != uint8_t(a * 7)) return false;
        return std::equal(before.begin(), before.end(), m.raw() + 0xB0000);
    }
};

}  // namespace

TEST(GraphicsMode, EnterShowsAClearedGraphicsPageAndLeaveReturnsToText) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    // The page starts full of lit dots, so the count of 0 after EnterGraph can only come from the
    // page being cleared.
    for (uint32_t a = 0xB8000; a < 0xC0000; a++) m.wb(a, 0x5A);
    // 99 is neither of the expected modes, so a GetGraphMode that stored nothing would fail the
    // checks.
    uint16_t mode_in = 99, mode_out = 99;
    t.run([&] {
        EXPECT_EQ(EnterGraph(), 0);
        EXPECT_TRUE(m.hgc().graphics());
        EXPECT_TRUE(m.hgc().display_on());
        EXPECT_EQ(m.hgc().display_seg(), 0xB800);
        EXPECT_EQ(lit(shot(m), 0, 0, 639, 399), 0);
        GetGraphMode(&mode_in);
        LeaveGraph();
        GetGraphMode(&mode_out);
        return 0;
    });
    EXPECT_EQ(mode_in, 1);
    EXPECT_EQ(mode_out, 0);
    EXPECT_FALSE(m.hgc().graphics());
}

// LeaveGraph ends by setting video mode 7 afresh through the INT 10h vector,
// so that the handler on top of the chain (a resident text driver) sees it as
// a call of its own, after the card has been set for text.
TEST(GraphicsMode, LeaveRaisesTheModeSetThroughTheVector) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    struct Seen {
        uint16_t ax, cx;
        bool graphics;
    };
    std::vector<Seen> seen;
    // The old vector has to be read before it is replaced below; the new handler passes each call
    // on to it, and reading it later would make the handler call itself.
    FarPtr below = m.vector(0x10);
    m.place_handler(FarPtr(0xD000, 0x0200), [&](Regs& r) {
        // The call is noted before it is passed on, so the entry holds the caller's registers and
        // not the results, and a call raised from inside this one would come after it in the list.
        seen.push_back({r.ax, r.cx, m.hgc().graphics()});
        m.call_far(below, r);
    });
    m.set_vector(0x10, FarPtr(0xD000, 0x0200));
    int left = -1;
    t.run([&] {
        EnterGraph();
        // Drops what EnterGraph raised, so that the list holds the calls of LeaveGraph alone.
        seen.clear();
        left = LeaveGraph();
        return 0;
    });
    EXPECT_EQ(left, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].ax, 0xDC00);
    EXPECT_EQ(seen[0].cx, GS_LEAVE_GRAPH);
    // AH = 0 is set mode and AL = 7 the mode. By the time this call reaches the top handler the
    // card has already left graphics, which a driver that looks at the card's state may depend on.
    EXPECT_EQ(seen[1].ax, 0x0007);
    EXPECT_FALSE(seen[1].graphics);
    EXPECT_FALSE(m.hgc().graphics());
}

TEST(GraphicsChain, OtherVideoCallsReachTheHandlerBelowWithEveryRegister) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    std::vector<Regs> seen;
    // Stand in for the ROM handler under the service.
    m.place_handler(FarPtr(pc::Machine::ROM_SEG, pc::ROM_INT10), [&](Regs& r) {
        // The copy is taken before BX is changed, so it shows the registers exactly as the service
        // passed them down.
        seen.push_back(r);
        r.bx = 0xB0B0;  // a result of the lower handler
    });
    // Each register gets a value of its own, so one that is lost or swapped on the way down or
    // back shows in the comparison. Flags 0203h have carry set, so a cleared carry would show too.
    Regs sent;
    sent.ax = 0x0E41, sent.bx = 0x0007, sent.cx = 0x3333, sent.dx = 0x4444;
    sent.si = 0x5555, sent.di = 0x6666, sent.bp = 0x7777, sent.ds = 0x8888, sent.es = 0x9999;
    sent.flags = 0x0203;
    Regs back = sent;
    m.interrupt(0x10, back);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], sent);
    Regs want = sent;
    want.bx = 0xB0B0;
    // The way back is as transparent as the way down: BX carries the lower handler's result and
    // the rest is what the caller sent.
    EXPECT_EQ(back, want);
    // AX = DC01h is not the service's either; DC00h calls stay with it.
    Regs other = sent;
    other.ax = 0xDC01;
    m.interrupt(0x10, other);
    EXPECT_EQ(seen.size(), 2u);
    t.run([&] {
        EnterGraph();
        PutPixel(1, 1);
        return 0;
    });
    // Still two: neither EnterGraph nor PutPixel let a call through to the lower handler.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(GraphicsChain, ServiceCallsReturnOnlyTheirResultRegisters) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    t.run([&] {
        EnterGraph();
        Regs r;
        r.ax = 0xDC00, r.cx = GS_SET_XY, r.bx = 100, r.dx = 50;
        r.si = 0x1234, r.di = 0x4321, r.bp = 0x1111, r.ds = 0x2222, r.es = 0x3333, r.flags = 0x0203;
        Regs in = r;
        m.interrupt(0x10, r);
        Regs want = in;
        // SET_XY gives back only a status in AX, 0 for success. CX still holds the function number
        // and the other registers are as they were.
        want.ax = 0;
        EXPECT_EQ(r, want);
        r = in;
        // CX is used both ways here: it carries the function number in and brings the text
        // position's x out, so a caller has to load it again before its next call.
        r.cx = GS_GET_XY;
        m.interrupt(0x10, r);
        EXPECT_EQ(r.cx, 100);
        EXPECT_EQ(r.dx, 50);
        EXPECT_EQ(r.bx, in.bx);
        EXPECT_EQ(r.es, in.es);
        // An unknown function is refused and changes nothing else.
        r = in;
        r.cx = 0x3FF;
        m.interrupt(0x10, r);
        EXPECT_EQ(r.ax, 0xFFFF);
        EXPECT_EQ(r.dx, in.dx);
        return 0;
    });
}

TEST(GraphicsDraw, LinesIncludeBothEndsAndThickLinesAreThree) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 0);
        Line(10, 10, 20, 10);
        Line(30, 40, 30, 30);
        Line(50, 50, 60, 55);
        set_values(&g->v, 1, 0, 1, 3);
        Line(100, 100, 200, 100);
        s = shot(m);
        return 0;
    });
    // 10..20 with both ends is 11 dots. The count runs over the whole width of the row, so a dot
    // beyond either end would be found too.
    EXPECT_EQ(lit(s, 0, 10, 639, 10), 11);
    EXPECT_TRUE(px(s, 10, 10) && px(s, 20, 10));
    EXPECT_FALSE(px(s, 9, 10) || px(s, 21, 10));
    EXPECT_EQ(lit(s, 30, 0, 30, 399), 11);
    EXPECT_TRUE(px(s, 50, 50) && px(s, 60, 55));
    // From (50, 50) to (60, 55) the line is wider than it is high, so it takes one dot in each of
    // its 11 columns.
    EXPECT_EQ(lit(s, 50, 49, 60, 56), 11);
    // Width 3 puts one row on each side of the line: rows 99..101 by 101 columns make 303 dots,
    // and rows 98 and 102 stay dark.
    EXPECT_EQ(lit(s, 100, 99, 200, 101), 3 * 101);
    EXPECT_EQ(lit(s, 100, 98, 200, 98) + lit(s, 100, 102, 200, 102), 0);
}

TEST(GraphicsDraw, RectangleOutlineAndFillAndColourZeroErases) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen outline, filled, erased;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 15);
        Rectangle(10, 20, 30, 40, 0);
        outline = shot(m);
        Rectangle(10, 20, 30, 40, 1);
        filled = shot(m);
        set_values(&g->v, 0, 0);
        Rectangle(15, 25, 25, 35, 1);
        erased = shot(m);
        return 0;
    });
    // The sides are 21 dots long. Two full rows and two columns without their corners give 42 + 38
    // = 80, so a corner counted twice or left out would change the sum.
    EXPECT_EQ(lit(outline, 0, 0, 639, 399), 2 * 21 + 2 * 19);
    EXPECT_TRUE(px(outline, 10, 20) && px(outline, 30, 40) && px(outline, 30, 20) && px(outline, 10, 40));
    EXPECT_EQ(lit(outline, 11, 21, 29, 39), 0);
    EXPECT_EQ(lit(filled, 10, 20, 30, 40), 21 * 21);
    EXPECT_EQ(lit(filled, 0, 0, 639, 399), 21 * 21);
    EXPECT_EQ(lit(erased, 15, 25, 25, 35), 0);
    // The erasing fill covers 15..25 both ways, its own edge included: 441 - 121 = 320 dots
    // remain.
    EXPECT_EQ(lit(erased, 0, 0, 639, 399), 21 * 21 - 11 * 11);
}

// A thick outline is a closed ring three dots wide, centred on the outline,
// corners included (the main screen's panels and the title's frames).
TEST(GraphicsDraw, ThickRectangleOutlineIsAClosedRing) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 0, 1, 3);
        Rectangle(100, 100, 200, 150, 0);
        s = shot(m);
        return 0;
    });
    for (int y = 95; y <= 155; y++)
        for (int x = 95; x <= 205; x++) {
            bool in_outer = x >= 99 && x <= 201 && y >= 99 && y <= 151;
            bool in_inner = x >= 102 && x <= 198 && y >= 102 && y <= 148;
            EXPECT_EQ(px(s, x, y), in_outer && !in_inner) << x << "," << y;
        }
    // The outer edge is 99..201 by 99..151 and the hole 102..198 by 102..148, so 5459 - 4559 = 900
    // dots. Counting the whole page also catches dots outside the part checked one by one above.
    EXPECT_EQ(lit(s, 0, 0, 639, 399), 103 * 53 - 97 * 47);
}

TEST(GraphicsDraw, FillColoursKeepTheirOwnPatternsFixedToTheScreen) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    std::vector<Screen> per(16);
    Screen twice;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        for (int c = 0; c < 16; c++) {
            // Each colour is laid over a fully lit page, so a fill must also darken the dots its
            // pattern leaves out, not only add lit ones.
            set_values(&g->v, 1, 15);
            Rectangle(0, 0, 639, 399, 1);
            set_values(&g->v, 1, c);
            Rectangle(100, 100, 131, 131, 1);
            per[size_t(c)] = shot(m);
        }
        // Filling again, from another corner, changes nothing.
        set_values(&g->v, 1, 15);
        Rectangle(0, 0, 639, 399, 1);
        set_values(&g->v, 1, 6);
        Rectangle(90, 90, 120, 120, 1);
        Rectangle(100, 100, 131, 131, 1);
        twice = shot(m);
        return 0;
    });
    EXPECT_EQ(lit(per[0], 100, 100, 131, 131), 0);
    EXPECT_EQ(lit(per[7], 100, 100, 131, 131), 32 * 32);
    EXPECT_EQ(lit(per[15], 100, 100, 131, 131), 32 * 32);
    for (int a = 1; a < 16; a++) {
        int n = lit(per[size_t(a)], 100, 100, 131, 131);
        EXPECT_GT(n, 0) << "colour " << a;
        // The 32 x 32 square holds 64 blocks of 4 x 4 dots, so the density is the number of lit
        // dots in 16. Colours 7 and 15 light all 1024 dots, a density of 16.
        EXPECT_EQ(n, pc::services::fill_density(a) * 64) << "colour " << a;
        // The fills must be told apart by brightness alone, so no two densities may be equal,
        // apart from 7 and 15, which are both solid. A new value in the density table has to keep
        // this.
        for (int b = a + 1; b < 16; b++)
            if (!(a == 7 && b == 15)) {
                EXPECT_NE(n, lit(per[size_t(b)], 100, 100, 131, 131)) << a << " vs " << b;
            }
    }
    // The square here was filled over a rectangle that starts at (90, 90), ten dots off. It
    // matches the single fill only if the pattern is tied to screen coordinates and not to the
    // rectangle's corner.
    for (int y = 100; y <= 131; y++)
        for (int x = 100; x <= 131; x++) ASSERT_EQ(px(twice, x, y), px(per[6], x, y)) << x << "," << y;
}

TEST(GraphicsDraw, PatternOneIsSolidAndOtherIndicesAreVisiblePatterns) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    std::vector<std::pair<int, int>> counts;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        for (int p : {1, 2, 5, 9, 11, 12, 102, 40000}) {
            set_values(&g->v, 1, 0);
            Rectangle(0, 0, 63, 63, 1);
            set_values(&g->v, 1, 15, p);
            // set_values has just cleared FillPattern, so the caller's own pattern goes in
            // afterwards and the record is handed over a second time. 81h has two bits set, which
            // gives 16 dots in each row of 64 and the 64 * 16 checked below.
            if (p == 12) std::memset(g->v.FillPattern, 0x81, 8), SetGraphCurrentValue(&g->v);
            Rectangle(0, 0, 63, 63, 1);
            counts.push_back({p, lit(shot(m), 0, 0, 63, 63)});
        }
        return 0;
    });
    // Only index 1 may be solid. An index as large as 40000 must still draw something that is
    // neither empty nor full.
    for (auto [p, n] : counts) {
        if (p == 1) {
            EXPECT_EQ(n, 64 * 64);
        } else {
            EXPECT_GT(n, 0) << "pattern " << p;
            EXPECT_LT(n, 64 * 64) << "pattern " << p;
        }
        if (p == 12) {
            EXPECT_EQ(n, 64 * 16);
        }
    }
}

TEST(GraphicsDraw, ClippingAtEveryEdgeWritesNothingOutsideThePage) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Guard guard(m);
    Screen full, edges;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 15);
        Rectangle(0, 0, 639, 479, 1);
        full = shot(m);
        set_values(&g->v, 0, 0);
        Rectangle(0, 0, 639, 479, 1);
        set_values(&g->v, 1, 15, 1, 3);
        // The outline lies one dot outside the screen on each side, but at width 3 its inner row
        // or column still falls on row 0, column 0 and column 639. That is why those edges are lit
        // while row 1 and column 1 stay dark between the other shapes.
        Rectangle(-1, -1, 640, 400, 0);
        Line(-32768, -32768, 32767, 32767);
        Line(320, -100, 320, 1000);
        Rectangle(-32768, 390, 32767, 32767, 1);
        for (int x : {-1, 640, 32767, -32768}) PutPixel(x, 5), PutPixel(5, x);
        SetXY(630, 20);
        DrawString("WWWW");
        // The text position is the glyph's bottom row, so at 414 only the top row of the
        // characters, row 399, is on the screen, and the first character starts four dots left of
        // it.
        SetXY(-4, 399 + 15);
        DrawString("WWWW");
        edges = shot(m);
        // These come after the last picture, so only the guard judges them: they must end and must
        // not write outside the page.
        Circle(0, 0, 30000, 1);
        Ellipse(639, 399, 20, 20, 1);
        FloodFill(639, 0, 3);
        return 0;
    });
    EXPECT_EQ(lit(full, 0, 0, 639, 399), 640 * 400);
    EXPECT_TRUE(guard.intact());
    EXPECT_EQ(lit(edges, 0, 390, 639, 399), 640 * 10);
    EXPECT_TRUE(px(edges, 0, 0) && px(edges, 639, 0) && px(edges, 0, 200) && px(edges, 639, 200));
    EXPECT_EQ(lit(edges, 10, 1, 300, 1) + lit(edges, 1, 10, 1, 300), 0);
    EXPECT_EQ(lit(edges, 10, 3, 300, 3), 0);
    EXPECT_GT(lit(edges, 630, 5, 639, 20), 0);
}

// Fills write a row's dots and colour numbers a byte column at a time: a
// span starting and ending anywhere in a byte changes exactly its own pixels,
// and an upright line within one byte column exactly its own.
TEST(GraphicsDraw, SpansChangeOnlyTheirOwnPixelsAtEveryOffsetInAByte) {
    // Spans of seven lengths start at each of the eight bit offsets. With start 3 and length 7 the
    // span is x 43..49, and 43 mod 8 = 3. The rows are multiples of 4, so they all share one phase
    // of the dither and can be compared with rows 0 and 4.
    testpc::PC t;
    pc::Machine& m = *t.m;
    struct Span {
        int x1, x2, y;
    };
    std::vector<Span> spans;
    int y = 8;
    for (int len : {1, 2, 7, 8, 9, 17, 70})
        for (int start = 0; start < 8; start++, y += 4) spans.push_back({16 + 8 * start + start, 16 + 9 * start + len - 1, y});
    Screen s;
    std::vector<std::vector<int>> colours;  // per span: GetPixel over x1-9 .. x2+9
    std::vector<int> line_colours;          // per upright line: left, on, right
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        // Row 0 of colour 9 and row 4 of colour 4 show how each colour's
        // dither looks on rows y mod 4 == 0; the span rows hold colour 9.
        set_values(&g->v, 9, 9);
        Rectangle(0, 0, 639, 0, 1);
        Rectangle(0, 8, 639, 399, 1);
        set_values(&g->v, 4, 4);
        Rectangle(0, 4, 639, 4, 1);
        for (const Span& sp : spans) Rectangle(sp.x1, sp.y, sp.x2, sp.y, 1);
        set_values(&g->v, 12, 12);
        // 400 is a multiple of 8 and each line lies 9 dots further on, so line k falls on bit k of
        // its byte.
        for (int k = 0; k < 8; k++) Line(400 + 9 * k, 300, 400 + 9 * k, 330);
        for (const Span& sp : spans) {
            std::vector<int> row;
            for (int x = sp.x1 - 9; x <= sp.x2 + 9; x++) row.push_back(GetPixel(x, sp.y));
            colours.push_back(row);
        }
        for (int k = 0; k < 8; k++)
            for (int dx : {-1, 0, 1}) line_colours.push_back(GetPixel(400 + 9 * k + dx, 310));
        s = shot(m);
        return 0;
    });
    for (size_t i = 0; i < spans.size(); i++) {
        const Span& sp = spans[i];
        for (int x = sp.x1 - 9; x <= sp.x2 + 9; x++) {
            bool in = x >= sp.x1 && x <= sp.x2;
            EXPECT_EQ(colours[i][size_t(x - (sp.x1 - 9))], in ? 4 : 9) << "span " << sp.x1 << ".." << sp.x2 << " x " << x;
            // Colour numbers and visible dots are checked apart, as a fill could get one right and
            // the other wrong. Row 4 shows how the span's colour must look at this x, row 0 how
            // the background must.
            EXPECT_EQ(px(s, x, sp.y), px(s, x, in ? 4 : 0)) << "span " << sp.x1 << ".." << sp.x2 << " x " << x;
        }
    }
    for (size_t k = 0; k < 8; k++) {
        EXPECT_EQ(line_colours[3 * k], 9);
        EXPECT_EQ(line_colours[3 * k + 1], 12);
        EXPECT_EQ(line_colours[3 * k + 2], 9);
    }
}

TEST(GraphicsDraw, PutPixelAndGetPixelSpeakColourNumbers) {
    testpc::PC t;
    std::vector<int> got;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 9, 0);
        PutPixel(3, 4);
        set_values(&g->v, 0, 6);
        Rectangle(10, 10, 20, 20, 1);
        // GetPixel gives the number that was drawn, whatever dot the dither shows there: both
        // points in the fill read 6. An untouched pixel reads 0 and one outside the screen -1.
        got = {GetPixel(3, 4), GetPixel(4, 4), GetPixel(12, 12), GetPixel(13, 13), GetPixel(-1, 0), GetPixel(0, 400)};
        return 0;
    });
    EXPECT_EQ(got, (std::vector<int>{9, 0, 6, 6, -1, -1}));
}

TEST(GraphicsDraw, CurrentValuesAreTakenWhenHandedOver) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    OPERATE_VALUE back{};
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 15);
        g->v.Color = 0;  // not handed over
        PutPixel(5, 5);
        // The values come back into the 64-byte scratch area, so OPERATE_VALUE must not grow
        // beyond that. The copy in the test's own variable is what gets checked after the program
        // ends.
        OPERATE_VALUE* b = reinterpret_cast<OPERATE_VALUE*>(g->small);
        GetGraphCurrentValue(b);
        back = *b;
        s = shot(m);
        return 0;
    });
    EXPECT_TRUE(px(s, 5, 5));
    EXPECT_EQ(back.Color, 1);
    EXPECT_EQ(back.FillColor, 15);
    EXPECT_EQ(back.YAspectratio, 10000);
}

TEST(GraphicsText, AsciiAndHanziAtTheTextPositionWithItsBottomRow) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    auto font = file_bytes("font8x16.bin");
    auto hz = file_bytes("hanzi16.bin");
    ASSERT_EQ(font.size(), 4096u);
    Screen s;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const char* text = dosrt::gb("A中");
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 0);
        SetXY(100, 115);
        DrawString(text);
        GetXY(&x1, &y1);
        Line(0, 300, 10, 300);  // other drawing leaves the text position
        GetXY(&x2, &y2);
        s = shot(m);
        return 0;
    });
    EXPECT_EQ(x1, 124);
    EXPECT_EQ(y1, 115);
    EXPECT_EQ(x2, 124);
    EXPECT_EQ(y2, 115);
    // Rows 100..115 hold the glyphs exactly.
    for (int r = 0; r < 16; r++) {
        // The font has 16 bytes for each character, one per row, with the leftmost dot in the
        // highest bit; 256 characters make the 4096 bytes checked above.
        for (int c = 0; c < 8; c++)
            EXPECT_EQ(px(s, 100 + c, 100 + r), bool((font[size_t('A') * 16 + r] >> (7 - c)) & 1)) << r << "," << c;
        uint8_t b1 = uint8_t(text[1]), b2 = uint8_t(text[2]);
        // Hanzi are stored in rows of 94, and both bytes of the code count from A1h. For D6D0h
        // that is 53 * 94 + 47 = 5029, and at 32 bytes each the glyph starts at byte 160928.
        size_t rec = size_t(b1 - 0xA1) * 94 + size_t(b2 - 0xA1);
        for (int c = 0; c < 16; c++)
            EXPECT_EQ(px(s, 108 + c, 100 + r), bool((hz[rec * 32 + size_t(r) * 2 + size_t(c / 8)] >> (7 - c % 8)) & 1))
                << r << "," << c;
    }
    EXPECT_EQ(lit(s, 0, 0, 639, 99), 0);
    EXPECT_EQ(lit(s, 0, 116, 639, 299), 0);
}

TEST(GraphicsText, ASecondStringContinuesTheLine) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen one, two;
    int x = 0, y = 0;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 0);
        SetXY(250, 184);
        DrawString("0123456789abcdef");
        GetXY(&x, &y);
        one = shot(m);
        DrawString("X");
        two = shot(m);
        return 0;
    });
    // Sixteen characters of 8 dots move the position from 250 to 378, which is where the X of the
    // next call must begin.
    EXPECT_EQ(x, 250 + 128);
    EXPECT_EQ(y, 184);
    EXPECT_EQ(lit(two, 0, 0, 377, 399), lit(one, 0, 0, 377, 399));
    EXPECT_GT(lit(two, 378, 169, 385, 184), 0);
    EXPECT_EQ(lit(two, 378, 0, 639, 168) + lit(two, 386, 0, 639, 399), 0);
}

TEST(GraphicsText, LightTextOnALitBoxIsDrawnDarkAndDarkTextStaysDark) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 9, 0);
        // Together the 21 outlines cover 80..220 by 80..120 without a gap, so the text lies on lit
        // dots although nothing was filled. The choice of dark text must therefore follow what is
        // on the screen and not a fill colour.
        for (int k = 0; k <= 20; k++) Rectangle(100 - k, 100 - k, 200 + k, 100 + k, 0);  // a box of outlines
        set_values(&g->v, 14, 0);
        SetXY(110, 110);
        DrawString("HELP");
        set_values(&g->v, 0, 7);
        Rectangle(300, 80, 400, 120, 1);
        SetXY(310, 110);
        DrawString("HELP");
        s = shot(m);
        return 0;
    });
    // Four characters of 8 x 16 dots take up 512 dots, and those not lit are the text. Equal
    // counts in both boxes mean that colour 14 over lit dots comes out like colour 0.
    int dark1 = 32 * 16 - lit(s, 110, 95, 141, 110);
    int dark2 = 32 * 16 - lit(s, 310, 95, 341, 110);
    EXPECT_GT(dark1, 40);
    EXPECT_EQ(dark1, dark2);
}

// A glyph cut by the screen's left or right side shows the same dots as the
// same glyph drawn whole, at any offset within a byte, over a dithered box
// (where the halo is drawn) and over a dark page, unscaled and scaled.
TEST(GraphicsText, GlyphsCutByTheScreenSidesShowTheWholeGlyphsDots) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    struct Case {
        int x0, whole_x0;  // the cut glyph, and the same glyph drawn whole
        int y;             // bottom row
        int size;          // font cell width and height
    };
    std::vector<Case> cases;
    for (int bottom : {24, 224}) {  // over the dithered box, and over the dark page
        int y = bottom;
        for (int size : {16, 24})
            for (int cut : {1, 3, 6, 12}) {
                // The whole copy starts at 64 - cut, exactly 64 dots to the right, so it has the
                // same bit offset and the same dither phase as the cut one. A cut of 12 at size 16
                // removes the 8-dot letter and four columns of the hanzi.
                cases.push_back({-cut, 40 + 8 * 3 - cut, y, size});     // left side
                // 640 - size is a multiple of 8 for both sizes, as is 320, so this pair shares its
                // bit offset too. At size 16 and cut 3 the text starts at 627 and only five
                // columns of the hanzi, 635..639, remain.
                cases.push_back({640 - size + cut, 320 + cut, y, size});  // right side
                // Cells are at most 24 rows high, so steps of 25 keep them apart. The eight cases
                // end at row 199, the last row of the dithered box, and the second set starting at
                // 224 ends at row 399.
                y += 25;
            }
    }
    const char* text = dosrt::gb("W中");
    Screen s;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 1);
        Rectangle(0, 0, 639, 199, 1);  // dense dither above, dark below
        set_values(&g->v, 15, 0);
        for (const Case& c : cases) {
            SetFontValue(0, c.size, c.size, 0, 0);
            for (int x0 : {c.x0, c.whole_x0}) {
                SetXY(x0, c.y);
                DrawString(text);
            }
        }
        s = shot(m);
        return 0;
    });
    for (const Case& c : cases) {
        int width = c.size / 2 + c.size;  // the ASCII letter and the hanzi
        for (int r = c.y - c.size + 1; r <= c.y; r++)
            for (int cx = 0; cx < width; cx++) {
                int x = c.x0 + cx;
                // Columns beyond the screen have no dot to compare; without the skip the index
                // would read a neighbouring row.
                if (x < 0 || x >= 640) continue;
                EXPECT_EQ(px(s, x, r), px(s, c.whole_x0 + cx, r))
                    << "x0 " << c.x0 << " size " << c.size << " column " << cx << " row " << r;
            }
    }
}

TEST(GraphicsImage, SizesFitTheBuffersCallersUse) {
    testpc::PC t;
    std::vector<uint16_t> sizes;
    t.run([&] {
        EnterGraph();
        for (auto [w, h] : std::vector<std::pair<int, int>>{{6, 6}, {12, 12}, {20, 26}, {64, 16}, {302, 155},
                                                              {102, 331}, {351, 11}}) {
            uint16_t n = 0;
            ImageSize(10, 10, 10 + w - 1, 10 + h - 1, &n);
            sizes.push_back(n);
        }
        uint16_t a = 0, b = 0;
        ImageSize(0, 0, 350, 10, &a);
        ImageSize(150, 20, 500, 30, &b);
        // Both areas are 351 x 11, so the difference must be 0: the size depends on the extent and
        // not on where the area lies.
        sizes.push_back(uint16_t(a - b));
        // Starts at 1 so that the 0 expected below has to be written by the refused call.
        uint16_t big = 1;
        EXPECT_EQ(uint16_t(ImageSize(-32768, 0, 32767, 399, &big)), 0xFFFF);
        sizes.push_back(big);
        // A capture too large for any buffer is refused and writes nothing.
        auto* g = dosrt::start_globals<Globals>();
        std::memset(g->small, 0x77, sizeof g->small);
        EXPECT_EQ(GetImage(0, 0, 2000, 399, g->small), -1);
        for (char c : g->small) EXPECT_EQ(c, 0x77);
        return 0;
    });
    EXPECT_LE(sizes[0], 96);
    EXPECT_LE(sizes[1], 112);
    EXPECT_LE(sizes[2], 360);
    EXPECT_LE(sizes[3], 518);
    EXPECT_LE(sizes[4], 23566);
    EXPECT_LE(sizes[5], 23566);
    // 351 dots at eight to a byte round up to 44 bytes a row, so 11 rows and a 6-byte header make
    // 490. The sizes before this one are only held to an upper limit.
    EXPECT_EQ(sizes[6], 6 + 44 * 11);
    EXPECT_EQ(sizes[7], 0);
    EXPECT_EQ(sizes[8], 0);
}

TEST(GraphicsImage, CaptureAndPutBackRestoresAndExclusiveOrTwiceRestores) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen before, after_copy, after_xor_once, after_xor_twice;
    std::vector<int> colours;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 8);
        Rectangle(100, 100, 400, 254, 1);
        Line(90, 90, 420, 260);
        SetXY(120, 140);
        DrawString(dosrt::gb("画面ABC"));
        before = shot(m);
        uint16_t n = 0;
        // The size must be asked for with the same corners that GetImage uses, because the block
        // is allocated from it and GetImage gets no length to check against.
        ImageSize(100, 100, 401, 254, &n);
        FarPtr buf = dosrt::farmalloc(n);
        char* p = reinterpret_cast<char*>(dosrt::bytes(buf, n));
        GetImage(100, 100, 401, 254, p);
        set_values(&g->v, 1, 3);
        // The whole page is overwritten with another colour, so whatever matches the first picture
        // afterwards came out of the image. The colour numbers come back too: the two pixels read
        // 8, not 3.
        Rectangle(0, 0, 639, 399, 1);
        PutImage(100, 100, p, 0);
        after_copy = shot(m);
        colours = {GetPixel(101, 101), GetPixel(102, 101)};
        // A cursor image put twice with exclusive-or.
        set_values(&g->v, 2, 0);
        Rectangle(500, 300, 519, 325, 0);
        ImageSize(500, 300, 519, 325, &n);
        FarPtr cur = dosrt::farmalloc(n);
        char* c = reinterpret_cast<char*>(dosrt::bytes(cur, n));
        GetImage(500, 300, 519, 325, c);
        PutImage(500, 300, c, 0);
        set_values(&g->v, 0, 0);
        Rectangle(500, 300, 519, 325, 1);
        // Puts the background back first, so both exclusive-or steps start from the picture in
        // `before`. The same image combined twice cancels itself out, which is what lets a cursor
        // be removed without saving what was under it.
        PutImage(100, 100, p, 0);
        PutImage(150, 120, c, 1);
        after_xor_once = shot(m);
        PutImage(150, 120, c, 1);
        after_xor_twice = shot(m);
        return 0;
    });
    for (int y = 100; y <= 254; y++)
        for (int x = 100; x <= 401; x++) ASSERT_EQ(px(after_copy, x, y), px(before, x, y)) << x << "," << y;
    EXPECT_EQ(colours, (std::vector<int>{8, 8}));
    EXPECT_NE(lit(after_xor_once, 150, 120, 169, 145), lit(before, 150, 120, 169, 145));
    for (int y = 100; y <= 254; y++)
        for (int x = 100; x <= 401; x++) ASSERT_EQ(px(after_xor_twice, x, y), px(before, x, y)) << x << "," << y;
}

TEST(GraphicsImage, ClippedPutsAndBadHeadersStayInsideThePageAndTheBuffer) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Guard guard(m);
    Screen s;
    std::vector<int> results;
    uint8_t tail_after[16] = {};
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 15);
        Rectangle(0, 0, 39, 39, 1);
        uint16_t n = 0;
        // A capture reaching beyond the screen takes exactly its size.
        ImageSize(-20, -20, 39, 39, &n);
        // The 16 extra bytes after the image are filled with EEh and must keep that value, which
        // shows that a capture lying partly off the screen writes no more than ImageSize promised.
        FarPtr buf = dosrt::farmalloc(n + 16u);
        uint8_t* p = dosrt::bytes(buf, n + 16u);
        std::memset(p, 0xEE, n + 16u);
        results.push_back(GetImage(-20, -20, 39, 39, reinterpret_cast<char*>(p)));
        std::memcpy(tail_after, p + n, 16);
        // Put it at every corner and far away.
        for (auto [x, y] : std::vector<std::pair<int, int>>{
                 {-50, -50}, {620, -30}, {-30, 380}, {600, 360}, {32767, 32767}, {-32768, -32768}})
            results.push_back(PutImage(x, y, reinterpret_cast<char*>(p), 0));
        // Headers that claim more than a buffer can hold, and unknown ops.
        uint8_t* bad = reinterpret_cast<uint8_t*>(g->small);
        const uint16_t heads[][3] = {{0xFFFF, 0xFFFF, 1}, {16, 4, 1}, {0, 5, 1}, {8, 8, 77}};
        for (auto& hd : heads) {
            std::memcpy(bad, hd, 6);
            results.push_back(PutImage(0, 100, g->small, 0));
        }
        results.push_back(PutImage(0, 100, reinterpret_cast<char*>(p), 9));
        s = shot(m);
        return 0;
    });
    // In order: the capture, six clipped puts, four headers and the unknown operation. A put that
    // falls wholly outside the screen still succeeds. Of the headers only 16, 4, 1 is taken; the
    // oversized one, the one with a zero and the one whose third word is 77 are refused.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, -1, 0, -1, -1, -1}));
    for (uint8_t b : tail_after) EXPECT_EQ(b, 0xEE);
    EXPECT_TRUE(guard.intact());
    // The corners show the lit quarter of the image where it landed.
    EXPECT_EQ(lit(s, 620, 380, 639, 399), 400);
    // The first 20 rows and columns of the image were captured from outside the screen and are
    // dark, so at (600, 360) the lit part begins only at (620, 380).
    EXPECT_EQ(lit(s, 600, 360, 619, 379), 0);
    EXPECT_EQ(lit(s, 0, 100, 639, 140), 0);
}

TEST(GraphicsCurves, ArcsFollowTheAnglesCounterClockwise) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen left, quarter, pie;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 15, 0);
        Arc(100, 100, 5, 5, 90, 270);
        left = shot(m);
        Arc(200, 200, 40, 20, 0, 90);
        quarter = shot(m);
        set_values(&g->v, 1, 15);
        PieSlice(400, 200, 30, 180, 270);
        pie = shot(m);
        return 0;
    });
    // Angles run from the right through the top: 90 degrees is (100, 95), 180 is (95, 100) and 270
    // is (100, 105), with y growing downwards. Both end angles belong to the arc.
    EXPECT_TRUE(px(left, 95, 100) && px(left, 100, 95) && px(left, 100, 105));
    EXPECT_EQ(lit(left, 101, 90, 110, 110), 0);
    EXPECT_GT(lit(left, 94, 95, 99, 105), 5);
    EXPECT_TRUE(px(quarter, 240, 200) && px(quarter, 200, 180));
    EXPECT_EQ(lit(quarter, 150, 150, 199, 250) + lit(quarter, 150, 201, 250, 250), 0);
    // Lower-left quarter, filled.
    EXPECT_GT(lit(pie, 375, 205, 395, 225), 300);
    EXPECT_EQ(lit(pie, 401, 170, 440, 230) + lit(pie, 360, 170, 440, 198), 0);
}

TEST(GraphicsFill, FloodFillStopsAtItsBorderAndTerminatesOnPatterns) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    std::vector<int> c;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        // A square of colour 8 on a dotted background of colour 1.
        set_values(&g->v, 1, 0);
        for (int y = 2; y < 400; y += 3)
            for (int x = 2; x < 640; x += 3) PutPixel(x + (y % 2), y);
        set_values(&g->v, 8, 0);
        Rectangle(100, 100, 200, 200, 0);
        set_values(&g->v, 8, 2);
        // The fill is bounded by colour number 8 and not by lit dots, so the dots of colour 1
        // inside the square do not stop it and are painted over. It reaches the corners at (101,
        // 101) and (199, 199) and leaves the border itself at 8.
        FloodFill(150, 150, 8);
        c = {GetPixel(150, 150), GetPixel(151, 150), GetPixel(101, 101), GetPixel(199, 199), GetPixel(99, 99),
             GetPixel(201, 150), GetPixel(100, 150)};
        // Filling again with a pattern over its own pattern ends.
        set_values(&g->v, 8, 4, 9);
        FloodFill(150, 150, 8);
        // A fill starting on its border does nothing.
        FloodFill(100, 100, 8);
        s = shot(m);
        return 0;
    });
    EXPECT_EQ(c, (std::vector<int>{2, 2, 2, 2, 0, 0, 8}));
    EXPECT_GT(lit(s, 101, 101, 199, 199), 0);
    EXPECT_LT(lit(s, 101, 101, 199, 199), 99 * 99);
    // Outside the square the dots are still there and nothing else.
    EXPECT_EQ(lit(s, 0, 0, 639, 98), 33 * 213);
}

TEST(GraphicsFill, PolygonModeOneIsFilledAndOutlined) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 15, 15);
        Rectangle(0, 0, 639, 399, 1);
        set_values(&g->v, 15, 0);
        const int x = 300, y = 200;
        const int pts[8][2] = {{x, y - 5}, {x + 2, y - 2}, {x + 5, y}, {x + 2, y + 2},
                               {x, y + 5}, {x - 2, y + 2}, {x - 5, y}, {x - 2, y - 2}};
        g->poly[0] = 8;
        // The pairs follow the count, so point i is in words 1 + 2 * i and 2 + 2 * i and the eight
        // points end at word 16.
        for (int i = 0; i < 8; i++) g->poly[1 + 2 * i] = uint16_t(pts[i][0]), g->poly[2 + 2 * i] = uint16_t(pts[i][1]);
        Poly(1, g->poly);
        s = shot(m);
        return 0;
    });
    // The page was lit before, so the fill in colour 0 shows as missing dots among the 121 of the
    // box around the star, while its tips stay lit.
    int dark = 11 * 11 - lit(s, 295, 195, 305, 205);
    EXPECT_GT(dark, 4);
    EXPECT_FALSE(px(s, 300, 200));
    EXPECT_TRUE(px(s, 300, 195) && px(s, 295, 200));
    EXPECT_EQ(lit(s, 0, 0, 639, 190), 640 * 191);
}

TEST(GraphicsWindow, CloseRestoresFromTheBlockTheRecordNamesThen) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen before, open, closed, vp;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 8);
        Rectangle(0, 0, 639, 399, 1);
        before = shot(m);
        WINDOW_TYPE& w = g->win;
        w = WINDOW_TYPE{};
        w.WindowType = 1;
        w.XLeft = 100, w.YTop = 100, w.XRight = 340, w.YBottom = 292;
        w.WindowColor = 0, w.WindowPattern = 1, w.BorderColor = 15, w.BorderWidth = 2;
        uint16_t n = 0;
        ImageSize(100, 100, 340, 292, &n);
        FarPtr first = dosrt::farmalloc(n), second = dosrt::farmalloc(n);
        w.BufferPtr = first;
        // The screen under the window is saved in the block BufferPtr names at this moment, which
        // must hold the ImageSize of the window's own corners. The record is looked at again on
        // closing, so it has to stay in place while the window is open.
        OpenWindow(&w, &g->n);
        open = shot(m);
        // Drawing is clipped to the window's inside.
        set_values(&g->v, 15, 15);
        Rectangle(0, 0, 639, 399, 1);
        vp = shot(m);
        // The caller moves the saved screen to another block before closing.
        std::memcpy(dosrt::bytes(second, n), dosrt::bytes(first, n), n);
        // Clearing the first block makes sure that a close which remembered the old pointer could
        // not restore the picture.
        std::memset(dosrt::bytes(first, n), 0, n);
        w.BufferPtr = second;
        CloseWindow(g->n);
        closed = shot(m);
        EXPECT_EQ(g->win.NumberOfWindow, g->n);
        return 0;
    });
    EXPECT_EQ(lit(open, 103, 103, 337, 289), 0);
    EXPECT_EQ(lit(open, 100, 100, 340, 101), 2 * 241);
    // The border is two dots wide, so drawing is limited to 102..338 by 102..290. The fill of the
    // whole screen lights exactly those 237 * 189 dots, and the rows above the window stay as they
    // were.
    EXPECT_EQ(lit(vp, 102, 102, 338, 290), 237 * 189);
    EXPECT_EQ(lit(vp, 0, 0, 639, 99), lit(before, 0, 0, 639, 99));
    EXPECT_TRUE(closed == before);
}

TEST(GraphicsText, FontDotsAndSymbols) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    auto font = file_bytes("font8x16.bin");
    std::vector<uint8_t> dots;
    int bad = 0, x = 0, y = 0;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        GetFontDot('Q', g->small);
        // Copied out at once, because the next call is given the same buffer.
        dots.assign(g->small, g->small + 16);
        bad = GetFontDot(0x1234, g->small);
        SetXY(10, 30);
        DrawSymbol(0xB0A1);
        GetXY(&x, &y);
        return 0;
    });
    EXPECT_EQ(dots, std::vector<uint8_t>(font.begin() + 'Q' * 16, font.begin() + 'Q' * 16 + 16));
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(x, 26);
    // Taken after the program has ended; it never called LeaveGraph, and its page is still there
    // to be read.
    EXPECT_GT(lit(shot(m), 10, 15, 25, 30), 0);
}

TEST(GraphicsLook, ADemoScreenAsAPicture) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 0);
        for (int y = 2; y < 400; y += 3)
            for (int x = 2; x < 640; x += 3) PutPixel(x + (y % 2), y);
        for (int c = 0; c < 16; c++) {
            set_values(&g->v, 15, c);
            Rectangle(20 + 38 * c, 20, 52 + 38 * c, 80, 1);
            set_values(&g->v, 15, 0);
            Rectangle(20 + 38 * c, 20, 52 + 38 * c, 80, 0);
            char num[4];
            std::snprintf(num, sizeof num, "%d", c);
            set_values(&g->v, c == 0 ? 15 : 1, 0);
            SetXY(28 + 38 * c, 100);
            DrawString(num);
        }
        set_values(&g->v, 1, 7);
        Rectangle(20, 120, 300, 160, 1);
        set_values(&g->v, 0, 7);
        SetXY(30, 146);
        DrawString(dosrt::gb("按钮文字 Caption"));
        set_values(&g->v, 9, 0);
        for (int k = 0; k < 30; k++) Rectangle(340 - k / 4, 120 + k, 620 + k / 4, 200 - k, 0);
        set_values(&g->v, 14, 0);
        SetXY(360, 150);
        DrawString(dosrt::gb("帮助：按 F1 键"));
        set_values(&g->v, 1, 1);
        Rectangle(20, 180, 300, 220, 1);
        set_values(&g->v, 0, 1);
        SetXY(30, 206);
        DrawString(dosrt::gb("对话框 Dialog"));
        set_values(&g->v, 15, 0);
        Circle(100, 300, 50, 0);
        set_values(&g->v, 15, 6);
        Ellipse(250, 300, 70, 40, 1);
        Arc(400, 300, 40, 40, 90, 270);
        set_values(&g->v, 15, 9);
        Sector(500, 300, 60, 40, 30, 300);
        return 0;
    });
    std::string err, file = std::string(TB_BUILD_DIR) + "/graphics_demo.png";
    // Nothing here judges the look of the picture, only that it could be written; it is meant to
    // be opened and looked at.
    ASSERT_TRUE(host::write_screen(m, file, err)) << err;
}

TEST(GraphicsDraw, WriteModesCombineWithTheScreen) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    // The row y = 10 over x 0..3 holds 0 0 1 1; a line over x 0..3 in the
    // case's colour and write mode leaves `want` there.
    struct Case {
        int mode, colour;
        const char* want;
    };
    // With 0011 on the screen and a line of ones, mode 0 replaces (1111), mode 1 is exclusive-or
    // (1100), mode 2 or (1111) and mode 3 and (0011). Colour 0 leaves the row alone in modes 1 and
    // 2 and clears it in mode 3. Mode 4 with colour 1 leaves 0000.
    const Case cases[] = {{0, 1, "1111"}, {1, 1, "1100"}, {2, 1, "1111"}, {3, 1, "0011"},
                          {3, 0, "0000"}, {2, 0, "0011"}, {1, 0, "0011"}, {4, 1, "0000"}};
    std::vector<std::string> got;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        for (const Case& c : cases) {
            set_values(&g->v, 1, 0);
            Line(0, 10, 1, 10);
            set_values(&g->v, 0, 0);
            Line(0, 10, 1, 10);
            set_values(&g->v, 1, 0);
            Line(2, 10, 3, 10);
            set_values(&g->v, c.colour, 0);
            // Has to follow set_values, which puts the mode back to 0. The lines above rely on
            // that to lay down the same starting row for each case.
            g->v.WriteMode = uint16_t(c.mode);
            SetGraphCurrentValue(&g->v);
            Line(0, 10, 3, 10);
            Screen s = shot(m);
            std::string row;
            for (int x = 0; x < 4; x++) row += px(s, x, 10) ? '1' : '0';
            got.push_back(row);
            g->v.WriteMode = 0;
            SetGraphCurrentValue(&g->v);
        }
        return 0;
    });
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(got[i], cases[i].want) << "mode " << cases[i].mode << " colour " << cases[i].colour;
}

TEST(GraphicsDraw, TheViewPortClipsEveryKindOfDrawing) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 15, 15);
        uint16_t n = 0;
        ImageSize(0, 0, 639, 399, &n);
        FarPtr whole = dosrt::farmalloc(n);
        Rectangle(0, 0, 639, 399, 1);
        // Captured while the page is fully lit and before the view port is set, so putting it back
        // would light the whole screen if PutImage were not clipped.
        GetImage(0, 0, 639, 399, reinterpret_cast<char*>(dosrt::bytes(whole, n)));
        set_values(&g->v, 0, 0);
        Rectangle(0, 0, 639, 399, 1);
        SetViewPort(100, 50, 199, 149);
        set_values(&g->v, 15, 15);
        Rectangle(0, 0, 639, 399, 1);
        Line(0, 0, 639, 399);
        Circle(150, 100, 300, 1);
        SetXY(190, 100);
        DrawString("WWWW");
        // Comes after the text on purpose: light text over lit dots is drawn dark, and this put
        // lights those dots again, so the count inside can be the full 100 * 100.
        PutImage(0, 0, reinterpret_cast<char*>(dosrt::bytes(whole, n)), 0);
        FloodFill(0, 0, 3);
        // Limits beyond the screen are accepted and open the whole screen again; the single pixel
        // at (639, 399) shows that the old limits are gone and makes up the + 1 below.
        SetViewPort(0, 0, 640, 480);
        PutPixel(639, 399);
        s = shot(m);
        return 0;
    });
    EXPECT_EQ(lit(s, 100, 50, 199, 149), 100 * 100);
    EXPECT_EQ(lit(s, 0, 0, 639, 399), 100 * 100 + 1);
}

TEST(GraphicsWindow, OutlineWindowsAndRefusedNumbers) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    Screen s;
    std::vector<int> res;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        WINDOW_TYPE& w = g->win;
        w = WINDOW_TYPE{};
        w.WindowType = 0;
        w.XLeft = 155, w.YTop = 144, w.XRight = 170, w.YBottom = 156;
        w.BorderColor = 9, w.BorderWidth = 1;
        res.push_back(OpenWindow(&w, &g->n));
        res.push_back(g->n);
        res.push_back(CloseWindow(g->n));
        // The same number a second time: a closed window's number is no longer valid, so this
        // gives -1, as do 0 and the never opened 7.
        res.push_back(CloseWindow(g->n));
        res.push_back(CloseWindow(0));
        res.push_back(SelectWindow(7));
        res.push_back(ClearWindow(7));
        s = shot(m);
        return 0;
    });
    // Without a save block the outline stays when the window closes.
    EXPECT_EQ(res, (std::vector<int>{0, 1, 0, -1, -1, -1, -1}));
    // The window is 16 dots wide and 13 high: two rows of 16 and two columns of 11 without the
    // corners make 54.
    EXPECT_EQ(lit(s, 0, 0, 639, 399), 2 * 16 + 2 * 11);
    EXPECT_EQ(lit(s, 156, 145, 169, 155), 0);
}

TEST(GraphicsText, FontValuesWidenCharactersAndSpaceThem) {
    testpc::PC t;
    pc::Machine& m = *t.m;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Screen s;
    t.run([&] {
        auto* g = dosrt::start_globals<Globals>();
        EnterGraph();
        set_values(&g->v, 1, 0);
        SetFontValue(1, 32, 32, 2, 0);
        SetXY(0, 100);
        DrawString(dosrt::gb("A中"));
        GetXY(&x1, &y1);
        SetFontValue(0x8001, 0, 0, 0, 0);  // back to the standard size
        SetXY(0, 200);
        DrawString("AB");
        GetXY(&x2, &y2);
        s = shot(m);
        return 0;
    });
    // An ASCII character takes half the cell width, here 16, and a hanzi all 32. The spacing of 2
    // follows each character, the last one included, so the position ends at 52.
    EXPECT_EQ(x1, 16 + 2 + 32 + 2);
    // Two characters of 8 dots with no spacing: the second SetFontValue call has undone both the
    // size and the gap.
    EXPECT_EQ(x2, 16);
    EXPECT_GT(lit(s, 0, 69, 51, 100), 0);
    EXPECT_EQ(lit(s, 0, 0, 639, 68), 0);
}
