// The resident Chinese text display driver: installs itself over the video
// interrupt, shows the BIOS text services on the graphics page in 8 x 14
// cells with GB2312 pairs as 16-pixel characters, keeps a three-row status
// area, and passes every other video call to the handler below it.
//
// Sharing the page with a graphics program: the driver has no copy of the
// page and draws into the displayed page B800h directly, at its own text
// cursor, whatever a program or the graphics service has drawn there. Console
// text (the bell, short messages written to standard output) replaces whole
// 8 x 14 cells, black background included; the thin cursor is inverted over
// the drawing below it and puts it back when it moves on. When the drawing has
// replaced the cursor's cell since the cursor was drawn, the next cursor move
// inverts that cell's two bottom rows once more and leaves them so. A line
// feed on row 24 scrolls pixel rows 0 to 349 of the picture with the text.
#pragma once

#include "pc/dos/dos.h"

pc::Program gfxdrv_program();
