// Placing decoded pictures on the Hercules page by byte rows.
#pragma once

#include <cstdint>

#include "pc/machine/machine.h"

// Returns 1 when the rectangle is placed or clipped away, 0 after a message about bad arguments;
// types 0 to 4 copy, AND, OR, XOR and copy inverted.
int put_image8(int x, int y, int x1, int y1, int x2, int y2, pc::FarPtr imgherc, int type);
void MOVEAND(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count);
void MOVEOR(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count);
void MOVEXOR(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count);
void MOVENOT(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, uint16_t count);
