// The driver's resident state: one record at the start of its program image
// (PSP:0100h), kept resident with the block. Every table and buffer of the
// driver lives here, addressed relative to the driver's segment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/machine/machine.h"

// The display information handed to other programs (AX = DC02h, CL = 0).
struct DISPLAY_INFO {
    uint16_t width;        // 640
    uint16_t height;       // 400
    uint16_t word4;        // 2580h
    uint16_t word6;        // 0E00h
    uint16_t page_seg;     // B800h
    uint16_t shadow_off;   // far address of text_shadow
    uint16_t shadow_seg;
};
static_assert(sizeof(DISPLAY_INFO) == 14);

// The mark a resident copy carries right after its handler entries; a second
// start recognises the copy by it (and by the handler's offset).
constexpr char GFXDRV_SIGNATURE[8] = {'G', 'F', 'X', 'D', 'R', 'V', 0x1A, 0x00};

struct GfxdrvData {
    // The handler entries stand at the start of the image.
    uint8_t code[0x40];
    char signature[8];

    // installation and dispatch
    pc::FarPtr old_video_vector;
    uint8_t chain_all;
    DISPLAY_INFO display_info;
    uint16_t string_seg;        // the caller's ES of a write-string call

    // text-mode emulation
    uint16_t text_shadow[2000];  // character low, attribute high
    uint8_t cell_flags[2000];
    uint16_t cursor_pos;         // column low, row high
    uint8_t cursor_height;       // 2, 12 or 0
    uint8_t video_mode;
    uint8_t crtc_params[16];
    uint8_t no_scroll;

    // character rendering
    uint16_t row_offset[25];
    uint8_t font8x14[256 * 14];
    uint8_t glyph_left[18];
    uint8_t glyph_right[18];
    uint8_t hanzi_matrix[36];
    uint8_t dbcs_mode;
    uint16_t lead_pos;           // column low, row high

    // status area
    uint16_t status_text[3 * 80];
    uint16_t status_cursor;      // column low, row high
    uint8_t status_visible;
    uint8_t status_save[4000];
    uint8_t status_pending_char;
    uint8_t status_pending_attr;
    uint16_t status_pending_pos;
    uint16_t status_row_offset[3];
};

// Paragraphs kept resident, the PSP included.
constexpr uint16_t GFXDRV_PARAGRAPHS = 0x4EC;
static_assert(sizeof(GfxdrvData) + 0x100 <= GFXDRV_PARAGRAPHS * 16u);

// Offset of the video handler in the driver's segment (inside code[]).
constexpr uint16_t GFXDRV_VIDEO_ENTRY = 0x0104;

constexpr uint8_t CELL_SINGLE = 0x00;
constexpr uint8_t CELL_PENDING = 0x80;
constexpr uint8_t CELL_LEAD = 0x01;
constexpr uint8_t CELL_TRAIL = 0x02;

constexpr uint16_t GRAPHICS_PAGE_SEG = 0xB800;

// The resident record of the driver now running, and its machine; set at
// every entry of the driver's handler.
extern GfxdrvData* gd;
extern pc::Machine* gm;

// ---- character rendering ----
uint16_t cell_address(int r, int c);
uint16_t next_pixel_row(uint16_t o);
void draw_cell(const uint8_t* rows, uint8_t a, uint16_t at);
void draw_run(uint8_t b, uint8_t a, int count);
void write_run(uint8_t b, uint8_t a, int count);
void fetch_hanzi(uint16_t code);
void squeeze_glyph(uint8_t* half);
void split_matrix();  // hanzi_matrix -> glyph_left, glyph_right, squeezed
uint8_t* page();      // the graphics page, 32 KB

// ---- text-mode emulation ----
void set_mode(pc::Regs& r);
void set_cursor_type(pc::Regs& r);
void set_cursor_pos(pc::Regs& r);
void read_cursor(pc::Regs& r);
void select_page(pc::Regs& r);
void scroll_up(pc::Regs& r);
void scroll_down(pc::Regs& r);
void read_cell(pc::Regs& r);
void write_cells(pc::Regs& r);
void write_char(pc::Regs& r);
void teletype(pc::Regs& r);
void read_mode(pc::Regs& r);
void write_string(pc::Regs& r);
void toggle_cursor();
void beep();
uint8_t* bda();  // the BIOS data area at 0040h:0000h
// Raises INT 10h from inside the driver (the cursor moves go this way).
void video_call(pc::Regs r);

// ---- status area ----
void status_call(pc::Regs& r);
