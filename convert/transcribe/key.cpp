// Key: the 1= and the mode of a melody.
#include <algorithm>
#include <cmath>

#include "convert/transcribe/stages.h"

namespace tbscore::hear {

namespace {

// Krumhansl and Kessler's probe-tone ratings, from the tonic up.
constexpr double kMajorProfile[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double kMinorProfile[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
constexpr int kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
// A scale that leaves out this much less of the melody than another is the
// better 1= whatever the profiles say; within it the profiles choose.
constexpr double kScaleMargin = 0.02;
// The last note is the tonic in most melodies: it counts this many times
// its length in the profile's histogram.
constexpr double kFinalWeight = 2.0;

int mod12(int v) { return ((v % 12) + 12) % 12; }

double correlation(const double* profile, const double* hist, int tonic) {
    double mp = 0, mh = 0;
    for (int i = 0; i < 12; ++i) mp += profile[i], mh += hist[i];
    mp /= 12, mh /= 12;
    double num = 0, dp = 0, dh = 0;
    for (int i = 0; i < 12; ++i) {
        double a = profile[i] - mp, b = hist[mod12(i + tonic)] - mh;
        num += a * b, dp += a * a, dh += b * b;
    }
    return dp > 0 && dh > 0 ? num / std::sqrt(dp * dh) : 0;
}

// The signature of a major tonic class, as jianpu names its keys (1=bB,
// not 1=#A; 1=#F rather than 1=bG).
int fifths_of(int pc) {
    static const int table[12] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
    return table[mod12(pc)];
}

}  // namespace

KeyFinding find_key(const std::vector<int>& pitches, const std::vector<double>& weights) {
    KeyFinding out;
    out.key = key_of(0);
    double hist[12] = {}, total = 0;
    for (size_t i = 0; i < pitches.size(); ++i) {
        double w = i < weights.size() ? weights[i] : 1.0;
        hist[mod12(pitches[i])] += w;
        total += w;
    }
    if (total <= 0) return out;
    // How much of the melody each major scale holds.
    double held[12];
    double most = 0;
    for (int t = 0; t < 12; ++t) {
        held[t] = 0;
        for (int d : kMajorScale) held[t] += hist[mod12(t + d)];
        held[t] /= total;
        most = std::max(most, held[t]);
    }
    double prof[12];
    std::copy(hist, hist + 12, prof);
    if (!pitches.empty()) prof[mod12(pitches.back())] += kFinalWeight * (weights.empty() ? 1.0 : weights.back());
    // Each candidate 1= by its better reading, major (on 1) or minor (on 6).
    struct Cand {
        int major_pc;
        bool minor;
        double r;
    };
    std::vector<Cand> cands;
    for (int t = 0; t < 12; ++t) {
        if (held[t] < most - kScaleMargin) continue;
        double rmaj = correlation(kMajorProfile, prof, t), rmin = correlation(kMinorProfile, prof, mod12(t + 9));
        cands.push_back({t, rmin > rmaj, std::max(rmaj, rmin)});
    }
    std::sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.r > b.r; });
    const Cand& best = cands.front();
    out.key = key_of(fifths_of(best.major_pc), best.minor ? Mode::Minor : Mode::Major);
    out.tonic_class = best.minor ? mod12(best.major_pc + 9) : best.major_pc;
    // The unmarked octave where most of the melody lies, so that most
    // digits carry no octave dots.
    double most_in = -1;
    int first = out.key.tonic - 36;
    for (int tonic = first; tonic <= first + 72; tonic += 12) {
        double in = 0;
        for (size_t i = 0; i < pitches.size(); ++i)
            if (pitches[i] >= tonic && pitches[i] < tonic + 12) in += i < weights.size() ? weights[i] : 1.0;
        if (in > most_in + 1e-9) most_in = in, out.key.tonic = tonic;
    }
    // Confidence: how much of the melody the scale holds, and how far the
    // profile's choice stands ahead of the next 1= within reach.
    double next = cands.size() > 1 ? cands[1].r : -1;
    out.confidence = std::clamp(most * std::min(1.0, 0.5 + (best.r - next)), 0.0, 1.0);
    return out;
}

std::string key_words(const KeyFinding& k) {
    static const char* names[12] = {"C", "#C", "D", "bE", "E", "F", "#F", "G", "bA", "A", "bB", "B"};
    std::string s = "1=" + key_letter(k.key.fifths);
    if (k.key.mode == Mode::Minor) return s + ", " + names[k.tonic_class] + " minor";
    return s + " major";
}

}  // namespace tbscore::hear
