// The notes of a sound of any length. A long sound's pitch track is not
// held whole: it is cut at a quiet moment every four or five minutes and
// each stretch segmented into notes as it completes (its gate set by its
// own loud and quiet parts), so that what is held is a stretch's track
// and the notes heard so far. A sound of up to five minutes is one
// stretch: its notes are those of its whole track.
#pragma once

#include <cstddef>
#include <vector>

#include "convert/transcribe/pitch.h"
#include "convert/transcribe/segment.h"
#include "convert/transcribe/unclear.h"

namespace tbscore::hear {

// What the decisions take from a sound once its notes are found.
struct Notes {
    double rate = 0;
    double hop_s = 0;       // the length of a hop
    size_t hops = 0;        // the sound's length in hops
    bool clipped = false;
    std::vector<Seg> segs;  // the notes, as hops of the whole sound
    size_t loud = 0;        // hops above each stretch's gate, pitched or not
    UnclearBlocks unclear;  // where there is sound but no notes
};

// Where a stretch is cut: once it holds `earliest_cut_s + look_s`, at the
// quietest moment of its last `look_s` but `margin_s` (the onsets of the
// hops before the cut are all found by then).
struct StretchLengths {
    double earliest_cut_s = 240, look_s = 60, margin_s = 2;
};

class Stretches {
public:
    // expected: the samples the sound says it holds (a hint).
    explicit Stretches(double rate, size_t expected = 0, StretchLengths lengths = {});
    // The next `count` samples (mono, -1..1).
    void push(const float* samples, size_t count);
    // The notes, once the sound has ended.
    Notes finish();

private:
    void segment_held(size_t upto);
    size_t quiet_cut() const;

    Analyser analyser;
    Track held;         // hops [origin, origin + held.db.size()); its onsets as hops of the sound
    size_t origin = 0;
    StretchLengths lengths;
    size_t longest = 0, search_from = 0, margin = 0;
    Notes notes;
};

// The notes of a track held whole, as one stretch.
Notes notes_of(const Track& t);

}  // namespace tbscore::hear
