// What the web page gives the machine's host: its clock, a way to give the
// browser its turn, the canvas, the sound output and the drive's storage.
// Implemented in page_glue.cpp over the page's script (shell/page.js).
#pragma once

#include <cstdint>

namespace web {

// The page's clock in microseconds (monotonic).
double page_now_us();
// Gives the browser its turn for up to ms milliseconds: the page draws,
// takes events and runs its timers meanwhile. Returns early when a key or a
// key script comes in. ms < 0: until one comes.
void page_sleep(int ms);
// The same without waiting: the browser runs what is due now and returns.
void page_yield();

// The canvas's size in device pixels (the frame the screen fills).
void page_canvas_size(int& w, int& h);
// Sharp scaling (whole multiples of the card's dots) rather than smooth.
bool page_sharp();
// The canvas must be drawn again (its size or phosphor changed); asks once.
bool page_take_redraw();
// Shows a w x h frame of intensities 0..255 on the canvas, in the phosphor.
void page_show(const uint8_t* levels, int w, int h);

// Sound: the device is running (the first key or click starts it).
bool page_audio_running();
// Samples (48 kHz mono) queued and not yet played.
int page_audio_queued();
void page_audio_push(const int16_t* samples, int n);

// A program is running again or has ended (the page says which).
void page_machine_state(int running, int status);

}  // namespace web
