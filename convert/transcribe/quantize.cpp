// Quantization: the notes on their grid of sixteenths as written music.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "convert/transcribe/stages.h"

namespace tbscore::hear {

namespace {

// Positions and lengths are counted in ticks, three to a sixteenth, so
// that a beat divided in three (triplet eighths, four ticks each) is
// written as exactly as one divided in four.
constexpr int kTicks16 = 3, kTripletTick = 4;

// A silence shorter than an eighth, or than this share of the time from
// the note's start to the next, is the note's articulation, not a rest.
constexpr int kShortestRest16 = 2;
constexpr double kRestShare = 0.25;
// A beat is a triplet when every onset inside it lies within this much (in
// sixteenths) of a third of the beat, nearer than to any sixteenth, and the
// onsets together are nearer the thirds by this much each on the average:
// straight sixteenths, eighths and dotted rhythms are not moved.
constexpr double kTripletNear = 0.22, kTripletLead = 0.12;
constexpr double kShuffleShare = 0.3;
// Triplets are heard only where the onsets outside them keep to the grid
// within this much (root mean square, sixteenths).
constexpr double kSteady16 = 0.14;

// The values one note can be written as, in sixteenths, with base and dots.
struct Value {
    int len16, base, dots;
};
constexpr Value kValues[] = {{16, kWhole, 0}, {12, kHalf, 1}, {8, kHalf, 0}, {6, kQuarter, 1},
                             {4, kQuarter, 0}, {3, kEighth, 1}, {2, kEighth, 0}, {1, k16th, 0}};

struct Event {
    int start, len;  // ticks
    int pitch;       // -1: a rest
};

// The beats of the piece, which of them are triplets, and the places a
// note may start or end at.
struct Grid {
    int pickup, beat;           // ticks: the first bar line, a beat's length
    std::vector<int> triplet;   // the beats (by index from the first bar line) divided in three
    bool is_triplet(long b) const { return std::binary_search(triplet.begin(), triplet.end(), int(b)); }
    long beat_of(int tick) const { return tick >= pickup ? (tick - pickup) / beat : -((pickup - tick + beat - 1) / beat); }
    int beat_start(long b) const { return pickup + int(b) * beat; }
    // A place on the grid: on a sixteenth, or on a third of a triplet beat.
    bool allowed(int tick) const {
        long b = beat_of(tick);
        if (is_triplet(b)) return (tick - beat_start(b)) % kTripletTick == 0;
        return tick % kTicks16 == 0;
    }
    // How well a place sits in the bar: on a beat 2, on an eighth or a
    // third of a triplet beat 1, else 0.
    int alignment(int tick) const {
        long b = beat_of(tick);
        int in = tick - beat_start(b);
        if (in == 0) return 2;
        if (is_triplet(b)) return 1;
        return in % (2 * kTicks16) == 0 ? 1 : 0;
    }
};

// The beats divided in three, from the onsets as heard (sixteenths from the
// first note, not rounded): a beat whose onsets inside it fall on its
// thirds, each on a third of its own.
std::vector<int> triplet_beats(const std::vector<double>& heard, const std::vector<int>& pitch, int pickup16, int beat16) {
    std::vector<int> full, part;  // beats in three moving notes; the others in three
    int divided[2] = {0, 0};       // beats with no onset inside them, with one or more
    size_t odd_ones = 0;           // of those, the ones with a note inside on the pitch before it
    std::vector<std::pair<long, double>> at;  // beat, place in it (sixteenths)
    for (double x : heard) {
        long b = long(std::floor((x - pickup16 + 0.5) / beat16));
        at.push_back({b, x - pickup16 - double(b * beat16)});
    }
    for (size_t i = 0; i < at.size();) {
        size_t j = i;
        double lead = 0;
        int inside = 0, last_third = 0;
        bool ok = true, repeated = false;
        for (; j < at.size() && at[j].first == at[i].first; ++j) {
            double f = at[j].second;
            if (f <= 0.5) continue;  // the beat's own onset
            repeated = repeated || (j > 0 && pitch[j] == pitch[j - 1]);
            int third = int(std::lround(f * 3 / beat16));
            double e_t = std::fabs(f - third * beat16 / 3.0), e_s = std::fabs(f - std::round(f));
            ok = ok && third >= 1 && third <= 2 && third > last_third && e_t <= kTripletNear && e_t < e_s;
            last_third = third;
            lead += e_s - e_t;
            ++inside;
        }
        ++divided[inside > 0];
        if (ok && inside > 0 && lead >= kTripletLead * inside) {
            if (inside == 2 && !repeated) full.push_back(int(at[i].first));
            else part.push_back(int(at[i].first)), odd_ones += repeated;
        }
        i = j;
    }
    // A beat of two notes in three (a triplet quarter and eighth) is also a
    // straight one played unevenly, and one whose notes inside repeat the
    // pitch before them may be one note heard in pieces: such a beat is a
    // triplet in a tune that has full triplets of moving notes, or where
    // beats of two notes in three are a good share of the divided ones (a
    // shuffle), not counting those of one pitch.
    if (!full.empty() || (part.size() > odd_ones && double(part.size() - odd_ones) >= kShuffleShare * divided[1]))
        full.insert(full.end(), part.begin(), part.end());
    std::sort(full.begin(), full.end());
    // Thirds are told from sixteenths only where the other onsets keep to
    // the grid: a tune heard unsteadily is written straight.
    double e2 = 0;
    int others = 0;
    for (auto& [b, f] : at)
        if (!std::binary_search(full.begin(), full.end(), int(b))) e2 += (f - std::round(f)) * (f - std::round(f)), ++others;
    if (others && std::sqrt(e2 / others) > kSteady16) full.clear();
    return full;
}

}  // namespace

Piece quantize(const std::vector<int>& on, const std::vector<int>& len, const std::vector<int>& pitch,
               const Metre& m, const Key& key, int bpm, const std::vector<double>& heard16) {
    Piece p;
    int bar16 = m.time.beats * 16 / m.time.beat_type;
    int beat16 = m.time.beat_type == 8 ? 6 : 16 / m.time.beat_type;
    if (bar16 <= 0) bar16 = 16, beat16 = 4;
    p.header.metronome.base = kQuarter;
    p.header.metronome.dots = m.time.beat_type == 8 ? 1 : 0;
    p.header.metronome.per_minute = m.time.beat_type == 8 ? int(bpm / 1.5 + 0.5) : bpm;
    size_t n = on.size();
    if (n == 0) return p;
    const int bar = bar16 * kTicks16, beat = beat16 * kTicks16;
    // Shift so that the first bar line is at tick `pickup`.
    const int pickup = m.pickup16 * kTicks16;
    Grid g{pickup, beat, {}};
    // Triplets divide the beat of a simple metre (a 6/8's beat is already
    // divided in three).
    if (heard16.size() == n && m.time.beat_type == 4) {
        std::vector<double> x;
        for (size_t i = 0; i < n; ++i) x.push_back(heard16[i] - on[0]);
        g.triplet = triplet_beats(x, pitch, m.pickup16, beat16);
    }
    std::vector<int> start_of(n);
    for (size_t i = 0; i < n; ++i) {
        int t = (on[i] - on[0]) * kTicks16;
        if (!g.triplet.empty()) {
            double x = heard16[i] - on[0];
            long b = long(std::floor((x - m.pickup16 + 0.5) / beat16));
            if (g.is_triplet(b)) {
                int third = int(std::lround((x - m.pickup16 - double(b * beat16)) * 3 / beat16));
                t = g.beat_start(b) + std::clamp(third, 0, 2) * kTripletTick;
            }
        }
        if (i) {
            // Two onsets never share a place: the later one moves on.
            if (t <= start_of[i - 1]) t = start_of[i - 1] + 1;
            while (!g.allowed(t)) ++t;
        }
        start_of[i] = i ? t : 0;
    }
    std::vector<Event> ev;
    for (size_t i = 0; i < n; ++i) {
        int start = start_of[i];
        int next = i + 1 < n ? start_of[i + 1] : -1;
        int raw = start + std::max(1, len[i]) * kTicks16;
        int end = raw;
        if (next >= 0) {
            // The end on the best-placed place near where the sound stops.
            int best = -1;
            auto value = [&](int e) { return g.alignment(e) * 2 * kTicks16 - std::abs(e - raw); };
            for (int e = raw - kTicks16; e <= raw + 2 * kTicks16; ++e) {
                if (e <= start || e > next || !g.allowed(e)) continue;
                if (best < 0 || value(e) > value(best)) best = e;
            }
            end = best < 0 ? next : best;
            int rest = next - end;
            if (rest < kShortestRest16 * kTicks16 || rest < kRestShare * (next - start)) end = next;
        } else {
            // The last note lasts to the next beat, or to the end of its bar
            // when that is within a beat.
            int from = end - pickup;
            int to_beat = ((from % beat) + beat) % beat;
            if (to_beat) end += beat - to_beat;
            // Where a pickup began the tune, its bar ends where the pickup's
            // complement does.
            int in_bar = (((end - pickup) % bar) + bar) % bar;
            int target = pickup && in_bar <= bar - pickup ? bar - pickup : bar;
            if (in_bar && target - in_bar <= beat) end += target - in_bar;
        }
        ev.push_back({start, end - start, pitch[i]});
        if (next >= 0 && next > end) ev.push_back({end, next - end, -1});
    }
    int total = ev.back().start + ev.back().len;
    // A bar started and not filled is filled with a rest, unless it is the
    // rest of the pickup's bar.
    int in_last = (((total - pickup) % bar) + bar) % bar;
    if (in_last && !(pickup && in_last == bar - pickup)) {
        ev.push_back({total, bar - in_last, -1});
        total += bar - in_last;
    }
    // Measures: the pickup (number 0), then full bars numbered from 1.
    std::vector<int> lines;  // bar lines, ticks
    for (int b = pickup; b < total; b += bar) lines.push_back(b);
    lines.push_back(total);
    auto new_measure = [&](int number, bool is_pickup) {
        Measure ms;
        ms.number = number;
        ms.time = m.time;
        ms.key = key;
        ms.pickup = is_pickup;
        ms.time_shown = ms.key_shown = p.measures.empty();
        p.measures.push_back(ms);
    };
    if (pickup) new_measure(0, true);
    size_t li = 0;  // the next bar line
    if (!pickup) ++li, new_measure(1, false);
    long open_beat = LONG_MIN;  // the triplet beat whose tuplet is open
    for (const Event& e : ev) {
        int pos = e.start, left = e.len;
        while (left > 0) {
            while (li < lines.size() && pos >= lines[li]) {
                new_measure(int(p.measures.size()) + (pickup ? 0 : 1), false);
                ++li;
            }
            int room = li < lines.size() ? lines[li] - pos : left;
            // A triplet beat is written on its own: a note into it or out of
            // it is tied at its edge.
            long b = g.beat_of(pos);
            bool in_triplet = g.is_triplet(b);
            if (in_triplet) {
                room = std::min(room, g.beat_start(b + 1) - pos);
            } else {
                for (long k = b + 1; g.beat_start(k) < pos + std::min(left, room); ++k)
                    if (g.is_triplet(k)) {
                        room = std::min(room, g.beat_start(k) - pos);
                        break;
                    }
            }
            int take = std::min(left, room);
            Note note;
            int used;
            if (in_triplet && take >= kTripletTick) {
                // A triplet eighth or quarter, in the beat's own tuplet.
                used = take >= 2 * kTripletTick ? 2 * kTripletTick : kTripletTick;
                note.base = used == kTripletTick ? kEighth : kQuarter;
                if (open_beat != b || p.measures.back().notes.empty()) {
                    p.tuplets.push_back({3, 2, kEighth});
                    open_beat = b;
                }
                note.tuplets.push_back(int(p.tuplets.size()) - 1);
            } else {
                // The longest value that fits, then what is left tied on.
                const Value* v = &kValues[std::size(kValues) - 1];
                for (const Value& c : kValues)
                    if (c.len16 * kTicks16 <= take) {
                        v = &c;
                        break;
                    }
                note.base = v->base;
                note.dots = v->dots;
                used = std::min(left, v->len16 * kTicks16);
            }
            if (e.pitch >= 0) spell(key, e.pitch, note);
            left -= used;
            pos += used;
            note.tie_next = e.pitch >= 0 && left > 0;
            p.measures.back().notes.push_back(note);
        }
    }
    for (auto& ms : p.measures) mark_accidentals(ms);
    p.measures.back().right = BarStyle::Final;
    return p;
}

}  // namespace tbscore::hear
