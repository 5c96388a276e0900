// The page display, the speed display and the help box on the main screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/editor/editor_fixture.h"

using namespace edtest;

namespace {

struct Cell {
    int bar, slot;
    int X() const {
        int c = (6 * bar + slot) % 24;
        return 202 + 100 * (c / 6) + 15 * (c % 6);
    }
    int Y() const { return 60 * ((6 * bar + slot) / 24); }
};

// The score area between the bar lines and below them, where redraw clears.
bool in_score_area(int x, int y) {
    if (y < 90 || y > 241) return false;
    for (int l : {201, 301, 401, 501})
        if (x >= l && x <= l + 98) return true;
    return false;
}

}  // namespace

TEST(Redraw, EmptyPageShowsOnlyItsLabel) {
    struct L {
        int pg;
        const char* label;
    };
    for (L l : {L{0, "P 0"}, L{9, "P 9"}, L{10, "P10"}, L{23, "P23"}}) {
        SCOPED_TRACE(l.label);
        Session e;
        Screen before, after;
        uint16_t color = 0;
        e.editor([&] {
            // An old cursor in the bottom row and a stale label, to be cleared.
            PutImage(577, 216, tb->kuang, 1);
            SetXY(182, 260);
            DrawString("X99");
            before = snapshot(*e.m);
            redraw(l.pg);
            color = tb->o_val.Color;
            after = snapshot(*e.m);
        });
        EXPECT_EQ(color, 1);
        Screen ref = reference_texts({{182, 260, l.label}});
        EXPECT_TRUE(after.same_box(ref, 182, 245, 230, 260));
        EXPECT_GT(ref.lit(182, 245, 230, 260), 10);
        int wrong = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (x >= 182 && x <= 230 && y >= 245 && y <= 260) continue;
                int want = in_score_area(x, y) ? 0 : before.at(x, y);
                // The frame cursor on the first cell is cleared too.
                if (want != after.at(x, y)) wrong++;
            }
        EXPECT_EQ(wrong, 0);
        // The bar lines are untouched.
        for (int top : {90, 150, 210})
            for (int x = 200; x <= 600; x += 100) EXPECT_EQ(after.lit(x, top, x, top + 30), 31);
    }
}

// Every cell value, from the editor or from a file, is drawn from its
// fields: glyph, octave dot, sharp sign and underline.
TEST(Redraw, CellsDrawnFromTheirFields) {
    struct V {
        int16_t v;
        Cell at;
        char glyph;
        bool low, high, sharp, under;
    };
    const V table[] = {
        {0x25, {0, 0}, '5', false, false, false, false},
        {0x11, {0, 1}, '1', true, false, false, false},
        {0x37, {0, 5}, '7', false, true, false, false},
        {0x10, {5, 2}, '-', false, false, false, false},   // hold: no dot
        {0x20, {11, 5}, '0', false, false, false, false},  // rest
        {0x60, {3, 0}, '0', false, false, false, true},    // underlined rest
        {int16_t(0xD4), {4, 3}, '4', true, false, true, true},
        {int16_t(0xB6), {8, 0}, '6', false, true, true, false},
        {0x65, {7, 5}, '5', false, false, false, true},
        // Values only a file can hold.
        {0x30, {1, 0}, '-', false, true, false, false},      // octave 3 without degree: high dot
        {0x18, {1, 1}, '-', false, false, false, false},     // degree field 0, octave 1: no dot
        {int16_t(0xA0), {1, 2}, '-', false, false, true, false},
        {int16_t(0xFFFF), {9, 4}, '7', false, true, true, true},
        {0x7FFF, {10, 1}, '7', false, true, true, true},
        {int16_t(0x8000), {2, 2}, '-', false, false, false, false},
    };
    Session e;
    Screen s;
    e.editor([&] {
        for (const V& v : table) tb->beat_rec[3][v.at.bar][v.at.slot] = v.v;
        // The other pages do not show.
        tb->beat_rec[2][0][4] = 0x27;
        tb->beat_rec[4][0][4] = 0x27;
        redraw(3);
        s = snapshot(*e.m);
    });
    e.keep(testpc::kept_dir() + "tonebook_redraw.png");

    std::vector<Text> glyphs;
    for (const V& v : table) glyphs.push_back({v.at.X() + 8, v.at.Y() + 116, std::string(1, v.glyph)});
    Screen ref = reference_texts(glyphs);

    // The 6 x 6 sharp sign: rows 1 and 4 and columns 1 and 4.
    auto sharp_px = [](int dx, int dy) { return dy == 1 || dy == 4 || dx == 1 || dx == 4; };
    for (const V& v : table) {
        SCOPED_TRACE(testing::Message() << std::hex << v.v);
        int X = v.at.X(), Y = v.at.Y();
        int wrong = 0;
        for (int y = Y + 96; y <= Y + 121; y++)
            for (int x = X; x <= X + 15; x++) {
                int want = ref.at(x, y);
                if (v.low && x >= X + 11 && x <= X + 12 && y >= Y + 114 && y <= Y + 115) want = 1;
                if (v.high && x >= X + 11 && x <= X + 12 && y >= Y + 98 && y <= Y + 99) want = 1;
                if (v.under && y == Y + 119 && x >= X + 1 && x <= X + 15) want = 1;
                if (v.sharp && x >= X + 1 && x <= X + 6 && y >= Y + 99 && y <= Y + 104)
                    want = sharp_px(x - X - 1, y - Y - 99);
                if (want != s.at(x, y)) wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }
    // Only the cells of page 3 show: the slot 4 of bar 0 stays empty.
    EXPECT_EQ(s.lit(Cell{0, 4}.X(), 96, Cell{0, 4}.X() + 14, 121), 0);
    EXPECT_TRUE(s.same_box(reference_texts({{182, 260, "P 3"}}), 182, 245, 230, 260));
}

TEST(Ptdis, ShowsTheSpeedAsTwoCharacters) {
    struct P {
        int16_t patch;
        const char* shown;
    };
    for (P p : {P{-16, "44"}, P{39, "99"}, P{-59, " 1"}, P{-51, " 9"}, P{-50, "10"}}) {
        SCOPED_TRACE(p.shown);
        Session e;
        Screen before, after;
        uint16_t color = 0;
        e.editor([&] {
            before = snapshot(*e.m);
            // Whatever was shown before is replaced.
            tb->patch = 38;
            ptdis();
            tb->patch = p.patch;
            tb->o_val.Color = 6;
            ptdis();
            color = tb->o_val.Color;
            after = snapshot(*e.m);
        });
        EXPECT_EQ(color, 6);
        Screen ref = reference_texts({{500, 75, dosrt::gb("速度=")}, {540, 75, p.shown}});
        EXPECT_TRUE(after.same_box(ref, 500, 58, 600, 76));
        // Nothing else on the screen changed.
        for (auto [x, y] : diff(before, after)) ASSERT_TRUE(x >= 500 && x <= 590 && y >= 60 && y <= 75) << x << "," << y;
    }
}

// F1's help box opens over the middle of the screen and, on any key, leaves
// the screen exactly as it found it.
TEST(Dohelp, OpensShowsItsTextAndRestoresTheScreen) {
    for (const char* key : {"Esc", "F1", "x", "Enter"}) {
        SCOPED_TRACE(key);
        Session e;
        Screen before, after;
        uint16_t color = 0;
        if (std::string(key) == "Esc") e.keep_prefix = testpc::kept_dir() + "tonebook_";
        e.keys(std::string("shot:help ") + key);
        e.editor([&] {
            // Something under the box to bring back: a page, the speed.
            tb->beat_rec[0][1][2] = 0xD4;
            tb->beat_rec[0][6][0] = 0x37;
            redraw(0);
            PutImage(202, 96, tb->kuang, 1);
            ptdis();
            tb->o_val.Color = 6;
            SetGraphCurrentValue(&tb->o_val);
            before = snapshot(*e.m);
            dohelp();
            color = tb->o_val.Color;
            after = snapshot(*e.m);
        });
        EXPECT_EQ(color, 6);
        EXPECT_EQ(after, before);
        const Screen& help = e.shots["help"];
        // The box covers (233,126)-(534,280) with its border, and nothing else changed.
        for (auto [x, y] : diff(before, help)) ASSERT_TRUE(x >= 233 && x <= 534 && y >= 126 && y <= 280) << x << "," << y;
        for (int x = 233; x <= 534; x++) {
            EXPECT_EQ(help.at(x, 126), 1);
            EXPECT_EQ(help.at(x, 280), 1);
        }
        for (int y = 126; y <= 280; y++) {
            EXPECT_EQ(help.at(233, y), 1);
            EXPECT_EQ(help.at(534, y), 1);
        }
        // The four lines of text: where the reference lights a glyph the box
        // shows one colour, around the glyphs another.
        // A second string goes on from where the first ended, 8 pixels a byte.
        auto after_first = [](const char* first) { return int(250 + 8 * std::strlen(dosrt::gb(first))); };
        std::vector<Text> lines = {
            {250, 148, dosrt::gb("TAB 键转换活动窗口 (音符／乐谱)")},
            {250, 166, dosrt::gb("F2 保存当前乐谱  F3 读入一个乐谱")},
            {250, 184, dosrt::gb("空格 开始演奏   ")},
            {after_first("空格 开始演奏   "), 184, dosrt::gb("PgDn／PgUp 乐谱翻页")},
            {250, 202, dosrt::gb("+/-  演奏速度调整")},
            {after_first("+/-  演奏速度调整"), 202, dosrt::gb("   Enter 放置音符")},
        };
        EXPECT_EQ(after_first("空格 开始演奏   "), 378);
        Screen ref = reference_texts(lines);
        int glyph = 0, glyph_lit = 0, ground = 0, ground_lit = 0;
        for (int y = 130; y <= 276; y++)
            for (int x = 240; x <= 528; x++) {
                if (ref.at(x, y)) {
                    glyph++;
                    glyph_lit += help.at(x, y);
                } else {
                    ground++;
                    ground_lit += help.at(x, y);
                }
            }
        EXPECT_GT(glyph, 500);
        double g = double(glyph_lit) / glyph, b = double(ground_lit) / ground;
        EXPECT_GT(std::abs(g - b), 0.4) << "text lit " << g << ", box lit " << b;
    }
}
