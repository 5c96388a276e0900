// hercpc: runs a sequence of the machine's programs on one machine.
#include "apps/programs.h"
#include "host/launcher.h"

int main(int argc, char** argv) {
    host::LaunchOptions o;
    if (int status = host::command_line(argc, argv, o, true); status >= 0) return status;
    o.hold_at_end = true;
    o.programs = apps::register_programs;
    return host::launch(o);
}
