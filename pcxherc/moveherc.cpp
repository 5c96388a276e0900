#include "pcxherc/moveherc.h"

// Picture placement is not in place yet.
int put_image8(int, int, int, int, int, int, pc::FarPtr, int) { return 0; }
void MOVEAND(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
void MOVEOR(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
void MOVEXOR(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
void MOVENOT(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
