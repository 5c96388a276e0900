// What both readers of jianpu text (the grid's and the music's) need to
// scan a line: spaces, trimming, UTF-8 sequences and columns that count
// characters, so that an error in a line with Chinese text still points at
// the right place.
#pragma once

#include <cstddef>
#include <string_view>

namespace tbscore::text_scan {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The 1-based column of a byte of the line, in characters.
inline int column_of(std::string_view line, size_t byte) {
    int col = 1;
    for (size_t i = 0; i < byte && i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
    return col;
}

// The length of a well-formed UTF-8 sequence at i, or 0.
inline size_t utf8_at(std::string_view l, size_t i) {
    unsigned char c = static_cast<unsigned char>(l[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > l.size() || (n == 2 && c < 0xC2)) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(l[i + k]) & 0xC0) != 0x80) return 0;
    unsigned char d = static_cast<unsigned char>(l[i + 1 < l.size() ? i + 1 : i]);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || c > 0xF4 ||
        (c == 0xF4 && d > 0x8F))
        return 0;
    return n;
}

// Feeds each line of a text (a byte-order mark at its start passed over)
// to feed(line), counting lines from 1 in *line_no, until feed returns
// false; returns whether every line was taken.
template <class Feed>
bool each_line(std::string_view text, int* line_no, Feed feed) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        ++*line_no;
        if (!feed(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos))) return false;
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return true;
}

}  // namespace tbscore::text_scan
