// Standard MIDI Files, the bytes only: the header chunk and the tracks'
// events, read with every length checked against the bytes there are and
// written as the format says. The MIDI reader and writer (midi_read.cpp,
// midi_write.cpp) make music of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tbscore::smf {

// One event at an absolute tick: a channel message (status 0x80..0xEF with
// one or two data bytes), or a meta event (status 0xFF, its type in d1, its
// data in `data`). System exclusive messages are skipped on reading.
struct Event {
    int64_t tick = 0;
    uint8_t status = 0;
    uint8_t d1 = 0, d2 = 0;
    std::vector<uint8_t> data;
};

struct Track {
    std::vector<Event> events;  // in time order (the writer keeps the order it is given)
    int64_t end = 0;            // the end-of-track tick (the writer's; at least the last event)
};

struct File {
    int format = 0;
    int division = 480;  // ticks per quarter; bit 15 set: SMPTE frames (not read as music)
    std::vector<Track> tracks;
};

// False with err set ("not a readable MIDI file: ...") when the bytes are
// not a Standard MIDI File or a length runs past the bytes.
bool parse(const std::vector<uint8_t>& bytes, File& out, std::string& err);
// The file's bytes: every message with its status byte (no running status).
std::vector<uint8_t> bytes(const File& f);

Event meta(int64_t tick, uint8_t type, std::vector<uint8_t> data);
Event channel(int64_t tick, uint8_t status, uint8_t d1, uint8_t d2 = 0);

// Meta event types the converter reads or writes.
enum : uint8_t {
    kText = 0x01, kTrackName = 0x03, kLyric = 0x05, kEndOfTrack = 0x2F,
    kTempo = 0x51, kTimeSignature = 0x58, kKeySignature = 0x59,
};

}  // namespace tbscore::smf
