#include "progs/programs.h"

// Not in place yet.
pc::Program status_program() {
    pc::Program p;
    p.name = "STATUS";
    p.entry = [](const std::string&) { return 0; };
    return p;
}
