#include "pc/hardware/hgc.h"

namespace pc {

Hgc::Hgc(Machine& m) : m_(m) {
    for (uint16_t p : {0x3B4, 0x3B5, 0x3B8, 0x3B9, 0x3BA, 0x3BF}) m.attach(p, this);
}

uint8_t Hgc::in(uint16_t port) {
    switch (port) {
    case 0x3B4: return index_;
    case 0x3B5: return crtc_[index_ & 31];
    case 0x3BA:
        // Retrace bits change from one read to the next, as polling code expects.
        status_ ^= 0x81;
        return uint8_t(status_ | 0x70);
    default: return 0xFF;
    }
}

void Hgc::out(uint16_t port, uint8_t v) {
    switch (port) {
    case 0x3B4: index_ = v; break;
    case 0x3B5: crtc_[index_ & 31] = v; break;
    case 0x3B8:
        // Graphics and the second page need the configuration switch to allow them.
        if (!(config_ & 0x01)) v &= uint8_t(~0x02);
        if (!(config_ & 0x02)) v &= uint8_t(~0x80);
        mode_ = v;
        break;
    case 0x3BF: config_ = v; break;
    default: break;
    }
}

void Hgc::snapshot(std::array<uint8_t, WIDTH * HEIGHT>& out) const {
    out.fill(0);
    if (!graphics() || !display_on()) return;
    uint16_t seg = display_seg();
    for (int y = 0; y < HEIGHT; y++) {
        uint32_t row = row_linear(seg, y);
        for (int xb = 0; xb < 80; xb++) {
            uint8_t b = m_.rb(row + uint32_t(xb));
            for (int bit = 0; bit < 8; bit++) out[size_t(y * WIDTH + xb * 8 + bit)] = (b >> (7 - bit)) & 1;
        }
    }
}

}  // namespace pc
