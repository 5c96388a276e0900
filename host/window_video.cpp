/*
 * Turns the display card's state into pixels on an SDL window surface. attach() must succeed
 * first, since the drawing calls all use the window it stores. changed() compares the card with
 * the snapshot present() took of the mode, the CRTC registers and the video memory. present() then
 * renders the dots, finds the rows that differ from the last picture, scales them into intensities
 * in level_ and maps those through a colour table into the surface. The shown_ and surf_ fields
 * describe the last frame and decide whether a partial update is still valid.
 */
#include "host/window_video.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "pc/hardware/hgc.h"

namespace host {

// The steady clock has an arbitrary origin, so only differences between two values mean anything.
int64_t wall_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t wall_us(const WindowOptions& o) { return o.clock ? o.clock->now_us() : wall_us(); }

WindowVideo::WindowVideo(pc::Machine& m, const WindowOptions& o) : m_(m), opt_(o) {}

// Only big_ is freed here; the window's surface belongs to SDL and goes with the window.
WindowVideo::~WindowVideo() {
    if (big_) SDL_FreeSurface(big_);
}

bool WindowVideo::attach(SDL_Window* win, std::string& err) {
    win_ = win;
    lit_ = phosphor_rgb(opt_.phosphor).value_or(0xF0F0F0);
    // SDL creates the surface on this first request, so a window that cannot be drawn in fails
    // here rather than at the first frame.
    if (!SDL_GetWindowSurface(win_)) {
        err = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    fullscreen_ = opt_.fullscreen;
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    return true;
}

void WindowVideo::output_size(int& w, int& h) const { SDL_GetWindowSizeInPixels(win_, &w, &h); }

void WindowVideo::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(win_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    redraw_ = true;
}

bool WindowVideo::changed() {
    if (redraw_) return true;
    const pc::Hgc& g = m_.hgc();
    const uint8_t* vram = m_.host(pc::FarPtr(g.display_seg(), 0), shown_.size());
    // The few register bytes are compared first, so the 32 KB memory compare runs only when they
    // all match.
    if (g.mode_control() == shown_mode_ && g.config() == shown_config_ && crtc_now() == shown_crtc_ &&
        std::memcmp(vram, shown_.data(), shown_.size()) == 0)
        return false;
    return true;
}

std::array<uint8_t, 16> WindowVideo::crtc_now() const {
    std::array<uint8_t, 16> c{};
    for (int i = 0; i < 16; i++) c[size_t(i)] = m_.hgc().crtc(i);
    return c;
}

// The picture as the window shows it. Smooth: the screen's 4:3 picture,
// each dot's share of light kept (frames smaller than the picture itself
// are made at its size and shrunk). Sharp: whole multiples of the dots,
// letterboxed. Only the rows of the frame that the picture's changed rows
// reach are made again and put on the screen.
void WindowVideo::present() {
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
        // A frame smaller than the picture is made larger first so that no dots are lost before
        // the shrink. With 720 dots across and a 640x480 rectangle, tw is 720 and th is max(480,
        // 540) = 540.
        tw = std::max(r.w, sw);
        th = std::max(r.h, sw * 3 / 4);
    }
    // Straight into the window, or made at the picture's size and shrunk
    // (or into another pixel format).
    const bool direct = tw == r.w && th == r.h && s->format->BytesPerPixel == 4;
    // A partial update relies on the surface still holding the last frame at the same place, size
    // and pixel format. The indirect path is always full, because put_rows there needs all th rows
    // in level_.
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
    // Swapping saves a copy: the new dots become the shown ones, and the old buffer is reused for
    // the next picture.
    picture_.swap(shown_pic_);
    const uint8_t* pic = shown_pic_.data();
    redraw_ = false;
    // Memory can change without altering a dot; such a call is not counted as a frame and leaves
    // last_present_ alone.
    if (y0 >= y1) return;  // nothing that shows
    surf_ = s;
    shown_rect_ = r;
    surf_w_ = ow;
    surf_h_ = oh;
    shown_w_ = sw;
    shown_h_ = sh;
    if (s->format->format != lut_format_) {
        make_lut(s->format, lut_);
        lut_format_ = s->format->format;
    }

    // Rows o0 up to but not including o1 of the frame are made; level_ holds them from its start,
    // so its row 0 is frame row o0.
    int o0 = 0, o1 = th;
    if (!full) frame_rows(sh, th, sharp, y0, y1, o0, o1);
    if (sharp) nearest_rows(pic, sw, sh, tw, th, o0, o1, level_);
    else scale_rows(pic, sw, sh, tw, th, o0, o1, level_);

    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    if (direct) {
        // Blackens the bars around the picture; a partial update leaves them as they are.
        if (full) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        put_rows(static_cast<uint8_t*>(s->pixels) + size_t(r.y + o0) * size_t(s->pitch) + size_t(r.x) * 4,
                 s->pitch, tw, o1 - o0);
    } else {
        // Made whole at the picture's size, then shrunk or converted into
        // the window.
        if (!big_ || big_->w != tw || big_->h != th || big_->format->format != s->format->format) {
            if (big_) SDL_FreeSurface(big_);
            // put_rows writes 32-bit pixels, so a window with another pixel size gets an ARGB8888
            // intermediate that the blit converts.
            uint32_t f = s->format->BytesPerPixel == 4 ? s->format->format : uint32_t(SDL_PIXELFORMAT_ARGB8888);
            big_ = SDL_CreateRGBSurfaceWithFormat(0, tw, th, 32, f);
        }
        if (big_) {
            put_rows(static_cast<uint8_t*>(big_->pixels), big_->pitch, tw, th, big_->format);
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
            SDL_Rect dst{r.x, r.y, r.w, r.h};
            // SDL surfaces must not be locked during a blit; the lock is taken again afterwards to
            // pair with the common unlock below.
            if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
            // The linear stretch works only between surfaces of the same format, so a differing
            // format goes through the converting blit.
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
    last_present_ = wall_us(opt_);
}

// Each intensity 0..255 as a pixel of the phosphor's colour in format f.
void WindowVideo::make_lut(const SDL_PixelFormat* f, std::array<uint32_t, 256>& lut) const {
    for (int i = 0; i < 256; i++) {
        // Adding 127 rounds to nearest: a channel of 240 at intensity 128 gives (30720 + 127) /
        // 255 = 120, and intensity 255 gives back 240.
        auto ch = [&](int sh) { return uint8_t((((lit_ >> sh) & 0xFF) * uint32_t(i) + 127) / 255); };
        lut[size_t(i)] = SDL_MapRGB(f, ch(16), ch(8), ch(0));
    }
}

// Rows of intensities (level_) as pixels of the window's format.
void WindowVideo::put_rows(uint8_t* dst, int pitch, int w, int rows, const SDL_PixelFormat* other) {
    std::array<uint32_t, 256> own;
    const uint32_t* lut = lut_.data();
    // lut_ fits only lut_format_, so a surface in another format gets a table built for this call.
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

bool WindowVideo::read_back(std::vector<uint32_t>& rgb, int& w, int& h) {
    SDL_Surface* s = SDL_GetWindowSurface(win_);
    if (!s) return false;
    w = s->w;
    h = s->h;
    rgb.resize(size_t(w) * size_t(h));
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    int rc = SDL_ConvertPixels(w, h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                               w * 4);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    // Drops the alpha byte, leaving 0xRRGGBB.
    for (auto& p : rgb) p &= 0xFFFFFF;
    return rc == 0;
}

}  // namespace host
