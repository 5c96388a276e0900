// The pieces of the window's picture that need no SDL: its size, where the
// frame goes, the phosphor's colour and the page scaled to the frame. The
// web page draws its canvas with them too.
#include <algorithm>
#include <cmath>

#include "host/window.h"

namespace host {

// ---------------------------------------------------------------- geometry

Rect window_size(int scale, int disp_w, int disp_h) {
    int n = scale;
    // A scale below 1 asks for the largest whole multiple that fits. The loop tests n + 1, so a
    // display too small for even one page still gets 1.
    if (n < 1) {
        n = 1;
        while (kPageW * (n + 1) <= disp_w && kShownH * (n + 1) <= disp_h) n++;
    }
    return Rect{0, 0, kPageW * n, kShownH * n};
}

Rect frame_rect(int out_w, int out_h) {
    // Whole multiples come first; only when not even one page fits does the frame shrink to the
    // largest 4:3 rectangle. An output of 300 by 300 then gives 300 by 225, placed 37 rows down.
    int n = std::min(out_w / kPageW, out_h / kShownH);
    int w, h;
    if (n >= 1) {
        w = kPageW * n;
        h = kShownH * n;
    } else if (out_w * 3 >= out_h * 4) {
        h = out_h;
        w = out_h * 4 / 3;
    } else {
        w = out_w;
        h = out_w * 3 / 4;
    }
    return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

std::optional<uint32_t> phosphor_rgb(const std::string& name) {
    if (name == "white") return 0xF0F0F0;
    if (name == "amber") return 0xFFB000;
    if (name == "green") return 0x33FF33;
    return std::nullopt;
}

namespace {

// For each output cell along one axis: the first source cell it covers and
// that cell's share in 1/256 (the rest goes to the next source cell).
struct Tap {
    int src;
    int w;
};

std::vector<Tap> taps(int src_n, int dst_n) {
    std::vector<Tap> t(static_cast<size_t>(dst_n));
    for (int i = 0; i < dst_n; i++) {
        // Output cell i covers source [a, b) with b - a <= 1 when enlarging.
        double a = double(i) * src_n / dst_n, b = double(i + 1) * src_n / dst_n;
        int s = int(std::floor(a));
        double first = std::min(b, double(s + 1)) - a;
        int w = int(std::lround(256.0 * first / (b - a)));
        // The last source cell has no neighbour, so it takes the full share. A share below 256
        // thus promises that src + 1 exists, which the readers of these taps rely on.
        if (s >= src_n - 1) {
            s = src_n - 1;
            w = 256;
        }
        t[size_t(i)] = Tap{s, w};
    }
    return t;
}

}  // namespace

// Fills out with output rows y0 up to y1 only, row y0 at its start, so a caller can redraw just a
// band of the frame.
void scale_rows(const uint8_t* src, int sw, int sh, int w, int h, int y0, int y1, std::vector<uint8_t>& out) {
    auto tx = taps(sw, w), ty = taps(sh, h);
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, y0, h);
    out.resize(size_t(w) * size_t(y1 - y0));
    if (y0 == y1) return;
    // Across first (0..256 per source row), for the source rows these output
    // rows take; then down.
    const int s0 = ty[size_t(y0)].src;
    // Taps never step backwards, so the band's first and last ones bound the source rows needed.
    // The 2 takes in the last tap's own row and the one it blends with.
    const int s1 = std::min(sh, ty[size_t(y1 - 1)].src + 2);
    std::vector<uint16_t> rows(size_t(s1 - s0) * size_t(w));
    for (int y = s0; y < s1; y++) {
        const uint8_t* s = src + size_t(y) * size_t(sw);
        uint16_t* dst = rows.data() + size_t(y - s0) * size_t(w);
        for (int x = 0; x < w; x++) {
            const Tap& t = tx[size_t(x)];
            int v = s[t.src] * t.w;
            if (t.w < 256) v += s[t.src + 1] * (256 - t.w);
            dst[x] = uint16_t(v);
        }
    }
    for (int y = y0; y < y1; y++) {
        const Tap& t = ty[size_t(y)];
        const uint16_t* a = rows.data() + size_t(t.src - s0) * size_t(w);
        // With a full share the second row has weight 0, so pointing it at the first avoids
        // reading past the rows made above.
        const uint16_t* b = t.w < 256 ? a + w : a;
        uint8_t* o = out.data() + size_t(y - y0) * size_t(w);
        for (int x = 0; x < w; x++) {
            uint32_t v = uint32_t(a[x]) * uint32_t(t.w) + uint32_t(b[x]) * uint32_t(256 - t.w);
            // Source cells are 0 or 1, so a fully lit pixel sums to 65536 and becomes 255; a
            // half-covered one, 32768, becomes 128. Adding 32768 rounds to the nearest.
            o[x] = uint8_t((v * 255 + 32768) >> 16);
        }
    }
}

void scale_frame(const uint8_t* src, int sw, int sh, int w, int h, std::vector<uint8_t>& out) {
    scale_rows(src, sw, sh, w, h, 0, h, out);
}

// The way back from scaling: which output rows draw on source rows y0 up to y1. It must map rows
// just as scale_rows and nearest_rows do, or changed rows would stay stale. With two source rows
// smoothed onto three, a change in row 1 gives output rows 1 and 2.
void frame_rows(int sh, int h, bool nearest, int y0, int y1, int& o0, int& o1) {
    o0 = h;
    o1 = 0;
    if (y0 >= y1) {
        o0 = o1 = 0;
        return;
    }
    std::vector<Tap> ty;
    if (!nearest) ty = taps(sh, h);
    for (int y = 0; y < h; y++) {
        int first, last;
        if (nearest) {
            first = last = int(int64_t(y) * sh / h);
        } else {
            first = ty[size_t(y)].src;
            last = ty[size_t(y)].w < 256 ? first + 1 : first;
        }
        if (last >= y0 && first < y1) {
            o0 = std::min(o0, y);
            o1 = y + 1;
        }
    }
    // Shrinking by nearest can skip a source row altogether: of four rows drawn as two, row 1 is
    // never shown, so its change gives an empty range.
    if (o0 >= o1) o0 = o1 = 0;
}

void scale_page(const uint8_t* page, int w, int h, std::vector<uint8_t>& out) {
    scale_frame(page, kPageW, kPageH, w, h, out);
}

Rect sharp_rect(int out_w, int out_h, int src_w, int src_h) {
    // Like frame_rect, but keeping the source's own proportions: 100 by 50 in an 80 by 80 output
    // becomes 80 by 40, 20 rows down.
    int n = std::min(out_w / src_w, out_h / src_h);
    int w, h;
    if (n >= 1) {
        w = src_w * n;
        h = src_h * n;
    } else if (int64_t(out_w) * src_h >= int64_t(out_h) * src_w) {
        h = out_h;
        w = int(int64_t(out_h) * src_w / src_h);
    } else {
        w = out_w;
        h = int(int64_t(out_w) * src_h / src_w);
    }
    return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

void nearest_rows(const uint8_t* src, int sw, int sh, int w, int h, int y0, int y1, std::vector<uint8_t>& out) {
    y0 = std::clamp(y0, 0, h);
    y1 = std::clamp(y1, y0, h);
    out.resize(size_t(w) * size_t(y1 - y0));
    std::vector<int> xs(static_cast<size_t>(w));
    // The source columns are the same for each row, so they are worked out once. As x stays below
    // w, the result stays below sw.
    for (int x = 0; x < w; x++) xs[size_t(x)] = int(int64_t(x) * sw / w);
    for (int y = y0; y < y1; y++) {
        const uint8_t* s = src + size_t(int64_t(y) * sh / h) * size_t(sw);
        uint8_t* o = out.data() + size_t(y - y0) * size_t(w);
        // No blending here: a dot that is not zero comes out as 255.
        for (int x = 0; x < w; x++) o[x] = s[xs[size_t(x)]] ? 255 : 0;
    }
}

void nearest_frame(const uint8_t* src, int sw, int sh, int w, int h, std::vector<uint8_t>& out) {
    nearest_rows(src, sw, sh, w, h, 0, h, out);
}

}  // namespace host
