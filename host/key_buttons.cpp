#include "host/key_buttons.h"

#include "host/bios_keys.h"

#include <string_view>

namespace host {

// Where tonebook draws its key-caption buttons (22 dots high from row 374).
const KeyButton kKeyButtons[11] = {
    {60, 374, 90, 396, "Esc"},     {98, 374, 143, 396, "Tab"},    {150, 374, 216, 396, "F1"},
    {230, 374, 310, 396, " "}, {325, 374, 349, 396, "Left"},  {352, 374, 376, 396, "Up"},
    {379, 374, 403, 396, "Down"},  {406, 374, 430, 396, "Right"}, {432, 374, 476, 396, "Enter"},
    {478, 374, 542, 396, "F2"},    {546, 374, 610, 396, "F3"},
};

namespace {

constexpr int kWidth = 640, kHeight = 400;

// Share of lit dots in a rectangle.
double lit_share(const uint8_t* dots, int l, int t, int r, int b) {
    int lit = 0, n = 0;
    for (int y = t; y <= b; y++)
        for (int x = l; x <= r; x++, n++) lit += dots[y * kWidth + x] ? 1 : 0;
    return n ? double(lit) / n : 0;
}

struct Lamp {
    int left, top, right, bottom;
    EditorWindow window;
};
// The lamps, inside the solid boxes the editor lights (one at a time).
constexpr Lamp kLamps[] = {
    {31, 86, 69, 100, EditorWindow::palette},
    {201, 68, 239, 82, EditorWindow::score},
};

}  // namespace

std::optional<uint16_t> key_button_at(const uint8_t* dots, int w, int h, int x, int y) {
    if (!dots || w != kWidth || h != kHeight) return std::nullopt;
    for (const KeyButton& k : kKeyButtons) {
        if (x < k.left || x > k.right || y < k.top || y > k.bottom) continue;
        // A drawn button is a light box with its caption in dark dots.
        if (lit_share(dots, k.left + 2, k.top + 2, k.right - 2, k.bottom - 2) < 0.5) return std::nullopt;
        std::string_view name = k.key;
        if (name.size() == 1) return char_key_word(name[0]);
        auto key = key_named(name);
        return key ? key_word(*key, 0) : std::optional<uint16_t>();
    }
    return std::nullopt;
}

// Where the editor's boxes stand over the score (the load prompt and its
// picker, the help box, the save prompt): light boxes where the score has
// only a few lit dots of its digits.
constexpr Lamp kBoxes[] = {
    {436, 85, 530, 125, EditorWindow::none},
    {436, 130, 530, 170, EditorWindow::none},
    {250, 180, 360, 220, EditorWindow::none},
};

EditorWindow editor_window(const uint8_t* dots, int w, int h) {
    if (!dots || w != kWidth || h != kHeight) return EditorWindow::none;
    for (const Lamp& b : kBoxes)
        if (lit_share(dots, b.left, b.top, b.right, b.bottom) >= 0.4) return EditorWindow::none;
    // A lit lamp is a box of the editor's light pattern (about 4 dots in
    // 5); the other one is dark.
    double a = lit_share(dots, kLamps[0].left, kLamps[0].top, kLamps[0].right, kLamps[0].bottom);
    double b = lit_share(dots, kLamps[1].left, kLamps[1].top, kLamps[1].right, kLamps[1].bottom);
    if (a >= 0.6 && b <= 0.1) return kLamps[0].window;
    if (b >= 0.6 && a <= 0.1) return kLamps[1].window;
    return EditorWindow::none;
}

}  // namespace host
