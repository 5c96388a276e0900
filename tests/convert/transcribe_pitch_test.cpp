// The pitch track on its own, on tones made here whose pitch is known at
// every sample: steady tones read back to within a few cents, a vibrato
// followed, silence unpitched, notes' strikes found, and the same track
// whatever the blocks the sound comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "convert/transcribe/pitch.h"

using namespace tbscore::hear;

namespace {

// A tone whose pitch (MIDI, fractional) at time t is midi(t): its phase is
// the integral of its frequency, so a gliding pitch is heard as it is.
// `harmonics` partials falling off as 1/h (1: a sine).
std::vector<float> tone(double rate, double seconds, const std::function<double(double)>& midi, int harmonics = 1,
                        double amp = 0.3) {
    std::vector<float> x(size_t(rate * seconds));
    double ph = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double t = double(i) / rate;
        double s = 0;
        for (int h = 1; h <= harmonics; ++h) s += std::sin(h * ph) / h;
        x[i] = float(amp * s);
        ph += 2 * M_PI * 440.0 * std::exp2((midi(t) - 69) / 12.0) / rate;
    }
    return x;
}

// The pitches of the hops whose window lies wholly in [from_s, to_s).
std::vector<double> pitches(const Track& t, double from_s, double to_s) {
    std::vector<double> v;
    double half = t.win / 2.0 / t.rate;
    for (size_t i = 0; i < t.pitch.size(); ++i) {
        double c = double(i) * t.hop_s();
        if (c - half >= from_s && c + half < to_s && !std::isnan(t.pitch[i])) v.push_back(t.pitch[i]);
    }
    return v;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

TEST(PitchTrack, SteadyTonesAreReadBackWithinAFewCents) {
    struct Case {
        double rate, midi;
        int harmonics;
    } cases[] = {
        {44100, 45.0, 1},   // A2, 110 Hz
        {44100, 60.0, 6},   // C4, rich
        {44100, 69.3, 1},   // 30 cents sharp of A4
        {44100, 84.0, 3},   // C6
        {44100, 93.0, 1},   // A6, 1760 Hz
        {48000, 64.0, 6},
        {22050, 57.0, 4},
        {8000, 67.0, 2},    // a telephone's rate
        {96000, 76.0, 3},   // a studio's rate, halved twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, midi " << c.midi << ", " << c.harmonics << " partials");
        Track t = analyse(tone(c.rate, 1.0, [&](double) { return c.midi; }, c.harmonics), c.rate);
        std::vector<double> p = pitches(t, 0.05, 0.95);
        // Nearly every hop of a steady tone has its pitch, and each is right.
        ASSERT_GE(p.size(), size_t(0.85 / t.hop_s() * 0.9));
        EXPECT_NEAR(median(p), c.midi, 0.03);
        for (double v : p) ASSERT_NEAR(v, c.midi, 0.10);
    }
}

TEST(PitchTrack, AVibratoIsFollowed) {
    // A singer's vibrato: 5.5 Hz, half a semitone either way, on E4.
    const double rate = 44100;
    auto m = [](double t) { return 64 + 0.5 * std::sin(2 * M_PI * 5.5 * t); };
    Track t = analyse(tone(rate, 1.5, m, 4), rate);
    // The mean distance of the track from the tone's pitch `shift` hops on.
    auto distance = [&](int shift, size_t& heard) {
        double sum = 0;
        heard = 0;
        for (size_t i = 0; i < t.pitch.size(); ++i) {
            double c = double(i) * t.hop_s();
            if (c < 0.05 || c > 1.45 || std::isnan(t.pitch[i])) continue;
            ++heard;
            sum += std::fabs(t.pitch[i] - m(c + shift * t.hop_s()));
        }
        return sum / double(heard);
    };
    size_t heard = 0;
    distance(0, heard);
    EXPECT_GE(heard, size_t(1.3 / t.hop_s()));
    // Each hop's pitch is the pitch at the centre of its window, not the
    // note's mean nor a moment well before or after: it swings with the
    // vibrato, in time with it. (YIN compares the first half of its window
    // with the rest, so what it hears lies a little before the centre: a
    // hop and a half for E4.)
    double best = 1e9;
    for (int shift = -2; shift <= 2; ++shift) best = std::min(best, distance(shift, heard));
    EXPECT_LT(best, 0.03);
    for (int shift : {-5, 5}) EXPECT_GT(distance(shift, heard), best + 0.06) << shift << " hops";
    std::vector<double> p = pitches(t, 0.05, 1.45);
    auto [lo, hi] = std::minmax_element(p.begin(), p.end());
    EXPECT_GT(*hi - *lo, 0.85);
}

TEST(PitchTrack, SilenceAndNoiseHaveNoPitch) {
    const double rate = 44100;
    Track quiet = analyse(std::vector<float>(size_t(rate), 0.0f), rate);
    ASSERT_FALSE(quiet.pitch.empty());
    for (size_t i = 0; i < quiet.pitch.size(); ++i) {
        ASSERT_TRUE(std::isnan(quiet.pitch[i])) << i;
        ASSERT_LT(quiet.db[i], -100) << i;
        ASSERT_EQ(quiet.upper[i], -120) << i;
    }
    EXPECT_TRUE(quiet.onsets.empty());
    EXPECT_FALSE(quiet.clipped);

    std::mt19937 rng(7);
    std::normal_distribution<float> g(0, 0.1f);
    std::vector<float> hiss(static_cast<size_t>(rate));
    for (float& s : hiss) s = g(rng);
    Track noise = analyse(hiss, rate);
    size_t voiced = 0;
    for (float p : noise.pitch) voiced += !std::isnan(p);
    EXPECT_LT(voiced, noise.pitch.size() / 20);
    EXPECT_NEAR(noise.peak_db, -20, 3);
}

TEST(PitchTrack, StruckNotesAreOnsetsAndTheirLevelAndOvertonesAreHeard) {
    // Four plucked notes 0.4 s apart, each starting with a click of
    // overtones and dying away.
    const double rate = 44100;
    const double starts[] = {0.2, 0.6, 1.0, 1.4};
    std::vector<float> x(size_t(rate * 1.9), 0.0f);
    for (double s0 : starts) {
        std::vector<float> n = tone(rate, 0.35, [](double) { return 67.0; }, 8, 0.4);
        for (size_t i = 0; i < n.size(); ++i) {
            double t = double(i) / rate;
            x[size_t(s0 * rate) + i] += float(n[i] * std::exp(-6 * t) * std::min(1.0, t / 0.002));
        }
    }
    Track t = analyse(x, rate);
    for (double s0 : starts) {
        auto near = std::find_if(t.onsets.begin(), t.onsets.end(),
                                 [&](size_t h) { return std::fabs(double(h) * t.hop_s() - s0) < 0.025; });
        EXPECT_NE(near, t.onsets.end()) << "no onset near " << s0 << " s";
    }
    EXPECT_LE(t.onsets.size(), std::size(starts) + 1);
    // Louder in each note than in the silence before the first; the rich
    // tone's upper harmonics heard where it sounds.
    size_t before = size_t(0.1 / t.hop_s()), in = size_t(0.25 / t.hop_s());
    EXPECT_LT(t.db[before], -100);
    EXPECT_GT(t.db[in], -20);
    EXPECT_GT(t.upper[in], -120 + 60);
    EXPECT_NEAR(t.peak_db, -12, 6);

    // A sine has next to nothing above its fundamental.
    Track sine = analyse(tone(rate, 0.5, [](double) { return 67.0; }), rate);
    EXPECT_LT(sine.upper[size_t(0.25 / sine.hop_s())], t.upper[in] - 40);
}

// A tone of the given partials' amplitudes (the first is the fundamental),
// dying away as a plucked string does.
std::vector<float> partials(double rate, double seconds, double midi, const std::vector<double>& amp,
                            double decay = 3) {
    std::vector<float> x(size_t(rate * seconds));
    double f0 = 440.0 * std::exp2((midi - 69) / 12.0);
    for (size_t i = 0; i < x.size(); ++i) {
        double t = double(i) / rate, s = 0;
        for (size_t h = 0; h < amp.size(); ++h) s += amp[h] * std::sin(2 * M_PI * f0 * double(h + 1) * t + 0.7 * double(h));
        x[i] = float(0.2 * s * std::exp(-decay * t) * std::min(1.0, t / 0.002));
    }
    return x;
}

TEST(PitchTrack, AToneRuledByItsSecondHarmonicKeepsItsPitch) {
    // A shamisen's settled tone: the fundamental 26 dB under the 2nd
    // harmonic, the 3rd 12 dB under it. The 2nd harmonic alone would be a
    // pitch an octave up; the 3rd says it is not.
    const double rate = 44100;
    const std::vector<double> shamisen = {0.05, 1.0, 0.25, 0.08, 0.03, 0.04, 0.02, 0.01};
    for (double m : {55.0, 62.0, 67.0, 72.0}) {
        SCOPED_TRACE(testing::Message() << "midi " << m);
        Track t = analyse(partials(rate, 1.0, m, shamisen), rate);
        std::vector<double> p = pitches(t, 0.05, 0.95);
        ASSERT_GE(p.size(), size_t(0.9 / t.hop_s() * 0.8));
        size_t right = 0;
        for (double v : p) right += std::fabs(v - m) < 0.3;
        EXPECT_GE(right, p.size() * 98 / 100);
    }
    // As a real one's does, its fundamental swells and fades (here 20 times
    // a second), and YIN hears now its pitch, now the octave up; the note
    // before still rings under it with a partial half-way between the odd
    // harmonics (D4's 587 Hz under G4), so the spectrum alone leaves the
    // octave up where YIN heard it: heard at its pitch all through.
    std::vector<float> g4(static_cast<size_t>(rate));
    double g = 440.0 * std::exp2((67 - 69) / 12.0), d = 440.0 * std::exp2((62 - 69) / 12.0);
    for (size_t i = 0; i < g4.size(); ++i) {
        double t = double(i) / rate, s = (0.05 + 0.25 * std::pow(std::cos(M_PI * 20 * t), 4)) * std::sin(2 * M_PI * g * t);
        for (size_t h = 1; h < shamisen.size(); ++h) s += shamisen[h] * std::sin(2 * M_PI * g * double(h + 1) * t + 0.7 * double(h));
        s += 0.08 * std::sin(2 * M_PI * 2 * d * t);
        g4[i] = float(0.2 * s * std::exp(-3 * t) * std::min(1.0, t / 0.002));
    }
    {
        std::vector<double> p = pitches(analyse(g4, rate), 0.05, 0.95);
        size_t right = 0;
        for (double v : p) right += std::fabs(v - 67) < 0.3;
        EXPECT_GE(right, p.size() * 98 / 100) << right << " of " << p.size();
    }
    // A note whose fundamental rules is not moved an octave down by the one
    // before still sounding under it, 14 dB quieter, its partials near the
    // odd places of the octave below (A4 under C5: its 880 and 1320 Hz by
    // C4's 785 and 1308). (YIN hears the two as their common period, F2,
    // now and then.)
    std::vector<float> c5 = partials(rate, 1.0, 72, {1.0, 0.5, 0.3, 0.2, 0.1});
    std::vector<float> a4 = partials(rate, 1.0, 69, {0.6, 0.5, 0.3, 0.2, 0.1}, 1);
    for (size_t i = 0; i < c5.size(); ++i) c5[i] += 0.2f * a4[i];
    std::vector<double> p = pitches(analyse(c5, rate), 0.05, 0.95);
    ASSERT_FALSE(p.empty());
    for (double v : p) ASSERT_GT(std::fabs(v - 60), 0.5);
}

bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(PitchTrack, BlocksOfAnySizeGiveTheTrackOfTheWhole) {
    // Notes that glide and repeat with gaps between: every stage (the
    // level, the pitch, the onsets, the spectrum) has work at block edges.
    const double rate = 44100;
    std::vector<float> x;
    for (double m : {60.0, 64.0, 64.0, 55.5, 72.0}) {
        std::vector<float> n = tone(rate, 0.3, [&](double t) { return m + 0.3 * t; }, 5);
        for (size_t i = 0; i < n.size(); ++i) n[i] *= float(std::min(1.0, double(i) / 200));
        x.insert(x.end(), n.begin(), n.end());
        x.insert(x.end(), size_t(rate * 0.05), 0.0f);
    }
    Track whole = analyse(x, rate);
    std::mt19937 rng(3);
    for (size_t block : {size_t(1), size_t(127), size_t(4096), size_t(70001), size_t(0)}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << (block ? std::to_string(block) : "random sizes"));
        Analyser a(rate, block == 127 ? 0 : x.size());
        std::uniform_int_distribution<size_t> size(0, 9000);
        for (size_t at = 0; at < x.size();) {
            size_t k = std::min(x.size() - at, block ? block : size(rng));
            a.push(x.data() + at, k);
            at += k;
        }
        Track t = a.finish();
        EXPECT_EQ(t.hop, whole.hop);
        EXPECT_TRUE(same_floats(t.db, whole.db));
        EXPECT_TRUE(same_floats(t.pitch, whole.pitch));
        EXPECT_TRUE(same_floats(t.upper, whole.upper));
        EXPECT_EQ(t.onsets, whole.onsets);
        EXPECT_EQ(t.peak_db, whole.peak_db);
        EXPECT_EQ(t.floor_db, whole.floor_db);
    }
}

}  // namespace
