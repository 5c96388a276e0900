#include "web/browser_keys.h"

#include "host/keyscript.h"

namespace web {

namespace {

struct Named {
    std::string_view name;
    uint16_t plain, with_ctrl;
};

// The grey cursor block (also the keypad's without Num Lock, which the
// browser names the same way) and the other keys without a character.
constexpr Named kNamed[] = {
    {"ArrowUp", 0x4800, 0x4800},   {"ArrowDown", 0x5000, 0x5000}, {"ArrowLeft", 0x4B00, 0x7300},
    {"ArrowRight", 0x4D00, 0x7400}, {"Home", 0x4700, 0x7700},     {"End", 0x4F00, 0x7500},
    {"PageUp", 0x4900, 0x8400},    {"PageDown", 0x5100, 0x7600},  {"Insert", 0x5200, 0x5200},
    {"Delete", 0x5300, 0x5300},    {"Escape", 0x011B, 0x011B},    {"Enter", 0x1C0D, 0x1C0A},
    {"Backspace", 0x0E08, 0x0E7F},
};

struct Code {
    std::string_view code;
    uint16_t word;
};

// Keypad operators, whatever Num Lock says.
constexpr Code kPadOps[] = {
    {"NumpadAdd", 0x4E2B}, {"NumpadSubtract", 0x4A2D}, {"NumpadMultiply", 0x372A}, {"NumpadDivide", 0x352F},
};
// The control characters the BIOS gives with Ctrl for these keys.
constexpr Code kCtrlCodes[] = {
    {"Digit2", 0x0300},      {"Digit6", 0x071E},       {"Minus", 0x0C1F}, {"BracketLeft", 0x1A1B},
    {"BracketRight", 0x1B1D}, {"Backslash", 0x2B1C},   {"Space", 0x3920},
};

uint16_t scan_of(char c) { return uint16_t(*host::char_key_word(c) & 0xFF00); }

}  // namespace

std::optional<uint16_t> browser_key(std::string_view key, std::string_view code, unsigned mods) {
    const bool shift = mods & kShift, ctrl = mods & kCtrl, alt = mods & kAlt;

    if (code == "Pause" || key == "Cancel" || key == "Pause") {
        if (ctrl) return uint16_t(0x0000);  // Ctrl+Break
        return std::nullopt;
    }

    // Function keys: plain, Shift, Ctrl, Alt.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        int n = key[1] - '0';
        if (key.size() == 3) n = (key[2] >= '0' && key[2] <= '9') ? n * 10 + (key[2] - '0') : 0;
        if (n >= 1 && n <= 12) {
            int i = n - 1;
            uint8_t s;
            if (i < 10) s = uint8_t((alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + i);
            else s = uint8_t((alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85) + (i - 10));
            return uint16_t(s << 8);
        }
    }

    if (key == "Tab") return uint16_t(shift ? 0x0F00 : 0x0F09);
    for (auto& n : kNamed)
        if (n.name == key) return ctrl ? n.with_ctrl : n.plain;
    for (auto& p : kPadOps)
        if (p.code == code) return p.word;

    // Keypad digits and point with Num Lock: the character with the keypad's scan code.
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '0' && code[6] <= '9') {
        static constexpr uint8_t scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        if (key.size() == 1 && key[0] == code[6]) return uint16_t((scan[code[6] - '0'] << 8) | uint8_t(key[0]));
        return std::nullopt;  // the keypad's 5 without Num Lock, and the like
    }
    if (code == "NumpadDecimal") {
        if (key == ".") return uint16_t(0x532E);
        return std::nullopt;
    }

    // Letters by their place on the keyboard when Ctrl or Alt is held.
    if ((ctrl || alt) && code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
        char c = char(code[3] - 'A' + 'a');
        if (ctrl) return uint16_t(scan_of(c) | (c - 'a' + 1));
        return scan_of(c);
    }
    if (ctrl) {
        for (auto& k : kCtrlCodes)
            if (k.code == code) return k.word;
        return std::nullopt;
    }
    if (alt) {
        if (code.size() == 6 && code.substr(0, 5) == "Digit") {
            char d = code[5];
            if (d >= '1' && d <= '9') return uint16_t((0x78 + (d - '1')) << 8);
            if (d == '0') return uint16_t(0x8100);
        }
        if (code == "Minus") return uint16_t(0x8200);
        if (code == "Equal") return uint16_t(0x8300);
        return std::nullopt;
    }

    // A printable character: the US key that types it.
    if (key.size() == 1 && key[0] >= 0x20 && key[0] < 0x7F) return host::char_key_word(key[0]);
    return std::nullopt;
}

}  // namespace web
