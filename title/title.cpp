#include "title/title.h"

TitleData* tt = nullptr;
const int16_t chin24[8] = {2882, 3855, 1764, 2813, 3887, 0, 0, 0};

// The title and closing screens are not in place yet.
void startscreen() {}
void endscreen() {}
void drawstar(int, int, int) {}
void drawhole(int, int) {}
int makerand(int uplimit, int downlimit) { return downlimit; }
void init_24() {}
int read_lib(int, const char*) { return -1; }
void draw_hz40(int, int, int, int, int, int) {}
void extract_hz24_lib(int, const char*, const char*, const char*) {}
