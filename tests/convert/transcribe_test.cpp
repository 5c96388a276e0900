// Scores from sound, through tbconv: our own speaker's sound comes back as
// the same notes and rests; a piano, a flute and a voice-like tone rendered
// by FluidSynth from our MIDI come back nearly whole; hostile sound gets a
// clear message or an honest best effort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "convert/jianpu_text.h"
#include "convert/score.h"
#include "tools.h"

namespace fs = std::filesystem;
using namespace tbscore;

namespace {

const fs::path kSongs = fs::path(TB_SOURCE_DIR) / "songs";
const std::string kTbconv = std::string(TB_BUILD_DIR) + "/apps/tbconv";
const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Runs a shell command line, its output and errors captured.
testpc::Ran sh(const std::string& cmd, const fs::path&) { return testpc::sh(cmd); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class Transcribe : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tbtr-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }
    fs::path dir;
};

// A melody as the grid reads it: notes (MIDI key, length in eighths: a
// quarter with n holds is 2n + 2, an underlined note 1) and rests (key 0).
struct Item {
    int key, eighths;
    friend bool operator==(const Item&, const Item&) = default;
};

std::vector<Item> melody(const Score& s) {
    static const int semis[8] = {0, 0, 2, 4, 5, 7, 9, 11};
    std::vector<Item> out;
    for (int p = 0; p < kPages; ++p)
        for (int b = 0; b < kBars; ++b)
            for (int k = 0; k < kSlots; ++k) {
                uint16_t v = s.at(p, b, k);
                if (v == kRest || v == kShortRest) {
                    out.push_back({0, v == kRest ? 2 : 1});
                } else if (is_note(v)) {
                    int key = 36 + 12 * octave_of(v) + semis[degree_of(v)] + ((v & kSharp) ? 1 : 0);
                    int n = 1;
                    while (k + n < kSlots && s.at(p, b, k + n) == kHold) ++n;
                    out.push_back({key, (v & kUnderline) ? 1 : 2 * n});
                }
            }
    return out;
}

// How many notes of want come back in got, with pitch and length, in order
// (the longest common run of items).
int notes_matched(const std::vector<Item>& want, const std::vector<Item>& got) {
    std::vector<std::vector<int>> d(want.size() + 1, std::vector<int>(got.size() + 1));
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t j = 0; j < got.size(); ++j)
            d[i + 1][j + 1] = std::max({d[i][j + 1], d[i + 1][j], d[i][j] + (want[i] == got[j] && want[i].key)});
    return d[want.size()][got.size()];
}

int note_count(const std::vector<Item>& m) {
    int n = 0;
    for (auto& i : m) n += i.key != 0;
    return n;
}

Score read_score(const fs::path& p) {
    Score s;
    auto r = read_mus(p.string(), s);
    EXPECT_TRUE(r.ok) << p << ": " << r.error;
    return s;
}

// The demo songs and a score with every kind of cell, sharps and octaves.
std::vector<std::pair<std::string, Score>> test_scores() {
    std::vector<std::pair<std::string, Score>> out;
    for (auto name : {"TWINKLE", "FRERE", "ODETOJOY", "MOLIHUA", "MARYLAMB"}) {
        Score s;
        auto r = read_mus((kSongs / (std::string(name) + ".MUS")).string(), s);
        if (r.ok) out.push_back({name, s});
    }
    Score mix;
    auto r = parse_jianpu_text("1 2 3 4 5 6 | 5 - 3_ 3_ 0 1 | #4 5, 6' - - 0_ | 1 1 1 1 2 2 |\n"
                               "7, 1 #1 2 #2 3 | 0_ 5_ 6_ 7_ 1' - |",
                               mix);
    EXPECT_TRUE(r.ok) << r.error;
    out.push_back({"MIX", mix});
    return out;
}

// Our MIDI of a score, its instrument set to a General MIDI program, with
// optional pitch-wheel vibrato (cents at 5 Hz) and a drift (cents over the
// whole tune), rendered by FluidSynth; optional white noise 20 dB under it.
bool render_instrument(const fs::path& mus, const fs::path& wav, int program, int speed, double vibrato,
                       double drift, bool noise, const fs::path& dir) {
    auto mid = dir / "x.mid", csv = dir / "x.csv", csv2 = dir / "y.csv", mid2 = dir / "y.mid";
    if (sh(kTbconv + " " + q(mus) + " -o " + q(mid) + " --speed " + std::to_string(speed), dir).status) return false;
    if (sh("midicsv " + q(mid) + " " + q(csv), dir).status) return false;
    std::ifstream in(csv);
    std::vector<std::string> lines;
    std::string line;
    int track = 0;
    long end = 0, division = 480, tempo = 500000;
    while (std::getline(in, line)) {
        if (line.find("Program_c") != std::string::npos) continue;
        if (line.find("Header") != std::string::npos) division = std::stol(line.substr(line.rfind(',') + 1));
        if (line.find(", Tempo,") != std::string::npos) tempo = std::stol(line.substr(line.rfind(',') + 1));
        if (line.find("Note_on_c") != std::string::npos && !track) track = std::stoi(line);
        if (line.find("End_track") != std::string::npos) end = std::max(end, std::stol(line.substr(line.find(',') + 1)));
        lines.push_back(line);
    }
    std::ofstream out(csv2);
    for (auto& l : lines) {
        if (l.find("Start_track") != std::string::npos && std::stoi(l) == track) {
            out << l << "\n" << track << ", 0, Program_c, 0, " << program << "\n";
            if (vibrato || drift)
                for (long t = 0; t <= end; t += 10) {
                    double sec = double(t) * tempo / division / 1e6;
                    double cents = vibrato * std::sin(2 * M_PI * 5 * sec) + drift * double(t) / double(end);
                    int v = std::clamp(int(std::lround(8192 + cents / 200 * 8192)), 0, 16383);
                    out << track << ", " << t << ", Pitch_bend_c, 0, " << v << "\n";
                }
            continue;
        }
        out << l << "\n";
    }
    out.close();
    // csvmidi wants each track's events in time order.
    if (sh("(grep ', Header,' " + q(csv2) + "; grep -v ', Header,\\|End_of_file' " + q(csv2) +
               " | sort -t, -k1,1n -k2,2n -s; echo '0, 0, End_of_file') > " + q(dir / "z.csv") + " && csvmidi " +
               q(dir / "z.csv") + " " + q(mid2),
           dir)
            .status)
        return false;
    auto dry = noise ? dir / "dry.wav" : wav;
    if (sh("fluidsynth -ni -R 0 -C 0 -g 0.8 -r 48000 -F " + q(dry) + " " + kSoundFont + " " + q(mid2), dir).status)
        return false;
    if (!noise) return true;
    auto st = sh("sox " + q(dry) + " -n stat", dir);
    auto at = st.err.find("RMS     amplitude:");
    if (at == std::string::npos) return false;
    double rms = std::stod(st.err.substr(at + 18));
    // White noise of full scale has an RMS of 0.577.
    char vol[32];
    std::snprintf(vol, sizeof vol, "%.5f", rms / 10 / 0.577);
    auto len = sh("soxi -D " + q(dry), dir).out;
    return sh("sox -R -n -r 48000 -c 2 " + q(dir / "noise.wav") + " synth " + len.substr(0, len.find('\n')) +
                  " whitenoise vol " + vol + " && sox -m " + q(dry) + " " + q(dir / "noise.wav") + " " + q(wav),
              dir)
               .status == 0;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

TEST_F(Transcribe, OurSpeakerComesBackAsTheSameNotesAndRests) {
    // Speeds up to 85: from 90 on the player leaves no gap between cells,
    // so two equal notes in a row sound as one.
    for (auto& [name, score] : test_scores())
        for (int speed : {20, 44, 75, 85}) {
            SCOPED_TRACE(name + " at speed " + std::to_string(speed));
            auto mus = dir / "IN.MUS", wav = dir / "in.wav", back = dir / "BACK.MUS";
            std::string err;
            ASSERT_TRUE(write_file_atomic(mus.string(), mus_bytes(score), err)) << err;
            ASSERT_EQ(sh(kTbconv + " " + q(mus) + " -o " + q(wav) + " --speed " + std::to_string(speed), dir).status, 0);
            auto r = sh(kTbconv + " " + q(wav) + " -o " + q(back), dir);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(melody(read_score(back)), melody(score));
        }
}

TEST_F(Transcribe, FullBarsComeBackCellForCell) {
    Score s;
    ASSERT_TRUE(parse_jianpu_text("1 2 3 4 5 6 | 5 - - 3_ 3_ 0 | #4 5, 6' - 0_ 1 |\n7, 1 #1 2 #2 3 | 0_ 5_ 6_ 7_ 1' - |", s).ok);
    auto mus = dir / "IN.MUS", wav = dir / "in.wav", back = dir / "BACK.MUS";
    std::string err;
    ASSERT_TRUE(write_file_atomic(mus.string(), mus_bytes(s), err));
    for (int speed : {30, 60}) {
        ASSERT_EQ(sh(kTbconv + " " + q(mus) + " -o " + q(wav) + " --speed " + std::to_string(speed), dir).status, 0);
        auto r = sh(kTbconv + " " + q(wav) + " -o " + q(back) + " --report", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_score(back), s) << jianpu_text(read_score(back));
        // The report: a line per note with its onset, length, pitch, cents and cell.
        EXPECT_NE(r.out.find("timing: played at speed " + std::to_string(speed)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("its cells are written as they are"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\t0xA4\n"), std::string::npos) << r.out;
    }
}

// The figures of how well it hears, for the README: notes back with pitch
// and length, out of all notes.
struct Heard {
    int right = 0, all = 0;
    double share() const { return all ? double(right) / all : 0; }
};

using Scores = std::vector<std::pair<std::string, Score>>;

Heard hear_all(const fs::path& dir, int program, double vibrato, double drift, bool noise,
               const Scores& scores = test_scores()) {
    Heard h;
    for (auto& [name, score] : scores)
        for (int speed : {44, 60}) {
            auto mus = dir / "IN.MUS", wav = dir / "in.wav", back = dir / "BACK.MUS";
            std::string err;
            write_file_atomic(mus.string(), mus_bytes(score), err);
            EXPECT_TRUE(render_instrument(mus, wav, program, speed, vibrato, drift, noise, dir)) << name;
            auto want = melody(score);
            h.all += note_count(want);
            auto r = sh(kTbconv + " " + q(wav) + " -o " + q(back), dir);
            int right = r.status == 0 ? notes_matched(want, melody(read_score(back))) : 0;
            std::printf("  %s at speed %d: %d of %d notes\n", name.c_str(), speed, right, note_count(want));
            h.right += right;
        }
    return h;
}

// Tunes nobody chose, so that the figures above are not the demo songs'
// alone: eight bars of six cells each, steps and leaps over the three
// octaves, a note repeated one time in four, eighths, holds and rests.
Scores random_tunes(int count) {
    std::mt19937 rng(19);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    Scores out;
    for (int t = 0; t < count; ++t) {
        std::string text, prev;
        auto note = [&] {
            if (prev.empty() || pick(4)) prev = std::string(1, char('1' + pick(7))) + (const char*[]){"", "", "", ",", "'"}[pick(5)];
            return prev;
        };
        for (int bar = 0; bar < 8; ++bar) {
            for (int left = 6; left > 0;) {
                int r = pick(20);
                if (r < 11) {
                    text += note() + " ", left -= 1;
                } else if (r < 15 && left >= 2) {
                    text += note() + "_ " + note() + "_ ", left -= 2;
                } else if (r < 18 && left >= 2) {
                    int n = 2 + (left >= 3 ? pick(2) : 0);
                    text += note(), left -= n;
                    while (--n) text += " -";
                    text += " ";
                } else if (r < 19 || left < 2) {
                    text += "0 ", left -= 1, prev.clear();
                } else {
                    text += "0_ " + note() + "_ ", left -= 2;
                }
            }
            text += bar == 3 ? "|\n" : "| ";
        }
        Score s;
        auto r = parse_jianpu_text(text, s);
        EXPECT_TRUE(r.ok) << r.error << "\n" << text;
        out.push_back({"tune " + std::to_string(t + 1), s});
    }
    return out;
}

TEST_F(Transcribe, RandomTunesComeBackMostly) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    Scores tunes = random_tunes(6);
    Heard piano = hear_all(dir, 0, 0, 0, false, tunes), flute = hear_all(dir, 73, 0, 0, false, tunes),
          voice = hear_all(dir, 73, 30, 40, true, tunes);
    std::printf("random tunes: piano %d of %d (%.1f %%), flute %d of %d (%.1f %%), voice-like %d of %d (%.1f %%)\n",
                piano.right, piano.all, 100 * piano.share(), flute.right, flute.all, 100 * flute.share(), voice.right,
                voice.all, 100 * voice.share());
    // Harder than the songs: wide leaps (a stray note an octave off at the
    // joint), notes under the flute's range, release tails in short rests.
    EXPECT_GE(piano.share(), 0.80);
    EXPECT_GE(flute.share(), 0.85);
    EXPECT_GE(voice.share(), 0.90);
}

TEST_F(Transcribe, RealInstrumentsComeBackNearlyWhole) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    Heard piano = hear_all(dir, 0, 0, 0, false), flute = hear_all(dir, 73, 0, 0, false);
    std::printf("piano: %d of %d notes (%.1f %%); flute: %d of %d notes (%.1f %%)\n", piano.right, piano.all,
                100 * piano.share(), flute.right, flute.all, 100 * flute.share());
    // The flute is not struck again for a repeated note: only its overtones
    // tell the fresh attack.
    EXPECT_GE(piano.share(), 0.95);
    EXPECT_GE(flute.share(), 0.95);
}

TEST_F(Transcribe, AVoiceLikeMelodyWithVibratoDriftAndNoise) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    Heard voice = hear_all(dir, 73, 30, 40, true);
    std::printf("vibrato +-30 cents, drift 40 cents, noise -20 dB: %d of %d notes (%.1f %%)\n", voice.right,
                voice.all, 100 * voice.share());
    EXPECT_GE(voice.share(), 0.90);
}

// Our own MIDI as FluidSynth plays it (General MIDI 80, the square lead: two
// detuned squares whose level beats, falling into a notch once or more in
// every held note) comes back as its notes, not split at every notch.
TEST_F(Transcribe, OurOwnMidiOnItsSquareLeadComesBackNoteForNote) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    for (auto name : {"FRERE", "ODETOJOY"}) {
        SCOPED_TRACE(name);
        auto mid = dir / "x.mid", wav = dir / "x.wav", back = dir / "BACK.MUS";
        ASSERT_EQ(sh(kTbconv + " " + q(kSongs / (std::string(name) + ".MUS")) + " -o " + q(mid), dir).status, 0);
        ASSERT_EQ(sh("fluidsynth -ni -q -F " + q(wav) + " " + kSoundFont + " " + q(mid), dir).status, 0);
        auto r = sh(kTbconv + " " + q(wav) + " -o " + q(back), dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<int> want, got;
        for (auto& i : melody(read_score(kSongs / (std::string(name) + ".MUS"))))
            if (i.key) want.push_back(i.key);
        for (auto& i : melody(read_score(back)))
            if (i.key) got.push_back(i.key);
        // The pitches in order (the longest common run).
        std::vector<std::vector<size_t>> d(want.size() + 1, std::vector<size_t>(got.size() + 1));
        for (size_t i = 0; i < want.size(); ++i)
            for (size_t j = 0; j < got.size(); ++j)
                d[i + 1][j + 1] = std::max({d[i][j + 1], d[i + 1][j], d[i][j] + (want[i] == got[j])});
        EXPECT_LE(got.size(), want.size() * 115 / 100);
        EXPECT_GE(d[want.size()][got.size()], want.size() * 85 / 100) << got.size() << " notes heard";
    }
}

// tbconv's own MIDI ends each note at the tick the next begins: a note
// struck again with no gap, as FluidSynth plays that MIDI (its square
// lead, whose attack is clear), is two notes, not one held (Mo Li Hua's
// second bar, "6_ 1'_ 1'_ 6_").
TEST_F(Transcribe, ANoteStruckAgainWithNoGapIsTwoNotes) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    auto mid = dir / "m.mid", wav = dir / "m.wav", back = dir / "m.txt";
    ASSERT_EQ(sh(kTbconv + " " + q(kSongs / "MOLIHUA.TXT") + " -o " + q(mid), dir).status, 0);
    ASSERT_EQ(sh("fluidsynth -ni -q -r 44100 -F " + q(wav) + " " + kSoundFont + " " + q(mid), dir).status, 0);
    auto r = sh(kTbconv + " " + q(wav) + " -o " + q(back), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(back);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("6_ 1'_ 1'_ 6_"), std::string::npos) << text;
}

// What tbconv heard is a score tonebook loads (F3, the current drive, the one
// file) and plays note for note.
TEST_F(Transcribe, TheScoreHeardOpensInTonebookAndPlays) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    Score twinkle = test_scores().front().second;
    auto mus = dir / "IN.MUS", wav = dir / "in.wav", song = dir / "song" / "SONG.MUS";
    std::string err;
    ASSERT_TRUE(write_file_atomic(mus.string(), mus_bytes(twinkle), err)) << err;
    ASSERT_TRUE(render_instrument(mus, wav, 73, 60, 0, 0, false, dir));
    fs::create_directories(song.parent_path());
    auto r = sh(kTbconv + " " + q(wav) + " -o " + q(song), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto heard = melody(read_score(song));
    ASSERT_GT(note_count(heard), 30);

    auto t = sh(std::string(TB_BUILD_DIR) + "/apps/tonebook --headless --dir " + q(song.parent_path()) +
                    " --keys 'Enter Tab F3 Enter Enter Space wait:60000' --audio-trace " + q(dir / "t.tsv"),
                dir);
    ASSERT_EQ(t.status, 0) << t.err;
    auto tones = tbtest::read_trace((dir / "t.tsv").string());
    // Playback starts when the click of the Space key (800 Hz) ends.
    size_t space = tones.size();
    while (space > 0 && tones[space - 1].divisor != 1491) --space;
    ASSERT_GT(space, 0u);
    std::vector<uint32_t> played, want;
    for (size_t i = space; i < tones.size(); ++i) played.push_back(tones[i].divisor);
    for (auto& n : heard)
        if (n.key) want.push_back(tbtest::divisor_of_key(n.key));
    EXPECT_EQ(played, want);
}

TEST_F(Transcribe, HostileSoundGetsAClearAnswer) {
    struct Case {
        const char* what;
        std::string make;  // sox command line writing in.wav
        bool score;        // a score comes out (a best effort), else an error
        const char* says;  // in stderr
    };
    auto in = q(dir / "in.wav");
    std::string tune = "sox -n -r 48000 " + q(dir / "a.wav") + " synth 0.5 square 262 && sox -n -r 48000 " +
                       q(dir / "b.wav") + " synth 0.5 square 392 && sox " + q(dir / "a.wav") + " " + q(dir / "b.wav") +
                       " " + q(dir / "a.wav") + " ";
    std::vector<Case> cases = {
        {"silence", "sox -n -r 48000 " + in + " trim 0 3", false, "no melody heard: the file holds silence"},
        {"noise", "sox -R -n -r 48000 " + in + " synth 3 whitenoise vol 0.5", false, "no melody"},
        {"a chord", "sox -n -r 48000 " + in + " synth 2 sine 262 sine 330 sine 392 remix -", false,
         "more than one note at once"},
        // At this rate the chord's tones line up for a moment now and then.
        {"a chord at 44.1 kHz", "sox -n -r 44100 " + in + " synth 2 sine 262 sine 330 sine 392 remix -", false,
         "more than one note at once"},
        {"clipped", tune + "-r 48000 " + in + " gain 30", true, "clipped"},
        {"8 kHz", tune + in + " rate 8000", true, ""},
        {"too low a rate", "sox -n -r 2000 " + in + " synth 1 sine 300", false, "too low"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "in.wav");
        fs::remove(dir / "OUT.MUS");
        ASSERT_EQ(sh(c.make, dir).status, 0);
        auto r = sh(kTbconv + " " + in + " -o " + q(dir / "OUT.MUS"), dir);
        EXPECT_EQ(r.status == 0, c.score) << r.err;
        EXPECT_EQ(fs::exists(dir / "OUT.MUS"), c.score);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.score && r.status == 0) {
            EXPECT_GT(note_count(melody(read_score(dir / "OUT.MUS"))), 0);
        }
    }
    // Bytes that are no sound at all.
    std::ofstream(dir / "junk.wav") << "RIFF but not really";
    auto r = sh(kTbconv + " " + q(dir / "junk.wav") + " -o " + q(dir / "OUT.MUS"), dir);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(fs::exists(dir / "OUT.MUS"));
    EXPECT_NE(r.err.find("sound"), std::string::npos) << r.err;
}

// A sound that is not one clear melody gets one line that says where and
// what was unclear, and nothing is written; with --force the notes heard
// are written, the line said as a warning. Each case is four seconds of a
// clear tune, then half a second of silence and the unclear part from 0:04.5
// on; the tune alone passes.
TEST_F(Transcribe, AnUnclearSoundIsNamedAndWrittenOnlyWhenForced) {
    // (-R: the same noise at every run)
    auto tone = [&](const std::string& name, const std::string& synth) {
        return "sox -R -n -r 44100 " + q(dir / name) + " synth " + synth;
    };
    std::string tune = tone("t1.wav", "0.5 square 262") + " && " + tone("t2.wav", "0.5 square 330") + " && " +
                       tone("t3.wav", "0.5 square 392") + " && " + tone("t4.wav", "0.5 square 523") + " && sox " +
                       q(dir / "t1.wav") + " " + q(dir / "t2.wav") + " " + q(dir / "t3.wav") + " " + q(dir / "t4.wav") +
                       " " + q(dir / "t3.wav") + " " + q(dir / "t2.wav") + " " + q(dir / "t1.wav") + " " +
                       q(dir / "t1.wav") + " " + q(dir / "tune.wav") + " gain -6";
    ASSERT_EQ(sh(tune, dir).status, 0);
    auto after_tune = [&](const std::string& part) {
        return part + " && sox " + q(dir / "tune.wav") + " " + q(dir / "part.wav") + " " + q(dir / "in.wav") +
               " pad 0 0 pad 0.5@4";
    };
    // A drum loop on General MIDI's channel 10: kick, snare, eighths on the hi-hat.
    std::string drums = "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n";
    for (int bar = 0; bar < 3; ++bar)
        for (int e = 0; e < 8; ++e) {
            int at = bar * 1920 + e * 240;
            int key = e % 4 == 0 ? 36 : e % 4 == 2 ? 38 : 42;
            drums += "1, " + std::to_string(at) + ", Note_on_c, 9, " + std::to_string(key) + ", 100\n1, " +
                     std::to_string(at + 120) + ", Note_off_c, 9, " + std::to_string(key) + ", 0\n";
        }
    drums += "1, 5760, End_track\n0, 0, End_of_file\n";
    std::ofstream(dir / "drums.csv") << drums;
    bool fluid = have("fluidsynth") && have("csvmidi") && fs::exists(kSoundFont);
    struct Case {
        const char* what;
        std::string make;   // writes in.wav
        const char* says;   // the line's what; "" for a clear tune
    };
    std::vector<Case> cases = {
        {"a clear tune", "cp " + q(dir / "tune.wav") + " " + q(dir / "in.wav"), ""},
        {"then chords", after_tune(tone("part.wav", "4 square 262 square 330 square 392 remix - gain -10")),
         "more than one note at once"},
        {"then noise", after_tune(tone("part.wav", "4 whitenoise vol 0.3")), "no clear pitch (noise)"},
    };
    if (fluid)
        cases.push_back({"then a drum loop",
                         after_tune("csvmidi " + q(dir / "drums.csv") + " " + q(dir / "drums.mid") +
                                    " && fluidsynth -ni -q -r 44100 -F " + q(dir / "d.wav") + " " + kSoundFont + " " +
                                    q(dir / "drums.mid") + " && sox " + q(dir / "d.wav") + " -c 1 " +
                                    q(dir / "part.wav")),
                         "struck sounds without a pitch (drums)"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "OUT.MUS");
        ASSERT_EQ(sh(c.make, dir).status, 0);
        auto r = sh(kTbconv + " " + q(dir / "in.wav") + " -o " + q(dir / "OUT.MUS"), dir);
        if (!*c.says) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("clear melody"), std::string::npos) << r.err;
            EXPECT_GE(note_count(melody(read_score(dir / "OUT.MUS"))), 7);
            continue;
        }
        // One line: what and where.
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(dir / "OUT.MUS"));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("not one clear melody: 0:04-"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
        auto f = sh(kTbconv + " " + q(dir / "in.wav") + " -o " + q(dir / "OUT.MUS") + " --force", dir);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_NE(f.err.find("warning: "), std::string::npos) << f.err;
        EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
        ASSERT_TRUE(fs::exists(dir / "OUT.MUS"));
        // The tune's own notes are there.
        EXPECT_GE(note_count(melody(read_score(dir / "OUT.MUS"))), 7);
    }
}

// Several notes at once on a piano, where YIN hears one of them clearly
// (the root of each chord, the tune over them, the upper voice) and the
// notes come out as a tune: refused all the same, the stretch named, and
// written with --force. The tune over the chords, alone, passes. Rendered
// by FluidSynth from MIDI at 100 quarters a minute.
// A clarinet's long notes ring on after they end (its release, the room):
// one note dying away, not several at once. Followed by noise, the take
// is refused for the noise alone.
TEST_F(Transcribe, ALongNotesReleaseIsNotSeveralNotes) {
    if (!have("fluidsynth") || !have("csvmidi") || !have("midicsv") || !fs::exists(kSoundFont))
        GTEST_SKIP() << "fluidsynth, midicsv or its General MIDI soundfont missing";
    std::ofstream(dir / "tune.txt") << "1, 3, 5, 1 | 5 - 3 - | 1 - - - | 1 - - - |\n";
    ASSERT_EQ(sh(kTbconv + " " + q(dir / "tune.txt") + " -o " + q(dir / "tune.mid") + " && midicsv " +
                     q(dir / "tune.mid") + " | sed 's/Program_c, 0, [0-9]*/Program_c, 0, 71/; s/Tempo, [0-9]*/Tempo, "
                     "600000/' > " + q(dir / "tune.csv") + " && csvmidi " + q(dir / "tune.csv") + " " +
                     q(dir / "cl.mid") + " && fluidsynth -ni -q -r 44100 -F " + q(dir / "cl.wav") + " " + kSoundFont +
                     " " + q(dir / "cl.mid") + " && sox -R -n -r 44100 -c 2 " + q(dir / "noise.wav") +
                     " synth 4 whitenoise vol 0.3 && sox " + q(dir / "cl.wav") + " " + q(dir / "noise.wav") + " " +
                     q(dir / "then.wav") + " pad 0 0 pad 0.5@11.6",
                 dir)
                  .status,
              0);
    auto r = sh(kTbconv + " " + q(dir / "cl.wav") + " -o " + q(dir / "out.txt"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("clear melody"), std::string::npos) << r.err;
    r = sh(kTbconv + " " + q(dir / "then.wav") + " -o " + q(dir / "then.txt"), dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("not one clear melody: 0:12-0:17: no clear pitch (noise); nothing written"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("more than one note at once"), std::string::npos) << r.err;
}

TEST_F(Transcribe, SeveralNotesAtOnceOnAPianoAreRefused) {
    if (!have("fluidsynth") || !have("csvmidi") || !fs::exists(kSoundFont))
        GTEST_SKIP() << "fluidsynth, csvmidi or its General MIDI soundfont missing";
    struct Note {
        double at, beats;
        int key;
    };
    // C F G C Am Dm G C, two beats each, around middle C.
    const std::vector<std::vector<int>> chords = {{60, 64, 67}, {60, 65, 69}, {59, 62, 67}, {60, 64, 67},
                                                  {57, 60, 64}, {57, 62, 65}, {59, 62, 67}, {60, 64, 67}};
    std::vector<Note> block, tune, under, voices;
    for (size_t i = 0; i < chords.size(); ++i)
        for (int k : chords[i]) block.push_back({2.0 * double(i), 2, k});
    const int tune_keys[] = {72, 74, 76, 72, 72, 74, 76, 72, 76, 77, 79, 76, 77, 79, 79, 77, 76, 72};
    const double tune_beats[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 2, 0.5, 0.5, 1, 1};
    double t = 0;
    for (size_t i = 0; i < std::size(tune_keys); ++i) tune.push_back({t, tune_beats[i], tune_keys[i]}), t += tune_beats[i];
    under = tune;
    for (size_t i = 0; 2.0 * double(i) < t; ++i)
        for (int k : chords[i % chords.size()]) under.push_back({2.0 * double(i), 2, k - 12});
    // Two voices in quarters, moving in thirds, sixths and contrary motion.
    const int upper[] = {72, 71, 69, 71, 72, 74, 76, 74, 72, 71, 69, 67, 69, 71, 72, 72},
              lower[] = {60, 62, 65, 62, 57, 55, 52, 53, 57, 55, 53, 52, 53, 55, 48, 48};
    for (size_t i = 0; i < std::size(upper); ++i)
        voices.push_back({double(i), 1, upper[i]}), voices.push_back({double(i), 1, lower[i]});

    auto render = [&](const std::vector<Note>& notes) {
        std::vector<std::tuple<int, int, int>> ev;  // tick, on, key
        for (auto& n : notes) {
            ev.emplace_back(int(n.at * 480), 1, n.key);
            ev.emplace_back(int((n.at + n.beats) * 480) - 10, 0, n.key);
        }
        std::sort(ev.begin(), ev.end());
        std::string csv = "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 600000\n1, 0, Program_c, 0, 0\n";
        for (auto& [tick, on, key] : ev)
            csv += "1, " + std::to_string(tick) + (on ? ", Note_on_c, 0, " : ", Note_off_c, 0, ") + std::to_string(key) +
                   (on ? ", 90\n" : ", 0\n");
        csv += "1, " + std::to_string(std::get<0>(ev.back()) + 480) + ", End_track\n0, 0, End_of_file\n";
        std::ofstream(dir / "in.csv") << csv;
        return sh("csvmidi " + q(dir / "in.csv") + " " + q(dir / "in.mid") + " && fluidsynth -ni -q -r 44100 -F " +
                      q(dir / "st.wav") + " " + kSoundFont + " " + q(dir / "in.mid") + " && sox " + q(dir / "st.wav") +
                      " -c 1 " + q(dir / "in.wav"),
                  dir)
                   .status == 0;
    };
    struct Case {
        const char* what;
        const std::vector<Note>& notes;
        const char* from;  // where the stretch named starts, at most; nullptr: a clear tune
    };
    const Case cases[] = {
        {"the tune alone", tune, nullptr},
        {"block chords", block, "0:0"},
        {"the tune over chords", under, "0:0"},
        {"two voices", voices, "0:0"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "OUT.MUS");
        ASSERT_TRUE(render(c.notes));
        auto r = sh(kTbconv + " " + q(dir / "in.wav") + " -o " + q(dir / "OUT.MUS"), dir);
        if (!c.from) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("clear melody"), std::string::npos) << r.err;
            EXPECT_GE(note_count(melody(read_score(dir / "OUT.MUS"))), 16);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(fs::exists(dir / "OUT.MUS"));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(std::string("not one clear melody: ") + c.from), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("more than one note at once (a chord or several voices)"), std::string::npos) << r.err;
        // --report still shows what was heard, note by note, and why nothing
        // is written; stderr and the status as without it.
        auto rep = sh(kTbconv + " " + q(dir / "in.wav") + " -o " + q(dir / "x.txt") + " --report", dir);
        EXPECT_EQ(rep.status, 1);
        EXPECT_EQ(rep.err, r.err);
        EXPECT_FALSE(fs::exists(dir / "x.txt"));
        EXPECT_NE(rep.out.find("# onset_s\t"), std::string::npos) << rep.out;
        EXPECT_GT(std::count(rep.out.begin(), rep.out.end(), '\t'), 8 * 7) << rep.out;  // notes' rows
        EXPECT_EQ(rep.out.find("# bar "), std::string::npos) << rep.out;
        EXPECT_NE(rep.out.find("# not one clear melody: " + std::string(c.from)), std::string::npos) << rep.out;
        auto f = sh(kTbconv + " " + q(dir / "in.wav") + " -o " + q(dir / "OUT.MUS") + " --force", dir);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_NE(f.err.find("warning: "), std::string::npos) << f.err;
        EXPECT_NE(f.err.find("more than one note at once"), std::string::npos) << f.err;
        ASSERT_TRUE(fs::exists(dir / "OUT.MUS"));
        EXPECT_GT(note_count(melody(read_score(dir / "OUT.MUS"))), 0);
    }
}

// Written music gets the key heard: a tune in G (with its F#) played on a
// piano comes back as jianpu text in 1=G, its digits G's degrees, and as
// MusicXML with one sharp; the .MUS keeps concert pitch in C's digits.
// (One onset is heard a sixteenth late today and written so, a tie and a
// sixteenth inside the second bar; the bar lines stay where they are.)
TEST_F(Transcribe, TheTextAndTheMusicXmlAreInTheKeyHeard) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    Score s;
    ASSERT_TRUE(parse_jianpu_text("5 6 7 5 | 1' 7 6 - | #4 5 6 #4 | 5 - - - |\n"
                                  "2' 1' 7 6 | 7 1' 2' - | #4 6 1' 7 | 6 #4 5 - |", s).ok);
    auto mus = dir / "IN.MUS", wav = dir / "in.wav";
    std::string err;
    ASSERT_TRUE(write_file_atomic(mus.string(), mus_bytes(s), err)) << err;
    ASSERT_TRUE(render_instrument(mus, wav, 0, 44, 0, 0, false, dir));
    auto r = sh(kTbconv + " " + q(wav) + " -o " + q(dir / "out.txt"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir / "out.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("1=G"), std::string::npos) << text;
    EXPECT_NE(text.find(" 1 2 3 "), std::string::npos) << text;
    ASSERT_EQ(sh(kTbconv + " " + q(wav) + " -o " + q(dir / "out.musicxml"), dir).status, 0);
    std::ifstream x(dir / "out.musicxml");
    std::string xml((std::istreambuf_iterator<char>(x)), {});
    EXPECT_NE(xml.find("<fifths>1</fifths>"), std::string::npos);
    ASSERT_EQ(sh(kTbconv + " " + q(wav) + " -o " + q(dir / "OUT.MUS"), dir).status, 0);
    auto want = melody(s);
    EXPECT_GE(notes_matched(want, melody(read_score(dir / "OUT.MUS"))), note_count(want) - 2);
}

// Triplets among straight beats survive the round trip: jianpu text with
// two triplets, our MIDI of it played on FluidSynth's piano, heard back
// as text with both triplets and the straight beats straight.
TEST_F(Transcribe, TripletsComeBackAsTriplets) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    auto txt = dir / "song.txt", wav = dir / "song.wav";
    std::ofstream(txt) << "1=C 4/4\n1 2 3 4 | 3{5_ 6_ 5_} 4 3 2 | 1 2 3 - | 3{4_ 5_ 4_} 3 2 - | 1 - - - |\n";
    ASSERT_TRUE(render_instrument(txt, wav, 0, 44, 0, 0, false, dir));
    auto r = sh(kTbconv + " " + q(wav) + " -o " + q(dir / "back.txt"), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir / "back.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("4/4 1 2 3 4 | 3{5_ 6_ 5_} 4 3 2 | 1 2 3 - | 3{4_ 5_ 4_} 3 2 - |"), std::string::npos) << text;
    // And as MIDI, read by midicsv: the second bar's notes a third of a
    // quarter (160 of 480 ticks) apart.
    if (!have("midicsv")) return;
    ASSERT_EQ(sh(kTbconv + " " + q(wav) + " -o " + q(dir / "back.mid"), dir).status, 0);
    auto csv = sh("midicsv " + q(dir / "back.mid"), dir);
    ASSERT_EQ(csv.status, 0);
    std::vector<long> onsets;
    std::istringstream lines(csv.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Note_on_c") != std::string::npos && line.substr(line.rfind(',') + 1) != " 0")
            onsets.push_back(std::stol(line.substr(line.find(',') + 1)));
    ASSERT_GE(onsets.size(), 8u) << csv.out;
    EXPECT_EQ(std::vector<long>(onsets.begin() + 4, onsets.begin() + 8), (std::vector<long>{1920, 2080, 2240, 2400}));
}

// Each writer of a recording says its own music: the sheet's writers the
// tempo heard (not the editor's speed the grid plays at, a level away in
// many tunes) and, in the report, the notes as the key heard spells them;
// a dotted quarter, which the grid writes as a quarter and a short rest,
// and the key, which its sounding pitches in 1=C's digits leave out, are
// said for the .MUS alone.
TEST_F(Transcribe, EachOutputHasTheTempoHeardAndOnlyItsOwnApproximations) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    auto txt = dir / "waltz.txt", wav = dir / "waltz.wav";
    std::ofstream(txt) << "1=bB 3/4 5, | 1 - 3 | 5. 4_ 3 | 2 - 1_ 2_ | 3 - 5, | 1 - 3 | 5. 6_ 5 | 4 3 2 | 1 - |]\n";
    ASSERT_TRUE(render_instrument(txt, wav, 0, 44, 0, 0, false, dir));
    auto tempo_of = [&](const fs::path& mid) {
        auto csv = sh("midicsv " + q(mid), dir).out;
        auto at = csv.find(", Tempo, ");
        return at == std::string::npos ? 0.0 : 60e6 / std::stod(csv.substr(at + 9));
    };
    double played = tempo_of(dir / "x.mid");
    ASSERT_GT(played, 40);
    auto read = [&](const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // --speed is the grid's speed; the music keeps the tempo heard.
    for (const char* out : {"out.mid", "out.musicxml", "out.txt", "fixed.mid --speed 60"}) {
        auto r = sh(kTbconv + " " + q(wav) + " -o " + (dir / out).string(), dir);
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
        EXPECT_EQ(r.err.find("dotted length"), std::string::npos) << out << ": " << r.err;
    }
    EXPECT_NEAR(tempo_of(dir / "out.mid"), played, 0.02 * played);
    EXPECT_NEAR(tempo_of(dir / "fixed.mid"), played, 0.02 * played);
    std::string xml = read(dir / "out.musicxml"), text = read(dir / "out.txt");
    auto number_after = [](const std::string& s, const std::string& tag) {
        auto at = s.find(tag);
        return at == std::string::npos ? 0.0 : std::stod(s.substr(at + tag.size()));
    };
    EXPECT_NEAR(number_after(xml, "<per-minute>"), played, 0.02 * played) << xml;
    EXPECT_NEAR(number_after(text, "metronome: "), played, 0.02 * played) << text;
    EXPECT_EQ(text.find("speed:"), std::string::npos) << text;
    auto r = sh(kTbconv + " " + q(wav) + " -o " + q(dir / "OUT.MUS") + " --report", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("OUT.MUS: note 4 at"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a dotted length, written as a quarter and a short rest"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("OUT.MUS: 1=bB is not kept on the editor's grid: it holds the sounding pitches"),
              std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\tBb3\t"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("A#"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("D#"), std::string::npos) << r.out;
}

// A jig on a piano comes back in 6/8, its tempo written and reported as
// dotted quarters a minute, the beat a 6/8 reader counts.
TEST_F(Transcribe, AJigComesBackInSixEightWithItsDottedQuarterBeat) {
    if (!have("fluidsynth") || !fs::exists(kSoundFont)) GTEST_SKIP() << "fluidsynth or its General MIDI soundfont missing";
    auto txt = dir / "jig.txt", wav = dir / "jig.wav";
    std::ofstream(txt) << "1=G 6/8 5_ 3_ 5_ 1'_ 7_ 6_ | 5. 3. | 4_ 6_ 4_ 3_ 5_ 3_ | 2. 0_ 0_ 5,_ |\n"
                          "1_ 2_ 3_ 4_ 5_ 6_ | 5_ 4_ 3_ 2. | 1. 1. |]\n";
    ASSERT_TRUE(render_instrument(txt, wav, 0, 44, 0, 0, false, dir));
    auto r = sh(kTbconv + " " + q(wav) + " -o " + q(dir / "back.txt") + " --report", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir / "back.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("metronome: 4.="), std::string::npos) << text;
    EXPECT_NE(text.find("1=G 6/8 5_ 3_ 5_ 1'_"), std::string::npos) << text;
    EXPECT_NE(text.find("| 5. 3. |"), std::string::npos) << text;
    EXPECT_NE(r.out.find("# metre: 6/8"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", a dotted quarter "), std::string::npos) << r.out;
}

// The ear is a module of its own: tbconv links none of aubio (ldd says
// so), converts a score without it, and, copied away from its module,
// still converts a score but says plainly why it cannot hear a recording.
TEST_F(Transcribe, TheEarIsLoadedOnlyToHearARecording) {
    auto ldd = sh("ldd " + kTbconv, dir);
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    EXPECT_EQ(ldd.out.find("aubio"), std::string::npos) << ldd.out;
    fs::copy_file(kTbconv, dir / "tbconv");
    auto mus = kSongs / "TWINKLE.MUS";
    EXPECT_EQ(sh(q(dir / "tbconv") + " " + q(mus) + " -o " + q(dir / "t.mid"), dir).status, 0);
    EXPECT_TRUE(fs::exists(dir / "t.mid"));
    ASSERT_EQ(sh(kTbconv + " " + q(mus) + " -o " + q(dir / "t.wav"), dir).status, 0);
    auto r = sh(q(dir / "tbconv") + " " + q(dir / "t.wav") + " -o " + q(dir / "OUT.MUS"), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tonebook-sound.so is missing"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "OUT.MUS"));
}

}  // namespace
