// Standard MIDI Files: one melody track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/timeline.h"

namespace tbscore {

struct MidiTrack {
    int division = kTicksPerQuarter;  // ticks per quarter
    int tempo_us = 500000;            // microseconds per quarter
    int program = 80;                 // General MIDI 81, Lead 1 (square): the speaker's voice
    std::string name;                 // the track name, UTF-8
    bool time_signatures = false;     // one where a bar's length changes
};

// A format 0 file of the timeline, whose unit is the track's tick.
std::vector<uint8_t> midi_bytes(const Timeline& t, const MidiTrack& track);

}  // namespace tbscore
