// The resident hanzi font service: INT 5Fh, AX = 0, DX = GB2312 code (first
// byte in DH) returns in DX the segment of a buffer whose first 32 bytes are
// the character's 16 x 16 dot matrix.
#pragma once

#include <string>

#include "pc/machine/machine.h"

namespace pc::services {

void install_hanzi(Machine& m, const std::string& data_dir);

}  // namespace pc::services
