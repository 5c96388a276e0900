// Inside the graphics service: its state and the pixel-level helpers every
// call group shares. The groups are defined in their own units: state.cpp
// (mode, current values, view port, windows), primitives.cpp (pixels, lines,
// rectangles, polygons, the ellipse family, flood fill), images.cpp
// (GetImage, PutImage, ImageSize) and text.cpp (text position, fonts,
// strings); graphics_service.cpp installs the service and dispatches calls.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine/machine.h"
#include "pc/services/graphics/graphics_protocol.h"

namespace pc::services::gfx {

constexpr int W = 640;
constexpr int H = 400;
constexpr uint32_t PAGE_LIN = 0xB8000;
constexpr uint16_t OK = GS_DONE;
constexpr uint16_t REFUSED = GS_REFUSED;
constexpr uint8_t UNKNOWN = 0xFF;  // shadow entry: colour follows the page bit
constexpr int MAX_WINDOWS = 16;
constexpr int MAX_POLY_POINTS = 1024;

// 4 x 4 ordered-dither thresholds.
inline constexpr uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// Lit pixels out of 16 for each fill colour: 7 and 15 solid, the others all
// different. The colours of boxes that carry text (1 dialogs, 12 error boxes)
// are dense, so that dark text and light text drawn dark both stand out.
inline constexpr uint8_t DENSITY[16] = {0, 13, 5, 10, 6, 7, 9, 16, 8, 11, 4, 14, 12, 3, 15, 16};

// The dither of each fill colour as page bytes, one for each row mod 4 (bit 7
// is the column x mod 8 == 0).
inline constexpr auto DITHER_BYTES = [] {
    std::array<std::array<uint8_t, 4>, 16> t{};
    for (int c = 0; c < 16; c++)
        for (int y = 0; y < 4; y++)
            for (int k = 0; k < 8; k++)
                if (BAYER[y][k & 3] < DENSITY[c]) t[size_t(c)][size_t(y)] = uint8_t(t[size_t(c)][size_t(y)] | (0x80 >> k));
    return t;
}();

// Eight colour numbers (or other bytes) of 8 neighbouring pixels as one
// word: byte k belongs to the column x mod 8 == k, as they lie in a row of
// the colour store.
static_assert(std::endian::native == std::endian::little, "the colour store is written 8 bytes at a time");
// Byte k of BYTES_OF[b] is 1 where bit 7 - k of b is set.
inline constexpr auto BYTES_OF = [] {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++)
            if ((b >> (7 - k)) & 1) t[size_t(b)] |= uint64_t(1) << (8 * k);
    return t;
}();
// COLOUR_IS[c][b][s]: a pixel whose dot is b and whose colour number entry is
// s is of colour c (see Service::colour_at).
inline constexpr auto COLOUR_IS = [] {
    std::array<std::array<std::array<uint8_t, 256>, 2>, 16> t{};
    for (int c = 0; c < 16; c++)
        for (int b = 0; b < 2; b++)
            for (int s = 0; s < 256; s++) {
                int colour = (s != UNKNOWN && ((s >> 4) & 1) == b) ? (s & 15) : (b ? 15 : 0);
                t[size_t(c)][size_t(b)][size_t(s)] = colour == c;
            }
    return t;
}();
// A byte with its bits in the other order: bit k is bit 7 - k of b.
inline constexpr auto REVERSED = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++)
            if ((b >> (7 - k)) & 1) t[size_t(b)] = uint8_t(t[size_t(b)] | (1 << k));
    return t;
}();
// Bytes a..b (0 <= a <= b <= 7) of a word.
constexpr uint64_t byte_range(int a, int b) { return (~uint64_t(0) << (8 * a)) & (~uint64_t(0) >> (8 * (7 - b))); }
// Puts the bytes of `value` selected by `mask` into the 8 bytes at p.
inline void merge8(uint8_t* p, uint64_t mask, uint64_t value) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w = (w & ~mask) | (value & mask);
    std::memcpy(p, &w, 8);
}

// Fill patterns, 8 rows, bit 7 = x mod 8 == 0. Index 0 is the background
// colour; 12 the caller's own pattern; unknown indices use a standard one.
inline constexpr uint8_t PATTERNS[12][8] = {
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

inline Rect normalise(int x1, int y1, int x2, int y2) {
    return Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

inline Rect intersect(Rect a, Rect b) {
    return Rect{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

// Offsets in the caller's window record.
enum WinField : uint16_t {
    WT_TYPE = offsetof(WINDOW_TYPE, WindowType),
    WT_XLEFT = offsetof(WINDOW_TYPE, XLeft),
    WT_YTOP = offsetof(WINDOW_TYPE, YTop),
    WT_XRIGHT = offsetof(WINDOW_TYPE, XRight),
    WT_YBOTTOM = offsetof(WINDOW_TYPE, YBottom),
    WT_BUFFER = offsetof(WINDOW_TYPE, BufferPtr),
    WT_WINCOLOR = offsetof(WINDOW_TYPE, WindowColor),
    WT_WINPATTERN = offsetof(WINDOW_TYPE, WindowPattern),
    WT_BORDERCOLOR = offsetof(WINDOW_TYPE, BorderColor),
    WT_BORDERWIDTH = offsetof(WINDOW_TYPE, BorderWidth),
    WT_HEADERCOLOR = offsetof(WINDOW_TYPE, HeaderColor),
    WT_HEADERPATTERN = offsetof(WINDOW_TYPE, HeaderPattern),
    WT_NUMBER = offsetof(WINDOW_TYPE, NumberOfWindow),
    WT_VPLEFT = offsetof(WINDOW_TYPE, ViewPortLeft),
    WT_VPTOP = offsetof(WINDOW_TYPE, ViewPortTop),
    WT_VPRIGHT = offsetof(WINDOW_TYPE, ViewPortRight),
    WT_VPBOTTOM = offsetof(WINDOW_TYPE, ViewPortBottom),
    WT_TITLE = offsetof(WINDOW_TYPE, Title),
    WT_TITLE_LEN = sizeof(WINDOW_TYPE::Title),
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
    OPERATE_VALUE v{};
    int tx = 0, ty = 15;
    Rect view;                     // the view port as set (may reach beyond the screen)
    Rect clip;                     // view port within the screen
    std::array<Window, MAX_WINDOWS> win{};
    int current_window = -1;
    uint16_t font_type = 0, font_w = 16, font_h = 16, char_space = 0, line_space = 0;
    std::vector<Capture> captures;
    // The flood fill's working store, kept between calls: a pixel was seen
    // in this fill when its stamp is the fill's number (cleared once every
    // 65535 fills).
    std::vector<uint16_t> flood_seen;
    uint16_t flood_stamp = 0;
    std::vector<std::pair<int, int>> flood_todo;

    explicit Service(Machine& mm) : m(mm), shadow(size_t(W) * H, 0) { reset_values(); }

    // Serves one AX = DC00h call (graphics_service.cpp).
    void call(Regs& r);

    // A parameter block at ES:BX, read through the byte accessors (a block
    // running over the end of memory goes on at 0000:0000).
    template <class Block> Block block(const Regs& r) const {
        Block b;
        m.read(r.es_bx(), &b, sizeof b);
        return b;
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

    // Modes 0 and above 4 copy the dot.
    bool copy_mode() const { return v.WriteMode == 0 || v.WriteMode > 4; }
    // Writes one pixel of level `on` and colour c through the write mode; the
    // caller has clipped.
    void put(int x, int y, bool on, int c) {
        size_t i = size_t(y) * W + size_t(x);
        if (copy_mode()) {
            set_bit(x, y, on);
            shadow[i] = uint8_t((on ? 0x10 : 0) | (c & 15));
            return;
        }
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
    // The fill pattern in use, 8 rows.
    const uint8_t* pattern() const {
        unsigned idx = v.FillPatternIndex;
        if (idx == USER_PATTERN) return v.FillPattern;
        if (idx < 12) return PATTERNS[idx];
        return PATTERNS[2 + idx % 10];
    }
    // A point of a filled area.
    bool pattern_bit(int x, int y) const { return (pattern()[y & 7] >> (7 - (x & 7))) & 1; }
    void fill_dot(int x, int y) {
        if (!inside(x, y)) return;
        int c = pattern_bit(x, y) ? v.FillColor : v.BkColor;
        put(x, y, dither(c, x, y), c);
    }
    void fill_span(int x1, int x2, int y);
    // A filled row in the copy write mode: its page byte and its 8 colour
    // numbers, which repeat every 8 pixels.
    struct FillLook {
        uint8_t bits = 0;
        uint64_t shade = 0;
    };
    FillLook fill_look(int y) const;
    // In the copy write mode every byte column of a row is drawn alike: the
    // page byte and the 8 colour numbers are worked out once per row.
    static uint8_t dither_byte(int c, int y) { return DITHER_BYTES[c & 15][y & 3]; }
    // Pixels x1..x2 of row y (within the clip) take the bits of `bits` at
    // their column mod 8, and the colour numbers byte k of `shade` at column
    // mod 8 == k.
    void copy_span(int x1, int x2, int y, uint8_t bits, uint64_t shade) {
        uint8_t* row = page() + byte_of(0, y);
        uint8_t* sh = shadow.data() + size_t(y) * W;  // a row starts on a multiple of 8
        int b1 = x1 >> 3, b2 = x2 >> 3;
        if (b1 != b2) {
            copy_bytes(row, sh, x1, x2, bits, shade);
            return;
        }
        uint8_t mask = uint8_t((0xFF >> (x1 & 7)) & (0xFF << (7 - (x2 & 7))));
        row[b1] = uint8_t((row[b1] & ~mask) | (bits & mask));
        merge8(sh + 8 * b1, byte_range(x1 & 7, x2 & 7), shade);
    }
    // The same for a span over more than one byte column, given its row of
    // the page and of the colour store.
    [[gnu::noinline]] static void copy_bytes(uint8_t* row, uint8_t* sh, int x1, int x2, uint8_t bits, uint64_t shade);
    // Pixels x1..x2 of row y, clipped here, all of level `on` and colour c,
    // as dot() draws them in the copy mode.
    void solid_span(int x1, int x2, int y, bool on, int c);
    // The box l..r by t..b, clipped here, likewise (upright lines).
    void solid_column(int l, int r, int t, int b, bool on, int c);
    void clear_page() {
        std::memset(page(), 0, 0x8000);
        std::fill(shadow.begin(), shadow.end(), 0);
    }

    // ---- mode, values, view port, windows (state.cpp) ----
    void reset_values();
    void enter_graph();
    void leave_graph(const Regs& caller);
    void set_view(Rect r);
    uint16_t open_window(FarPtr rec, Regs& r);
    void draw_window(Window& w);
    Window* window(uint16_t number);
    uint16_t close_window(uint16_t number);
    uint16_t select_window(uint16_t number);
    uint16_t clear_window(uint16_t number);
    void redraw_windows();

    // ---- primitives (primitives.cpp) ----
    uint16_t style_mask() const;
    void line(int x1, int y1, int x2, int y2, int c);
    void rect_outline(Rect r, int c);
    void rect_fill(Rect r);
    uint16_t poly(FarPtr list, uint8_t mode);
    void poly_fill(const std::vector<std::pair<int, int>>& pts);
    void ellipse(int cx, int cy, int rw, int rh, int s, int e, int kind, bool fill);
    void flood(int x, int y, int border);

    // ---- images (images.cpp) ----
    static long image_size(Rect r);
    uint16_t get_image(Rect r, FarPtr buf);
    void remember_capture(FarPtr buf, const uint8_t* p, size_t n, int w, int h, std::vector<uint8_t> sh);
    uint16_t put_image(int x0, int y0, FarPtr buf, uint16_t ops);

    // ---- text (text.cpp) ----
    void glyph(const uint8_t* g, int gw, int bytes_per_row, int x0, int cw, int chh);
    // Bits a..b-1 of a word (0 <= a, b <= 64; none when a >= b).
    static uint64_t columns(int a, int b);
    // The page's dots x0 .. x0+n-1 (n <= 64) of an on-screen row y as bit
    // x - x0; dots off the screen's sides are 0.
    uint64_t row_dots(int x0, int n, int y);
    const uint8_t* hanzi_of(uint8_t b1, uint8_t b2) const;
    const uint8_t* ascii_of(uint8_t ch) const;
    void draw_char(uint16_t code, bool wide);
    void draw_string(FarPtr s);
    uint16_t draw_symbol(uint16_t symbol);
    void set_font(const FONT& f);
    uint16_t font_dot(const GS_FONT_DOT_BLOCK& b);
};

}  // namespace pc::services::gfx
