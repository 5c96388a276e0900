/*
 * Turns cells into written music and written music into cells. piece_of_grid walks pages, bars and
 * slots and joins each quarter with its holds. grid_of_piece goes the other way: each measure
 * becomes raw notes counted in eighths, which quantize and then melody_to_score lay onto the
 * cells. What the cells cannot keep is gathered by kind in a LeftOut on the way and turned into
 * warnings after the last measure.
 */
#include "convert/grid.h"

#include <map>

#include "convert/melody.h"
#include "convert/timeline.h"

namespace tbscore {

namespace {

constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};

// The written values of a length in eighths, longest first, as the
// notation writers split a held note: {eighths, base, dots}.
struct Value {
    int eighths, base, dots;
};
constexpr Value kValues[] = {{12, kWhole, 1}, {8, kWhole, 0}, {6, kHalf, 1}, {4, kHalf, 0},
                             {3, kQuarter, 1}, {2, kQuarter, 0}, {1, kEighth, 0}};

// Takes the longest value that fits, again and again: 10 eighths become a whole (8) tied to a
// quarter (2). Each part but the last is tied to the next, except in a rest. The table ends with a
// single eighth, so a positive length comes out at exactly 0; a length of 0 adds nothing.
void put_length(Measure& m, Note n, int eighths) {
    while (eighths > 0)
        for (auto& v : kValues)
            if (v.eighths <= eighths) {
                eighths -= v.eighths;
                n.base = v.base, n.dots = v.dots;
                n.tie_next = !n.rest() && eighths > 0;
                m.notes.push_back(n);
                break;
            }
}

// What a measure holds that the grid cannot, by kind: the first measure
// it is in and how many measures.
struct LeftOut {
    std::map<std::string, std::pair<int, int>> kinds;
    std::map<std::string, int> last;  // the measure counted last
    std::vector<std::string> order;
    // Counts a measure once per kind however many of its notes raise it. Only the measure counted
    // last is remembered, so the calls for a kind have to come measure by measure. A new kind
    // enters kinds, last and order together, which is why report can look up each entry of order.
    void add(const std::string& what, int measure) {
        auto it = kinds.find(what);
        if (it == kinds.end()) {
            kinds[what] = {measure, 1};
            last[what] = measure;
            order.push_back(what);
        } else if (last[what] != measure && it->second.second < INT32_MAX) {
            ++it->second.second;
            last[what] = measure;
        }
    }
    // Lyrics in measures 3 and 5 give one warning, at measure 3, ending in "(2 measures)". Kinds
    // come out in the order they were first met, not in the map's alphabetical order.
    void report(std::vector<Warning>& out) const {
        for (auto& k : order) {
            auto [first, n] = kinds.at(k);
            out.push_back({first, k + " not stored in a .MUS file" +
                                      (n > 1 ? " (" + std::to_string(n) + " measures)" : "")});
        }
    }
};

}  // namespace

void header_left_out(const Header& h, std::vector<Warning>& out) {
    LeftOut left;
    if (!h.title.empty()) left.add("the title is", kNoMeasure);
    if (!h.subtitle.empty() || !h.composer.empty() || !h.lyricist.empty() || !h.arranger.empty())
        left.add("the subtitle and credits are", kNoMeasure);
    if (!h.tempo_text.empty() || h.metronome.per_minute) left.add("the tempo mark is", kNoMeasure);
    if (h.speed) left.add("the speed " + std::to_string(h.speed) + " is", kNoMeasure);
    left.report(out);
}

Piece piece_of_grid(const Score& s) {
    Piece piece;
    int number = 0;
    for (int p = 0; p < kPages; ++p) {
        if (page_skipped(s, p)) continue;
        for (int b = 0; b < kBars; ++b) {
            if (s.bar_empty(p, b)) continue;
            Measure m;
            m.number = ++number;
            m.time.free = true;
            m.key = key_of(0);
            m.time_shown = m.key_shown = number == 1;
            Note held;        // the quarter note that holds continue
            int held_len = 0; // its length in eighths, 0: none
            auto flush = [&] {
                if (held_len) put_length(m, held, held_len);
                held_len = 0;
            };
            for (int sl = 0; sl < kSlots; ++sl) {
                uint16_t c = s.at(p, b, sl);
                if (c == kEmpty) {
                    flush();
                    continue;
                }
                // A quarter with two holds reaches 6 eighths, a dotted half. When held_len is 0,
                // as after a rest, an underlined note or an empty cell, no quarter is waiting, so
                // the hold lengthens nothing and is handled below like other cells.
                if (c == kHold && held_len) {
                    held_len += 2;
                    continue;
                }
                flush();
                int key = sounding_key(int16_t(c));
                bool is_short = (c & kUnderline) != 0;
                int len = (key >= 0 && is_short) || c == kShortRest || c == 0xF7 ? 1 : 2;
                Note n;
                if (key >= 0) {
                    n.degree = degree_of(c);
                    n.alter = (c & kSharp) ? 1 : 0;
                    n.octave = octave_of(c) - 2;
                    if (!is_short) {
                        // The quarter is not written yet: its length is known only when something
                        // other than a hold follows or the bar ends, and flush writes it then.
                        held = n, held_len = 2;
                        continue;
                    }
                }
                put_length(m, n, len);
            }
            flush();
            mark_accidentals(m);
            piece.measures.push_back(std::move(m));
        }
    }
    return piece;
}

Result grid_of_piece(const Piece& p, const GridOptions& opt, Score& out) {
    Result r;
    out = Score{};
    LeftOut left;
    std::vector<RawMeasure> raw;
    bool other_key = false;
    int key_measure = kNoMeasure;
    std::string key_name;
    for (auto& m : p.measures) {
        RawMeasure rm;
        rm.number = m.number;
        auto beats = beat_groups(m.time);
        rm.beat = !beats.empty() && beats[0] == Ratio(3, 8) ? 3 : 2;
        if (m.key.fifths != 0 || m.key.tonic != 60) {
            if (!other_key) key_measure = m.number, key_name = "1=" + key_letter(m.key.fifths);
            other_key = true;
        }
        if (m.left == BarStyle::RepeatStart || m.left == BarStyle::RepeatBoth || m.right == BarStyle::RepeatEnd ||
            m.right == BarStyle::RepeatBoth)
            left.add("repeat signs are", m.number);
        if (!m.endings.empty() && m.ending_starts) left.add("first and second endings are", m.number);
        if (m.jumps) left.add("segno, coda, D.C., D.S. and Fine are", m.number);
        if (!m.tempo_text.empty() || m.metronome.per_minute) left.add("tempo changes are", m.number);
        if (!m.words.empty()) left.add("words over the music are", m.number);
        for (auto& n : m.notes) {
            if (n.grace) {
                left.add("grace notes are", m.number);
                continue;
            }
            if (n.slur_starts) left.add("slurs are", m.number);
            if (n.fermata) left.add("fermatas are", m.number);
            if (n.breath_after) left.add("breath marks are", m.number);
            for (auto& syl : n.lyrics)
                if (!syl.text.empty()) {
                    left.add("the lyrics are", m.number);
                    break;
                }
            RawNote rn;
            if (!n.rest()) {
                int d = n.degree >= 1 && n.degree <= 7 ? n.degree : 1;
                Note c = n;
                c.degree = d;
                // Without concert the key plays no part: digit 6 an octave down is 60 + 9 - 12 =
                // 57 in 1=F as in 1=C. With it, midi_pitch works from the key. A degree outside
                // 1..7 has become 1 by now, which keeps the kScale index in range.
                rn.pitch = opt.concert ? midi_pitch(m.key, c) : 60 + kScale[d - 1] + n.alter + 12 * n.octave;
            }
            // Lengths are fractions of a whole note, so a quarter's 1/4 times 8 gives 2 eighths.
            // The result stays an exact fraction until quantize takes it.
            Ratio len = note_length(p, n) * Ratio(8);
            rn.eighths = Frac(len.num, len.den);
            rn.tie_next = n.tie_next && !n.rest();
            rm.notes.push_back(rn);
        }
        raw.push_back(std::move(rm));
    }
    if (other_key && !opt.concert)
        r.warnings.push_back({key_measure, key_name + " is not kept on the editor's grid: its digits are, and tonebook "
                                           "plays them in 1=C (--concert writes the sounding pitches)"});
    if (opt.unstored) {
        left.report(r.warnings);
        header_left_out(p.header, r.warnings);
    }
    // A piece without measures succeeds: out stays the blank score set at the start, and the
    // warnings gathered so far are returned.
    if (raw.empty()) {
        r.ok = true;
        return r;
    }

    Melody mel;
    quantize(raw, mel, Frac(0));
    ImportOptions io;
    io.truncate = opt.truncate;
    ImportResult g = melody_to_score(mel, out, io);
    for (auto& w : g.reports) r.warnings.push_back(w);
    r.ok = g.ok;
    r.error = g.error;
    return r;
}

}  // namespace tbscore
