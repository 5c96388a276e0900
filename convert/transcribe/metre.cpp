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
constexpr int kHalf16 = 8, kQuarter16 = 4, kLongNotesForFour = 2;
// A melody that comes again whole a bar, two or four bars on counts this
// much for that bar's length (over at least this many notes).
constexpr double kRepeatWeight = 0.2;
constexpr size_t kRepeatNotes = 8;
// The beat's comfortable pace, quarters a minute.
constexpr double kSlowBeat = 60, kFastBeat = 140;
// A grid too fast is read at half its pace unless more than this share of
// the onsets (by weight) fall between its eighths (they would be 32nds);
// past kTooFastBeat, whatever falls there (such onsets are then more often
// a note heard twice than a 32nd).
constexpr double kOddShare = 0.15, kTooFastBeat = 185;
// Notes held over a bar line, by their share of the weight, cost this much;
// a pickup of more than half a bar this much.
constexpr double kAcrossCost = 1.0, kLongPickupCost = 0.02;
// The key's 1 on a bar line counts this much, by its share of the weight.
constexpr double kTonicWeight = 1.0;
// A pickup that leads into no longer note on the bar line costs this much
// in where the bar lines fall (as much as half the weight on the key's 1).
constexpr double kLamePickupCost = 0.5;
// A tune that ends on a bar line (its pickup's complement) counts this much.
constexpr double kEndWeight = 0.1;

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

// Onsets and lengths at half the pace: an onset between two eighths (heard
// where `pos`, the onsets as heard, says, when given) goes to the nearer,
// and two onsets never share a sixteenth.
void halve(std::vector<int>& on, std::vector<int>& len, const std::vector<double>& pos) {
    for (size_t i = 0; i < on.size(); ++i) {
        int h = i < pos.size() ? int(std::lround(pos[i] / 2)) : on[i] / 2;
        if (i > 0) h = std::max(h, on[i - 1] + 1);
        on[i] = h;
        len[i] = std::max(1, (len[i] + 1) / 2);
    }
    for (size_t i = 0; i + 1 < on.size(); ++i) len[i] = std::min(len[i], on[i + 1] - on[i]);
}

namespace {

// The onsets of a grid that is twice too fast which are a triplet's: a
// beat of eight of its sixteenths with onsets on 3 and 5, or on 5 alone (a
// triplet quarter and eighth), the next onset on the next beat or later.
std::vector<bool> triplet_onsets(const std::vector<int>& on) {
    std::vector<bool> out(on.size(), false);
    for (size_t i = 0; i + 1 < on.size(); ++i) {
        int s = on[i];
        if (s % 2) continue;
        size_t a = i + 1, b = i + 2;
        if (on[a] == s + 3 && b < on.size() && on[b] == s + 5 && (b + 1 == on.size() || on[b + 1] >= s + 8))
            out[a] = out[b] = true;
        else if (on[a] == s + 5 && (b == on.size() || on[b] >= s + 8))
            out[a] = true;
    }
    return out;
}

// One metre with one phase (where its bar lines fall), its score, and the
// share of the weight on the key's 1 on its bar lines.
struct Reading {
    size_t cand;
    int phase;
    double score;
    double home = 0;
    double lame = 0;
};

// Each candidate metre and phase for the onsets and lengths (sixteenths as
// written), the notes weighed by `w`.
void read_metres(const std::vector<int>& on, const std::vector<int>& len, const std::vector<int>& pitch,
                 const std::vector<double>& w, int tonic, std::vector<Reading>& out) {
    size_t n = on.size();
    double wsum = 0;
    for (double v : w) wsum += v;
    // Two beats or four: a note of a half or longer fills a bar of 2/4, and
    // tunes in 2/4 seldom hold one; in 4/4 they are common. So a duple
    // metre is 4/4 when such notes come up more than once (the last note
    // too: it sounds a little short of its length), else 2/4.
    // A tune that moves in quarters rather than eighths needs one such
    // note only (a long note heard twice is a common mishearing).
    int long_notes = 0;
    std::vector<int> ioi;
    for (size_t i = 0; i < n; ++i) {
        long_notes += i + 1 < n ? on[i + 1] - on[i] >= kHalf16 : len[i] >= kHalf16 - 1;
        if (i + 1 < n) ioi.push_back(on[i + 1] - on[i]);
    }
    std::nth_element(ioi.begin(), ioi.begin() + long(ioi.size() / 2), ioi.end());
    bool in_quarters = !ioi.empty() && ioi[ioi.size() / 2] >= kQuarter16;
    bool four = long_notes >= kLongNotesForFour || (in_quarters && long_notes >= 1);
    for (size_t c = 0; c < std::size(kCandidates); ++c) {
        if (c == (four ? kTwoFour : kFourFour)) continue;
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
        // A tune ends at a bar line: the pickup and the last bar fill one, so
        // the last note, held to its beat, ends a whole number of bars
        // after the first note.
        int beat16 = k.beat_type == 8 ? 6 : 4;
        int end = on.back() - on.front() + std::max(1, len.back());
        end = (end + beat16 - 1) / beat16 * beat16;
        double ends = end % k.bar16 == 0 ? kEndWeight : 0.0;
        for (int ph = 0; ph < k.bar16; ++ph) {
            // A note held from a weaker place over the bar line is a
            // syncopation: rarer than a note that starts the bar.
            double across = 0;
            for (size_t i = 0; i < n; ++i) {
                int ioi = i + 1 < n ? on[i + 1] - on[i] : len[i];
                int in_bar = ((on[i] - ph) % k.bar16 + k.bar16) % k.bar16;
                across += w[i] * (in_bar != 0 && in_bar + ioi > k.bar16);
            }
            // A pickup longer than half the bar is rarer than a short one.
            int pickup = ((ph - on[0]) % k.bar16 + k.bar16) % k.bar16;
            // The key's 1 is the steadiest note: it falls on bar lines more
            // than elsewhere (a cue to where they fall, not to the metre).
            double home = 0;
            if (tonic >= 0 && pitch.size() == n)
                for (size_t i = 0; i < n; ++i)
                    home += w[i] * (((on[i] - ph) % k.bar16 + k.bar16) % k.bar16 == 0 && ((pitch[i] % 12) + 12) % 12 == tonic);
            // A pickup is short notes leading into a longer one on the bar
            // line: notes before it as long as the one on it, or none on
            // it, make the bar line an unlikely one.
            double lame = 0;
            if (pickup > 0) {
                size_t d = 0;
                int longest = 0;
                while (d < n && on[d] < on[0] + pickup) {
                    longest = std::max(longest, d + 1 < n ? on[d + 1] - on[d] : len[d]);
                    ++d;
                }
                int down = d < n ? (d + 1 < n ? on[d + 1] - on[d] : len[d]) : 0;
                lame = d == n || on[d] != on[0] + pickup || down <= longest;
            }
            double score = (s[size_t(ph)] - mean_s) / top + kPrior[c] + kRepeatWeight * rep + ends -
                           kAcrossCost * across / wsum - (2 * pickup > k.bar16 ? kLongPickupCost : 0.0);
            out.push_back({c, ph, score, home / wsum, lame});
        }
    }
}

}  // namespace

Metre find_metre(const std::vector<int>& heard_on, const std::vector<int>& heard_len,
                 const std::vector<int>& heard_pitch, double bpm, int tonic) {
    Metre best;
    best.time.beats = 4, best.time.beat_type = 4;
    if (heard_on.size() < 2) return best;
    // A sixteenth on one pitch next to another on it is one note heard
    // twice (a re-attack, a bow change, a pluck's ring): as one, from the
    // first onset. Not on a grid of halves, whose sixteenths are eighths.
    std::vector<int> on, len, pitch;
    bool pitched = heard_pitch.size() == heard_on.size();
    for (size_t i = 0; i < heard_on.size(); ++i) {
        bool again = !(bpm > 0 && bpm < kSlowBeat) && pitched && !on.empty() && heard_pitch[i] == pitch.back() &&
                     (heard_on[i] - on.back() <= 1 ||
                      (i + 1 < heard_on.size() ? heard_on[i + 1] - heard_on[i] : heard_len[i]) <= 1);
        if (again) {
            len.back() = heard_on[i] + heard_len[i] - on.back();
            continue;
        }
        on.push_back(heard_on[i]), len.push_back(heard_len[i]);
        if (pitched) pitch.push_back(heard_pitch[i]);
    }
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
    // The tempo level: the beat at a comfortable pace. A grid whose
    // quarters go faster than kFastBeat a minute is the music's eighths
    // (unless many onsets fall between its eighths, and it is not faster
    // than kTooFastBeat); one slower than kSlowBeat its halves.
    std::vector<int> o = on, l = len;
    double odd = 0, wsum = 0;
    std::vector<bool> third = triplet_onsets(on);
    for (size_t i = 0; i < n; ++i) odd += w[i] * (on[i] % 2 != 0 && !third[i]), wsum += w[i];
    if ((bpm > kFastBeat && odd <= kOddShare * wsum) || bpm > kTooFastBeat) {
        best.scale = 0.5;
        halve(o, l, {});
    } else if (bpm > 0 && bpm < kSlowBeat) {
        best.scale = 2;
        for (auto& x : o) x *= 2;
        for (auto& x : l) x *= 2;
    }
    std::vector<Reading> all;
    read_metres(o, l, pitch, w, tonic, all);
    const Reading& r = *std::max_element(all.begin(), all.end(),
                                         [](const Reading& a, const Reading& b) { return a.score < b.score; });
    double next = -1e9;
    for (auto& x : all)
        if (x.cand != r.cand) next = std::max(next, x.score);
    best.time.beats = kCandidates[r.cand].beats;
    best.time.beat_type = kCandidates[r.cand].beat_type;
    int bar = kCandidates[r.cand].bar16;
    // Where its bar lines fall: the metre's best phase, the key's 1 on
    // them counting too, and a pickup that leads nowhere against.
    auto placed = [](const Reading& x) { return x.score + kTonicWeight * x.home - kLamePickupCost * x.lame; };
    const Reading* at = &r;
    for (auto& x : all)
        if (x.cand == r.cand && placed(x) > placed(*at)) at = &x;
    // The first bar line at or after the first note: what comes before it is
    // a pickup.
    best.pickup16 = ((at->phase - o[0]) % bar + bar) % bar;
    best.confidence = std::clamp((r.score - next) / std::max(1e-9, std::fabs(r.score)) * 2, 0.0, 1.0);
    return best;
}

void rescale(Beat& b, const Metre& m) {
    if (m.scale == 1) return;
    for (size_t i = 0; i < b.onset16.size(); ++i) {
        if (m.scale > 1) b.onset16[i] *= 2, b.length16[i] *= 2;
    }
    if (m.scale < 1) halve(b.onset16, b.length16, b.pos16);
    for (double& x : b.pos16) x *= m.scale;
    b.quarter_s /= m.scale;
}

}  // namespace tbscore::hear
