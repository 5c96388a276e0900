// A melody from a Standard MIDI File: the first track with notes.
#pragma once

#include <string>
#include <vector>

#include "convert/melody.h"

namespace tbscore {

// The first track holding notes (the percussion channel 10 aside), taken as
// one melody: where notes overlap the highest sounds. Measures follow the
// file's time signatures (4/4 when it has none); lengths are quantized to
// eighths of the file's quarter note, and measures that hold only silence
// before the first note are left out. cut: the file goes on further than a
// score can hold, and the rest is not read.
bool midi_melody(const std::vector<uint8_t>& bytes, std::vector<RawMeasure>& out, std::vector<Report>& reports,
                 bool& cut, std::string& err);

ImportResult import_midi(const std::string& path, Score& out, const ImportOptions& opt);
ImportResult import_midi_bytes(const std::vector<uint8_t>& bytes, Score& out, const ImportOptions& opt);

}  // namespace tbscore
