/*
 * Adds five program descriptions to the given DOS, which has to happen before any of them is run
 * by name.
 */
#include "apps/programs.h"

#include "editor/tonebook.h"
#include "gfxdrv/gfxdrv.h"
#include "progs/programs.h"

namespace apps {

void register_programs(pc::Dos& dos) {
    dos.register_program(tonebook_program());
    dos.register_program(gfxdrv_program());
    dos.register_program(type_program());
    dos.register_program(status_program());
    dos.register_program(tkdemo_program());
}

}  // namespace apps
