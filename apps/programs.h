// Every program the machine can run by name, registered with its DOS.
#pragma once

#include "pc/dos/dos.h"

namespace apps {

void register_programs(pc::Dos& dos);

}  // namespace apps
