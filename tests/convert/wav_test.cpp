// The sound of a playback as a WAV file: read by sox, compared with what
// tonebook itself records with --wav while it plays the same score.
#include <gtest/gtest.h>

#include <cmath>

#include "speaker/render.h"
#include "tests/convert/tools.h"

using namespace tbtest;
using tbscore::Score;

namespace {

std::vector<int16_t> samples(const std::string& wav) {
    Ran r = run({"sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"});
    std::vector<int16_t> s(r.out.size() / 2);
    memcpy(s.data(), r.out.data(), s.size() * 2);
    return s;
}

std::string soxi(const std::string& opt, const std::string& wav) {
    Ran r = run({"soxi", opt, wav});
    return r.out.substr(0, r.out.find('\n'));
}

TEST(Wav, PlaybackSoundsAsTonebookRecordsIt) {
    Score s;
    const uint16_t cells[] = {0x21, 0x10, 0x65, 0x66, 0x20, 0xA4, 0x60, 0x37, 0x13, 0x10, 0x10, 0x27};
    for (size_t i = 0; i < std::size(cells); ++i) s.cells[i] = cells[i];
    s.at(3, 2, 1) = 0x25;  // after two empty pages
    for (int speed : {44, 95}) {
        Dir d;
        write_score(d / "SONG.MUS", s);
        std::string sp = std::to_string(speed);
        ASSERT_EQ(run({app("tbconv"), d / "SONG.MUS", "-o", d / "s.wav", "--speed", sp}).status, 0);
        ASSERT_EQ(run({app("tbconv"), d / "SONG.MUS", "-o", d / "s.mid", "--speed", sp, "--timing", "played"}).status,
                  0);
        Midi m = read_midi(d / "s.mid");
        const uint64_t end_us = uint64_t(m.end) * uint64_t(m.tempo / m.division);

        EXPECT_EQ(soxi("-r", d / "s.wav"), "48000");
        EXPECT_EQ(soxi("-c", d / "s.wav"), "1");
        EXPECT_EQ(soxi("-b", d / "s.wav"), "16");
        auto ours = samples(d / "s.wav");
        EXPECT_EQ(ours.size(), speaker::sample_at(end_us, 48000)) << speed;

        // tonebook plays it, recording its speaker and the speaker's timeline.
        std::string keys = "Enter Tab F3 Enter Enter";
        for (int i = 44; i < speed; ++i) keys += " +";
        keys += " Space wait:" + std::to_string(end_us / 1000 + 20000);
        Ran t = run({app("tonebook"), "--headless", "--dir", d.path(), "--keys", keys, "--wav", d / "t.wav",
                     "--audio-trace", d / "t.tsv"});
        ASSERT_EQ(t.status, 0) << t.err;
        std::stringstream trace(read_text(d / "t.tsv"));
        std::string line;
        std::vector<speaker::Tone> tones;
        std::getline(trace, line);
        while (std::getline(trace, line)) {
            speaker::Tone x;
            if (sscanf(line.c_str(), "%lu\t%lu\t%u", &x.start_us, &x.dur_us, &x.divisor) == 3) tones.push_back(x);
        }
        size_t space = tones.size();  // playback starts as the Space key's click (800 Hz) ends
        while (space > 0 && tones[space - 1].divisor != 1491) --space;
        ASSERT_GT(space, 0u);
        const uint64_t t0 = tones[space - 1].start_us + tones[space - 1].dur_us;
        std::vector<speaker::Tone> played(tones.begin() + long(space), tones.end());
        for (auto& x : played) x.start_us -= t0;

        // The same renderer on the program's own tones gives our samples exactly.
        EXPECT_TRUE(speaker::render_all(played, end_us) == ours) << speed;

        // And tonebook's recording from the start of playback sounds the same:
        // only the edges differ, by the fraction of a sample its start falls on.
        auto theirs = samples(d / "t.wav");
        size_t from = size_t(speaker::sample_at(t0, 48000));
        ASSERT_GE(theirs.size(), from + ours.size());
        double diff = 0, power = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            double a = ours[i], b = theirs[from + i];
            diff += (a - b) * (a - b);
            power += a * a;
        }
        EXPECT_GT(power, 0);
        EXPECT_LT(std::sqrt(diff / power), 0.15) << speed;
    }
}

}  // namespace
