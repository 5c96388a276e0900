// The editing loop driven by keys: the cells it writes, the cursors, the
// page keys, clearing, the speed keys, and the click of the caption buttons.
#include <gtest/gtest.h>

#include "tests/editing/editor_harness.h"

namespace {

using edtest::edit;

// Positions are array indices into beat_rec: page 0 to 23, bar 0 to 11, slot 0 to 5.
struct Cell {
    int page, bar, slot;
    // In the values used below, 0x80 is the sharp flag and 0x40 the underline: middle 5 is 0x25,
    // sharp 0xA5, sharp and underlined 0xE5. 0x20 is a rest, 0x10 a hold, 0 an empty cell.
    int16_t v;
};

// One run of the editing loop. A row on screen holds four bars of six slots, so the cursor (dx,
// dy) stands on bar 4 * dy + dx / 6, slot dx % 6: dx 23, dy 0 is bar 3, slot 5. The list after
// must name every cell that is not empty at the end, including those the keys left alone.
struct EditCase {
    const char* name;
    const char* keys;
    std::vector<Cell> before;
    int dx0, dy0;
    std::vector<Cell> after;
    int dx1, dy1;
};

// Writes the listed cells and leaves the others as they are, so the list describes the whole score
// only when d starts with an empty one.
void put(TonebookData& d, const std::vector<Cell>& cells) {
    for (auto& c : cells) d.beat_rec[c.page][c.bar][c.slot] = c.v;
}

// Every cell of the score is as listed, all others 0.
void expect_score(const TonebookData& d, const std::vector<Cell>& cells, const char* name) {
    // Starting from zeros makes a stray write to an unlisted cell fail too; an empty list asks for
    // an empty score.
    TonebookData want{};
    put(want, cells);
    for (int p = 0; p < 24; p++)
        for (int b = 0; b < 12; b++)
            for (int s = 0; s < 6; s++)
                EXPECT_EQ(d.beat_rec[p][b][s], want.beat_rec[p][b][s])
                    << name << ": page " << p << " bar " << b << " slot " << s;
}

// A palette note replaces the whole cell, flags included, and moves the cursor on; a digit writes
// the middle octave and leaves the cursor in place. Sharp and underline change the cell under the
// cursor without moving. Sharp sets its flag instead of toggling it: 0x25 stays 0xA5 after a
// second Enter. The dash entry depends on the cell: it underlines a note or a plain rest, but
// makes a hold of an empty cell or an underlined rest, except in slot 0, where an empty cell stays
// empty.
TEST(Editing, PaletteEntriesAndDigitsWriteTheCellValues) {
    // The arrow starts at column 0, row 1 of the palette, the note window
    // is active, the frame cursor is on the first cell.
    const EditCase cases[] = {
        {"low 1 from the start position", "Enter Esc", {}, 0, 0, {{0, 0, 0, 0x11}}, 1, 0},
        {"middle 5", "Right Down Down Down Down Enter Esc", {}, 0, 0, {{0, 0, 0, 0x25}}, 1, 0},
        {"high 7", "Right Right Down Down Down Down Down Down Enter Esc", {}, 0, 0, {{0, 0, 0, 0x37}}, 1, 0},
        {"high 3 at column 5 moves to column 6", "Right Right Down Down Enter Esc", {}, 5, 0, {{0, 0, 5, 0x33}}, 6,
         0},
        {"a note at the end of a row wraps to the next", "Enter Esc", {}, 23, 0, {{0, 3, 5, 0x11}}, 0, 1},
        {"the last cell keeps the cursor; the next note overwrites it", "Enter Down Enter Esc", {}, 23, 2,
         {{0, 11, 5, 0x12}}, 23, 2},
        {"a note replaces flags", "Right Enter Esc", {{0, 0, 0, 0xE7}}, 0, 0, {{0, 0, 0, 0x21}}, 1, 0},
        {"sharp on a note, twice", "Up Enter Enter Esc", {{0, 0, 0, 0x25}}, 0, 0, {{0, 0, 0, 0xA5}}, 0, 0},
        {"sharp on a rest", "Up Enter Esc", {{0, 0, 0, 0x20}}, 0, 0, {{0, 0, 0, 0x20}}, 0, 0},
        {"sharp on a hold", "Up Enter Esc", {{0, 0, 1, 0x10}}, 1, 0, {{0, 0, 1, 0x10}}, 1, 0},
        {"sharp on an empty cell", "Up Enter Esc", {}, 0, 0, {}, 0, 0},
        {"underline on a note", "Up Right Enter Esc", {{0, 0, 0, 0x25}}, 0, 0, {{0, 0, 0, 0x65}}, 0, 0},
        {"underline on a sharp note", "Up Right Enter Esc", {{0, 0, 0, 0xA5}}, 0, 0, {{0, 0, 0, 0xE5}}, 0, 0},
        {"underline on a rest", "Up Right Enter Esc", {{0, 0, 0, 0x20}}, 0, 0, {{0, 0, 0, 0x60}}, 0, 0},
        {"dash on an underlined rest in slot 3 is a hold", "Up Right Enter Esc", {{0, 0, 3, 0x60}}, 3, 0,
         {{0, 0, 3, 0x10}}, 3, 0},
        {"dash on an empty slot 0 does nothing", "Up Right Enter Esc", {}, 0, 0, {}, 0, 0},
        {"dash on a hold in slot 0 does nothing", "Up Right Enter Esc", {{0, 4, 0, 0x10}}, 0, 1,
         {{0, 4, 0, 0x10}}, 0, 1},
        {"dash on an empty slot 1 is a hold", "Up Right Enter Esc", {}, 1, 0, {{0, 0, 1, 0x10}}, 1, 0},
        {"rest over a sharp underlined high 7", "Up Right Right Enter Esc", {{0, 0, 0, 0xE7}}, 0, 0,
         {{0, 0, 0, 0x20}}, 0, 0},
        {"digit in the score window stays on the cell", "Tab 5 Esc", {}, 0, 0, {{0, 0, 0, 0x25}}, 0, 0},
        {"digit drops the flags", "Tab 3 Esc", {{0, 0, 0, 0xE7}}, 0, 0, {{0, 0, 0, 0x23}}, 0, 0},
        {"digits 1 and 7", "Tab 1 Right 7 Esc", {}, 0, 0, {{0, 0, 0, 0x21}, {0, 0, 1, 0x27}}, 1, 0},
        {"digits 0, 8 and 9 are ignored", "Tab 0 8 9 Esc", {}, 0, 0, {}, 0, 0},
        {"Enter does nothing in the score window", "Tab Enter Esc", {}, 0, 0, {}, 0, 0},
        {"Del empties the cell", "Tab Del Esc", {{0, 0, 0, 0x25}, {0, 0, 1, 0x26}}, 0, 0, {{0, 0, 1, 0x26}}, 0, 0},
        {"Del in the note window does nothing", "Del Esc", {{0, 0, 0, 0x25}}, 0, 0, {{0, 0, 0, 0x25}}, 0, 0},
        {"notes go to the page on show", "Tab PgDn PgDn 4 Esc", {}, 0, 0, {{2, 0, 0, 0x24}}, 0, 0},
        {"Ctrl+Break is ignored", "Ctrl+Break Tab Ctrl+Break Esc", {{0, 0, 0, 0x25}}, 0, 0, {{0, 0, 0, 0x25}}, 0, 0},
    };
    // A new machine per case keeps cells and cursors of one case out of the next. The key strings
    // end in Esc, which leaves the loop so that edit can return.
    for (auto& c : cases) {
        testpc::PC pc;
        // The setup runs before the screen is drawn, so the frame cursor is drawn at the position
        // set here.
        auto r = edit(pc, c.keys, [&](TonebookData& d) {
            put(d, c.before);
            d.dx = int16_t(c.dx0);
            d.dy = int16_t(c.dy0);
        });
        // r.after is a copy of the globals taken as the loop ended, so it can be read after the
        // program has gone.
        expect_score(r.after, c.after, c.name);
        EXPECT_EQ(r.after.dx, c.dx1) << c.name;
        EXPECT_EQ(r.after.dy, c.dy1) << c.name;
    }
}

// In the score window Left and Right wrap between rows, from (23, 0) to (0, 1) and back, but stop
// at the first and last cell; Up and Down stop at rows 0 and 2. The palette arrow stops at columns
// 0 and 2 and at rows 0 and 7.
TEST(Editing, CursorsMoveAndStopAtTheEdges) {
    struct Move {
        const char* keys;
        int dx0, dy0, dx1, dy1;
        int ax1, ay1;  // palette arrow afterwards
    };
    const Move moves[] = {
        {"Tab Right Esc", 23, 0, 0, 1, 0, 1},
        {"Tab Left Esc", 0, 1, 23, 0, 0, 1},
        {"Tab Right Esc", 23, 2, 23, 2, 0, 1},
        {"Tab Left Esc", 0, 0, 0, 0, 0, 1},
        {"Tab Up Esc", 9, 0, 9, 0, 0, 1},
        {"Tab Down Down Down Esc", 9, 0, 9, 2, 0, 1},
        {"Tab Up Esc", 9, 2, 9, 1, 0, 1},
        {"Tab Left Left Esc", 8, 0, 6, 0, 0, 1},
        {"Left Esc", 0, 0, 0, 0, 0, 1},
        {"Up Up Esc", 0, 0, 0, 0, 0, 0},
        {"Down Down Down Down Down Down Down Down Esc", 0, 0, 0, 0, 0, 7},
        {"Right Right Right Esc", 0, 0, 0, 0, 2, 1},
        // Nothing is reset between visits of a window.
        {"Right Tab Right Tab Down Tab Esc", 0, 0, 1, 0, 1, 2},
    };
    // Both cursors are checked for every row, so a key that moves the one of the inactive window
    // fails as well.
    for (auto& mv : moves) {
        testpc::PC pc;
        auto r = edit(pc, mv.keys, [&](TonebookData& d) {
            d.dx = int16_t(mv.dx0);
            d.dy = int16_t(mv.dy0);
        });
        EXPECT_EQ(r.after.dx, mv.dx1) << mv.keys << " from " << mv.dx0 << "," << mv.dy0;
        EXPECT_EQ(r.after.dy, mv.dy1) << mv.keys << " from " << mv.dx0 << "," << mv.dy0;
        EXPECT_EQ(r.after.cross_accx, mv.ax1) << mv.keys;
        EXPECT_EQ(r.after.cross_accy, mv.ay1) << mv.keys;
    }
}

// A page turn sends the cursor to (0, 0). At page 0 or 23 a key that can't turn leaves the cursor
// where it was, and so does PgDn in the note window.
TEST(Editing, PageKeysTurnWithinTheScoreAndResetTheCursor) {
    struct Turn {
        const char* keys;
        int page0, page1, dx1, dy1;
    };
    const Turn turns[] = {
        {"Tab PgDn Esc", 0, 1, 0, 0},        {"Tab PgUp Esc", 5, 4, 0, 0},
        {"Tab PgUp Esc", 0, 0, 7, 2},        {"Tab PgDn Esc", 23, 23, 7, 2},
        {"PgDn Esc", 0, 0, 7, 2},            {"Tab PgDn PgDn PgUp Esc", 3, 4, 0, 0},
    };
    for (auto& t : turns) {
        testpc::PC pc;
        auto r = edit(pc, t.keys, [&](TonebookData& d) {
            d.page = int16_t(t.page0);
            // A start away from (0, 0) is what tells a reset cursor from an untouched one.
            d.dx = 7;
            d.dy = 2;
        });
        EXPECT_EQ(r.after.page, t.page1) << t.keys << " from page " << t.page0;
        EXPECT_EQ(r.after.dx, t.dx1) << t.keys << " from page " << t.page0;
        EXPECT_EQ(r.after.dy, t.dy1) << t.keys << " from page " << t.page0;
    }
}

// Unlike a page turn, clearing keeps the cursor at (7, 2) although the page changes from 5 to 0.
TEST(Editing, CtrlEClearsEveryPageAndShowsPageZero) {
    testpc::PC pc;
    // The first Ctrl+E falls in the note window, where it has no effect; Tab then makes the second
    // one count.
    auto r = edit(pc, "Ctrl+E Tab Ctrl+E Esc", [](TonebookData& d) {
        // One note on each page, at shifting places: page 13 gets 0x27 in bar 1, slot 1. A clear
        // that missed a page would leave its note behind.
        for (int p = 0; p < 24; p++) d.beat_rec[p][p % 12][p % 6] = int16_t(0x21 + p % 7);
        d.beat_rec[23][11][5] = 0x10;
        d.page = 5;
        d.dx = 7;
        d.dy = 2;
    });
    expect_score(r.after, {}, "after Ctrl+E");
    EXPECT_EQ(r.after.page, 0);
    EXPECT_EQ(r.after.dx, 7);
    EXPECT_EQ(r.after.dy, 2);
}

TEST(Editing, CtrlEInTheNoteWindowDoesNothing) {
    testpc::PC pc;
    auto r = edit(pc, "Ctrl+E Esc", [](TonebookData& d) {
        d.beat_rec[3][0][0] = 0x25;
        d.page = 3;
    });
    EXPECT_EQ(r.after.beat_rec[3][0][0], 0x25);
    EXPECT_EQ(r.after.page, 3);
}

// patch runs from -59 to 39. The bell rings for a key that would pass a limit, not for reaching
// it: 38 to 39 is silent, while two more presses at 39 ring twice. The keys = and _ act as + and
// -, and the note window ignores them.
TEST(Editing, SpeedKeysStayWithinTheLimitsAndRingTheBellThere) {
    struct Speed {
        const char* keys;
        int patch0, patch1, bells;
    };
    const Speed speeds[] = {
        {"Tab + Esc", -16, -15, 0},  {"Tab = = Esc", -16, -14, 0}, {"Tab - Esc", -16, -17, 0},
        {"Tab _ _ _ Esc", -16, -19, 0}, {"Tab + Esc", 38, 39, 0},  {"Tab + = Esc", 39, 39, 2},
        {"Tab - Esc", -59, -59, 1},  {"Tab + - Esc", -59, -59, 0}, {"+ - Esc", -16, -16, 0},
    };
    for (auto& s : speeds) {
        testpc::PC pc;
        std::string out;
        // The bell is counted as BEL characters on the DOS console, so the mirror has to be in
        // place before edit runs the loop.
        pc.m->dos().set_console_mirror([&](uint8_t c) { out.push_back(char(c)); });
        auto r = edit(pc, s.keys, [&](TonebookData& d) { d.patch = int16_t(s.patch0); });
        EXPECT_EQ(r.after.patch, s.patch1) << s.keys << " from " << s.patch0;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), s.bells) << s.keys << " from " << s.patch0;
    }
}

// The two-pitch click of a flashed caption button: 1300 Hz switched on and
// straight off, then 800 Hz for 50 rounds of the empty loop.
TEST(Editing, CaptionKeysClickAndTheOthersDoNot) {
    struct Click {
        const char* keys;
        int clicks;
    };
    // Arrows click even when the cursor can't move, as Left does at palette column 0. Enter clicks
    // in the note window but not in the score window, so the long row gives 2: Tab and Esc.
    const Click clicks[] = {
        {"Esc", 1},
        {"Up Down Left Right Enter Esc", 6},
        {"Tab Tab Tab Esc", 4},
        {"Tab Up Down Left Right Esc", 6},
        {"Tab 5 Del PgDn PgUp + - Ctrl+E Enter x Esc", 2},
        {"a Home F4 Esc", 1},
    };
    for (auto& c : clicks) {
        testpc::PC pc;
        auto r = edit(pc, c.keys);
        // Counting from the start of the body keeps out any tone made while the screen was being
        // built.
        auto tl = edtest::tones_from(pc, r.body_start_us);
        // This must stop the test on a mismatch, as the loop below reads the tones in pairs.
        ASSERT_EQ(tl.size(), size_t(2 * c.clicks)) << c.keys;
        for (size_t i = 0; i < tl.size(); i += 2) {
            // The timer's 1193182 Hz clock divided by 1300 gives 917, and by 800 gives 1491, both
            // rounded down.
            EXPECT_EQ(tl[i].divisor, 917u) << c.keys;
            EXPECT_EQ(tl[i].dur_us, 0u) << c.keys;
            EXPECT_EQ(tl[i + 1].divisor, 1491u) << c.keys;
            EXPECT_EQ(tl[i + 1].dur_us, 100u) << c.keys;
        }
    }
}

}  // namespace

namespace {

TEST(Score, MsIsTheLargestCellOfThePageOnShow) {
    testpc::PC pc;
    std::vector<int> got;
    // ms reads the page on show from the program's globals, so it is called inside a running
    // program, with no keys and no editing loop.
    edtest::run(pc, "", {}, [&] {
        for (int p = 0; p < 24; p++) {
            tb->page = int16_t(p);
            got.push_back(ms());
        }
        tb->beat_rec[4][11][5] = 0x10;
        tb->beat_rec[6][0][0] = 0x25;
        tb->beat_rec[6][7][3] = 0xD4;
        tb->beat_rec[6][11][5] = 0x60;
        // Cells compare as signed numbers and the result doesn't fall below 0: a lone -1 on page 8
        // gives 0, and beside 0x11 on page 9 it gives 0x11.
        tb->beat_rec[8][2][2] = -1;
        tb->beat_rec[9][2][2] = -1;
        tb->beat_rec[9][2][3] = 0x11;
        for (int p : {3, 4, 6, 8, 9}) {
            tb->page = int16_t(p);
            got.push_back(ms());
        }
    });
    std::vector<int> want(24, 0);
    // The 24 zeros are the empty pages read first; these five follow in the order 3, 4, 6, 8, 9.
    // On page 6 the flagged 0xD4 beats 0x60 and 0x25, since flags count as part of the value.
    for (int v : {0, 0x10, 0xD4, 0, 0x11}) want.push_back(v);
    EXPECT_EQ(got, want);
}

}  // namespace
