#include "progs/programs.h"

// Not in place yet.
pc::Program tkdemo_program() {
    pc::Program p;
    p.name = "TKDEMO";
    p.entry = [](const std::string&) { return 0; };
    return p;
}
