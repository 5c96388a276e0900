// The service's image calls: GetImage, PutImage and ImageSize in the
// service's image format, and the colour numbers kept with recent captures.
#include "pc/services/graphics/service.h"

namespace pc::services::gfx {

namespace {

// 32-bit FNV-1a hash, wrapping on overflow. It lets PutImage tell whether a block still holds the
// bytes that GetImage wrote there.
uint32_t checksum(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

// Both edges belong to the rectangle, hence the + 1. Columns 0..8 and rows 0..1 give w = 9, two
// bytes a row, and 6 + 2 * 2 = 10 bytes.
long Service::image_size(Rect r) {
    long w = long(r.r) - r.l + 1, h = long(r.b) - r.t + 1;
    return 6 + (w + 7) / 8 * h;
}

uint16_t Service::get_image(Rect r, FarPtr buf) {
    long size = image_size(r);
    if (size > 0xFFFF) return REFUSED;
    int w = r.r - r.l + 1, h = r.b - r.t + 1, rb = (w + 7) / 8;
    // Built here and copied out through the byte accessors, so that a
    // block running over the end of memory goes on at 0000:0000.
    std::vector<uint8_t> out(static_cast<size_t>(size));
    uint8_t* p = out.data();
    // One colour entry per pixel, row by row without padding. Pixels off the screen stay UNKNOWN
    // here and clear in the image.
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

void Service::remember_capture(FarPtr buf, const uint8_t* p, size_t n, int w, int h, std::vector<uint8_t> sh) {
    uint32_t lin = buf.linear();
    // A new capture replaces the one kept for the same address, so an address has at most one
    // entry.
    captures.erase(std::remove_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.lin == lin; }),
                   captures.end());
    captures.push_back(Capture{lin, checksum(p, n), w, h, std::move(sh)});
    // Keep the memory bounded: the most recent captures, up to about 2 MB.
    size_t total = 0;
    // Walks from the newest capture back and, at the first one over a limit, drops it and all
    // older ones; with 33 small captures the oldest goes. The newest survives, since a 65535-byte
    // image holds at most 524232 pixels, well under the limit.
    for (size_t i = captures.size(); i-- > 0;) {
        total += captures[i].shadow.size();
        if (total > (2u << 20) || captures.size() - i > 32) {
            captures.erase(captures.begin(), captures.begin() + long(i) + 1);
            break;
        }
    }
}

uint16_t Service::put_image(int x0, int y0, FarPtr buf, uint16_t ops) {
    if (ops > 4) return REFUSED;
    uint8_t hd[6];
    m.read(buf, hd, 6);
    int w = hd[0] | (hd[1] << 8), h = hd[2] | (hd[3] << 8), bpp = hd[4] | (hd[5] << 8);
    if (bpp != 1 || w == 0 || h == 0) return REFUSED;
    long size = 6 + long(w + 7) / 8 * h;
    if (size > 0xFFFF) return REFUSED;
    int rb = (w + 7) / 8;
    // The image is read in place when it lies below 1 MiB and apart from the
    // page; otherwise from a copy (it may wrap, or be drawn over itself).
    std::vector<uint8_t> in;
    const uint8_t* p;
    uint32_t lin = (uint32_t(buf.seg) << 4) + buf.off;
    if (lin < Machine::MEM_SIZE && size_t(size) <= Machine::MEM_SIZE - lin &&
        (lin + uint32_t(size) <= PAGE_LIN || lin >= PAGE_LIN + 0x8000)) {
        p = m.raw() + lin;
    } else {
        in.resize(static_cast<size_t>(size));
        m.read(buf, in.data(), in.size());
        p = in.data();
    }
    const Capture* cap = nullptr;
    if (ops == 0) {
        for (auto& c : captures)
            if (c.lin == buf.linear() && c.w == w && c.h == h && c.sum == checksum(p, size_t(size))) cap = &c;
    }
    if (ops == 1) {
        // Exclusive-or flips the page's dots under the image's lit ones and
        // leaves the colour numbers as they are.
        // A byte of the image covers two page bytes, shifted by x0 mod 8.
        int l = std::max(x0, clip.l), r = std::min(x0 + w - 1, clip.r);
        if (l > r) return OK;
        const int shift = ((x0 % 8) + 8) % 8, first = (x0 - shift) / 8;  // x0 = 8 first + shift
        const int bl = l >> 3, br = r >> 3;
        const uint8_t lmask = uint8_t(0xFF >> (l & 7)), rmask = uint8_t(0xFF << (7 - (r & 7)));
        uint8_t* pg = page();
        for (int yy = 0; yy < h; yy++) {
            int y = y0 + yy;
            if (y < clip.t || y > clip.b) continue;
            const uint8_t* row = p + 6 + size_t(yy) * rb;
            uint8_t* out = pg + byte_of(0, y);
            for (int xb = 0; xb < rb; xb++) {
                unsigned bits = unsigned(row[xb]) << (8 - shift);  // page bytes first + xb (high), + 1 (low)
                for (int half = 0; half < 2; half++) {
                    int b = first + xb + half;
                    if (b < bl || b > br) continue;
                    uint8_t flip = uint8_t(half == 0 ? bits >> 8 : bits);
                    if (b == bl) flip &= lmask;
                    if (b == br) flip &= rmask;
                    out[b] ^= flip;
                }
            }
        }
        return OK;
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

}  // namespace pc::services::gfx
