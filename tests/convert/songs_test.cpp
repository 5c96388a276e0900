// The demo songs: each .MUS is its text typed in songs/, and tonebook plays
// it at the pitches and lengths the text writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "convert/jianpu_text.h"
#include "tests/support/pc_fixture.h"

namespace fs = std::filesystem;
using namespace tbscore;

namespace {

const fs::path kSongs = fs::path(TB_SOURCE_DIR) / "songs";

// Only names ending in upper-case .TXT count. The sort matters because a directory is listed in no
// fixed order, and the tests should visit the songs in the same order on every run.
std::vector<fs::path> song_texts() {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(kSongs))
        if (e.path().extension() == ".TXT") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

struct Expect {
    double hz;
    uint64_t dur_us;
};

// What the text says should sound at the start speed (beat 324 ms, short
// note 157 ms): equal-tempered pitches from A4 = 440 Hz.
std::vector<Expect> expected_notes(const Score& s) {
    // Semitones above the octave's 1, indexed by degree: 3 is 4 semitones up and 4 only 5.
    static const int semis[8] = {0, 0, 2, 4, 5, 7, 9, 11};
    std::vector<Expect> out;
    for (int p = 0; p < kPages; ++p)
        for (int b = 0; b < kBars; ++b)
            for (int k = 0; k < kSlots; ++k) {
                uint16_t v = s.at(p, b, k);
                if (!is_note(v)) continue;
                // The cell 0x26, octave 2 and degree 6, gives 36 + 24 + 9 = 69, which is A4; a
                // sharp adds one semitone.
                int key = 36 + 12 * octave_of(v) + semis[degree_of(v)] + ((v & kSharp) ? 1 : 0);
                // Holds are counted up to the end of the bar, so one at the start of the next bar
                // does not lengthen this note.
                int beats = 1;
                while (k + beats < kSlots && s.at(p, b, k + beats) == kHold) ++beats;
                // A note with two holds lasts 3 x 324000 = 972000 us, while an underlined one
                // takes 157000 whatever follows it.
                out.push_back({440.0 * std::pow(2.0, (key - 69) / 12.0), (v & kUnderline) ? 157000u : 324000u * beats});
            }
    return out;
}

TEST(DemoSongs, EachScoreIsItsTextAndHasAnOrigin) {
    auto texts = song_texts();
    // Without this, an empty folder would let the loop below pass with nothing checked.
    ASSERT_GE(texts.size(), 4u);
    std::ifstream prov(kSongs / "PROVENANCE.md");
    std::string provenance((std::istreambuf_iterator<char>(prov)), {});
    for (auto& t : texts) {
        std::string name = t.stem().string();
        // Eight upper-case characters at most, as DOS file names allow.
        EXPECT_LE(name.size(), 8u);
        EXPECT_EQ(name, [&] { std::string u = name; for (auto& c : u) c = char(std::toupper(c)); return u; }());
        Score from_text, from_file;
        auto r = read_jianpu_text(t.string(), from_text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.headers.title) << name;
        auto m = read_mus((kSongs / (name + ".MUS")).string(), from_file);
        ASSERT_TRUE(m.ok) << m.error;
        EXPECT_TRUE(m.warnings.empty());
        EXPECT_EQ(from_file, from_text) << name << ".MUS is not its text";
        EXPECT_NE(provenance.find(name + ".MUS"), std::string::npos) << name << " has no origin in PROVENANCE.md";
    }
}

TEST(DemoSongs, TonebookPlaysTheNotesTheTextWrites) {
    for (auto& t : song_texts()) {
        std::string name = t.stem().string();
        Score s;
        ASSERT_TRUE(read_jianpu_text(t.string(), s).ok);
        auto want = expected_notes(s);
        ASSERT_FALSE(want.empty());

        // The song as the only score on drive C:, loaded with F3 and played.
        testpc::PC pc;
        fs::copy_file(kSongs / (name + ".MUS"), pc.c.file(name + ".MUS"));
        pc.keys("Enter F3 Enter Enter Tab Space wait:90000 Esc wait:3000 Enter");
        pc.run_program("TONEBOOK");
        auto tl = pc.tones();
        // The speaker's timer runs at 1193182 Hz, so divisor 2712 sounds at about 440 Hz. The 0.6%
        // margin absorbs the rounding to a whole divisor yet stays far below a semitone, which is
        // nearly 6%. Lengths must match exactly.
        auto close = [](const pc::PitSpeaker::Tone& tone, const Expect& e) {
            double hz = 1193182.0 / tone.divisor;
            return std::fabs(hz - e.hz) / e.hz < 0.006 && tone.dur_us == e.dur_us;
        };
        // Tones before the first match in both pitch and length are skipped, and the song is
        // compared from there.
        size_t first = 0;
        while (first < tl.size() && !close(tl[first], want[0])) ++first;
        ASSERT_LT(first, tl.size()) << name << ": its first note is never heard";
        // This must stop the test, since the loop below indexes tl without a check of its own.
        // Tones after the last expected note are not looked at.
        ASSERT_GE(tl.size() - first, want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE(close(tl[first + i], want[i]))
                << name << " note " << i + 1 << ": heard " << 1193182.0 / tl[first + i].divisor << " Hz for "
                << tl[first + i].dur_us << " us, the text writes " << want[i].hz << " Hz for " << want[i].dur_us;
    }
}

}  // namespace
