#include "convert/midi_in.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "convert/input.h"
#include "convert/musicxml.h"

namespace tbscore {

namespace {

struct MidiNote {
    int64_t on, off;
    int pitch;
};

struct Seg {
    int64_t start, end;
    int pitch;  // kNoPitch for silence
    int id;     // the note it comes from, -1 for silence
    bool struck = false;  // starts where its note starts (not a remainder)
};

// One event of a track: a channel message, or a meta event's type and data.
struct Event {
    int64_t tick;
    uint8_t status;  // 0xFF for a meta event
    uint8_t d1 = 0, d2 = 0;
    std::vector<uint8_t> meta;  // a meta event's data
};

// A Standard MIDI File read with every length checked against the bytes
// there are: the header chunk, then the tracks' events with running status.
struct SmfReader {
    const std::vector<uint8_t>& b;
    std::string& err;

    static uint32_t be(const uint8_t* p, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | p[i];
        return v;
    }
    bool varlen(size_t& pos, size_t end, uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) return false;
            uint8_t c = b[pos++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return false;
    }
    bool fail(const std::string& what) {
        err = "not a readable MIDI file: " + what;
        return false;
    }
    bool read(int& division, std::vector<std::vector<Event>>& tracks) {
        if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0) return fail("it does not start with MThd");
        uint32_t hlen = be(&b[4], 4);
        if (hlen < 6 || hlen > b.size() - 8) return fail("its header chunk is cut short");
        division = int(be(&b[12], 2));
        size_t pos = 8 + hlen;
        while (pos + 8 <= b.size()) {
            uint32_t len = be(&b[pos + 4], 4);
            bool is_track = std::memcmp(&b[pos], "MTrk", 4) == 0;
            pos += 8;
            if (len > b.size() - pos) return fail("track " + std::to_string(tracks.size() + 1) + " is cut short");
            if (is_track && !track(pos, pos + len, tracks.emplace_back())) return false;
            pos += len;
        }
        if (tracks.empty()) return fail("it holds no track");
        return true;
    }
    bool track(size_t pos, size_t end, std::vector<Event>& out) {
        int64_t tick = 0;
        uint8_t running = 0;
        while (pos < end) {
            uint32_t delta;
            if (!varlen(pos, end, delta) || pos >= end) return fail("an event runs past the end of its track");
            tick += delta;
            uint8_t st = b[pos];
            if (st == 0xFF) {
                uint32_t len;
                if (pos + 2 > end) return fail("a meta event runs past the end of its track");
                uint8_t type = b[pos + 1];
                pos += 2;
                if (!varlen(pos, end, len) || len > end - pos) return fail("a meta event runs past the end of its track");
                out.push_back({tick, 0xFF, type, 0, {b.begin() + long(pos), b.begin() + long(pos + len)}});
                pos += len;
                if (type == 0x2F) break;  // end of track
                continue;
            }
            if (st == 0xF0 || st == 0xF7) {
                uint32_t len;
                ++pos;
                if (!varlen(pos, end, len) || len > end - pos) return fail("a system exclusive message runs past the end of its track");
                pos += len;
                continue;
            }
            if (st & 0x80) {
                if (st > 0xEF) return fail("a system message that has no place in a file");
                running = st;
                ++pos;
            } else if (!running) {
                return fail("data without a status byte");
            }
            int n = (running & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure take one
            if (end - pos < size_t(n)) return fail("a message runs past the end of its track");
            Event e{tick, running, uint8_t(b[pos] & 0x7F), uint8_t(n == 2 ? b[pos + 1] & 0x7F : 0), {}};
            pos += size_t(n);
            out.push_back(std::move(e));
        }
        return true;
    }
};

}  // namespace

bool midi_melody(const std::vector<uint8_t>& bytes, std::vector<RawMeasure>& out, std::vector<Report>& reports,
                 bool& cut, std::string& err) {
    cut = false;
    int division = 0;
    std::vector<std::vector<Event>> tracks;
    if (!SmfReader{bytes, err}.read(division, tracks)) return false;
    if (division & 0x8000) {
        err = "a MIDI file timed in SMPTE frames is not read; it needs a division in ticks per quarter note";
        return false;
    }
    if (division == 0) {
        err = "not a readable MIDI file: its division is 0 ticks per quarter note";
        return false;
    }
    int64_t ppqn = division;

    // Time signatures from every track; notes from the first track with any.
    std::vector<std::pair<int64_t, std::pair<int, int>>> sigs;
    std::vector<MidiNote> notes;
    for (auto& tr : tracks) {
        std::vector<std::vector<int64_t>> open(16 * 128);
        std::vector<MidiNote> mine;
        int64_t last = 0;
        for (auto& ev : tr) {
            int64_t at = ev.tick;
            last = std::max(last, at);
            if (ev.status == 0xFF) {
                // FF 58 04 nn dd cc bb: numerator, denominator as a power of two.
                if (ev.d1 == 0x58 && ev.meta.size() >= 2) {
                    int num = ev.meta[0], den = ev.meta[1] < 7 ? 1 << ev.meta[1] : 0;
                    if (num > 0 && den > 0) sigs.push_back({at, {num, den}});
                }
                continue;
            }
            int kind = ev.status & 0xF0, ch = ev.status & 0x0F, key = ev.d1;
            if (ch == 9 || (kind != 0x90 && kind != 0x80)) continue;
            auto& q = open[ch * 128 + key];
            if (kind == 0x90 && ev.d2 > 0) {
                q.push_back(at);
            } else if (!q.empty()) {
                mine.push_back({q.front(), at, key});
                q.erase(q.begin());
            }
        }
        for (int k = 0; k < 16 * 128; ++k)
            for (int64_t on : open[k]) mine.push_back({on, std::max(last, on + 1), k % 128});
        if (notes.empty() && !mine.empty()) notes = std::move(mine);
    }
    if (notes.empty()) {
        err = "the MIDI file holds no notes (outside the percussion channel)";
        return false;
    }
    std::stable_sort(sigs.begin(), sigs.end(), [](auto& a, auto& b) { return a.first < b.first; });

    // The highest sounding note at every moment.
    for (auto& n : notes) n.off = std::max(n.off, n.on + 1);
    std::vector<int64_t> times;
    for (auto& n : notes) times.push_back(n.on), times.push_back(n.off);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<int> by_on(notes.size()), by_off(notes.size());
    for (size_t i = 0; i < notes.size(); ++i) by_on[i] = by_off[i] = int(i);
    std::sort(by_on.begin(), by_on.end(), [&](int a, int b) { return notes[a].on < notes[b].on; });
    std::sort(by_off.begin(), by_off.end(), [&](int a, int b) { return notes[a].off < notes[b].off; });
    std::set<std::tuple<int, int64_t, int>> active;  // pitch, onset, id
    std::vector<Seg> segs;
    size_t io = 0, ic = 0;
    for (size_t k = 0; k + 1 < times.size(); ++k) {
        int64_t t = times[k];
        while (ic < by_off.size() && notes[by_off[ic]].off <= t) {
            auto& n = notes[by_off[ic]];
            active.erase(std::make_tuple(n.pitch, n.on, by_off[ic]));
            ++ic;
        }
        while (io < by_on.size() && notes[by_on[io]].on <= t) {
            auto& n = notes[by_on[io]];
            active.insert(std::make_tuple(n.pitch, n.on, by_on[io]));
            ++io;
        }
        int id = active.empty() ? -1 : std::get<2>(*active.rbegin());
        int pitch = id < 0 ? kNoPitch : notes[id].pitch;
        if (!segs.empty() && segs.back().id == id) {
            segs.back().end = times[k + 1];
        } else {
            segs.push_back({t, times[k + 1], pitch, id, id >= 0 && notes[id].on == t});
        }
    }
    // A lower note heard again after a higher one ends is kept only when
    // that remainder lasts half an eighth or more.
    for (auto& s : segs)
        if (s.id >= 0 && !s.struck && s.end - s.start < ppqn / 4) s.pitch = kNoPitch, s.id = -1;
    int64_t first = segs.front().start, total_end = segs.back().end;

    // Measures by the time signatures, numbered from the file's start. The
    // silent ones before the first note are counted, not made; nothing is
    // made past the most a score can hold after the first note.
    struct Bound {
        int64_t start;
        int beat;
        int number;
    };
    std::vector<Bound> bounds;
    int64_t skipped = 0;
    {
        const int64_t limit = first + int64_t(kMaxEighths) * ppqn / 2 + 1;
        int num = 4, den = 4;
        size_t si = 0;
        int64_t start = 0, number = 1;
        while (start < total_end) {
            while (si < sigs.size() && sigs[si].first <= start)
                num = sigs[si].second.first, den = sigs[si].second.second, ++si;
            int64_t len = std::max<int64_t>(1, int64_t(num) * 4 * ppqn / den);
            if (start + len <= first) {
                int64_t stop = std::min(first, si < sigs.size() ? sigs[si].first : first);
                int64_t n = std::max<int64_t>(1, (stop - start) / len);
                skipped += n, number += n, start += n * len;
                continue;
            }
            if (start >= limit) {
                cut = true;
                break;
            }
            bounds.push_back({start, (den == 8 && num % 3 == 0 && num > 3) ? 3 : std::max(1, 8 / den),
                              int(std::min<int64_t>(number, 1 << 30))});
            start += len, ++number;
        }
        bounds.push_back({start, 0, 0});  // the end of the last measure, filled with rest
    }
    // A note played a little before a bar line, or held a little past it,
    // belongs to one bar: boundaries within half an eighth of a bar line move
    // onto it, unless a note would vanish.
    {
        size_t k = 0;
        for (size_t i = 0; i + 1 < segs.size(); ++i) {
            int64_t t = segs[i].end;
            while (k + 1 < bounds.size() && bounds[k + 1].start <= t) ++k;
            int64_t bar = bounds[k].start;
            if (k + 1 < bounds.size() && bounds[k + 1].start - t < t - bar) bar = bounds[k + 1].start;
            int64_t d = t > bar ? t - bar : bar - t;
            if (d == 0 || 2 * d >= ppqn / 2) continue;
            if (bar <= segs[i].start || bar >= segs[i + 1].end) continue;
            segs[i].end = segs[i + 1].start = bar;
        }
    }
    auto measure_at = [&](int64_t t) {
        auto it = std::upper_bound(bounds.begin(), bounds.end() - 1, t, [](int64_t v, const Bound& b) { return v < b.start; });
        return it == bounds.begin() ? 0 : (it - 1)->number;
    };
    // Notes that never sound because a higher one sounds over them.
    std::vector<bool> heard(notes.size());
    for (auto& s : segs)
        if (s.id >= 0 && s.struck) heard[s.id] = true;
    std::map<int, int> hidden;
    for (size_t i = 0; i < notes.size(); ++i)
        if (!heard[i]) ++hidden[measure_at(notes[i].on)];

    size_t seg = 0;
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        int64_t start = bounds[k].start, end = bounds[k + 1].start;
        int number = bounds[k].number;
        if (hidden.count(number))
            reports.push_back({number, hidden[number] == 1 ? "a lower note under a higher one left out"
                                                           : std::to_string(hidden[number]) + " lower notes under higher ones left out"});
        RawMeasure m;
        m.number = number;
        m.beat = bounds[k].beat;
        int64_t cur = start;
        while (seg < segs.size() && segs[seg].start < end) {
            Seg& s = segs[seg];
            int64_t a = std::max(s.start, start), b = std::min(s.end, end);
            if (a > cur) m.notes.push_back({kNoPitch, Frac(2 * (a - cur), ppqn), false});
            if (b > a) {
                if (!m.notes.empty() && m.notes.back().pitch == kNoPitch && s.pitch == kNoPitch)
                    m.notes.back().eighths = m.notes.back().eighths + Frac(2 * (b - a), ppqn);
                else
                    m.notes.push_back({s.pitch, Frac(2 * (b - a), ppqn), s.pitch != kNoPitch && s.end > end});
            }
            cur = b;
            if (s.end > end) break;  // goes on in the next measure
            ++seg;
        }
        if (cur < end) m.notes.push_back({kNoPitch, Frac(2 * (end - cur), ppqn), false});
        out.push_back(std::move(m));
    }
    if (skipped)
        reports.push_back({kWholePiece, std::to_string(skipped) + (skipped == 1 ? " silent measure" : " silent measures") +
                                  " before the first note left out"});
    return true;
}

ImportResult import_midi_bytes(const std::vector<uint8_t>& bytes, Score& out, const ImportOptions& opt) {
    std::vector<RawMeasure> raw;
    Melody mel;
    std::string err;
    if (!midi_melody(bytes, raw, mel.reports, mel.cut, err)) {
        ImportResult r;
        r.error = err;
        return r;
    }
    // Played lengths wander a little around the written ones: only changes
    // of more than a 32nd note are reported.
    quantize(raw, mel, Frac(1, 4));
    return melody_to_score(mel, out, opt);
}

ImportResult import_midi(const std::string& path, Score& out, const ImportOptions& opt) {
    std::vector<uint8_t> bytes;
    std::string err;
    if (!read_input(path, kMidiLimit, bytes, err, "a MIDI file")) {
        ImportResult r;
        r.error = err;
        return r;
    }
    ImportResult r = import_midi_bytes(bytes, out, opt);
    if (!r.ok) r.error = path + ": " + r.error;
    return r;
}

}  // namespace tbscore
