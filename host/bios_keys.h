// The machine's BIOS key words (scan code high, ASCII low) for the keys of a
// US keyboard: the one table that the SDL window, the web page and the key
// scripts all read. No SDL and no browser here: each host names its key as
// one of these and passes the modifiers it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

enum KeyMods : unsigned { kShift = 1, kCtrl = 2, kAlt = 4, kNumLock = 8, kCapsLock = 16 };

// The keys that type no character of their own, and the keypad.
enum class Key : uint8_t {
    Esc, Enter, Tab, Backspace, Insert, Delete, Home, End, PageUp, PageDown, Up, Down, Left, Right,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    PadAdd, PadSubtract, PadMultiply, PadDivide,
    Pad0, Pad1, Pad2, Pad3, Pad4, Pad5, Pad6, Pad7, Pad8, Pad9, PadPoint,
    Break,  // Pause/Break: only with Ctrl
};

// The word of a key with modifiers; nullopt where the BIOS gives none
// (Break without Ctrl, the keypad's 5 without Num Lock).
std::optional<uint16_t> key_word(Key k, unsigned mods);

// A printable character (0x20..0x7E) as the US key that types it, with its
// scan code: 'A' and 'a' are both the A key.
std::optional<uint16_t> char_key_word(char c);

// A printing key of the US keyboard, named by its unshifted character ('a',
// '2', '[', ' '), with modifiers: Shift and Caps Lock choose the character,
// Ctrl the BIOS's control characters, Alt its Alt words; nullopt for the
// combinations that give none (Ctrl+1, Alt+;).
std::optional<uint16_t> printing_key_word(char key, unsigned mods);

// The key of a key script's name ("Esc", "PgDn", "F11"; any case).
std::optional<Key> key_named(std::string_view name);

}  // namespace host
