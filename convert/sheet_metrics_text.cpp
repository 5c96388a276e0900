// Text measured with the recorded advance widths (sheet_metrics.cpp).
#include "convert/sheet_metrics.h"

namespace tbscore::sheet {

std::u32string code_points(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        // The leading one bits of the first byte give the length of the sequence. A continuation
        // byte or an impossible lead byte gets 0 and is passed on by its own value.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + size_t(n) > s.size()) {
            out += char32_t(c);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char d = (unsigned char)s[i + size_t(k)];
            if ((d >> 6) != 2) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Just the lead byte is consumed here, so the bytes after it are examined afresh and a
        // valid character right behind a broken one is still read.
        if (!ok) {
            out += char32_t(c);
            ++i;
            continue;
        }
        out += cp;
        i += size_t(n);
    }
    return out;
}

std::string utf8_of(char32_t c) {
    std::string s;
    if (c < 0x80) s += char(c);
    else if (c < 0x800) s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
    else if (c < 0x10000)
        s += char(0xE0 | (c >> 12)), s += char(0x80 | ((c >> 6) & 0x3F)), s += char(0x80 | (c & 0x3F));
    else
        s += char(0xF0 | (c >> 18)), s += char(0x80 | ((c >> 12) & 0x3F)), s += char(0x80 | ((c >> 6) & 0x3F)),
            s += char(0x80 | (c & 0x3F));
    return s;
}

namespace {
bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}
}  // namespace

bool has_cjk(const std::string& s) {
    for (char32_t c : code_points(s))
        if (wide(c)) return true;
    return false;
}

double text_width(const std::string& s, double size, bool bold) {
    double em = 0;
    for (char32_t c : code_points(s)) {
        if (c >= 32 && c < 127) {
            // The tables start at the space: "A" (65) is entry 33.
            em += (bold ? kAsciiBold : kAsciiRegular)[c - 32];
            continue;
        }
        bool found = false;
        for (auto& g : kOthers)
            if (g.code == c) {
                em += bold ? g.bold : g.regular;
                found = true;
            }
        // A sign without an entry counts one em when it is wide, else 0.55 em.
        if (!found) em += wide(c) ? 1000 : 550;
    }
    // The sum is in thousandths of an em, so two wide characters at 12 points give 2000 * 12 /
    // 1000 = 24 points.
    return em * size / 1000;
}

}  // namespace tbscore::sheet
