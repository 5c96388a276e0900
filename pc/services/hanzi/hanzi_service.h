// The resident hanzi font service: INT 5Fh, AX = 0, DX = GB2312 code (first
// byte in DH) returns in DX the segment of a buffer whose first 32 bytes are
// the character's 16 x 16 dot matrix (16 rows of two bytes, left half first,
// bit 7 the leftmost dot). A code outside the GB2312 table, or one without a
// character, gives a blank matrix. Other AX values return DX unchanged.
#pragma once

#include <string>

#include "pc/machine/machine.h"

namespace pc::services {

// The service's answer buffer (64 bytes at offset 0) and its entry point live
// in an upper-memory segment of their own.
constexpr uint16_t HANZI_SEG = 0xE800;
constexpr uint16_t HANZI_ENTRY = 0x0040;
constexpr uint16_t HANZI_BUFFER_BYTES = 64;

// Loads data_dir/hanzi16.bin (94 x 94 records of 32 bytes) and points INT 5Fh
// at the service. A missing or short file leaves the missing records blank.
void install_hanzi(Machine& m, const std::string& data_dir);

}  // namespace pc::services
