// MIDI in: the first track with notes (the percussion channel aside) as one
// melody. Where notes overlap the highest sounds. Measures follow the file's
// time signatures (4/4 when it has none), keys its key signatures, the
// first tempo the metronome mark; lyric events become verse 1.
//
// Lengths are quantized beat by beat: onsets and ends go to the nearest
// sixteenth, or triplet eighth where that fits the beat clearly better (a
// file written from notation, on its ticks exactly, also keeps 32nds and
// triplet sixteenths); a played file's short silences between notes are the
// notes' articulation, not rests. A note moved by more than a 32nd is
// reported with its measure. A file tbconv wrote with played timing (one
// tick a millisecond, the player's gaps) is read back as the notes the
// player sounded.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "convert/midi.h"
#include "convert/smf.h"
#include "convert/timeline.h"

namespace tbscore {

namespace {

struct Heard {
    int64_t on, off;
    int pitch;
};

struct Seg {
    int64_t start, end;
    int pitch;  // -1 for silence
    int id;     // the note it comes from, -1 for silence
    bool struck = false;
};

// A note or rest in quarters from the piece's start, quantized.
struct Timed {
    Ratio start, end;
    int pitch;        // -1 rest
    bool tie = false; // tied to the next (a note split at a bar line or beat)
    int64_t tick = 0; // where it was heard (for lyrics)
};

int speed_of_quarter_us(int64_t us) {
    for (int s = 1; s <= 99; ++s)
        if (int64_t(quarter_ms(s)) * 1000 == us) return s;
    return 0;
}

// The melody line: the highest sounding note at every moment.
std::vector<Seg> melody_line(std::vector<Heard>& notes, int64_t ppq, std::map<int64_t, int>& hidden_at) {
    for (auto& n : notes) n.off = std::max(n.off, n.on + 1);
    std::vector<int64_t> times;
    for (auto& n : notes) times.push_back(n.on), times.push_back(n.off);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<int> by_on(notes.size()), by_off(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) by_on[i] = by_off[i] = int(i);
    std::sort(by_on.begin(), by_on.end(), [&](int a, int b) { return notes[size_t(a)].on < notes[size_t(b)].on; });
    std::sort(by_off.begin(), by_off.end(), [&](int a, int b) { return notes[size_t(a)].off < notes[size_t(b)].off; });
    std::set<std::tuple<int, int64_t, int>> active;
    std::vector<Seg> segs;
    size_t io = 0, ic = 0;
    for (size_t k = 0; k + 1 < times.size(); ++k) {
        int64_t t = times[k];
        while (ic < by_off.size() && notes[size_t(by_off[ic])].off <= t) {
            auto& n = notes[size_t(by_off[ic])];
            active.erase(std::make_tuple(n.pitch, n.on, by_off[ic]));
            ++ic;
        }
        while (io < by_on.size() && notes[size_t(by_on[io])].on <= t) {
            auto& n = notes[size_t(by_on[io])];
            active.insert(std::make_tuple(n.pitch, n.on, by_on[io]));
            ++io;
        }
        int id = active.empty() ? -1 : std::get<2>(*active.rbegin());
        int pitch = id < 0 ? -1 : notes[size_t(id)].pitch;
        if (!segs.empty() && segs.back().id == id) segs.back().end = times[k + 1];
        else segs.push_back({t, times[k + 1], pitch, id, id >= 0 && notes[size_t(id)].on == t});
    }
    // A lower note heard again after a higher one ends counts only when that
    // remainder lasts half an eighth or more.
    // A note struck just before the higher one ends is played legato: it is
    // heard from there.
    for (auto& s : segs)
        if (s.id >= 0 && !s.struck && s.start - notes[size_t(s.id)].on <= ppq / 8) s.struck = true;
    for (auto& s : segs)
        if (s.id >= 0 && !s.struck && s.end - s.start < ppq / 4) s.pitch = -1, s.id = -1;
    std::vector<bool> heard(notes.size());
    for (auto& s : segs)
        if (s.id >= 0 && s.struck) heard[size_t(s.id)] = true;
    for (size_t i = 0; i < notes.size(); ++i)
        if (!heard[i]) ++hidden_at[notes[i].on];
    // Silences merged.
    std::vector<Seg> out;
    for (auto& s : segs) {
        if (!out.empty() && out.back().pitch < 0 && s.pitch < 0) out.back().end = s.end;
        else out.push_back(s);
    }
    return out;
}

// tbconv's own played timing read back: each note's sounding length and the
// silence after it are the player's (quarter_ms and its parts at `speed`).
// The cells as notes and rests in eighths; false where a length is not one
// the player makes.
bool played_cells(const std::vector<Heard>& notes, int speed, std::vector<std::pair<int, int>>& out) {
    const int64_t beat = beat_ms(speed), shrt = short_ms(speed), gap = gap_ms(speed);
    const int64_t rest = 250 + 2 * gap, short_rest = 120 + 2 * gap, silent = 2 * gap;
    int64_t now = 0;
    auto silence = [&](int64_t len) {
        // rests, short rests and silent cells (a stray hold: a quarter rest);
        // `rest` of either of the others make as long as some rests, so
        // fewer than `rest` of each are tried
        if (len > 600000) return false;  // ten minutes of silence: not a player's
        for (int64_t b = 0; b < rest && b * short_rest <= len; ++b)
            for (int64_t c = 0; c < (silent ? rest : 1) && b * short_rest + c * silent <= len; ++c) {
                int64_t left = len - b * short_rest - c * silent;
                if (left % rest != 0) continue;
                for (int64_t i = 0; i < left / rest; ++i) out.push_back({-1, 2});
                for (int64_t i = 0; i < b; ++i) out.push_back({-1, 1});
                for (int64_t i = 0; i < c; ++i) out.push_back({-1, 2});
                return out.size() < 1000000;
            }
        return false;
    };
    for (auto& n : notes) {
        if (n.on < now || !silence(n.on - now)) return false;
        int64_t len = n.off - n.on;
        if (len == shrt) {
            out.push_back({n.pitch, 1});
            now = n.off + gap;
        } else if (beat > 0 && len % beat == 0 && len > 0) {
            int64_t held = len / beat;
            if (held > 6) return false;
            out.push_back({n.pitch, int(2 * held)});
            now = n.off + 2 * gap * held;
        } else {
            return false;
        }
    }
    return true;
}

struct Timed;
// Whether the beat from q is one note of the line, whole (no tuplet then).
bool line_whole_beat(const std::vector<Timed>& line, size_t from, Ratio q);

constexpr int kMaxMeasures = 100000;  // as the MusicXML reader

struct TimeAt {
    int64_t tick;
    int beats, beat_type;
};

bool line_whole_beat(const std::vector<Timed>& line, size_t from, Ratio q) {
    for (size_t j = from; j < line.size() && line[j].start <= q; ++j)
        if (line[j].start <= q && line[j].end >= q + Ratio(1)) return true;
    return false;
}

}  // namespace

bool read_midi_piece(const std::vector<uint8_t>& bytes, Piece& out, std::vector<Warning>& warnings, std::string& err) {
    out = Piece{};
    smf::File f;
    if (!smf::parse(bytes, f, err)) return false;
    if (f.division & 0x8000) {
        err = "a MIDI file timed in SMPTE frames is not read; it needs a division in ticks per quarter note";
        return false;
    }
    if (f.division == 0) {
        err = "not a readable MIDI file: its division is 0 ticks per quarter note";
        return false;
    }
    const int64_t ppq = f.division;

    std::vector<TimeAt> sigs;
    std::vector<std::pair<int64_t, Key>> keys;
    std::vector<std::pair<int64_t, int64_t>> tempos;
    std::vector<std::pair<int64_t, std::string>> lyrics;
    std::vector<Heard> notes;
    int melody_track = -1;
    std::vector<int> other_tracks;
    bool program_80 = false;
    for (size_t ti = 0; ti < f.tracks.size(); ++ti) {
        auto& tr = f.tracks[ti];
        std::vector<std::vector<int64_t>> open(16 * 128);
        std::vector<Heard> mine;
        std::vector<std::pair<int64_t, std::string>> words;
        int64_t last = tr.end;
        for (auto& ev : tr.events) {
            int64_t at = ev.tick;
            if (ev.status == 0xFF) {
                const auto& d = ev.data;
                if (ev.d1 == smf::kTimeSignature && d.size() >= 2 && d[0] > 0 && d[1] < 7)
                    sigs.push_back({at, d[0], 1 << d[1]});
                else if (ev.d1 == smf::kKeySignature && d.size() >= 2 && int8_t(d[0]) >= -7 && int8_t(d[0]) <= 7)
                    keys.push_back({at, key_of(int8_t(d[0]), d[1] == 1 ? Mode::Minor : Mode::Major)});
                else if (ev.d1 == smf::kTempo && d.size() >= 3)
                    tempos.push_back({at, int64_t(d[0]) << 16 | int64_t(d[1]) << 8 | d[2]});
                else if (ev.d1 == smf::kLyric)
                    words.push_back({at, std::string(d.begin(), d.end())});
                else if (ev.d1 == smf::kTrackName && out.header.title.empty() && ti == 0)
                    out.header.title = std::string(d.begin(), d.end());
                continue;
            }
            int kind = ev.status & 0xF0, ch = ev.status & 0x0F, key = ev.d1;
            if (kind == 0xC0 && ev.d1 == 80) program_80 = true;
            if (ch == 9 || (kind != 0x90 && kind != 0x80)) continue;
            auto& q = open[size_t(ch * 128 + key)];
            if (kind == 0x90 && ev.d2 > 0) {
                q.push_back(at);
            } else if (!q.empty()) {
                mine.push_back({q.front(), at, key});
                q.erase(q.begin());
            }
        }
        for (int k = 0; k < 16 * 128; ++k)
            for (int64_t on : open[size_t(k)]) mine.push_back({on, std::max(last, on + 1), k % 128});
        if (mine.empty()) continue;
        if (melody_track < 0) {
            melody_track = int(ti);
            notes = std::move(mine);
            lyrics.insert(lyrics.end(), words.begin(), words.end());
        } else {
            other_tracks.push_back(int(ti) + 1);
        }
    }
    if (notes.empty()) {
        err = "the MIDI file holds no notes (outside the percussion channel)";
        return false;
    }
    std::sort(notes.begin(), notes.end(), [](const Heard& a, const Heard& b) { return a.on < b.on; });
    auto by_tick = [](auto& a, auto& b) { return a.first < b.first; };
    std::stable_sort(keys.begin(), keys.end(), by_tick);
    std::stable_sort(tempos.begin(), tempos.end(), by_tick);
    std::stable_sort(lyrics.begin(), lyrics.end(), by_tick);
    std::stable_sort(sigs.begin(), sigs.end(), [](const TimeAt& a, const TimeAt& b) { return a.tick < b.tick; });

    int64_t first_tempo = tempos.empty() ? 500000 : tempos[0].second;
    if (first_tempo > 0) {
        out.header.metronome.base = kQuarter;
        out.header.metronome.per_minute = int(std::lround(60000000.0 / double(first_tempo)));
        out.header.speed = speed_of_quarter_us(first_tempo);
        if (out.header.speed) out.header.metronome = Metronome{};  // tbconv's own: the editor's speed
    }

    // Quantized notes and rests, in quarters.
    std::vector<Timed> line;
    std::map<int64_t, int> hidden;
    int played_speed = first_tempo == ppq * 1000 && sigs.empty() ? speed_of_quarter_us(first_tempo) : 0;
    std::vector<std::pair<int, int>> cells;
    bool played = played_speed > 0 && program_80 && played_cells(notes, played_speed, cells);
    std::map<int64_t, int> grid_of_beat;  // the quantization of each quarter: 4 sixteenths, 3 triplet eighths ...
    // Notes the grid moved by more than a 32nd, or closed to nothing: where
    // they went (quarters), and for those left out the grid's step (of a whole).
    std::vector<std::pair<Ratio, Ratio>> moved_at;
    if (played) {
        warnings.push_back({kNoMeasure, "a file of tbconv's played timing (speed " + std::to_string(played_speed) +
                                            ", one tick a millisecond): read as the notes the player sounds, in bars of 4/4"});
        Ratio now(0);
        size_t ni = 0;
        for (auto& [pitch, eighths] : cells) {
            Ratio len(eighths, 2);
            int64_t tick = pitch >= 0 && ni < notes.size() ? notes[ni++].on : 0;
            line.push_back({now, now + len, pitch, false, tick});
            now += len;
        }
        out.header.speed = played_speed;
        out.header.metronome = Metronome{};
        lyrics.clear();
    } else {
        if (played_speed > 0)
            warnings.push_back({kNoMeasure, "one tick a millisecond (as tbconv's played timing): read at the tempo it gives"});
        std::vector<Seg> segs = melody_line(notes, ppq, hidden);
        // Is the file on a notation grid (a program wrote it), or played?
        // Onsets tell: a program may let its notes go a little early.
        std::vector<int64_t> onsets;
        for (auto& sg : segs)
            if (sg.pitch >= 0) onsets.push_back(sg.start);
        bool exact = true;
        for (int64_t t : onsets) exact = exact && ((t * 8) % ppq == 0 || (t * 6) % ppq == 0 || (t * 5) % ppq == 0);
        // Per beat (a quarter): the grid that fits its onsets.
        {
            std::map<int64_t, std::vector<int64_t>> in_beat;
            for (int64_t t : onsets) in_beat[t / ppq].push_back(t % ppq);
            for (auto& in_one : in_beat) {
                const std::vector<int64_t>& ts = in_one.second;  // (the web build's clang 14 lets no lambda take a structured binding)
                const int64_t beat = in_one.first;
                auto err_of = [&](int n) {
                    double e = 0;
                    for (int64_t t : ts) {
                        double step = double(ppq) / n, q = std::round(double(t) / step) * step;
                        e += std::abs(double(t) - q);
                    }
                    return e;
                };
                int grid = 4;
                if (exact) {
                    grid = 0;
                    for (int n : {1, 2, 4, 3, 8, 6, 5}) {
                        bool fits = true;
                        for (int64_t t : ts) fits = fits && (t * n) % ppq == 0;
                        if (fits) {
                            grid = n;
                            break;
                        }
                    }
                    if (grid == 0) {
                        grid = 4;
                        for (int n : {3, 8, 6, 5})
                            if (err_of(n) < err_of(grid)) grid = n;
                    }
                    if (grid == 1 || grid == 2) grid = 4;  // on the beat or its half: sixteenths
                } else if (err_of(3) < 0.5 * err_of(4)) {
                    grid = 3;
                }
                grid_of_beat[beat] = grid;
            }
        }
        auto quant = [&](int64_t t) {
            int64_t beat = t / ppq;
            auto it = grid_of_beat.find(beat);
            int n = it == grid_of_beat.end() ? 4 : it->second;
            int64_t within = t % ppq;
            int64_t k = (within * n * 2 + ppq) / (2 * ppq);
            return Ratio(beat) + Ratio(k, n);
        };
        for (size_t i = 0; i < segs.size(); ++i) {
            Ratio a = quant(segs[i].start), b = quant(segs[i].end);
            double moved_ticks = std::abs(double(a.num) / double(a.den) * double(ppq) - double(segs[i].start));
            if (segs[i].pitch >= 0 && moved_ticks > double(ppq) / 8) moved_at.push_back({a, Ratio(0)});
            line.push_back({a, b, segs[i].pitch, false, segs[i].start});
        }
        // Played files: a short silence after a note is its articulation.
        if (!exact) {
            for (size_t i = 1; i + 1 < line.size(); ++i)
                if (line[i].pitch < 0 && line[i - 1].pitch >= 0 && line[i].end - line[i].start < Ratio(1, 2) &&
                    line[i].end - line[i].start < line[i - 1].end - line[i - 1].start) {
                    line[i - 1].end = line[i].end;
                    line[i].end = line[i].start = line[i - 1].end;
                }
        }
        // Notes that the grid closed to nothing lose to their neighbours.
        std::vector<Timed> kept;
        for (auto& t : line) {
            if (t.end > t.start) {
                if (!kept.empty() && kept.back().end < t.start) kept.push_back({kept.back().end, t.start, -1});
                if (!kept.empty() && kept.back().end > t.start) t.start = kept.back().end;
                if (t.end > t.start) kept.push_back(t);
            } else if (t.pitch >= 0) {
                auto it = grid_of_beat.find(t.start.num / t.start.den);
                moved_at.push_back({t.start, Ratio(1, 4 * (it == grid_of_beat.end() ? 4 : it->second))});
            }
        }
        line = std::move(kept);
        // Silences merged again.
        std::vector<Timed> merged;
        for (auto& t : line) {
            if (!merged.empty() && merged.back().pitch < 0 && t.pitch < 0) merged.back().end = t.end;
            else merged.push_back(t);
        }
        line = std::move(merged);
    }
    // Silence before the first note and after the last is not music.
    while (!line.empty() && line.front().pitch < 0) line.erase(line.begin());
    while (!line.empty() && line.back().pitch < 0) line.pop_back();
    if (line.empty()) {
        err = "the MIDI file holds no notes (outside the percussion channel)";
        return false;
    }

    // Measures from the time signatures, in quarters (ticks over ppq).
    struct Bound {
        Ratio start;
        int beats, beat_type;
    };
    std::vector<Bound> bars;
    Ratio piece_end = line.back().end;
    {
        int num = 4, den = 4;
        size_t si = 0;
        Ratio start(0);
        if (played) sigs.clear();
        while (start < piece_end && bars.size() < 400000) {
            while (si < sigs.size() && Ratio(sigs[si].tick, ppq) <= start) num = sigs[si].beats, den = sigs[si].beat_type, ++si;
            Ratio len(4 * num, den);
            // A metre that changes before the bar is full: the bar ends there.
            if (si < sigs.size() && Ratio(sigs[si].tick, ppq) < start + len && Ratio(sigs[si].tick, ppq) > start)
                len = Ratio(sigs[si].tick, ppq) - start;
            bars.push_back({start, num, den});
            start += len;
        }
        bars.push_back({start, 0, 0});
    }
    int lead = 0;  // whole silent measures before the first note
    while (lead + 1 < int(bars.size()) && bars[size_t(lead) + 1].start <= line.front().start) ++lead;
    if (bars.back().start < piece_end || bars.size() - size_t(lead) > size_t(kMaxMeasures) + 1) {
        err = "the MIDI file's music runs past " + std::to_string(kMaxMeasures) + " measures (" +
              std::to_string(kMaxMeasures / 1000) + ",000 is the most tbconv reads)";
        return false;
    }
    if (lead)
        warnings.push_back({kNoMeasure, std::to_string(lead) + (lead == 1 ? " silent measure" : " silent measures") +
                                            " before the first note left out"});
    // Keys, tempos and reports by measure: each list sorted, walked once.
    size_t ki = 0, ti = 0, mi = 0;
    Key key_now = key_of(0);
    std::sort(moved_at.begin(), moved_at.end(), [](auto& x, auto& y) { return x.first < y.first; });
    auto hi = hidden.begin();
    auto tick_of = [&](Ratio q) { return int64_t((q * Ratio(ppq)).num / (q * Ratio(ppq)).den); };

    size_t li = 0;
    Ratio cut_from(0);  // where the current element was split (at a bar line)
    std::map<int, int> moved_by_measure;
    std::map<int, std::vector<Ratio>> dropped_by_measure;
    std::map<int, int> hidden_by_measure;
    for (size_t b = size_t(lead); b + 1 < bars.size(); ++b) {
        Measure m;
        m.number = int(b) - lead + 1;
        m.time.beats = bars[b].beats, m.time.beat_type = bars[b].beat_type;
        Ratio ms = bars[b].start, me = bars[b + 1].start;
        for (; ki < keys.size() && keys[ki].first <= tick_of(ms); ++ki) key_now = keys[ki].second;
        m.key = key_now;
        for (; ti < tempos.size() && Ratio(tempos[ti].first, ppq) < me; ++ti)
            if (tempos[ti].first > 0 && Ratio(tempos[ti].first, ppq) >= ms && tempos[ti].second > 0) {
                m.metronome.base = kQuarter;
                m.metronome.per_minute = int(std::lround(60000000.0 / double(tempos[ti].second)));
            }
        for (; mi < moved_at.size() && moved_at[mi].first < me; ++mi)
            if (moved_at[mi].first >= ms) {
                if (moved_at[mi].second == Ratio(0)) ++moved_by_measure[m.number];
                else dropped_by_measure[m.number].push_back(moved_at[mi].second);
            }
        for (; hi != hidden.end() && Ratio(hi->first, ppq) < me; ++hi)
            if (Ratio(hi->first, ppq) >= ms) hidden_by_measure[m.number] += hi->second;
        // The pieces of the line inside the measure, split at triplet beats.
        Ratio pos = ms;
        while (li < line.size() && line[li].start < me) {
            Timed& t = line[li];
            Ratio a = std::max(t.start, ms), e = std::min(t.end, me);
            if (a > pos) {  // nothing heard here (cannot happen once merged, but safe)
                pos = a;
            }
            // Split where a beat of a tuplet grid (triplets, quintuplets)
            // begins or ends: its notes are a tuplet of that beat.
            auto tuplet_of = [&](Ratio beat) -> std::pair<int, int> {
                auto it = grid_of_beat.find(beat.num / beat.den);
                int g = it == grid_of_beat.end() ? 4 : it->second;
                return g == 3 || g == 6 ? std::make_pair(3, 2) : g == 5 ? std::make_pair(5, 4) : std::make_pair(1, 1);
            };
            while (a < e) {
                Ratio bs(a.num / a.den);  // the beat a lies in (a >= 0)
                auto tp = tuplet_of(bs);
                bool in_tuplet = tp.first > 1 && !(a == bs && e >= bs + Ratio(1));
                Ratio next = e;
                if (in_tuplet) {
                    next = std::min(e, bs + Ratio(1));
                } else {
                    for (Ratio q = bs + Ratio(1); q < e; q += Ratio(1))
                        if (tuplet_of(q).first > 1 && !(e >= q + Ratio(1) && line_whole_beat(line, li, q))) {
                            next = q;
                            break;
                        }
                }
                Ratio len = (next - a) / Ratio(4);  // of a whole
                // As written values, longest first, tied.
                std::vector<std::pair<int, int>> vals;
                int tuplet = -1;
                Ratio written = in_tuplet ? len * Ratio(tp.first, tp.second) : len;
                if (in_tuplet) {
                    // One tuplet a beat: a new one where the beat starts.
                    bool same = !m.notes.empty() && !m.notes.back().tuplets.empty() && a > bs;
                    if (same) tuplet = m.notes.back().tuplets[0];
                    else {
                        out.tuplets.push_back({tp.first, tp.second, tp.first == 5 ? k16th : kEighth});
                        tuplet = int(out.tuplets.size()) - 1;
                    }
                }
                for (int guard = 0; written > Ratio(0) && guard < 16; ++guard) {
                    int base = 0, dots = 0;
                    bool found = false;
                    for (int bb = 0; bb <= 7 && !found; ++bb)
                        for (int d = 0; d <= 2 && !found; ++d) {
                            Ratio v = base_length(bb) * (d == 0 ? Ratio(1) : d == 1 ? Ratio(3, 2) : Ratio(7, 4));
                            if (v == written) base = bb, dots = d, found = true;
                        }
                    if (!found) {
                        base = 0;
                        while (base < 7 && base_length(base) > written) ++base;
                        dots = 0;
                    }
                    vals.push_back({base, dots});
                    written -= base_length(base) * (dots == 0 ? Ratio(1) : dots == 1 ? Ratio(3, 2) : Ratio(7, 4));
                    if (written < Ratio(0)) break;
                }
                for (size_t v = 0; v < vals.size(); ++v) {
                    Note n;
                    n.base = vals[v].first, n.dots = vals[v].second;
                    if (tuplet >= 0) n.tuplets.push_back(tuplet);
                    if (t.pitch >= 0) {
                        spell(m.key, std::clamp(t.pitch, 0, 127), n);
                        bool last_piece = v + 1 == vals.size() && next >= t.end;
                        n.tie_next = !last_piece;
                        // The syllable heard at its onset.
                        if (a == t.start && v == 0) {
                            auto from = std::lower_bound(lyrics.begin(), lyrics.end(), t.tick - ppq / 8,
                                                         [](auto& x, int64_t v) { return x.first < v; });
                            for (auto it = from; it != lyrics.end() && it->first <= t.tick + ppq / 8; ++it)
                                if (const std::string& text = it->second; !text.empty()) {
                                    Syllable s;
                                    s.text = text;
                                    while (!s.text.empty() && (s.text[0] == '/' || s.text[0] == '\\')) s.text.erase(0, 1);
                                    while (!s.text.empty() && s.text.back() == ' ') s.text.pop_back();
                                    if (!s.text.empty() && s.text.back() == '-') {
                                        s.text.pop_back();
                                        s.kind = Syllable::Begin;
                                    }
                                    if (!s.text.empty()) n.lyrics = {s};
                                    break;
                                }
                        }
                    }
                    m.notes.push_back(n);
                }
                a = next;
            }
            pos = e;
            if (t.end > me) break;
            ++li;
        }
        if (pos < me) {
            // The measure's end in rest (the piece's last measure may be short).
            Ratio len = (me - pos) / Ratio(4);
            if (b + 2 < bars.size()) {
                for (int guard = 0; len > Ratio(0) && guard < 16; ++guard) {
                    int base = 0;
                    while (base < 7 && base_length(base) > len) ++base;
                    Note r;
                    r.base = base;
                    m.notes.push_back(r);
                    len -= base_length(base);
                }
            }
        }
        mark_accidentals(m);
        out.measures.push_back(std::move(m));
        (void)cut_from;
    }
    if (out.measures.empty()) {
        err = "the MIDI file holds no notes (outside the percussion channel)";
        return false;
    }
    // Syllables: a hyphen joins a syllable to the next one.
    Syllable* prev = nullptr;
    for (auto& m : out.measures)
        for (auto& n : m.notes) {
            if (n.lyrics.empty()) continue;
            Syllable& s = n.lyrics[0];
            bool continues = s.kind == Syllable::Begin;
            if (prev && (prev->kind == Syllable::Begin || prev->kind == Syllable::Middle))
                s.kind = continues ? Syllable::Middle : Syllable::End;
            prev = &s;
            out.verses = 1;
        }
    // The first measure shorter than the metre after it is a pickup.
    if (out.measures.size() > 1) {
        Measure& m0 = out.measures[0];
        const Measure& m1 = out.measures[1];
        if (measure_length(m0.time) < measure_length(m1.time)) {
            m0.pickup = true;
            m0.time = m1.time;
        }
    }
    out.measures.back().right = BarStyle::Final;
    for (size_t i = 0; i < out.measures.size(); ++i) {
        Measure& m = out.measures[i];
        m.time_shown = i == 0 || !(m.time == out.measures[i - 1].time);
        m.key_shown = i == 0 || !(m.key == out.measures[i - 1].key);
    }
    if (out.header.metronome.per_minute && !out.measures.empty() && out.measures[0].metronome == out.header.metronome)
        out.measures[0].metronome = Metronome{};
    // One line a measure; past eight measures one line for all of them.
    auto say = [&](const std::map<int, int>& by_measure, const std::string& one, const std::string& many) {
        if (by_measure.size() <= 8) {
            for (auto& [num, n] : by_measure) warnings.push_back({num, n == 1 ? one : std::to_string(n) + " " + many});
            return;
        }
        int64_t total = 0;
        for (auto& e : by_measure) total += e.second;
        warnings.push_back({by_measure.begin()->first, std::to_string(total) + " " + many + " in " +
                                                           std::to_string(by_measure.size()) + " measures, from this one on"});
    };
    std::map<int, int> dropped;
    Ratio step(1, 16);
    for (auto& [num, steps] : dropped_by_measure) dropped[num] = int(steps.size()), step = steps[0];
    say(moved_by_measure, "a note played more than a 32nd off the beat, moved onto it",
        "notes played more than a 32nd off the beat, moved onto it");
    say(dropped, "a note shorter than " + length_words(step) + " left out", "notes shorter than " + length_words(step) + " left out");
    say(hidden_by_measure, "a lower note under a higher one left out", "lower notes under higher ones left out");
    if (!other_tracks.empty()) {
        std::string list;
        for (size_t i = 0; i < other_tracks.size() && i < 8; ++i) list += (i ? ", " : "") + std::to_string(other_tracks[i]);
        if (other_tracks.size() > 8) list += ", ...";
        warnings.push_back({kNoMeasure, "only the first track with notes is read (not track" +
                                            std::string(other_tracks.size() > 1 ? "s " : " ") + list + ")"});
    }
    return true;
}

}  // namespace tbscore
