// MusicXML out: the score as written music for notation programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/score.h"

namespace tbscore {

// A part-wise MusicXML 3.1 document: one part in C, a measure for each bar
// that the notation reading keeps (empty pages and all-empty bars left out),
// quarters, underlined eighths, holds lengthening the note before them, rests;
// a time signature wherever a measure's length changes; the tempo of the
// speed (a quarter lasting a beat and two gaps).
std::string musicxml_document(const Score& s, const std::string& title, int speed);

// A compressed MusicXML file (.mxl) holding the document as score.musicxml.
bool mxl_bytes(const std::string& xml, std::vector<uint8_t>& out, std::string& err);

}  // namespace tbscore
