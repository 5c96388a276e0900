// What the editing loop leaves on the page: notes with their marks, the
// cursors, the mode lamps, the page keys, clearing and deleting.
#include <gtest/gtest.h>

#include "tests/editing/editor_harness.h"

namespace {

using edtest::diff_box;
using edtest::diff_in;
using edtest::lit;
using edtest::lit_in;
using edtest::Screen;

struct Shots {
    testpc::PC pc;
    std::map<std::string, Screen> s;
    edtest::Result r;
    // Each shot is taken 20 ms after the keys before it, when their
    // key flash (whose click lets time pass) and their action are over.
    Shots(const std::string& keys, const std::function<void(TonebookData&)>& setup = {}, bool draw_page = false) {
        edtest::collect_shots(pc, s);
        std::string k;
        size_t i = 0;
        for (size_t j; (j = keys.find("shot:", i)) != std::string::npos; i = j + 5) k += keys.substr(i, j - i) + "wait:20 shot:";
        k += keys.substr(i);
        r = edtest::edit(pc, k, setup, draw_page);
    }
    const Screen& operator[](const std::string& n) { return s.at(n); }
};

const char* out_dir() { return std::getenv("TB_SHOT_DIR"); }
void keep(const Screen& s, const std::string& name) {
    if (out_dir()) testpc::write_png(s, std::string(out_dir()) + "/" + name + ".png");
}

TEST(EditingScreen, ANoteFromThePaletteIsDrawnWithItsDotAndTheCursorMovesOn) {
    // High 3 at column 5 of row 0: X = 277.
    Shots t("shot:before Right Right Down Down Enter shot:after Esc", [](TonebookData& d) { d.dx = 5; });
    keep(t["after"], "note_high3");
    const Screen& a = t["before"];
    const Screen& b = t["after"];
    EXPECT_EQ(lit_in(a, 278, 97, 292, 120), 0);
    EXPECT_GT(lit_in(b, 278, 100, 292, 120), 0);  // the digit
    for (int y : {98, 99})
        for (int x : {288, 289}) EXPECT_TRUE(lit(b, x, y)) << x << "," << y;  // the high dot
    // The frame left X = 277 for X = 302.
    EXPECT_TRUE(lit(a, 277, 108));
    EXPECT_FALSE(lit(b, 277, 108));
    EXPECT_FALSE(lit(a, 302, 108));
    EXPECT_TRUE(lit(b, 302, 108));
    EXPECT_TRUE(lit(b, 321, 108));
}

TEST(EditingScreen, LowDotUnderlineAndSharpLookAsThePageDrawsThem) {
    // Low 4 at the first cell, back onto it, then "-" and "#".
    Shots t("Down Down Down Enter shot:low Tab Left Tab Up Up Up Up Right Enter shot:under Left Enter "
            "shot:sharp Esc");
    EXPECT_EQ(t.r.after.beat_rec[0][0][0], 0xD4);
    const Screen& low = t["low"];
    for (int y : {114, 115})
        for (int x : {213, 214}) EXPECT_TRUE(lit(low, x, y)) << x << "," << y;
    EXPECT_EQ(lit_in(low, 203, 119, 216, 119), 0);
    EXPECT_EQ(lit_in(t["under"], 203, 119, 217, 119), 15);
    EXPECT_GT(diff_in(t["under"], t["sharp"], 203, 99, 208, 104), 0);
    keep(t["sharp"], "low4_sharp_under");
    // The page draws the same cell value the same way.
    Shots page("shot:x Esc", [](TonebookData& d) { d.beat_rec[0][0][0] = 0xD4; }, true);
    EXPECT_EQ(diff_in(t["sharp"], page["x"], 203, 97, 217, 120), 0);
}

TEST(EditingScreen, MarksOfANoteAppearAndTheHoldAndRestClipTheNextCell) {
    // Cell 0 empty, cell 1 a sharp underlined middle 5 drawn by the page.
    auto setup = [](TonebookData& d) { d.beat_rec[0][0][1] = 0xE5; };
    Shots t("shot:before Up Right Right Enter shot:after Esc", setup, true);
    keep(t["after"], "rest_clip");
    const Screen& a = t["before"];
    const Screen& b = t["after"];
    // The sharp of cell 1 lies at (218, 99)..(223, 104), its underline on
    // y = 119 from 218 to 232; the rest's box reaches x = 220.
    EXPECT_GT(lit_in(a, 218, 99, 220, 104), 0);
    EXPECT_EQ(lit_in(b, 218, 99, 220, 104), 0);
    EXPECT_EQ(diff_in(a, b, 221, 97, 235, 120), 0);
    EXPECT_GT(lit_in(a, 218, 119, 220, 119), 0);
    EXPECT_EQ(lit_in(b, 218, 119, 220, 119), 0);
    EXPECT_EQ(t.r.after.beat_rec[0][0][0], 0x20);
    EXPECT_EQ(t.r.after.beat_rec[0][0][1], 0xE5);
}

TEST(EditingScreen, AHoldOrRestClipsTheFirstThreeColumnsOfTheNextCell) {
    struct Case {
        const char* what;
        const char* keys;
        int dx;  // the cell written; the next one holds a sharp underlined 5
        int16_t v;
    };
    const Case cases[] = {
        {"hold", "Up Right Enter", 1, 0x10},
        {"rest", "Up Right Right Enter", 10, 0x20},
    };
    for (auto& c : cases) {
        int n = c.dx + 1;
        Shots t(std::string("shot:before ") + c.keys + " shot:after Esc",
                [&](TonebookData& d) {
                    d.dx = int16_t(c.dx);
                    d.beat_rec[0][n / 6][n % 6] = 0xE5;
                },
                true);
        int X = 202 + 100 * (n / 6) + 15 * (n % 6);  // the next cell
        const Screen& a = t["before"];
        const Screen& b = t["after"];
        EXPECT_GT(lit_in(a, X + 1, 99, X + 3, 104), 0) << c.what;
        EXPECT_EQ(lit_in(b, X + 1, 99, X + 3, 104), 0) << c.what;  // the sharp's first columns
        EXPECT_EQ(lit_in(b, X + 1, 119, X + 3, 119), 0) << c.what;  // and the underline's
        EXPECT_EQ(diff_in(a, b, X + 4, 97, X + 24, 120), 0) << c.what;
        EXPECT_GT(lit_in(b, X - 14, 100, X - 1, 118), 0) << c.what;  // the glyph written
        EXPECT_EQ(t.r.after.beat_rec[0][c.dx / 6][c.dx % 6], c.v) << c.what;
        EXPECT_EQ(t.r.after.beat_rec[0][n / 6][n % 6], 0xE5) << c.what;
    }
}

TEST(EditingScreen, PageKeysAtTheEndsOfTheScoreNeitherRedrawNorClick) {
    // A deleted cell shows its colour-8 box until the page is drawn again.
    for (auto [page, key] : {std::pair{23, "PgDn"}, std::pair{0, "PgUp"}}) {
        Shots t(std::string("Tab Del shot:a ") + key + " shot:b Esc", [p = page](TonebookData& d) {
            d.page = int16_t(p);
            d.dx = 3;
            d.beat_rec[p][0][3] = 0x25;
        },
                true);
        EXPECT_EQ(diff_in(t["a"], t["b"], 0, 0, 639, 399), 0) << key << ": " << diff_box(t["a"], t["b"]);
        EXPECT_EQ(t.r.after.page, page) << key;
        EXPECT_EQ(t.r.after.dx, 3) << key;
        // Only Tab and Esc click.
        EXPECT_EQ(edtest::tones_from(t.pc, t.r.body_start_us).size(), 4u) << key;
    }
}

TEST(EditingScreen, ModeLampsShowTheActiveWindow) {
    Shots t("shot:note Tab shot:score Tab shot:again Esc");
    // A lamp filled with colour 1 shows at least half of its pixels lit.
    const int lamp = 41 * 17;
    EXPECT_GT(lit_in(t["note"], 30, 85, 70, 101), lamp / 2);
    EXPECT_EQ(lit_in(t["note"], 200, 67, 240, 83), 0);
    EXPECT_EQ(lit_in(t["score"], 30, 85, 70, 101), 0);
    EXPECT_GT(lit_in(t["score"], 200, 67, 240, 83), lamp / 2);
    EXPECT_EQ(diff_in(t["note"], t["again"], 0, 0, 639, 399), 0);
}

TEST(EditingScreen, CursorMovesThereAndBackRestoreTheScreen) {
    Shots t("shot:a Down Right Up Left Down Down Down Down Up Up Up Up shot:b Tab shot:c Right Down Left Up "
            "Left Right shot:d Esc",
            [](TonebookData& d) { d.dx = 6; });
    EXPECT_EQ(diff_in(t["a"], t["b"], 0, 0, 639, 399), 0) << edtest::diff_box(t["a"], t["b"]);
    EXPECT_EQ(diff_in(t["c"], t["d"], 0, 0, 639, 399), 0) << edtest::diff_box(t["c"], t["d"]);
}

TEST(EditingScreen, DigitsLookLikeTheMiddleOctaveFromThePalette) {
    Shots digit("Tab 5 shot:x Tab Esc");
    Shots palette("Right Down Down Down Down Enter Tab Left shot:x Esc");
    // The palette run moved the cursor on and back; the cell looks the same.
    EXPECT_EQ(diff_in(digit["x"], palette["x"], 202, 96, 221, 121), 0);
    EXPECT_GT(lit_in(digit["x"], 203, 97, 217, 120), 0);
}

TEST(EditingScreen, DelPaintsABoxThatAFreshPageDoesNotShow) {
    auto setup = [](TonebookData& d) { d.beat_rec[0][0][0] = 0x25; };
    Shots t("Tab shot:before Del shot:deleted PgDn PgUp shot:fresh Esc", setup, true);
    keep(t["deleted"], "deleted");
    EXPECT_GT(diff_in(t["before"], t["deleted"], 203, 97, 217, 120), 0);
    EXPECT_EQ(lit_in(t["fresh"], 203, 97, 217, 120), 0);
    EXPECT_EQ(t.r.after.beat_rec[0][0][0], 0);
}

TEST(EditingScreen, PageKeysRedrawThePageWithTheCursorAtTheFirstCell) {
    auto setup = [](TonebookData& d) {
        d.beat_rec[0][0][0] = 0x21;
        d.beat_rec[1][11][5] = 0x37;
        d.dx = 23;
        d.dy = 2;
    };
    Shots t("Tab shot:p0 PgDn shot:p1 PgUp shot:back Esc", setup, true);
    Shots ref("Tab shot:p0 Esc", [](TonebookData& d) { d.beat_rec[0][0][0] = 0x21; }, true);
    keep(t["p1"], "page1");
    // Page 1: its note in the last cell, nothing in the first, no frame left
    // in the bottom row's last cell but the cursor at the first cell.
    EXPECT_EQ(lit_in(t["p1"], 203, 97, 217, 120), 0);
    EXPECT_GT(lit_in(t["p1"], 578, 217, 592, 240), 0);
    EXPECT_TRUE(lit(t["p1"], 202, 108));
    EXPECT_FALSE(lit(t["p1"], 577, 228));
    EXPECT_GT(diff_in(t["p0"], t["p1"], 182, 245, 230, 260), 0);  // the label
    EXPECT_EQ(diff_in(t["back"], ref["p0"], 0, 0, 639, 399), 0);
}

TEST(EditingScreen, CtrlEShowsAnEmptyPageZeroWithTheCursorWhereItWas) {
    auto full = [](TonebookData& d) {
        for (int b = 0; b < 12; b++)
            for (int s = 0; s < 6; s++) d.beat_rec[5][b][s] = int16_t(0xE1 + (b + s) % 7);
        d.beat_rec[0][3][3] = 0x33;
        d.page = 5;
        d.dx = 7;
        d.dy = 2;
    };
    Shots t("Tab Ctrl+E shot:x Esc", full, true);
    Shots ref("Tab shot:x Esc", [](TonebookData& d) { d.dx = 7; d.dy = 2; }, true);
    keep(t["x"], "cleared");
    EXPECT_EQ(diff_in(t["x"], ref["x"], 0, 0, 639, 399), 0);
}

TEST(EditingScreen, TheSpeedIsShownOnlyAfterTheFirstSpeedKey) {
    Shots t("Tab shot:a + shot:b Esc");
    EXPECT_EQ(lit_in(t["a"], 500, 58, 600, 78), 0);
    EXPECT_GT(lit_in(t["b"], 500, 58, 600, 78), 0);
    keep(t["b"], "speed");
}

TEST(EditingScreen, ASpeedKeyAtTheLimitStillShowsTheSpeed) {
    // 99 at the top, " 1" at the bottom: the first character cell of the
    // value stays dark there. The bell sounds before the display is drawn.
    struct Case {
        int16_t patch;
        const char* key;
        bool first_lit;
    };
    for (auto c : {Case{39, "+", true}, Case{-59, "-", false}}) {
        Shots t(std::string("Tab shot:a ") + c.key + " wait:1000 shot:b Esc", [&](TonebookData& d) { d.patch = c.patch; });
        EXPECT_EQ(lit_in(t["a"], 500, 58, 600, 78), 0) << c.key;
        EXPECT_GT(lit_in(t["b"], 500, 58, 539, 78), 0) << c.key;           // the caption
        EXPECT_EQ(lit_in(t["b"], 540, 58, 547, 76) > 0, c.first_lit) << c.key;
        EXPECT_GT(lit_in(t["b"], 548, 58, 556, 76), 0) << c.key;
        EXPECT_EQ(t.r.after.patch, c.patch) << c.key;
        if (c.patch < 0) keep(t["b"], "speed_1");
    }
}

TEST(EditingScreen, HelpComesAndGoesLeavingTheScreenAsItWas) {
    for (const char* k : {"Esc", "F1", "x", "Enter"}) {
        Shots t(std::string("Tab Right shot:a F1 shot:help ") + k + " shot:b Esc", {});
        EXPECT_GT(diff_in(t["a"], t["help"], 233, 126, 534, 280), 1000) << k;
        EXPECT_EQ(diff_in(t["a"], t["help"], 0, 0, 639, 125), 0) << k;
        EXPECT_EQ(diff_in(t["a"], t["b"], 0, 0, 639, 399), 0) << k;
        if (std::string(k) == "Esc") keep(t["help"], "help");
    }
}

}  // namespace
