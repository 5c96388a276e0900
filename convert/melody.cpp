/*
 * Turns measures of exactly timed notes into the cells of a score. quantize comes first and rounds
 * lengths to whole eighths; melody_to_score then moves pitches into range, lays each measure out
 * as cells, cuts long measures into bars of at most six cells and fills the pages. Changes are
 * gathered in a Reporter, whose flush must run before the function returns, or they do not reach
 * the result. The reports of quantize travel in Melody and are copied into the import result.
 */
#include "convert/melody.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace tbscore {



namespace {

// C++ division cuts toward zero, so one is taken off when the signs differ and something is left
// over: -7 / 2 gives -3, and this gives -4.
int64_t floor_div(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }

// The nearest whole number, halves rounded down.
int64_t round_half_down(Frac f) { return -floor_div(-(2 * f.num - f.den), 2 * f.den); }

std::string length_name(Frac f, bool rest) {
    const char* what = rest ? " rest" : " note";
    static const struct { int64_t n, d; const char* name; } names[] = {
        {1, 4, "a 32nd"}, {1, 2, "a sixteenth"}, {3, 4, "a dotted sixteenth"}, {3, 2, "a dotted eighth"},
        {1, 3, "a triplet sixteenth"}, {2, 3, "a triplet eighth"}, {4, 3, "a triplet quarter"},
        {8, 3, "a triplet half"}, {7, 4, "a double-dotted eighth"}, {7, 2, "a double-dotted quarter"},
    };
    for (auto& n : names)
        if (f == Frac(n.n, n.d)) return n.name + std::string(what);
    std::string s = rest ? "a rest of " : "a note of ";
    s += std::to_string(f.num);
    if (f.den != 1) s += '/', s += std::to_string(f.den);
    s += " eighths";
    return s;
}

std::string eighths_name(int64_t q) {
    if (q == 0) return "left out";
    if (q == 1) return "as an eighth";
    if (q == 2) return "as a quarter";
    if (q == 4) return "as a half";
    return "as " + std::to_string(q) + " eighths";
}

// Reports gathered per measure, the same change counted once with a count.
struct Reporter {
    std::vector<Report>& out;
    std::map<std::pair<int, std::string>, int> counts;
    std::vector<std::pair<int, std::string>> order;
    void add(int measure, const std::string& text) {
        auto key = std::make_pair(measure, text);
        if (counts[key]++ == 0) order.push_back(key);
    }
    void flush() {
        for (auto& k : order) {
            int n = counts[k];
            out.push_back({k.first, k.second + (n > 1 ? " (" + std::to_string(n) + " times)" : "")});
        }
        order.clear();
        counts.clear();
        // The whole list is sorted, including reports present before, and a stable sort keeps the
        // order within a measure.
        std::stable_sort(out.begin(), out.end(), [](const Report& a, const Report& b) { return a.measure < b.measure; });
    }
};

}  // namespace

void quantize(const std::vector<RawMeasure>& in, Melody& out, Frac tolerance) {
    Reporter rep{out.reports, {}, {}};
    for (auto& m : in) {
        GridMeasure g{m.number, m.beat, {}};
        Frac carry(0);
        for (auto& n : m.notes) {
            bool rest = n.pitch == kNoPitch;
            // The carry hands the rounding error to the next note of the same measure. A dotted
            // eighth and a sixteenth, 3/2 and 1/2, become 1 with 1/2 carried, then 1/2 + 1/2 = 1,
            // so their sum of 2 is kept.
            Frac target = n.eighths + carry;
            int64_t q = round_half_down(target);
            // A note takes at least an eighth; the time it takes beyond its
            // length is not won back from the notes after it.
            if (!rest && q < 1) q = 1, carry = Frac(0);
            else carry = target - Frac(q);
            if (q < 0) q = 0;
            // Measured against the exact length, not the target, so that sixteenth is reported at
            // tolerance 0 although the pair keeps its sum.
            Frac diff = Frac(q) - n.eighths;
            if (diff < Frac(0)) diff = Frac(0) - diff;
            if (tolerance < diff) rep.add(m.number, length_name(n.eighths, rest) + " " + eighths_name(q));
            // Only a rest can be 0 here; its time is not lost but waits in carry, as 1/2 after a
            // sixteenth rest.
            if (q == 0) continue;
            g.notes.push_back({n.pitch, int(std::min<int64_t>(q, kMaxEighths)), n.tie_next});
        }
        out.measures.push_back(std::move(g));
    }
    rep.flush();
}

// Pitch must be in 48..83, or the octave falls outside 1..3. For 61 the octave is 61 / 12 - 3 = 2
// and the pitch class 1, a sharp on degree 1, so the result is kSharp | 0x21.
uint16_t cell_of_pitch(int pitch) {
    // C C# D D# E F F# G G# A A# B as degree and sharp.
    static const uint8_t degree[12] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7};
    static const bool sharp[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    int oct = pitch / 12 - 3;  // 48..59 low (1), 60..71 middle (2), 72..83 high (3)
    int pc = pitch % 12;
    return uint16_t((sharp[pc] ? kSharp : 0) | (oct << 4) | degree[pc]);
}

std::string pitch_name(int pitch) {
    static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[((pitch % 12) + 12) % 12] + std::to_string(floor_div(pitch, 12) - 1);
}

namespace {

constexpr int kLow = 48, kHigh = 83;  // C3..B5

struct Cell {
    uint16_t v;
    int t;           // start in eighths from the measure's start
    bool hold;       // continues the note before it
    uint16_t note;   // for a hold: the note it continues
};

}  // namespace

// Pitches are changed in the copy ms, not in mel. The score is emptied at once and filled at the
// very end, so a refusal leaves it empty.
ImportResult melody_to_score(const Melody& mel, Score& out, const ImportOptions& opt) {
    ImportResult r;
    out = Score{};
    r.reports = mel.reports;
    Reporter rep{r.reports, {}, {}};
    std::vector<GridMeasure> ms = mel.measures;

    // Octaves: the whole melody moves by the number of octaves that puts
    // the most notes inside C3..B5 (the smaller move on a tie, down before
    // up), then notes still outside move one by one.
    int total = 0, best_shift = 0, best_in = -1;
    for (auto& m : ms)
        for (auto& n : m.notes) total += n.pitch != kNoPitch;
    // The tie rule rests on this order and on the strict > below, which keeps the earlier k when
    // counts are equal.
    for (int k : {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7, -8, 8, -9, 9, -10, 10}) {
        int in = 0;
        for (auto& m : ms)
            for (auto& n : m.notes)
                in += n.pitch != kNoPitch && n.pitch + 12 * k >= kLow && n.pitch + 12 * k <= kHigh;
        if (in > best_in) best_in = in, best_shift = k;
    }
    // A shift other than 0 is chosen only when it brings at least one note inside, so ms has a
    // front and a back here.
    if (best_shift != 0) {
        int k = best_shift < 0 ? -best_shift : best_shift;
        r.reports.insert(r.reports.begin(),
                         {kWholePiece, "the whole melody (" +
                                           (ms.front().number == ms.back().number
                                                ? "measure " + std::to_string(ms.front().number)
                                                : "measures " + std::to_string(ms.front().number) + "-" +
                                                      std::to_string(ms.back().number)) +
                                           ") moved " + (best_shift > 0 ? "up " : "down ") +
                                 std::to_string(k) + (k == 1 ? " octave" : " octaves") + ", which puts " +
                                 std::to_string(best_in) + " of its " + std::to_string(total) +
                                 " notes inside C3-B5"});
    }
    for (auto& m : ms)
        for (auto& n : m.notes) {
            // A rest's pitch is a marker, and moving it would make a note of it.
            if (n.pitch == kNoPitch) continue;
            int p = n.pitch + 12 * best_shift;
            if (p < kLow || p > kHigh) {
                // Octave steps cannot jump over the range, which spans 36 semitones. With no
                // shift, 86 (D6) comes down to 74 (D5).
                int q = p;
                while (q < kLow) q += 12;
                while (q > kHigh) q -= 12;
                rep.add(m.number, pitch_name(n.pitch) + " moved " + (q > p ? "up" : "down") + " into C3-B5, sounds as " + pitch_name(q));
                p = q;
            }
            n.pitch = p;
        }

    std::vector<std::vector<Cell>> bars;
    std::vector<int> bar_measure;
    bool tie_over = false;  // the last note of the measure before is tied on
    int tied_pitch = kNoPitch;
    bool stopped = false;  // enough bars made to know they are too many
    for (auto& m : ms) {
        // Past 576 bars it is settled that the music does not fit, so the rest of a long source is
        // not laid out; the bar count is then a lower bound.
        if (bars.size() > size_t(2 * kPages * kBars)) {
            stopped = true;
            break;
        }
        std::vector<Cell> cells;
        int t = 0;
        auto put = [&](uint16_t v, bool hold = false, uint16_t note = 0) {
            cells.push_back({v, t, hold, note});
            t += (v & kUnderline) ? 1 : 2;
        };
        for (size_t i = 0; i < m.notes.size(); ++i) {
            GridNote n = m.notes[i];
            if (i == 0 && tie_over && n.pitch == tied_pitch && n.pitch != kNoPitch)
                rep.add(m.number, "a tie over the bar line: the note is struck again");
            // Ties within the measure become one longer note.
            while (n.tie_next && n.pitch != kNoPitch && i + 1 < m.notes.size() && m.notes[i + 1].pitch == n.pitch) {
                // The index moves onto the swallowed note and takes over its tie, so a chain is
                // followed to its end: tied lengths 2, 2 and 2 become 6.
                n.eighths += m.notes[i + 1].eighths;
                n.tie_next = m.notes[++i].tie_next;
            }
            int len = n.eighths;
            if (n.pitch == kNoPitch) {
                // From an odd position a short rest comes first, so that the quarter rests start
                // on even eighths: length 3 at t = 1 gives 0_ and 0.
                if (t % 2 && len) put(kShortRest), --len;
                for (; len >= 2; len -= 2) put(kRest);
                if (len) put(kShortRest);
                continue;
            }
            uint16_t v = cell_of_pitch(n.pitch);
            if (len == 1) {
                put(uint16_t(v | kUnderline));
                continue;
            }
            put(v);
            // The note's own cell covers the first two eighths, so length 6 adds two holds. An odd
            // eighth at the end is too short for a hold and becomes a short rest.
            for (int k = 2; k + 2 <= len; k += 2) put(kHold, true, v);
            if (len % 2) {
                put(kShortRest);
                rep.add(m.number, std::string(len == 3 ? "a dotted quarter note" : "a note of " + std::to_string(len) + " eighths") +
                                      " as " + (len == 3 ? "a quarter" : std::to_string(len - 1) + " eighths") +
                                      " and a short rest");
            }
        }
        if (!m.notes.empty()) {
            tie_over = m.notes.back().tie_next;
            tied_pitch = m.notes.back().pitch;
        }
        if (cells.empty()) continue;

        // A measure needing more than six cells becomes several bars, split at
        // a beat where it can, never inside a held note where it can help it.
        size_t first_bar = bars.size();
        size_t start = 0;
        while (cells.size() - start > size_t(kSlots)) {
            size_t n = cells.size() - start;
            size_t parts = (n + kSlots - 1) / kSlots;
            // Evens out the bars: 8 cells need 2 bars, so the target is 4 and not 6 with 2 left
            // over; 13 need 3, so it is 5.
            size_t target = (n + parts - 1) / parts;
            // Returns the allowed split nearest to target, the later of two equally near, or 0 for
            // none, which cannot be a real split because j starts at 1.
            auto pick = [&](auto ok) -> size_t {
                size_t best = 0;
                for (size_t j = 1; j <= size_t(kSlots) && j < n; ++j) {
                    const Cell& c = cells[start + j];
                    if (!ok(c)) continue;
                    auto dist = [&](size_t a) { return a > target ? a - target : target - a; };
                    if (!best || dist(j) < dist(best) || (dist(j) == dist(best) && j > best)) best = j;
                }
                return best;
            };
            size_t j = pick([&](const Cell& c) { return !c.hold && c.t % m.beat == 0; });
            if (!j) j = pick([&](const Cell& c) { return !c.hold && c.t % 2 == 0; });
            if (!j) j = pick([&](const Cell& c) { return !c.hold; });
            if (!j) {
                // The six cells after the first are all holds here. The one that opens the next
                // bar becomes the note itself, so a note of 8 cells splits into 4 and 4.
                j = std::min(target, size_t(kSlots));
                Cell& c = cells[start + j];
                c.v = c.note, c.hold = false;
                rep.add(m.number, "a note longer than a bar of six cells is struck again");
            }
            bars.emplace_back(cells.begin() + long(start), cells.begin() + long(start + j));
            bar_measure.push_back(m.number);
            start += j;
        }
        bars.emplace_back(cells.begin() + long(start), cells.end());
        bar_measure.push_back(m.number);
        if (bars.size() - first_bar > 1)
            rep.add(m.number, "needs " + std::to_string(cells.size()) + " cells, split into " +
                                  std::to_string(bars.size() - first_bar) + " bars");
    }

    size_t limit = size_t(kPages * kBars);
    bool more = mel.cut || stopped;
    if (bars.size() > limit || more) {
        if (!opt.truncate) {
            // Flushed here too, so a refusal still carries the reports gathered so far.
            rep.flush();
            r.error = "the music needs " + std::string(more ? "more than " : "") + std::to_string(bars.size()) +
                      " bars, a score holds " +
                      std::to_string(limit) + " (--truncate keeps the first " + std::to_string(limit) + ")";
            return r;
        }
        if (bars.size() > limit) {
            // Names the measure of the first bar dropped; if a split measure straddles the limit,
            // its earlier bars stay.
            rep.add(bar_measure[limit], "this and the following measures are left out: a score holds " +
                                            std::to_string(limit) + " bars");
            bars.resize(limit);
        } else {
            rep.add(kWholePiece, "the music after the last measure read is left out: a score holds " + std::to_string(limit) +
                           " bars");
        }
    }
    // Bar index 12 goes to page 1, bar 0; slots after a bar's last cell stay as the fresh score
    // has them.
    for (size_t b = 0; b < bars.size(); ++b)
        for (size_t k = 0; k < bars[b].size(); ++k) out.at(int(b / kBars), int(b % kBars), int(k)) = bars[b][k].v;
    if (total == 0) rep.add(kWholePiece, "the music holds no notes");
    rep.flush();
    r.ok = true;
    return r;
}

}  // namespace tbscore
