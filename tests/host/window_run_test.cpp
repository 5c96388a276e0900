// The window path run for real on SDL's offscreen video driver and its dummy
// or disk audio driver: no display is needed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "apps/programs.h"
#include "host/capture.h"
#include "host/launcher.h"
#include "editor/editor.h"
#include "host/key_buttons.h"
#include "host/window.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/run.h"

namespace {

// A wall clock that moves only when the window waits on it (or the test
// moves it): what the window does with time, whatever the machine's load.
struct TestClock : host::WallClock {
    int64_t t = 1'000'000'000;
    int64_t now_us() override { return t; }
    void sleep_us(int64_t us) override { t += std::max<int64_t>(us, 0); }
};

host::WindowOptions on_clock(const std::shared_ptr<TestClock>& c) {
    host::WindowOptions o{1, "white", false};
    o.clock = c;
    return o;
}

// A sound device that plays 48 samples in each millisecond of the test's
// clock, silence when its queue runs dry, and keeps what it played: the
// window's pacing of its sound, whatever the machine's load (SDL's own
// devices play on threads of their own, in the host's time).
struct TestAudio : host::AudioOut {
    std::shared_ptr<TestClock> clock;
    std::vector<int16_t> heard;  // since the last opening
    std::deque<int16_t> q;
    int64_t at = 0;  // samples played, on the clock
    bool on = false;
    // A stretch of the clock in which the device plays nothing (its thread
    // held up by a busy host), so that it falls behind.
    int64_t stall_from = 0, stall_to = 0;

    explicit TestAudio(std::shared_ptr<TestClock> c) : clock(std::move(c)) {}
    int64_t due() const {
        int64_t stalled = std::clamp(clock->t, stall_from, stall_to) - stall_from;
        return (clock->t - stalled) * 48 / 1000;
    }
    void play() {
        for (int64_t to = due(); on && at < to; at++) {
            heard.push_back(q.empty() ? 0 : q.front());
            if (!q.empty()) q.pop_front();
        }
    }
    bool open(std::string&) override {
        heard.clear();
        q.clear();
        at = due();
        return on = true;
    }
    void close() override {
        play();
        on = false;
    }
    void queue(const int16_t* s, size_t n) override {
        play();
        q.insert(q.end(), s, s + n);
    }
    size_t queued() override {
        play();
        return q.size();
    }
    // The rest of the queue played out.
    void drain() {
        clock->t += int64_t(q.size()) * 1000 / 48 + 1;
        play();
    }
};

// A window on the test's clock and its sound device.
host::WindowOptions on_clock(const std::shared_ptr<TestClock>& c, const std::shared_ptr<TestAudio>& a) {
    host::WindowOptions o = on_clock(c);
    o.audio = a;
    return o;
}

void use_offscreen(const char* audio = "dummy") {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", audio, 1);
}

// INT 15h AH=86h: the program waits us microseconds.
void wait_us(uint32_t us) {
    pc::Regs r;
    r.ah() = 0x86;
    r.cx = uint16_t(us >> 16);
    r.dx = uint16_t(us);
    dosrt::intr(0x15, r);
}

// Graphics mode on page 0, cleared.
void enter_graphics() {
    pc::Machine& m = dosrt::machine();
    m.out(0x3BF, 0x03);
    m.out(0x3B8, 0x0A);
    std::memset(m.host(pc::FarPtr(pc::Hgc::PAGE0_SEG, 0), 0x8000), 0, 0x8000);
}

void fill_rect(int x0, int y0, int x1, int y1) {
    pc::Machine& m = dosrt::machine();
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            uint32_t a = pc::Hgc::row_linear(pc::Hgc::PAGE0_SEG, y) + uint32_t(x / 8);
            m.wb(a, uint8_t(m.rb(a) | (0x80 >> (x % 8))));
        }
}

void push_close() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

void push_key(SDL_Keycode sym, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// A machine with a window open on it.
struct WindowPC {
    testpc::PC pc;
    std::unique_ptr<pc::HostLink> link;
    host::Window* win = nullptr;

    explicit WindowPC(host::WindowOptions o = {1, "white", false}) {
        std::string err;
        link = host::open_window(*pc.m, o, err);
        if (!link) throw std::runtime_error(err);
        win = dynamic_cast<host::Window*>(link.get());
        pc.m->set_host(link.get());
        pc.script->set_live(win);
    }
    ~WindowPC() {
        pc.script->set_live(nullptr);
        pc.m->set_host(nullptr);
    }
};

uint32_t pixel(host::Window* w, int x, int y) {
    std::vector<uint32_t> rgb;
    int ow = 0, oh = 0;
    if (!w->read_back(rgb, ow, oh) || x >= ow || y >= oh) return 0xDEADBEEF;
    return rgb[size_t(y) * size_t(ow) + size_t(x)];
}

TEST(WindowRun, NoDisplayGivesAClearError) {
    setenv("SDL_VIDEODRIVER", "no-such-display", 1);
    testpc::PC pc;
    std::string err;
    auto link = host::open_window(*pc.m, {}, err);
    EXPECT_EQ(link, nullptr);
    EXPECT_NE(err.find("cannot open a window"), std::string::npos) << err;
}

// Boot, scripted keys in wall-clock time, frames, and the close button.
TEST(WindowRun, ScriptedKeysFramesAndClose) {
    use_offscreen();
    auto clock = std::make_shared<TestClock>();
    WindowPC w(on_clock(clock));
    ASSERT_NE(w.win, nullptr);
    EXPECT_TRUE(w.link->interactive());
    w.pc.keys("\"ab\" wait:150 Enter F1");
    std::vector<uint16_t> got;
    int64_t enter_us = 0;
    const int64_t t0 = clock->t;
    int frames_before = 0, frames_after = 0;
    bool powered_off = false;
    try {
        w.pc.run([&] {
            for (int i = 0; i < 4; i++) {
                got.push_back(dosrt::bios_read_key());
                if (i == 2) enter_us = clock->t - t0;
            }
            // 300 ms of drawing, a change every millisecond: frames come at
            // most once per display refresh.
            enter_graphics();
            frames_before = w.win->frames_presented();
            for (int i = 0; i < 300; i++) {
                fill_rect(i * 2, 0, i * 2 + 2, 10);
                wait_us(1000);
            }
            frames_after = w.win->frames_presented();
            push_close();
            dosrt::bios_read_key();  // the close ends the run here
            return 1;
        });
    } catch (const pc::PowerOff& p) {
        powered_off = true;
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.why, "window closed");
    }
    EXPECT_TRUE(powered_off);
    EXPECT_EQ(got, (std::vector<uint16_t>{0x1E61, 0x3062, 0x1C0D, 0x3B00}));
    // The Enter came after its wait on the wall clock, not at once.
    EXPECT_GE(enter_us, 150000);
    EXPECT_LT(enter_us, 200000);
    int frames = frames_after - frames_before;
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, 300 / 16 + 3);
    // The drawing is on the screen: the strip along the top is lit.
    EXPECT_EQ(pixel(w.win, 300, 3), 0xF0F0F0u);
    EXPECT_EQ(pixel(w.win, 300, 100), 0u);
}

// The person's keys come after the scripted ones, whatever the order typed.
TEST(WindowRun, LiveKeysFollowTheScript) {
    use_offscreen();
    WindowPC w;
    w.pc.keys("x wait:100 y");
    std::vector<uint16_t> got;
    w.pc.run([&] {
        push_key(SDLK_z);
        push_key(SDLK_1, KMOD_LSHIFT);
        push_key(SDLK_LSHIFT, KMOD_LSHIFT);  // a modifier alone types nothing
        for (int i = 0; i < 4; i++) got.push_back(dosrt::bios_read_key());
        return 0;
    });
    EXPECT_EQ(got, (std::vector<uint16_t>{0x2D78, 0x1579, 0x2C7A, 0x0221}));
}

void push_click(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// A click on a key button drawn where tonebook draws them types its key; a
// click beside them, or where no button is drawn, types nothing.
TEST(WindowRun, ClicksOnTheKeyButtonsTypeTheirKeys) {
    for (int i = 0; i < 11; i++) {  // the buttons are the editor's
        SCOPED_TRACE(i);
        const ket_t& k = Keystr[i];
        auto box = std::array{int(k.sx), int(k.sy), k.sx + k.slong, k.sy + 22};
        EXPECT_EQ(std::count_if(std::begin(host::kKeyButtons), std::end(host::kKeyButtons),
                                [&](const host::KeyButton& b) {
                                    return std::array{b.left, b.top, b.right, b.bottom} == box;
                                }),
                  1);
    }
    use_offscreen();
    WindowPC w;  // scale 1: the page's 400 rows on the window's 480
    std::vector<uint16_t> got;
    w.pc.keys("wait:300 x");
    w.pc.run([&] {
        enter_graphics();
        fill_rect(150, 374, 217, 397);  // F1's button
        fill_rect(546, 374, 611, 397);  // F3's
        // On the screen: frames counted, not time (a machine behind a
        // stalled wall clock does not wait).
        int before = w.win->frames_presented();
        for (int i = 0; i < 200 && w.win->frames_presented() == before; i++) wait_us(10000);
        const int y = 385 * 480 / 400;
        push_click(183, y);    // F1=help
        push_click(20, y);     // left of Esc
        push_click(183, 300);  // above the buttons
        push_click(120, y);    // Tab's place, no button drawn there
        push_click(590, y);    // F3=LOAD
        for (int i = 0; i < 3; i++) got.push_back(dosrt::bios_read_key());
        return 0;
    });
    // Live keys wait while a scripted key is still to come.
    EXPECT_EQ(got, (std::vector<uint16_t>{0x2D78, 0x3B00, 0x3D00}));
}

// A key held down while the program is busy fills the type-ahead of 15 keys
// and no more; keys typed after those were read come through again.
TEST(WindowRun, TypeAheadHoldsFifteenKeys) {
    use_offscreen();
    WindowPC w;
    int first_burst = 0;
    std::vector<uint16_t> later;
    w.pc.run([&] {
        for (int i = 0; i < 40; i++) push_key(SDLK_j);
        wait_us(20000);
        while (dosrt::bios_key_ready()) {
            dosrt::bios_read_key();
            first_burst++;
        }
        push_key(SDLK_k);
        push_key(SDLK_F3);
        later.push_back(dosrt::bios_read_key());
        later.push_back(dosrt::bios_read_key());
        return 0;
    });
    EXPECT_EQ(first_burst, 15);
    EXPECT_EQ(later, (std::vector<uint16_t>{0x256B, 0x3D00}));
}

// Machine time runs with the wall clock: a wait takes its time, and a machine
// that fell behind does not race to catch up.
TEST(WindowRun, MachineTimeKeepsInStepWithTheWallClock) {
    use_offscreen();
    auto clock = std::make_shared<TestClock>();
    WindowPC w(on_clock(clock));
    int64_t waited = 0, after_stall = 0, after_short_stall = 0;
    w.pc.run([&] {
        clock->t += 700000;  // a slow start-up
        wait_us(200000);     // in step with the wall clock however long it took
        int64_t t0 = clock->t;
        wait_us(250000);
        waited = clock->t - t0;
        // Work without machine time passing, then a short wait.
        clock->t += 300000;
        t0 = clock->t;
        wait_us(50000);
        after_stall = clock->t - t0;
        // A stall shorter than the window lets go of is made up.
        clock->t += 30000;
        t0 = clock->t;
        wait_us(50000);
        after_short_stall = clock->t - t0;
        return 0;
    });
    EXPECT_NEAR(waited, 250000, 1000);
    EXPECT_NEAR(after_stall, 50000, 1000);
    EXPECT_NEAR(after_short_stall, 20000, 1000);
}

TEST(WindowRun, ScaleAndPhosphorOnScreen) {
    use_offscreen();
    struct Case {
        int scale;
        const char* phosphor;
        uint32_t rgb;
    };
    for (Case c : {Case{1, "amber", 0xFFB000}, Case{2, "green", 0x33FF33}}) {
        SCOPED_TRACE(c.phosphor);
        WindowPC w({c.scale, c.phosphor, false});
        int ow = 0, oh = 0;
        w.win->output_size(ow, oh);
        EXPECT_EQ(ow, 640 * c.scale);
        EXPECT_EQ(oh, 480 * c.scale);
        w.pc.run([&] {
            enter_graphics();
            fill_rect(0, 0, 320, 400);  // the left half
            wait_us(40000);
            return 0;
        });
        int n = c.scale;
        EXPECT_EQ(pixel(w.win, 100 * n, 240 * n), c.rgb);
        EXPECT_EQ(pixel(w.win, 319 * n, 479 * n), c.rgb);
        EXPECT_EQ(pixel(w.win, 320 * n, 240 * n), 0u);
        EXPECT_EQ(pixel(w.win, 600 * n, 10 * n), 0u);
    }
}

// --scaling sharp shows whole dots letterboxed (640x400 in a 640x480 window:
// 40 dark lines above and below); the card's text screen shows in the same
// window, which keeps its size.
TEST(WindowRun, SharpScalingAndTheTextScreen) {
    use_offscreen();
    host::WindowOptions o{1, "white", false};
    o.scaling = "sharp";
    WindowPC w(o);
    w.pc.run([&] {
        enter_graphics();
        fill_rect(0, 0, 640, 1);  // the top line
        wait_us(40000);
        return 0;
    });
    EXPECT_EQ(pixel(w.win, 300, 39), 0u);
    EXPECT_EQ(pixel(w.win, 300, 40), 0xF0F0F0u);
    EXPECT_EQ(pixel(w.win, 300, 41), 0u);
    int ow = 0, oh = 0;
    w.pc.run([&] {
        pc::Regs r;
        r.ax = 0x0007;
        dosrt::intr(0x10, r);  // text mode, as a program leaves graphics
        for (int i = 0; i < 80; i++) {
            r.ax = 0x0EDB;  // full blocks along the top row
            dosrt::intr(0x10, r);
        }
        wait_us(40000);
        return 0;
    });
    w.win->output_size(ow, oh);
    EXPECT_EQ(ow, 640);
    EXPECT_EQ(oh, 480);
    // 720x350 in 640x480: the picture's own shape, 640x311 from y 84.
    EXPECT_EQ(pixel(w.win, 300, 83), 0u);
    EXPECT_EQ(pixel(w.win, 300, 90), 0xF0F0F0u);
    EXPECT_EQ(pixel(w.win, 300, 300), 0u);
}

// Only the rows a change reaches are made again and put on the screen: the
// frame after a few small changes is the frame made whole (an expose asks
// for that), smooth and sharp, the changes at the scaled rows' edges.
TEST(WindowRun, ChangedRowsGiveTheWholeFrame) {
    use_offscreen();
    for (const char* scaling : {"smooth", "sharp"}) {
        SCOPED_TRACE(scaling);
        host::WindowOptions o{1, "amber", false};
        o.scaling = scaling;
        WindowPC w(o);
        std::vector<uint32_t> banded, whole;
        int bw = 0, bh = 0, ww = 0, wh = 0, frames = 0;
        // Waits until the window has put a new frame on the screen (a
        // machine that fell behind a stalled wall clock does not wait at all,
        // so the frames are counted rather than the time).
        auto next_frame = [&] {
            int before = w.win->frames_presented();
            for (int i = 0; i < 200 && w.win->frames_presented() == before; i++) wait_us(10000);
        };
        w.pc.run([&] {
            enter_graphics();
            fill_rect(0, 0, 640, 400);
            next_frame();
            frames = w.win->frames_presented();
            // A dark line, a dot, a short bar: rows 1, 199, 397..399.
            pc::Machine& m = dosrt::machine();
            for (int x = 0; x < 640; x += 8) m.wb(pc::Hgc::row_linear(pc::Hgc::PAGE0_SEG, 1) + uint32_t(x / 8), 0);
            m.wb(pc::Hgc::row_linear(pc::Hgc::PAGE0_SEG, 199) + 40, 0x7F);
            for (int y = 397; y < 400; y++) m.wb(pc::Hgc::row_linear(pc::Hgc::PAGE0_SEG, y) + 10, 0);
            next_frame();
            frames = w.win->frames_presented() - frames;
            w.win->read_back(banded, bw, bh);
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_EXPOSED;
            SDL_PushEvent(&e);
            next_frame();
            w.win->read_back(whole, ww, wh);
            return 0;
        });
        EXPECT_GE(frames, 1);
        EXPECT_EQ(bw, ww);
        EXPECT_EQ(bh, wh);
        EXPECT_TRUE(banded == whole);
        // The dark line shows: in the smooth frame it dims rows 1 and 2; in
        // the sharp one (40 dark rows above the page) row 41 is dark.
        auto at = [&](int x, int y) { return banded.at(size_t(y) * size_t(bw) + size_t(x)); };
        if (o.scaling == "smooth") {
            EXPECT_EQ(at(320, 0), 0xFFB000u);
            EXPECT_NE(at(320, 1), 0xFFB000u);
        } else {
            EXPECT_EQ(at(320, 40), 0xFFB000u);
            EXPECT_EQ(at(320, 41), 0u);
        }
    }
}

TEST(WindowRun, AltEnterTogglesFullScreen) {
    use_offscreen();
    WindowPC w;
    bool before = w.win->fullscreen(), after = false;
    std::vector<uint16_t> got;
    w.pc.keys("wait:100 q");
    w.pc.run([&] {
        push_key(SDLK_RETURN, KMOD_LALT);
        got.push_back(dosrt::bios_read_key());
        after = w.win->fullscreen();
        return 0;
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(got, (std::vector<uint16_t>{0x1071}));  // Alt+Enter itself is no key
}

// The window's own keys never reach the machine: Ctrl+F5 writes a numbered
// screenshot, Ctrl+F6 starts and stops a numbered recording, Ctrl+F8 mutes.
TEST(WindowRun, WindowKeysStayWithTheWindow) {
    use_offscreen();
    testpc::TempDir out;
    out.write("shot-001.png", "someone's");  // taken: the next number is used
    host::WindowOptions o{1, "white", false};
    o.capture_dir = out.path();
    o.title = "tonebook \u2014 C: = ~/scores";
    WindowPC w(o);
    EXPECT_EQ(w.win->title(), "tonebook \u2014 C: = ~/scores");
    std::vector<uint16_t> got;
    bool recording_between = false;
    w.pc.run([&] {
        enter_graphics();
        fill_rect(0, 0, 320, 400);
        push_key(SDLK_F5, KMOD_LCTRL);
        push_key(SDLK_F6, KMOD_RCTRL);
        wait_us(20000);
        recording_between = w.win->recording();
        pc::Machine& m = dosrt::machine();
        m.out(0x43, 0xB6);
        m.out(0x42, uint8_t(2711 & 0xFF));
        m.out(0x42, uint8_t(2711 >> 8));
        m.out(0x61, m.in(0x61) | 3);
        wait_us(100000);
        m.out(0x61, m.in(0x61) & ~3);
        push_key(SDLK_F6, KMOD_LCTRL);
        push_key(SDLK_F8, KMOD_LCTRL);
        push_key(SDLK_q);
        got.push_back(dosrt::bios_read_key());
        wait_us(20000);
        got.push_back(uint16_t(dosrt::bios_key_ready()));
        return 0;
    });
    EXPECT_EQ(got, (std::vector<uint16_t>{0x1071, 0})) << "only q reached the machine";
    EXPECT_TRUE(recording_between);
    EXPECT_FALSE(w.win->recording());
    EXPECT_TRUE(w.win->muted());
    EXPECT_EQ(out.read("shot-001.png"), "someone's");
    std::string png = out.read("shot-002.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The recording holds the tone: 100 ms of it, then silence.
    std::string wav = out.read("sound-001.wav");
    ASSERT_GE(wav.size(), 44u + 2 * 4800);
    size_t loud = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) loud += int16_t(uint8_t(wav[i]) | (uint8_t(wav[i + 1]) << 8)) != 0;
    EXPECT_NEAR(double(loud), 4800.0, 240.0);
}

// The speaker through the window's sound: 440 Hz for 250 ms comes out as a
// square wave of that pitch and length, 100 ms into the stream plus the
// fixed latency.
TEST(WindowRun, SpeakerSoundsThroughTheAudioDevice) {
    use_offscreen();
    auto clock = std::make_shared<TestClock>();
    auto dev = std::make_shared<TestAudio>(clock);
    {
        WindowPC w(on_clock(clock, dev));
        ASSERT_TRUE(w.win->has_audio());
        w.pc.run([&] {
            wait_us(100000);
            pc::Machine& m = dosrt::machine();
            m.out(0x43, 0xB6);
            m.out(0x42, uint8_t(2711 & 0xFF));
            m.out(0x42, uint8_t(2711 >> 8));
            m.out(0x61, m.in(0x61) | 3);
            wait_us(250000);
            m.out(0x61, m.in(0x61) & ~3);
            wait_us(300000);
            return 0;
        });
        EXPECT_GT(w.win->audio_samples_queued(), 48000u * 6 / 10);
    }
    const std::vector<int16_t>& s = dev->heard;
    ASSERT_GT(s.size(), 24000u);
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] != 0) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, s.size());
    double start_ms = first / 48.0;
    RecordProperty("tone_start_ms", std::to_string(start_ms));
    EXPECT_EQ(start_ms, 140.0);
    EXPECT_NEAR(double(last + 1 - first), 12000.0, 1.0);
    int crossings = 0;
    for (size_t i = first + 1; i <= last; i++)
        if ((s[i - 1] < 0) != (s[i] < 0)) crossings++;
    EXPECT_NEAR(crossings / 2.0 / ((last + 1 - first) / 48000.0), 440.0, 4.0);
}

// The same through SDL's own device (its disk driver, which plays on a
// thread of its own in the host's time): the tone reaches the device at its
// pitch. How the silences around it were paced depends on the host's load.
TEST(WindowRun, SoundReachesSdlsAudioDevice) {
    testpc::TempDir tmp;
    std::string raw = tmp.file("out.raw");
    use_offscreen("disk");
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    {
        WindowPC w;
        ASSERT_TRUE(w.win->has_audio());
        w.pc.run([&] {
            pc::Machine& m = dosrt::machine();
            m.out(0x43, 0xB6);
            m.out(0x42, uint8_t(2711 & 0xFF));
            m.out(0x42, uint8_t(2711 >> 8));
            m.out(0x61, m.in(0x61) | 3);
            wait_us(250000);
            m.out(0x61, m.in(0x61) & ~3);
            wait_us(300000);
            return 0;
        });
    }
    unsetenv("SDL_DISKAUDIOFILE");
    std::string bytes = tmp.read("out.raw");
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    size_t sound = 0, rises = 0;
    for (size_t i = 1; i < s.size(); i++) {
        sound += s[i] != 0;
        rises += s[i - 1] < 0 && s[i] > 0;
    }
    ASSERT_GT(sound, 4800u);
    EXPECT_NEAR(double(rises) / (double(sound) / 48000.0), 440.0, 10.0);
}

// While the program waits for a key a second after a tone, the audio device
// rests (it is closed: SDL's audio thread plays silence, paused or not); the next
// tone opens it again and is heard whole, from silence, sample for sample as
// the WAV capture has it.
TEST(WindowRun, AudioDeviceRestsThroughTheWaitForAKey) {
    testpc::TempDir tmp;
    use_offscreen();
    auto clock = std::make_shared<TestClock>();
    auto dev = std::make_shared<TestAudio>(clock);
    bool rested = false, resting_at_tone = false, resting_after = true;
    std::string wav_bytes;
    {
        WindowPC w(on_clock(clock, dev));
        ASSERT_TRUE(w.win->has_audio());
        host::WavCapture wav;
        std::string err;
        ASSERT_TRUE(wav.open(*w.pc.m, tmp.file("t.wav"), speaker::Format{}, err)) << err;
        // Keys every half second: the device rests a second after the sound
        // has played out on the device's own clock, however busy the host.
        std::string keys;
        for (int i = 0; i < 20; i++) keys += "wait:500 x ";
        w.pc.keys(keys);
        w.pc.run([&] {
            pc::Machine& m = dosrt::machine();
            auto tone = [&](uint16_t d) {
                m.out(0x43, 0xB6);
                m.out(0x42, uint8_t(d));
                m.out(0x42, uint8_t(d >> 8));
                m.out(0x61, m.in(0x61) | 3);
                wait_us(100000);
                m.out(0x61, m.in(0x61) & ~3);
            };
            tone(2711);
            resting_at_tone = w.win->audio_resting();
            for (int i = 0; i < 20 && !w.win->audio_resting(); i++) dosrt::bios_read_key();  // waits on events
            rested = w.win->audio_resting();
            tone(4554);
            resting_after = w.win->audio_resting();
            wait_us(200000);
            return 0;
        });
        ASSERT_TRUE(wav.finish(w.pc.m->now_us(), err)) << err;
        wav_bytes = tmp.read("t.wav");
    }
    EXPECT_FALSE(resting_at_tone);
    EXPECT_TRUE(rested);
    EXPECT_FALSE(resting_after);
    auto runs = [](const std::vector<int16_t>& s, size_t& first) {
        std::vector<std::vector<int16_t>> r;
        first = s.size();
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] == 0) continue;
            if (r.empty()) first = i;
            if (i == 0 || s[i - 1] == 0) r.emplace_back();
            r.back().push_back(s[i]);
        }
        return r;
    };
    const std::vector<int16_t>& heard = dev->heard;
    std::vector<int16_t> written((wav_bytes.size() - 44) / 2);
    std::memcpy(written.data(), wav_bytes.data() + 44, written.size() * 2);
    size_t first_heard = 0, first_written = 0;
    auto a = runs(heard, first_heard), b = runs(written, first_written);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_FALSE(a.empty());
    // The device opened again holds the second tone whole (what it
    // played since that opening), after silence.
    EXPECT_TRUE(a.back() == b.back());
    EXPECT_EQ(a.back().size(), 4800u);
    // From silence: the device's first samples are 0, then the tone (how
    // much silence depends on where the wall clock stands against machine
    // time at the opening: the latency after the tone's time as paced).
    EXPECT_GT(first_heard, 0u);
}

// A tune: each note keeps its length to the sample and its pitch, and the
// notes come in order with their rests.
TEST(WindowRun, NotesKeepTheirLengthsAndPitches) {
    use_offscreen();
    auto clock = std::make_shared<TestClock>();
    auto dev = std::make_shared<TestAudio>(clock);
    const uint16_t divisors[] = {4554, 4058, 3615};  // 262, 294, 330 Hz
    {
        WindowPC w(on_clock(clock, dev));
        ASSERT_TRUE(w.win->has_audio());
        w.pc.run([&] {
            pc::Machine& m = dosrt::machine();
            m.out(0x43, 0xB6);
            for (uint16_t d : divisors) {
                m.out(0x42, uint8_t(d));
                m.out(0x42, uint8_t(d >> 8));
                m.out(0x61, m.in(0x61) | 3);
                wait_us(100000);
                m.out(0x61, m.in(0x61) & ~3);
                wait_us(20000);
            }
            wait_us(200000);
            return 0;
        });
    }
    const std::vector<int16_t>& s = dev->heard;
    // Runs of sound (a square wave never rests at 0).
    struct Run {
        size_t from, to;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == 0) continue;
        if (runs.empty() || runs.back().to != i) runs.push_back({i, i});
        runs.back().to = i + 1;
    }
    ASSERT_EQ(runs.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(double(runs[k].to - runs[k].from), 4800.0, 1.0);
        if (k) {
            EXPECT_EQ(runs[k].from - runs[k - 1].to, 960u);
        }
        // Pitch from the rising edges.
        std::vector<size_t> rises;
        for (size_t i = runs[k].from + 1; i < runs[k].to; i++)
            if (s[i - 1] < 0 && s[i] > 0) rises.push_back(i);
        ASSERT_GE(rises.size(), 10u);
        double period = double(rises.back() - rises.front()) / double(rises.size() - 1);
        EXPECT_NEAR(48000.0 / period, 1193180.0 / divisors[k], 1.0);
    }
}

// A device that fell behind (its thread held up 60 ms in the second note)
// is caught up in the rests, none of them swallowed: every note stays apart
// with its length to the sample, and once caught up the rests are whole.
TEST(WindowRun, ADeviceThatFellBehindKeepsTheRests) {
    use_offscreen();
    auto clock = std::make_shared<TestClock>();
    auto dev = std::make_shared<TestAudio>(clock);
    dev->stall_from = clock->t + 150000;
    dev->stall_to = dev->stall_from + 60000;
    {
        WindowPC w(on_clock(clock, dev));
        w.pc.run([&] {
            pc::Machine& m = dosrt::machine();
            m.out(0x43, 0xB6);
            m.out(0x42, uint8_t(2711 & 0xFF));
            m.out(0x42, uint8_t(2711 >> 8));
            for (int k = 0; k < 10; k++) {
                m.out(0x61, m.in(0x61) | 3);
                wait_us(100000);
                m.out(0x61, m.in(0x61) & ~3);
                wait_us(20000);
            }
            wait_us(200000);
            return 0;
        });
    }
    std::vector<size_t> lengths, gaps;
    const std::vector<int16_t>& s = dev->heard;
    size_t from = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == 0) continue;
        if (i == 0 || s[i - 1] == 0) {
            if (!lengths.empty()) gaps.push_back(i - from - lengths.back());
            lengths.push_back(0);
            from = i;
        }
        lengths.back()++;
    }
    ASSERT_EQ(lengths.size(), 10u);
    for (size_t n : lengths) EXPECT_EQ(n, 4800u);
    for (size_t g : gaps) EXPECT_GE(g, 480u);
    EXPECT_LT(gaps[1], 960u);  // the lag made up here
    EXPECT_EQ(gaps.back(), 960u);
}

// The window sounds exactly the samples the --wav capture writes: every run
// of sound alike, sample for sample, in both waveforms (the window only
// lengthens or shortens silences to keep in step with the wall clock).
TEST(WindowRun, WindowAndWavGiveTheSameSamples) {
    for (auto wave : {speaker::Waveform::band_limited, speaker::Waveform::raw}) {
        SCOPED_TRACE(int(wave));
        testpc::TempDir tmp;
        use_offscreen();
        auto clock = std::make_shared<TestClock>();
        auto dev = std::make_shared<TestAudio>(clock);
        {
            host::WindowOptions o = on_clock(clock, dev);
            o.speaker = wave;
            WindowPC w(o);
            ASSERT_TRUE(w.win->has_audio());
            host::WavCapture wav;
            std::string err;
            ASSERT_TRUE(wav.open(*w.pc.m, tmp.file("tune.wav"), speaker::Format{48000, wave}, err)) << err;
            w.pc.run([&] {
                pc::Machine& m = dosrt::machine();
                m.out(0x43, 0xB6);
                // Three notes, the last changing pitch while it sounds.
                for (uint16_t d : {uint16_t(4554), uint16_t(1207), uint16_t(3615), uint16_t(2711)}) {
                    m.out(0x42, uint8_t(d));
                    m.out(0x42, uint8_t(d >> 8));
                    if (d == 2711) {
                        wait_us(70000);
                        continue;
                    }
                    m.out(0x61, m.in(0x61) | 3);
                    wait_us(d == 3615 ? 50000 : 90000);
                    if (d != 3615) m.out(0x61, m.in(0x61) & ~3);
                    wait_us(30000);
                }
                m.out(0x61, m.in(0x61) & ~3);
                wait_us(200000);
                return 0;
            });
            ASSERT_TRUE(wav.finish(w.pc.m->now_us(), err)) << err;
        }
        auto runs = [](const std::vector<int16_t>& s) {
            std::vector<std::vector<int16_t>> r;
            for (size_t i = 0; i < s.size(); i++) {
                if (s[i] == 0) continue;
                if (i == 0 || s[i - 1] == 0) r.emplace_back();
                r.back().push_back(s[i]);
            }
            return r;
        };
        const std::vector<int16_t>& heard = dev->heard;
        std::string wav = tmp.read("tune.wav");
        ASSERT_GT(wav.size(), 44u);
        std::vector<int16_t> written((wav.size() - 44) / 2);
        std::memcpy(written.data(), wav.data() + 44, written.size() * 2);
        auto a = runs(heard), b = runs(written);
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[0].size(), 4320u);
        EXPECT_EQ(b[2].size(), 3840u + 3360u);  // 80 ms, then 70 ms at the new pitch
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); k++) EXPECT_TRUE(a[k] == b[k]) << "run " << k;
    }
}

// The launcher's window path: the programs run to their end in the window,
// then the outputs are written from what the machine shows and sounded.
TEST(WindowRun, LauncherRunsAndWritesOutputs) {
    use_offscreen();
    testpc::TempDir dir;
    host::LaunchOptions o;
    o.dir = dir.path();
    o.data_dir = testpc::data_dir();
    o.scale = 1;
    o.shot = dir.file("s.pbm");
    o.wav = dir.file("s.wav");
    o.audio_trace = dir.file("s.tsv");
    o.commands = {"GFXDRV", "TYPE POEM.TXT"};
    o.programs = apps::register_programs;
    EXPECT_EQ(host::launch(o), 0);
    std::string pbm = dir.read("s.pbm");
    ASSERT_EQ(pbm.size(), 11u + 640u * 400u / 8u);
    // The poem is on the screen (lit pixels are 0 bits).
    EXPECT_NE(pbm.find_first_not_of('\xFF', 11), std::string::npos);
    EXPECT_EQ(dir.read("s.tsv").rfind("start_us\tdur_us\tdivisor\thz\n", 0), 0u);
    EXPECT_GE(dir.read("s.wav").size(), 44u);
}

// Runs a command line with sh under the environment settings env; what it
// printed on either stream is in err.
testpc::Ran run_exe(const std::string& env, const std::string& args) {
    testpc::Ran r = testpc::sh(env + " " + args + " 2>&1");
    r.err = std::move(r.out);
    r.out.clear();
    return r;
}

// Both executables open their window, type --keys in it and write
// --shot/--wav/--audio-trace; a signal (an interrupt from the terminal, a
// kill) ends the run with 128 + its number, the outputs still written.
TEST(WindowRun, BothExecutablesInAWindow) {
    testpc::TempDir dir;
    std::string env = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy";
    std::string outs = " --dir " + dir.path() + " --shot " + dir.file("a.pbm") + " --wav " + dir.file("a.wav") +
                       " --audio-trace " + dir.file("a.tsv");
    struct Case {
        std::string cmd;
        const char* signal;  // null: it ends by itself
        int status;
        const char* says;
    };
    // A run that is signalled gets the signal once its last key has been
    // typed: the shot that follows it is on disk.
    const Case cases[] = {
        {TB_BUILD_DIR "/apps/tonebook --keys 'wait:300 Down shot:" + dir.file("k.png") + "'", "INT", 130,
         "interrupted"},
        {TB_BUILD_DIR "/apps/hercpc -c GFXDRV -c TONEBOOK --keys 'wait:300 Down shot:" + dir.file("k.png") + "'",
         "TERM", 143, "terminated"},
        // hercpc keeps the last screen until a key.
        {TB_BUILD_DIR "/apps/hercpc -c GFXDRV -c 'TYPE POEM.TXT' --keys 'wait:300 x'", nullptr, 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        std::filesystem::remove(dir.file("a.pbm"));
        std::filesystem::remove(dir.file("k.png"));
        std::string run = c.cmd + " --scale 1 --phosphor green" + outs;
        std::string cmd = "timeout -s KILL 20 " + run;
        if (c.signal) {
            dir.write("signal.sh", run + " &\npid=$!\n"
                                   "while [ ! -e " + dir.file("k.png") + " ] && kill -0 $pid 2>/dev/null; do sleep 0.02; done\n"
                                   "kill -" + c.signal + " $pid\nwait $pid\n");
            cmd = "timeout -s KILL 60 sh " + dir.file("signal.sh");
        }
        auto r = run_exe(env, cmd);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.cmd.find("shot:") != std::string::npos) {
            EXPECT_TRUE(dir.exists("k.png"));
        }
        if (c.signal) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        }
        std::string pbm = dir.read("a.pbm");
        ASSERT_EQ(pbm.substr(0, 11), "P4\n640 400\n");
        EXPECT_NE(pbm.find_first_not_of('\xFF', 11), std::string::npos);  // something drawn
        EXPECT_TRUE(dir.exists("a.wav"));
        EXPECT_TRUE(dir.exists("a.tsv"));
    }
    // No display: the launcher says so and points to --headless, whether the
    // driver asked for is missing or none was asked for and no display is set.
    for (std::string no_display : {"SDL_VIDEODRIVER=no-such-display",
                                   "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY"}) {
        SCOPED_TRACE(no_display);
        auto r = run_exe(no_display, "timeout -s KILL 20 " TB_BUILD_DIR "/apps/tonebook" + outs);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("cannot open a window"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
    // The window's module missing beside the executable: one line as well,
    // and a headless run does without it.
    testpc::TempDir bare;
    std::filesystem::copy_file(TB_BUILD_DIR "/apps/tonebook", bare.file("tonebook"));
    auto r = run_exe("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy",
                     "timeout -s KILL 20 " + bare.file("tonebook") + " --dir " + dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("tonebook-window.so is missing"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    r = run_exe("", "timeout -s KILL 20 " + bare.file("tonebook") + " --headless --max-time 0.1s --shot " +
                        dir.file("b.pbm"));
    EXPECT_EQ(r.status, 3) << r.err;  // stopped in the title, as --max-time asks
    EXPECT_TRUE(dir.exists("b.pbm"));
    // A module built from other headers (its interface key not this
    // build's): refused in one line, never called.
    std::filesystem::copy_file(TB_OTHER_MODULE, bare.file("tonebook-window.so"));
    r = run_exe("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy",
                "timeout -s KILL 20 " + bare.file("tonebook") + " --dir " + dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("built from other headers"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("was called"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

// On a real X display (a virtual frame buffer X server where one is
// installed): the window opens on the X11 driver, takes the keys and closes
// cleanly on an interrupt.
TEST(WindowRun, OnARealXDisplay) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run here";
    testpc::TempDir dir;
    // The GL stack of the X server's drivers is not ours to check for leaks.
    std::string env = "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy";
    // The program's status goes through a file: xvfb-run's own clean-up
    // sometimes fails on a busy host and would replace it. The interrupt
    // comes once the shot after the last key is on disk, however slow the
    // start.
    dir.write("run.sh", "env -u SDL_VIDEODRIVER timeout -s KILL 60 " TB_BUILD_DIR "/apps/tonebook --scale 1 --keys 'wait:300 Down shot:" +
                            dir.file("k.png") + "' --dir " + dir.path() + " --shot " + dir.file("x.pbm") +
                            " &\npid=$!\n"
                            "while [ ! -e " + dir.file("k.png") + " ] && kill -0 $pid 2>/dev/null; do sleep 0.02; done\n"
                            "kill -INT $pid\nwait $pid\necho $? > " + dir.file("status") + "\n");
    auto r = run_exe(env, "xvfb-run -a -s '-screen 0 1024x768x24' sh " + dir.file("run.sh"));
    EXPECT_TRUE(dir.exists("k.png"));
    EXPECT_EQ(dir.read("status"), "130\n") << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    std::string pbm = dir.read("x.pbm");
    ASSERT_EQ(pbm.substr(0, 11), "P4\n640 400\n");
    EXPECT_NE(pbm.find_first_not_of('\xFF', 11), std::string::npos);
}

}  // namespace
