// Quantization: the notes on their grid of sixteenths as written music.
#include <algorithm>
#include <cstdlib>

#include "convert/transcribe/stages.h"

namespace tbscore::hear {

namespace {

// A silence shorter than an eighth, or than this share of the time from
// the note's start to the next, is the note's articulation, not a rest.
constexpr int kShortestRest16 = 2;
constexpr double kRestShare = 0.25;

// The values one note can be written as, in sixteenths, with base and dots.
struct Value {
    int len16, base, dots;
};
constexpr Value kValues[] = {{16, kWhole, 0}, {12, kHalf, 1}, {8, kHalf, 0}, {6, kQuarter, 1},
                             {4, kQuarter, 0}, {3, kEighth, 1}, {2, kEighth, 0}, {1, k16th, 0}};

// How well a position sits in the bar: on a beat 2, on an eighth 1, else 0.
int alignment(int pos, int pickup, int beat16) {
    int p = pos - pickup;
    if (p % beat16 == 0) return 2;
    return p % 2 == 0 ? 1 : 0;
}

struct Event {
    int start, len;
    int pitch;  // -1: a rest
};

}  // namespace

Piece quantize(const std::vector<int>& on, const std::vector<int>& len, const std::vector<int>& pitch,
               const Metre& m, const Key& key, int bpm) {
    Piece p;
    int bar = m.time.beats * 16 / m.time.beat_type;
    int beat16 = m.time.beat_type == 8 ? 6 : 16 / m.time.beat_type;
    if (bar <= 0) bar = 16, beat16 = 4;
    p.header.metronome.base = kQuarter;
    p.header.metronome.dots = m.time.beat_type == 8 ? 1 : 0;
    p.header.metronome.per_minute = m.time.beat_type == 8 ? int(bpm / 1.5 + 0.5) : bpm;
    size_t n = on.size();
    if (n == 0) return p;
    // Shift so that the first bar line is at sixteenth `pickup`.
    int pickup = m.pickup16;
    std::vector<Event> ev;
    for (size_t i = 0; i < n; ++i) {
        int start = on[i] - on[0];
        int next = i + 1 < n ? on[i + 1] - on[0] : -1;
        int raw = start + std::max(1, len[i]);
        int end = raw;
        if (next >= 0) {
            // The end on the best-placed sixteenth near where the sound stops.
            int best = -1;
            for (int e = raw - 1; e <= raw + 2; ++e) {
                if (e <= start || e > next) continue;
                if (best < 0 || alignment(e, pickup, beat16) * 2 - std::abs(e - raw) >
                                    alignment(best, pickup, beat16) * 2 - std::abs(best - raw))
                    best = e;
            }
            end = best < 0 ? std::min(raw, next) : best;
            int rest = next - end;
            if (rest < kShortestRest16 || rest < kRestShare * (next - start)) end = next;
        } else {
            // The last note lasts to the next beat, or to the end of its bar
            // when that is within a beat.
            int from = end - pickup;
            int to_beat = ((from % beat16) + beat16) % beat16;
            if (to_beat) end += beat16 - to_beat;
            // Where a pickup began the tune, its bar ends where the pickup's
            // complement does.
            int in_bar = (((end - pickup) % bar) + bar) % bar;
            int target = pickup && in_bar <= bar - pickup ? bar - pickup : bar;
            if (in_bar && target - in_bar <= beat16) end += target - in_bar;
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
    std::vector<int> lines;  // bar lines, sixteenths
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
    for (const Event& e : ev) {
        int pos = e.start, left = e.len;
        while (left > 0) {
            while (li < lines.size() && pos >= lines[li]) {
                new_measure(int(p.measures.size()) + (pickup ? 0 : 1), false);
                ++li;
            }
            int room = li < lines.size() ? lines[li] - pos : left;
            int take = std::min(left, room);
            // The longest value that fits, then what is left tied on.
            const Value* v = &kValues[std::size(kValues) - 1];
            for (const Value& c : kValues)
                if (c.len16 <= take) {
                    v = &c;
                    break;
                }
            Note note;
            note.base = v->base;
            note.dots = v->dots;
            if (e.pitch >= 0) spell(key, e.pitch, note);
            left -= v->len16;
            pos += v->len16;
            note.tie_next = e.pitch >= 0 && left > 0;
            p.measures.back().notes.push_back(note);
        }
    }
    for (auto& ms : p.measures) mark_accidentals(ms);
    p.measures.back().right = BarStyle::Final;
    return p;
}

}  // namespace tbscore::hear
