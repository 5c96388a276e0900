// MusicXML in and out: plain (.musicxml, .xml) and compressed (.mxl).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/model.h"

namespace tbscore {

// MusicXML out (musicxml_write.cpp): a part-wise MusicXML 3.1 document of
// the piece at concert pitch, one part and voice, with its key and metre
// changes, bar lines, repeats and endings, jumps, tempo and words, ties,
// slurs, tuplets, grace notes, fermatas, breath marks and every verse of
// lyrics; the header as work title, movement title and creators. The tempo:
// the speed when one is given (> 0), else the piece's, else its metronome
// mark, else the editor's start speed (a speed is shown as quarters a minute).
std::string musicxml_of(const Piece& p, int speed);
// A compressed MusicXML file (.mxl) holding the document as score.musicxml.
bool mxl_bytes(const std::string& xml, std::vector<uint8_t>& out, std::string& err);

// MusicXML in (musicxml_read.cpp): plain or compressed, told by the
// content. False with err set when the document is not a score tbconv can
// read; what the model cannot hold (a second part or voice, chords,
// microtones, a percussion part) is a warning, once, with its measures.
bool read_musicxml_piece(const std::vector<uint8_t>& bytes, Piece& out, std::vector<Warning>& warnings,
                         std::string& err);

}  // namespace tbscore
