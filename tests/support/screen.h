// The graphics page as a test sees it: 640 x 400 pixels, 1 lit and 0 dark,
// with the looks a test makes at it (a pixel, the lit pixels or the
// differences in a box) and a way to keep it as a picture.
#pragma once

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pc/hardware/hgc.h"
#include "pc/machine/machine.h"

namespace testpc {

struct Screen {
    static constexpr int W = pc::Hgc::WIDTH, H = pc::Hgc::HEIGHT;
    std::array<uint8_t, W * H> px{};

    uint8_t& operator[](size_t i) { return px[i]; }
    uint8_t operator[](size_t i) const { return px[i]; }
    uint8_t* data() { return px.data(); }
    const uint8_t* data() const { return px.data(); }
    static constexpr size_t size() { return size_t(W) * H; }
    auto begin() const { return px.begin(); }
    auto end() const { return px.end(); }
    bool operator==(const Screen& o) const { return px == o.px; }

    // The pixel at (x, y); 0 outside the page.
    int at(int x, int y) const { return (x < 0 || y < 0 || x >= W || y >= H) ? 0 : px[size_t(y) * W + size_t(x)] != 0; }
    // Lit pixels in the box (corners inclusive).
    int lit(int l, int t, int r, int b) const {
        int n = 0;
        for (int y = t; y <= b; y++)
            for (int x = l; x <= r; x++) n += at(x, y);
        return n;
    }
    // Pixels that differ from o in the box (corners inclusive).
    int differ(const Screen& o, int l = 0, int t = 0, int r = W - 1, int b = H - 1) const {
        int n = 0;
        for (int y = t; y <= b; y++)
            for (int x = l; x <= r; x++) n += at(x, y) != o.at(x, y);
        return n;
    }
    bool same_box(const Screen& o, int l, int t, int r, int b) const { return differ(o, l, t, r, b) == 0; }
};

inline Screen snapshot(pc::Machine& m) {
    Screen s;
    m.hgc().snapshot(s.px);
    return s;
}

// Points that differ between two screens.
inline std::vector<std::pair<int, int>> diff(const Screen& a, const Screen& b) {
    std::vector<std::pair<int, int>> d;
    for (int y = 0; y < Screen::H; y++)
        for (int x = 0; x < Screen::W; x++)
            if (a.at(x, y) != b.at(x, y)) d.emplace_back(x, y);
    return d;
}

// The box around the pixels that differ, for failure messages.
inline std::string diff_box(const Screen& a, const Screen& b) {
    int l = Screen::W, t = Screen::H, r = -1, bt = -1;
    for (auto [x, y] : diff(a, b)) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), bt = std::max(bt, y);
    if (r < 0) return "no difference";
    return "differences in (" + std::to_string(l) + "," + std::to_string(t) + ")-(" + std::to_string(r) + "," +
           std::to_string(bt) + ")";
}

// A P4 PBM of the page (as --shot and "shot:NAME.pbm" write it); an empty
// screen for bytes that are not one.
inline Screen read_pbm(const std::string& bytes) {
    Screen s{};
    const std::string head = "P4\n640 400\n";
    if (bytes.size() != head.size() + size_t(Screen::W) * Screen::H / 8 || bytes.compare(0, head.size(), head) != 0)
        return s;
    for (size_t i = 0; i < s.size(); i++)
        s[i] = !((uint8_t(bytes[head.size() + i / 8]) >> (7 - i % 8)) & 1);  // a 0 bit is lit
    return s;
}

// Writes the screen as a grey PNG (lit white), for a person to look at.
inline bool write_png(const Screen& s, const std::string& file) {
    FILE* f = fopen(file.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, Screen::W, Screen::H, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(Screen::W);
    for (int y = 0; y < Screen::H; y++) {
        for (int x = 0; x < Screen::W; x++) row[size_t(x)] = s.at(x, y) ? 255 : 0;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

// A picture write_png wrote (or any 640 x 400 PNG: a pixel is lit when its
// grey level, or its first channel, is above half); false when the file is
// missing or of another size.
inline bool read_png(const std::string& file, Screen& s) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, file.c_str())) return false;
    if (int(img.width) != Screen::W || int(img.height) != Screen::H) {
        png_image_free(&img);
        return false;
    }
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(Screen::size());
    if (!png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr)) return false;
    for (size_t i = 0; i < grey.size(); i++) s[i] = grey[i] > 127;
    return true;
}

}  // namespace testpc
