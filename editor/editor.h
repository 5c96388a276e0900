// The score editor: start-up and main screen, the editing loop, page
// display, speed display and help, and the helpers the other subsystems use.
#pragma once

#include <cstdint>

#include "editor/tonebook_data.h"

// A key-caption button.
struct ket_t {
    int16_t sx, sy, slong;
    const char* k_name;  // GB2312
};
extern const ket_t* const Keystr;  // 11 entries
extern const int16_t p_b_k[7];
extern const int16_t p_h_k[5];

// Start-up and main screen.
int tonebook_main();
// Builds the cursor images, draws the main screen and puts both cursors at
// their start places (the start-up after the screen-save buffer is had).
void mainscreen();
void face();
void muedit();
void setsym();
void makebt();
void piano_key(int k_type, int flag, int left, int top, int right, int bottom, int t_color);
void uclearbox(int l, int t, int r, int b, int c);
void xclearbox(int l, int t, int r, int b, int c);
int bioskey();
void chrcpy(char* d, const char* s);
void errhand(uint16_t deverr, uint16_t errcode, uint16_t bp, uint16_t si);

// Score model.
int16_t ms();

// Editing loop.
int putsym();
int pkey(int tl);

// Page display, speed display and help.
void redraw(int pg);
void ptdis();
void dohelp();
