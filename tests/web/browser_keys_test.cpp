// Keys pressed on the web page reach the machine as the window's do.
#include <gtest/gtest.h>

#include "web/browser_keys.h"

namespace {

using web::kAlt;
using web::kCtrl;
using web::kNumLock;
using web::kShift;

// One key press as the page reports it, with the word expected back. The high byte is the scan
// code and the low byte the character: 0x1E61 is scan code 1E with 61, the letter a.
struct Case {
    const char* key;
    const char* code;
    unsigned mods;
    int word;  // -1: the machine does not get it
};

TEST(BrowserKeys, GiveTheBiosWordsOfAUsKeyboard) {
    // Several rows differ in one field only, so that each argument is shown to matter: Enter gives
    // 0x1C0D plain and 0x1C0A with kCtrl.
    const Case cases[] = {
        {"a", "KeyA", 0, 0x1E61},          {"A", "KeyA", kShift, 0x1E41},
        {"5", "Digit5", 0, 0x0635},        {"%", "Digit5", kShift, 0x0625},
        {" ", "Space", 0, 0x3920},         {"Enter", "Enter", 0, 0x1C0D},
        {"Enter", "NumpadEnter", 0, 0x1C0D}, {"Enter", "Enter", kCtrl, 0x1C0A},
        {"Escape", "Escape", 0, 0x011B},   {"Tab", "Tab", 0, 0x0F09},
        {"Tab", "Tab", kShift, 0x0F00},    {"Backspace", "Backspace", 0, 0x0E08},
        {"F1", "F1", 0, 0x3B00},           {"F2", "F2", 0, 0x3C00},
        {"F10", "F10", 0, 0x4400},         {"F11", "F11", 0, 0x8500},
        {"F12", "F12", kShift, 0x8800},    {"F3", "F3", kAlt, 0x6A00},
        {"F4", "F4", kCtrl, 0x6100},       {"ArrowLeft", "ArrowLeft", 0, 0x4B00},
        {"ArrowLeft", "ArrowLeft", kCtrl, 0x7300}, {"PageDown", "PageDown", 0, 0x5100},
        {"Delete", "Delete", 0, 0x5300},   {"Home", "Numpad7", 0, 0x4700},
        // Ctrl+Break: Chromium names it Cancel, others Pause.
        {"Cancel", "Pause", kCtrl, 0x0000}, {"Pause", "Pause", kCtrl, 0x0000},
        {"Pause", "Pause", 0, -1},
        {"c", "KeyC", kCtrl, 0x2E03},      {"x", "KeyX", kAlt, 0x2D00},
        {"2", "Digit2", kCtrl, 0x0300},    {"1", "Digit1", kAlt, 0x7800},
        {"7", "Numpad7", kNumLock, 0x4737}, {"+", "NumpadAdd", 0, 0x4E2B},
        {"Clear", "Numpad5", 0, -1},
        // Other layouts: the character typed, on the US key that types it.
        {"#", "Backslash", kShift, 0x0423}, {"z", "KeyY", 0, 0x2C7A},
        {"Shift", "ShiftLeft", kShift, -1}, {"Dead", "BracketLeft", 0, -1},
        {"\xC3\xA4", "Quote", 0, -1},      {"F13", "F13", 0, -1},
    };
    for (auto& c : cases) {
        auto w = web::browser_key(c.key, c.code, c.mods);
        // The rows share the same assertion lines, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(c.key) + " / " + c.code + " mods " + std::to_string(c.mods));
        // Ctrl+Break is expected as the word 0x0000, so zero cannot stand for no key; an empty
        // optional does, written as -1 in the table.
        if (c.word < 0) EXPECT_FALSE(w.has_value());
        else {
            // ASSERT rather than EXPECT, because the next line dereferences w; a failure here also
            // ends the test, leaving later rows unchecked.
            ASSERT_TRUE(w.has_value());
            EXPECT_EQ(*w, c.word);
        }
    }
}

}  // namespace
