#include "pcxherc/pcxherc.h"

PcxData* ih = nullptr;

// The picture reader is not in place yet.
int readimghercfile(const char*, uint16_t, uint16_t, uint16_t, uint16_t, pc::FarPtr*) { return 0; }
int ReadIMGHERCFileHdr(const char*, int) { return -2; }
void freeimgherc(pc::FarPtr) {}
int32_t reckon_file(const char*) { return -1; }
