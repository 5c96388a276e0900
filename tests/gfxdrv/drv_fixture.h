// A fresh machine with the text driver resident, and ways to look at what it
// shows: glyph cells of the page, the text copy, the BIOS data area.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "gfxdrv/gfxdrv_data.h"
#include "tests/support/pc_fixture.h"

namespace drvtest {

using Rows = std::array<uint8_t, 14>;

inline std::vector<uint8_t> data_file(const std::string& name) {
    std::vector<uint8_t> v;
    if (FILE* f = std::fopen((testpc::data_dir() + "/" + name).c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) v.push_back(uint8_t(c));
        std::fclose(f);
    }
    return v;
}

// The reference glyphs, straight from the data files.
inline Rows font_glyph(uint8_t b) {
    static const std::vector<uint8_t> font = data_file("font8x14.bin");
    Rows r{};
    for (int i = 0; i < 14; i++) r[i] = font.at(14 * b + i);
    return r;
}
inline std::array<uint8_t, 32> hanzi16(uint16_t code) {
    static const std::vector<uint8_t> font = data_file("hanzi16.bin");
    std::array<uint8_t, 32> m{};
    size_t rec = size_t((code >> 8) - 0xA1) * 94 + ((code & 0xFF) - 0xA1);
    for (int i = 0; i < 32; i++) m[i] = font.at(rec * 32 + i);
    return m;
}
// One half (0 left, 1 right) of a 16-row matrix squeezed to 14 rows: rows
// 0|1, 2, 3, 4, 5|6, 7, 8, 9, 10|11, 12, 13, 14, 15 and a blank row.
inline Rows squeezed(const std::array<uint8_t, 32>& m, int half) {
    auto at = [&](int y) { return m[2 * y + half]; };
    return Rows{uint8_t(at(0) | at(1)), at(2), at(3), at(4), uint8_t(at(5) | at(6)), at(7), at(8), at(9),
                uint8_t(at(10) | at(11)), at(12), at(13), at(14), at(15), 0};
}
inline Rows blank() { return Rows{}; }
inline Rows with_attr(Rows g, uint8_t a) {
    for (int i = 0; i < 13; i++) g[i] ^= a == 0x70 ? 0xFF : 0;
    g[13] ^= (a == 0x70 || a == 0x01) ? 0xFF : 0;
    return g;
}
inline Rows cursor_over(Rows g, int height) {
    for (int i = 14 - height; i < 14; i++) g[i] ^= 0xFF;
    return g;
}

struct Driver {
    testpc::PC pc;
    int install_code = -1;

    explicit Driver(bool install = true) {
        if (install) install_code = pc.run_program("GFXDRV");
    }
    pc::Machine& m() { return *pc.m; }

    pc::Regs int10(pc::Regs r) {
        pc.m->interrupt(0x10, r);
        return r;
    }
    pc::Regs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        pc::Regs r;
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        return int10(r);
    }
    void tty(const std::string& s) {
        for (unsigned char c : s) call(0x0E00 | c, 0x0007);
    }
    void goto_rc(int row, int col) { call(0x0200, 0, 0, uint16_t((row << 8) | col)); }

    // Pixel byte of the graphics page at pixel row y, byte column x.
    uint8_t px(int y, int x) { return m().rb(pc::Hgc::row_linear(0xB800, y) + uint32_t(x)); }
    Rows cell(int row, int col) {
        Rows r{};
        for (int i = 0; i < 14; i++) r[i] = px(14 * row + i, col);
        return r;
    }
    Rows status_cell(int row, int col) {
        Rows r{};
        for (int i = 0; i < 14; i++) r[i] = px(358 + 14 * row + i, col);
        return r;
    }
    std::vector<uint8_t> page() {
        std::vector<uint8_t> v(0x8000);
        m().read(pc::FarPtr(0xB800, 0), v.data(), v.size());
        return v;
    }

    pc::FarPtr display_info() {
        pc::Regs r = call(0xDC02, 0, 0);
        return pc::FarPtr(r.es, r.bx);
    }
    // The driver's resident record (its display record is a field of it).
    GfxdrvData& data() {
        pc::FarPtr di = display_info();
        return *reinterpret_cast<GfxdrvData*>(m().host(di, 1) - offsetof(GfxdrvData, display_info));
    }
    // text_shadow word of a cell, through the far address the driver hands out.
    uint16_t shadow(int row, int col) {
        pc::FarPtr di = display_info();
        pc::FarPtr ts(m().rw(di + 12), m().rw(di + 10));
        return m().rw(ts + uint32_t(2 * (row * 80 + col)));
    }
    uint8_t flag(int row, int col) { return data().cell_flags[row * 80 + col]; }
    uint16_t bda_w(uint16_t off) { return m().rw(pc::FarPtr(0x40, off)); }
    uint8_t bda_b(uint16_t off) { return m().rb(pc::FarPtr(0x40, off)); }
    uint16_t cursor() { return call(0x0300).dx; }
};

// A handler below the driver that records what reaches it.
struct Below {
    std::vector<pc::Regs> seen;
    void install(pc::Machine& m) {
        pc::FarPtr old = m.vector(0x10);
        pc::FarPtr at(0xE000, 0x0010);
        m.place_handler(at, [this, &m, old](pc::Regs& r) {
            seen.push_back(r);
            m.call_far(old, r);
        });
        m.set_vector(0x10, at);
    }
};

}  // namespace drvtest
