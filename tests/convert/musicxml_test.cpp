// MusicXML and MIDI through tbconv both ways: our own reader takes back what
// we write; MuseScore opens it without complaint, plays our notes, and what
// it writes comes back to the same cells; bad and long inputs are refused.
#include <gtest/gtest.h>

#include <random>

#include "convert/jianpu_text.h"
#include "convert/musicxml.h"
#include "convert/musicxml_out.h"
#include "tests/convert/random_scores.h"
#include "tests/convert/tools.h"

using namespace tbtest;
using namespace tbscore;

namespace {

const std::string kFixtures = std::string(TB_SOURCE_DIR) + "/tests/convert/data/";

TEST(MusicXmlExport, OurReaderTakesBackEveryScoreInItsNormalForm) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        Score s = normal_form_score(rng);
        std::string xml = musicxml_document(s, "Random", 44);
        for (bool compressed : {false, true}) {
            std::vector<uint8_t> bytes(xml.begin(), xml.end());
            if (compressed) {
                std::string err;
                ASSERT_TRUE(mxl_bytes(xml, bytes, err)) << err;
            }
            Score back;
            TextHeaders h;
            auto r = import_musicxml_bytes(bytes, back, {}, &h);
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(jianpu_text(back), jianpu_text(s)) << "seed " << seed;
            ASSERT_TRUE(r.reports.empty()) << "seed " << seed << ": " << report_line(r.reports[0]);
            EXPECT_EQ(h.title, "Random");
        }
    }
}

// Scores for the outside reader: every kind of cell the notation reads,
// bars of changing lengths, an empty bar and an empty page left out.
const char* const kScores[] = {
    // sharps in all three octaves, holds up to five, rests and short rests
    "title: 音阶 scale\n1 2 3 4 5 6 | 7 1' #1 #2' - 0 | 0_ 1_ 2_ 3_ 4 - | 5 - - - - - |\n"
    "#4, #5, - #6, 7, | 1, - 0 0_ 2,_ |\n",
    // bars of 3/4, 5/8 and 2/4, an empty bar, then an empty page
    "title: Meters\n1 2 3 | 4_ 5_ 6_ 7_ 1'_ | | 2 - | 3_ 3_ 0_ 4_ |\npage\npage\n5 5 5 5 |\n",
    // what only the reading knows: a hold after a rest or an eighth, E# and B#,
    // the silent high B#, empty cells between notes
    "title: Odd cells\n0 - 1_ - #3 #7 | #7' 2 . 3 - |\n",
};

class MuseScore : public ::testing::Test {
protected:
    Dir d;
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        Ran v = run({"timeout", "60", "mscore3", "--version"});
        if (v.status != 0) GTEST_SKIP() << "MuseScore 3 (mscore3) cannot start here: " << v.err;
    }
    // MuseScore converts in to out; its messages besides its own progress
    // lines are complaints.
    std::string convert(const std::string& in, const std::string& out) {
        Ran r = run({"timeout", "120", "mscore3", "-o", out, in});
        EXPECT_EQ(r.status, 0) << in << ": " << r.err;
        std::string complaints;
        std::stringstream ss(r.err);
        for (std::string l; std::getline(ss, l);)
            if (l.rfind("convert <", 0) != 0 && l.rfind("\tto <", 0) != 0 && l != "... success!" &&
                l.rfind("QStandardPaths:", 0) != 0)
                complaints += l + "\n";
        return complaints;
    }
    std::string tbconv(const std::vector<std::string>& args, std::string* err = nullptr) {
        std::vector<std::string> argv = {app("tbconv")};
        argv.insert(argv.end(), args.begin(), args.end());
        Ran r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        if (err) *err = r.err;
        return r.err;
    }
};

TEST_F(MuseScore, OpensOurExportWithoutComplaintAndPlaysOurNotes) {
    int i = 0;
    for (const char* text : kScores) {
        std::string base = d / ("s" + std::to_string(i++));
        std::ofstream(base + ".txt") << text;
        tbconv({base + ".txt", "-o", base + ".mid"});
        Midi ours = read_midi(base + ".mid");
        ASSERT_FALSE(ours.notes.empty()) << text;
        for (const char* ext : {".musicxml", ".mxl"}) {
            tbconv({base + ".txt", "-o", base + ext});
            std::string theirs_mid = base + ext + ".mid";
            EXPECT_EQ(convert(base + ext, theirs_mid), "") << text;
            Midi theirs = read_midi(theirs_mid);
            ASSERT_EQ(theirs.notes.size(), ours.notes.size()) << text << ext;
            for (size_t k = 0; k < ours.notes.size(); ++k) {
                auto& a = ours.notes[k];
                auto& b = theirs.notes[k];
                // In quarters: the same key at the same time; MuseScore lets
                // a note go a little before its end.
                double qa = double(a.on) / ours.division, qb = double(b.on) / theirs.division;
                double la = double(a.off - a.on) / ours.division, lb = double(b.off - b.on) / theirs.division;
                EXPECT_EQ(b.key, a.key) << text << ext << " note " << k;
                EXPECT_DOUBLE_EQ(qb, qa) << text << ext << " note " << k;
                EXPECT_GE(lb, la * 0.9) << text << ext << " note " << k;
                EXPECT_LE(lb, la) << text << ext << " note " << k;
            }
        }
    }
}

TEST_F(MuseScore, WhatItWritesFromOurExportReadsBackToTheSameCells) {
    std::vector<std::string> texts = {kScores[0], kScores[1]};
    for (const char* song : {"FRERE", "MOLIHUA"})
        texts.push_back(read_text(std::string(TB_SOURCE_DIR) + "/songs/" + song + ".TXT"));
    std::mt19937 rng(7);
    texts.push_back("title: Random\n" + jianpu_text(normal_form_score(rng)));
    int i = 0;
    for (auto& text : texts) {
        std::string base = d / ("r" + std::to_string(i++));
        std::ofstream(base + ".txt") << text;
        tbconv({base + ".txt", "-o", base + ".MUS"});
        tbconv({base + ".txt", "-o", base + ".musicxml"});
        // The notation reading drops the empty bar and the empty page.
        Score want;
        ASSERT_TRUE(read_mus(base + ".MUS", want).ok);
        std::string canonical = jianpu_text(want);
        if (text == kScores[1]) canonical = "1 2 3 | 4_ 5_ 6_ 7_ 1'_ | 2 - | 3_ 3_ 0_ 4_ |\n5 5 5 5 |\n";
        for (const char* ext : {".musicxml", ".mxl", ".mid"}) {
            std::string back = base + "-ms" + ext;
            EXPECT_EQ(convert(base + ".musicxml", back), "");
            std::string err;
            tbconv({back, "-o", back + ".MUS"}, &err);
            Score got;
            ASSERT_TRUE(read_mus(back + ".MUS", got).ok) << back;
            EXPECT_EQ(jianpu_text(got), canonical) << text << " by way of MuseScore's " << ext;
            // Nothing changed on the way but the title MuseScore keeps, which
            // a .MUS file cannot.
            std::string title_line = "tbconv: warning: " + back + ".MUS: the title is not stored in a .MUS file\n";
            if (err.find(title_line) != std::string::npos) err.erase(err.find(title_line), title_line.size());
            EXPECT_EQ(err, "") << ext;
        }
    }
}

TEST(TbconvImport, ReportsRefusalsAndRoundTrips) {
    Dir d;
    // Every change to fit the grid is a warning line with its measure.
    std::string err;
    Ran r = run({app("tbconv"), kFixtures + "dotted.musicxml", "-o", d / "D.MUS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tbconv: warning: " + kFixtures + "dotted.musicxml: measure 1: a dotted quarter note as a quarter and a short rest\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": measure 5: a tie over the bar line"), std::string::npos) << r.err;

    // Bad text: the line and column, and nothing written.
    std::ofstream(d / "bad.txt") << "1 2 3 |\n4 5 x |\n";
    r = run({app("tbconv"), d / "bad.txt", "-o", d / "BAD.MUS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 2, column 5: unknown token \"x\""), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(d / "BAD.MUS"));

    // More than 288 bars: refused, or the first 288 with --truncate.
    std::string x = "<score-partwise><part-list><score-part id='P1'/></part-list><part id='P1'>";
    for (int m = 1; m <= 300; ++m)
        x += "<measure><attributes><divisions>1</divisions></attributes><note><pitch><step>A</step>"
             "<octave>4</octave></pitch><duration>4</duration></note></measure>";
    std::ofstream(d / "long.xml") << x + "</part></score-partwise>";
    r = run({app("tbconv"), d / "long.xml", "-o", d / "LONG.MUS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("needs 300 bars"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(d / "LONG.MUS"));
    r = run({app("tbconv"), d / "long.xml", "-o", d / "LONG.MUS", "--truncate"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("measure 289: this and the following measures are left out"), std::string::npos) << r.err;
    Score s;
    ASSERT_TRUE(read_mus(d / "LONG.MUS", s).ok);
    EXPECT_EQ(s.at(23, 11, 0), 0x26);

    // .MUS -> .txt -> .MUS gives the same bytes, .txt -> .MUS -> .txt the
    // canonical text; our own MIDI comes back to the same cells.
    std::ofstream(d / "song.txt") << "% hand typed\n  1 2  3 |\n5_ 5_ 6 - |\n";
    for (auto& step : std::vector<std::vector<std::string>>{
             {d / "song.txt", "-o", d / "A.MUS"}, {d / "A.MUS", "-o", d / "a.txt"}, {d / "a.txt", "-o", d / "B.MUS"},
             {d / "A.MUS", "-o", d / "a.mid"}, {d / "a.mid", "-o", d / "C.MUS"}}) {
        std::vector<std::string> argv = {app("tbconv")};
        argv.insert(argv.end(), step.begin(), step.end());
        r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << step.back();
    }
    EXPECT_EQ(read_text(d / "a.txt"), "1 2 3 | 5_ 5_ 6 - |\n");
    EXPECT_EQ(read_text(d / "B.MUS"), read_text(d / "A.MUS"));
    EXPECT_EQ(read_text(d / "C.MUS"), read_text(d / "A.MUS"));
}

}  // namespace
