// tonebook's globals: one record in the program's image, fresh at each run.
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
    int16_t page;
    int16_t dx, dy;
    int16_t cross_accx, cross_accy;

    // The editor's graphics state record.
    OPERATE_VALUE o_val;

    // The screen-save buffer (23566 bytes, far heap) and the cursor images.
    pc::FarPtr p1;
    char kuang[360];
    char jian[112];
    char jing[96];
    char fix[518];

    // Critical-error flags.
    int16_t derr;
    int16_t work;

    // Tempo value, -59 .. 39.
    int16_t patch;

    // Score file names.
    char sname[20];
    char WLNAME[8];
};

// The running tonebook's record.
extern TonebookData* tb;

// Puts the start values into a fresh record.
void tonebook_data_init(TonebookData* d);

constexpr int16_t symlo = 150;
