// The advance widths of the sheet's font, measured once from the fonts the
// drawing uses (tools/sheet_metrics.cpp), so that the layout places text
// without cairo or pango (it also runs in the browser).
#pragma once

#include <string>

namespace tbscore::sheet {

struct GlyphWidth {
    unsigned code;
    short regular, bold;  // thousandths of an em
};
extern const short kAsciiRegular[95];
extern const short kAsciiBold[95];
extern const GlyphWidth kOthers[8];

// The width of UTF-8 text at `size` points: ASCII and the music signs from
// the table, CJK and other wide characters one em, anything else half an em.
double text_width(const std::string& utf8, double size, bool bold = false);
// Whether the text holds a CJK character (a Chinese title, a CJK lyric).
bool has_cjk(const std::string& utf8);
// The code points of UTF-8 text (a malformed byte is one code point of its own).
std::u32string code_points(const std::string& utf8);
std::string utf8_of(char32_t c);

}  // namespace tbscore::sheet
