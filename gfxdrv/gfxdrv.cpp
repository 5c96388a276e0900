#include "gfxdrv/gfxdrv.h"

// The driver is not in place yet: it ends at once without staying resident.
pc::Program gfxdrv_program() {
    pc::Program p;
    p.name = "GFXDRV";
    p.entry = [](const std::string&) { return 0; };
    return p;
}
