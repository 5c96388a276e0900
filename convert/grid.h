// The editor's grid (score.h) as one target of the model: a .MUS file read
// as music, and music laid onto the grid with every change reported.
#pragma once

#include "convert/model.h"
#include "convert/score.h"

namespace tbscore {

// The cells as written music, read as the notation reading of the editor's
// score reads them (timeline.h): each bar that is kept (the pages the player
// passes over and the empty bars left out) a free measure in 1=C, numbered
// from 1; a note cell a quarter, underlined an eighth, each hold after a
// quarter lengthening it by a quarter (a length no single value writes is
// tied values, longest first); a rest cell a quarter rest, the short rest
// an eighth; a value the player keeps silent a rest of its length; an empty
// cell takes no time and ends a held note. A note keeps the cell's spelling
// (#2, not b3).
Piece piece_of_grid(const Score& s);

struct GridOptions {
    // The sounding pitches in C's digits; otherwise the song's own digits
    // (1=F's 1 stays 1, which the editor plays in C).
    bool concert = false;
    bool truncate = false;  // keep the first 288 bars of longer music
    // Say what a .MUS file cannot hold at all (repeats, lyrics, the header);
    // a writer of the grid's sound only needs what changed in the notes.
    bool unstored = true;
};

// Lays the music onto the grid (the approximations of melody.h: lengths on
// eighths, octaves into C3..B5, flats as sharps, long measures split), each
// change a warning with its measure; what the grid cannot hold at all (a
// key other than C, repeats and endings, jumps, grace notes, slurs,
// fermatas, breath marks, lyrics, the header's words) is reported once.
// Fails when the music needs more than 288 bars and truncate is not set.
Result grid_of_piece(const Piece& p, const GridOptions& opt, Score& out);
// The header's part of that: the title, subtitle and credits, tempo mark
// and speed, each "not stored".
void header_left_out(const Header& h, std::vector<Warning>& out);

}  // namespace tbscore
