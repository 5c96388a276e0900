// The converter's formats: a reader and/or a writer per file extension.
// A new format is one more row of the table in formats.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/score.h"

namespace tbscore {

// A score with what an input may say about it beyond the cells.
struct Song {
    Score score;
    std::string title;  // empty: none given
    int speed = 0;      // 0: none given
};

enum class Timing { Notation, Played };

// What a writer is asked for; title and speed are already resolved
// (command line, else the input, else the defaults).
struct Settings {
    int speed = 44;
    Timing timing = Timing::Notation;
    std::string title;
};

// Outcomes use ReadResult's ok / error / warnings.
using Outcome = ReadResult;
using Reader = Outcome (*)(const std::vector<uint8_t>& bytes, Song& out);
using Writer = Outcome (*)(const Song& song, const Settings& settings, std::vector<uint8_t>& out);

struct Format {
    const char* ext;   // lower case, with the dot
    const char* what;  // for messages and --help
    Reader read;       // null: not an input format
    Writer write;      // null: not an output format
};

const std::vector<Format>& formats();
// The format of a path by its extension (case-insensitive), or null.
const Format* format_of(const std::string& path);
// ".mid (MIDI), .wav (...)": the formats that read (inputs) or write.
std::string format_list(bool inputs);

// Writers, each in its own file.
Outcome write_midi(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_pdf(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_svg(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_png(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_wav(const Song& song, const Settings& settings, std::vector<uint8_t>& out);

}  // namespace tbscore
