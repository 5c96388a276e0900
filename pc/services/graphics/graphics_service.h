// The resident graphics service: answers INT 10h with AX = DC00h and passes
// every other video call to the handler installed before it.
//
// It draws on the Hercules graphics page at B800h (640 x 400, banked rows,
// bit 7 the leftmost pixel, a set bit lit). Colour numbers 0..15 appear on the
// two-level page as follows:
//   - lines, outlines, single pixels and text: colour 0 dark, any other lit;
//     text in a non-zero colour whose cell background is mostly lit is drawn
//     dark instead, so that it stays readable on light boxes;
//   - filled areas (filled rectangles, polygons, ellipses, flood fills):
//     each colour has its own ordered-dither density fixed to absolute screen
//     positions (filling twice changes nothing); 7 and 15 are solid, 0 clear.
// The service remembers the colour number of every pixel it draws, so that
// GetPixel and FloodFill work with colour numbers; a pixel changed behind its
// back (direct page writes) counts as 15 when lit and 0 when dark.
//
// Image format (GetImage/PutImage/ImageSize): three words -- width, height,
// 1 (bits per pixel) -- then height rows of (width + 7) / 8 bytes, bit 7 the
// leftmost pixel, a set bit lit. Size = 6 + ((width + 7) / 8) * height.
//
// Fill patterns (8 x 8, fixed to the screen): 0 the background colour, 1
// solid, 2 lines, 3 thin slashes, 4 slashes, 5 backslashes, 6 thin
// backslashes, 7 hatch, 8 cross hatch, 9 interleave, 10 wide dots, 11 close
// dots, 12 the record's own FillPattern; any other index n uses pattern
// 2 + n mod 10 (so 102 is slashes). Where a pattern dot is clear the area
// takes BkColor.
// Write modes (lines, pixels, fills, text): 0 copy, 1 exclusive-or, 2 or,
// 3 and, 4 not (the inverse of the dot); others copy. PutImage operations:
// 0 copy, 1 exclusive-or, 2 or, 3 and, 4 not; others are refused.
// Line styles: 0 solid, 1 dotted, 2 dash-dot, 3 dashed. LineWidth 1 thin,
// 3 (any width above 1, odd) that many dots across.
// Text: 8 x 16 dots for a byte, 16 x 16 for a GB2312 pair, the text
// position's y the bottom row; SetFontValue sets the hanzi cell's width and
// height (bytes are half as wide; 0 keeps 16), CharSpace dots after each
// character and LineSpace (kept, no line breaks are drawn); its DX flag is
// accepted and has no effect. DrawSymbol draws one character at the text
// position: BX < 100h a byte, else a GB2312 code with the first byte high.
// GetFontDot writes 16 bytes for a code below 100h, 32 for a GB2312 code.
// GetGraphMode: DX = 1 while the card shows graphics, else 0. GetPixel is
// function 308h and returns the colour number in AX.
// Windows (up to 16, numbered from 1): OpenWindow saves the screen under the
// window into the block named by BufferPtr (when not null, in the image
// format), draws it -- type 0 the border only; type 1 the inside filled with
// WindowColor/WindowPattern and the border, with a header band when Title is
// not empty; type 2 and up always with the band (HeaderColor/HeaderPattern,
// the title in colour 15) -- writes NumberOfWindow and ViewPort* into the
// record and makes the inside the view port. CloseWindow puts back the
// block that the record's BufferPtr names at closing (when its size matches
// the window) and restores the view port from before the opening.
// SelectWindow makes a window's inside the view port, ClearWindow refills
// its inside, RedrawWindow draws every open window again. The view port
// clips; coordinates stay those of the screen.
//
// Results in AX: 0 done, FFFFh refused (bad arguments; nothing was changed).
#pragma once

#include <cstdint>
#include <string>

#include "pc/machine/machine.h"

namespace pc::services {

// Where the service's entry point lives (a video extension ROM).
constexpr uint16_t GRAPHICS_SEG = 0xC000;
constexpr uint16_t GRAPHICS_OFF = 0x0010;

// Installs the service at power-on; fonts are loaded from data_dir.
void install_graphics(Machine& m, const std::string& data_dir);

// The dither density (lit pixels out of 16) of a fill colour.
int fill_density(int colour);

}  // namespace pc::services
