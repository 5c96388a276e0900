// Standard MIDI Files as music: the reader and the writer of the model
// (the bytes themselves are smf.h's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/model.h"
#include "convert/score.h"


namespace tbscore {

// MIDI out (midi_write.cpp): a format 0 file of the piece at 480 ticks a
// quarter, repeats and endings played out; the title as the track name,
// the tempo, time signatures where the metre (or a free measure's length)
// changes, key signatures when a key is not C major, the syllables of the
// verse of each pass as lyric events, program 81 (Lead 1, square).
// The tempo: the speed when one is given (> 0), else the piece's speed,
// else its metronome mark, else the editor's start speed.
std::vector<uint8_t> midi_of(const Piece& p, int speed);
int tempo_us(const Piece& p, int speed);  // microseconds a quarter
// The grid exactly as tonebook's player sounds it, one tick a millisecond.
std::vector<uint8_t> played_midi_of(const Score& s, int speed, const std::string& title);

// MIDI in (midi_read.cpp): the first track with notes as one melody (see
// the file for how it is heard). False with err set when the file is not
// one tbconv can read as music.
bool read_midi_piece(const std::vector<uint8_t>& bytes, Piece& out, std::vector<Warning>& warnings, std::string& err);

}  // namespace tbscore
