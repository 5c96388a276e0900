// The SDL window: the displayed page as a frame, the speaker through the
// audio device, the keyboard as BIOS key words, and the machine's clock held
// to the wall clock.
#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>

#include "host/bios_keys.h"
#include "host/capture.h"
#include "host/keyscript.h"
#include "host/wall_pace.h"
#include "host/window.h"
#include "pc/hardware/hgc.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pit_speaker.h"

namespace host {

// ---------------------------------------------------------------- keys

// An SDL key as the one table of host/bios_keys.h names it.
std::optional<uint16_t> bios_key(int32_t key, uint16_t mod) {
    unsigned mods = 0;
    if (mod & KMOD_SHIFT) mods |= kShift;
    if (mod & KMOD_CTRL) mods |= kCtrl;
    if (mod & KMOD_ALT) mods |= kAlt;
    if (mod & KMOD_NUM) mods |= kNumLock;
    if (mod & KMOD_CAPS) mods |= kCapsLock;
    struct Named {
        int32_t sym;
        Key key;
    };
    static const Named named[] = {
        {SDLK_ESCAPE, Key::Esc},         {SDLK_RETURN, Key::Enter},       {SDLK_KP_ENTER, Key::Enter},
        {SDLK_TAB, Key::Tab},            {SDLK_BACKSPACE, Key::Backspace}, {SDLK_INSERT, Key::Insert},
        {SDLK_DELETE, Key::Delete},      {SDLK_HOME, Key::Home},          {SDLK_END, Key::End},
        {SDLK_PAGEUP, Key::PageUp},      {SDLK_PAGEDOWN, Key::PageDown},  {SDLK_UP, Key::Up},
        {SDLK_DOWN, Key::Down},          {SDLK_LEFT, Key::Left},          {SDLK_RIGHT, Key::Right},
        {SDLK_KP_PLUS, Key::PadAdd},     {SDLK_KP_MINUS, Key::PadSubtract}, {SDLK_KP_MULTIPLY, Key::PadMultiply},
        {SDLK_KP_DIVIDE, Key::PadDivide}, {SDLK_KP_0, Key::Pad0},         {SDLK_KP_1, Key::Pad1},
        {SDLK_KP_2, Key::Pad2},          {SDLK_KP_3, Key::Pad3},          {SDLK_KP_4, Key::Pad4},
        {SDLK_KP_5, Key::Pad5},          {SDLK_KP_6, Key::Pad6},          {SDLK_KP_7, Key::Pad7},
        {SDLK_KP_8, Key::Pad8},          {SDLK_KP_9, Key::Pad9},          {SDLK_KP_PERIOD, Key::PadPoint},
        {SDLK_PAUSE, Key::Break},
    };
    if (key >= SDLK_F1 && key <= SDLK_F12) return key_word(Key(int(Key::F1) + (key - SDLK_F1)), mods);
    for (auto& n : named)
        if (n.sym == key) return key_word(n.key, mods);
    // SDL names a printing key by its unshifted character.
    if (key >= 0x20 && key < 0x7F) return printing_key_word(char(key), mods);
    return std::nullopt;
}

// ---------------------------------------------------------------- the window

namespace {

constexpr int kRate = 48000;
constexpr int64_t kLatencyUs = 40000;      // sound is queued this far ahead
constexpr int64_t kDriftUs = 20000;        // the queue is set right beyond this
constexpr int64_t kLagLimitUs = 100000;    // machine this far behind: let it go
constexpr int64_t kAudioAheadUs = 100000;  // render at most this far past the wall clock
constexpr size_t kTypeAhead = 15;

int64_t wall_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

class SdlWindow final : public Window {
public:
    SdlWindow(pc::Machine& m, const WindowOptions& o) : m_(m), opt_(o) {}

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
        lit_ = phosphor_rgb(opt_.phosphor).value_or(0xF0F0F0);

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
        if (!SDL_GetWindowSurface(win_)) {
            err = std::string("cannot draw in the window: ") + SDL_GetError();
            return false;
        }
        SDL_StopTextInput();
        fullscreen_ = opt_.fullscreen;
        SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
        open_audio();

        // A first, blank frame so the window shows at once.
        present();
        // Machine time and the wall clock go together from now on.
        uint64_t start = m_.now_us();
        if (audio_) {
            sound_ = speaker::Renderer(speaker::Format{kRate, opt_.speaker}, start);
            feed_.r = &sound_;
            m_.speaker().add_listener(&feed_);
        }
        pace_.start(start, wall_us());
        return true;
    }

    ~SdlWindow() override {
        if (rec_) stop_recording();
        m_.speaker().remove_listener(&feed_);
        if (audio_) SDL_CloseAudioDevice(audio_);
        if (big_) SDL_FreeSurface(big_);
        if (win_) SDL_DestroyWindow(win_);
        if (sdl_up_) SDL_Quit();
    }

    bool interactive() const override { return true; }

    void sync(uint64_t now) override {
        if (closed_) throw pc::PowerOff{0, "window closed"};
        if (int sig = stop_signal()) throw pc::PowerOff{128 + sig, sig == SIGINT ? "interrupted" : "terminated"};
        int64_t w = wall_us();
        int64_t target = pace_.sync(now, w, kLagLimitUs);
        // A wait begins: what the program drew before it is shown at once.
        service(now, w, target - w > 500);
        // Machine time ahead of the wall clock: wait, still serving the window.
        while (target - w > 500) {
            int64_t d = std::min<int64_t>(target - w, 4000);
            std::this_thread::sleep_for(std::chrono::microseconds(d));
            w = wall_us();
            service(now, w, true);
        }
    }

    void type_into(pc::Keyboard& kb) override {
        while (!pending_.empty() && kb.push(pending_.front())) pending_.pop_front();
    }

    // The program waits for a key. While the speaker sounds, machine time
    // moves on in steps that keep the sound fed. Otherwise the window sleeps
    // on its events until one comes or the next due moment (a scripted key
    // or shot); then machine time catches up with the wall clock.
    void idle(std::optional<uint64_t> until_us) override {
        uint64_t now = m_.now_us();
        pump_events();
        // Keys typed while a scripted key is still to come wait their turn.
        bool waiting_keys = !pending_.empty() && until_us;
        if (m_.speaker().sounding() || rec_ || waiting_keys) {
            uint64_t step = 10000;
            if (until_us && *until_us > now) step = std::min<uint64_t>(step, *until_us - now);
            m_.advance(step);
            return;
        }
        if (redraw_ || page_changed()) present();  // what the last key did, at once
        if (!pending_.empty()) return;  // typed at the next look
        // Machine time that stands at the wall clock now.
        auto wall_machine = [&] { return uint64_t(std::max<int64_t>(pace_.machine_at(wall_us()), 0)); };
        uint64_t at = wall_machine();
        if (!until_us || *until_us > at) {
            // Wake at the due moment; without one, now and then for a signal.
            int64_t ms = until_us ? int64_t((*until_us - at + 999) / 1000) : 250;
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, int(std::clamp<int64_t>(ms, 1, 250)))) handle(e);
            idles_++;
        }
        at = wall_machine();
        if (until_us) at = std::min(at, *until_us);
        m_.advance(at > now ? at - now : 0);
    }

    uint64_t idle_sleeps() const override { return idles_; }

    int frames_presented() const override { return frames_; }
    void output_size(int& w, int& h) const override { SDL_GetWindowSizeInPixels(win_, &w, &h); }
    bool has_audio() const override { return audio_ != 0; }
    uint64_t audio_samples_queued() const override { return queued_total_; }
    bool fullscreen() const override { return fullscreen_; }
    void set_confirm_close(bool ask) override { confirm_close_ = ask; }
    bool muted() const override { return muted_; }
    std::string title() const override { return SDL_GetWindowTitle(win_); }
    bool recording() const override { return rec_ != nullptr; }

    bool read_back(std::vector<uint32_t>& rgb, int& w, int& h) override {
        SDL_Surface* s = SDL_GetWindowSurface(win_);
        if (!s) return false;
        w = s->w;
        h = s->h;
        rgb.resize(size_t(w) * size_t(h));
        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
        int rc = SDL_ConvertPixels(w, h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                                   w * 4);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        for (auto& p : rgb) p &= 0xFFFFFF;
        return rc == 0;
    }

private:
    // The speaker's tones go straight to the renderer as they begin and end.
    struct Feed : pc::PitSpeaker::Listener {
        speaker::Renderer* r = nullptr;
        void tone_begins(const pc::PitSpeaker::Tone& t) override { r->begin(to_render(t)); }
        void tone_ends(const pc::PitSpeaker::Tone& t) override { r->end(to_render(t)); }
    };

    void open_audio() {
        // The sound libraries below SDL report a missing device at length on
        // stderr; they are kept quiet, and one line says it instead.
        fflush(stderr);
        int saved = dup(2), null = ::open("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0) dup2(null, 2);
        std::string why;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
        } else {
            SDL_AudioSpec want{}, have{};
            want.freq = kRate;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = 512;
            audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (!audio_) why = SDL_GetError();
        }
        fflush(stderr);
        if (saved >= 0) {
            dup2(saved, 2);
            close(saved);
        }
        if (null >= 0) close(null);
        if (!audio_) {
            fprintf(stderr, "%s: no sound device (%s); running silent\n", program_invocation_short_name,
                    why.empty() ? "none found" : why.c_str());
            return;
        }
        SDL_PauseAudioDevice(audio_, 0);
    }

    // Closing asks first while a program whose work may be lost runs; where
    // no message box can be shown, the window closes.
    bool close_confirmed() {
        if (!confirm_close_) return true;
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Switch off"},
        };
        SDL_MessageBoxData box{SDL_MESSAGEBOX_WARNING, win_, opt_.title.c_str(),
                               "Switch the machine off? A score not saved is lost.", 2, buttons, nullptr};
        int hit = -1;
        if (SDL_ShowMessageBox(&box, &hit) != 0) return true;
        redraw_ = true;
        return hit == 1;
    }

    void screenshot() {
        std::string file = numbered_file(opt_.capture_dir, "shot", ".png"), err;
        if (write_screen(m_, file, err)) fprintf(stderr, "screenshot: %s\n", file.c_str());
        else fprintf(stderr, "screenshot: %s\n", err.c_str());
    }

    void toggle_recording() {
        if (rec_) {
            stop_recording();
            return;
        }
        std::string file = numbered_file(opt_.capture_dir, "sound", ".wav"), err;
        rec_ = std::make_unique<WavCapture>();
        if (!rec_->open(m_, file, speaker::Format{speaker::kDefaultRate, opt_.speaker}, err)) {
            fprintf(stderr, "recording: %s\n", err.c_str());
            rec_.reset();
            return;
        }
        rec_file_ = file;
        fprintf(stderr, "recording: %s\n", file.c_str());
    }

    void stop_recording() {
        std::string err;
        if (rec_->finish(m_.now_us(), err)) fprintf(stderr, "recorded: %s\n", rec_file_.c_str());
        else fprintf(stderr, "recording: %s\n", err.c_str());
        rec_.reset();
    }

    // Events, keys, frame and sound; most of it at most once a millisecond.
    void service(uint64_t now, int64_t w, bool waiting) {
        if (!waiting && w - last_service_ < 1000) return;
        last_service_ = w;
        pump_events();
        if (w - last_present_ >= refresh_us_ - 1000 && (redraw_ || page_changed())) present();
        render_audio(now, w);
    }

    void pump_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        if (closed_) throw pc::PowerOff{0, "window closed"};
    }

    void handle(const SDL_Event& e) {
        {
            switch (e.type) {
            case SDL_QUIT:
                closed_ = close_confirmed();
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = close_confirmed();
                else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    redraw_ = true;
                break;
            case SDL_KEYDOWN: {
                auto& k = e.key.keysym;
                if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
                    if (!e.key.repeat) toggle_fullscreen();
                    break;
                }
                // The window's own keys: Ctrl+F5, Ctrl+F6, Ctrl+F8.
                if ((k.mod & KMOD_CTRL) && (k.sym == SDLK_F5 || k.sym == SDLK_F6 || k.sym == SDLK_F8)) {
                    if (e.key.repeat) break;
                    if (k.sym == SDLK_F5) screenshot();
                    else if (k.sym == SDLK_F6) toggle_recording();
                    else muted_ = !muted_;
                    break;
                }
                // Like the BIOS's type-ahead buffer, keys beyond 15 are lost, so a
                // held key does not run on after it is let go.
                if (auto word = bios_key(k.sym, k.mod); word && pending_.size() < kTypeAhead)
                    pending_.push_back(*word);
                break;
            }
            default: break;
            }
        }
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        SDL_SetWindowFullscreen(win_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
        redraw_ = true;
    }

    bool page_changed() {
        const pc::Hgc& g = m_.hgc();
        const uint8_t* vram = m_.host(pc::FarPtr(g.display_seg(), 0), shown_.size());
        if (g.mode_control() == shown_mode_ && g.config() == shown_config_ && crtc_now() == shown_crtc_ &&
            std::memcmp(vram, shown_.data(), shown_.size()) == 0)
            return false;
        return true;
    }

    std::array<uint8_t, 16> crtc_now() const {
        std::array<uint8_t, 16> c{};
        for (int i = 0; i < 16; i++) c[size_t(i)] = m_.hgc().crtc(i);
        return c;
    }

    // The picture as the window shows it. Smooth: the screen's 4:3 picture,
    // each dot's share of light kept (frames smaller than the picture itself
    // are made at its size and shrunk). Sharp: whole multiples of the dots,
    // letterboxed. Only the rows of the frame that the picture's changed rows
    // reach are made again and put on the screen.
    void present() {
        const pc::Hgc& g = m_.hgc();
        shown_mode_ = g.mode_control();
        shown_config_ = g.config();
        shown_crtc_ = crtc_now();
        std::memcpy(shown_.data(), m_.host(pc::FarPtr(g.display_seg(), 0), shown_.size()), shown_.size());
        int sw = 0, sh = 0;
        g.picture(picture_, sw, sh);

        SDL_Surface* s = SDL_GetWindowSurface(win_);
        if (!s) return;
        const int ow = s->w, oh = s->h;
        const bool sharp = opt_.scaling == "sharp";
        Rect r = sharp ? sharp_rect(ow, oh, sw, sh) : frame_rect(ow, oh);
        int tw = r.w, th = r.h;
        if (!sharp) {
            tw = std::max(r.w, sw);
            th = std::max(r.h, sw * 3 / 4);
        }
        // Straight into the window, or made at the picture's size and shrunk
        // (or into another pixel format).
        const bool direct = tw == r.w && th == r.h && s->format->BytesPerPixel == 4;
        const bool full = redraw_ || s != surf_ || ow != surf_w_ || oh != surf_h_ || sw != shown_w_ ||
                          sh != shown_h_ || !direct || s->format->format != lut_format_;
        int y0 = 0, y1 = sh;
        if (!full) {
            // The picture's rows that changed since the last frame.
            auto same = [&](int y) {
                size_t at = size_t(y) * size_t(sw);
                return std::memcmp(picture_.data() + at, shown_pic_.data() + at, size_t(sw)) == 0;
            };
            while (y0 < sh && same(y0)) y0++;
            while (y1 > y0 && same(y1 - 1)) y1--;
        }
        picture_.swap(shown_pic_);
        const uint8_t* pic = shown_pic_.data();
        redraw_ = false;
        if (y0 >= y1) return;  // nothing that shows
        surf_ = s;
        surf_w_ = ow;
        surf_h_ = oh;
        shown_w_ = sw;
        shown_h_ = sh;
        if (s->format->format != lut_format_) {
            make_lut(s->format, lut_);
            lut_format_ = s->format->format;
        }

        int o0 = 0, o1 = th;
        if (!full) frame_rows(sh, th, sharp, y0, y1, o0, o1);
        if (sharp) nearest_rows(pic, sw, sh, tw, th, o0, o1, level_);
        else scale_rows(pic, sw, sh, tw, th, o0, o1, level_);

        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
        if (direct) {
            if (full) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
            put_rows(static_cast<uint8_t*>(s->pixels) + size_t(r.y + o0) * size_t(s->pitch) + size_t(r.x) * 4,
                     s->pitch, tw, o1 - o0);
        } else {
            // Made whole at the picture's size, then shrunk or converted into
            // the window.
            if (!big_ || big_->w != tw || big_->h != th || big_->format->format != s->format->format) {
                if (big_) SDL_FreeSurface(big_);
                uint32_t f = s->format->BytesPerPixel == 4 ? s->format->format : uint32_t(SDL_PIXELFORMAT_ARGB8888);
                big_ = SDL_CreateRGBSurfaceWithFormat(0, tw, th, 32, f);
            }
            if (big_) {
                put_rows(static_cast<uint8_t*>(big_->pixels), big_->pitch, tw, th, big_->format);
                SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
                SDL_Rect dst{r.x, r.y, r.w, r.h};
                if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
                if (big_->format->format == s->format->format && (tw != r.w || th != r.h))
                    SDL_SoftStretchLinear(big_, nullptr, s, &dst);
                else
                    SDL_BlitScaled(big_, nullptr, s, &dst);
                if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
            }
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (full) {
            SDL_UpdateWindowSurface(win_);
        } else {
            SDL_Rect band{r.x, r.y + o0, tw, o1 - o0};
            SDL_UpdateWindowSurfaceRects(win_, &band, 1);
        }
        frames_++;
        last_present_ = wall_us();
    }

    // Each intensity 0..255 as a pixel of the phosphor's colour in format f.
    void make_lut(const SDL_PixelFormat* f, std::array<uint32_t, 256>& lut) const {
        for (int i = 0; i < 256; i++) {
            auto ch = [&](int sh) { return uint8_t((((lit_ >> sh) & 0xFF) * uint32_t(i) + 127) / 255); };
            lut[size_t(i)] = SDL_MapRGB(f, ch(16), ch(8), ch(0));
        }
    }

    // Rows of intensities (level_) as pixels of the window's format.
    void put_rows(uint8_t* dst, int pitch, int w, int rows, const SDL_PixelFormat* other = nullptr) {
        std::array<uint32_t, 256> own;
        const uint32_t* lut = lut_.data();
        if (other && other->format != lut_format_) {
            make_lut(other, own);
            lut = own.data();
        }
        for (int y = 0; y < rows; y++) {
            auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(pitch));
            const uint8_t* src = level_.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; x++) row[x] = lut[src[x]];
        }
    }

    // The speaker from the last rendered sample up to machine time `now` (but
    // not far beyond the wall clock), queued so that what the machine does at
    // machine time t sounds a fixed latency after the wall clock reaches t.
    // The samples are those the --wav capture writes.
    void render_audio(uint64_t now, int64_t w) {
        if (!audio_) return;
        int64_t wall_mach = pace_.machine_at(w);
        uint64_t until = std::min<uint64_t>(now, uint64_t(std::max<int64_t>(wall_mach + kAudioAheadUs, 0)));

        // Keep the queue at latency plus however far the rendered sound runs
        // ahead of the wall clock. A device clock that drifts or a stall moves
        // it; it is set right in a silence (padding or leaving out silent
        // samples), so that tones keep their exact lengths, unless it is far out.
        int64_t rendered_t = int64_t(sound_.position() * 1000000 / kRate);
        int64_t queued_us = int64_t(SDL_GetQueuedAudioSize(audio_) / 2) * 1000000 / kRate;
        int64_t want_us = kLatencyUs + std::max<int64_t>(rendered_t - wall_mach, 0);
        int64_t err = queued_us - want_us;
        skip_ = 0;
        if (err < -kLatencyUs || (!on_ && err < -kDriftUs)) {
            std::vector<int16_t> silence(size_t(-err * kRate / 1000000), 0);
            queue(silence);
        } else if (err > kDriftUs) {
            skip_ = uint64_t(err) * kRate / 1000000;
            skip_tones_ = err > 4 * kLatencyUs;
        }

        buf_.clear();
        int16_t chunk[1024];
        for (;;) {
            size_t k = sound_.render(until, chunk, std::size(chunk));
            for (size_t i = 0; i < k; i++) {
                // Silence is 0, sound never is.
                on_ = chunk[i] != 0;
                if (skip_ && (!on_ || skip_tones_)) skip_--;
                else buf_.push_back(chunk[i]);
            }
            if (k < std::size(chunk)) break;
        }
        queue(buf_);
    }

    void queue(const std::vector<int16_t>& s) {
        if (s.empty()) return;
        if (muted_) {
            silent_.assign(s.size(), 0);
            SDL_QueueAudio(audio_, silent_.data(), uint32_t(silent_.size() * 2));
        } else {
            SDL_QueueAudio(audio_, s.data(), uint32_t(s.size() * 2));
        }
        queued_total_ += s.size();
    }

    pc::Machine& m_;
    WindowOptions opt_;
    bool sdl_up_ = false;
    SDL_Window* win_ = nullptr;
    SDL_Surface* surf_ = nullptr;  // the window's surface the last frame went to
    SDL_Surface* big_ = nullptr;   // a frame made at the picture's size, to shrink
    int surf_w_ = 0, surf_h_ = 0, shown_w_ = 0, shown_h_ = 0;
    uint32_t lit_ = 0xF0F0F0;
    std::array<uint32_t, 256> lut_{};  // intensity -> pixel of lut_format_
    uint32_t lut_format_ = 0;
    std::vector<uint8_t> picture_, shown_pic_;
    std::array<uint8_t, 16> shown_crtc_{};
    std::vector<uint8_t> level_;
    std::array<uint8_t, 0x8000> shown_{};
    uint8_t shown_mode_ = 0xFF, shown_config_ = 0xFF;
    bool redraw_ = true, closed_ = false, fullscreen_ = false;
    std::atomic<int> frames_{0};  // read by measuring code on another thread
    int64_t refresh_us_ = 1000000 / 60;
    int64_t last_present_ = 0, last_service_ = 0;
    std::deque<uint16_t> pending_;

    WallPace pace_;  // machine time held to the wall clock

    SDL_AudioDeviceID audio_ = 0;
    speaker::Renderer sound_;
    Feed feed_;
    uint64_t skip_ = 0, queued_total_ = 0;
    bool on_ = false, skip_tones_ = false;
    std::vector<int16_t> buf_, silent_;
    bool confirm_close_ = false, muted_ = false;
    std::unique_ptr<WavCapture> rec_;
    uint64_t idles_ = 0;
    std::string rec_file_;
};

}  // namespace

}  // namespace host

// The module's entries (host/window_module.cpp looks them up).
extern "C" {

extern const int tb_window_abi = host::kWindowModuleAbi;

host::Window* tb_window_open(pc::Machine& m, const host::WindowOptions& o, std::string& err) {
    auto w = std::make_unique<host::SdlWindow>(m, o);
    if (!w->open(err)) return nullptr;
    return w.release();
}
}
