// Beat and tempo: the grid of sixteenths the notes' onsets fall on.
#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <cstdio>
#include <cstdlib>

#include "convert/transcribe/stages.h"

namespace tbscore::hear {

namespace {

// Quarters a minute tried, and the step between them (a ratio).
constexpr double kSlowest = 40, kFastest = 200, kStep = 1.004;
// The tempo a reading is drawn to among those that fit about as well: a
// melody's quarters go at a walking pace more often than not.
constexpr double kUsualBpm = 100;
constexpr double kTempoPull = 0.5;  // per octave of tempo away from it
// Readings within this of the best fit (the onsets' distance from the
// grid, seconds) fit about as well; past it, each 10 ms counts as much as
// an octave of tempo.
constexpr double kFitSlack = 0.015, kFitRatio = 2.0, kFitScale = 0.010;
// Onsets between the eighths are rarer than on them: a reading that puts
// all of them there (twice too slow, or dotted where the music is not)
// costs this much, as much as two octaves of tempo.
constexpr double kOddCost = 2.0;
constexpr double kOddLengthCost = 1.5;
// What an onset on the pitch of the note before it counts, against one
// where the melody moves.
constexpr double kSamePitch = 0.5;
// The share of the onsets (by weight) left out of a grid's fit.
constexpr double kTrimmed = 0.15;
// The tempo is followed over this many onsets either side, within this
// much of the tempo of the whole.
constexpr int kFollow = 8;
constexpr double kSlowest16 = 0.8, kFastest16 = 1.25;
// Each onset one further away weighs this much less in the line that
// places an onset.
constexpr double kNearer = 0.75;
// A gap of this many sixteenths or more is measured from the onset before.
constexpr double kLongGap16 = 8;
// The whole tune's grid fits a steady tempo when its onsets lie within
// this many sixteenths of it (root mean square, the worst left out).
constexpr double kSteadyFit16 = 0.25;
// ... and its two halves' tempi are within this of each other (a ratio, as
// a logarithm: 3 %).
constexpr double kSteadyTempo = 0.03;

struct Fit {
    double unit, phase;
    double err;  // root mean square distance of the onsets from the grid, seconds
    double odd;      // the share of onsets between the eighths
    double odd_len;  // the share of lengths of an odd number of sixteenths
};

// The best phase of a grid of `unit` seconds for the onsets (the circular
// mean), how far they are from it and how many fall on odd sixteenths.
Fit fit_grid(const std::vector<double>& t, const std::vector<double>& w, double unit) {
    std::complex<double> s = 0;
    for (size_t i = 0; i < t.size(); ++i) s += w[i] * std::polar(1.0, 2 * M_PI * t[i] / unit);
    double phase = std::arg(s) / (2 * M_PI) * unit;
    // Then the line through the onsets at their grid positions: a tempo a
    // little off the one tried would slip a whole sixteenth over a tune.
    for (int pass = 0; pass < 2; ++pass) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, sw = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            double x = std::round((t[i] - phase) / unit);
            sx += w[i] * x, sy += w[i] * t[i], sxx += w[i] * x * x, sxy += w[i] * x * t[i], sw += w[i];
        }
        double den = sw * sxx - sx * sx;
        if (den <= 1e-12) break;
        double u = (sw * sxy - sx * sy) / den;
        if (!(u > unit * 0.99 && u < unit * 1.01)) break;
        unit = u;
        phase = (sy - u * sx) / sw;
    }
    double wsum = 0, odd = 0;
    std::vector<std::pair<double, double>> dev;  // squared distance, weight
    for (size_t i = 0; i < t.size(); ++i) {
        double x = (t[i] - phase) / unit;
        double d = (x - std::round(x)) * unit;
        dev.push_back({d * d, w[i]});
        wsum += w[i];
        odd += w[i] * (std::abs(std::lround(x)) % 2 != 0);
    }
    odd /= wsum;
    // Lengths of an odd number of sixteenths (dotted eighths, 5/16...) in
    // a row are a grid a third too fine or too coarse.
    double odd_len = 0;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        long a = std::lround((t[i] - phase) / unit), b = std::lround((t[i + 1] - phase) / unit);
        odd_len += w[i] * ((b - a) % 2 != 0);
    }
    odd_len /= wsum;
    // The distance without the worst onsets (a stray piece, an attack heard
    // late): they would draw the reading to a finer grid that catches them.
    std::sort(dev.begin(), dev.end());
    double err = 0, kept = 0;
    for (auto& [d2, wi] : dev) {
        if (kept >= (1 - kTrimmed) * wsum) break;
        err += wi * d2, kept += wi;
    }
    return {unit, phase, std::sqrt(err / std::max(kept, 1e-9)), std::min(odd, 1 - odd), odd_len};
}

}  // namespace

Beat find_beat(const std::vector<Heard>& notes) {
    Beat b;
    size_t n = notes.size();
    if (n == 0) return b;
    std::vector<double> t, w;
    for (auto& h : notes) t.push_back(h.onset_s - notes[0].onset_s);
    // A note's onset counts by its length: a stray short piece pulls less.
    // An onset on the pitch before it counts kSamePitch as much: where the
    // melody moves, a new note is sure; a note on one pitch is the likeliest
    // to be one held note heard twice (a bow change, a breath, a swell).
    for (size_t i = 0; i < n; ++i) {
        double ioi = i + 1 < n ? t[i + 1] - t[i] : notes[i].end_s - notes[i].onset_s;
        w.push_back(std::clamp(ioi, 0.05, 1.0) * (i > 0 && notes[i].pitch == notes[i - 1].pitch ? kSamePitch : 1.0));
    }
    double phase = 0, global_err = 1e9;
    if (n >= 3) {
        std::vector<Fit> fits;
        for (double bpm = kSlowest; bpm <= kFastest; bpm *= kStep) fits.push_back(fit_grid(t, w, 60.0 / bpm / 4));
        double least = 1e9;
        for (auto& f : fits) least = std::min(least, f.err);
        // Of those that fit, the reading in which the commonest length (the
        // median time from one onset to the next) is a quarter, at a tempo
        // near the usual one, with few onsets between the eighths.
        std::vector<double> iois;
        for (size_t i = 0; i + 1 < n; ++i) iois.push_back(t[i + 1] - t[i]);
        std::nth_element(iois.begin(), iois.begin() + long(iois.size() / 2), iois.end());
        double median_ioi = iois[iois.size() / 2];
        // The commonest length is a quarter or an eighth; each octave off
        // the nearer costs as much as an octave of tempo.
        auto common_cost = [](double quarters) {
            double l = std::log2(quarters);
            return std::min(std::fabs(l), std::fabs(l + 1));
        };
        auto cost = [&](const Fit& f) {
            double bpm = 60.0 / (4 * f.unit);
            return kTempoPull * std::fabs(std::log2(bpm / kUsualBpm)) + common_cost(median_ioi / (4 * f.unit)) +
                   kOddCost * f.odd + kOddLengthCost * f.odd_len + (f.err - least) / kFitScale;
        };
        const Fit* best = nullptr;
        for (auto& f : fits)
            if (f.err <= std::max(least * kFitRatio, least + kFitSlack) && (!best || cost(f) < cost(*best))) best = &f;
        b.quarter_s = 4 * best->unit;
        phase = best->phase;
        global_err = best->err / best->unit;
    } else if (n == 2) {
        b.quarter_s = std::clamp(t[1], 0.3, 1.5);
    } else {
        b.quarter_s = std::clamp(notes[0].end_s - notes[0].onset_s, 0.3, 1.5);
    }
    // Grid positions, the tempo followed: each onset placed from the one
    // before it by the tempo of the onsets just before (a line through
    // their positions), then each placed again by a line through its
    // neighbours on both sides.
    double unit = b.quarter_s / 4;
    std::vector<double> pos(n, 0), local_unit(n, unit), local_off(n, 0);
    // A line through the onsets [lo, hi), those nearer `to` weighing more.
    auto fit_line = [&](size_t lo, size_t hi, double& u, double& off, size_t to) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, sw = 0;
        for (size_t j = lo; j < hi; ++j) {
            double wj = w[j] * std::pow(kNearer, double(j > to ? j - to : to - j));
            sx += wj * pos[j], sy += wj * t[j], sxx += wj * pos[j] * pos[j], sxy += wj * pos[j] * t[j], sw += wj;
        }
        double den = sw * sxx - sx * sx;
        u = den > 1e-9 ? (sw * sxy - sx * sy) / den : unit;
        if (!(u > unit * kSlowest16 && u < unit * kFastest16)) u = unit;
        off = sw > 0 ? (sy - u * sx) / sw : 0;
    };
    // The first onsets by the grid of the whole, each later one by the line
    // through the onsets just before it (so that one onset heard early or
    // late moves no other, and a drift is followed). A grid of their own
    // for the first few onsets would fit them best at a finer one more
    // often than at their own tempo.
    long first = std::lround((t[0] - phase) / unit);
    for (size_t i = 1; i < n; ++i) {
        double p = double(std::lround((t[i] - phase) / unit) - first);
        if (i >= 3) {
            double u = unit, off = 0;
            fit_line(i >= size_t(kFollow) ? i - kFollow : 0, i, u, off, i);
            p = std::round((t[i] - off) / u);
            // Over a long note or a rest the tempo may have moved on: the
            // onset after it is placed from the one before.
            double from_last = (t[i] - t[i - 1]) / u;
            if (from_last >= kLongGap16) p = pos[i - 1] + std::round(from_last);
        }
        pos[i] = std::max(pos[i - 1] + 1, p);
    }
    for (size_t i = 0; i < n; ++i)
        fit_line(i >= size_t(kFollow) ? i - kFollow : 0, std::min(n, i + kFollow + 1), local_unit[i], local_off[i], i);
    for (size_t i = 1; i < n; ++i)
        pos[i] = std::max(pos[i - 1] + 1, std::round((t[i] - local_off[i]) / local_unit[i]));
    // A tune the whole grid fits closely, its two halves at one tempo, is
    // played at one tempo: its onsets go by that grid. Following the tempo
    // there only lets one onset heard late (a slow attack, a note heard
    // twice) set all after it a sixteenth off, and with them every bar line.
    // The tempo of each half of the tune, by a line through its onsets.
    auto tempo_of = [&](size_t lo, size_t hi) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, m = double(hi - lo);
        for (size_t j = lo; j < hi; ++j) sx += pos[j], sy += t[j], sxx += pos[j] * pos[j], sxy += pos[j] * t[j];
        double den = m * sxx - sx * sx;
        return den > 1e-9 ? (m * sxy - sx * sy) / den : unit;
    };
    double halves = n >= 8 ? std::fabs(std::log(tempo_of(0, n / 2) / tempo_of(n / 2, n))) : 1;
    if (global_err < kSteadyFit16 && halves < kSteadyTempo) {
        std::vector<double> g(n);
        for (size_t i = 0; i < n; ++i) g[i] = double(std::lround((t[i] - phase) / unit) - first);
        for (size_t i = 1; i < n; ++i) g[i] = std::max(g[i - 1] + 1, g[i]);
        for (size_t i = 0; i < n; ++i) pos[i] = g[i], local_unit[i] = unit, local_off[i] = phase + first * unit;
    }
    b.onset16.assign(n, 0);
    b.length16.assign(n, 1);
    b.pos16.assign(n, 0);
    double err = 0, wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        b.onset16[i] = int(pos[i]);
        double x = (t[i] - local_off[i]) / local_unit[i];
        b.pos16[i] = pos[i] + (x - std::round(x));
        err += w[i] * (x - pos[i]) * (x - pos[i]);
        wsum += w[i];
        double len = (notes[i].end_s - notes[i].onset_s) / local_unit[i];
        int l = std::max(1, int(std::lround(len)));
        if (i + 1 < n) l = std::min(l, int(pos[i + 1] - pos[i]));
        b.length16[i] = std::max(1, l);
        b.drift = std::max(b.drift, std::fabs(local_unit[i] / unit - 1));
    }
    b.fit = err / wsum;
    b.quarter_s = 4 * local_unit[0];
    return b;
}

}  // namespace tbscore::hear
