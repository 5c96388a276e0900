// The printable sheet: numbered notation on A4 portrait pages, drawn with
// cairo and pango.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/formats.h"

namespace tbscore {

// The layout rule: rows of up to four bars (an editor's row, its empty bars
// left out), kRowsPerPage rows to an A4 page at kDigitPt digits.
constexpr int kRowsPerPage = 12;
constexpr double kDigitPt = 16;
constexpr double kPngDpi = 150;

enum class SheetKind { Pdf, Svg, Png };

// One row of the sheet: the bars it shows, as (page, bar) of the score.
struct SheetRow {
    std::vector<std::pair<int, int>> bars;
};
std::vector<SheetRow> sheet_rows(const Score& s);
int sheet_pages(const Score& s);

// PDF: one A4 page per sheet page. SVG and PNG: the pages one below the
// other on one picture (A4 wide; the PNG at kPngDpi).
bool sheet_bytes(const Score& s, const Settings& st, SheetKind kind, std::vector<uint8_t>& out, std::string& err);

}  // namespace tbscore
