// The small utility programs of the machine.
#pragma once

#include "pc/dos/dos.h"

pc::Program type_program();    // TYPE file: prints a text file
pc::Program status_program();  // STATUS: the status area's demonstration
pc::Program tkdemo_program();  // TKDEMO: the toolkit's demonstration
