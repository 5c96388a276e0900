// Every program the machine can run by name.
#pragma once

#include "pc/dos/dos.h"

namespace progs {

void register_all(pc::Dos& dos);

}  // namespace progs
