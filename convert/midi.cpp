/*
 * Turns a timeline of notes and bars into the bytes of a one-track MIDI file. write_midi picks the
 * timeline and the tick from the timing setting, and midi_bytes collects the events at absolute
 * ticks, sorts them and writes them with delta times. The timeline must already be in the unit of
 * tr.division when midi_bytes gets it, so played times are rescaled first.
 */
#include "convert/midi.h"

#include "convert/formats.h"
#include "convert/timeline.h"

#include <algorithm>
#include <numeric>

namespace tbscore {

namespace {

struct Event {
    int64_t at;
    int order;  // at one instant: meta first, then note-offs, then note-ons
    std::vector<uint8_t> bytes;
};

// Seven bits to a byte, gathered lowest first and then written in reverse; every byte but the last
// has its top bit set. 200 gives 0x81 0x48.
void put_varlen(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t buf[10];
    int n = 0;
    buf[n++] = v & 0x7F;
    while (v >>= 7) buf[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n) out.push_back(buf[--n]);
}

void put_be(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> meta(uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> m = {0xFF, type};
    put_varlen(m, data.size());
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

// A bar of the given length in ticks as a time signature: quarters where
// it holds whole quarters, else eighths.
std::vector<uint8_t> time_signature(int64_t length, int division) {
    // With 480 ticks to a quarter, a bar of 1440 ticks becomes 3/4 and one of 720 becomes 3/8. The
    // denominator is stored as a power of two, and the numerator has to fit one byte.
    int64_t eighths = length * 2 / division;
    bool quarters = length % division == 0;
    int64_t num = quarters ? length / division : std::max<int64_t>(1, eighths);
    return meta(0x58, {uint8_t(std::min<int64_t>(num, 255)), uint8_t(quarters ? 2 : 3), 24, 8});
}

}  // namespace

std::vector<uint8_t> midi_bytes(const Timeline& t, const MidiTrack& tr) {
    std::vector<Event> ev;
    if (!tr.name.empty()) ev.push_back({0, 0, meta(0x03, {tr.name.begin(), tr.name.end()})});
    ev.push_back({0, 0, meta(0x51, {uint8_t(tr.tempo_us >> 16), uint8_t(tr.tempo_us >> 8), uint8_t(tr.tempo_us)})});
    if (tr.time_signatures) {
        int64_t last = -1;
        for (auto& b : t.bars) {
            if (b.length <= 0 || b.length == last) continue;
            ev.push_back({b.start, 0, time_signature(b.length, tr.division)});
            last = b.length;
        }
    }
    ev.push_back({0, 0, {0xC0, uint8_t(tr.program)}});
    for (auto& n : t.notes) {
        ev.push_back({n.start, 2, {0x90, uint8_t(n.key), 100}});
        ev.push_back({n.start + n.dur, 1, {0x80, uint8_t(n.key), 0}});
    }
    // A note-off sorts before a note-on of the same tick, so a key struck again at once is not
    // silenced by the end of its previous note.
    std::stable_sort(ev.begin(), ev.end(),
                     [](const Event& a, const Event& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
    // The end-of-track event waits for the timeline's end, which keeps closing silence; the
    // maximum keeps the last delta from going negative.
    int64_t end = t.end;
    for (auto& e : ev) end = std::max(end, e.at);

    std::vector<uint8_t> track;
    int64_t at = 0;
    for (auto& e : ev) {
        put_varlen(track, uint64_t(e.at - at));
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
        at = e.at;
    }
    put_varlen(track, uint64_t(end - at));
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    put_be(out, 6, 4);
    put_be(out, 0, 2);  // format 0
    put_be(out, 1, 2);  // one track
    put_be(out, uint32_t(tr.division), 2);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put_be(out, uint32_t(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

Outcome write_midi(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    MidiTrack tr;
    tr.name = st.title;
    tr.tempo_us = quarter_ms(st.speed) * 1000;
    Timeline t;
    if (st.timing == Timing::Played) {
        // One tick is one millisecond: the player's times are whole milliseconds.
        t = played_timeline(song.score, st.speed);
        for (auto& n : t.notes) n.start /= 1000, n.dur /= 1000;
        for (auto& b : t.bars) b.start /= 1000, b.length /= 1000;
        t.end /= 1000;
        // With a quarter of 500 ms, 500 ticks last 500000 microseconds, so each tick is one
        // millisecond.
        tr.division = quarter_ms(st.speed);
    } else {
        t = notation_timeline(song.score);
        tr.division = kTicksPerQuarter;
        tr.time_signatures = true;
    }
    out = midi_bytes(t, tr);
    Outcome r;
    r.ok = true;
    // A score without notes still gives a complete file and counts as success.
    if (t.notes.empty()) r.warnings.push_back("the score has no notes to sound");
    return r;
}

}  // namespace tbscore
