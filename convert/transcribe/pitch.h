// The pitch track of a recording: what is heard in each short step of the
// sound (its level, its pitch, the level of its upper harmonics) and where
// notes are struck, worked out as the sound streams in, block by block.
// The segmentation into notes (transcribe.cpp) reads nothing but this.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tbscore::hear {

// What the pitch track holds for a sound: one entry a step ("hop") of
// `hop` samples, for the whole sound.
struct Track {
    double rate = 0;   // samples a second
    int hop = 0;       // samples a step (about 2.9 ms at 44.1 kHz)
    int win = 0;       // samples in the pitch's window (about 23 ms)
    // Kept for every hop of the sound, so in floats (20 bytes a hop: 14 MB
    // for half an hour); what is worked out from them is in doubles.
    std::vector<float> db;      // energy of hop i (samples [i*hop, (i+1)*hop)), dB full scale
    std::vector<float> pitch;   // midi of the window centred on hop i's start, NaN where unvoiced
    std::vector<size_t> onsets; // hops where a note is struck (a sharp rise of high frequencies)
    std::vector<float> upper;   // level of harmonics 2..8 around hop i, dB; -120 where unpitched
    std::vector<float> clarity; // YIN's confidence at hop i (as pitch), 0..1: a chord's middling, noise's low
    std::vector<float> second;  // midi of a second note heard at hop i (voices.h), 0 if none; NaN where not looked at
    double peak_db = -120;      // the level of the loud part (98th percentile of the hops)
    double floor_db = -120;     // the level of the quiet part (5th percentile, no lower than -100)
    bool clipped = false;       // more than one sample in 200 at full scale
    double hop_s() const { return hop / rate; }
};

// The pitch track of a sound fed in blocks of any size: the samples are
// kept only while a stage still needs them (a window's length or so), what
// each hop yields for the whole sound, so that a long recording costs
// little more than its track. The track does not depend on where the
// blocks fall.
class Analyser {
public:
    // expected: the samples the sound says it holds (a hint, bounded, so
    // that the track is allocated once rather than grown by doubling).
    explicit Analyser(double rate, size_t expected = 0);
    ~Analyser();
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    // The next `count` samples (mono, -1..1).
    void push(const float* samples, size_t count);
    // The sound has ended: every hop heard becomes ready.
    void end();
    // The track, once the sound has ended (end() is called if it was not):
    // the hops not taken, with the onsets among them and the levels of
    // their loud and quiet parts. The Analyser is spent.
    Track finish();

    // A long sound's track a piece at a time, so that it is not held
    // whole. Hops [0, ready()) are final: their level, pitch and upper
    // harmonics will not change (an onset is found up to a few hops after
    // the hop it is at).
    size_t ready() const;
    // Appends the ready hops not yet taken to `into` (setting its rate,
    // hop and window, and once the sound has ended whether it is clipped),
    // and the onsets found since the last take, as hops of the whole sound.
    void take(Track& into);

private:
    struct State;
    std::unique_ptr<State> s;
};

// Sets the levels of the track's loud and quiet parts (peak_db, floor_db)
// from the levels of its hops.
void measure_levels(Track& t);

// The pitch track of samples in memory.
Track analyse(const std::vector<float>& samples, double rate);

}  // namespace tbscore::hear
