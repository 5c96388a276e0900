// The converter's formats: a reader and/or a writer per file extension.
// A new format is one more row of the table in formats.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/grid.h"
#include "convert/score.h"

namespace tbscore {

// What a reader gives: the music itself, and the editor's grid where the
// input is one.
struct Song {
    Piece piece;        // the music; every reader fills it
    // The input's own cells when it is a grid (a .MUS file, a jianpu text of
    // cells only) and the piece is still what they say (not transposed):
    // then `grid` is set and writers of the grid take these cells as they
    // are. Otherwise the cells of the piece laid onto the grid (song_grid).
    Score score;
    bool grid = false;
    // A recording's own reading of its notes onto the grid, beside the
    // piece heard (which holds its key and metre): the grid's writers take
    // these cells as they are while the piece is not transposed.
    bool heard_cells = false;
    // And what those cells leave out of the music (said where the grid is
    // written), why there are none (too long), and the editor's speed they
    // play at, which is not the music's tempo (its metronome mark).
    std::vector<Warning> heard_grid_warnings;
    std::string heard_grid_error;
    int heard_speed = 0;
    std::string title;  // empty: none given (also piece.header.title)
    int speed = 0;      // 0: none given (also piece.header.speed)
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
    // Onto the grid: the sounding pitches in C's digits (else the song's own
    // digits), and the first 288 bars of longer music (else an error).
    bool concert = false, truncate = false;
};

// What a reader of another program's music is allowed.
struct ReadOptions {
    bool truncate = false;  // keep the first 288 bars of a longer piece
    int speed = 0;          // the speed a recording was played at (1..99), 0: find it
    bool force = false;     // a recording that is not one clear melody: write the notes heard anyway
};

// Outcomes use ReadResult's ok / error / warnings.
using Outcome = ReadResult;
using Reader = Outcome (*)(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
// A reader that streams its input rather than holding it whole: it reads
// the open file fd (opened by open_input, closed by the caller).
using FileReader = Outcome (*)(int fd, const ReadOptions& opt, Song& out);
using Writer = Outcome (*)(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
// A writer that streams its file rather than holding it whole: it writes
// the file at path (there, empty), which tbconv then puts in place of the
// output; messages name the output, not path.
using FileWriter = Outcome (*)(const Song& song, const Settings& settings, const std::string& path,
                               const std::string& output);

struct Format {
    const char* ext;   // lower case, with the dot
    const char* what;  // for messages and --help
    Reader read;       // null: not an input format
    Writer write;      // null: not an output format
    size_t limit = 0;  // the most an input may hold (convert/input.h); 0: kDefaultLimit
    FileWriter write_file = nullptr;  // set: used for the output instead of write
    FileReader read_file = nullptr;   // set: used for the input instead of read
};

// The song's cells for a writer of the grid: the input's own when
// song.grid, else the piece laid onto the grid (grid_of_piece), with what
// that changed or could not store as warnings.
Outcome song_grid(const Song& song, const Settings& settings, Score& out, bool unstored = true);
// A reader's song of a grid: the piece read from its cells, the header's
// title and speed.
void song_of_grid(Song& song);

const std::vector<Format>& formats();
// The format that reads (or writes) a path by its extension
// (case-insensitive), or null. One extension may have a reader and a writer
// in rows of their own.
const Format* format_of(const std::string& path, bool reading);
// Reads an input of format f whole (read_input with the format's limit).
bool read_format_input(const Format& f, const std::string& path, std::vector<uint8_t>& bytes, std::string& err);
// Reads the input at path with its format's reader into song, its outcome
// in r. False with err set when the file itself cannot be read (r untouched).
bool read_format(const Format& f, const std::string& path, const ReadOptions& ro, Song& song, Outcome& r,
                 std::string& err);
// ".mid (MIDI), .wav (...)": the formats that read (inputs) or write.
std::string format_list(bool inputs);

// The piece a writer of music writes: the song's, with the resolved title;
// speed is the one given (command line or input), else 0 (the piece's tempo
// mark decides).
Piece piece_to_write(const Song& song, const Settings& settings, int& speed);

// Writers, each in its own file.
Outcome write_midi(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_pdf(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_svg(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_sheet_png(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_wav(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_wav_file(const Song& song, const Settings& settings, const std::string& path,
                       const std::string& output);

// The editor's score (mus_read.cpp, mus_write.cpp), jianpu text
// (text_read.cpp, text_write.cpp), MusicXML and MIDI (formats_in.cpp).
Outcome read_mus_bytes(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome read_text(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome read_musicxml(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome read_midi(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome write_mus(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_text(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_musicxml(const Song& song, const Settings& settings, std::vector<uint8_t>& out);
Outcome write_mxl(const Song& song, const Settings& settings, std::vector<uint8_t>& out);

// A played or sung melody heard from a sound file (formats_sound.cpp).
Outcome read_sound(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out);
Outcome read_sound_file(int fd, const ReadOptions& opt, Song& out);

}  // namespace tbscore
