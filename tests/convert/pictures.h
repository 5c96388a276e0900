// Pictures compared as a person would: grey pages in blocks.
#pragma once

#include <png.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tbtest {

struct Gray {
    unsigned w = 0, h = 0;
    std::vector<uint8_t> px;
};
inline Gray gray(const std::string& path) {
    Gray g;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return g;
    img.format = PNG_FORMAT_GRAY;
    png_color white{255, 255, 255};
    g.px.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, &white, g.px.data(), 0, nullptr)) return {};
    g.w = img.width, g.h = img.height;
    return g;
}

// Compared in blocks of 4x4 pixels (renderers smooth glyph edges each their
// own way): the share of blocks whose mean differs clearly, and the share of
// a's blocks that hold ink.
inline std::pair<double, double> difference(const Gray& a, const Gray& b) {
    unsigned w = std::min(a.w, b.w) / 4, h = std::min(a.h, b.h) / 4;
    size_t differ = 0, ink = 0;
    for (unsigned by = 0; by < h; ++by)
        for (unsigned bx = 0; bx < w; ++bx) {
            int sa = 0, sb = 0;
            for (unsigned y = 4 * by; y < 4 * by + 4; ++y)
                for (unsigned x = 4 * bx; x < 4 * bx + 4; ++x)
                    sa += a.px[size_t(y) * a.w + x], sb += b.px[size_t(y) * b.w + x];
            differ += std::abs(sa - sb) / 16 > 64;
            ink += sa / 16 < 192;
        }
    return {double(differ) / (w * h), double(ink) / (w * h)};
}

}  // namespace tbtest
