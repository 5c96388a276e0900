// The main screen shared by the editor, the player, the score files and the
// title screens: tonebook's own record (the score, the cursors, the drawing
// record, the cursor images, the file names), the geometry of the score grid
// and the piano, and the small helpers every dialog of the main screen uses.
// Everything here that is handed to the graphics service or DOS (the drawing
// record, the cursor images, the file names) is in the machine's memory.
#pragma once

#include <cstdint>

#include "cgraph/cgraph.h"
#include "pc/machine/machine.h"

struct TonebookData {
    // The score: 24 pages of 12 bars of 6 slots.
    int16_t beat_rec[24][12][6];

    // Editor variables.
    int16_t page = 0;
    int16_t dx = 0, dy = 0;
    int16_t cross_accx = 0, cross_accy = 1;

    // The editor's graphics state record. It holds complete values from the
    // start: the disk-error box may be drawn with it while the title screen
    // runs, before start-up sets it, and must then show (a solid fill, a
    // visible text colour).
    OPERATE_VALUE o_val = {1, 0, 0, 1, 0, 10000, 1, 1, {}};

    // The screen-save buffer (23566 bytes, far heap) and the cursor images.
    pc::FarPtr p1;
    char kuang[360];
    char jian[112];
    char jing[96];
    char fix[518];

    // Critical-error flags.
    int16_t derr = 0;
    int16_t work = 0;

    // Tempo value, -59 .. 39.
    int16_t patch = -16;

    // Score file names.
    char sname[20] = "  BOOT";
    char WLNAME[8] = "C:*.mus";
    // A half-written temporary file that a failed save could not remove
    // (its drive had gone); a later save to the same folder removes it.
    char leftover[32] = "";
};

// The running tonebook's record.
extern TonebookData* tb;

constexpr int16_t symlo = 150;

// Left x of the white keys of the middle octave, and of its black keys.
extern const int16_t p_b_k[7];
extern const int16_t p_h_k[5];

// The score grid: the left x of slot s (0..5) of bar b (0..11) of a page,
// and how far down the page row r (0..2) of bars lies.
int slot_x(int b, int s);
int row_y(int r);

// Hands the editor's drawing record to the graphics service.
void apply_o_val();

// The largest cell value of the page on show; 0 when the page is empty.
int16_t ms();
// Repaints the score area with page pg, taking the frame cursor with it.
void redraw(int pg);

void piano_key(int k_type, int flag, int left, int top, int right, int bottom, int t_color);
void uclearbox(int l, int t, int r, int b, int c);
void xclearbox(int l, int t, int r, int b, int c);
int bioskey();
void chrcpy(char* d, const char* s);
void errhand(uint16_t deverr, uint16_t errcode, uint16_t bp, uint16_t si);
