/*
 * Turns a key and its held modifiers into a 16-bit key word by searching constant tables, so the
 * result depends on the arguments alone. Keys that type no character go through one table of
 * ready-made words, keypad digits through a second that builds the word from scan code and
 * character. Printing keys first have their character settled from the modifiers, then take their
 * scan code from the character tables. Combinations without a word come back as nullopt, never as
 * zero, because zero is itself a valid word here.
 */
#include "host/bios_keys.h"

#include <cctype>
#include <cstring>

namespace host {

namespace {

// Needed as a separate mark because Ctrl with Break has the real word 0x0000. It stays inside the
// table: key_word turns it into nullopt.
constexpr uint16_t kNone = 0xFFFF;  // no word for this combination

// Named keys: the word plain, with Shift, Ctrl and Alt (which wins in that
// order: Alt, Ctrl, Shift), and the key script's name.
struct Row {
    Key key;
    // Lower case, as key_named folds only the name it is given. Null for keys that a script cannot
    // name.
    const char* name;
    uint16_t plain, shift, ctrl, alt;
};

constexpr Row kRows[] = {
    {Key::Esc, "esc", 0x011B, 0x011B, 0x011B, 0x011B},
    {Key::Enter, "enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C0D},
    {Key::Tab, "tab", 0x0F09, 0x0F00, 0x0F09, 0x0F09},
    {Key::Backspace, "backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E08},
    // The grey cursor block: Ctrl gives the BIOS's Ctrl words where it has them.
    {Key::Insert, "ins", 0x5200, 0x5200, 0x5200, 0x5200},
    {Key::Delete, "del", 0x5300, 0x5300, 0x5300, 0x5300},
    {Key::Home, "home", 0x4700, 0x4700, 0x7700, 0x4700},
    {Key::End, "end", 0x4F00, 0x4F00, 0x7500, 0x4F00},
    {Key::PageUp, "pgup", 0x4900, 0x4900, 0x8400, 0x4900},
    {Key::PageDown, "pgdn", 0x5100, 0x5100, 0x7600, 0x5100},
    {Key::Up, "up", 0x4800, 0x4800, 0x4800, 0x4800},
    {Key::Down, "down", 0x5000, 0x5000, 0x5000, 0x5000},
    {Key::Left, "left", 0x4B00, 0x4B00, 0x7300, 0x4B00},
    {Key::Right, "right", 0x4D00, 0x4D00, 0x7400, 0x4D00},
    // Function keys.
    {Key::F1, "f1", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {Key::F2, "f2", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {Key::F3, "f3", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {Key::F4, "f4", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {Key::F5, "f5", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {Key::F6, "f6", 0x4000, 0x5900, 0x6300, 0x6D00},
    {Key::F7, "f7", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {Key::F8, "f8", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {Key::F9, "f9", 0x4300, 0x5C00, 0x6600, 0x7000},
    {Key::F10, "f10", 0x4400, 0x5D00, 0x6700, 0x7100},
    {Key::F11, "f11", 0x8500, 0x8700, 0x8900, 0x8B00},
    {Key::F12, "f12", 0x8600, 0x8800, 0x8A00, 0x8C00},
    // Keypad operators, whatever Num Lock says.
    {Key::PadAdd, nullptr, 0x4E2B, 0x4E2B, 0x4E2B, 0x4E2B},
    {Key::PadSubtract, nullptr, 0x4A2D, 0x4A2D, 0x4A2D, 0x4A2D},
    {Key::PadMultiply, nullptr, 0x372A, 0x372A, 0x372A, 0x372A},
    {Key::PadDivide, nullptr, 0x352F, 0x352F, 0x352F, 0x352F},
    {Key::Break, nullptr, kNone, kNone, 0x0000, kNone},
};

// Keypad digits and point: with Num Lock (and no Shift) the character with
// the keypad's scan code, else the cursor block's word (the 5 gives none).
struct Pad {
    Key key;
    // High byte of the word in both Num Lock states.
    uint8_t scan;
    char c;
};
constexpr Pad kPad[] = {
    {Key::Pad7, 0x47, '7'}, {Key::Pad8, 0x48, '8'}, {Key::Pad9, 0x49, '9'}, {Key::Pad4, 0x4B, '4'},
    {Key::Pad5, 0x4C, '5'}, {Key::Pad6, 0x4D, '6'}, {Key::Pad1, 0x4F, '1'}, {Key::Pad2, 0x50, '2'},
    {Key::Pad3, 0x51, '3'}, {Key::Pad0, 0x52, '0'}, {Key::PadPoint, 0x53, '.'},
};

// Scan codes of the US keyboard for each printable character.
struct CharKey {
    char c;
    uint8_t scan;
};
constexpr CharKey kChars[] = {
    {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07}, {'7', 0x08},
    {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {'-', 0x0C}, {'=', 0x0D}, {'!', 0x02}, {'@', 0x03},
    {'#', 0x04}, {'$', 0x05}, {'%', 0x06}, {'^', 0x07}, {'&', 0x08}, {'*', 0x09}, {'(', 0x0A},
    {')', 0x0B}, {'_', 0x0C}, {'+', 0x0D}, {'[', 0x1A}, {']', 0x1B}, {'{', 0x1A}, {'}', 0x1B},
    {';', 0x27}, {'\'', 0x28}, {'`', 0x29}, {':', 0x27}, {'"', 0x28}, {'~', 0x29}, {'\\', 0x2B},
    {'|', 0x2B}, {',', 0x33}, {'.', 0x34}, {'/', 0x35}, {'<', 0x33}, {'>', 0x34}, {'?', 0x35},
    {' ', 0x39},
};
// Indexed by letter, not by keyboard position: entry 2 is 0x2E, for C.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The control characters the BIOS gives with Ctrl for these keys.
constexpr struct {
    // The unshifted character of the key, as the lookup comes before Shift is applied.
    char key;
    uint16_t word;
} kCtrlChars[] = {
    {'2', 0x0300}, {'6', 0x071E}, {'-', 0x0C1F}, {'[', 0x1A1B}, {']', 0x1B1D}, {'\\', 0x2B1C}, {' ', 0x3920},
};

// The printing keys unshifted and shifted.
constexpr char kPlain[] = "1234567890-=[];'`\\,./";
// Parallel to kPlain: the character at an index here is the shifted form of the one at the same
// index there. A change to one string needs the same change in the other.
constexpr char kUpper[] = "!@#$%^&*()_+{}:\"~|<>?";

}  // namespace

std::optional<uint16_t> key_word(Key k, unsigned mods) {
    for (const Pad& p : kPad)
        if (p.key == k) {
            // Shift reverses Num Lock, so exactly one of the two must be held for a digit. Pad7
            // gives 0x4737 with Num Lock, and 0x4700 with both or neither. Ctrl and Alt are not
            // looked at for these keys.
            if (bool(mods & kNumLock) != bool(mods & kShift)) return uint16_t((p.scan << 8) | uint8_t(p.c));
            if (p.c == '5') return std::nullopt;
            return uint16_t(p.scan << 8);
        }
    for (const Row& r : kRows)
        if (r.key == k) {
            // One modifier picks the column and the others are ignored: Ctrl+Shift+F1 gives
            // 0x5E00, and Ctrl+Alt+Break takes the Alt column and so gives nothing.
            uint16_t w = (mods & kAlt) ? r.alt : (mods & kCtrl) ? r.ctrl : (mods & kShift) ? r.shift : r.plain;
            if (w == kNone) return std::nullopt;
            return w;
        }
    return std::nullopt;
}

// The character itself is the low byte, so the two cases of a letter share a scan code but not a
// word: 'a' is 0x1E61 and 'A' is 0x1E41.
std::optional<uint16_t> char_key_word(char c) {
    if (c >= 'a' && c <= 'z') return uint16_t((kLetterScan[c - 'a'] << 8) | uint8_t(c));
    if (c >= 'A' && c <= 'Z') return uint16_t((kLetterScan[c - 'A'] << 8) | uint8_t(c));
    for (auto& k : kChars)
        if (k.c == c) return uint16_t((k.scan << 8) | uint8_t(c));
    return std::nullopt;
}

// Ctrl is tested before Alt and Alt before Shift, so with several held the first of these decides,
// unlike key_word, where Alt comes first.
std::optional<uint16_t> printing_key_word(char key, unsigned mods) {
    const bool shift = mods & kShift, ctrl = mods & kCtrl, alt = mods & kAlt;
    if (key >= 'a' && key <= 'z') {
        uint16_t scan = uint16_t(kLetterScan[key - 'a'] << 8);
        // Control codes count from 1 at 'a': Ctrl+C is 0x2E00 with 3, giving 0x2E03.
        if (ctrl) return uint16_t(scan | (key - 'a' + 1));
        if (alt) return scan;
        // Shift and Caps Lock cancel each other, so both together give the small letter. Caps Lock
        // touches letters only.
        return char_key_word(shift != bool(mods & kCapsLock) ? char(key - 'a' + 'A') : key);
    }
    // Takes unshifted names only: '!' or 'A' gives nullopt. Space is let through by hand because
    // it is not in kPlain. The range test also keeps out a zero character, which strchr would find
    // at the string's end.
    if (key < 0x20 || key >= 0x7F || (key != ' ' && !std::strchr(kPlain, key))) return std::nullopt;
    if (ctrl) {
        for (auto& k : kCtrlChars)
            if (k.key == key) return k.word;
        return std::nullopt;
    }
    if (alt) {
        // The Alt words of the digit row run upward with no character in the low byte: '1' is
        // 0x7800 and '9' is 0x8000, with '0' following at 0x8100.
        if (key >= '1' && key <= '9') return uint16_t((0x78 + (key - '1')) << 8);
        if (key == '0') return uint16_t(0x8100);
        if (key == '-') return uint16_t(0x8200);
        if (key == '=') return uint16_t(0x8300);
        return std::nullopt;
    }
    // '2' stands at index 1 and becomes '@', whose word is then 0x0340. Space is not found and
    // stays a space, so Shift leaves its word at 0x3920.
    if (shift)
        if (const char* p = std::strchr(kPlain, key)) key = kUpper[p - kPlain];
    return char_key_word(key);
}

std::optional<Key> key_named(std::string_view name) {
    for (const Row& r : kRows) {
        // Equal lengths are required before comparing, which keeps the index inside r.name and
        // stops a prefix such as "f1" from matching "f11".
        if (!r.name || std::strlen(r.name) != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); i++) same &= std::tolower((unsigned char)name[i]) == r.name[i];
        if (same) return r.key;
    }
    return std::nullopt;
}

}  // namespace host
