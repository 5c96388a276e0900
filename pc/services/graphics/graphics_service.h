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
