// tonebook: the score editor on the virtual PC, with the resident text
// driver loaded first as the machine's start-up would.
#include <cstdio>

#include "apps/programs.h"
#include "host/launcher.h"

int main(int argc, char** argv) {
    host::LaunchOptions o;
    std::string err;
    if (!host::parse_options(argc, argv, o, false, err)) {
        if (!err.empty()) fprintf(stderr, "tonebook: %s\n", err.c_str());
        fputs(host::usage(false).c_str(), stderr);
        return err.empty() ? 0 : 2;
    }
    if (!o.no_gfxdrv) o.commands.push_back("GFXDRV");
    o.commands.push_back("TONEBOOK");
    o.programs = apps::register_programs;
    return host::launch(o);
}
