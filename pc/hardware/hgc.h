// Hercules-compatible monochrome graphics card: CRTC index/data (3B4h/3B5h),
// mode control (3B8h), status (3BAh) and configuration (3BFh). Video memory
// is the machine's B0000h-BFFFFh; the card only decides what is displayed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine/machine.h"

namespace pc {

class Hgc : public PortDevice {
public:
    static constexpr int WIDTH = 640;
    static constexpr int HEIGHT = 400;
    static constexpr uint16_t PAGE0_SEG = 0xB000;
    static constexpr uint16_t PAGE1_SEG = 0xB800;
    // Text mode: 80 x 25 cells of 9 x 14 dots from the 8 x 14 character ROM.
    static constexpr int TEXT_COLS = 80, TEXT_ROWS = 25, CELL_W = 9, CELL_H = 14;
    static constexpr int TEXT_WIDTH = TEXT_COLS * CELL_W, TEXT_HEIGHT = TEXT_ROWS * CELL_H;

    explicit Hgc(Machine& m);
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    uint8_t mode_control() const { return mode_; }
    uint8_t config() const { return config_; }
    uint8_t crtc(int i) const { return crtc_[size_t(i) & 31]; }
    bool graphics() const { return (mode_ & 0x02) != 0; }
    bool display_on() const { return (mode_ & 0x08) != 0; }
    // Segment of the page being displayed.
    uint16_t display_seg() const { return (mode_ & 0x80) ? PAGE1_SEG : PAGE0_SEG; }

    // The screen as displayed, one byte per pixel (1 lit, 0 dark), 640 x 400.
    // Graphics mode decodes the banked page; text mode shows a blank screen.
    void snapshot(std::array<uint8_t, WIDTH * HEIGHT>& out) const;
    // The picture on the screen in either mode, one byte per dot (1 lit):
    // 640 x 400 in graphics mode, 720 x 350 in text mode (a dark screen of
    // that size while the display is off).
    void picture(std::vector<uint8_t>& out, int& w, int& h) const;
    // The character ROM: 256 glyphs of 14 rows, bit 7 the leftmost dot.
    static constexpr size_t FONT_BYTES = 256 * CELL_H;
    void set_font(const std::vector<uint8_t>& glyphs);
    // Linear address of pixel row y of a banked page at seg.
    static uint32_t row_linear(uint16_t seg, int y) {
        return Machine::linear(seg, 0) + uint32_t(y & 3) * 0x2000 + uint32_t(y >> 2) * 80;
    }

private:
    Machine& m_;
    std::array<uint8_t, 32> crtc_{};
    uint8_t index_ = 0;
    uint8_t mode_ = 0x00;
    uint8_t config_ = 0x00;
    uint8_t status_ = 0;
    std::array<uint8_t, 256 * CELL_H> font_{};
};

}  // namespace pc
