// hercpc: runs a sequence of the machine's programs on one machine.
#include <cstdio>

#include "apps/programs.h"
#include "host/launcher.h"

int main(int argc, char** argv) {
    host::LaunchOptions o;
    std::string err;
    if (!host::parse_options(argc, argv, o, true, err)) {
        if (!err.empty()) fprintf(stderr, "hercpc: %s\n", err.c_str());
        fputs(host::usage(true).c_str(), stderr);
        return err.empty() ? 0 : 2;
    }
    o.hold_at_end = true;
    o.programs = apps::register_programs;
    return host::launch(o);
}
