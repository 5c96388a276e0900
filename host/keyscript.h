// The key script of the command line: keys typed into the machine at given
// machine times, and screenshots taken along the way.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "pc/hardware/keyboard.h"

namespace host {

struct KeyScript {
    std::deque<pc::ScriptItem> items;
    uint64_t end_us = 0;  // the sum of all waits
};

// Parses SPEC; on error returns nullopt and sets err.
std::optional<KeyScript> parse_keys(const std::string& spec, std::string& err);
// Appends one script after another (times of the second start where the first ends).
void append_script(KeyScript& a, const KeyScript& b);

// BIOS key word of a named key ("Esc", "F1", "Ctrl+E", ...) or of one
// printable character; nullopt when unknown.
std::optional<uint16_t> key_word(const std::string& name);
std::optional<uint16_t> char_key_word(char c);

}  // namespace host
