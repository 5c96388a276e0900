// The resident graphics service: answers INT 10h with AX = DC00h and passes
// every other video call to the handler installed before it.
#pragma once

#include <string>

#include "pc/machine/machine.h"

namespace pc::services {

// Installs the service at power-on; fonts are loaded from data_dir.
void install_graphics(Machine& m, const std::string& data_dir);

}  // namespace pc::services
