// What a host reads off tonebook's main screen, in the card's dots (the
// 640 x 400 graphics picture): the key buttons drawn along the bottom,
// where a click or a tap presses the button's key (the program itself is
// unchanged: it sees the key, and flashes the button as for a typed one),
// and the lamp that shows which of the two windows takes the keys.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

struct KeyButton {
    int left, top, right, bottom;  // inclusive, card dots
    const char* key;               // its key's name ("Esc", "F1", ...) or character (" ")
};
// The eleven buttons, left to right.
extern const KeyButton kKeyButtons[11];

// The BIOS key word of the button drawn at dot (x, y) of a w x h picture,
// or nullopt: outside every button, not the graphics picture, or no button
// drawn there now (a button is a light box; the title has none).
std::optional<uint16_t> key_button_at(const uint8_t* dots, int w, int h, int x, int y);

// Which window's lamp is lit: the note palette, the score, or neither (the
// title, the closing animation, a text screen, or a box or prompt of the
// editor open over the score: the keys are the box's then).
enum class EditorWindow { none, palette, score };
EditorWindow editor_window(const uint8_t* dots, int w, int h);

}  // namespace host
