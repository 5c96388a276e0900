// A long sound's notes, found a stretch at a time, are those of its whole
// track where the stretches are cut in the quiet between notes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "convert/transcribe/stretches.h"

using namespace tbscore::hear;

namespace {

TEST(Stretches, ASoundHeardInStretchesHasTheNotesOfItsWholeTrack) {
    // Forty struck notes with a little hiss between them (so that the
    // quiet is not digital silence), cut into stretches of 3 to 4.5 s.
    const double rate = 22050;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pitch(55, 79);
    std::normal_distribution<float> hiss(0, 0.0003f);
    std::vector<float> x;
    for (int k = 0; k < 40; ++k) {
        double f = 440.0 * std::exp2((pitch(rng) - 69) / 12.0);
        for (size_t i = 0; i < size_t(rate * 0.35); ++i) {
            double t = double(i) / rate;
            double s = 0;
            for (int h = 1; h <= 4; ++h) s += std::sin(2 * M_PI * h * f * t) / h;
            x.push_back(float(0.3 * s * std::exp(-2 * t) * std::min(1.0, t / 0.002)) + hiss(rng));
        }
        for (size_t i = 0; i < size_t(rate * 0.12); ++i) x.push_back(hiss(rng));
    }
    Notes whole = notes_of(analyse(x, rate));
    ASSERT_EQ(whole.segs.size(), 40u);
    Stretches heard(rate, x.size(), {3.0, 1.5, 0.5});
    for (size_t at = 0; at < x.size(); at += 4096) heard.push(x.data() + at, std::min<size_t>(4096, x.size() - at));
    Notes n = heard.finish();
    EXPECT_EQ(n.hops, whole.hops);
    EXPECT_EQ(n.loud, whole.loud);
    ASSERT_EQ(n.segs.size(), whole.segs.size());
    for (size_t i = 0; i < n.segs.size(); ++i) {
        EXPECT_EQ(n.segs[i].a, whole.segs[i].a) << i;
        EXPECT_EQ(n.segs[i].b, whole.segs[i].b) << i;
        EXPECT_EQ(n.segs[i].midi, whole.segs[i].midi) << i;
    }
}

TEST(Stretches, ASoundWithNoQuietIsStillHeardWhole) {
    // A legato tune with no gap from end to end: the stretches are cut
    // inside notes, which may split one, but nothing is lost.
    const double rate = 22050;
    std::vector<float> x;
    double ph = 0;
    for (int k = 0; k < 30; ++k) {
        double f = 440.0 * std::exp2((60 + (k * 7) % 12 - 69) / 12.0);
        for (size_t i = 0; i < size_t(rate * 0.4); ++i) {
            x.push_back(float(0.3 * std::sin(ph)));
            ph += 2 * M_PI * f / rate;
        }
    }
    Notes whole = notes_of(analyse(x, rate));
    Stretches heard(rate, x.size(), {3.0, 1.5, 0.5});
    heard.push(x.data(), x.size());
    Notes n = heard.finish();
    EXPECT_EQ(n.hops, whole.hops);
    EXPECT_GE(n.segs.size(), whole.segs.size());
    EXPECT_LE(n.segs.size(), whole.segs.size() + 4);
    size_t sounding = 0, whole_sounding = 0;
    for (auto& s : n.segs) sounding += s.b - s.a;
    for (auto& s : whole.segs) whole_sounding += s.b - s.a;
    EXPECT_GT(double(sounding), 0.95 * double(whole_sounding));
}

}  // namespace
