// The stages that turn the notes heard in a recording into written music,
// each on its own and each tested alone: octave errors, tuning, beat and
// tempo, metre and bar lines, key, and the quantization onto the score
// model. They know nothing of sound: the pitch track and the segmentation
// into notes (pitch.h, segment.h) hand them notes with times and pitches.
#pragma once

#include <string>
#include <vector>

#include "convert/model.h"

namespace tbscore::hear {

// A note as segmentation hears it.
struct Heard {
    double onset_s = 0, end_s = 0;  // the sounding part
    double midi = 0;                // median pitch, fractional (before tuning)
    int pitch = 0;                  // the semitone it is written as (after tuning and octaves)
};

// ---- octave errors ----
// A lone note an octave off both its neighbours, where moving it by an
// octave brings it close to them, is a pitch tracker's octave error:
// it is moved. Returns the indices of the notes moved.
std::vector<size_t> correct_octaves(std::vector<Heard>& notes);

// ---- tuning ----
// The offset in cents (-50..50) that brings the notes nearest to
// semitones, weighted by their lengths; `from`..`to` a stretch of them.
double tuning_offset(const std::vector<Heard>& notes, size_t from, size_t to, double shift_cents = 0);

// ---- beat and tempo ----
struct Beat {
    double quarter_s = 0.5;         // the beat's length as a quarter, at the start
    double bpm() const { return 60.0 / quarter_s; }
    std::vector<int> onset16;       // each note's onset in sixteenths from the first note
    std::vector<int> length16;      // each note's sounding length in sixteenths (>= 1)
    std::vector<double> pos16;      // each onset where it was heard on the grid, in sixteenths (not rounded)
    double fit = 0;                 // mean squared distance of the onsets from the grid, in sixteenths
    double drift = 0;               // the largest change of the local tempo from the start, as a ratio
};
// The grid of sixteenths the onsets fall on, followed as the tempo drifts.
Beat find_beat(const std::vector<Heard>& notes);

// ---- metre and bar lines ----
struct Metre {
    TimeSig time;                   // 2/4, 3/4, 4/4 or 6/8
    int pickup16 = 0;               // the first bar's length when it is a pickup, else 0
    double confidence = 0;          // 0..1: how far ahead of the next reading
    // The written sixteenths per sixteenth of the beat's grid: 1, or 0.5 when
    // the beat's quarters are the music's eighths (2 when its halves).
    double scale = 1;
};
// The metre and where its bar lines fall, from where the long notes and the
// last note land, after how many bars the melody repeats itself (`pitches`
// may be empty) and, given the beat's tempo (`bpm` > 0), at which tempo the
// beat is a comfortable one: the grid's quarters may be written as eighths
// or as halves (Metre::scale; rescale() then writes the grid so). Given the
// key's 1 (`tonic_class` >= 0), the bar lines fall where it lands more.
Metre find_metre(const std::vector<int>& onset16, const std::vector<int>& length16, const std::vector<int>& pitches,
                 double bpm = 0, int tonic_class = -1);
// The beat as the metre writes it: onsets, lengths and tempo by its scale.
void rescale(Beat& b, const Metre& m);

// ---- key ----
struct KeyFinding {
    Key key;                        // the 1= (a minor song's relative major) and the mode
    int tonic_class = 0;            // the pitch class of the mode's tonic (A for A minor)
    double confidence = 0;          // 0..1
};
// The key of the notes: the major scale that holds the most of their
// length (the 1= a jianpu reader writes), then major or minor by
// Krumhansl-Kessler profiles over duration-weighted pitch classes.
KeyFinding find_key(const std::vector<int>& pitches, const std::vector<double>& weights);
std::string key_words(const KeyFinding& k);  // "1=G major", "1=C, A minor"

// ---- quantization onto the score model ----
// The notes (onsets and lengths in sixteenths, MIDI pitches) as measures of
// the metre in the key: rests in the gaps, values written as base and dots,
// a note across a bar line or of a length no single value writes tied.
// Given the onsets as heard on the grid (Beat::pos16), a beat of a simple
// metre divided in three is written as a triplet.
Piece quantize(const std::vector<int>& onset16, const std::vector<int>& length16, const std::vector<int>& pitches,
               const Metre& m, const Key& key, int bpm, const std::vector<double>& heard16 = {});

}  // namespace tbscore::hear
