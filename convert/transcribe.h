// Scores from sound: a played or sung monophonic melody read from an audio
// file and set into the editor's grid. Host-side; pitch and onsets come
// from aubio, the samples from libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/score.h"
#include "convert/transcribe/stages.h"

namespace tbscore {

struct TranscribeOptions {
    int speed = 0;          // the editor's speed 1..99 the melody was played at; 0: find it
    bool truncate = false;  // keep the first 288 bars of a longer melody instead of refusing it
    bool force = false;     // write what was heard of a sound that is not one clear melody
};

// One note as it was heard, and the cell it became.
struct HeardNote {
    double onset_s = 0, length_s = 0;  // the sounding part
    double hz = 0;                     // median pitch
    double cents = 0;                  // off the nearest semitone, before the tuning correction
    int midi = 0;                      // as written: after tuning and octave errors
    int grid_midi = 0;                 // in the editor's grid (moved into C3..B5)
    int eighths = 0;                   // length on the grid, rests after it included
    int rest_eighths = 0;              // of which rest
    uint16_t cell = 0;                 // the note's cell (with the underline for an eighth)
};

struct TranscribeResult {
    bool ok = false;
    std::string error;                 // why there is no score
    Score score;                       // the editor's grid
    Piece piece;                       // the music as written, in the key and metre heard
    hear::Beat beat;
    hear::Metre metre;
    hear::KeyFinding key;
    int bpm = 0;                       // quarters a minute
    std::vector<HeardNote> notes;
    std::vector<std::string> changes;  // every approximation and move, worded for the user
    // Those of the editor's grid alone (its three octaves, six cells a bar,
    // quarters and eighths), said only where the grid is written; and why
    // the grid cannot be written at all (too long), the music still can.
    std::vector<std::string> grid_changes;
    std::string grid_error;
    std::string timing;                // "played" (tonebook's own playback) or "notation"
    int speed = 0;                     // the speed the timing fits best
    double tuning_cents = 0;           // the tuning correction applied as a whole
    double sample_rate = 0;
};

// Reads the audio file (anything libsndfile reads: WAV, FLAC, Ogg...) and
// transcribes it. Never throws; a file with no melody in it is an error.
TranscribeResult transcribe_file(const std::string& path, const TranscribeOptions& o);
// The same for the bytes of such a file.
TranscribeResult transcribe_bytes(const std::vector<uint8_t>& bytes, const TranscribeOptions& o);
// The same for an open sound file, read a block at a time (fd stays open).
TranscribeResult transcribe_fd(int fd, const TranscribeOptions& o);
// The same for samples in memory (mono, -1..1).
TranscribeResult transcribe_samples(const std::vector<float>& samples, double rate,
                                    const TranscribeOptions& o);

// The report of --report: one line per note, then the changes.
std::string transcription_report(const TranscribeResult& r);

// The editor's durations at a speed 1..99, in milliseconds.
struct PlayTiming {
    double beat, shortnote, gap;
};
PlayTiming play_timing(int speed);

}  // namespace tbscore
