// MIDI out of tbconv, read back with midicsv and played by timidity: the
// score as music, and the score exactly as tonebook's player sounds it.
#include <gtest/gtest.h>

#include <map>

#include "tests/convert/tools.h"

using namespace tbtest;
using tbscore::Score;

namespace {

struct Cell {
    int page, bar, slot;
    uint16_t v;
};

Score score_of(const std::vector<Cell>& cells) {
    Score s;
    for (auto& c : cells) s.at(c.page, c.bar, c.slot) = c.v;
    return s;
}

// Cells one after another from page 0, bar 0, slot 0.
Score run_of(const std::vector<uint16_t>& v, int from = 0) {
    Score s;
    for (size_t i = 0; i < v.size(); ++i) s.cells[size_t(from) + i] = v[i];
    return s;
}

TEST(MidiNotation, CellsBecomeNotesOfTheirLength) {
    struct Case {
        const char* what;
        Score score;
        std::vector<MidiNote> notes;  // on, off, key
        long end;
    };
    const Case cases[] = {
        {"pitches: octaves, sharps, E sharp, B sharp, silent high B sharp",
         run_of({0x11, 0x27, 0x37, 0xA3, 0xA7, 0x97, 0xB6, 0xB7, 0xF7, 0xE1, 0x2F}),
         {{0, 480, 48}, {480, 960, 71}, {960, 1440, 83}, {1440, 1920, 65}, {1920, 2400, 72}, {2400, 2880, 60},
          {2880, 3360, 82}, {4080, 4320, 61}},
         4800},
        {"holds lengthen quarters only; rests; a hold after a short note or a gap is a rest",
         run_of({0x21, 0x10, 0x10, 0x63, 0x10, 0x60, 0x10, 0x22, 0, 0x10, 0x20, 0x24}),
         {{0, 1440, 60}, {1440, 1680, 64}, {2880, 3360, 62}, {4320, 4800, 65}},
         4800},
        {"a hold in the next bar does not carry the note of slot 5", run_of({0, 0, 0, 0, 0, 0x25, 0x10, 0x10}),
         {{0, 480, 67}}, 1440},
        {"empty pages, empty bars and pages of negative values are left out",
         score_of({{1, 5, 0, 0x21}, {2, 0, 0, 0x8021}, {5, 11, 3, 0x1234}, {5, 11, 4, 0x31}, {5, 11, 5, 0x10}}),
         {{960, 1920, 72}, {0, 0, 0}},  // after the middle C and the rest of 0x1234
         1920},
    };
    Dir d;
    for (auto& c : cases) {
        write_score(d / "S.MUS", c.score);
        Ran r = run({app("tbconv"), d / "S.MUS", "-o", d / "s.mid"});
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        Midi m = read_midi(d / "s.mid");
        EXPECT_EQ(m.division, 480) << c.what;
        EXPECT_EQ(m.tempo, 508000) << c.what;  // beat 324 ms and two gaps of 92
        std::vector<MidiNote> want = c.notes;
        if (want.back().key == 0) want = {{0, 480, 60}, want[0]};
        ASSERT_EQ(m.notes.size(), want.size()) << c.what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(m.notes[i].key, want[i].key) << c.what << " note " << i;
            EXPECT_EQ(m.notes[i].on, want[i].on) << c.what << " note " << i;
            EXPECT_EQ(m.notes[i].off, want[i].off) << c.what << " note " << i;
        }
        EXPECT_EQ(m.end, c.end) << c.what;
    }
}

TEST(MidiNotation, TitleTempoProgramBarsAndAnotherPlayer) {
    Dir d;
    // A bar of five quarters, then one of an eighth and two quarters.
    write_score(d / "S.MUS", run_of({0x21, 0x22, 0x23, 0x24, 0x25, 0, 0x61, 0x22, 0x23}));
    Ran r = run({app("tbconv"), d / "S.MUS", "-o", d / "s.mid", "--speed", "99", "--title", "小星星"});
    ASSERT_EQ(r.status, 0) << r.err;
    Midi m = read_midi(d / "s.mid");
    EXPECT_EQ(m.tempo, 104000);  // beat 104 ms, no gaps at the top speed
    std::string all;  // midicsv writes bytes above 0x7E as octal escapes
    for (auto& row : m.rows) {
        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] == '\\' && i + 3 < row.size() && isdigit((unsigned char)row[i + 1])) {
                all += char(std::stoi(row.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                all += row[i];
            }
        all += "\n";
    }
    EXPECT_NE(all.find("Title_t, \"小星星\""), std::string::npos) << all;
    EXPECT_NE(all.find("Program_c, 0, 80"), std::string::npos);
    EXPECT_NE(all.find("0, Time_signature, 5, 2"), std::string::npos);
    EXPECT_NE(all.find("2400, Time_signature, 5, 3"), std::string::npos);

    // timidity renders it to sound: about 2.5 quarters and 5 at 104 ms.
    Ran t = run({"timidity", "-Ow", "-o", d / "s.wav", d / "s.mid"});
    ASSERT_EQ(t.status, 0) << t.err;
    Ran len = run({"soxi", "-D", d / "s.wav"});
    EXPECT_GT(std::stod(len.out), 0.7);
    Ran stat = run({"sox", d / "s.wav", "-n", "stat"});
    EXPECT_NE(stat.err.find("Maximum amplitude"), std::string::npos);
    EXPECT_EQ(stat.err.find("Maximum amplitude:     0.000000"), std::string::npos) << stat.err;
}

// ---- played timing, against the real program ----

TEST(MidiPlayed, EqualsWhatTonebookSounds) {
    // Every 8-bit cell code in turn, then the 16-bit ones a crafted file may hold.
    Score every;
    for (int v = 0; v < 256; ++v) every.cells[size_t(v)] = uint16_t(v);
    for (uint16_t v : {0x100, 0x121, 0x7FFF, 0x8021, 0xFFFF}) every.cells[300 + v % 7] = v;
    // Holds: across slot 5, after short notes, rests and gaps, long runs.
    Score holds = run_of({0x21, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x22, 0x63, 0x10, 0x20, 0x10,
                          0x10, 0x24, 0, 0x10, 0x60, 0x10, 0x31, 0x10, 0x10, 0, 0, 0x95, 0x10, 0x22});
    // Pages: empty ones, one of only negative values, the last one.
    Score pages = score_of({{0, 11, 5, 0x27}, {3, 0, 0, 0x8027}, {3, 6, 2, 0xFFFF}, {7, 4, 3, 0x10},
                            {7, 4, 4, 0x10}, {23, 11, 4, 0x37}, {23, 11, 5, 0x10}});
    struct Case {
        const char* what;
        const Score* score;
        int speed;
    };
    const Case cases[] = {
        {"every code", &every, 44}, {"every code", &every, 99}, {"holds", &holds, 1},
        {"holds", &holds, 44},      {"holds", &holds, 90},      {"pages", &pages, 60},
    };
    for (auto& c : cases) {
        std::string what = std::string(c.what) + " at speed " + std::to_string(c.speed);
        Dir d;
        write_score(d / "SONG.MUS", *c.score);
        Ran x = run({app("tbconv"), d / "SONG.MUS", "-o", d / "s.mid", "--timing", "played", "--speed",
                     std::to_string(c.speed)});
        ASSERT_EQ(x.status, 0) << what << x.err;
        Midi m = read_midi(d / "s.mid");
        ASSERT_GT(m.division, 0) << what;
        ASSERT_EQ(m.tempo % m.division, 0) << what << ": a tick is a whole number of microseconds";
        const long us_per_tick = m.tempo / m.division;

        // tonebook loads the score (F3, current drive, the one file), is set
        // to the speed and plays it; the run lasts as long as the file says.
        std::string keys = "Enter Tab F3 Enter Enter";
        for (int s = 44; s < c.speed; ++s) keys += " +";
        for (int s = 44; s > c.speed; --s) keys += " -";
        // (The keys arrive at once; the title screen and loading come first.)
        keys += " Space wait:" + std::to_string(m.end * us_per_tick / 1000 + 20000);
        Ran t = run({app("tonebook"), "--headless", "--dir", d.path(), "--keys", keys, "--audio-trace",
                     d / "t.tsv"});
        ASSERT_EQ(t.status, 0) << what << t.err;
        auto tones = read_trace(d / "t.tsv");
        // Playback starts when the click of the Space key (800 Hz) ends.
        size_t space = tones.size();
        while (space > 0 && tones[space - 1].divisor != 1491) --space;
        ASSERT_GT(space, 0u) << what;
        uint64_t t0 = tones[space - 1].start + tones[space - 1].dur;
        std::vector<Tone> played(tones.begin() + long(space), tones.end());

        ASSERT_EQ(played.size(), m.notes.size()) << what;
        ASSERT_FALSE(played.empty()) << what;
        for (size_t i = 0; i < played.size(); ++i) {
            const MidiNote& n = m.notes[i];
            EXPECT_EQ(played[i].divisor, divisor_of_key(n.key)) << what << " note " << i;
            EXPECT_EQ(played[i].start - t0, uint64_t(n.on * us_per_tick)) << what << " note " << i;
            EXPECT_EQ(played[i].dur, uint64_t((n.off - n.on) * us_per_tick)) << what << " note " << i;
        }
    }
}

}  // namespace
