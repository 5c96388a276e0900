/*
 * Hands the tone book program to the given DOS instance.
 */
#include "progs/registry.h"

#include "editor/tonebook.h"

namespace progs {

void register_all(pc::Dos& dos) {
    dos.register_program(tonebook_program());
}

}  // namespace progs
