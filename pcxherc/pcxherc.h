// IMGHERC picture files: the 128-byte header, decoding a window of the
// picture into whole bytes, and releasing decoded pictures.
#pragma once

#include <cstdint>

#include "pc/machine/machine.h"

#pragma pack(push, 1)
struct IMGHERCFileHeader {
    uint8_t Header, Version, Encode, BitPerPix;
    uint16_t x1, y1, x2, y2, Hres, Vres;
};
struct IMGHERCPalette {
    uint8_t Red, Green, Blue;
};
struct IMGHERCInfo {
    uint8_t Vmode, NumOfPlanes;
    uint16_t BytesPerLine;
    uint8_t unused[60];
};
struct IMGHERC_File {
    IMGHERCFileHeader IMGHERCHeader;
    IMGHERCPalette Palette[16];
    IMGHERCInfo Info;
};
static_assert(sizeof(IMGHERC_File) == 128);

struct IMGHERCImage {
    pc::FarPtr bufferp;
    uint16_t leftleft, rightleft, width, height;
    pc::FarPtr plane[4];
};
#pragma pack(pop)

// The reader's globals, in the image of the program that uses it.
struct PcxData {
    IMGHERC_File IMGHERCData;
};
extern PcxData* ih;

int readimghercfile(const char* filename, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, pc::FarPtr* imgherc);
int ReadIMGHERCFileHdr(const char* FileName, int Verbose);
void freeimgherc(pc::FarPtr imgherc);
int32_t reckon_file(const char* filename);
