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
    std::string heard;  // what a recording was heard as, note by note (for --report)
};

enum class Timing { Notation, Played };

// What a writer is asked for; title and speed are already resolved
// (command line, else the input, else the defaults).
struct Settings {
    int speed = 44;
    Timing timing = Timing::Notation;
    std::string title;
    // Whether they came from the command line or the input rather than the
    // defaults (the jianpu text writes only such headers).
    bool title_given = false, speed_given = false;
};

// What a reader of another program's music is allowed.
struct ReadOptions {
    bool truncate = false;  // keep the first 288 bars of a longer piece
    int speed = 0;          // the speed a recording was played at (1..99), 0: find it
};

// Outcomes use ReadResult's ok / error / warnings.
using Outcome = ReadResult;
using Reader = Outcome (*)(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
using Writer = Outcome (*)(const Song& song, const Settings& settings, std::vector<uint8_t>& out);

struct Format {
    const char* ext;   // lower case, with the dot
    const char* what;  // for messages and --help
    Reader read;       // null: not an input format
    Writer write;      // null: not an output format
    size_t limit = 0;  // the most an input may hold (convert/input.h); 0: kDefaultLimit
};

const std::vector<Format>& formats();
// The format that reads (or writes) a path by its extension
// (case-insensitive), or null. One extension may have a reader and a writer
// in rows of their own.
const Format* format_of(const std::string& path, bool reading);
// Reads an input of format f whole (read_input with the format's limit).
bool read_format_input(const Format& f, const std::string& path, std::vector<uint8_t>& bytes, std::string& err);
// ".mid (MIDI), .wav (...)": the formats that read (inputs) or write.
std::string format_list(bool inputs);

// Writers, each in its own file.
Outcome write_midi(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_pdf(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_svg(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_png(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_wav(const Song& song, const Settings& settings, std::vector<uint8_t>& out);

// The formats that bring music in, and their writers (formats_in.cpp).
Outcome read_text(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome read_musicxml(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome read_midi(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome write_mus(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_text(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_musicxml(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_mxl(const Song& song, const Settings& settings, std::vector<uint8_t>& out);

// A played or sung melody heard from a sound file (formats_sound.cpp).
Outcome read_sound(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);

}  // namespace tbscore
