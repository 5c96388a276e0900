// MusicXML in and out: plain (.musicxml, .xml) and compressed (.mxl).
#pragma once

#include <string>
#include <vector>

#include "convert/jianpu_text.h"
#include "convert/melody.h"

namespace tbscore {

// Reads what a notation program wrote: the first part, its first voice,
// chords as their top note, grace notes left out. Plain or compressed is
// told by the content, not the name. The title, when the file names one,
// goes into hints.
ImportResult import_musicxml(const std::string& path, Score& out, const ImportOptions& opt,
                             TextHeaders* hints = nullptr);
ImportResult import_musicxml_bytes(const std::vector<uint8_t>& bytes, Score& out, const ImportOptions& opt,
                                   TextHeaders* hints = nullptr);

// The melody a MusicXML document holds, before it is laid onto the grid.
bool musicxml_melody(const std::vector<uint8_t>& bytes, std::vector<RawMeasure>& out, std::vector<Report>& reports,
                     std::string& title, std::string& err);

}  // namespace tbscore
