// One conversion as tbconv does it, between reading the input and writing
// the output: the command line's (or the page's) choices applied to the
// song, and the writer's settings resolved from them, the input and the
// defaults. tbconv and the web page's converter both go through it, so
// that the page writes the bytes tbconv writes.
#pragma once

#include <string>

#include "convert/formats.h"

namespace tbscore {

struct Request {
    std::string title;      // empty: the input's, else the input file's name
    int speed = 0;          // 1..99; 0: the input's, else 44
    int transpose = 0;      // semitones, -24..24
    bool concert = false, truncate = false;
    Timing timing = Timing::Notation;
};

// Applies the request to a song just read from input_path (title, speed,
// transposition) and returns the writer's settings (a writer of the grid
// lays the piece onto it itself: song_grid).
Settings prepare_song(Song& song, const Request& rq, const std::string& input_path);

// The name of a file without its folder and its extension ("SONG" of
// "/c/SONG.MUS"): a score's title when nothing else names it.
std::string base_name(const std::string& path);

}  // namespace tbscore
