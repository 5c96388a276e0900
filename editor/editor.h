// The score editor: start-up and main screen, the editing loop, the speed
// display and help.
#pragma once

#include <cstdint>

#include "editor/mainscreen.h"

// A key-caption button.
struct ket_t {
    int16_t sx, sy, slong;
    const char* k_name;  // GB2312
};
extern const ket_t* const Keystr;  // 11 entries

// Start-up and main screen.
int tonebook_main();
// Builds the cursor images, draws the main screen and puts both cursors at
// their start places (the start-up after the screen-save buffer is had).
void mainscreen();
void face();
void muedit();
void setsym();
void makebt();

// Editing loop.
int putsym();
int pkey(int tl);

// Speed display and help.
void ptdis();
void dohelp();
