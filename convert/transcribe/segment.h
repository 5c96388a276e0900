// The segmentation of a pitch track into notes: where each note starts and
// ends and the pitch it holds. It reads nothing but the track (level,
// pitch, upper harmonics, struck onsets) and knows nothing of rhythm or
// key: the stages in stages.h take its notes from here.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "convert/transcribe/pitch.h"

namespace tbscore::hear {

// A note heard: hops [a, b) of the track, and the median pitch of its
// steady middle (fractional MIDI, before tuning).
struct Seg {
    size_t a = 0, b = 0;
    double midi = std::numeric_limits<double>::quiet_NaN();
};

// The notes of a track, in order, none overlapping. `loud` is set to the
// number of hops above the gate, pitched or not (a sound pitched for less
// than half of them is no melody).
std::vector<Seg> segment(const Track& t, size_t& loud);

}  // namespace tbscore::hear
