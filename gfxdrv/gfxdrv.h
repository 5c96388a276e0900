// The resident Chinese text display driver: installs itself over the video
// interrupt, shows the BIOS text services on the graphics page in 8 x 14
// cells with GB2312 pairs as 16-pixel characters, keeps a three-row status
// area, and passes every other video call to the handler below it.
#pragma once

#include "pc/dos/dos.h"

pc::Program gfxdrv_program();
