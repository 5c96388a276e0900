// Character rendering: 8 x 14 cells on the banked graphics page, single bytes
// from font8x14, GB2312 pairs from the hanzi font service, and the pairing of
// the two bytes of a Chinese character written one at a time.
#include <cstring>

#include "gfxdrv/gfxdrv_data.h"

uint8_t* page() { return gm->host(pc::FarPtr(GRAPHICS_PAGE_SEG, 0), 0x8000); }

uint16_t cell_address(int r, int c) { return uint16_t(gd->row_offset[r] + c); }

// The byte below offset o: the next bank, or back to bank 0 one line down.
uint16_t next_pixel_row(uint16_t o) {
    // From offset 0 the walk goes 2000h, 4000h, 6000h; the next sum, 8000h, wraps to 80, the
    // following line of bank 0.
    uint32_t n = uint32_t(o) + 0x2000;
    if (n >= 0x8000) n = n - 0x8000 + 80;
    return uint16_t(n);
}

void draw_cell(const uint8_t* rows, uint8_t a, uint16_t at) {
    uint8_t* vm = page();
    uint8_t inv = a == 0x70 ? 0xFF : 0x00;
    for (int y = 0; y < 13; y++) {
        vm[at & 0x7FFF] = rows[y] ^ inv;
        at = next_pixel_row(at);
    }
    // The last row is kept out of the loop because attribute 01h inverts only this one, which
    // underlines the character; 70h inverts all fourteen.
    uint8_t last = (a == 0x70 || a == 0x01) ? 0xFF : 0x00;
    vm[at & 0x7FFF] = rows[13] ^ last;
}

void draw_run(uint8_t b, uint8_t a, int count) {
    if (a == 0) std::memset(gd->glyph_left, 0, 14);
    else std::memcpy(gd->glyph_left, gd->font8x14 + 14 * b, 14);
    int r = gd->cursor_pos >> 8, c = gd->cursor_pos & 0xFF;
    // Wraps at column 80 and stops after row 24, the last entry of row_offset. The cursor itself
    // stays where it was.
    for (int i = 0; i < count && r < 25; i++) {
        draw_cell(gd->glyph_left, a, cell_address(r, c));
        if (++c == 80) {
            c = 0;
            r++;
        }
    }
}

// The code has the lead byte high. INT 5Fh answers with a segment in DX, and the matrix is read
// from offset 0 there.
void fetch_hanzi(uint16_t code) {
    pc::Regs r;
    r.ax = 0;
    r.dx = code;
    r.ss = gm->ss;
    r.sp = gm->sp;
    gm->interrupt(0x5F, r);
    gm->read(pc::FarPtr(r.dx, 0), gd->hanzi_matrix, sizeof gd->hanzi_matrix);
}

// 16 rows into 14: rows 0+1, 5+6 and 10+11 are merged, and a blank row ends it.
void squeeze_glyph(uint8_t* half) {
    static const uint8_t first[13] = {0, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15};
    static const uint8_t merged[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 13; i++) {
        // Squeezing in place works because first[i] is never below i: each source row is read
        // before it is overwritten. Row 13 is cleared only after the loop, since it supplies
        // output row 10.
        uint8_t v = half[first[i]];
        if (merged[i]) v |= half[first[i] + 1];
        half[i] = v;
    }
    half[13] = 0;
}

void split_matrix() {
    for (int y = 0; y < 16; y++) {
        gd->glyph_left[y] = gd->hanzi_matrix[2 * y];
        gd->glyph_right[y] = gd->hanzi_matrix[2 * y + 1];
    }
    squeeze_glyph(gd->glyph_left);
    squeeze_glyph(gd->glyph_right);
}

namespace {

uint8_t ch_of(int i) { return uint8_t(gd->text_shadow[i]); }
uint8_t attr_of(int i) { return uint8_t(gd->text_shadow[i] >> 8); }
uint16_t pos_of(int i) { return uint16_t(((i / 80) << 8) | (i % 80)); }

enum class Pairing { PENDING, WITH_PREVIOUS, WITH_NEXT };

// Which neighbour, if any, the byte b written at cell i completes a pair with.
Pairing decide(int i, uint8_t b) {
    int r = i / 80, c = i % 80;
    const uint8_t* F = gd->cell_flags;
    if (c == 0) {
        if (r == 0) return Pairing::PENDING;
        if (F[i - 1] == CELL_PENDING) return Pairing::WITH_PREVIOUS;
        return Pairing::PENDING;
    }
    if (c == 79) {
        if (F[i - 1] == CELL_PENDING || F[i - 1] == CELL_LEAD) return Pairing::WITH_PREVIOUS;
        // The last cell of the screen has no right neighbour, so F[i + 1] would lie past the
        // array.
        if (r == 24) return Pairing::PENDING;
        if (F[i + 1] == CELL_PENDING) return Pairing::WITH_NEXT;
        return Pairing::PENDING;
    }
    if (F[i - 1] == CELL_PENDING) return Pairing::WITH_PREVIOUS;
    if (F[i + 1] == CELL_PENDING && F[i - 1] == CELL_LEAD && ch_of(i - 1) != b) return Pairing::WITH_PREVIOUS;
    if (F[i + 1] == CELL_PENDING) return Pairing::WITH_NEXT;
    if (F[i - 1] == CELL_LEAD) return Pairing::WITH_PREVIOUS;
    // Rewriting a lead byte with the same value keeps its pair with the trail already there.
    if (ch_of(i) == b && F[i + 1] == CELL_TRAIL) return Pairing::WITH_NEXT;
    return Pairing::PENDING;
}

}  // namespace

void write_run(uint8_t b, uint8_t a, int count) {
    int i = (gd->cursor_pos >> 8) * 80 + (gd->cursor_pos & 0xFF);
    uint16_t cell = uint16_t(b | (a << 8));
    if (gd->dbcs_mode == 1 || b <= 0xA0) {
        for (int k = 0; k < count && i + k < 2000; k++) {
            gd->text_shadow[i + k] = cell;
            gd->cell_flags[i + k] = CELL_SINGLE;
        }
        draw_run(b, a, count);
        return;
    }
    Pairing p = decide(i, b);
    // Until its partner arrives, the byte shows as its single-byte font glyph.
    if (p == Pairing::PENDING) {
        gd->text_shadow[i] = cell;
        gd->cell_flags[i] = CELL_PENDING;
        draw_run(b, a, count);
        return;
    }
    // Either half may arrive last. D6h at cell 5, then D0h at cell 6, gives L = 5, T = 6 and code
    // D6D0h, read back from the shadow.
    int L = p == Pairing::WITH_PREVIOUS ? i - 1 : i;
    int T = L + 1;
    gd->text_shadow[i] = cell;
    gd->cell_flags[L] = CELL_LEAD;
    gd->cell_flags[T] = CELL_TRAIL;
    gd->lead_pos = pos_of(L);
    fetch_hanzi(uint16_t((ch_of(L) << 8) | ch_of(T)));
    if (attr_of(L) == 0) {
        std::memset(gd->glyph_left, 0, 14);
        std::memset(gd->glyph_right, 0, 14);
    } else {
        split_matrix();
    }
    // Each half gets its own address and attribute, as a pair may straddle two rows: cells 79 and
    // 80 are row 0, column 79 and row 1, column 0.
    draw_cell(gd->glyph_left, attr_of(L), cell_address(L / 80, L % 80));
    draw_cell(gd->glyph_right, attr_of(T), cell_address(T / 80, T % 80));
}
