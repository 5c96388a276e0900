// A melody from another program's file laid onto the editor's grid: shared
// by the MusicXML and MIDI readers.
//
// The readers give measures of notes and rests with exact lengths (in
// eighths, as fractions); quantize() puts them on the eighth grid and
// melody_to_score() maps pitches and lengths to cells, splits measures that
// need more than six cells, and fills the pages. Everything that cannot be
// kept exactly is reported with its measure number.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/model.h"
#include "convert/score.h"

namespace tbscore {

// A length as a fraction of eighths.
using Frac = Ratio;

constexpr int kWholePiece = kNoMeasure;  // a report about no one measure

// A change made to fit the grid, with the measure of the source.
using Report = Warning;
inline std::string report_line(const Report& r) { return warning_line(r); }

constexpr int kNoPitch = -1;  // the pitch of a rest

struct RawNote {
    int pitch = kNoPitch;  // MIDI note number (60 is middle C), or kNoPitch
    Frac eighths;       // exact length
    bool tie_next = false;  // tied to the next note of the same pitch
};
struct RawMeasure {
    int number = 0;
    int beat = 2;  // the beat in eighths (a quarter, or 3 in compound time)
    std::vector<RawNote> notes;
};

struct GridNote {
    int pitch = kNoPitch;
    int eighths = 1;  // >= 1 (a rest may be 0 and is then left out)
    bool tie_next = false;
};
struct GridMeasure {
    int number = 0;
    int beat = 2;
    std::vector<GridNote> notes;
};

struct Melody {
    std::vector<GridMeasure> measures;
    std::vector<Report> reports;
    // The source goes on after these measures, further than a score can
    // hold: more than 288 bars whatever they hold.
    bool cut = false;
};

// The most eighths a score can hold (288 bars of six quarters), and one more:
// a longer note or rest needs more than 288 bars by itself.
constexpr int kMaxEighths = 24 * 12 * 6 * 2 + 1;

// Puts each measure's notes on the eighth grid: a note takes at least an
// eighth, rounding carries on within the measure so that its length is kept
// where it can be. A note whose length moves by more than `tolerance` is
// reported (0 for notation files, where every length is meant exactly).
void quantize(const std::vector<RawMeasure>& in, Melody& out, Frac tolerance = Frac(0));

struct ImportOptions {
    bool truncate = false;  // keep the first 288 bars instead of refusing more
};

struct ImportResult : ReadResult {
    std::vector<Report> reports;  // every change made to fit the grid
};

// Lays the melody onto a score that starts empty: pitches into C3..B5
// (flats as the enharmonic sharps), lengths into cells and holds, measures
// split into bars of at most six cells, twelve bars to a page.
ImportResult melody_to_score(const Melody& m, Score& out, const ImportOptions& opt);

// The cell of a MIDI pitch in 48..83 (C3..B5), not underlined.
uint16_t cell_of_pitch(int pitch);
std::string pitch_name(int pitch);  // "C#4"

}  // namespace tbscore
