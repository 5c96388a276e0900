// Metre and bar lines: which time signature the notes move in, and where
// its first bar line falls (a pickup before it).
#include <algorithm>
#include <cmath>

#include "convert/transcribe/stages.h"

namespace tbscore::hear {

namespace {

// The metres heard, with the weight of each sixteenth of the bar: the bar
// line strongest, then the half bar of a 4/4 and of a 6/8, the beats, the
// eighths between; sixteenths between eighths weigh nothing.
struct Candidate {
    int beats, beat_type;
    int bar16;
    double strength[16];
};
const Candidate kCandidates[] = {
    {2, 4, 8, {4, 0, 0.3, 0, 1, 0, 0.3, 0}},
    {3, 4, 12, {4, 0, 0.3, 0, 1, 0, 0.3, 0, 1, 0, 0.3, 0}},
    {4, 4, 16, {4, 0, 0.3, 0, 1, 0, 0.3, 0, 2, 0, 0.3, 0, 1, 0, 0.3, 0}},
    {6, 8, 12, {4, 0, 0.5, 0, 0.5, 0, 2, 0, 0.5, 0, 0.5, 0}},
};
// The last note ends a melody on a bar's strong beat: it counts as much as
// this many of the longest notes.
constexpr double kFinalWeight = 1.0;
// Common metres are more likely: a small lead for 4/4 and 3/4.
constexpr double kPrior[] = {0.0, 0.02, 0.03, 0.0};
constexpr size_t kTwoFour = 0, kFourFour = 2;  // in kCandidates
constexpr int kHalf16 = 8, kLongNotesForFour = 2;
// A melody that comes again whole a bar, two or four bars on counts this
// much for that bar's length (over at least this many notes).
constexpr double kRepeatWeight = 0.2;
constexpr size_t kRepeatNotes = 8;

}  // namespace

namespace {

// How much of the melody comes again `lag` sixteenths later, note for note
// (onset and pitch): melodies repeat by bars and by phrases of 2 and 4 bars.
double repeats_at(const std::vector<int>& on, const std::vector<int>& pitch, int lag) {
    int last = on.back();
    size_t tried = 0, found = 0;
    for (size_t i = 0; i < on.size(); ++i) {
        if (on[i] + lag > last) break;
        ++tried;
        auto it = std::lower_bound(on.begin(), on.end(), on[i] + lag);
        found += it != on.end() && *it == on[i] + lag && pitch[size_t(it - on.begin())] == pitch[i];
    }
    return tried >= kRepeatNotes ? double(found) / double(tried) : 0.0;
}

}  // namespace

Metre find_metre(const std::vector<int>& on, const std::vector<int>& len, const std::vector<int>& pitch) {
    Metre best;
    best.time.beats = 4, best.time.beat_type = 4;
    size_t n = on.size();
    if (n < 2) return best;
    // A note weighs by the time until the next one: long notes fall on
    // strong beats.
    std::vector<double> w(n);
    double wmax = 0;
    for (size_t i = 0; i < n; ++i) {
        int ioi = i + 1 < n ? on[i + 1] - on[i] : len[i];
        w[i] = std::log2(1.0 + std::max(1, ioi));
        wmax = std::max(wmax, w[i]);
    }
    w[n - 1] = std::max(w[n - 1], kFinalWeight * wmax);
    double wsum = 0;
    for (double v : w) wsum += v;
    struct Reading {
        size_t cand;
        int phase;
        double score;
    };
    std::vector<Reading> readings;
    for (size_t c = 0; c < std::size(kCandidates); ++c) {
        const Candidate& k = kCandidates[c];
        // Each phase's score against the mean over phases: a metre whose
        // bar lines catch the long notes stands out of its own average.
        std::vector<double> s(size_t(k.bar16), 0.0);
        double mean_s = 0;
        for (int ph = 0; ph < k.bar16; ++ph) {
            for (size_t i = 0; i < n; ++i) s[size_t(ph)] += w[i] * k.strength[((on[i] - ph) % k.bar16 + k.bar16) % k.bar16];
            s[size_t(ph)] /= wsum;
            mean_s += s[size_t(ph)];
        }
        mean_s /= k.bar16;
        double top = 0;
        for (double v : k.strength) top = std::max(top, v);
        double rep = 0;
        if (pitch.size() == n)
            for (int bars : {1, 2, 4}) rep = std::max(rep, repeats_at(on, pitch, bars * k.bar16));
        for (int ph = 0; ph < k.bar16; ++ph)
            readings.push_back({c, ph, (s[size_t(ph)] - mean_s) / top + kPrior[c] + kRepeatWeight * rep});
    }
    std::sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) { return a.score > b.score; });
    // Two beats or four: a note of a half or longer fills a bar of 2/4, and
    // tunes in 2/4 seldom hold one; in 4/4 they are common. So a duple
    // metre is 4/4 when such notes come up more than once, else 2/4.
    int long_notes = 0;
    for (size_t i = 0; i + 1 < n; ++i) long_notes += on[i + 1] - on[i] >= kHalf16;
    bool four = long_notes >= kLongNotesForFour;
    readings.erase(std::remove_if(readings.begin(), readings.end(),
                                  [&](const Reading& x) { return x.cand == (four ? kTwoFour : kFourFour); }),
                   readings.end());
    const Reading& r = readings.front();
    double next = 0;
    for (auto& o : readings)
        if (o.cand != r.cand) {
            next = o.score;
            break;
        }
    best.time.beats = kCandidates[r.cand].beats;
    best.time.beat_type = kCandidates[r.cand].beat_type;
    int bar = kCandidates[r.cand].bar16;
    // The first bar line at or after the first note: what comes before it is
    // a pickup.
    best.pickup16 = ((r.phase - on[0]) % bar + bar) % bar;
    best.confidence = std::clamp((r.score - next) / std::max(1e-9, r.score) * 2, 0.0, 1.0);
    return best;
}

}  // namespace tbscore::hear
