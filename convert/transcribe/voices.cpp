#include "convert/transcribe/voices.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tbscore::hear {

namespace {

// The peaks looked at: local maxima within 25 dB of the strongest, between
// 50 Hz and 5 kHz, the strongest 24 of them.
constexpr double kPeakRangeDb = 25, kLowestHz = 50, kHighestHz = 5000;
constexpr size_t kMostPeaks = 24;
// A peak is a series' h-th partial within 2.5 % or 15 Hz of h times its
// fundamental (a piano's stretched partials stay inside this well up).
constexpr double kSpread = 0.025, kSpreadHz = 15;
// The series are looked for a quarter of a semitone apart, from C2 to C7,
// the strongest over its first 10 partials, a second over its first 6
// (of which it needs two, its fundamental one of them). A partial weighs
// its magnitude over the square root of its number.
constexpr double kLowestMidi = 36, kHighestMidi = 96, kStep = 0.25;
constexpr int kFirstPartials = 10, kSecondPartials = 6;

struct Peak {
    double hz, magnitude;
};

bool near(double hz, double c) { return std::fabs(hz - c) <= std::max(kSpread * c, kSpreadHz); }

// The series of fundamental c over the peaks not yet taken (`taken`, if
// given, marks what it takes): its strength and how many partials it holds.
double strength(const std::vector<Peak>& p, std::vector<char>& taken, double c, int partials, int& hits) {
    double s = 0;
    hits = 0;
    size_t from = 0;  // the peaks are in order of frequency, as the partials
    for (int h = 1; h <= partials; ++h) {
        double at = h * c, reach = std::max(kSpread * at, kSpreadHz);
        while (from < p.size() && p[from].hz < at - reach) ++from;
        if (from == p.size()) break;
        long best = -1;
        for (size_t j = from; j < p.size() && p[j].hz <= at + reach; ++j)
            if (!taken[j] && (best < 0 || p[j].magnitude > p[size_t(best)].magnitude)) best = long(j);
        if (best < 0) continue;
        s += p[size_t(best)].magnitude / std::sqrt(double(h));
        taken[size_t(best)] = 1;
        ++hits;
    }
    return s;
}

}  // namespace

float second_series(const float* mag, size_t n_bins, double bin_hz, double& hz) {
    hz = 0;
    size_t lo = std::max<size_t>(2, size_t(std::ceil(kLowestHz / bin_hz))),
           hi = std::min(n_bins > 0 ? n_bins - 1 : 0, size_t(kHighestHz / bin_hz));
    if (lo >= hi) return 0;
    float top = 0;
    for (size_t k = lo; k < hi; ++k) top = std::max(top, mag[k]);
    if (top <= 0) return 0;
    float floor = top * float(std::pow(10.0, -kPeakRangeDb / 20));
    std::vector<Peak> p;
    for (size_t k = lo; k < hi; ++k) {
        if (mag[k] < floor || mag[k] <= mag[k - 1] || mag[k] < mag[k + 1]) continue;
        double l = std::log(mag[k - 1] + 1e-12), m = std::log(mag[k] + 1e-12), r = std::log(mag[k + 1] + 1e-12);
        double den = l - 2 * m + r;
        p.push_back({(double(k) + (den < 0 ? 0.5 * (l - r) / den : 0)) * bin_hz, mag[k]});
    }
    if (p.size() > kMostPeaks) {
        std::nth_element(p.begin(), p.begin() + long(kMostPeaks), p.end(),
                         [](const Peak& a, const Peak& b) { return a.magnitude > b.magnitude; });
        p.resize(kMostPeaks);
    }
    std::sort(p.begin(), p.end(), [](const Peak& a, const Peak& b) { return a.hz < b.hz; });

    auto hz_of = [](double midi) { return 440.0 * std::exp2((midi - 69) / 12); };
    std::vector<char> none(p.size());
    double first = 0, f1 = 0;
    int hits = 0;
    for (double m = kLowestMidi; m <= kHighestMidi; m += kStep) {
        std::fill(none.begin(), none.end(), 0);
        double s = strength(p, none, hz_of(m), kFirstPartials, hits);
        if (s > first) first = s, f1 = hz_of(m);
    }
    if (first <= 0) return 0;
    // What the strongest series explains, all its partials in the band.
    std::vector<char> taken(p.size());
    bool below = false;
    for (size_t j = 0; j < p.size(); ++j) {
        double h = std::round(p[j].hz / f1);
        taken[j] = h >= 1 && near(p[j].hz, h * f1);
        below = below || near(p[j].hz, f1 / 2) || near(p[j].hz, 1.5 * f1);
    }
    double second = 0;
    std::vector<char> t2(p.size());
    for (double m = kLowestMidi; m <= kHighestMidi; m += kStep) {
        double c = hz_of(m);
        if (below) {
            double q = c / (f1 / 2);
            if (near(std::round(q) * f1 / 2, c) && std::round(q) >= 1) continue;
        }
        bool root = false;
        for (size_t j = 0; j < p.size() && !root; ++j) root = !taken[j] && near(p[j].hz, c);
        if (!root) continue;
        t2 = taken;
        double s = strength(p, t2, c, kSecondPartials, hits);
        if (hits >= 2 && s > second) second = s, hz = c;
    }
    return float(second / first);
}

}  // namespace tbscore::hear
