// Tones on the PC speaker through timer channel 2, and waits through the
// BIOS; the frequency and scale tables and the tempo-derived durations.
#pragma once

#include <cstdint>

#include "dosrt/dosrt.h"

// Frequencies in hertz, three octaves of twelve semitones from C, also read
// as one run of 36 values.
extern const int16_t std_hz[3][12];
// Semitones above C of the scale degrees 1..7 (and the octave).
extern const int16_t Ct[8];

// Sounds vs hertz for li milliseconds (channel 2 must be in mode 3 already).
void sing(int vs, int li);
// Sounds vs hertz for li rounds of an empty loop; programs the timer itself.
void king(int vs, int li);
// Waits n milliseconds through the BIOS (the runtime's wait).
using dosrt::delay;

// The timer divisor of a frequency: 1193180 / vs, truncated, as 16 bits.
uint16_t tone_divisor(int vs);

// Durations in milliseconds derived from the tempo value.
int beat_ms(int16_t patch);
int short_ms(int16_t patch);
int gap_ms(int16_t patch);
