// The window's video: the card's picture (the graphics page or the text
// screen) made into the window's own surface, only the rows that changed
// put on the screen.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/window.h"
#include "pc/machine/machine.h"

namespace host {

class WindowVideo {
public:
    WindowVideo(pc::Machine& m, const WindowOptions& o);
    ~WindowVideo();
    WindowVideo(const WindowVideo&) = delete;
    WindowVideo& operator=(const WindowVideo&) = delete;

    // The window to draw in, created by the caller; false with err set when
    // it cannot be drawn in.
    bool attach(SDL_Window* win, std::string& err);

    // The card shows something other than the last frame, or the window
    // asked to be drawn again.
    bool changed();
    // Puts the picture as the card shows it now on the screen.
    void present();
    // The whole window is drawn again at the next present (a resize, an expose).
    void redraw() { redraw_ = true; }

    void toggle_fullscreen();
    bool fullscreen() const { return fullscreen_; }

    int frames() const { return frames_; }
    int64_t last_present_us() const { return last_present_; }
    void output_size(int& w, int& h) const;
    bool read_back(std::vector<uint32_t>& rgb, int& w, int& h);
    // Where the last frame's picture lies in the window, and its size in dots.
    const Rect& picture_rect() const { return shown_rect_; }
    int picture_w() const { return shown_w_; }
    int picture_h() const { return shown_h_; }
    // Its dots as the card showed them (0 dark, else lit).
    const uint8_t* picture_dots() const { return shown_pic_.data(); }

private:
    std::array<uint8_t, 16> crtc_now() const;
    void make_lut(const SDL_PixelFormat* f, std::array<uint32_t, 256>& lut) const;
    void put_rows(uint8_t* dst, int pitch, int w, int rows, const SDL_PixelFormat* other = nullptr);

    pc::Machine& m_;
    const WindowOptions& opt_;
    SDL_Window* win_ = nullptr;
    SDL_Surface* surf_ = nullptr;  // the window's surface the last frame went to
    SDL_Surface* big_ = nullptr;   // a frame made at the picture's size, to shrink
    int surf_w_ = 0, surf_h_ = 0, shown_w_ = 0, shown_h_ = 0;
    Rect shown_rect_;
    uint32_t lit_ = 0xF0F0F0;
    std::array<uint32_t, 256> lut_{};  // intensity -> pixel of lut_format_
    uint32_t lut_format_ = 0;
    std::vector<uint8_t> picture_, shown_pic_;
    std::array<uint8_t, 16> shown_crtc_{};
    std::vector<uint8_t> level_;
    std::array<uint8_t, 0x8000> shown_{};
    uint8_t shown_mode_ = 0xFF, shown_config_ = 0xFF;
    bool redraw_ = true, fullscreen_ = false;
    std::atomic<int> frames_{0};  // read by measuring code on another thread
    int64_t last_present_ = 0;
};

// The wall clock the window keeps machine time to, in microseconds.
int64_t wall_us();
// The window's wall clock: the options' own, else the steady clock.
int64_t wall_us(const WindowOptions& o);

}  // namespace host
