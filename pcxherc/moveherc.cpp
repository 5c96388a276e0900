/*
 * Combines a rectangle of a decoded picture with the 640 x 400 page, working in whole bytes.
 * put_image8 checks its arguments, clips to the right and bottom edges, picks one row mover by
 * type and calls it once per row. The movers share one loop and differ only in how they combine
 * the destination and source bytes.
 */
#include "pcxherc/moveherc.h"

#include <algorithm>

#include "dosrt/dosrt.h"
#include "pcxherc/pcxherc.h"

namespace {

constexpr uint16_t PAGE_SEG = 0xB800;
constexpr int PAGE_W = 640, PAGE_H = 400, ROW_BYTES = 80;

// One byte row: destination byte k combined with source byte k, k ascending.
template <class Op> void move_row(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count, Op op) {
    pc::Machine& m = dosrt::machine();
    for (uint16_t k = 0; k < count; k++) {
        // The cast wraps the offset inside its segment: 0xFFFF plus 1 addresses offset 0 of the
        // same segment.
        uint32_t s = pc::Machine::linear(sseg, uint16_t(soff + k));
        uint32_t d = pc::Machine::linear(dseg, uint16_t(doff + k));
        m.wb(d, op(m.rb(d), m.rb(s)));
    }
}

void MOVECOPY(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count) {
    move_row(sseg, soff, dseg, doff, count, [](uint8_t, uint8_t s) { return s; });
}

}  // namespace

void MOVEAND(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count) {
    move_row(sseg, soff, dseg, doff, count, [](uint8_t d, uint8_t s) { return uint8_t(d & s); });
}

void MOVEOR(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count) {
    move_row(sseg, soff, dseg, doff, count, [](uint8_t d, uint8_t s) { return uint8_t(d | s); });
}

void MOVEXOR(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count) {
    move_row(sseg, soff, dseg, doff, count, [](uint8_t d, uint8_t s) { return uint8_t(d ^ s); });
}

void MOVENOT(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count) {
    move_row(sseg, soff, dseg, doff, count, [](uint8_t, uint8_t s) { return uint8_t(~s); });
}

int put_image8(int x, int y, int x1, int y1, int x2, int y2, pc::FarPtr imgherc, int type) {
    // A picture whose record or block is missing has nothing to place.
    const IMGHERCImage* img = imgherc.null() ? nullptr : dosrt::ptr<IMGHERCImage>(imgherc);
    if (!img || img->bufferp.null() || x1 < 0 || y1 < 0 || x1 > x2 || y1 > y2 || x2 / 8 >= img->width ||
        y2 >= img->height) {
        dosrt::print("Wrong parameters.\n");
        return 0;
    }
    if (x < 0 || x > PAGE_W || y < 0 || y > PAGE_H || type < 0 || type > 4) {
        dosrt::print("Wrong parameters.\n");
        return 0;
    }
    // Dots are rounded down to bytes, so x = 13 starts at byte 1 and columns 13 to 16 take bytes 1
    // and 2.
    int bx1 = x1 / 8, bx2 = x2 / 8, dc = x / 8;
    int n = std::min(bx2 - bx1 + 1, ROW_BYTES - dc);
    int h = std::min(y2 - y1 + 1, PAGE_H - y);
    // x = 640 or y = 400 passes the range check but leaves nothing to draw, which counts as
    // success.
    if (n <= 0 || h <= 0) return 1;

    void (*move)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) =
        type == 0 ? MOVECOPY : type == 1 ? MOVEAND : type == 2 ? MOVEOR : type == 3 ? MOVEXOR : MOVENOT;
    uint16_t width = img->width;
    pc::FarPtr src = img->bufferp + (uint32_t(y1) * width + uint32_t(bx1));
    for (int r = y; r < y + h; r++) {
        // Display rows are spread over four banks 0x200 paragraphs (8 KiB) apart: row 5 lies in
        // segment 0xBA00 at offset 80 + dc.
        uint16_t dseg = uint16_t(PAGE_SEG + (r % 4) * 0x200);
        uint16_t doff = uint16_t((r / 4) * ROW_BYTES + dc);
        move(src.seg, src.off, dseg, doff, uint16_t(n));
        // Steps by the full stored row, not by n, so clipping at the right edge does not skew the
        // rows below.
        src = src + width;
    }
    return 1;
}
