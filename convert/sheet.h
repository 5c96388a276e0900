// The printable sheet: the song's music in numbered notation on A4 portrait
// pages. The layout (sheet_layout.h) sets the pages as a display list;
// cairo and pango draw it (sheet_draw.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/formats.h"
#include "convert/sheet_layout.h"

namespace tbscore {

constexpr double kPngDpi = 150;

enum class SheetKind { Pdf, Svg, Png };

// The layout's options for a song: the title (a .MUS file's name in capitals
// as a title, "FRERE" as "Frere"), the tempo from the speed when the music
// has no metronome mark.
sheet::Options sheet_options(const Song& song, const Settings& st);

// PDF: one A4 page per sheet page. SVG and PNG: the pages one below the
// other on one picture (A4 wide; the PNG at kPngDpi).
bool draw_sheet(const sheet::Layout& l, SheetKind kind, const std::string& title, std::vector<uint8_t>& out,
                std::string& err);

// A songbook of several songs: a contents page, each song from a new page.
// `progress` (may be null) hears of each song as it is set.
bool book_pdf(const std::vector<Song>& songs, const std::vector<Settings>& settings, std::vector<uint8_t>& out,
              std::string& err, void (*progress)(size_t done, size_t total, const std::string& title) = nullptr);

}  // namespace tbscore
