// The window's input: SDL's key presses and clicks as BIOS key words (the
// one table of host/bios_keys.h), held as the BIOS's type-ahead holds them
// until the program looks at its keyboard.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <optional>

#include "host/window.h"
#include "pc/hardware/keyboard.h"

namespace host {

// BIOS key word (scan code high, ASCII low) for an SDL key code and modifier
// state, on a US keyboard; nullopt for keys the machine does not get.
std::optional<uint16_t> bios_key(int32_t sdl_key, uint16_t sdl_mod);

// Where window pixel (x, y) falls on a picture of pw x ph dots drawn in the
// rectangle r of the window; nullopt outside it.
std::optional<std::pair<int, int>> picture_point(int x, int y, const Rect& r, int pw, int ph);

class WindowInput {
public:
    // A key for the machine pressed. Like the BIOS's type-ahead buffer, keys
    // beyond 15 are lost, so a held key does not run on after it is let go.
    void key_down(const SDL_Keysym& k);
    // A left click at window pixel (x, y) while the picture dots (pw x ph)
    // is drawn in r: on one of the key buttons tonebook draws, its key
    // (host/key_buttons.h, which the web page reads too).
    void click(int x, int y, const Rect& r, const uint8_t* dots, int pw, int ph);
    // Moves the keys typed so far into the buffer, as many as it takes.
    void type_into(pc::Keyboard& kb);
    bool empty() const { return pending_.empty(); }

private:
    void typed(uint16_t word);
    std::deque<uint16_t> pending_;
};

}  // namespace host
