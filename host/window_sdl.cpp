// The SDL window: the machine's host link. It holds machine time to the wall
// clock and hands the rest to its units: input (keys and clicks as BIOS key
// words), video (the card's picture), audio (the speaker, recording) and
// controls (the window's own keys, the close question).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/wall_pace.h"
#include "host/window.h"
#include "host/window_abi.h"
#include "host/window_audio.h"
#include "host/window_controls.h"
#include "host/window_input.h"
#include "host/window_video.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pit_speaker.h"

namespace host {

namespace {

constexpr int64_t kLagLimitUs = 100000;  // machine this far behind: let it go

class SdlWindow final : public Window {
public:
    SdlWindow(pc::Machine& m, const WindowOptions& o)
        : m_(m), opt_(o), video_(m, opt_), audio_(m, opt_), controls_(m, opt_, video_, audio_) {}

    bool open(std::string& err) {
        const char* asked_env = std::getenv("SDL_VIDEODRIVER");
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!(asked_env && *asked_env) && !(x11 && *x11) && !(wayland && *wayland)) {
            err = "cannot open a window: no display (DISPLAY is not set)";
            return false;
        }
        // The launcher handles SIGINT and SIGTERM itself.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            err = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        sdl_up_ = true;
        // SDL falls back on drivers that show nothing; those only when asked for.
        const char* drv = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        bool hidden = drv && (!std::strcmp(drv, "offscreen") || !std::strcmp(drv, "dummy") || !std::strcmp(drv, "evdev"));
        if (!drv || (hidden && !(asked && SDL_strcasecmp(asked, drv) == 0))) {
            err = "cannot open a window: no display found";
            return false;
        }
        // The frame is made here, row by row, and only the rows that change
        // are put on the screen: on X11 straight into the window (shared
        // memory, no GL stack loaded), elsewhere through SDL's own texture.
        if (!std::strcmp(drv, "offscreen") || !std::strcmp(drv, "x11"))
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

        SDL_Rect usable{0, 0, kPageW, kShownH};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
        // Leave room for the window's frame and the desktop's panels.
        Rect size = window_size(opt_.scale, usable.w * 9 / 10, usable.h * 9 / 10);
        SDL_DisplayMode dm;
        if (SDL_GetCurrentDisplayMode(0, &dm) == 0 && dm.refresh_rate > 0) refresh_us_ = 1000000 / dm.refresh_rate;

        uint32_t flags = SDL_WINDOW_RESIZABLE;
        if (opt_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        int pos = opt_.fullscreen ? 0 : SDL_WINDOWPOS_CENTERED;
        win_ = SDL_CreateWindow(opt_.title.c_str(), pos, pos, size.w, size.h, flags);
        if (!win_) {
            err = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(win_, kPageW / 2, kShownH / 2);
        if (!video_.attach(win_, err)) return false;
        SDL_StopTextInput();
        audio_.open();

        // A first, blank frame so the window shows at once.
        video_.present();
        // Machine time and the wall clock go together from now on.
        uint64_t start = m_.now_us();
        audio_.start(start);
        pace_.start(start, wall_us(opt_));
        return true;
    }

    ~SdlWindow() override {
        audio_.close();
        if (win_) SDL_DestroyWindow(win_);
        if (sdl_up_) SDL_Quit();
    }

    bool interactive() const override { return true; }

    void sync(uint64_t now) override {
        if (closed_) throw pc::PowerOff{0, "window closed"};
        if (int sig = stop_signal()) throw pc::PowerOff{128 + sig, sig == SIGINT ? "interrupted" : "terminated"};
        int64_t w = wall_us(opt_);
        int64_t target = pace_.sync(now, w, kLagLimitUs);
        // A wait begins: what the program drew before it is shown at once.
        service(now, w, target - w > 500);
        // Machine time ahead of the wall clock: wait, still serving the window.
        while (target - w > 500) {
            int64_t d = std::min<int64_t>(target - w, 4000);
            if (opt_.clock) opt_.clock->sleep_us(d);
            else std::this_thread::sleep_for(std::chrono::microseconds(d));
            w = wall_us(opt_);
            service(now, w, true);
        }
    }

    void type_into(pc::Keyboard& kb) override { input_.type_into(kb); }

    // The program waits for a key. While the speaker sounds, machine time
    // moves on in steps that keep the sound fed. Otherwise the window sleeps
    // on its events until one comes or the next due moment (a scripted key
    // or shot); then machine time catches up with the wall clock.
    void idle(std::optional<uint64_t> until_us) override {
        uint64_t now = m_.now_us();
        pump_events();
        // Keys typed while a scripted key is still to come wait their turn.
        bool waiting_keys = !input_.empty() && until_us;
        if (m_.speaker().sounding() || audio_.recording() || waiting_keys) {
            uint64_t step = 10000;
            if (until_us && *until_us > now) step = std::min<uint64_t>(step, *until_us - now);
            m_.advance(step);
            return;
        }
        if (video_.changed()) video_.present();  // what the last key did, at once
        if (!input_.empty()) return;              // typed at the next look
        // Machine time that stands at the wall clock now.
        auto wall_machine = [&] { return uint64_t(std::max<int64_t>(pace_.machine_at(wall_us(opt_)), 0)); };
        uint64_t at = wall_machine();
        if (!until_us || *until_us > at) {
            // Wake at the due moment; without one, now and then for a
            // signal; while the last sound still plays, when it has played
            // out (the device is then let rest).
            int64_t ms = until_us ? int64_t((*until_us - at + 999) / 1000) : 250;
            ms = std::min(ms, audio_.rest(now, pace_.machine_at(wall_us(opt_))));
            int wait_ms = int(std::clamp<int64_t>(ms, 1, 250));
            SDL_Event e;
            if (opt_.clock) {
                opt_.clock->sleep_us(int64_t(wait_ms) * 1000);
                if (SDL_PollEvent(&e)) handle(e);
            } else if (SDL_WaitEventTimeout(&e, wait_ms)) {
                handle(e);
            }
            idles_++;
        }
        at = wall_machine();
        if (until_us) at = std::min(at, *until_us);
        m_.advance(at > now ? at - now : 0);
    }

    uint64_t idle_sleeps() const override { return idles_; }
    int frames_presented() const override { return video_.frames(); }
    void output_size(int& w, int& h) const override { video_.output_size(w, h); }
    bool read_back(std::vector<uint32_t>& rgb, int& w, int& h) override { return video_.read_back(rgb, w, h); }
    bool has_audio() const override { return audio_.has_audio(); }
    uint64_t audio_samples_queued() const override { return audio_.samples_queued(); }
    bool audio_resting() const override { return audio_.resting(); }
    bool fullscreen() const override { return video_.fullscreen(); }
    void set_confirm_close(bool ask) override { controls_.set_confirm_close(ask); }
    bool muted() const override { return audio_.muted(); }
    std::string title() const override { return SDL_GetWindowTitle(win_); }
    bool recording() const override { return audio_.recording(); }

private:
    // Events, keys, frame and sound; most of it at most once a millisecond.
    void service(uint64_t now, int64_t w, bool waiting) {
        if (!waiting && w - last_service_ < 1000) return;
        last_service_ = w;
        pump_events();
        if (w - video_.last_present_us() >= refresh_us_ - 1000 && video_.changed()) video_.present();
        audio_.feed(now, pace_.machine_at(w));
    }

    void pump_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        if (closed_) throw pc::PowerOff{0, "window closed"};
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: closed_ = controls_.close_confirmed(win_); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = controls_.close_confirmed(win_);
            else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                video_.redraw();
            break;
        case SDL_KEYDOWN:
            if (!controls_.own_key(e.key)) input_.key_down(e.key.keysym);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT)
                input_.click(e.button.x, e.button.y, video_.picture_rect(), video_.picture_dots(), video_.picture_w(),
                             video_.picture_h());
            break;
        default: break;
        }
    }

    pc::Machine& m_;
    WindowOptions opt_;
    WindowVideo video_;
    WindowAudio audio_;
    WindowControls controls_;
    WindowInput input_;
    WallPace pace_;  // machine time held to the wall clock
    bool sdl_up_ = false, closed_ = false;
    SDL_Window* win_ = nullptr;
    int64_t refresh_us_ = 1000000 / 60;
    int64_t last_service_ = 0;
    uint64_t idles_ = 0;
};

}  // namespace

}  // namespace host

// The module's entries (host/window_module.cpp looks them up).
extern "C" {

extern const char tb_window_interface[] = TB_WINDOW_INTERFACE;

host::Window* tb_window_open(pc::Machine& m, const host::WindowOptions& o, std::string& err) {
    auto w = std::make_unique<host::SdlWindow>(m, o);
    if (!w->open(err)) return nullptr;
    return w.release();
}
}
