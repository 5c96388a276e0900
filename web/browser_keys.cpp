#include "web/browser_keys.h"

#include "host/bios_keys.h"

namespace web {

namespace {

using host::Key;

struct Named {
    std::string_view name;
    Key key;
};

// The browser's `key` for the keys without a character (the keypad's
// without Num Lock are named the same way as the grey block's).
constexpr Named kNamed[] = {
    {"ArrowUp", Key::Up},       {"ArrowDown", Key::Down},     {"ArrowLeft", Key::Left}, {"ArrowRight", Key::Right},
    {"Home", Key::Home},        {"End", Key::End},            {"PageUp", Key::PageUp},  {"PageDown", Key::PageDown},
    {"Insert", Key::Insert},    {"Delete", Key::Delete},      {"Escape", Key::Esc},     {"Enter", Key::Enter},
    {"Backspace", Key::Backspace}, {"Tab", Key::Tab},
};

// The browser's `code` for the keypad's operators.
constexpr Named kPadOps[] = {
    {"NumpadAdd", Key::PadAdd},
    {"NumpadSubtract", Key::PadSubtract},
    {"NumpadMultiply", Key::PadMultiply},
    {"NumpadDivide", Key::PadDivide},
};

// The printing key at a `code`'s place, by its unshifted US character.
char us_key_of_code(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') return char(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return code[5];
    constexpr struct {
        std::string_view code;
        char key;
    } kPunct[] = {
        {"Minus", '-'},   {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'}, {"Backslash", '\\'},
        {"Semicolon", ';'}, {"Quote", '\''},  {"Backquote", '`'},   {"Comma", ','},        {"Period", '.'},
        {"Slash", '/'},   {"Space", ' '},
    };
    for (auto& p : kPunct)
        if (p.code == code) return p.key;
    return 0;
}

}  // namespace

std::optional<uint16_t> browser_key(std::string_view key, std::string_view code, unsigned mods) {
    const bool ctrl = mods & kCtrl, alt = mods & kAlt;
    // The table's modifiers, without Num Lock: the browser names the
    // keypad's keys by what they do already.
    const unsigned m = mods & (kShift | kCtrl | kAlt);

    if (code == "Pause" || key == "Cancel" || key == "Pause") return host::key_word(Key::Break, m);

    // Function keys.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        int n = key[1] - '0';
        if (key.size() == 3) n = (key[2] >= '0' && key[2] <= '9') ? n * 10 + (key[2] - '0') : 0;
        if (n >= 1 && n <= 12) return host::key_word(Key(int(Key::F1) + n - 1), m);
    }

    for (auto& n : kNamed)
        if (n.name == key) return host::key_word(n.key, m);
    for (auto& p : kPadOps)
        if (p.name == code) return host::key_word(p.key, m);

    // Keypad digits and point with Num Lock: the character with the keypad's scan code.
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '0' && code[6] <= '9') {
        if (key.size() == 1 && key[0] == code[6]) return host::key_word(Key(int(Key::Pad0) + (code[6] - '0')), host::kNumLock);
        return std::nullopt;  // the keypad's 5 without Num Lock, and the like
    }
    if (code == "NumpadDecimal") {
        if (key == ".") return host::key_word(Key::PadPoint, host::kNumLock);
        return std::nullopt;
    }

    // With Ctrl or Alt, a key by its place on the keyboard.
    if (ctrl || alt) {
        char k = us_key_of_code(code);
        if (!k) return std::nullopt;
        return host::printing_key_word(k, m & (kCtrl | kAlt));
    }

    // A printable character: the US key that types it.
    if (key.size() == 1 && key[0] >= 0x20 && key[0] < 0x7F) return host::char_key_word(key[0]);
    return std::nullopt;
}

}  // namespace web
