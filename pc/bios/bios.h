// ROM BIOS: the video interrupt's default handler (bottom of the INT 10h
// chain), the wait service INT 15h AH=86h, the keyboard service INT 16h and
// the BIOS data area at 0040h.
#pragma once

#include "pc/machine/machine.h"

namespace pc {

constexpr uint16_t BDA_SEG = 0x0040;

// Fixed offsets of the ROM handlers in segment F000h.
constexpr uint16_t ROM_INT10 = 0xF065;
constexpr uint16_t ROM_INT15 = 0xF859;
constexpr uint16_t ROM_INT16 = 0xE82E;
constexpr uint16_t ROM_IRET = 0xFF53;

void install_bios(Machine& m);

// The BIOS beep (ROM teletype of 07h).
void bios_beep(Machine& m);

// The ROM's INT 10h (pc/bios/video.cpp): text services on the card's text
// page; mode 7 programs the card for text and clears the page.
void rom_video(Machine& m, Regs& r);
void set_text_mode(Machine& m);

}  // namespace pc
