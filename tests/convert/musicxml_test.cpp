// MusicXML and MIDI through tbconv both ways: our own reader takes back what
// we write; MuseScore opens it without complaint, plays our notes, and what
// it writes comes back to the same cells; bad and long inputs are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "convert/jianpu_text.h"
#include "convert/input.h"
#include "convert/midi.h"
#include "convert/musicxml.h"
#include "convert/grid.h"
#include "tests/convert/random_scores.h"
#include "tests/convert/rich_piece.h"
#include "tests/convert/tools.h"

using namespace tbtest;
using namespace tbscore;

namespace {

const std::string kFixtures = std::string(TB_SOURCE_DIR) + "/tests/convert/data/";

TEST(MusicXmlExport, OurReaderTakesBackEveryScoreInItsNormalForm) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        Score s = normal_form_score(rng);
        Piece piece = piece_of_grid(s);
        piece.header.title = "Random";
        std::string xml = musicxml_of(piece, 44);
        for (bool compressed : {false, true}) {
            std::vector<uint8_t> bytes(xml.begin(), xml.end());
            if (compressed) {
                std::string err;
                ASSERT_TRUE(mxl_bytes(xml, bytes, err)) << err;
            }
            Piece back;
            std::vector<Warning> w;
            std::string err;
            ASSERT_TRUE(read_musicxml_piece(bytes, back, w, err)) << err;
            ASSERT_TRUE(w.empty()) << "seed " << seed << ": " << warning_line(w[0]);
            EXPECT_EQ(back.header.title, "Random");
            EXPECT_EQ(back.header.speed, 44);
            // The same notes in the same measures (a free measure comes back
            // in the metre of its length).
            ASSERT_EQ(back.measures.size(), piece.measures.size()) << "seed " << seed;
            for (size_t i = 0; i < piece.measures.size(); ++i) {
                ASSERT_EQ(back.measures[i].notes, piece.measures[i].notes) << "seed " << seed << " measure " << i + 1;
                EXPECT_EQ(measure_length(back.measures[i].time), measure_filled(piece, piece.measures[i]));
            }
            Score grid;
            GridOptions g;
            ASSERT_TRUE(grid_of_piece(back, g, grid).ok);
            ASSERT_EQ(jianpu_text(grid), jianpu_text(s)) << "seed " << seed;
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
            // (nor the tempo, which is MuseScore's own mark in its MIDI file)
            for (const char* what : {"the title is", "the speed 44 is", "the tempo mark is"}) {
                std::string line = "tbconv: warning: " + back + ".MUS: " + what + " not stored in a .MUS file\n";
                if (err.find(line) != std::string::npos) err.erase(err.find(line), line.size());
            }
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
    // (said by the grid as it is written)
    EXPECT_NE(r.err.find("tbconv: warning: " + d / "D.MUS" + ": measure 1: a dotted quarter note as a quarter and a short rest\n"),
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
        // The MIDI file names its title and tempo; a .MUS file stores neither.
        std::string said = r.err;
        for (const char* line : {": the title is not stored in a .MUS file\n", ": the speed 44 is not stored in a .MUS file\n"})
            if (step.back() == d / "C.MUS" && said.find(line) != std::string::npos)
                said.erase(said.rfind('\n', said.find(line)) == std::string::npos ? 0 : said.rfind('\n', said.find(line)) + 1,
                           said.find(line) + std::strlen(line) - (said.rfind('\n', said.find(line)) == std::string::npos ? 0 : said.rfind('\n', said.find(line)) + 1));
        EXPECT_EQ(said, "") << step.back();
    }
    EXPECT_EQ(read_text(d / "a.txt"), "1 2 3 | 5_ 5_ 6 - |\n");
    EXPECT_EQ(read_text(d / "B.MUS"), read_text(d / "A.MUS"));
    EXPECT_EQ(read_text(d / "C.MUS"), read_text(d / "A.MUS"));
}

}  // namespace

namespace {

// Notes as a musician compares them: pitch spelled, length written, tie,
// the tuplet's ratio, the syllables.
std::string notes_of(const Piece& p, const Measure& m) {
    std::string s;
    for (auto& n : m.notes) {
        s += n.rest() ? "0" : std::to_string(n.degree) + (n.alter > 0 ? "#" : n.alter < 0 ? "b" : "") +
                                  (n.octave > 0 ? std::string(size_t(n.octave), '\'') : std::string(size_t(-n.octave), ','));
        s += "/" + std::to_string(n.base) + std::string(size_t(n.dots), '.');
        for (int t : n.tuplets) s += "(" + std::to_string(p.tuplets[size_t(t)].actual) + ":" + std::to_string(p.tuplets[size_t(t)].normal) + ")";
        if (n.grace) s += "g";
        if (n.tie_next) s += "~";
        if (n.fermata) s += "F";
        for (auto& y : n.lyrics) s += "[" + y.text + (y.kind == Syllable::Begin || y.kind == Syllable::Middle ? "-" : "") + (y.extend ? "_" : "") + "]";
        s += " ";
    }
    return s;
}

TEST_F(MuseScore, OurRichSongComesBackFromItsMusicXmlAndMidi) {
    Piece p = rich_piece();
    // MuseScore 3 reads a tuplet inside a tuplet as one (15:8): not here.
    auto& q = p.measures[5].notes;
    q.erase(q.begin() + 3, q.begin() + 6);
    q.insert(q.begin() + 3, q[2]);
    q[3].degree = 4;
    std::string xml = musicxml_of(p, 0);
    std::ofstream(d / "rich.musicxml") << xml;
    // Its importer names what it handles in a pass of its own as "not
    // implemented" (and then says "-> handled").
    std::string said = convert(d / "rich.musicxml", d / "ms.musicxml"), complaints;
    std::stringstream ss(said);
    for (std::string l; std::getline(ss, l);)
        if (l.find("not implemented") == std::string::npos && l != " -> handled") complaints += l + "\n";
    EXPECT_EQ(complaints, "");
    std::vector<uint8_t> bytes;
    std::string err;
    ASSERT_TRUE(read_input(d / "ms.musicxml", kMusicXmlLimit, bytes, err)) << err;
    Piece back;
    std::vector<Warning> w;
    ASSERT_TRUE(read_musicxml_piece(bytes, back, w, err)) << err;
    for (auto& x : w) ADD_FAILURE() << warning_line(x);
    EXPECT_EQ(back.header.title, p.header.title);
    EXPECT_EQ(back.header.subtitle, p.header.subtitle);
    EXPECT_EQ(back.header.composer, p.header.composer);
    EXPECT_EQ(back.header.lyricist, p.header.lyricist);
    EXPECT_EQ(back.verses, 2);
    ASSERT_EQ(back.measures.size(), p.measures.size());
    for (size_t i = 0; i < p.measures.size(); ++i) {
        const Measure &a = p.measures[i], &b = back.measures[i];
        SCOPED_TRACE("measure " + std::to_string(i + 1));
        EXPECT_EQ(notes_of(back, b), notes_of(p, a));
        EXPECT_EQ(b.key, a.key);
        EXPECT_EQ(b.time, a.time);
        EXPECT_EQ(b.left, a.left);
        EXPECT_EQ(b.right, a.right);
        EXPECT_EQ(b.endings, a.endings);
        EXPECT_EQ(b.pickup, a.pickup);
    }

    // Its MIDI file plays what ours plays: repeats, endings and the D.S.
    // played out, the same pitches and lengths (a grace note aside), the
    // keys and metres read from its meta events.
    for (auto& m : p.measures)
        m.notes.erase(std::remove_if(m.notes.begin(), m.notes.end(), [](const Note& x) { return x.grace; }), m.notes.end());
    std::ofstream(d / "plain.musicxml") << musicxml_of(p, 0);
    convert(d / "plain.musicxml", d / "ms.mid");
    ASSERT_TRUE(read_input(d / "ms.mid", kMidiLimit, bytes, err)) << err;
    Piece heard;
    w.clear();
    ASSERT_TRUE(read_midi_piece(bytes, heard, w, err)) << err;
    for (auto& x : w) ADD_FAILURE() << warning_line(x);
    auto want = sounds(p), got = sounds(heard);
    std::string a, b;
    for (auto& x : want) a += std::to_string(x.first) + " " + length_words(x.second) + "\n";
    for (auto& x : got) b += std::to_string(x.first) + " " + length_words(x.second) + "\n";
    EXPECT_EQ(b, a);
    EXPECT_EQ(heard.measures[0].key.fifths, -1);
    EXPECT_TRUE(heard.measures[0].pickup);
}

}  // namespace

namespace {

// The demo scores MuseScore 3 installs (several parts, voices, chords):
// what the model cannot hold is said once a kind, with its measures, and
// the first part's first voice is read.
TEST_F(MuseScore, DemoScoresSayOnceWhatIsNotRead) {
    std::vector<std::string> demos;
    for (const char* dir : {"/usr/share/mscore3-3.2/demos", "/usr/share/mscore3/demos", "/usr/share/musescore3/demos"})
        if (std::filesystem::is_directory(dir))
            for (auto& e : std::filesystem::directory_iterator(dir))
                if (e.path().extension() == ".mscx" || e.path().extension() == ".mscz") demos.push_back(e.path());
    if (demos.empty()) GTEST_SKIP() << "the musescore3 package's demo scores are not installed";
    std::sort(demos.begin(), demos.end());
    int multi = 0;
    for (auto& demo : demos) {
        SCOPED_TRACE(demo);
        std::string xml_path = d / (std::filesystem::path(demo).stem().string() + ".musicxml");
        convert(demo, xml_path);
        std::vector<uint8_t> bytes;
        std::string err;
        ASSERT_TRUE(read_input(xml_path, kMusicXmlLimit, bytes, err)) << err;
        std::string xml(bytes.begin(), bytes.end());
        Piece p;
        std::vector<Warning> w;
        ASSERT_TRUE(read_musicxml_piece(bytes, p, w, err)) << err;
        ASSERT_FALSE(p.measures.empty());
        auto count = [&](const std::string& what) {
            int n = 0;
            for (auto& x : w) n += x.text.find(what) != std::string::npos;
            return n;
        };
        // Each further part by its name, once (parts of one name together).
        size_t parts = 0;
        for (size_t at = xml.find("<part id="); at != std::string::npos; at = xml.find("<part id=", at + 1)) ++parts;
        std::set<std::string> names;
        for (size_t at = xml.find("<part-name>", xml.find("<part-name>") + 1); at != std::string::npos; at = xml.find("<part-name>", at + 1))
            names.insert(xml.substr(at + 11, xml.find('<', at + 11) - at - 11));
        EXPECT_EQ(size_t(count("a further part")), names.size());
        for (auto& name : names) EXPECT_EQ(count("a further part (" + name + ")"), 1) << name;
        multi += parts > 1;
        // A second voice and chords in the first part: once each, with measures.
        std::string first = xml.substr(xml.find("<part id="), xml.find("</part>") - xml.find("<part id="));
        bool voices = first.find("<voice>2</voice>") != std::string::npos || first.find("<voice>5</voice>") != std::string::npos;
        EXPECT_EQ(count("a second voice is not read"), voices ? 1 : 0);
        EXPECT_EQ(count("chords give their top note"), first.find("<chord/>") != std::string::npos ? 1 : 0);
        for (auto& x : w) EXPECT_NE(x.measure, kNoMeasure) << warning_line(x);
    }
    EXPECT_GE(multi, 3);
}

}  // namespace

namespace {

// tbconv from a song's MusicXML to MIDI, read by midicsv: the title, key,
// metre, tempo and lyrics as meta events; and bad files refused whole.
TEST(TbconvMidi, MetaEventsAsMidicsvReadsThemAndBadInputsRefused) {
    Dir d;
    std::ofstream(d / "song.musicxml") << musicxml_of(rich_piece(), 0);
    Ran r = run({app("tbconv"), d / "song.musicxml", "-o", d / "song.mid"});
    ASSERT_EQ(r.status, 0) << r.err;
    Midi m = read_midi(d / "song.mid");
    auto has = [&](const std::string& row) {
        for (auto& x : m.rows)
            if (x.find(row) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("Title_t, \""));  // (midicsv writes its UTF-8 bytes as octal escapes)
    EXPECT_TRUE(has("Key_signature, -1, \"major\""));
    EXPECT_TRUE(has("Key_signature, 2, \"major\""));
    EXPECT_TRUE(has("Time_signature, 1, 2, 24, 8"));  // the pickup's quarter
    EXPECT_TRUE(has("Time_signature, 2, 2, 24, 8"));
    EXPECT_TRUE(has("Time_signature, 6, 3, 36, 8"));  // a dotted quarter's click
    // ... and read back as the 6/8 it is.
    Ran back = run({app("tbconv"), d / "song.mid", "-o", d / "back.musicxml"});
    ASSERT_EQ(back.status, 0) << back.err;
    std::string xml = read_text(d / "back.musicxml");
    xml.erase(std::remove_if(xml.begin(), xml.end(), [](char c) { return std::isspace((unsigned char)c); }), xml.end());
    EXPECT_NE(xml.find("<beats>6</beats><beat-type>8</beat-type>"), std::string::npos);
    EXPECT_TRUE(has("Tempo, 833333"));
    EXPECT_TRUE(has("Lyric_t, \"Hal-\""));
    // Verse 1 the first time through (好 一 朵 Hal-); the second time verse
    // 2 (美: the second ending leaves out the first's "lo"); after the D.S.
    // verse 1 again (朵).
    EXPECT_EQ(std::count_if(m.rows.begin(), m.rows.end(), [](const std::string& x) { return x.find("Lyric_t") != std::string::npos; }), 6);

    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } bad[] = {
        {"a.mid", std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x20\0\x90", 24), "track 1 is cut short"},
        {"b.mid", std::string("MThd\0\0\0\6\0\0\0\1\xE7\x28MTrk\0\0\0\4\0\xFF\x2F\0", 26), "SMPTE"},
        {"c.musicxml", "<score-partwise><part><measure>", "not a MusicXML file"},
        {"d.mxl", "PK\3\4 not a zip", "compressed MusicXML"},
    };
    for (auto& b : bad) {
        std::ofstream(d / b.name, std::ios::binary) << b.bytes;
        r = run({app("tbconv"), d / b.name, "-o", d / "OUT.MUS"});
        EXPECT_EQ(r.status, 1) << b.name;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << b.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(d / "OUT.MUS"));
    }
}

}  // namespace

namespace {

// MuseScore 3 imports our MIDI files of the songs as the same notes.
TEST_F(MuseScore, ImportsOurMidiAsTheSameNotes) {
    for (const char* song : {"FRERE", "MOLIHUA", "ODETOJOY"}) {
        std::string mus = std::string(TB_SOURCE_DIR) + "/songs/" + song + ".MUS", mid = d / (std::string(song) + ".mid");
        tbconv({mus, "-o", mid});
        convert(mid, mid + ".musicxml");
        std::vector<uint8_t> bytes;
        std::string err;
        ASSERT_TRUE(read_input(mid + ".musicxml", kMusicXmlLimit, bytes, err)) << err;
        Piece back;
        std::vector<Warning> w;
        ASSERT_TRUE(read_musicxml_piece(bytes, back, w, err)) << err;
        for (auto& x : w) ADD_FAILURE() << song << ": " << warning_line(x);
        Score s;
        ASSERT_TRUE(read_mus(mus, s).ok);
        EXPECT_EQ(sounds(back), sounds(piece_of_grid(s))) << song;
    }
}

}  // namespace
