// Shared helpers of the picture and title tests: the globals a test program
// needs, the console text, the banked page as bits, PNG pictures as bits, and
// a recorder of the graphics calls raised through INT 10h.
#pragma once

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgraph/cgraph.h"
#include "pcxherc/pcxherc.h"
#include "tests/support/pc_fixture.h"
#include "title/title.h"
#include "tool/tool.h"

namespace tt_test {

// The globals of the title, toolkit and picture reader.
using Context = dosrt::Context<tt, tk, ih>;

// Everything written to the console from now on.
struct Console {
    std::string text;
    explicit Console(pc::Machine& m) {
        m.dos().set_console_mirror([this](uint8_t c) { text += char(c); });
    }
};

// A picture as rows of lit (1) and dark (0) pixels.
struct Bits {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    int at(int x, int y) const { return px[size_t(y) * w + x]; }
};

inline Bits read_png(const std::string& file) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    Bits b;
    if (!png_image_begin_read_from_file(&img, file.c_str())) return b;
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return b;
    b.w = int(img.width);
    b.h = int(img.height);
    for (uint8_t v : buf) b.px.push_back(v >= 128 ? 1 : 0);
    return b;
}

// Pixel (x, y) of the banked page at B800h, read from memory.
inline int page_pixel(pc::Machine& m, int x, int y) {
    return (m.rb(pc::Hgc::row_linear(0xB800, y) + uint32_t(x / 8)) >> (7 - x % 8)) & 1;
}

// One graphics call as the service saw it.
struct Call {
    uint16_t fn, bx, dx;
    std::vector<uint16_t> block;  // words at ES:BX where the call has them
    OPERATE_VALUE value{};        // for SetGraphCurrentValue
    uint64_t at_us;
    std::string text;             // for DrawString
};

// Takes over INT 10h: records every AX = DC00h call and answers ImageSize;
// passes the call on to the handler before it when chain is set.
struct Recorder {
    std::vector<Call> calls;
    pc::FarPtr old;
    bool chain;
    Recorder(pc::Machine& m, bool chain_on) : chain(chain_on) {
        old = m.vector(0x10);
        pc::FarPtr at(0xF000, 0xD000);
        m.place_handler(
            at,
            [this, &m](pc::Regs& r) {
                if (r.ax == 0xDC00) {
                    Call c{r.cx, r.bx, r.dx, {}, {}, m.now_us(), {}};
                    int words = 0;
                    switch (r.cx) {
                    case GS_LINE: case GS_SET_VIEW_PORT: case GS_IMAGE_SIZE: words = 4; break;
                    case GS_RECTANGLE: words = 5; break;
                    case GS_ELLIPSE: case GS_GET_IMAGE: words = 6; break;
                    case GS_FLOOD_FILL: words = 3; break;
                    case GS_PUT_IMAGE: words = 4; break;
                    case GS_POLY: words = 1 + 2 * m.rw(r.es_bx()); break;
                    }
                    for (int i = 0; i < words; i++) c.block.push_back(m.rw(r.es_bx() + uint32_t(2 * i)));
                    if (r.cx == GS_SET_CURRENT_VALUE) m.read(r.es_bx(), &c.value, sizeof c.value);
                    if (r.cx == GS_DRAW_STRING) c.text = m.str(r.es_bx());
                    calls.push_back(c);
                    if (!chain) {
                        if (r.cx == GS_IMAGE_SIZE) r.dx = 600;
                        return;
                    }
                }
                m.call_far(old, r);
            },
            "test int10 recorder");
        m.set_vector(0x10, at);
    }
    // The strings drawn, each with the text position set before it.
    std::vector<std::pair<std::pair<int, int>, std::string>> texts() const {
        std::vector<std::pair<std::pair<int, int>, std::string>> v;
        int x = 0, y = 0;
        for (auto& c : calls) {
            if (c.fn == GS_SET_XY) x = int16_t(c.bx), y = int16_t(c.dx);
            if (c.fn == GS_DRAW_STRING) v.push_back({{x, y}, c.text});
        }
        return v;
    }
    std::vector<Call> of(uint16_t fn) const {
        std::vector<Call> v;
        for (auto& c : calls)
            if (c.fn == fn) v.push_back(c);
        return v;
    }
};

}  // namespace tt_test
