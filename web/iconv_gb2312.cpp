// The toolchain's C library comes without the Chinese character sets, so the
// web build brings iconv for the one conversion the programs and the host
// use: GB2312 (EUC-CN) to and from UTF-8. Other pairs are refused (EINVAL),
// as an iconv without them would.
#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace web {
// Indexed by (first byte - 0xA1) * 94 + (second byte - 0xA1); a zero entry marks a code with no
// character.
extern const uint16_t kGb2312Unicode[94 * 94];
}

namespace {

// The value itself serves as the iconv_t, so a descriptor holds no memory and no state.
enum Dir { GB_TO_UTF8 = 1, UTF8_TO_GB = 2 };

bool named(const char* name, const char* want) {
    // Names compare without case; "//TRANSLIT" and the like are not taken.
    return strcasecmp(name, want) == 0;
}
bool is_gb(const char* n) { return named(n, "GB2312") || named(n, "EUC-CN"); }
bool is_utf8(const char* n) { return named(n, "UTF-8") || named(n, "UTF8"); }

// Unicode to GB2312 code, sorted by Unicode.
const std::array<std::pair<uint16_t, uint16_t>, 94 * 94>& reverse() {
    // Built once, on the first lookup that needs it.
    static const auto table = [] {
        std::array<std::pair<uint16_t, uint16_t>, 94 * 94> t{};
        // Index 1410 is row 15, cell 0, which gives code 0xB0A1.
        for (int i = 0; i < 94 * 94; i++)
            t[size_t(i)] = {web::kGb2312Unicode[i], uint16_t(((0xA1 + i / 94) << 8) | (0xA1 + i % 94))};
        // Pairs order by Unicode first, as the binary search in gb_of needs; cells without a
        // character gather at the front under 0.
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

uint16_t gb_of(uint32_t u) {
    // Zero would match the empty cells, and a value above 0xFFFF would be cut to 16 bits and could
    // match another character.
    if (u == 0 || u > 0xFFFF) return 0;
    auto& t = reverse();
    // The 0 sorts below every code, so the search lands on the first entry for u, if there is one.
    auto it = std::lower_bound(t.begin(), t.end(), std::pair<uint16_t, uint16_t>{uint16_t(u), 0});
    return it != t.end() && it->first == u ? it->second : 0;
}

size_t fail(int e) {
    errno = e;
    return size_t(-1);
}

// Pointers and counts move only after a whole character is written, so on an error they stand at
// the character that stopped the conversion and the caller can go on from there.
size_t gb_to_utf8(char** in, size_t* inleft, char** out, size_t* outleft) {
    while (*inleft > 0) {
        auto* p = reinterpret_cast<const unsigned char*>(*in);
        uint32_t u;
        size_t used;
        if (p[0] < 0x80) {
            u = p[0];
            used = 1;
        } else {
            if (p[0] < 0xA1 || p[0] == 0xFF) return fail(EILSEQ);
            // The input ends between the two bytes: EINVAL tells the caller to bring the rest,
            // where EILSEQ means bytes that cannot be converted.
            if (*inleft < 2) return fail(EINVAL);
            if (p[1] < 0xA1 || p[1] == 0xFF) return fail(EILSEQ);
            u = web::kGb2312Unicode[(p[0] - 0xA1) * 94 + (p[1] - 0xA1)];
            if (!u) return fail(EILSEQ);
            used = 2;
        }
        // Table entries have 16 bits, so three UTF-8 bytes are enough.
        unsigned char b[3];
        size_t n;
        if (u < 0x80) {
            b[0] = uint8_t(u);
            n = 1;
        } else if (u < 0x800) {
            b[0] = uint8_t(0xC0 | (u >> 6));
            b[1] = uint8_t(0x80 | (u & 0x3F));
            n = 2;
        } else {
            b[0] = uint8_t(0xE0 | (u >> 12));
            b[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
            b[2] = uint8_t(0x80 | (u & 0x3F));
            n = 3;
        }
        if (*outleft < n) return fail(E2BIG);
        std::memcpy(*out, b, n);
        *out += n;
        *outleft -= n;
        *in += used;
        *inleft -= used;
    }
    return 0;
}

size_t utf8_to_gb(char** in, size_t* inleft, char** out, size_t* outleft) {
    while (*inleft > 0) {
        auto* p = reinterpret_cast<const unsigned char*>(*in);
        uint32_t u;
        size_t used;
        if (p[0] < 0x80) {
            u = p[0];
            used = 1;
        } else {
            // The lead byte's high bits give the length; a stray continuation byte, or 0xF8 and
            // up, gives 0.
            size_t len = (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
            if (!len) return fail(EILSEQ);
            if (*inleft < len) return fail(EINVAL);
            // Keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four. E5
            // 95 8A goes 0x5, 0x155, 0x554A.
            u = p[0] & (0x7F >> len);
            for (size_t i = 1; i < len; i++) {
                if ((p[i] & 0xC0) != 0x80) return fail(EILSEQ);
                u = (u << 6) | (p[i] & 0x3F);
            }
            used = len;
        }
        unsigned char b[2];
        size_t n;
        if (u < 0x80) {
            b[0] = uint8_t(u);
            n = 1;
        } else {
            uint16_t g = gb_of(u);
            // A character GB2312 lacks stops the conversion; no substitute is written.
            if (!g) return fail(EILSEQ);
            b[0] = uint8_t(g >> 8);
            b[1] = uint8_t(g);
            n = 2;
        }
        if (*outleft < n) return fail(E2BIG);
        std::memcpy(*out, b, n);
        *out += n;
        *outleft -= n;
        *in += used;
        *inleft -= used;
    }
    return 0;
}

}  // namespace

extern "C" {

iconv_t iconv_open(const char* to, const char* from) {
    if (is_utf8(to) && is_gb(from)) return reinterpret_cast<iconv_t>(intptr_t(GB_TO_UTF8));
    if (is_gb(to) && is_utf8(from)) return reinterpret_cast<iconv_t>(intptr_t(UTF8_TO_GB));
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(intptr_t(-1));
}

size_t iconv(iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft) {
    if (!in || !*in) return 0;  // no shift state to reset
    switch (intptr_t(cd)) {
    case GB_TO_UTF8: return gb_to_utf8(in, inleft, out, outleft);
    case UTF8_TO_GB: return utf8_to_gb(in, inleft, out, outleft);
    // Also catches the -1 that a refused iconv_open returns.
    default: return fail(EBADF);
    }
}

int iconv_close(iconv_t) { return 0; }

}  // extern "C"
