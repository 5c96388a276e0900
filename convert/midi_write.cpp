// MIDI out: the piece as a format 0 Standard MIDI File, repeats played out.
#include <algorithm>

#include "convert/midi.h"
#include "convert/play_order.h"
#include "convert/smf.h"
#include "convert/timeline.h"

namespace tbscore {

namespace {

constexpr int64_t kWholeTicks = 4 * kTicksPerQuarter;
constexpr uint8_t kProgram = 80;  // General MIDI 81, Lead 1 (square): the speaker's voice
constexpr int64_t kGraceTicks = kTicksPerQuarter / 8;  // a grace note sounds for a 32nd

int64_t ticks(Ratio r) {
    // rounded to the nearest tick (a septuplet's notes do not fall on ticks)
    __int128 n = static_cast<__int128>(r.num) * kWholeTicks;
    return int64_t((2 * n + r.den) / (2 * r.den));
}

// Meta events first at one instant, then note-offs, lyrics, note-ons.
struct Ev {
    int64_t at;
    int order;
    smf::Event e;
};

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The metronome's click in MIDI clocks (24 a quarter): the beat, but a
// compound metre (6/8, 9/8, 12/8 ...) clicks its dotted beats of three.
uint8_t click_clocks(int beats, int power) {
    int64_t note = 96 >> std::min(power, 5);
    if (power >= 3 && beats > 3 && beats % 3 == 0) note *= 3;
    return uint8_t(std::clamp<int64_t>(note, 1, 255));
}

// A bar of a length in ticks as a time signature: the shortest value that
// counts it whole (quarters where it holds whole quarters, else eighths ...).
smf::Event length_signature(int64_t at, int64_t length) {
    int power = 2;
    while (power < 5 && length % (kWholeTicks >> power) != 0) ++power;
    int num = int(std::clamp<int64_t>(length / (kWholeTicks >> power), 1, 255));
    return smf::meta(at, smf::kTimeSignature, {uint8_t(num), uint8_t(power), click_clocks(num, power), 8});
}

int log2_exact(int v) {
    for (int i = 0; i < 8; ++i)
        if (v == 1 << i) return i;
    return -1;
}

}  // namespace

int tempo_us(const Piece& p, int speed) {
    if (speed <= 0 && p.header.speed > 0) speed = p.header.speed;
    if (speed <= 0 && p.header.metronome.per_minute > 0) {
        Note beat;
        beat.base = p.header.metronome.base, beat.dots = p.header.metronome.dots;
        Ratio quarters = note_length(p, beat) * Ratio(4);
        return int(std::clamp<int64_t>(int64_t(60000000.0 / (p.header.metronome.per_minute * double(quarters.num) / double(quarters.den)) + 0.5), 1, 0xFFFFFF));
    }
    return quarter_ms(speed > 0 ? speed : kDefaultSpeed) * 1000;
}

std::vector<uint8_t> midi_of(const Piece& p, int speed) {
    std::vector<Ev> ev;
    auto meta = [&](int64_t at, smf::Event e) { ev.push_back({at, 0, std::move(e)}); };
    if (!p.header.title.empty()) meta(0, smf::meta(0, smf::kTrackName, bytes_of(p.header.title)));
    int us = tempo_us(p, speed);
    meta(0, smf::meta(0, smf::kTempo, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}));
    bool keys = false;
    for (auto& m : p.measures) keys = keys || m.key.fifths != 0 || m.key.mode == Mode::Minor;

    auto order = play_order(p);
    // Where each played measure starts, its length, what it changes.
    struct Note_ {
        int64_t on, off;
        int key;
    };
    std::vector<Note_> notes;
    int64_t now = 0;
    int64_t last_len = -1;
    const TimeSig* last_sig = nullptr;
    bool last_pickup = false;
    const Key* last_key = nullptr;
    int open = -1;  // the note a tie carries on, index into notes
    int open_pitch = -1;
    std::vector<int> graces;  // pitches of grace notes waiting for their note
    for (size_t k = 0; k < order.size(); ++k) {
        const Measure& m = p.measures[size_t(order[k].measure)];
        int pass = order[k].pass;
        Ratio filled = measure_filled(p, m);
        int64_t len = ticks(filled);
        int64_t start = now;
        if (keys && (!last_key || !(m.key.fifths == last_key->fifths && m.key.mode == last_key->mode))) {
            meta(start, smf::meta(start, smf::kKeySignature,
                                  {uint8_t(int8_t(std::clamp(m.key.fifths, -7, 7))), uint8_t(m.key.mode == Mode::Minor)}));
        }
        last_key = &m.key;
        int power = log2_exact(m.time.beat_type);
        if (m.time.free || power < 0 || (m.pickup && len != ticks(measure_length(m.time)))) {
            if (len > 0 && (len != last_len || last_sig)) meta(start, length_signature(start, len));
            if (len > 0) last_len = len, last_sig = nullptr;
            last_pickup = m.pickup;
        } else if (!last_sig || !(last_sig->beats == m.time.beats && last_sig->beat_type == m.time.beat_type) || last_pickup) {
            meta(start, smf::meta(start, smf::kTimeSignature,
                                  {uint8_t(std::clamp(m.time.beats, 1, 255)), uint8_t(power),
                                   click_clocks(std::clamp(m.time.beats, 1, 255), power), 8}));
            last_sig = &m.time, last_len = -1, last_pickup = false;
        }
        if (m.metronome.per_minute > 0 && k > 0) {
            Piece tp;
            tp.header.metronome = m.metronome;
            int t = tempo_us(tp, 0);
            meta(start, smf::meta(start, smf::kTempo, {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)}));
        }
        Ratio pos(0);
        for (auto& n : m.notes) {
            if (n.grace) {
                if (!n.rest()) graces.push_back(midi_pitch(m.key, n));
                continue;
            }
            int64_t on = start + ticks(pos), off = start + ticks(pos + note_length(p, n));
            pos += note_length(p, n);
            if (n.rest()) {
                open = -1, graces.clear();
                continue;
            }
            int key = std::clamp(midi_pitch(m.key, n), 0, 127);
            if (!graces.empty()) {
                int64_t each = std::min<int64_t>(kGraceTicks, (off - on) / int64_t(2 * graces.size()));
                for (int g : graces) {
                    if (each > 0) notes.push_back({on, on + each, std::clamp(g, 0, 127)});
                    on += each;
                }
                graces.clear();
                open = -1;
            }
            if (open >= 0 && open_pitch == key) {
                notes[size_t(open)].off = off;
            } else {
                // The syllable of this pass's verse (the last verse once the verses run out).
                size_t v = n.lyrics.empty() ? 0 : std::min(size_t(pass), n.lyrics.size()) - 1;
                if (v < n.lyrics.size() && !n.lyrics[v].text.empty()) {
                    const Syllable& s = n.lyrics[v];
                    std::string text = s.text;
                    if (s.kind == Syllable::Begin || s.kind == Syllable::Middle) text += "-";
                    ev.push_back({on, 2, smf::meta(on, smf::kLyric, bytes_of(text))});
                }
                notes.push_back({on, off, key});
            }
            open = n.tie_next ? int(notes.size()) - 1 : -1;
            open_pitch = key;
        }
        now = start + len;
    }
    // The program change after the meta events at the start, as tbconv always wrote it.
    size_t at0 = 0;
    while (at0 < ev.size() && ev[at0].at == 0 && ev[at0].order == 0) ++at0;
    ev.insert(ev.begin() + long(at0), Ev{0, 0, smf::channel(0, 0xC0, kProgram)});
    std::vector<Ev> nev;
    for (auto& n : notes) {
        if (n.off <= n.on) continue;
        nev.push_back({n.on, 3, smf::channel(n.on, 0x90, uint8_t(n.key), 100)});
        nev.push_back({n.off, 1, smf::channel(n.off, 0x80, uint8_t(n.key), 0)});
    }
    ev.insert(ev.end(), nev.begin(), nev.end());
    std::stable_sort(ev.begin(), ev.end(), [](const Ev& a, const Ev& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });

    smf::File f;
    f.format = 0;
    f.division = kTicksPerQuarter;
    smf::Track& t = f.tracks.emplace_back();
    t.end = now;
    for (auto& e : ev) {
        e.e.tick = e.at;
        t.end = std::max(t.end, e.at);
        t.events.push_back(std::move(e.e));
    }
    return smf::bytes(f);
}

std::vector<uint8_t> played_midi_of(const Score& s, int speed, const std::string& title) {
    // One tick is one millisecond: the player's times are whole milliseconds.
    Timeline t = played_timeline(s, speed);
    smf::File f;
    f.format = 0;
    f.division = quarter_ms(speed);
    smf::Track& tr = f.tracks.emplace_back();
    if (!title.empty()) tr.events.push_back(smf::meta(0, smf::kTrackName, bytes_of(title)));
    int us = quarter_ms(speed) * 1000;
    tr.events.push_back(smf::meta(0, smf::kTempo, {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}));
    tr.events.push_back(smf::channel(0, 0xC0, kProgram));
    std::vector<Ev> ev;
    for (auto& n : t.notes) {
        ev.push_back({n.start / 1000, 2, smf::channel(n.start / 1000, 0x90, uint8_t(n.key), 100)});
        ev.push_back({(n.start + n.dur) / 1000, 1, smf::channel((n.start + n.dur) / 1000, 0x80, uint8_t(n.key), 0)});
    }
    std::stable_sort(ev.begin(), ev.end(), [](const Ev& a, const Ev& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
    tr.end = t.end / 1000;
    for (auto& e : ev) {
        e.e.tick = e.at;
        tr.end = std::max(tr.end, e.at);
        tr.events.push_back(std::move(e.e));
    }
    return smf::bytes(f);
}

}  // namespace tbscore
