// Every file the converter reads comes in here: a regular file only (a FIFO,
// a device or a folder is refused, also through a link, as the machine's
// drives refuse them), read whole up to a limit set per format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tbscore {

constexpr size_t kKiB = size_t(1) << 10, kMiB = size_t(1) << 20;

// The most each kind of input may hold (the format table in formats.cpp
// lists them per extension). A score is 3,458 bytes; the rest are generous
// for what a notation program, a sequencer or a recorder writes, and low
// enough that the reader's working memory stays a few hundred megabytes.
constexpr size_t kMusLimit = 64 * kKiB;
constexpr size_t kTextLimit = 4 * kMiB;
constexpr size_t kMusicXmlLimit = 32 * kMiB;  // also what a compressed file may unpack to
constexpr size_t kMxlLimit = 16 * kMiB;
constexpr size_t kMidiLimit = 4 * kMiB;
constexpr size_t kWavLimit = 256 * kMiB;  // a quarter of an hour of 48 kHz 24-bit stereo
constexpr size_t kFlacLimit = 128 * kMiB;
constexpr size_t kOggLimit = 64 * kMiB;

constexpr size_t kDefaultLimit = 4 * kMiB;  // a format that names none

// Reads path whole into bytes, at most limit bytes. False with err set: a
// line naming the path, and the limit when it is the limit that refuses
// ("... the most tbconv reads of " + what).
bool read_input(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& err,
                const std::string& what = "one input");

// Opens path for reading as read_input does (a regular file only, looked at
// once opened, no larger than limit) and leaves the reading to the caller:
// the descriptor, which the caller closes, or -1 with err set.
int open_input(const std::string& path, size_t limit, std::string& err, const std::string& what = "one input");

// "64 KiB", "32 MiB": a limit as a person reads it.
std::string size_text(size_t bytes);

}  // namespace tbscore
