// Power-on: a fresh machine with BIOS, DOS, the drives and the resident
// graphics and hanzi font services in place.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pc/machine/machine.h"

namespace pc {

struct BootOptions {
    uint32_t memory_kb = 640;
    std::string dir = ".";                 // drive C: working folder
    std::string data_dir;                  // read-only data folder under C: (and of the services)
    std::map<char, std::string> drives;    // further letters A, B, D, E
    bool graphics_service = true;
    bool hanzi_service = true;
};

std::unique_ptr<Machine> boot(const BootOptions& opt);

// The data folder a build uses when none is given.
std::string default_data_dir();

}  // namespace pc
