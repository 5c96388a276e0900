// The resident Chinese text display driver: installs itself over the video,
// timer and keyboard interrupts and shows text mode on the graphics page.
#pragma once

#include "pc/dos/dos.h"

pc::Program gfxdrv_program();
