// Keys pressed on the web page as the machine's BIOS key words (scan code
// high, ASCII low), as the window gives them: a US keyboard, with the
// characters typed on other layouts given the US key that types them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace web {

enum KeyMods : unsigned { kShift = 1, kCtrl = 2, kAlt = 4, kNumLock = 8 };

// key and code are the browser's names for the key pressed (its `key` and
// `code`: "a" and "KeyA", "F2" and "F2", "Cancel" and "Pause"); nullopt for
// keys the machine does not get (modifiers alone, dead keys, media keys).
std::optional<uint16_t> browser_key(std::string_view key, std::string_view code, unsigned mods);

}  // namespace web
