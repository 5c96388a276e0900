// The title screen and the closing animation, and the 40-dot hanzi libraries.
#pragma once

#include <cstdint>

// The title's globals, in tonebook's image.
struct TitleData {
    int16_t filehz24lib = -1, filehz40lib = -1;
    int16_t lib_flag = 1;
    int16_t chinind[8] = {};
    uint32_t rand_next = 1;  // state of makerand's generator
    int16_t short_record_said = 0;  // draw_hz40 has told of a record cut short
};
extern TitleData* tt;
extern const int16_t chin24[8];
extern const int16_t fux[36];

void startscreen();
void endscreen();
void drawstar(int x, int y, int bc);
void drawhole(int x, int y);
int makerand(int uplimit, int downlimit);

void init_24();
int read_lib(int jss, const char* lib_index_name);
void draw_hz40(int jss, int tx, int vs, int cdl, int sl, int vhight);
void extract_hz24_lib(int jss, const char* orignal_lib, const char* filename_lib, const char* lib_index_name);
