// Music from other programs into the editor's grid: MusicXML fixtures
// written by hand, MIDI files made with csvmidi, and random melodies that
// must come through with every note in its place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include "convert/grid.h"
#include "convert/input.h"
#include "convert/jianpu_text.h"
#include "convert/melody.h"
#include "convert/midi.h"
#include "convert/musicxml.h"

namespace fs = std::filesystem;
using namespace tbscore;

namespace {

const std::string kData = std::string(TB_SOURCE_DIR) + "/tests/convert/data/";

using PieceReader = bool (*)(const std::vector<uint8_t>&, Piece&, std::vector<Warning>&, std::string&);

// A file read into the model, then laid onto the grid at its sounding
// pitches: the reader's warnings, then the grid's.
ImportResult import_bytes(PieceReader read, const std::vector<uint8_t>& bytes, Score& s, const ImportOptions& opt,
                          TextHeaders* h = nullptr) {
    ImportResult r;
    Piece p;
    std::vector<Warning> w;
    if (!read(bytes, p, w, r.error)) return r;
    if (h && !p.header.title.empty()) h->title = p.header.title;
    GridOptions g;
    g.concert = true;
    g.truncate = opt.truncate;
    p.header = Header{};  // what the grid cannot store of the header is not the point here
    Result gr = grid_of_piece(p, g, s);
    r.ok = gr.ok;
    r.error = gr.error;
    r.reports = w;
    for (auto& x : gr.warnings)
        if (x.text.find("not stored in a .MUS file") == std::string::npos) r.reports.push_back(x);
    return r;
}
ImportResult import_file(PieceReader read, const std::string& path, Score& s, const ImportOptions& opt,
                         TextHeaders* h = nullptr) {
    std::vector<uint8_t> bytes;
    ImportResult r;
    if (!read_input(path, kMusicXmlLimit, bytes, r.error)) return r;
    return import_bytes(read, bytes, s, opt, h);
}
ImportResult import_musicxml(const std::string& path, Score& s, const ImportOptions& opt, TextHeaders* h = nullptr) {
    return import_file(read_musicxml_piece, path, s, opt, h);
}
ImportResult import_musicxml_bytes(const std::vector<uint8_t>& bytes, Score& s, const ImportOptions& opt) {
    return import_bytes(read_musicxml_piece, bytes, s, opt);
}
ImportResult import_midi(const std::string& path, Score& s, const ImportOptions& opt) {
    return import_file(read_midi_piece, path, s, opt);
}
ImportResult import_midi_bytes(const std::vector<uint8_t>& bytes, Score& s, const ImportOptions& opt) {
    return import_bytes(read_midi_piece, bytes, s, opt);
}

struct Expected {
    int measure;
    const char* text;
};

// Every expected report is there, with its measure, and nothing else.
void expect_reports(const std::vector<Report>& got, std::initializer_list<Expected> want) {
    std::string all;
    for (auto& r : got) all += "  " + report_line(r) + "\n";
    EXPECT_EQ(got.size(), want.size()) << all;
    for (auto& w : want) {
        bool found = false;
        for (auto& r : got) found = found || (r.measure == w.measure && r.text.find(w.text) != std::string::npos);
        EXPECT_TRUE(found) << "measure " << w.measure << ": " << w.text << "\nreports:\n" << all;
    }
}

TEST(MusicXmlImport, ScaleWithSharpsAndFlats) {
    Score s;
    TextHeaders h;
    auto r = import_musicxml(kData + "scale.musicxml", s, {}, &h);
    ASSERT_TRUE(r.ok) << r.error;
    // Flats become the sharp below (E flat is D sharp, C flat is B), B sharp is C.
    EXPECT_EQ(jianpu_text(s), "1 2 #2 #4 | 5 #5 #6 1' | #1' 1' 7 - | 1, #5, 7, 1 |\n");
    expect_reports(r.reports, {});
    EXPECT_EQ(h.title, "Scale with sharps and flats");
}

TEST(MusicXmlImport, DottedRhythmsSixteenthsTripletsAndTies) {
    Score s;
    auto r = import_musicxml(kData + "dotted.musicxml", s, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(jianpu_text(s),
              "1 0_ 2_ 3 - | 5_ 6_ 5_ 4_ | 3 2 - | 1_ 2_ 3_ 4 - - |\n"
              "5_ 6_ 7 - 1' | 1' - - - |\n");
    expect_reports(r.reports, {
        {1, "a dotted quarter note as a quarter and a short rest"},
        {2, "a sixteenth note as an eighth (4 times)"},
        {2, "needs 7 cells, split into 2 bars"},
        {3, "a triplet eighth note as an eighth (3 times)"},
        {4, "a dotted eighth note as an eighth"},
        {4, "a sixteenth note as an eighth"},
        {5, "a tie over the bar line: the note is struck again"},
    });
}

TEST(MusicXmlImport, ChordsVoicesPartsAndOctaves) {
    Score s;
    auto r = import_musicxml(kData + "chord.musicxml", s, {});
    ASSERT_TRUE(r.ok) << r.error;
    // Written from C6 up: the whole melody moves down an octave (down two
    // would fit as many, the smaller move wins); C9 still moves on its own.
    EXPECT_EQ(jianpu_text(s), "5' 0 1' - | 2' 3' 1' - |\n");
    expect_reports(r.reports, {
        {1, "a second voice is not read"},
        {1, "a further part (Bass) is not read (also measure 2)"},
        {kWholePiece, "the whole melody (measures 1-2) moved down 1 octave, which puts 4 of its 5 notes inside C3-B5"},
        {1, "chords give their top note"},
        {2, "C9 moved down into C3-B5, sounds as C5"},
    });
}

std::string long_piece(int measures) {
    std::string x = "<score-partwise><part-list><score-part id='P1'/></part-list><part id='P1'>";
    for (int m = 1; m <= measures; ++m)
        x += "<measure number='" + std::to_string(m) + "'>" + (m == 1 ? "<attributes><divisions>1</divisions></attributes>" : "") +
             "<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration></note></measure>";
    return x + "</part></score-partwise>";
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Octaves and alters far beyond any instrument: the note is clamped like
// any other out of range, without the pitch's sum overflowing.
TEST(MusicXmlImport, AbsurdOctavesAndAltersReadWithoutOverflow) {
    for (const char* p : {"<octave>2222222222222</octave>", "<octave>-2222222222222</octave>",
                          "<alter>1e300</alter><octave>4</octave>", "<alter>-1e300</alter><octave>4</octave>",
                          "<alter>nan</alter><octave>4</octave>"}) {
        SCOPED_TRACE(p);
        std::string x = "<score-partwise><part-list><score-part id='P1'/></part-list><part id='P1'><measure number='1'>"
                        "<attributes><divisions>1</divisions></attributes><note><pitch><step>G</step>" +
                        std::string(p) + "</pitch><duration>4</duration></note></measure></part></score-partwise>";
        Score s;
        auto r = import_musicxml_bytes(bytes(x), s, {});
        EXPECT_EQ(r.ok, r.error.empty()) << r.error;
    }
}

TEST(MusicXmlImport, MoreThan288BarsNeedTruncate) {
    Score s;
    auto r = import_musicxml_bytes(bytes(long_piece(288)), s, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(s.at(23, 11, 0), 0x25);
    EXPECT_EQ(s.at(23, 11, 3), kHold);
    r = import_musicxml_bytes(bytes(long_piece(290)), s, {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("needs 290 bars, a score holds 288"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("--truncate"), std::string::npos);
    r = import_musicxml_bytes(bytes(long_piece(290)), s, {true});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(s.at(23, 11, 0), 0x25);
    expect_reports(r.reports, {{289, "this and the following measures are left out"}});
}

TEST(MusicXmlImport, BadFilesAreRefusedClearly) {
    const struct { std::string doc; const char* says; } cases[] = {
        {"", "not a MusicXML file"},
        {"<score-partwise><part>", "not a MusicXML file"},
        {"<html><body/></html>", "root element is <html>"},
        {"<score-timewise/>", "time-wise"},
        {"<score-partwise><part-list/></score-partwise>", "no part with measures"},
        {"<score-partwise><part><measure><note><pitch><step>H</step></pitch><duration>1</duration></note></measure></part></score-partwise>",
         "measure 1: a note with the step \"H\""},
        {"<score-partwise><part><measure><attributes><divisions>0</divisions></attributes></measure></part></score-partwise>",
         "divisions must be a positive number"},
        {std::string("PK\x03\x04garbage", 11), "compressed MusicXML"},
    };
    for (auto& c : cases) {
        Score s;
        auto r = import_musicxml_bytes(bytes(c.doc), s, {});
        EXPECT_FALSE(r.ok) << c.doc;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    }
    Score s;
    auto r = import_musicxml(kData + "missing.musicxml", s, {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("cannot open"), std::string::npos);
}

// The notes of a score in order as the notation reads them: pitch class
// and octave from the cell, onset in eighths from the start, holds
// lengthening the note before them. Rests only move time on.
struct Heard {
    uint16_t note;
    int onset, length;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> heard(const Score& s) {
    std::vector<Heard> out;
    int t = 0;
    for (int p = 0; p < kPages; ++p)
        for (int b = 0; b < kBars; ++b)
            for (int k = 0; k < kSlots; ++k) {
                uint16_t v = s.at(p, b, k);
                if (v == kEmpty) continue;
                int len = (v & kUnderline) ? 1 : 2;
                if (v == kHold && k > 0 && !out.empty() && out.back().onset + out.back().length == t)
                    out.back().length += 2;
                else if (is_note(v))
                    out.push_back({uint16_t(v & ~kUnderline), t, len});
                t += len;
            }
    return out;
}

TEST(MelodyToScore, RandomMelodiesKeepEveryNoteInPlace) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        Melody mel;
        std::vector<Heard> want;
        int t = 0;
        int measures = 1 + int(rng() % 20);
        for (int m = 1; m <= measures; ++m) {
            GridMeasure g{m, rng() % 2 ? 2 : 3, {}};
            int n = int(rng() % 12);
            for (int i = 0; i < n; ++i) {
                int len = 1 + int(rng() % (rng() % 4 ? 4 : 16));
                int pitch = rng() % 4 ? 48 + int(rng() % 36) : kNoPitch;
                g.notes.push_back({pitch, len, false});
                if (pitch != kNoPitch) {
                    // A note of an odd length of three or more loses its last eighth.
                    int kept = len > 1 && len % 2 ? len - 1 : len;
                    want.push_back({uint16_t(cell_of_pitch(pitch)), t, kept});
                }
                t += len;
            }
            mel.measures.push_back(g);
        }
        Score s;
        auto r = melody_to_score(mel, s, {});
        ASSERT_TRUE(r.ok) << r.error;
        auto got = heard(s);
        // A note longer than a bar is struck again where the bar ends:
        // join such repeats back for the comparison.
        std::vector<Heard> joined;
        for (auto& h : got) {
            if (!joined.empty() && joined.back().note == h.note && joined.back().onset + joined.back().length == h.onset &&
                std::find_if(want.begin(), want.end(), [&](const Heard& w) { return w.onset == h.onset; }) == want.end())
                joined.back().length += h.length;
            else
                joined.push_back(h);
        }
        ASSERT_EQ(joined, want) << "seed " << seed << "\n" << jianpu_text(s);
    }
}

// MIDI files are made from midicsv's text form with csvmidi.
class MidiImport : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        if (std::system("command -v csvmidi >/dev/null 2>&1") != 0) GTEST_SKIP() << "csvmidi (package midicsv) is not installed";
        dir = fs::temp_directory_path() / ("tbimport-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string midi(const std::string& name, const std::string& csv) {
        auto c = dir / (name + ".csv"), m = dir / (name + ".mid");
        std::ofstream(c) << csv;
        std::string cmd = "csvmidi '" + c.string() + "' '" + m.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << csv;
        return m.string();
    }
};

// A header, a conductor track, then the given tracks, each a list of
// "T, time, event, ..." lines in any order.
std::string csv(int division, const std::string& conductor, std::initializer_list<std::string> tracks) {
    std::string s = "0, 0, Header, 1, " + std::to_string(tracks.size() + 1) + ", " + std::to_string(division) + "\n";
    s += "1, 0, Start_track\n" + conductor + "1, 0, End_track\n";
    int n = 2;
    for (auto& t : tracks) {
        std::vector<std::pair<std::pair<int, int>, std::string>> lines;  // (time, note-off first), text
        std::istringstream in(t);
        for (std::string l; std::getline(in, l);) {
            int time = std::atoi(l.c_str() + l.find(',') + 1);
            lines.push_back({{time, l.find("Note_off") == std::string::npos}, std::to_string(n) + l.substr(1)});
        }
        std::stable_sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.first < b.first; });
        s += std::to_string(n) + ", 0, Start_track\n";
        for (auto& l : lines) s += l.second + "\n";
        s += std::to_string(n) + ", " + std::to_string(lines.empty() ? 0 : lines.back().first.first) + ", End_track\n";
        ++n;
    }
    return s + "0, 0, End_of_file\n";
}

std::string notes(int channel, std::initializer_list<std::array<int, 3>> list) {
    std::string s;
    for (auto& n : list) {
        s += "T, " + std::to_string(n[0]) + ", Note_on_c, " + std::to_string(channel) + ", " + std::to_string(n[2]) + ", 90\n";
        s += "T, " + std::to_string(n[1]) + ", Note_off_c, " + std::to_string(channel) + ", " + std::to_string(n[2]) + ", 0\n";
    }
    return s;
}

TEST_F(MidiImport, MelodyOfTheFirstTrackWithNotes) {
    // 3/4 at 480 ticks to the quarter; played a little early and late, with
    // a chord (its top note counts), drums on channel 10 and a second track
    // that is not read. The first bar is silent.
    std::string conductor = "1, 0, Time_signature, 3, 2, 24, 8\n1, 0, Tempo, 500000\n";
    std::string melody = notes(0, {
        {1440, 1900, 60}, {1910, 2400, 62}, {2395, 2880, 64},       // 1 2 3 (bar 2)
        {2880, 3360, 60}, {2880, 3360, 64}, {2880, 3360, 67},       // a chord: 5
        {3370, 3600, 69}, {3600, 3840, 71}, {3840, 4300, 72},       // 6_ 7_ 1'
        {4320, 5760, 65},                                            // 4 - -  (bar 4)
    }) + notes(9, {{1440, 1500, 36}, {2880, 2940, 38}});
    std::string other = notes(1, {{0, 5760, 40}});
    std::string path = midi("song", csv(480, conductor, {"", melody, other}));
    Score s;
    auto r = import_midi(path, s, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(jianpu_text(s), "1 2 3 | 5 6_ 7_ 1' | 4 - - |\n");
    expect_reports(r.reports, {{kWholePiece, "1 silent measure before the first note left out"},
                               {2, "2 lower notes under higher ones left out"},
                               {kWholePiece, "only the first track with notes is read (not track 4)"}});
}

TEST_F(MidiImport, OverlapsSixteenthsAndOctaves) {
    // Two octaves below the range; a held high note over moving lower notes;
    // sixteenths that must each get an eighth.
    std::string melody = notes(0, {
        {0, 960, 31},                                                 // G1, over
        {0, 240, 24}, {240, 480, 26}, {480, 720, 28},                 // ... lower notes, hidden
        {960, 1080, 36}, {1080, 1200, 38}, {1200, 1320, 40}, {1320, 1440, 41},  // sixteenths
        {1440, 1920, 43},
    });
    std::string path = midi("low", csv(480, "", {melody}));
    Score s;
    auto r = import_midi(path, s, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(jianpu_text(s), "5, - 1_ 2_ | 3_ 4_ 5 |\n");
    expect_reports(r.reports, {
        {kWholePiece, "the whole melody (measure 1) moved up 2 octaves"},
        {1, "3 lower notes under higher ones left out"},
        {1, "a sixteenth note as an eighth (4 times)"},
        {1, "needs 7 cells, split into 2 bars"},
    });
}

TEST_F(MidiImport, NotesPlayedAcrossBarLinesByALittleStayInTheirBars) {
    // Legato whole notes, each a little late, early or long at the bar line.
    std::string melody = notes(0, {{0, 1935, 60}, {1935, 3830, 62}, {3830, 5770, 64}, {5770, 7680, 65}});
    Score s;
    auto r = import_midi(midi("legato", csv(480, "", {melody})), s, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(jianpu_text(s), "1 - - - | 2 - - - | 3 - - - | 4 - - - |\n");
    expect_reports(r.reports, {});
}

TEST_F(MidiImport, BadFilesAreRefusedClearly) {
    Score s;
    auto r = import_midi_bytes(bytes("MThd but not really a MIDI file at all"), s, {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("not a readable MIDI file"), std::string::npos) << r.error;
    r = import_midi(midi("drums", csv(480, "", {notes(9, {{0, 100, 36}})})), s, {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("holds no notes"), std::string::npos) << r.error;
}

}  // namespace
