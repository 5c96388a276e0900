// The window's building blocks: key mapping, geometry, phosphor, scaling.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>

#include "host/keyscript.h"
#include "host/window.h"
#include "host/window_input.h"

namespace {

// Checks the pure functions behind the host window, with fixed inputs and no window opened. Key
// presses, given as an SDL key code and modifier mask, are turned into 16-bit BIOS key words,
// first against a literal table and then against the words the key script gives for the same keys.
// The geometry tests pin window sizes and picture rectangles at whole and fractional scales. The
// last ones render small or synthetic pages into a byte buffer and check how light is spread over
// the output pixels. The tests share no state, so they can run in any order.
struct KeyCase {
    int32_t sym;
    uint16_t mod;
    // Wider than the 16-bit key word so that -1 stays apart from real words, including 0x0000,
    // which Ctrl+Pause yields.
    int expect;  // -1: the machine gets nothing
};

TEST(WindowKeys, MapsToBiosKeyWords) {
    // The high byte is the scan code and the low byte the character: 0x1E61 is key 1E with 'a'
    // (61). Shift and Caps Lock cancel out on letters, Ctrl turns a letter into its control code
    // (Ctrl+C gives 03), and Alt leaves the character byte 0.
    const KeyCase cases[] = {
        {SDLK_a, 0, 0x1E61},
        {SDLK_a, KMOD_LSHIFT, 0x1E41},
        {SDLK_a, KMOD_CAPS, 0x1E41},
        {SDLK_a, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
        {SDLK_q, 0, 0x1071},
        {SDLK_m, 0, 0x326D},
        {SDLK_z, 0, 0x2C7A},
        {SDLK_1, 0, 0x0231},
        {SDLK_0, 0, 0x0B30},
        {SDLK_1, KMOD_LSHIFT, 0x0221},
        {SDLK_2, KMOD_LSHIFT, 0x0340},
        {SDLK_9, KMOD_LSHIFT, 0x0A28},
        {SDLK_0, KMOD_LSHIFT, 0x0B29},
        {SDLK_MINUS, 0, 0x0C2D},
        {SDLK_MINUS, KMOD_LSHIFT, 0x0C5F},
        {SDLK_EQUALS, KMOD_LSHIFT, 0x0D2B},
        {SDLK_LEFTBRACKET, KMOD_LSHIFT, 0x1A7B},
        {SDLK_SEMICOLON, KMOD_LSHIFT, 0x273A},
        {SDLK_QUOTE, KMOD_LSHIFT, 0x2822},
        {SDLK_BACKQUOTE, 0, 0x2960},
        {SDLK_BACKSLASH, KMOD_LSHIFT, 0x2B7C},
        {SDLK_COMMA, 0, 0x332C},
        {SDLK_PERIOD, KMOD_LSHIFT, 0x343E},
        {SDLK_SLASH, KMOD_LSHIFT, 0x353F},
        {SDLK_SPACE, 0, 0x3920},
        {SDLK_ESCAPE, 0, 0x011B},
        {SDLK_RETURN, 0, 0x1C0D},
        {SDLK_KP_ENTER, 0, 0x1C0D},
        {SDLK_TAB, 0, 0x0F09},
        {SDLK_TAB, KMOD_LSHIFT, 0x0F00},
        {SDLK_BACKSPACE, 0, 0x0E08},
        {SDLK_F1, 0, 0x3B00},
        {SDLK_F2, 0, 0x3C00},
        {SDLK_F10, 0, 0x4400},
        {SDLK_F11, 0, 0x8500},
        {SDLK_F12, 0, 0x8600},
        {SDLK_F1, KMOD_LSHIFT, 0x5400},
        {SDLK_F1, KMOD_LCTRL, 0x5E00},
        {SDLK_F1, KMOD_LALT, 0x6800},
        {SDLK_UP, 0, 0x4800},
        {SDLK_DOWN, 0, 0x5000},
        {SDLK_LEFT, 0, 0x4B00},
        {SDLK_RIGHT, 0, 0x4D00},
        {SDLK_LEFT, KMOD_LCTRL, 0x7300},
        {SDLK_PAGEUP, 0, 0x4900},
        {SDLK_PAGEDOWN, 0, 0x5100},
        {SDLK_HOME, 0, 0x4700},
        {SDLK_END, 0, 0x4F00},
        {SDLK_INSERT, 0, 0x5200},
        {SDLK_DELETE, 0, 0x5300},
        {SDLK_a, KMOD_LCTRL, 0x1E01},
        {SDLK_c, KMOD_RCTRL, 0x2E03},
        {SDLK_z, KMOD_LCTRL, 0x2C1A},
        {SDLK_a, KMOD_LCTRL | KMOD_LSHIFT, 0x1E01},
        {SDLK_x, KMOD_LALT, 0x2D00},
        {SDLK_PAUSE, KMOD_LCTRL, 0x0000},
        {SDLK_KP_7, KMOD_NUM, 0x4737},
        {SDLK_KP_7, 0, 0x4700},
        {SDLK_KP_2, 0, 0x5000},
        {SDLK_KP_PERIOD, 0, 0x5300},
        {SDLK_KP_PLUS, 0, 0x4E2B},
        // Keys the machine does not get on their own.
        {SDLK_LSHIFT, KMOD_LSHIFT, -1},
        {SDLK_LCTRL, KMOD_LCTRL, -1},
        {SDLK_CAPSLOCK, 0, -1},
        {SDLK_PAUSE, 0, -1},
        {SDLK_1, KMOD_LCTRL, -1},
    };
    for (auto& c : cases) {
        auto w = host::bios_key(c.sym, c.mod);
        SCOPED_TRACE(testing::Message() << SDL_GetKeyName(c.sym) << " mod " << std::hex << c.mod);
        if (c.expect < 0) {
            EXPECT_FALSE(w.has_value());
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the result and an
            // empty one must not get that far.
            ASSERT_TRUE(w.has_value());
            EXPECT_EQ(*w, uint16_t(c.expect));
        }
    }
}

// A key pressed at the window gives the same word as the key script's name for it.
TEST(WindowKeys, AgreeWithTheKeyScriptNames) {
    struct Named {
        const char* name;
        int32_t sym;
        uint16_t mod;
    };
    // Pause stands for Break only with Ctrl held; the table above expects nothing from Pause
    // alone.
    const Named named[] = {
        {"Esc", SDLK_ESCAPE, 0},     {"Enter", SDLK_RETURN, 0},    {"Tab", SDLK_TAB, 0},
        {"Space", SDLK_SPACE, 0},    {"Backspace", SDLK_BACKSPACE, 0}, {"Del", SDLK_DELETE, 0},
        {"Ins", SDLK_INSERT, 0},     {"Home", SDLK_HOME, 0},       {"End", SDLK_END, 0},
        {"Up", SDLK_UP, 0},          {"Down", SDLK_DOWN, 0},       {"Left", SDLK_LEFT, 0},
        {"Right", SDLK_RIGHT, 0},    {"PgUp", SDLK_PAGEUP, 0},     {"PgDn", SDLK_PAGEDOWN, 0},
        {"Ctrl+Break", SDLK_PAUSE, KMOD_LCTRL},
    };
    for (auto& n : named) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(host::bios_key(n.sym, n.mod), host::key_word(n.name));
    }
    // SDL numbers F1 to F12 consecutively, so adding i reaches each key. The words themselves are
    // not consecutive: F10 is 0x4400 but F11 is 0x8500.
    for (int i = 0; i < 12; i++) {
        std::string name = "F" + std::to_string(i + 1);
        EXPECT_EQ(host::bios_key(SDLK_F1 + i, 0), host::key_word(name)) << name;
    }
    // SDL's code for a letter key is its lower-case ASCII value, so c serves as both key and
    // character. Subtracting 32 gives the capital: 'a' 97 becomes 'A' 65.
    for (char c = 'a'; c <= 'z'; c++) {
        EXPECT_EQ(host::bios_key(c, KMOD_LCTRL), host::key_word(std::string("Ctrl+") + c)) << c;
        EXPECT_EQ(host::bios_key(c, 0), host::char_key_word(c)) << c;
        EXPECT_EQ(host::bios_key(c, KMOD_LSHIFT), host::char_key_word(char(c - 32))) << c;
    }
    // Every unshifted printing key of the US layout, and its shifted character.
    const std::string plain = "1234567890-=[];'`\\,./", upper = "!@#$%^&*()_+{}:\"~|<>?";
    // The two strings run in parallel, so a key added to one needs its partner at the same index
    // in the other: index 10 pairs '-' with '_'.
    for (size_t i = 0; i < plain.size(); i++) {
        EXPECT_EQ(host::bios_key(plain[i], 0), host::char_key_word(plain[i])) << plain[i];
        EXPECT_EQ(host::bios_key(plain[i], KMOD_RSHIFT), host::char_key_word(upper[i])) << upper[i];
    }
}

TEST(WindowGeometry, ScaleAndFit) {
    using host::Rect;
    EXPECT_EQ(host::window_size(1, 0, 0), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(host::window_size(2, 0, 0), (Rect{0, 0, 1280, 960}));
    EXPECT_EQ(host::window_size(3, 100, 100), (Rect{0, 0, 1920, 1440}));  // asked for: given
    // Scale 0: the largest whole scale that fits, at least 1.
    EXPECT_EQ(host::window_size(0, 1728, 972), (Rect{0, 0, 1280, 960}));
    // Scale 2 needs 960 rows and only 959 are there, so the size drops to scale 1.
    EXPECT_EQ(host::window_size(0, 1280, 959), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(host::window_size(0, 3456, 1944), (Rect{0, 0, 2560, 1920}));
    // Not even scale 1 fits here, so the window comes out larger than the space given.
    EXPECT_EQ(host::window_size(0, 320, 200), (Rect{0, 0, 640, 480}));

    // The frame: whole multiples of 640x480, centred; below that a 4:3 fit.
    EXPECT_EQ(host::frame_rect(640, 480), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(host::frame_rect(1280, 960), (Rect{0, 0, 1280, 960}));
    // Width allows 3x but height only 2x (1080 / 480 = 2.25), so 2x wins. The margins are (1920 -
    // 1280) / 2 = 320 and (1080 - 960) / 2 = 60.
    EXPECT_EQ(host::frame_rect(1920, 1080), (Rect{320, 60, 1280, 960}));
    EXPECT_EQ(host::frame_rect(1300, 1000), (Rect{10, 20, 1280, 960}));
    // Width is the limit: 600 * 3 / 4 = 450 rows, leaving 25 above and below. In the next case
    // height is the limit: 240 * 4 / 3 = 320 columns.
    EXPECT_EQ(host::frame_rect(600, 500), (Rect{0, 25, 600, 450}));
    EXPECT_EQ(host::frame_rect(400, 240), (Rect{40, 0, 320, 240}));
}

// Sharp scaling: whole multiples of the picture's dots, centred; below 1x
// the picture's own shape, as large as fits.
TEST(WindowGeometry, SharpRectKeepsWholeDots) {
    using host::Rect;
    EXPECT_EQ(host::sharp_rect(640, 480, 640, 400), (Rect{0, 40, 640, 400}));
    EXPECT_EQ(host::sharp_rect(1280, 960, 640, 400), (Rect{0, 80, 1280, 800}));
    EXPECT_EQ(host::sharp_rect(1920, 1080, 640, 400), (Rect{320, 140, 1280, 800}));
    EXPECT_EQ(host::sharp_rect(1280, 960, 720, 350), (Rect{280, 305, 720, 350}));
    // Too narrow for 720 dots, so the picture shrinks: 640 * 350 / 720 = 311 rows, rounded down,
    // and the top margin (480 - 311) / 2 is cut to 84.
    EXPECT_EQ(host::sharp_rect(640, 480, 720, 350), (Rect{0, 84, 640, 311}));
    std::vector<uint8_t> src = {1, 0, 0, 1}, out;  // 2 x 2
    host::nearest_frame(src.data(), 2, 2, 4, 4, out);
    // Each source dot becomes a 2 x 2 block, with 1 written as 255 and no values in between.
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255}));
}

TEST(WindowGeometry, PhosphorColours) {
    EXPECT_EQ(host::phosphor_rgb("white"), 0xF0F0F0u);
    EXPECT_EQ(host::phosphor_rgb("amber"), 0xFFB000u);
    EXPECT_EQ(host::phosphor_rgb("green"), 0x33FF33u);
    EXPECT_FALSE(host::phosphor_rgb("blue"));
    EXPECT_FALSE(host::phosphor_rgb(""));
}

// Columns stay sharp at whole scales; each page line keeps its share of light
// over the 1.2 screen lines it covers.
TEST(WindowGeometry, ScalingKeepsColumnsSharpAndLinesWhole) {
    // One byte per dot, stored row by row, 0 dark and 1 lit.
    std::vector<uint8_t> page(size_t(host::kPageW) * host::kPageH, 0);
    for (int x = 0; x < host::kPageW; x++) page[size_t(7) * host::kPageW + x] = 1;  // line 7 lit
    for (int y = 0; y < host::kPageH; y++) page[size_t(y) * host::kPageW + 101] = 1;  // column 101 lit
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        int w = 640 * n, h = 480 * n;
        std::vector<uint8_t> out;
        host::scale_page(page.data(), w, h, out);
        // The loops below index out by w and h, so a wrong size must stop the test here.
        ASSERT_EQ(out.size(), size_t(w) * size_t(h));
        // Column 101 is exactly output columns 101n .. 101n+n-1, full on, in a dark row.
        int y = 300 * n;
        // Takes in one column on either side to catch light bleeding sideways: for n = 2 it reads
        // 201 to 204 and expects only 202 and 203 lit.
        for (int x = 101 * n - 1; x <= 101 * n + n; x++)
            EXPECT_EQ(out[size_t(y) * w + x], (x >= 101 * n && x < 101 * n + n) ? 255 : 0) << x;
        // Line 7 spans output rows 8.4n .. 9.6n: their light adds up to 1.2n full rows.
        int sum = 0, lit_rows = 0;
        for (int yy = 0; yy < 20 * n; yy++) {
            int v = out[size_t(yy) * w + 300];
            sum += v;
            if (v) lit_rows++;
        }
        // For n = 1 the line covers 0.6 of row 8 and 0.6 of row 9, about 153 each, 306 in total.
        // The tolerance leaves room for rounding in each row.
        EXPECT_NEAR(sum, 255.0 * 1.2 * n, 3.0);
        // The two extra rows allow for a partly covered row at each end: for n = 2, 16.8 to 19.2
        // touches rows 16 to 19, which is four.
        EXPECT_LE(lit_rows, int(1.2 * n) + 2);
    }
    // A fully lit page stays fully lit at any size.
    std::fill(page.begin(), page.end(), 1);
    std::vector<uint8_t> out;
    // This is 2.25 times 640x480, so dot edges fall inside output pixels and the shares of
    // neighbouring dots must still add up to full light.
    host::scale_page(page.data(), 1440, 1080, out);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 255);
}

}  // namespace
