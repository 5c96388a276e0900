// The score as the converter sees it: the editor's 24 x 12 x 6 grid of
// 16-bit cells, read from and written to .MUS files outside the machine.
// Host-side only; nothing here runs on the virtual PC.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/model.h"

namespace tbscore {

constexpr int kPages = 24, kBars = 12, kSlots = 6;
constexpr int kCells = kPages * kBars * kSlots;  // 1728
constexpr uint16_t kMarker = 0xABCD;
constexpr size_t kFileBytes = 2 + 2 * kCells;  // 3458

// Cell values: 0x80 sharp | 0x40 underline | octave x 16 (1 low, 2 middle,
// 3 high) | degree 1..7; 0 empty, 0x10 hold, 0x20 rest, 0x60 short rest.
enum : uint16_t {
    kEmpty = 0x00, kHold = 0x10, kRest = 0x20, kShortRest = 0x60,
    kSharp = 0x80, kUnderline = 0x40,
};

inline int octave_of(uint16_t v) { return (v >> 4) & 3; }
inline int degree_of(uint16_t v) { return v & 7; }
// A note the editor can write: octave 1..3, degree 1..7, bit 3 clear, only
// the sharp and underline flags above it.
bool is_note(uint16_t v);
// One of the values the editor's palette and digit keys produce.
bool is_editor_value(uint16_t v);

struct Score {
    std::array<uint16_t, kCells> cells{};

    static constexpr int index(int page, int bar, int slot) { return 72 * page + 6 * bar + slot; }
    uint16_t& at(int page, int bar, int slot) { return cells[index(page, bar, slot)]; }
    uint16_t at(int page, int bar, int slot) const { return cells[index(page, bar, slot)]; }
    bool page_empty(int page) const;
    bool bar_empty(int page, int bar) const;
    friend bool operator==(const Score&, const Score&) = default;
};

// The converter's one result type (model.h): a short file, trailing bytes.
using ReadResult = Result;

// Reads a .MUS file as the editor's loader does: the marker 0xABCD, then up
// to 1728 little-endian cells into a score that starts empty; a shorter file
// gives the cells it holds (with a warning), bytes after 3458 are ignored.
ReadResult read_mus(const std::string& path, Score& out);
ReadResult parse_mus(const std::vector<uint8_t>& bytes, Score& out);

// The 3458 bytes of a .MUS file.
std::vector<uint8_t> mus_bytes(const Score& s);

// Writes bytes to path whole or not at all: a temporary file beside it,
// flushed, then renamed over it. False with err set on failure, in which
// case path is untouched and no temporary file is left.
bool write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err);

}  // namespace tbscore
