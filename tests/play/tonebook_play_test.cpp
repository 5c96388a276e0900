// Playback in the running tonebook program: notes typed in the score window
// and played with Space, heard on the speaker timeline and as sound.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>

#include "apps/programs.h"
#include "host/capture.h"
#include "host/launcher.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/run.h"

namespace {

using Tone = pc::PitSpeaker::Tone;

std::string session(const std::string& editing) { return "Enter " + editing + " Esc wait:3000 Enter"; }

// The tones of playback: those from the first one of the given pitch and
// length (the title tune's notes last 295 or 150 ms).
std::vector<Tone> playback(testpc::PC& pc, uint32_t first_divisor, uint64_t first_len_us) {
    auto tl = pc.tones();
    for (size_t i = 0; i < tl.size(); i++)
        if (tl[i].divisor == first_divisor && tl[i].dur_us == first_len_us)
            return std::vector<Tone>(tl.begin() + long(i), tl.end());
    return {};
}

TEST(TonebookPlay, TypedNotesPlayAtTheStartTempo) {
    testpc::PC pc;
    pc.keys(session("Tab 1 Right 2 Right 3 Right 5 Space wait:4000"));
    pc.run_program("TONEBOOK");
    auto tl = playback(pc, 4554, 324000);
    ASSERT_GE(tl.size(), 4u);
    const uint32_t divs[] = {4554, 4058, 3615, 3043};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(tl[i].divisor, divs[i]) << i;
        EXPECT_EQ(tl[i].dur_us, 324000u) << i;
        EXPECT_EQ(tl[i].start_us - tl[0].start_us, uint64_t(i) * 508000) << i;
    }
    // Then only the click of Esc.
    ASSERT_EQ(tl.size(), 6u);
    EXPECT_EQ(tl[4].divisor, 917u);
    EXPECT_EQ(tl[5].divisor, 1491u);

    // The sound itself: four square waves at the pitches, with silence
    // between them.
    uint64_t t0 = tl[0].start_us;
    std::vector<speaker::Tone> notes;
    for (int i = 0; i < 4; i++) {
        speaker::Tone t = host::to_render(tl[i]);
        t.start_us -= t0;
        notes.push_back(t);
    }
    auto s = speaker::render_all(notes, 3000000);
    const double hz[] = {262.01, 294.03, 330.06, 392.11};
    for (int i = 0; i < 4; i++) {
        size_t a = size_t(i) * 508 * 48 + 480, b = a + 300 * 48;  // 300 ms inside the note
        int crossings = 0;
        for (size_t k = a + 1; k < b; k++) crossings += (s[k - 1] < 0) != (s[k] < 0);
        EXPECT_NEAR(crossings / 2.0 / 0.3, hz[i], 4.0) << i;
        size_t quiet = size_t(i) * 508 * 48 + 324 * 48 + 48;  // in the gap
        for (size_t k = quiet; k < quiet + 180 * 48; k++) ASSERT_EQ(s[k], 0) << i;
    }
}

TEST(TonebookPlay, SpeedKeysChangeTheTempoOfPlayback) {
    struct Case {
        std::string keys;
        uint64_t beat_ms, step_ms;
    };
    std::string fastest, slowest;
    for (int i = 0; i < 60; i++) fastest += "+ ";
    for (int i = 0; i < 50; i++) slowest += "- ";
    const Case cases[] = {
        {"+ + +", 312, 312 + 2 * 86},
        {fastest, 104, 104},
        {slowest, 496, 496 + 2 * 178},
    };
    for (auto& c : cases) {
        testpc::PC pc;
        // The bells at the limits take their time too.
        pc.keys(session("Tab 1 Right 2 " + c.keys + " Space wait:8000"));
        pc.run_program("TONEBOOK");
        auto tl = playback(pc, 4554, c.beat_ms * 1000);
        ASSERT_GE(tl.size(), 2u) << c.beat_ms;
        EXPECT_EQ(tl[1].divisor, 4058u);
        EXPECT_EQ(tl[1].start_us - tl[0].start_us, c.step_ms * 1000) << c.beat_ms;
    }
}

TEST(TonebookPlay, EscStopsPlaybackAndEditingGoesOnOnThePagePlayed) {
    testpc::PC pc;
    // A note on page 0 and twenty on page 1, which takes ten seconds to play;
    // Esc comes while page 1 plays, "4" then lands on page 1 at the cursor,
    // which stayed on the first cell.
    std::string page1;
    for (int i = 0; i < 20; i++) page1 += "2 Right ";
    pc.keys(session("Tab 1 PgDn " + page1 + "PgUp Space wait:6000 Esc 4 F2 \"esc\" Enter"));
    pc.run_program("TONEBOOK");
    auto tl = playback(pc, 4554, 324000);
    ASSERT_GE(tl.size(), 3u);
    size_t notes = 1;
    while (notes < tl.size() && tl[notes].divisor == 4058) notes++;
    EXPECT_GT(notes, 2u);
    EXPECT_LT(notes, 21u);
    ASSERT_LT(notes, tl.size());
    EXPECT_EQ(tl[notes].divisor, 917u);  // the click of F2 follows
    std::string f = pc.c.read("ESC.MUS");
    ASSERT_EQ(f.size(), 3458u);
    auto cell = [&](int p, int b, int s) {
        size_t at = 2 + 2 * size_t(72 * p + 6 * b + s);
        return int(uint8_t(f[at]) | (uint8_t(f[at + 1]) << 8));
    };
    EXPECT_EQ(cell(0, 0, 0), 0x21);
    EXPECT_EQ(cell(1, 0, 0), 0x24);
    EXPECT_EQ(cell(1, 0, 1), 0x22);
    EXPECT_EQ(cell(1, 3, 1), 0x22);
    EXPECT_EQ(cell(1, 3, 2), 0);
}

// Playback leaves the main screen as it found it: with the page played on
// show, the screen after it is the screen before Space, pixel for pixel,
// whether it ends by itself or on Esc; the keys it pressed under the
// keyboard (a white one, a black one) are gone again.
TEST(TonebookPlay, TheScreenAfterPlaybackIsTheScreenBeforeIt) {
    struct Case {
        const char* how;
        std::string during;
    };
    const Case cases[] = {{"to its end", "wait:4000"}, {"on Esc", "wait:700 Esc wait:500"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        edtest::Session e;
        // 1, sharp 2, 5; the sharp is set from the note window. The keys come
        // after the title, so that each shot is taken once the keys before
        // it have been handled.
        e.tonebook(session("wait:1000 Tab 1 Right 2 Right 5 Left Tab Up Enter Tab wait:500 shot:before Space wait:300 "
                           "shot:during " + c.during + " shot:after"));
        ASSERT_TRUE(e.shots.count("before") && e.shots.count("during") && e.shots.count("after"));
        const edtest::Screen& before = e.shots["before"];
        EXPECT_GT(edtest::diff(before, e.shots["during"]).size(), 0u) << "nothing shown while playing";
        auto d = edtest::diff(before, e.shots["after"]);
        EXPECT_TRUE(d.empty()) << d.size() << " pixels differ, the first at (" << (d.empty() ? 0 : d[0].first)
                               << ", " << (d.empty() ? 0 : d[0].second) << ")";
    }
}

// Every note from the lowest to the highest, played by the real program and
// captured with --wav: the band-limited sound keeps the power off the
// harmonics far below the whole, the raw square wave does not (measured by
// numpy, as bench/aliasing.py does).
TEST(TonebookPlay, BandLimitedSoundFoldsNoHarmonicsBack) {
    std::string mus = std::string("\xCD\xAB", 2);
    int n = 0;
    for (int row : {0x10, 0x20, 0x30})
        for (int cell : {1, 2, 3, 4, 5, 6, 7, 0x81, 0x82, 0x84, 0x85, 0x86}) {
            mus += char(row + cell);
            mus += '\0';
            n++;
        }
    mus += std::string(size_t(2 * (1728 - n)), '\0');
    struct Case {
        speaker::Waveform wave;
        double low, high;
    };
    for (Case c : {Case{speaker::Waveform::band_limited, -90, -60}, Case{speaker::Waveform::raw, -26, -20}}) {
        testpc::TempDir d;
        d.write("SCALE.MUS", mus);
        host::LaunchOptions o;
        o.headless = true;
        o.dir = d.path();
        o.data_dir = testpc::data_dir();
        o.speaker = c.wave;
        o.wav = d.file("s.wav");
        o.audio_trace = d.file("s.tsv");
        o.commands = {"TONEBOOK"};
        o.programs = apps::register_programs;
        std::string err;
        auto keys = host::parse_keys("Enter F3 Enter Enter Tab Space wait:20000", err);
        ASSERT_TRUE(keys) << err;
        o.keys = *keys;
        testing::internal::CaptureStderr();
        EXPECT_EQ(host::launch(o), 0);
        testing::internal::GetCapturedStderr();
        std::string cmd = "/usr/bin/python3 " TB_SOURCE_DIR "/bench/aliasing.py " + o.wav + " " + o.audio_trace;
        testpc::Ran r = testpc::sh(cmd);
        std::string line = r.out.substr(0, r.out.find('\n'));
        double db = 0;
        int tones = 0;
        bool read = sscanf(line.c_str(), "%lf dB median over %d", &db, &tones) == 2;
        ASSERT_TRUE(read) << r.out << r.err;
        EXPECT_GE(tones, 36) << line;
        EXPECT_GT(db, c.low) << line;
        EXPECT_LT(db, c.high) << line;
    }
}

// A timeline rendered on its own (as the converter does, from the tones of
// playback with their times counted from its start) gives the very samples
// the running program's --wav capture wrote for that stretch.
TEST(TonebookPlay, TimelineRenderedAloneMatchesTheCapture) {
    for (auto wave : {speaker::Waveform::band_limited, speaker::Waveform::raw}) {
        testpc::PC pc;
        host::WavCapture wav;
        std::string err;
        ASSERT_TRUE(wav.open(*pc.m, pc.c.file("run.wav"), speaker::Format{48000, wave}, err)) << err;
        pc.keys(session("Tab 1 Right 5 Right 7 + + + Space wait:4000"));
        pc.run_program("TONEBOOK");
        ASSERT_TRUE(wav.finish(pc.m->now_us(), err)) << err;
        auto tl = playback(pc, 4554, 312000);
        ASSERT_GE(tl.size(), 3u);
        tl.resize(3);  // the notes, not the click of Esc
        const uint64_t t0 = tl[0].start_us, end = tl.back().start_us + tl.back().dur_us + 200000 - t0;
        std::vector<speaker::Tone> tones;
        for (auto& t : tl) {
            speaker::Tone r = host::to_render(t);
            r.start_us -= t0;
            tones.push_back(r);
        }
        ASSERT_TRUE(speaker::write_wav(tones, end, pc.c.file("alone.wav"), speaker::Format{48000, wave}, err)) << err;
        auto read = [&](const std::string& name) {
            SF_INFO info{};
            SNDFILE* f = sf_open(pc.c.file(name).c_str(), SFM_READ, &info);
            std::vector<int16_t> s(f ? size_t(info.frames) : 0);
            if (f) {
                sf_read_short(f, s.data(), sf_count_t(s.size()));
                sf_close(f);
            }
            return s;
        };
        auto run = read("run.wav"), alone = read("alone.wav");
        ASSERT_EQ(alone.size(), size_t(speaker::sample_at(end, 48000)));
        const size_t from = size_t(speaker::sample_at(t0, 48000));
        ASSERT_GE(run.size(), from + alone.size());
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), run.begin() + long(from)));
        EXPECT_NE(std::count(alone.begin(), alone.end(), 0), long(alone.size()));
    }
}

// The captures stream: while the running program plays a full score (1,728
// short notes at the fastest speed, 81 s), the WAV on disk holds all of the
// sound up to the tone just ended but at most one write chunk and the
// renderer's ring, and the trace all of its rows but what fits in one stdio
// buffer, however long playback goes on; the files grow far past those
// bounds.
TEST(TonebookPlay, CapturesStayWrittenUpToABoundWhilePlaying) {
    testpc::PC pc;
    std::string mus("\xCD\xAB", 2);
    const int codes[] = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x71, 0x75, 0x51, 0xE4, 0xD5};
    for (int i = 0; i < 1728; i++) mus += {char(codes[i % 12]), '\0'};
    pc.c.write("FULL.MUS", mus);
    host::TraceWriter trace;
    host::WavCapture wav;
    std::string err;
    ASSERT_TRUE(trace.open(pc.m->speaker(), pc.c.file("run.tsv"), err)) << err;
    ASSERT_TRUE(wav.open(*pc.m, pc.c.file("run.wav"), speaker::Format{48000, speaker::Waveform::band_limited}, err))
        << err;
    // Looks at both files on disk as each tone ends (after the writers have
    // heard of it).
    struct Watch : pc::PitSpeaker::Listener {
        testpc::PC& pc;
        uint64_t wav_lag = 0, ended = 0;
        std::vector<std::pair<uint64_t, uint64_t>> trace_seen;  // rows ended, bytes on disk
        explicit Watch(testpc::PC& p) : pc(p) { pc.m->speaker().add_listener(this); }
        ~Watch() override { pc.m->speaker().remove_listener(this); }
        void tone_ends(const Tone& t) override {
            uint64_t due = speaker::sample_at(t.start_us + t.dur_us, 48000);
            uint64_t on_disk = (std::filesystem::file_size(pc.c.file("run.wav")) - 44) / 2;
            wav_lag = std::max(wav_lag, due > on_disk ? due - on_disk : 0);
            trace_seen.push_back({++ended, std::filesystem::file_size(pc.c.file("run.tsv"))});
        }
    } watch(pc);
    std::string plus;
    for (int i = 0; i < 60; i++) plus += "+ ";
    pc.keys(session("F3 Enter Enter Tab " + plus + "Space wait:100000"));
    pc.run_program("TONEBOOK");
    ASSERT_TRUE(wav.finish(pc.m->now_us(), err)) << err;
    ASSERT_TRUE(trace.finish(err)) << err;
    ASSERT_GE(playback(pc, 1193180 / 262, 47000).size(), 1728u);

    const uint64_t wav_bound = speaker::WavRecorder::kChunk + 8192;
    EXPECT_LE(watch.wav_lag, wav_bound);
    EXPECT_GT(std::filesystem::file_size(pc.c.file("run.wav")), 40 * 2 * wav_bound);
    // Where each row ends in the whole trace: the bytes not yet on disk.
    std::ifstream f(pc.c.file("run.tsv"), std::ios::binary);
    std::vector<uint64_t> row_end;
    std::string line;
    uint64_t at = 0;
    std::getline(f, line);
    at += line.size() + 1;
    while (std::getline(f, line)) row_end.push_back(at += line.size() + 1);
    ASSERT_GE(row_end.size(), watch.trace_seen.size());
    uint64_t held = 0;
    for (auto [rows, bytes] : watch.trace_seen) held = std::max(held, row_end[rows - 1] > bytes ? row_end[rows - 1] - bytes : 0);
    EXPECT_LE(held, uint64_t(BUFSIZ));
    EXPECT_GT(at, 4u * BUFSIZ);
}

}  // namespace
