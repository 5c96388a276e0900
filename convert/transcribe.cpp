#include "convert/transcribe.h"

#include "convert/input.h"
#include "convert/melody.h"
#include "convert/transcribe/pitch.h"
#include "convert/transcribe/segment.h"
#include "convert/transcribe/stretches.h"
#include "convert/transcribe/stages.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>
#include <tuple>

namespace tbscore {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double median(std::vector<double> v) {
    if (v.empty()) return kNaN;
    size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + m, v.end());
    return v[m];
}

double midi_to_hz(double m) { return 440.0 * std::exp2((m - 69) / 12.0); }

std::string fmt(const char* f, auto... a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a...);
    return buf;
}

using hear::Seg;

// ---- tuning ----

double wrap_cents(double c) { return c - 100 * std::round(c / 100); }

// The offset in cents, -50..50, that brings the notes nearest to semitones.
double best_offset(const std::vector<double>& midi, const std::vector<double>& w, size_t from, size_t to) {
    double best = 0, best_err = 1e300;
    for (int c = -50; c <= 50; ++c) {
        double e = 0;
        for (size_t i = from; i < to; ++i) {
            double d = wrap_cents(100 * midi[i] - c);
            e += w[i] * d * d;
        }
        if (e < best_err - 1e-9) best_err = e, best = c;
    }
    return best;
}

// ---- timing ----

// Length in milliseconds of what the editor's player sounds.
struct Event {
    double on_ms, len_ms, silence_ms;  // sounding part and the silence up to the next note (or end)
};

struct Decoded {
    std::vector<int> note_eighths, rest_eighths;  // per note: its own length, the rests after it
    std::vector<std::vector<int>> rests;          // per note: the rest cells after it (2 = 0, 1 = 0_)
    double error = 1e300;                         // mean squared deviation, in units of the grid
    double fit = 1e300;                           // the same without the worst seventh of the notes
};

// The mean of the per-note deviations less the worst seventh: a stray
// fragment (a release tail, a note's attack heard on its own) does not
// push the reading to a finer grid that fits it.
double trimmed_mean(std::vector<double> e) {
    if (e.empty()) return 1e300;
    std::sort(e.begin(), e.end());
    size_t keep = e.size() - e.size() / 7;
    return std::accumulate(e.begin(), e.begin() + long(keep), 0.0) / double(keep);
}

// tonebook's player: a quarter with n-1 holds sounds n beats and is
// followed by 2n gaps; a short note sounds one short and one gap; a rest is
// 250 ms and a short rest 120 ms, each followed by two gaps.
Decoded decode_played(const std::vector<Event>& ev, int speed) {
    PlayTiming pt = play_timing(speed);
    Decoded d;
    std::vector<double> errs;
    double err = 0, unit = pt.beat + 2 * pt.gap;
    for (size_t i = 0; i < ev.size(); ++i) {
        double L = ev[i].len_ms;
        int n = std::max(1, int(std::lround(L / pt.beat)));
        double e_short = (L - pt.shortnote) / unit, e_quarter = (L - n * pt.beat) / unit;
        bool is_short = std::fabs(e_short) < std::fabs(e_quarter);
        double own = is_short ? pt.gap : 2 * n * pt.gap;
        double note_err = std::pow(is_short ? e_short : e_quarter, 2);
        err += note_err;
        d.note_eighths.push_back(is_short ? 1 : 2 * n);
        // Rests in the silence after the note (not after the last one).
        std::vector<int> rests;
        double left = ev[i].silence_ms - own;
        {
            double full = 250 + 2 * pt.gap, half = 120 + 2 * pt.gap;
            int best_a = 0, best_b = 0;
            double best = std::fabs(left);
            for (int a = 0; a * full <= left + full; ++a)
                for (int b = 0; a * full + b * half <= left + half; ++b)
                    if (std::fabs(left - a * full - b * half) < best - 1e-9)
                        best = std::fabs(left - a * full - b * half), best_a = a, best_b = b;
            // After the last note the silence runs to the end of the file:
            // rests only when it is as long as rests are, to the millisecond.
            bool last = i + 1 == ev.size();
            if (last && (best > 6 || best_a + best_b > 6)) best_a = best_b = 0;
            if (!last) err += std::pow(best / unit, 2), note_err += std::pow(best / unit, 2);
            rests.insert(rests.end(), best_a, 2);
            rests.insert(rests.end(), best_b, 1);
        }
        errs.push_back(note_err);
        int r8 = 0;
        for (int r : rests) r8 += r;
        d.rest_eighths.push_back(r8);
        d.rests.push_back(rests);
    }
    d.error = ev.empty() ? 1e300 : err / double(ev.size());
    d.fit = trimmed_mean(errs);
    return d;
}

// Music as written: onsets fall on an eighth grid of a quarter lasting
// beat + 2 gaps at the speed; a note lasts to the next onset unless a
// silence of an eighth or more follows it, which is a rest.
Decoded decode_notation(const std::vector<Event>& ev, int speed) {
    PlayTiming pt = play_timing(speed);
    double eighth = (pt.beat + 2 * pt.gap) / 2;
    Decoded d;
    std::vector<double> errs;
    double err = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
        double ioi = ev[i].len_ms + ev[i].silence_ms;
        bool last = i + 1 == ev.size();
        if (last) ioi = ev[i].len_ms;
        double q = ioi / eighth;
        int total = std::max(1, int(std::lround(q)));
        err += std::pow(q - total, 2) / 4;
        errs.push_back(std::pow(q - total, 2) / 4);
        int rest = 0;
        if (!last && ev[i].silence_ms >= 0.75 * eighth && ev[i].silence_ms > 0.4 * ioi) {
            rest = std::clamp(int(std::lround(ev[i].silence_ms / eighth)), 1, total - 1 > 0 ? total - 1 : 0);
        }
        int note = total - rest;
        if (note < 1) note = 1, rest = total - 1;
        std::vector<int> rests;
        for (int r = rest; r > 0; r -= 2) rests.push_back(r >= 2 ? 2 : 1);
        d.note_eighths.push_back(note);
        d.rest_eighths.push_back(rest);
        d.rests.push_back(rests);
    }
    d.error = ev.empty() ? 1e300 : err / double(ev.size());
    d.fit = trimmed_mean(errs);
    return d;
}

// ---- into the grid ----

uint16_t cell_for(int midi, bool underline) { return uint16_t(cell_of_pitch(midi) | (underline ? kUnderline : 0)); }

std::string note_name(int midi) { return pitch_name(midi); }

}  // namespace

PlayTiming play_timing(int speed) {
    int patch = speed - 60;
    double gap = 60 - 2 * patch;
    return {double(260 - 4 * patch), double(125 - 2 * patch), gap > 0 ? gap : 0};
}

namespace {

// What is wrong with the options or the rate before anything is heard.
std::string refusal(double rate, const TranscribeOptions& o) {
    if (o.speed && (o.speed < 1 || o.speed > 99)) return "speed must be 1..99";
    if (rate < 4000) return fmt("sample rate %.0f Hz is too low to hear a melody (4000 Hz at least)", rate);
    return "";
}

TranscribeResult transcribe_notes(hear::Notes t, const TranscribeOptions& o);

}  // namespace

TranscribeResult transcribe_samples(const std::vector<float>& x, double rate, const TranscribeOptions& o) {
    TranscribeResult r;
    r.sample_rate = rate;
    r.error = refusal(rate, o);
    if (!r.error.empty()) return r;
    hear::Stretches heard(rate, x.size());
    heard.push(x.data(), x.size());
    return transcribe_notes(heard.finish(), o);
}

namespace {

// The decisions, on the notes heard.
TranscribeResult transcribe_notes(hear::Notes t, const TranscribeOptions& o) {
    TranscribeResult r;
    r.sample_rate = t.rate;
    if (t.clipped) r.changes.push_back("the recording is clipped; pitches may be less certain");
    size_t loud = t.loud;
    std::vector<Seg> segs = std::move(t.segs);
    // A melody has a pitch nearly all the time it sounds (more than nine
    // tenths in every recording tried); a chord only where its tones happen
    // to line up, a few short notes that are not there. Sound that is
    // mostly without notes, or holds a long stretch without, is not one
    // clear melody: said in one line with where and what, and nothing
    // written unless forced (then the line is a warning).
    hear::Unclear unclear = t.unclear.find();
    size_t heard = 0;
    for (auto& s : segs) heard += s.b - s.a;
    bool mostly_unpitched = !segs.empty() && heard * 2 < loud;
    std::string what = unclear.parts.empty()
                           ? fmt("most of the sound is without a clear pitch (%.0f %% has one)",
                                 loud ? 100.0 * double(heard) / double(loud) : 0.0)
                           : unclear.where();
    if (segs.empty()) {
        r.error = unclear.parts.empty() ? "no melody heard: the file holds silence or sounds too faint to hear"
                                        : "no melody heard: " + what;
        return r;
    }
    // Refused, the notes are still heard through for the report (what was
    // heard, and where it was unclear), but nothing of them is kept to write.
    std::string refused;
    const size_t said = r.changes.size();
    auto finish = [&] {
        if (refused.empty()) return;
        r.ok = false;
        r.error = refused;
        r.score = Score();
        r.piece = Piece();
        r.changes.resize(said);
        r.grid_changes.clear();
        r.grid_error.clear();
    };
    if (mostly_unpitched || unclear.refuse) {
        if (!o.force) refused = "not one clear melody: " + what + "; nothing written (--force writes the notes heard)";
        else r.changes.push_back("not one clear melody: " + what + "; written anyway (--force)");
    }

    // Tuning as a whole, then a slow drift followed note by note.
    std::vector<double> midi, w;
    for (auto& s : segs) midi.push_back(s.midi), w.push_back(double(s.b - s.a));
    r.tuning_cents = best_offset(midi, w, 0, midi.size());
    std::vector<double> offset(midi.size());
    std::vector<double> shifted(midi.begin(), midi.end());
    for (auto& m : shifted) m -= r.tuning_cents / 100;
    for (size_t i = 0; i < midi.size(); ++i) {
        size_t from = i >= 6 ? i - 6 : 0, to = std::min(midi.size(), i + 7);
        double local = best_offset(shifted, w, from, to);
        offset[i] = r.tuning_cents + local;
    }
    if (std::fabs(r.tuning_cents) >= 15)
        r.changes.push_back(fmt("tuning: the melody is %+.0f cents off concert pitch as a whole; corrected",
                                r.tuning_cents));
    double drift_lo = 1e9, drift_hi = -1e9;
    for (double v : offset) drift_lo = std::min(drift_lo, v), drift_hi = std::max(drift_hi, v);
    if (drift_hi - drift_lo >= 15)
        r.changes.push_back(fmt("tuning: drifts by %.0f cents over the melody; followed", drift_hi - drift_lo));

    std::vector<int> semis;
    for (size_t i = 0; i < midi.size(); ++i) semis.push_back(int(std::lround(midi[i] - offset[i] / 100)));

    // Octave errors in the music as written: a lone note an octave off
    // both its neighbours. The grid keeps every note where it was heard
    // (its own moves into the three octaves follow).
    std::vector<int> written = semis;
    {
        std::vector<hear::Heard> hn(segs.size());
        for (size_t i = 0; i < segs.size(); ++i) hn[i].pitch = semis[i];
        for (size_t i : hear::correct_octaves(hn)) {
            r.changes.push_back(fmt("note %zu at %.2f s: heard as %s, an octave off the notes around it; written as %s",
                                    i + 1, segs[i].a * t.hop_s, note_name(semis[i]).c_str(),
                                    note_name(hn[i].pitch).c_str()));
            written[i] = hn[i].pitch;
        }
    }

    // Octaves for the editor's grid: the whole melody by the shift that
    // puts most notes in C3..B5, then each note still outside.
    int best_shift = 0, best_in = -1;
    for (int k : {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5}) {
        int in = 0;
        for (int m : semis) in += (m + 12 * k >= 48 && m + 12 * k <= 83);
        if (in > best_in) best_in = in, best_shift = k;
    }
    if (best_shift)
        r.grid_changes.push_back(fmt("octave: the whole melody moved %s by %d octave%s for the editor's three octaves",
                                best_shift > 0 ? "up" : "down", std::abs(best_shift), std::abs(best_shift) > 1 ? "s" : ""));

    // Timing: tonebook's own playback or music as written, at the speed
    // given or the one that fits best.
    std::vector<Event> ev;
    for (size_t i = 0; i < segs.size(); ++i) {
        double on = segs[i].a * t.hop_s * 1000, off = segs[i].b * t.hop_s * 1000;
        double next = (i + 1 < segs.size() ? segs[i + 1].a : t.hops) * t.hop_s * 1000;
        ev.push_back({on, off - on, next - off});
    }
    // Every speed fits a fine enough grid; of the readings that fit well,
    // take the one in which the commonest length is a beat (a quarter), as
    // it is in most songs, then the closest fit.
    // Each reading's figures only (the chosen one is decoded again): a long
    // recording's notes are not kept 198 times over.
    struct Fits {
        double error, fit;
    };
    struct Cand {
        Fits d;
        int speed;
        bool played;
        int median_len;
        bool many_dotted;  // more than one note in five of a dotted length
    };
    std::vector<Cand> cands;
    for (int sp = o.speed ? o.speed : 1; sp <= (o.speed ? o.speed : 99); ++sp)
        for (bool pl : {true, false}) {
            Decoded d = pl ? decode_played(ev, sp) : decode_notation(ev, sp);
            std::vector<double> lens(d.note_eighths.begin(), d.note_eighths.end());
            size_t dotted = 0;
            for (int n : d.note_eighths) dotted += n > 1 && n % 2;
            cands.push_back({{d.error, d.fit}, sp, pl, int(median(lens)), dotted * 5 > lens.size()});
        }
    double least = 1e300;
    for (auto& c : cands) least = std::min(least, c.d.fit);
    // tonebook's own playback fits its timing to the millisecond: when it
    // does, that is the reading. Otherwise, of the readings that fit well,
    // one whose beat lasts 0.3 to 1 s, whose commonest length is a beat,
    // and then the closest.
    auto rank = [&](const Cand& c) {
        if (c.played && c.d.error < 0.003) return std::make_tuple(0, 0, false, 0, c.d.error);
        bool good = c.d.fit <= std::max(0.02, 1.5 * least);
        PlayTiming pt = play_timing(c.speed);
        double beat = pt.beat + 2 * pt.gap;
        return std::make_tuple(good ? 1 : 2, (beat >= 300 && beat <= 1000) ? 0 : 1, good && c.many_dotted,
                               good ? std::abs(c.median_len - 2) : 0, c.d.fit);
    };
    const Cand& pick = *std::min_element(cands.begin(), cands.end(),
                                         [&](const Cand& x, const Cand& y) { return rank(x) < rank(y); });
    Decoded best = pick.played ? decode_played(ev, pick.speed) : decode_notation(ev, pick.speed);
    int best_speed = pick.speed;
    bool played = pick.played;
    // With the grid known: a piece of half an eighth or less that runs
    // into or out of a note of the same pitch, with no silence between, is
    // part of that note (a release tail, an attack heard on its own).
    if (!played) {
        PlayTiming pt = play_timing(best_speed);
        double eighth = (pt.beat + 2 * pt.gap) / 2;
        bool joined = false;
        for (size_t i = 0; i + 1 < segs.size();) {
            double ioi = ev[i].len_ms + ev[i].silence_ms, ioi2 = ev[i + 1].len_ms + ev[i + 1].silence_ms;
            if (i + 2 == segs.size()) ioi2 = ev[i + 1].len_ms;
            if (semis[i] == semis[i + 1] && ev[i].silence_ms < 0.25 * eighth &&
                (ioi < 0.5 * eighth || ioi2 < 0.5 * eighth)) {
                segs[i].b = segs[i + 1].b;
                ev[i].len_ms = ev[i + 1].on_ms + ev[i + 1].len_ms - ev[i].on_ms;
                ev[i].silence_ms = ev[i + 1].silence_ms;
                if (ev[i + 1].len_ms > ev[i].len_ms / 2) midi[i] = midi[i + 1];
                segs.erase(segs.begin() + long(i) + 1), ev.erase(ev.begin() + long(i) + 1);
                midi.erase(midi.begin() + long(i) + 1), semis.erase(semis.begin() + long(i) + 1);
                written.erase(written.begin() + long(i) + 1);
                joined = true;
                continue;
            }
            ++i;
        }
        if (joined) best = decode_notation(ev, best_speed);
    }
    r.timing = played ? "played" : "notation";
    r.speed = best_speed;

    // The music as written: beat and tempo, metre and bar lines, key, and
    // the notes quantized onto the score model.
    {
        std::vector<hear::Heard> hn(segs.size());
        std::vector<int> pitches;
        std::vector<double> weights;
        for (size_t i = 0; i < segs.size(); ++i) {
            hn[i].onset_s = ev[i].on_ms / 1000;
            hn[i].end_s = (ev[i].on_ms + ev[i].len_ms) / 1000;
            hn[i].midi = midi[i];
            hn[i].pitch = written[i];
            pitches.push_back(written[i]);
            weights.push_back(ev[i].len_ms / 1000);
        }
        r.beat = hear::find_beat(hn);
        r.key = hear::find_key(pitches, weights);
        r.metre = hear::find_metre(r.beat.onset16, r.beat.length16, pitches, r.beat.bpm(), r.key.tonic_class);
        hear::rescale(r.beat, r.metre);
        r.bpm = int(std::lround(r.beat.bpm()));
        r.piece = hear::quantize(r.beat.onset16, r.beat.length16, pitches, r.metre, r.key.key, r.bpm, r.beat.pos16);
    }

    // Cells: a quarter with holds, an underlined note, rests; bars of up to
    // six cells (a note and its holds never split across bars), pages of 12.
    std::vector<std::vector<uint16_t>> bars(1);
    auto room = [&] { return 6 - int(bars.back().size()); };
    auto put = [&](std::vector<uint16_t> group) {
        if (int(group.size()) > room()) bars.emplace_back();
        for (auto c : group) bars.back().push_back(c);
        if (room() == 0) bars.emplace_back();
    };
    for (size_t i = 0; i < segs.size(); ++i) {
        HeardNote hn;
        hn.onset_s = ev[i].on_ms / 1000;
        hn.length_s = ev[i].len_ms / 1000;
        hn.hz = midi_to_hz(midi[i]);
        hn.cents = 100 * (midi[i] - std::round(midi[i]));
        int m = semis[i] + 12 * best_shift;
        int moved = 0;
        while (m < 48) m += 12, ++moved;
        while (m > 83) m -= 12, --moved;
        if (moved)
            r.grid_changes.push_back(fmt("note %zu at %.2f s: %s moved %s by %d octave%s to fit the editor's three octaves",
                                    i + 1, hn.onset_s, note_name(m - 12 * moved).c_str(), moved > 0 ? "up" : "down",
                                    std::abs(moved), std::abs(moved) > 1 ? "s" : ""));
        hn.midi = written[i];
        hn.grid_midi = m;
        int len = best.note_eighths[i];
        hn.eighths = len + best.rest_eighths[i];
        hn.rest_eighths = best.rest_eighths[i];
        std::vector<uint16_t> group;
        if (len == 1) {
            group.push_back(cell_for(m, true));
        } else {
            int quarters = len / 2;
            if (quarters > 6) {
                r.grid_changes.push_back(fmt("note %zu at %.2f s: %d beats long, more than a bar of the grid holds; cut to 6 beats",
                                        i + 1, hn.onset_s, quarters));
                quarters = 6;
            }
            group.push_back(cell_for(m, false));
            group.insert(group.end(), size_t(quarters - 1), kHold);
            if (len % 2)
                r.grid_changes.push_back(fmt("note %zu at %.2f s: a dotted length, written as a quarter and a short rest",
                                        i + 1, hn.onset_s));
        }
        hn.cell = group[0];
        put(group);
        if (len > 1 && len % 2) put({kShortRest});
        for (int rc : best.rests[i]) put({rc == 2 ? kRest : kShortRest});
        r.notes.push_back(hn);
    }
    if (bars.back().empty()) bars.pop_back();
    if (bars.size() > size_t(kPages * kBars)) {
        std::string why = fmt("the melody needs %zu bars, more than the 288 a score holds (--truncate keeps the "
                              "first 288)",
                              bars.size());
        // Tonebook's own playback is its grid: no grid, no music.
        if (!o.truncate && played) {
            r.error = why;
            finish();
            return r;
        }
        if (!o.truncate) r.grid_error = why;
        else r.grid_changes.push_back(fmt("truncated: %zu bars heard, the first 288 kept", bars.size()));
        bars.resize(kPages * kBars);
    }
    for (size_t b = 0; b < bars.size(); ++b)
        for (size_t s = 0; s < bars[b].size(); ++s) r.score.cells[6 * b + s] = bars[b][s];
    r.ok = true;
    finish();
    return r;
}

// libsndfile reading from bytes in memory.
struct MemFile {
    const std::vector<uint8_t>* bytes;
    sf_count_t pos = 0;
};
sf_count_t mem_len(void* u) { return sf_count_t(static_cast<MemFile*>(u)->bytes->size()); }
sf_count_t mem_seek(sf_count_t off, int whence, void* u) {
    auto* m = static_cast<MemFile*>(u);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : mem_len(u);
    m->pos = std::clamp<sf_count_t>(base + off, 0, mem_len(u));
    return m->pos;
}
sf_count_t mem_read(void* dst, sf_count_t n, void* u) {
    auto* m = static_cast<MemFile*>(u);
    n = std::clamp<sf_count_t>(n, 0, mem_len(u) - m->pos);
    std::copy_n(m->bytes->data() + m->pos, size_t(n), static_cast<uint8_t*>(dst));
    m->pos += n;
    return n;
}
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* u) { return static_cast<MemFile*>(u)->pos; }

}  // namespace

namespace {

// The sound of an open libsndfile handle, heard a block at a time; closes f.
TranscribeResult transcribe_sndfile(SNDFILE* f, SF_INFO info, const TranscribeOptions& o) {
    TranscribeResult r;
    if (info.channels < 1 || info.frames <= 0 || info.samplerate <= 0) {
        sf_close(f);
        r.error = "the sound file holds no sound";
        return r;
    }
    r.sample_rate = info.samplerate;
    r.error = refusal(info.samplerate, o);
    if (!r.error.empty()) {
        sf_close(f);
        return r;
    }
    // Mixed down to one channel and heard a block at a time.
    hear::Stretches a(info.samplerate, size_t(info.frames));
    std::vector<float> block(size_t(4096) * size_t(info.channels)), mono(4096);
    for (;;) {
        sf_count_t got = sf_readf_float(f, block.data(), 4096);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            float s = 0;
            for (int c = 0; c < info.channels; ++c) s += block[size_t(i) * size_t(info.channels) + size_t(c)];
            mono[size_t(i)] = s / float(info.channels);
        }
        a.push(mono.data(), size_t(got));
    }
    sf_close(f);
    return transcribe_notes(a.finish(), o);
}

}  // namespace

TranscribeResult transcribe_bytes(const std::vector<uint8_t>& bytes, const TranscribeOptions& o) {
    TranscribeResult r;
    SF_VIRTUAL_IO io{mem_len, mem_seek, mem_read, mem_write, mem_tell};
    MemFile mf{&bytes};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &mf);
    if (!f) {
        r.error = std::string("not a sound file that can be read: ") + sf_strerror(nullptr);
        return r;
    }
    return transcribe_sndfile(f, info, o);
}

TranscribeResult transcribe_fd(int fd, const TranscribeOptions& o) {
    TranscribeResult r;
    SF_INFO info{};
    SNDFILE* f = sf_open_fd(fd, SFM_READ, &info, 0);
    if (!f) {
        r.error = std::string("not a sound file that can be read: ") + sf_strerror(nullptr);
        return r;
    }
    return transcribe_sndfile(f, info, o);
}

TranscribeResult transcribe_file(const std::string& path, const TranscribeOptions& o) {
    TranscribeResult r;
    int fd = open_input(path, kWavLimit, r.error, "a sound file");
    if (fd < 0) return r;
    r = transcribe_fd(fd, o);
    ::close(fd);
    return r;
}

namespace {

// A note as a jianpu reader sees it: "#4'" with its value's marks, a
// quarter plain, "-" for each further quarter, "_" an eighth, "__" a
// sixteenth, "." a dot, "~" a tie on.
std::string written(const Note& n) {
    std::string s;
    if (n.rest()) {
        s = "0";
    } else {
        if (n.alter > 0) s += std::string(size_t(n.alter), '#');
        if (n.alter < 0) s += std::string(size_t(-n.alter), 'b');
        s += char('0' + n.degree);
        if (n.octave > 0) s += std::string(size_t(n.octave), '\'');
        if (n.octave < 0) s += std::string(size_t(-n.octave), ',');
    }
    if (n.base == kEighth) s += "_";
    if (n.base == k16th) s += "__";
    if (n.base == kQuarter && n.dots) s += ".";
    if (n.base == kEighth && n.dots) s += ".";
    int dashes = n.base == kWhole ? 3 : n.base == kHalf ? 1 + n.dots : 0;
    for (int d = 0; d < dashes; ++d) s += n.rest() ? " 0" : " -";
    if (n.tie_next) s += "~";
    return s;
}

// A note's name as the key heard spells it: Bb in the flat keys, A# in the others.
std::string spelled_name(int midi, const Key& key) {
    static const char* flats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    if (key.fifths >= 0) return note_name(midi);
    return flats[((midi % 12) + 12) % 12] + std::to_string((midi < 0 ? (midi - 11) / 12 : midi / 12) - 1);
}

}  // namespace

std::string transcription_report(const TranscribeResult& r) {
    if (!r.ok && r.notes.empty()) return "";
    std::string s = fmt("# heard at %.0f Hz; timing: %s at speed %d; tuning %+.0f cents\n", r.sample_rate,
                        r.timing.c_str(), r.speed, r.tuning_cents);
    if (r.timing == "played")
        s += "# tonebook's own playback: its cells are written as they are, in 1=C without a metre; the "
             "findings below are not written\n";
    if (!r.piece.measures.empty()) {
        const Measure& first = r.piece.measures.front();
        // A pickup no single value writes in sixteenths ("9 sixteenths"),
        // not as a fraction of a whole.
        std::string pickup = length_words(Ratio(r.metre.pickup16, 16));
        if (pickup.find(" of a whole") != std::string::npos) pickup = fmt("%d sixteenths", r.metre.pickup16);
        // In a compound metre the beat is the dotted quarter, as written.
        const Metronome& mm = r.piece.header.metronome;
        std::string beat = mm.dots ? fmt(", a dotted quarter %d a minute", mm.per_minute) : "";
        s += fmt("# tempo: %d quarters a minute%s (onsets within %.2f of a sixteenth of the grid; the tempo moves "
                 "by up to %.0f %%)\n",
                 r.bpm, beat.c_str(), std::sqrt(r.beat.fit), 100 * r.beat.drift);
        s += fmt("# metre: %d/%d%s (confidence %.2f)\n", first.time.beats, first.time.beat_type,
                 r.metre.pickup16 ? (", a pickup of " + pickup).c_str() : "",
                 r.metre.confidence);
        s += fmt("# key: %s (confidence %.2f)\n", hear::key_words(r.key).c_str(), r.key.confidence);
        for (const Measure& m : r.piece.measures) {
            s += fmt("# bar %d:", m.number);
            for (const Note& n : m.notes) s += " " + written(n);
            s += " |\n";
        }
    }
    s += "# onset_s\tlength_s\thz\tcents\tnote\teighths\trest_eighths\tcell\n";
    for (auto& n : r.notes)
        s += fmt("%.3f\t%.3f\t%.1f\t%+.0f\t%s\t%d\t%d\t0x%02X\n", n.onset_s, n.length_s, n.hz, n.cents,
                 spelled_name(n.midi, r.key.key).c_str(), n.eighths, n.rest_eighths, n.cell);
    for (auto& c : r.changes) s += "# " + c + "\n";
    for (auto& c : r.grid_changes) s += "# the grid: " + c + "\n";
    if (!r.grid_error.empty()) s += "# the grid: " + r.grid_error + "\n";
    if (!r.ok) s += "# " + r.error + "\n";
    return s;
}

}  // namespace tbscore
