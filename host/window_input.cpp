/*
 * Turns key presses and clicks into BIOS key words and holds them until the machine's keyboard
 * takes them. Both paths end in typed: a press is translated by bios_key, while a click is first
 * mapped to a dot of the picture and then looked up among the key buttons drawn there. type_into
 * later empties the queue in the order typed.
 */
#include "host/window_input.h"

#include "host/bios_keys.h"
#include "host/key_buttons.h"

namespace host {

namespace {

constexpr size_t kTypeAhead = 15;

struct Named {
    int32_t sym;
    Key key;
};

// SDL's keys that type no character, as the table names them.
constexpr Named kNamed[] = {
    {SDLK_ESCAPE, Key::Esc},          {SDLK_RETURN, Key::Enter},          {SDLK_KP_ENTER, Key::Enter},
    {SDLK_TAB, Key::Tab},             {SDLK_BACKSPACE, Key::Backspace},   {SDLK_INSERT, Key::Insert},
    {SDLK_DELETE, Key::Delete},       {SDLK_HOME, Key::Home},             {SDLK_END, Key::End},
    {SDLK_PAGEUP, Key::PageUp},       {SDLK_PAGEDOWN, Key::PageDown},     {SDLK_UP, Key::Up},
    {SDLK_DOWN, Key::Down},           {SDLK_LEFT, Key::Left},             {SDLK_RIGHT, Key::Right},
    {SDLK_KP_PLUS, Key::PadAdd},      {SDLK_KP_MINUS, Key::PadSubtract},  {SDLK_KP_MULTIPLY, Key::PadMultiply},
    {SDLK_KP_DIVIDE, Key::PadDivide}, {SDLK_KP_0, Key::Pad0},             {SDLK_KP_1, Key::Pad1},
    {SDLK_KP_2, Key::Pad2},           {SDLK_KP_3, Key::Pad3},             {SDLK_KP_4, Key::Pad4},
    {SDLK_KP_5, Key::Pad5},           {SDLK_KP_6, Key::Pad6},             {SDLK_KP_7, Key::Pad7},
    {SDLK_KP_8, Key::Pad8},           {SDLK_KP_9, Key::Pad9},             {SDLK_KP_PERIOD, Key::PadPoint},
    {SDLK_PAUSE, Key::Break},
};

}  // namespace

std::optional<uint16_t> bios_key(int32_t key, uint16_t mod) {
    unsigned mods = 0;
    if (mod & KMOD_SHIFT) mods |= kShift;
    if (mod & KMOD_CTRL) mods |= kCtrl;
    if (mod & KMOD_ALT) mods |= kAlt;
    if (mod & KMOD_NUM) mods |= kNumLock;
    if (mod & KMOD_CAPS) mods |= kCapsLock;
    // Function keys are matched by their distance from F1, so Key must list F1 to F12 in a row, as
    // SDL does.
    if (key >= SDLK_F1 && key <= SDLK_F12) return key_word(Key(int(Key::F1) + (key - SDLK_F1)), mods);
    for (auto& n : kNamed)
        if (n.sym == key) return key_word(n.key, mods);
    // SDL names a printing key by its unshifted character.
    if (key >= 0x20 && key < 0x7F) return printing_key_word(char(key), mods);
    // Keys outside the table and the printing range, such as Shift pressed alone, give no word.
    return std::nullopt;
}

std::optional<std::pair<int, int>> picture_point(int x, int y, const Rect& r, int pw, int ph) {
    // The right and bottom edges lie outside. An empty rectangle is turned away first, so the
    // divisions below never divide by zero.
    if (r.w <= 0 || r.h <= 0 || x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) return std::nullopt;
    // In a rectangle 200 pixels wide starting at x 10, showing 100 dots, window x 109 falls on dot
    // 99 * 100 / 200 = 49.
    return std::pair<int, int>{int(int64_t(x - r.x) * pw / r.w), int(int64_t(y - r.y) * ph / r.h)};
}

void WindowInput::key_down(const SDL_Keysym& k) {
    if (auto word = bios_key(k.sym, k.mod)) typed(*word);
}

void WindowInput::click(int x, int y, const Rect& r, const uint8_t* dots, int pw, int ph) {
    auto p = picture_point(x, y, r, pw, ph);
    if (!p) return;
    if (auto word = key_button_at(dots, pw, ph, p->first, p->second)) typed(*word);
}

void WindowInput::type_into(pc::Keyboard& kb) {
    while (!pending_.empty() && kb.push(pending_.front())) pending_.pop_front();
}

void WindowInput::typed(uint16_t word) {
    // When the queue is full the newest key is dropped and those typed earlier keep their place.
    if (pending_.size() < kTypeAhead) pending_.push_back(word);
}

}  // namespace host
