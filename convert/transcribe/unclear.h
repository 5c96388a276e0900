// Where a recording is not one clear melody: stretches with sound in them
// in which the segmentation heard no notes, and what they hold instead
// (several notes at once, struck sounds, or no pitch at all). The
// transcription refuses a sound that is mostly such stretches, or holds a
// long one, unless told to write what it heard anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/transcribe/pitch.h"
#include "convert/transcribe/segment.h"

namespace tbscore::hear {

struct Unclear {
    struct Part {
        double from_s = 0, to_s = 0;  // its first and last sound without notes
        // Chord: more than one note at once (YIN half sure of a pitch);
        // Struck: sounds struck again and again without a pitch (drums);
        // Noise: no pitch.
        enum What { Chord, Struck, Noise } what = Noise;
    };
    std::vector<Part> parts;  // in order
    double sound_s = 0;       // seconds with sound in them
    double unclear_s = 0;     // ... of which in unclear blocks
    bool refuse = false;      // not one clear melody
    // "0:04-0:09: more than one note at once (a chord or several voices)"
    std::string where() const;
};

// What the track says of each half second of a sound, gathered a stretch
// of the track at a time (a few words a block, not the track).
class UnclearBlocks {
public:
    // A stretch of the track starting at hop `origin` of the sound, and
    // the notes heard in it (as hops of the stretch).
    void add(const Track& piece, size_t origin, const std::vector<Seg>& notes);
    Unclear find() const;

private:
    struct Block {
        uint32_t sound = 0, in_notes = 0;  // hops with sound, of which in notes
        uint32_t unheard = 0, half_sure = 0;  // with sound but no notes, of which YIN half sure
        uint32_t onsets = 0;
        uint32_t looked = 0, two = 0;  // hops with sound looked at for a second series, of which holding one
        size_t first = SIZE_MAX, last = 0;  // the first and last hop of sound without notes
    };
    std::vector<Block> blocks;
    size_t block = 0;  // hops a block
    double hop_s = 0;
};

// The blocks of one track held whole.
Unclear find_unclear(const Track& t, const std::vector<Seg>& notes);

}  // namespace tbscore::hear
