// The service's drawing primitives: pixels, lines and outlines, filled
// rectangles and polygons, the ellipse family and the flood fill.
#include <cmath>
#include <cstdlib>

#include "pc/services/graphics/service.h"

namespace pc::services::gfx {

namespace {

bool angle_in(double a, int s, int e) {
    if (e - s >= 360 || s - e >= 360) return true;
    int sn = ((s % 360) + 360) % 360, en = ((e % 360) + 360) % 360;
    if (s != e && sn == en) return true;
    if (sn <= en) return a >= sn - 1e-9 && a <= en + 1e-9;
    return a >= sn - 1e-9 || a <= en + 1e-9;
}

double angle_of(double dx, double dy, int rw, int rh) {
    // Counter-clockwise from 3 o'clock, y downward, in the circle the
    // ellipse is stretched from, so that angles mean the same on both radii.
    double a = std::atan2(-dy / std::max(rh, 1), dx / std::max(rw, 1)) * 180.0 / M_PI;
    return a < 0 ? a + 360.0 : a;
}

// Outline points of an ellipse with radii rw, rh around (cx, cy).
void ellipse_points(int cx, int cy, int rw, int rh, std::vector<std::pair<int, int>>& out) {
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

}  // namespace

void Service::copy_bytes(uint8_t* row, uint8_t* sh, int x1, int x2, uint8_t bits, uint64_t shade) {
    int b1 = x1 >> 3, b2 = x2 >> 3;
    uint8_t first = uint8_t(0xFF >> (x1 & 7)), last = uint8_t(0xFF << (7 - (x2 & 7)));
    row[b1] = uint8_t((row[b1] & ~first) | (bits & first));
    merge8(sh + 8 * b1, byte_range(x1 & 7, 7), shade);
    for (int b = b1 + 1; b < b2; b++) {
        row[b] = bits;
        std::memcpy(sh + 8 * b, &shade, 8);
    }
    row[b2] = uint8_t((row[b2] & ~last) | (bits & last));
    merge8(sh + 8 * b2, byte_range(0, x2 & 7), shade);
}

void Service::solid_span(int x1, int x2, int y, bool on, int c) {
    if (y < clip.t || y > clip.b) return;
    x1 = std::max(x1, clip.l);
    x2 = std::min(x2, clip.r);
    if (x1 > x2) return;
    copy_span(x1, x2, y, on ? 0xFF : 0x00, BYTES_OF[0xFF] * uint8_t((on ? 0x10 : 0) | (c & 15)));
}

void Service::solid_column(int l, int r, int t, int b, bool on, int c) {
    l = std::max(l, clip.l), r = std::min(r, clip.r);
    t = std::max(t, clip.t), b = std::min(b, clip.b);
    if (l > r || t > b) return;
    if ((l >> 3) != (r >> 3)) {
        for (int y = t; y <= b; y++) solid_span(l, r, y, on, c);
        return;
    }
    // Within one byte column: one byte mask and one word of colour numbers
    // a row.
    uint8_t mask = uint8_t((0xFF >> (l & 7)) & (0xFF << (7 - (r & 7))));
    uint64_t value = BYTES_OF[0xFF] * uint8_t((on ? 0x10 : 0) | (c & 15));
    uint64_t value_mask = byte_range(l & 7, r & 7);
    // Row by row within each of the page's four banks (rows y mod 4): the
    // next row of a bank is 80 bytes on.
    for (int y0 = t; y0 <= std::min(b, t + 3); y0++) {
        uint8_t* pg = page() + byte_of(l, y0);
        uint8_t* sh = shadow.data() + size_t(y0) * W;
        size_t rows = size_t((b - y0) / 4 + 1);
        if (l == r) {
            // One pixel wide: one dot and one colour number a row.
            for (size_t k = 0; k < rows; k++) {
                uint8_t& byte = pg[80 * k];
                byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
                sh[4 * W * k + size_t(l)] = uint8_t(value);
            }
        } else {
            for (size_t k = 0; k < rows; k++) {
                uint8_t& byte = pg[80 * k];
                byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
                merge8(sh + 4 * W * k + 8 * size_t(l >> 3), value_mask, value);
            }
        }
    }
}

Service::FillLook Service::fill_look(int y) const {
    // The pattern is fixed to byte columns and the dither repeats every 4
    // pixels: one byte and 8 colour numbers serve the whole row. A dot takes
    // the fill colour where the pattern is set, else the background colour,
    // and is lit where that colour's dither is.
    uint8_t p = pattern()[y & 7];
    uint8_t fc = uint8_t(v.FillColor & 15), bc = uint8_t(v.BkColor & 15);
    uint8_t bits = uint8_t((p & dither_byte(fc, y)) | (~p & dither_byte(bc, y)));
    return FillLook{bits, BYTES_OF[bits] * 0x10 | BYTES_OF[p] * fc | BYTES_OF[uint8_t(~p)] * bc};
}

void Service::fill_span(int x1, int x2, int y) {
    if (y < clip.t || y > clip.b) return;
    x1 = std::max(x1, clip.l);
    x2 = std::min(x2, clip.r);
    if (x1 > x2) return;
    if (!copy_mode()) {
        for (int x = x1; x <= x2; x++) fill_dot(x, y);
        return;
    }
    FillLook look = fill_look(y);
    copy_span(x1, x2, y, look.bits, look.shade);
}

uint16_t Service::style_mask() const {
    switch (v.LineStyle) {
    case 1: return 0xAAAA;  // dotted
    case 2: return 0xFF18;  // dash and dot
    case 3: return 0xF0F0;  // dashed
    default: return 0xFFFF;
    }
}

void Service::line(int x1, int y1, int x2, int y2, int c) {
    long dx = std::labs(long(x2) - x1), dy = -std::labs(long(y2) - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int width = std::clamp(int(v.LineWidth), 1, 15);
    if (width % 2 == 0) width++;
    int half = width / 2;
    if (copy_mode() && style_mask() == 0xFFFF && (y1 == y2 || x1 == x2)) {
        // Level and upright solid lines are rows of spans: the same dots as
        // the walk below puts, each once.
        bool on = (c & 15) != 0;
        if (y1 == y2) {
            for (int k = -half; k <= half; k++) solid_span(std::min(x1, x2), std::max(x1, x2), y1 + k, on, c);
        } else {
            solid_column(x1 - half, x1 + half, std::min(y1, y2), std::max(y1, y2), on, c);
        }
        return;
    }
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

void Service::rect_outline(Rect r, int c) {
    // Thick edges are centred on the outline; the top and bottom edges
    // reach over the side edges' outer halves, so that the corners close.
    int width = std::clamp(int(v.LineWidth), 1, 15);
    int half = (width % 2 == 0 ? width + 1 : width) / 2;
    line(r.l - half, r.t, r.r + half, r.t, c);
    line(r.r, r.t, r.r, r.b, c);
    line(r.r + half, r.b, r.l - half, r.b, c);
    line(r.l, r.b, r.l, r.t, c);
}

void Service::rect_fill(Rect r) {
    Rect a = intersect(r, clip);
    if (a.empty()) return;
    if (!copy_mode()) {
        for (int y = a.t; y <= a.b; y++) fill_span(a.l, a.r, y);
        return;
    }
    // Eight rows' looks serve every row.
    FillLook looks[8];
    for (int k = 0; k < 8 && a.t + k <= a.b; k++) looks[(a.t + k) & 7] = fill_look(a.t + k);
    for (int y = a.t; y <= a.b; y++) copy_span(a.l, a.r, y, looks[y & 7].bits, looks[y & 7].shade);
}

void Service::poly_fill(const std::vector<std::pair<int, int>>& pts) {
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


// The caller's point list: a count, then the points; mode 1 fills the
// polygon, 2 leaves it open, any other closes its outline.
uint16_t Service::poly(FarPtr list, uint8_t mode) {
    GS_POLY_HEAD head;
    m.read(list, &head, sizeof head);
    int n = head.count;
    if (n < 1 || n > MAX_POLY_POINTS) return REFUSED;
    std::vector<GS_POINT> raw(static_cast<size_t>(n));
    m.read(list + sizeof head, raw.data(), raw.size() * sizeof(GS_POINT));
    std::vector<std::pair<int, int>> pts;
    for (auto& p : raw) pts.push_back({p.x, p.y});
    if (mode == 1) poly_fill(pts);
    size_t segs = mode == 2 ? pts.size() - 1 : pts.size();
    if (pts.size() == 1) dot(pts[0].first, pts[0].second, v.Color);
    else
        for (size_t i = 0; i < segs; i++) {
            auto a = pts[i], b = pts[(i + 1) % pts.size()];
            line(a.first, a.second, b.first, b.second, v.Color);
        }
    return OK;
}

void Service::ellipse(int cx, int cy, int rw, int rh, int s, int e, int kind, bool fill) {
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

// Every pixel 4-connected to (x, y) within the view port and not of the
// border colour, found as runs along rows. Each run is painted as soon as it
// is found: its pixels are marked seen first, and a seen pixel is never
// tested again, so painted dots do not change what counts as border.
void Service::flood(int x, int y, int border) {
    if (!inside(x, y)) return;
    border &= 15;
    if (colour_at(x, y) == border) return;
    if (flood_seen.empty()) flood_seen.assign(size_t(W) * H, 0);
    if (++flood_stamp == 0) {
        std::fill(flood_seen.begin(), flood_seen.end(), 0);
        flood_stamp = 1;
    }
    const uint16_t stamp = flood_stamp;
    uint16_t* seen = flood_seen.data();
    const uint8_t* sh = shadow.data();
    const uint8_t* pg = page();
    const auto& is_border = COLOUR_IS[size_t(border)];
    // A row's stamps, colour numbers and page bytes.
    struct Row {
        uint16_t* seen;
        const uint8_t* sh;
        const uint8_t* pg;
    };
    auto row = [&](int py) {
        size_t at = size_t(py) * W;
        return Row{seen + at, sh + at, pg + byte_of(0, py)};
    };
    auto open = [&](const Row& rw, int px) {
        if (rw.seen[px] == stamp) return false;
        int b = (rw.pg[px >> 3] >> (7 - (px & 7))) & 1;
        return !is_border[size_t(b)][rw.sh[px]];
    };
    // In the copy mode a run is painted with its row's look, worked out once
    // for each row mod 8 that the fill reaches.
    const bool copy = copy_mode();
    FillLook looks[8];
    uint8_t have_look = 0;
    auto& todo = flood_todo;
    todo.clear();
    todo.push_back({x, y});
    while (!todo.empty()) {
        auto [px, py] = todo.back();
        todo.pop_back();
        const Row here = row(py);
        if (here.seen[px] == stamp) continue;
        // The run, its pixels marked seen as it grows (the tests further
        // along the row do not look at them).
        int l = px, r = px;
        here.seen[px] = stamp;
        while (l > clip.l && open(here, l - 1)) here.seen[--l] = stamp;
        while (r < clip.r && open(here, r + 1)) here.seen[++r] = stamp;
        // The open stretches of the rows above and below, one start each.
        auto look_at = [&](int ny) {
            const Row next = row(ny);
            for (int i = l; i <= r; i++) {
                if (!open(next, i)) continue;
                todo.push_back({i, ny});
                while (i < r && open(next, i + 1)) i++;
            }
        };
        if (py > clip.t) look_at(py - 1);
        if (py < clip.b) look_at(py + 1);
        if (!copy) {
            fill_span(l, r, py);
            continue;
        }
        FillLook& look = looks[py & 7];
        if (!((have_look >> (py & 7)) & 1)) {
            look = fill_look(py);
            have_look = uint8_t(have_look | (1 << (py & 7)));
        }
        copy_span(l, r, py, look.bits, look.shade);
    }
}

}  // namespace pc::services::gfx
