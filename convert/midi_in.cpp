#include "convert/midi_in.h"

#include <algorithm>
#include <glib.h>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <smf.h>

#include "convert/musicxml.h"

namespace tbscore {

namespace {

struct Note {
    int64_t on, off;
    int pitch;
};

struct Seg {
    int64_t start, end;
    int pitch;  // kNoPitch for silence
    int id;     // the note it comes from, -1 for silence
};

// libsmf reports through GLib's log; the reason for a refusal is kept for
// the error message instead of being printed.
std::string* g_smf_log = nullptr;
void keep_log(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (g_smf_log && message) {
        if (!g_smf_log->empty()) *g_smf_log += "; ";
        *g_smf_log += message;
    }
}

struct SmfCloser {
    void operator()(smf_t* s) const { smf_delete(s); }
};

}  // namespace

bool midi_melody(const std::vector<uint8_t>& bytes, std::vector<RawMeasure>& out, std::vector<Report>& reports,
                 std::string& err) {
    std::string log;
    g_smf_log = &log;
    GLogFunc old = g_log_set_default_handler(keep_log, nullptr);
    std::unique_ptr<smf_t, SmfCloser> smf(
        bytes.size() < 14 ? nullptr : smf_load_from_memory(bytes.data(), int(std::min<size_t>(bytes.size(), 1u << 30))));
    g_log_set_default_handler(old, nullptr);
    g_smf_log = nullptr;
    if (!smf) {
        err = "not a readable MIDI file" + (log.empty() ? std::string() : " (" + log + ")");
        return false;
    }
    int64_t ppqn = smf->ppqn;
    if (ppqn <= 0) {
        err = "a MIDI file timed in SMPTE frames is not read; it needs a division in ticks per quarter note";
        return false;
    }

    // Time signatures from every track; notes from the first track with any.
    std::vector<std::pair<int64_t, std::pair<int, int>>> sigs;
    std::vector<Note> notes;
    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        smf_track_t* tr = smf_get_track_by_number(smf.get(), t);
        if (!tr) continue;
        std::vector<std::vector<int64_t>> open(16 * 128);
        std::vector<Note> mine;
        int64_t last = 0;
        for (int e = 1; e <= tr->number_of_events; ++e) {
            smf_event_t* ev = smf_track_get_event_by_number(tr, e);
            if (!ev || ev->midi_buffer_length < 1) continue;
            const unsigned char* b = ev->midi_buffer;
            int64_t at = ev->time_pulses;
            last = std::max(last, at);
            if (b[0] == 0xFF && ev->midi_buffer_length >= 5 && b[1] == 0x58) {
                // FF 58 len nn dd ...: numerator, denominator as a power of two.
                int num = b[3], den = b[4] < 7 ? 1 << b[4] : 0;
                if (num > 0 && den > 0) sigs.push_back({at, {num, den}});
                continue;
            }
            if (ev->midi_buffer_length < 3) continue;
            int kind = b[0] & 0xF0, ch = b[0] & 0x0F, key = b[1] & 0x7F;
            if (ch == 9 || (kind != 0x90 && kind != 0x80)) continue;
            auto& q = open[ch * 128 + key];
            if (kind == 0x90 && b[2] > 0) {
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
            segs.push_back({t, times[k + 1], pitch, id});
        }
    }
    // A lower note heard again after a higher one ends is kept only when
    // that remainder lasts half an eighth or more.
    for (auto& s : segs)
        if (s.id >= 0 && s.start != notes[s.id].on && s.end - s.start < ppqn / 4) s.pitch = kNoPitch, s.id = -1;
    int64_t first = segs.front().start, total_end = segs.back().end;

    // Measures by the time signatures, numbered from the file's start.
    std::vector<std::pair<int64_t, int>> bounds;  // start, beat
    {
        int num = 4, den = 4;
        size_t si = 0;
        for (int64_t start = 0; start < total_end;) {
            while (si < sigs.size() && sigs[si].first <= start)
                num = sigs[si].second.first, den = sigs[si].second.second, ++si;
            bounds.push_back({start, (den == 8 && num % 3 == 0 && num > 3) ? 3 : std::max(1, 8 / den)});
            start += std::max<int64_t>(1, int64_t(num) * 4 * ppqn / den);
        }
        bounds.push_back({total_end, 0});
        bounds.back().first = std::max(total_end, bounds[bounds.size() - 2].first + 1);
    }
    auto measure_at = [&](int64_t t) {
        size_t k = size_t(std::upper_bound(bounds.begin(), bounds.end(), std::make_pair(t, 1 << 30)) - bounds.begin());
        return int(k);  // 1-based
    };
    // Notes that never sound because a higher one sounds over them.
    std::vector<bool> heard(notes.size());
    for (auto& s : segs)
        if (s.id >= 0 && s.start == notes[s.id].on) heard[s.id] = true;
    std::map<int, int> hidden;
    for (size_t i = 0; i < notes.size(); ++i)
        if (!heard[i]) ++hidden[measure_at(notes[i].on)];

    int skipped = 0;
    size_t seg = 0;
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        int64_t start = bounds[k].first, end = bounds[k + 1].first;
        int number = int(k) + 1;
        if (end <= first) {
            ++skipped;
            continue;
        }
        if (hidden.count(number))
            reports.push_back({number, hidden[number] == 1 ? "a lower note under a higher one left out"
                                                           : std::to_string(hidden[number]) + " lower notes under higher ones left out"});
        RawMeasure m;
        m.number = number;
        m.beat = bounds[k].second;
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
        out.push_back(std::move(m));
    }
    if (skipped)
        reports.push_back({0, std::to_string(skipped) + (skipped == 1 ? " silent measure" : " silent measures") +
                                  " before the first note left out"});
    return true;
}

ImportResult import_midi_bytes(const std::vector<uint8_t>& bytes, Score& out, const ImportOptions& opt) {
    std::vector<RawMeasure> raw;
    Melody mel;
    std::string err;
    if (!midi_melody(bytes, raw, mel.reports, err)) {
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
    if (!read_file_bytes(path, bytes, err)) {
        ImportResult r;
        r.error = err;
        return r;
    }
    ImportResult r = import_midi_bytes(bytes, out, opt);
    if (!r.ok) r.error = path + ": " + r.error;
    return r;
}

}  // namespace tbscore
