// The editor's grid as one target of the model: cells read as music, music
// laid onto cells, and what that changes said with its measure.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/grid.h"
#include "convert/jianpu_text.h"
#include "tests/convert/random_scores.h"

using namespace tbscore;

namespace {

Score cells(const std::string& text) {
    Score s;
    auto r = parse_jianpu_text(text, s);
    EXPECT_TRUE(r.ok) << r.error;
    return s;
}

std::string lines(const std::vector<Warning>& ws) {
    std::string s;
    for (auto& w : ws) s += warning_line(w) + "\n";
    return s;
}

// "1 q", "#4' e", "0 q.", "5 w~" ...: a note's degree, sign, octave, value, dots, tie.
std::string show(const Note& n) {
    std::string s = n.rest() ? "0" : std::string(n.alter > 0 ? "#" : n.alter < 0 ? "b" : "") + char('0' + n.degree);
    if (n.octave > 0) s += std::string(size_t(n.octave), '\'');
    if (n.octave < 0) s += std::string(size_t(-n.octave), ',');
    s += std::string(" ") + "whqes3"[n.base] + std::string(size_t(n.dots), '.');
    if (n.tie_next) s += "~";
    return s;
}

std::string show(const Measure& m) {
    std::string s;
    for (auto& n : m.notes) s += (s.empty() ? "" : " ") + show(n);
    return s;
}

}  // namespace

TEST(Grid, CellsReadAsMusic) {
    // Holds lengthen the quarter before them (a length no value writes is
    // tied values, longest first); an empty cell takes no time and ends the
    // held note; empty bars and the pages the player skips are left out.
    Piece p = piece_of_grid(cells("1 - - 2_ 3_ | | 0 0_ #4_ . 5 - | - 1, |\npage\n. |\npage\n6' - - - - - |\n"));
    ASSERT_EQ(p.measures.size(), 4u);
    EXPECT_EQ(show(p.measures[0]), "1 h. 2 e 3 e");
    EXPECT_EQ(show(p.measures[1]), "0 q 0 e #4 e 5 h");
    EXPECT_EQ(show(p.measures[2]), "0 q 1, q");  // a hold with no note before it is silent
    EXPECT_EQ(show(p.measures[3]), "6' w.");
    EXPECT_EQ(p.measures[1].notes[2].accidental, Accidental::Sharp);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.measures[size_t(i)].number, i + 1);
        EXPECT_TRUE(p.measures[size_t(i)].time.free);
        EXPECT_EQ(p.measures[size_t(i)].key, key_of(0));
    }
    EXPECT_EQ(show(piece_of_grid(cells("5 - - - - |")).measures[0]), "5 w~ 5 q");
}

TEST(Grid, ScoresComeBackThroughTheModelUnchanged) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        Score s = tbtest::normal_form_score(rng), back;
        Result r = grid_of_piece(piece_of_grid(s), {}, back);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(jianpu_text(back), jianpu_text(s)) << "seed " << seed;
        EXPECT_EQ(lines(r.warnings), "") << "seed " << seed;
    }
    for (auto& e : std::filesystem::directory_iterator(std::string(TB_SOURCE_DIR) + "/songs")) {
        if (e.path().extension() != ".TXT") continue;
        Score s, back;
        ASSERT_TRUE(read_jianpu_text(e.path().string(), s).ok);
        Result r = grid_of_piece(piece_of_grid(s), {}, back);
        EXPECT_EQ(back, s) << e.path();
        EXPECT_EQ(lines(r.warnings), "") << e.path();
    }
}

TEST(Grid, WhatTheGridCannotHoldIsSaidWithItsMeasure) {
    // 1=F, 6/8: | 5. 6_ 5 | 3 - 0 ] with a repeat, lyrics and a title.
    Piece p;
    p.header.title = "Song";
    p.header.speed = 60;
    for (int i = 0; i < 2; ++i) {
        Measure m;
        m.number = i + 1;
        m.key = key_of(-1);
        m.time = {6, 8, false, {}};
        p.measures.push_back(m);
    }
    auto note = [](int degree, int base, int dots) {
        Note n;
        n.degree = degree, n.base = base, n.dots = dots;
        return n;
    };
    p.measures[0].notes = {note(5, kQuarter, 1), note(6, kEighth, 0), note(5, kQuarter, 0)};
    p.measures[0].notes[1].lyrics = {{"好", Syllable::Single, false}};
    p.measures[1].notes = {note(3, kQuarter, 1), note(0, kQuarter, 1)};
    p.measures[1].right = BarStyle::RepeatEnd;

    Score s;
    Result r = grid_of_piece(p, {}, s);
    ASSERT_TRUE(r.ok);
    // The song's own digits: 1=F's 5 stays 5.
    EXPECT_EQ(jianpu_text(s), "5 0_ 6_ 5 | 3 0_ 0_ 0 |\n");
    EXPECT_EQ(lines(r.warnings),
              "measure 1: 1=F is not kept on the editor's grid: its digits are, and tonebook plays them in 1=C "
              "(--concert writes the sounding pitches)\n"
              "measure 1: the lyrics are not stored in a .MUS file\n"
              "measure 2: repeat signs are not stored in a .MUS file\n"
              "the title is not stored in a .MUS file\n"
              "the speed 60 is not stored in a .MUS file\n"
              "measure 1: a dotted quarter note as a quarter and a short rest\n"
              "measure 2: a dotted quarter note as a quarter and a short rest\n");
    // The sounding pitches: 1=F's 5 is C5, the high 1.
    GridOptions concert;
    concert.concert = true;
    r = grid_of_piece(p, concert, s);
    EXPECT_EQ(jianpu_text(s), "1' 0_ 2'_ 1' | 6 0_ 0_ 0 |\n");
    EXPECT_EQ(lines(r.warnings).find("1=F"), std::string::npos);
}
