#include "pc/services/graphics/graphics_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "pc/hardware/hgc.h"

namespace pc::services {

namespace {

constexpr int W = 640;
constexpr int H = 400;
constexpr uint32_t PAGE_LIN = 0xB8000;
constexpr uint16_t OK = 0;
constexpr uint16_t REFUSED = 0xFFFF;
constexpr uint8_t UNKNOWN = 0xFF;  // shadow entry: colour follows the page bit
constexpr int MAX_WINDOWS = 16;
constexpr int MAX_POLY_POINTS = 1024;

// 4 x 4 ordered-dither thresholds.
constexpr uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// Lit pixels out of 16 for each fill colour: 7 and 15 solid, the others all
// different. The colours of boxes that carry text (1 dialogs, 12 error boxes)
// are dense, so that dark text and light text drawn dark both stand out.
constexpr uint8_t DENSITY[16] = {0, 13, 5, 10, 6, 7, 9, 16, 8, 11, 4, 14, 12, 3, 15, 16};

// Fill patterns, 8 rows, bit 7 = x mod 8 == 0. Index 0 is the background
// colour; 12 the caller's own pattern; unknown indices use a standard one.
constexpr uint8_t PATTERNS[12][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},                                  // 0 background
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},          // 1 solid
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},          // 2 lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},          // 3 thin slashes
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},          // 4 slashes
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81},          // 5 backslashes
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},          // 6 thin backslashes
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},          // 7 hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},          // 8 cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},          // 9 interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},          // 10 wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},          // 11 close dots
};
constexpr int USER_PATTERN = 12;

struct Rect {
    int l = 0, t = 0, r = W - 1, b = H - 1;
    bool empty() const { return l > r || t > b; }
};

Rect normalise(int x1, int y1, int x2, int y2) {
    return Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

Rect intersect(Rect a, Rect b) {
    return Rect{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

#pragma pack(push, 1)
struct Values {
    uint16_t Color, BkColor, LineStyle, LineWidth, WriteMode, YAspectratio, FillColor, FillPatternIndex;
    uint8_t FillPattern[8];
};
#pragma pack(pop)
static_assert(sizeof(Values) == 24);

// Offsets in the caller's window record.
enum WinField : uint16_t {
    WT_TYPE = 0, WT_XLEFT = 2, WT_YTOP = 4, WT_XRIGHT = 6, WT_YBOTTOM = 8, WT_BUFFER = 10,
    WT_WINCOLOR = 14, WT_WINPATTERN = 16, WT_BORDERCOLOR = 18, WT_BORDERWIDTH = 20,
    WT_HEADERCOLOR = 22, WT_HEADERPATTERN = 24, WT_NUMBER = 26, WT_VPLEFT = 28, WT_VPTOP = 30,
    WT_VPRIGHT = 32, WT_VPBOTTOM = 34, WT_TITLE = 36, WT_TITLE_LEN = 78,
};

struct Window {
    bool open = false;
    FarPtr record;     // the caller's record: its BufferPtr is read again at closing
    Rect rect;         // as opened
    Rect saved_view;   // the view port before the window opened
    Rect inside;
};

// A capture's colour numbers, kept so that putting a saved area back with
// copy restores colours as well as dots.
struct Capture {
    uint32_t lin = 0;
    uint32_t sum = 0;
    int w = 0, h = 0;
    std::vector<uint8_t> shadow;
};

struct Service {
    Machine& m;
    FarPtr prev;
    std::vector<uint8_t> font8;    // 256 x 16
    std::vector<uint8_t> hanzi;    // 94 x 94 x 32
    std::vector<uint8_t> shadow;   // per pixel: (bit << 4) | colour, or UNKNOWN
    Values v{};
    int tx = 0, ty = 15;
    Rect view;                     // the view port as set (may reach beyond the screen)
    Rect clip;                     // view port within the screen
    std::array<Window, MAX_WINDOWS> win{};
    int current_window = -1;
    uint16_t font_type = 0, font_w = 16, font_h = 16, char_space = 0, line_space = 0;
    std::vector<Capture> captures;

    explicit Service(Machine& mm) : m(mm), shadow(size_t(W) * H, 0) { reset_values(); }

    void reset_values() {
        v = Values{};
        v.Color = 15;
        v.LineWidth = 1;
        v.YAspectratio = 10000;
        v.FillColor = 15;
        v.FillPatternIndex = 1;
        tx = 0;
        ty = 15;
        view = Rect{};
        clip = Rect{};
        font_type = 0, font_w = 16, font_h = 16, char_space = 0, line_space = 0;
    }

    // ---- the page ----
    uint8_t* page() { return m.raw() + PAGE_LIN; }
    static uint32_t byte_of(int x, int y) { return uint32_t(y & 3) * 0x2000 + uint32_t(y >> 2) * 80 + uint32_t(x >> 3); }
    bool bit(int x, int y) { return (page()[byte_of(x, y)] >> (7 - (x & 7))) & 1; }
    void set_bit(int x, int y, bool on) {
        uint8_t& b = page()[byte_of(x, y)];
        uint8_t mask = uint8_t(0x80 >> (x & 7));
        b = on ? uint8_t(b | mask) : uint8_t(b & ~mask);
    }
    // Colour number of an on-screen pixel.
    int colour_at(int x, int y) {
        uint8_t s = shadow[size_t(y) * W + size_t(x)];
        bool b = bit(x, y);
        if (s != UNKNOWN && ((s >> 4) & 1) == b) return s & 15;
        return b ? 15 : 0;
    }

    // Writes one pixel of level `on` and colour c through the write mode; the
    // caller has clipped.
    void put(int x, int y, bool on, int c) {
        size_t i = size_t(y) * W + size_t(x);
        bool old = bit(x, y);
        bool nb;
        switch (v.WriteMode) {
        case 1: nb = old != on; break;
        case 2: nb = old || on; break;
        case 3: nb = old && on; break;
        case 4: nb = !on; break;
        default: nb = on; break;
        }
        set_bit(x, y, nb);
        if (v.WriteMode == 0 || v.WriteMode > 4) shadow[i] = uint8_t((on ? 0x10 : 0) | (c & 15));
        else if (v.WriteMode != 1 && nb != old) shadow[i] = UNKNOWN;
    }
    bool inside(int x, int y) const { return x >= clip.l && x <= clip.r && y >= clip.t && y <= clip.b; }
    // A point of a line or outline in colour c.
    void dot(int x, int y, int c) {
        if (inside(x, y)) put(x, y, (c & 15) != 0, c);
    }
    static bool dither(int c, int x, int y) { return BAYER[y & 3][x & 3] < DENSITY[c & 15]; }
    // A point of a filled area.
    bool pattern_bit(int x, int y) const {
        unsigned idx = v.FillPatternIndex;
        const uint8_t* p;
        if (idx == USER_PATTERN) p = v.FillPattern;
        else if (idx < 12) p = PATTERNS[idx];
        else p = PATTERNS[2 + idx % 10];
        return (p[y & 7] >> (7 - (x & 7))) & 1;
    }
    void fill_dot(int x, int y) {
        if (!inside(x, y)) return;
        int c = pattern_bit(x, y) ? v.FillColor : v.BkColor;
        put(x, y, dither(c, x, y), c);
    }
    void fill_span(int x1, int x2, int y) {
        if (y < clip.t || y > clip.b) return;
        x1 = std::max(x1, clip.l);
        x2 = std::min(x2, clip.r);
        for (int x = x1; x <= x2; x++) fill_dot(x, y);
    }
    void clear_page() {
        std::memset(page(), 0, 0x8000);
        std::fill(shadow.begin(), shadow.end(), 0);
    }

    // ---- lines ----
    uint16_t style_mask() const {
        switch (v.LineStyle) {
        case 1: return 0xAAAA;  // dotted
        case 2: return 0xFF18;  // dash and dot
        case 3: return 0xF0F0;  // dashed
        default: return 0xFFFF;
        }
    }
    void line(int x1, int y1, int x2, int y2, int c) {
        long dx = std::labs(long(x2) - x1), dy = -std::labs(long(y2) - y1);
        int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
        int width = std::clamp(int(v.LineWidth), 1, 15);
        if (width % 2 == 0) width++;
        int half = width / 2;
        bool steep = -dy > dx;
        uint16_t mask = style_mask();
        unsigned step = 0;
        long err = dx + dy;
        // Stop walking once the line has left the clip box for good (far ends).
        Rect reach{clip.l - half, clip.t - half, clip.r + half, clip.b + half};
        long x = x1, y = y1;
        // Jump ahead cheaply when the start lies far outside: walk stays bounded
        // because coordinates are 16-bit.
        for (;;) {
            if ((mask >> (15 - (step & 15))) & 1) {
                if (x >= reach.l && x <= reach.r && y >= reach.t && y <= reach.b) {
                    for (int k = -half; k <= half; k++) {
                        if (steep) dot(int(x) + k, int(y), c);
                        else dot(int(x), int(y) + k, c);
                    }
                }
            }
            step++;
            if (x == x2 && y == y2) break;
            long e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
    }
    void rect_outline(Rect r, int c) {
        // Thick edges are centred on the outline; the top and bottom edges
        // reach over the side edges' outer halves, so that the corners close.
        int width = std::clamp(int(v.LineWidth), 1, 15);
        int half = (width % 2 == 0 ? width + 1 : width) / 2;
        line(r.l - half, r.t, r.r + half, r.t, c);
        line(r.r, r.t, r.r, r.b, c);
        line(r.r + half, r.b, r.l - half, r.b, c);
        line(r.l, r.b, r.l, r.t, c);
    }
    void rect_fill(Rect r) {
        Rect a = intersect(r, clip);
        for (int y = a.t; y <= a.b; y++) fill_span(a.l, a.r, y);
    }

    // ---- polygons ----
    void poly_fill(const std::vector<std::pair<int, int>>& pts) {
        if (pts.size() < 3) return;
        int top = pts[0].second, bot = top;
        for (auto& p : pts) top = std::min(top, p.second), bot = std::max(bot, p.second);
        top = std::max(top, clip.t);
        bot = std::min(bot, clip.b);
        std::vector<int> xs;
        for (int y = top; y <= bot; y++) {
            xs.clear();
            double yc = y + 0.5;
            for (size_t i = 0; i < pts.size(); i++) {
                auto [ax, ay] = pts[i];
                auto [bx, by] = pts[(i + 1) % pts.size()];
                if (ay == by) continue;
                if ((yc >= std::min(ay, by)) && (yc < std::max(ay, by))) {
                    double xi = ax + (yc - ay) * double(bx - ax) / double(by - ay);
                    xs.push_back(int(std::lround(xi)));
                }
            }
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) fill_span(xs[i], xs[i + 1], y);
        }
    }

    // ---- the ellipse family ----
    static bool angle_in(double a, int s, int e) {
        if (e - s >= 360 || s - e >= 360) return true;
        int sn = ((s % 360) + 360) % 360, en = ((e % 360) + 360) % 360;
        if (s != e && sn == en) return true;
        if (sn <= en) return a >= sn - 1e-9 && a <= en + 1e-9;
        return a >= sn - 1e-9 || a <= en + 1e-9;
    }
    static double angle_of(double dx, double dy, int rw, int rh) {
        // Counter-clockwise from 3 o'clock, y downward, in the circle the
        // ellipse is stretched from, so that angles mean the same on both radii.
        double a = std::atan2(-dy / std::max(rh, 1), dx / std::max(rw, 1)) * 180.0 / M_PI;
        return a < 0 ? a + 360.0 : a;
    }
    // Outline points of an ellipse with radii rw, rh around (cx, cy).
    static void ellipse_points(int cx, int cy, int rw, int rh, std::vector<std::pair<int, int>>& out) {
        out.clear();
        if (rw <= 0 && rh <= 0) { out.push_back({cx, cy}); return; }
        if (rw <= 0 || rh <= 0) {
            for (int k = -std::max(rw, rh); k <= std::max(rw, rh); k++)
                out.push_back(rw <= 0 ? std::make_pair(cx, cy + k) : std::make_pair(cx + k, cy));
            return;
        }
        // Midpoint algorithm, both regions.
        long a2 = long(rw) * rw, b2 = long(rh) * rh;
        long x = 0, y = rh;
        auto plot4 = [&](long px, long py) {
            out.push_back({int(cx + px), int(cy + py)});
            out.push_back({int(cx - px), int(cy + py)});
            out.push_back({int(cx + px), int(cy - py)});
            out.push_back({int(cx - px), int(cy - py)});
        };
        double d1 = b2 - a2 * rh + 0.25 * a2;
        long ddx = 2 * b2 * x, ddy = 2 * a2 * y;
        while (ddx < ddy) {
            plot4(x, y);
            if (d1 < 0) { x++; ddx += 2 * b2; d1 += ddx + b2; }
            else { x++; y--; ddx += 2 * b2; ddy -= 2 * a2; d1 += ddx - ddy + b2; }
        }
        double d2 = b2 * (x + 0.5) * (x + 0.5) + a2 * (y - 1.0) * (y - 1.0) - double(a2) * b2;
        while (y >= 0) {
            plot4(x, y);
            if (d2 > 0) { y--; ddy -= 2 * a2; d2 += a2 - ddy; }
            else { y--; x++; ddx += 2 * b2; ddy -= 2 * a2; d2 += ddx - ddy + a2; }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    void ellipse(int cx, int cy, int rw, int rh, int s, int e, int kind, bool fill) {
        rw = std::abs(rw);
        rh = std::abs(rh);
        bool whole = kind == 0 || e - s >= 360 || s - e >= 360;
        if (kind == 0) s = 0, e = 360;
        bool filled = (kind == 0 && fill) || kind == 2 || kind == 3;
        if (filled) {
            // Inside the ellipse and, for slices, within the angles.
            int t = std::max(cy - rh, clip.t), b = std::min(cy + rh, clip.b);
            for (int y = t; y <= b; y++) {
                int l = std::max(cx - rw, clip.l), r = std::min(cx + rw, clip.r);
                for (int x = l; x <= r; x++) {
                    double dx = x - cx, dy = y - cy;
                    double q = (rw ? dx * dx / (double(rw) * rw) : (dx == 0 ? 0 : 2)) +
                               (rh ? dy * dy / (double(rh) * rh) : (dy == 0 ? 0 : 2));
                    if (q > 1.0) continue;
                    if (!whole && !(dx == 0 && dy == 0) && !angle_in(angle_of(dx, dy, rw, rh), s, e)) continue;
                    fill_dot(x, y);
                }
            }
        }
        std::vector<std::pair<int, int>> pts;
        ellipse_points(cx, cy, rw, rh, pts);
        int c = v.Color;
        for (auto [x, y] : pts) {
            if (!whole && !(x == cx && y == cy) && !angle_in(angle_of(x - cx, y - cy, rw, rh), s, e)) continue;
            if (std::clamp(int(v.LineWidth), 1, 15) > 1) {
                int half = std::clamp(int(v.LineWidth), 1, 15) / 2;
                for (int k = -half; k <= half; k++) dot(x + k, y, c), dot(x, y + k, c);
            } else {
                dot(x, y, c);
            }
        }
        if ((kind == 2 || kind == 3) && !whole) {
            double sa = s * M_PI / 180.0, ea = e * M_PI / 180.0;
            line(cx, cy, cx + int(std::lround(rw * std::cos(sa))), cy - int(std::lround(rh * std::sin(sa))), c);
            line(cx, cy, cx + int(std::lround(rw * std::cos(ea))), cy - int(std::lround(rh * std::sin(ea))), c);
        }
    }

    // ---- flood fill ----
    void flood(int x, int y, int border) {
        if (!inside(x, y)) return;
        border &= 15;
        if (colour_at(x, y) == border) return;
        int cw = clip.r - clip.l + 1, ch = clip.b - clip.t + 1;
        std::vector<uint8_t> seen(size_t(cw) * ch, 0);
        auto idx = [&](int px, int py) { return size_t(py - clip.t) * cw + size_t(px - clip.l); };
        std::vector<std::pair<int, int>> todo;
        std::vector<std::pair<int, int>> region;
        todo.push_back({x, y});
        seen[idx(x, y)] = 1;
        // Find the region first, then paint it, so that painted dots do not
        // change what counts as border.
        while (!todo.empty()) {
            auto [px, py] = todo.back();
            todo.pop_back();
            region.push_back({px, py});
            const int nx[4] = {px + 1, px - 1, px, px};
            const int ny[4] = {py, py, py + 1, py - 1};
            for (int k = 0; k < 4; k++) {
                if (!inside(nx[k], ny[k])) continue;
                size_t i = idx(nx[k], ny[k]);
                if (seen[i]) continue;
                seen[i] = 1;
                if (colour_at(nx[k], ny[k]) == border) continue;
                todo.push_back({nx[k], ny[k]});
            }
        }
        for (auto [px, py] : region) fill_dot(px, py);
    }

    // ---- text ----
    // Draws a glyph of gw x 16 dots (rows of bytes_per_row bytes) with its
    // bottom row at ty, scaled to cw x chh.
    void glyph(const uint8_t* g, int gw, int bytes_per_row, int x0, int cw, int chh) {
        int top = ty - chh + 1;
        auto ink = [&](int cx, int cy) {
            int gx = cx * gw / cw, gy = cy * 16 / chh;
            return (g[gy * bytes_per_row + gx / 8] >> (7 - (gx & 7))) & 1;
        };
        int c = v.Color & 15;
        bool on = c != 0;
        bool halo = false;
        if (v.WriteMode == 0) {
            // Light text on a mostly lit cell is drawn dark. Where the cell's
            // background is mostly of the other level than the glyph (a
            // dithered box), the dots right around the glyph take that level,
            // so that the glyph stands clear of the pattern.
            int lit = 0, total = 0;
            for (int cy = 0; cy < chh; cy++)
                for (int cx = 0; cx < cw; cx++) {
                    int x = x0 + cx, y = top + cy;
                    if (x < 0 || x >= W || y < 0 || y >= H || ink(cx, cy)) continue;
                    total++;
                    lit += bit(x, y);
                }
            bool mostly_lit = total > 0 && lit * 2 > total;
            if (on && mostly_lit) on = false;
            halo = total > 0 && mostly_lit != on;
        }
        for (int cy = 0; cy < chh; cy++)
            for (int cx = 0; cx < cw; cx++) {
                int x = x0 + cx, y = top + cy;
                if (!inside(x, y)) continue;
                if (ink(cx, cy)) {
                    put(x, y, on, c);
                } else if (halo) {
                    bool near = false;
                    for (int ny = std::max(cy - 1, 0); ny <= std::min(cy + 1, chh - 1) && !near; ny++)
                        for (int nx = std::max(cx - 1, 0); nx <= std::min(cx + 1, cw - 1); nx++)
                            if (ink(nx, ny)) { near = true; break; }
                    if (near && bit(x, y) == on) put(x, y, !on, colour_at(x, y));
                }
            }
    }
    const uint8_t* hanzi_of(uint8_t b1, uint8_t b2) const {
        if (b1 < 0xA1 || b1 > 0xFE || b2 < 0xA1 || b2 > 0xFE || hanzi.empty()) return nullptr;
        size_t rec = size_t(b1 - 0xA1) * 94 + size_t(b2 - 0xA1);
        if ((rec + 1) * 32 > hanzi.size()) return nullptr;
        return &hanzi[rec * 32];
    }
    const uint8_t* ascii_of(uint8_t ch) const {
        static const uint8_t blank[16] = {};
        return font8.size() >= 4096 ? &font8[size_t(ch) * 16] : blank;
    }
    void draw_char(uint16_t code, bool wide) {
        int hw = std::clamp(int(font_w), 1, 64), hh = std::clamp(int(font_h), 1, 64);
        int aw = std::max(1, hw / 2);
        if (wide) {
            const uint8_t* g = hanzi_of(uint8_t(code >> 8), uint8_t(code));
            static const uint8_t blank[32] = {};
            glyph(g ? g : blank, 16, 2, tx, hw, hh);
            tx += hw + char_space;
        } else {
            glyph(ascii_of(uint8_t(code)), 8, 1, tx, aw, hh);
            tx += aw + char_space;
        }
        tx = std::clamp(tx, -32768, 32767);
    }
    void draw_string(FarPtr s) {
        // At most one 64 KiB segment of text.
        for (uint32_t i = 0; i < 0xFFFF; i++) {
            uint8_t b = m.rb(s + i);
            if (b == 0) break;
            uint8_t n = m.rb(s + (i + 1));
            if (b >= 0xA1 && b <= 0xFE && n >= 0xA1 && n <= 0xFE) {
                draw_char(uint16_t((b << 8) | n), true);
                i++;
            } else {
                draw_char(b, false);
            }
        }
    }

    // ---- images ----
    static long image_size(Rect r) {
        long w = long(r.r) - r.l + 1, h = long(r.b) - r.t + 1;
        return 6 + (w + 7) / 8 * h;
    }
    static uint32_t checksum(const uint8_t* p, size_t n) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
        return h;
    }
    uint16_t get_image(Rect r, FarPtr buf) {
        long size = image_size(r);
        if (size > 0xFFFF) return REFUSED;
        int w = r.r - r.l + 1, h = r.b - r.t + 1, rb = (w + 7) / 8;
        // Built here and copied out through the byte accessors, so that a
        // block running over the end of memory goes on at 0000:0000.
        std::vector<uint8_t> out(static_cast<size_t>(size));
        uint8_t* p = out.data();
        std::vector<uint8_t> sh(size_t(w) * h, UNKNOWN);
        p[0] = uint8_t(w), p[1] = uint8_t(w >> 8), p[2] = uint8_t(h), p[3] = uint8_t(h >> 8), p[4] = 1, p[5] = 0;
        for (int yy = 0; yy < h; yy++) {
            uint8_t* row = p + 6 + size_t(yy) * rb;
            std::memset(row, 0, size_t(rb));
            int y = r.t + yy;
            if (y < 0 || y >= H) continue;
            for (int xx = 0; xx < w; xx++) {
                int x = r.l + xx;
                if (x < 0 || x >= W) continue;
                if (bit(x, y)) row[xx >> 3] |= uint8_t(0x80 >> (xx & 7));
                sh[size_t(yy) * w + xx] = shadow[size_t(y) * W + x];
            }
        }
        m.write(buf, p, size_t(size));
        remember_capture(buf, p, size_t(size), w, h, std::move(sh));
        return OK;
    }
    void remember_capture(FarPtr buf, const uint8_t* p, size_t n, int w, int h, std::vector<uint8_t> sh) {
        uint32_t lin = buf.linear();
        captures.erase(std::remove_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.lin == lin; }),
                       captures.end());
        captures.push_back(Capture{lin, checksum(p, n), w, h, std::move(sh)});
        // Keep the memory bounded: the most recent captures, up to about 2 MB.
        size_t total = 0;
        for (size_t i = captures.size(); i-- > 0;) {
            total += captures[i].shadow.size();
            if (total > (2u << 20) || captures.size() - i > 32) {
                captures.erase(captures.begin(), captures.begin() + long(i) + 1);
                break;
            }
        }
    }
    uint16_t put_image(int x0, int y0, FarPtr buf, uint16_t ops) {
        if (ops > 4) return REFUSED;
        uint8_t hd[6];
        m.read(buf, hd, 6);
        int w = hd[0] | (hd[1] << 8), h = hd[2] | (hd[3] << 8), bpp = hd[4] | (hd[5] << 8);
        if (bpp != 1 || w == 0 || h == 0) return REFUSED;
        long size = 6 + long(w + 7) / 8 * h;
        if (size > 0xFFFF) return REFUSED;
        int rb = (w + 7) / 8;
        std::vector<uint8_t> in(static_cast<size_t>(size));
        m.read(buf, in.data(), in.size());
        const uint8_t* p = in.data();
        const Capture* cap = nullptr;
        if (ops == 0) {
            for (auto& c : captures)
                if (c.lin == buf.linear() && c.w == w && c.h == h && c.sum == checksum(p, size_t(size))) cap = &c;
        }
        for (int yy = 0; yy < h; yy++) {
            int y = y0 + yy;
            if (y < clip.t || y > clip.b) continue;
            const uint8_t* row = p + 6 + size_t(yy) * rb;
            for (int xx = 0; xx < w; xx++) {
                int x = x0 + xx;
                if (x < clip.l || x > clip.r) continue;
                bool img = (row[xx >> 3] >> (7 - (xx & 7))) & 1;
                bool old = bit(x, y);
                bool nb = old;
                switch (ops) {
                case 0: nb = img; break;
                case 1: nb = old != img; break;
                case 2: nb = old || img; break;
                case 3: nb = old && img; break;
                case 4: nb = !img; break;
                }
                set_bit(x, y, nb);
                size_t i = size_t(y) * W + x;
                if (ops == 0) shadow[i] = cap ? cap->shadow[size_t(yy) * w + xx] : UNKNOWN;
                else if (ops != 1 && nb != old) shadow[i] = UNKNOWN;
                else if (ops == 4) shadow[i] = UNKNOWN;
            }
        }
        return OK;
    }

    // ---- windows ----
    void set_view(Rect r) {
        view = r;
        clip = intersect(r, Rect{});
    }
    uint16_t open_window(FarPtr rec, Regs& r) {
        int n = -1;
        for (int i = 0; i < MAX_WINDOWS; i++)
            if (!win[size_t(i)].open) { n = i; break; }
        if (n < 0) return REFUSED;
        Rect rect = normalise(int16_t(m.rw(rec + WT_XLEFT)), int16_t(m.rw(rec + WT_YTOP)),
                              int16_t(m.rw(rec + WT_XRIGHT)), int16_t(m.rw(rec + WT_YBOTTOM)));
        if (image_size(rect) > 0xFFFF) return REFUSED;
        Window& w = win[size_t(n)];
        w.open = true;
        w.record = rec;
        w.rect = rect;
        w.saved_view = view;
        // Keep what the screen shows under the window in the caller's block.
        FarPtr save = m.rfar(rec.linear() + WT_BUFFER);
        if (!save.null()) get_image(rect, save);
        draw_window(w);
        set_view(w.inside);
        current_window = n;
        m.ww(rec + WT_NUMBER, uint16_t(n + 1));
        m.ww(rec + WT_VPLEFT, uint16_t(w.inside.l));
        m.ww(rec + WT_VPTOP, uint16_t(w.inside.t));
        m.ww(rec + WT_VPRIGHT, uint16_t(w.inside.r));
        m.ww(rec + WT_VPBOTTOM, uint16_t(w.inside.b));
        r.dx = uint16_t(n + 1);
        return OK;
    }
    // Type 0: the border only. Type 1: the inside filled with WindowColor in
    // WindowPattern, then the border; a title, if any, in a header band.
    // Type 2 and up: always with the header band.
    void draw_window(Window& w) {
        FarPtr rec = w.record;
        auto word = [&](uint16_t off) { return m.rw(rec + off); };
        int bw = std::clamp(int(int16_t(word(WT_BORDERWIDTH))), 0, 32);
        uint16_t type = word(WT_TYPE);
        Values keep = v;
        int sx = tx, sy = ty;
        Rect kc = clip;
        clip = Rect{};
        v.WriteMode = 0;
        v.LineStyle = 0;
        v.LineWidth = 1;
        v.Color = word(WT_BORDERCOLOR);
        Rect in = w.rect;
        if (type != 0) {
            v.FillColor = word(WT_WINCOLOR);
            v.FillPatternIndex = word(WT_WINPATTERN);
            rect_fill(w.rect);
        }
        for (int k = 0; k < std::max(bw, 1); k++) {
            rect_outline(in, v.Color);
            in = Rect{in.l + 1, in.t + 1, in.r - 1, in.b - 1};
        }
        std::string title = m.str(rec + WT_TITLE, WT_TITLE_LEN);
        if (type >= 2 || (type == 1 && !title.empty())) {
            Rect band{in.l, in.t, in.r, std::min(in.b, in.t + 19)};
            v.FillColor = word(WT_HEADERCOLOR);
            v.FillPatternIndex = word(WT_HEADERPATTERN);
            rect_fill(band);
            clip = intersect(band, Rect{});
            tx = band.l + 4;
            ty = band.t + 17;
            v.Color = 15;
            for (size_t i = 0; i < title.size(); i++) {
                uint8_t b = uint8_t(title[i]);
                uint8_t nx = i + 1 < title.size() ? uint8_t(title[i + 1]) : 0;
                if (b >= 0xA1 && b <= 0xFE && nx >= 0xA1 && nx <= 0xFE) draw_char(uint16_t((b << 8) | nx), true), i++;
                else draw_char(b, false);
            }
            in.t = band.b + 1;
        }
        v = keep;
        tx = sx, ty = sy;
        clip = kc;
        w.inside = in;
    }
    Window* window(uint16_t number) {
        if (number < 1 || number > MAX_WINDOWS || !win[number - 1].open) return nullptr;
        return &win[number - 1];
    }
    uint16_t close_window(uint16_t number) {
        Window* w = window(number);
        if (!w) return REFUSED;
        // The save block is the one the record names now.
        FarPtr save = m.rfar(w->record.linear() + WT_BUFFER);
        if (!save.null()) {
            uint8_t hd[6];
            m.read(save, hd, 6);
            int iw = hd[0] | (hd[1] << 8), ih = hd[2] | (hd[3] << 8);
            if (iw == w->rect.r - w->rect.l + 1 && ih == w->rect.b - w->rect.t + 1) {
                Rect keep = clip;
                clip = Rect{};
                put_image(w->rect.l, w->rect.t, save, 0);
                clip = keep;
            }
        }
        set_view(w->saved_view);
        w->open = false;
        if (current_window == number - 1) {
            current_window = -1;
            for (int i = MAX_WINDOWS; i-- > 0;)
                if (win[size_t(i)].open) { current_window = i; break; }
        }
        return OK;
    }

    // ---- mode ----
    void enter_graph() {
        // Allow graphics and the second page, blank the display while the
        // CRTC is set for 640 x 400 (40 character clocks of 16 dots, 100 rows
        // of 4 scan lines), then show page 1 in graphics mode.
        m.out(0x3BF, 0x03);
        m.out(0x3B8, 0x02);
        static const uint8_t crtc[12] = {0x35, 0x28, 0x2B, 0x07, 0x70, 0x02, 0x64, 0x68, 0x02, 0x03, 0x00, 0x00};
        for (int i = 0; i < 12; i++) m.out(0x3B4, uint8_t(i)), m.out(0x3B5, crtc[i]);
        clear_page();
        m.out(0x3B8, 0x8A);
        reset_values();
        for (auto& w : win) w.open = false;
        current_window = -1;
        captures.clear();
    }
    void leave_graph() {
        m.out(0x3B8, 0x20);
        static const uint8_t crtc[12] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
        for (int i = 0; i < 12; i++) m.out(0x3B4, uint8_t(i)), m.out(0x3B5, crtc[i]);
        m.out(0x3B8, 0x28);
        m.out(0x3BF, 0x00);
    }

    // ---- dispatch ----
    int16_t blockw(const Regs& r, int i) { return int16_t(m.rw(r.es_bx() + uint32_t(2 * i))); }

    void call(Regs& r) {
        uint16_t res = OK;
        switch (r.cx) {
        case 0x000: enter_graph(); break;
        case 0x001: r.dx = m.hgc().graphics() ? 1 : 0; break;
        case 0x002: leave_graph(); break;
        case 0x100: res = open_window(r.es_bx(), r); break;
        case 0x101: res = close_window(r.dx); break;
        case 0x102: {
            Window* w = window(r.dx);
            if (!w) { res = REFUSED; break; }
            current_window = r.dx - 1;
            set_view(w->inside);
            break;
        }
        case 0x103: {
            Window* w = window(r.dx);
            if (!w) { res = REFUSED; break; }
            Values keep = v;
            Rect kc = clip;
            clip = intersect(w->inside, Rect{});
            v.WriteMode = 0;
            v.FillColor = m.rw(w->record + WT_WINCOLOR);
            v.FillPatternIndex = m.rw(w->record + WT_WINPATTERN);
            rect_fill(w->inside);
            v = keep;
            clip = kc;
            break;
        }
        case 0x104:
            // Draws every open window again, oldest first, over what is there.
            for (auto& w : win)
                if (w.open) draw_window(w);
            if (current_window >= 0) set_view(win[size_t(current_window)].inside);
            break;
        case 0x105: set_view(normalise(blockw(r, 0), blockw(r, 1), blockw(r, 2), blockw(r, 3))); break;
        case 0x200: m.write(r.es_bx(), &v, sizeof v); break;
        case 0x201: m.read(r.es_bx(), &v, sizeof v); break;
        case 0x300: dot(int16_t(r.bx), int16_t(r.dx), v.Color); break;
        case 0x301: line(blockw(r, 0), blockw(r, 1), blockw(r, 2), blockw(r, 3), v.Color); break;
        case 0x302: {
            int n = blockw(r, 0);
            if (n < 1 || n > MAX_POLY_POINTS) { res = REFUSED; break; }
            std::vector<std::pair<int, int>> pts;
            for (int i = 0; i < n; i++) pts.push_back({blockw(r, 1 + 2 * i), blockw(r, 2 + 2 * i)});
            uint8_t mode = r.dh();
            if (mode == 1) poly_fill(pts);
            size_t segs = mode == 2 ? pts.size() - 1 : pts.size();
            if (pts.size() == 1) dot(pts[0].first, pts[0].second, v.Color);
            else
                for (size_t i = 0; i < segs; i++) {
                    auto a = pts[i], b = pts[(i + 1) % pts.size()];
                    line(a.first, a.second, b.first, b.second, v.Color);
                }
            break;
        }
        case 0x303: {
            uint8_t kind = r.dl();
            if (kind > 3) { res = REFUSED; break; }
            ellipse(blockw(r, 0), blockw(r, 1), blockw(r, 2), blockw(r, 3), blockw(r, 4), blockw(r, 5), kind,
                    r.dh() != 0);
            break;
        }
        case 0x304: flood(blockw(r, 0), blockw(r, 1), blockw(r, 2)); break;
        case 0x305: {
            Rect rc = normalise(blockw(r, 0), blockw(r, 1), blockw(r, 2), blockw(r, 3));
            res = get_image(rc, FarPtr(uint16_t(blockw(r, 5)), uint16_t(blockw(r, 4))));
            break;
        }
        case 0x306:
            res = put_image(blockw(r, 0), blockw(r, 1), FarPtr(uint16_t(blockw(r, 3)), uint16_t(blockw(r, 2))), r.dx);
            break;
        case 0x307: {
            long size = image_size(normalise(blockw(r, 0), blockw(r, 1), blockw(r, 2), blockw(r, 3)));
            if (size > 0xFFFF) { r.dx = 0; res = REFUSED; }
            else r.dx = uint16_t(size);
            break;
        }
        case 0x308: {
            int x = int16_t(r.bx), y = int16_t(r.dx);
            res = (x >= 0 && x < W && y >= 0 && y < H) ? uint16_t(colour_at(x, y)) : REFUSED;
            break;
        }
        case 0x30A: {
            // Word 0 is the corner count of the rectangle form (always 2).
            Rect rc = normalise(blockw(r, 2), blockw(r, 1), blockw(r, 4), blockw(r, 3));
            if (r.dh()) rect_fill(rc);
            else rect_outline(rc, v.Color);
            break;
        }
        case 0x30B: {
            // One character at the text position: a GB2312 code (first byte
            // high) or a single byte.
            uint16_t s = r.bx;
            if (s > 0xFF) {
                if (!hanzi_of(uint8_t(s >> 8), uint8_t(s))) { res = REFUSED; break; }
                draw_char(s, true);
            } else {
                draw_char(s, false);
            }
            break;
        }
        case 0x400: tx = int16_t(r.bx), ty = int16_t(r.dx); break;
        case 0x401: r.cx = uint16_t(tx), r.dx = uint16_t(ty); break;
        case 0x402: draw_string(r.es_bx()); break;
        case 0x403: {
            // FontType, hanzi cell width and height (ASCII is half as wide),
            // extra dots after each character and between lines. Zero sizes
            // keep the standard 16 x 16.
            font_type = uint16_t(blockw(r, 0));
            int fw = blockw(r, 1), fh = blockw(r, 2);
            font_w = uint16_t(fw >= 1 && fw <= 64 ? fw : 16);
            font_h = uint16_t(fh >= 1 && fh <= 64 ? fh : 16);
            char_space = uint16_t(std::clamp(int(blockw(r, 3)), 0, 64));
            line_space = uint16_t(std::clamp(int(blockw(r, 4)), 0, 64));
            break;
        }
        case 0x404: {
            uint16_t code = uint16_t(blockw(r, 0));
            FarPtr dst(uint16_t(blockw(r, 2)), uint16_t(blockw(r, 1)));
            if (code <= 0xFF) m.write(dst, ascii_of(uint8_t(code)), 16);
            else if (const uint8_t* g = hanzi_of(uint8_t(code >> 8), uint8_t(code))) m.write(dst, g, 32);
            else res = REFUSED;
            break;
        }
        default: res = REFUSED; break;
        }
        r.ax = res;
        // The text position stays within 16-bit coordinates.
    }
};

std::vector<uint8_t> load(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int fill_density(int colour) { return DENSITY[colour & 15]; }

void install_graphics(Machine& m, const std::string& data_dir) {
    auto s = std::make_shared<Service>(m);
    s->font8 = load(data_dir + "/font8x16.bin");
    s->hanzi = load(data_dir + "/hanzi16.bin");
    s->prev = m.vector(0x10);
    FarPtr at(GRAPHICS_SEG, GRAPHICS_OFF);
    m.place_handler(
        at,
        [s](Regs& r) {
            if (r.ax != 0xDC00) {
                s->m.call_far(s->prev, r);
                return;
            }
            s->call(r);
        },
        "graphics service");
    m.set_vector(0x10, at);
}

}  // namespace pc::services
