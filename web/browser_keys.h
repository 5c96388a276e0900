// Keys pressed on the web page as the machine's BIOS key words (scan code
// high, ASCII low), from the one table the window reads too: a US keyboard,
// with the characters typed on other layouts given the US key that types them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/bios_keys.h"

namespace web {

// The modifiers are those of the one key table (host/bios_keys.h).
using host::kAlt;
using host::kCtrl;
using host::kNumLock;
using host::kShift;

// key and code are the browser's names for the key pressed (its `key` and
// `code`: "a" and "KeyA", "F2" and "F2", "Cancel" and "Pause"); nullopt for
// keys the machine does not get (modifiers alone, dead keys, media keys).
std::optional<uint16_t> browser_key(std::string_view key, std::string_view code, unsigned mods);

}  // namespace web
