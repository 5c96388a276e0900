#include "progs/programs.h"

// Not in place yet.
pc::Program type_program() {
    pc::Program p;
    p.name = "TYPE";
    p.entry = [](const std::string&) { return 0; };
    return p;
}
