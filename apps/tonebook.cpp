// tonebook: the score editor on the virtual PC, with the resident text
// driver loaded first as the machine's start-up would.
#include "apps/programs.h"
#include "host/launcher.h"

int main(int argc, char** argv) {
    host::LaunchOptions o;
    if (int status = host::command_line(argc, argv, o, false); status >= 0) return status;
    if (!o.no_gfxdrv) o.commands.push_back("GFXDRV");
    o.commands.push_back("TONEBOOK");
    o.programs = apps::register_programs;
    return host::launch(o);
}
