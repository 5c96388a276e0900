// The window host: shows the page, plays the speaker, takes the keyboard and
// keeps machine time in step with the wall clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/keyscript.h"
#include "pc/machine/machine.h"
#include "speaker/render.h"

namespace host {

// The clock the window holds machine time to, in microseconds, and a wait
// on it. The window's own is the system's steady clock; its tests hand it
// one they move on themselves.
struct WallClock {
    virtual ~WallClock() = default;
    virtual int64_t now_us() = 0;
    virtual void sleep_us(int64_t us) = 0;
};

// Where the window's sound goes: 16-bit mono samples at 48 kHz, played in
// order from a queue. The window's own is SDL's audio device; its tests hand
// it one that plays by their clock.
struct AudioOut {
    virtual ~AudioOut() = default;
    // Opens it, playing from an empty queue; false with a reason.
    virtual bool open(std::string& why) = 0;
    virtual void close() = 0;
    virtual void queue(const int16_t* s, size_t n) = 0;
    // Samples queued and not yet played.
    virtual size_t queued() = 0;
};

struct WindowOptions {
    int scale = 0;  // 0: the largest that fits the display
    std::string phosphor = "white";
    bool fullscreen = false;
    speaker::Waveform speaker = speaker::Waveform::band_limited;
    std::string title = "tonebook";
    std::string scaling = "smooth";  // or "sharp"
    // Where Ctrl+F5's screenshots and Ctrl+F6's recordings go.
    std::string capture_dir = ".";
    // Null: the steady clock. With a clock of its own the window waits on
    // it and looks at its events after each wait.
    std::shared_ptr<WallClock> clock{};
    // Null: SDL's audio device.
    std::shared_ptr<AudioOut> audio{};
};

// A signal that asks the run to end (SIGINT, SIGTERM), 0 while none came;
// set by the launcher's handler, looked at by the window and the runner.
int stop_signal();

// The window: the machine's host link (wall clock, frames, sound) and the
// person's keys. What it can tell about itself serves its tests.
class Window : public pc::HostLink, public LiveKeys {
public:
    virtual int frames_presented() const = 0;
    // Size of the drawing area in pixels.
    virtual void output_size(int& w, int& h) const = 0;
    // The last presented frame read back as 0xRRGGBB pixels, row by row.
    virtual bool read_back(std::vector<uint32_t>& rgb, int& w, int& h) = 0;
    virtual bool has_audio() const = 0;
    // Samples of sound handed to the audio device so far (silence included).
    virtual uint64_t audio_samples_queued() const = 0;
    virtual bool fullscreen() const = 0;
    // Closing the window asks first (a program runs whose work may be lost).
    virtual void set_confirm_close(bool ask) = 0;
    virtual bool muted() const = 0;
    virtual std::string title() const = 0;
    // How often the window has slept on its events waiting for a key.
    virtual uint64_t idle_sleeps() const = 0;
    virtual bool recording() const = 0;
    // The audio device is closed through a silence while the program waits
    // for a key, to open again at the next tone.
    virtual bool audio_resting() const = 0;
};

// The first name of the form prefix-NNN.ext not yet taken in dir.
std::string numbered_file(const std::string& dir, const std::string& prefix, const std::string& ext);

// Opens a window for the machine; null with err set when no display can be had.
// The SDL window lives in a module of its own beside the executable
// (tonebook-window.so), loaded by the first call.
std::unique_ptr<Window> open_window(pc::Machine& m, const WindowOptions& o, std::string& err);

// The module's one entry, looked up by name: a new window (owned by the
// caller) or null with err set. Beside it the module exports
// tb_window_interface, the key the build makes from this header and the
// others whose types cross into the module (host/CMakeLists.txt); a module
// whose key is not the executable's is refused.
extern "C" {
using OpenWindowFn = Window* (*)(pc::Machine& m, const WindowOptions& o, std::string& err);
}

// ---- the pieces the window is built from ----

// The page (640 x 400) is shown on a 4:3 screen: 640N x 480N at scale N.
constexpr int kPageW = 640, kPageH = 400, kShownH = 480;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Window size for a scale (1..8), or for scale 0 the largest whole scale that
// fits a usable display area of disp_w x disp_h (at least 1).
Rect window_size(int scale, int disp_w, int disp_h);
// Where the frame goes in a drawing area of out_w x out_h: the largest whole
// multiple of 640x480 that fits, centred; a smaller area gets the largest 4:3
// rectangle.
Rect frame_rect(int out_w, int out_h);
// Colour of a lit pixel (0xRRGGBB); nullopt for an unknown name.
std::optional<uint32_t> phosphor_rgb(const std::string& name);
// Scales a 640x400 page of 0/1 pixels to w x h (at least 640 x 480) intensities
// 0..255, each output pixel the share of its area lit.
void scale_page(const uint8_t* page, int w, int h, std::vector<uint8_t>& out);
// The same for any picture of sw x sh dots (the text screen is 720 x 350).
void scale_frame(const uint8_t* src, int sw, int sh, int w, int h, std::vector<uint8_t>& out);
// Sharp scaling: where a picture of src_w x src_h goes in an area of out_w x
// out_h at the largest whole multiple that fits, centred; a smaller area
// gets the largest fit of the picture's own shape.
Rect sharp_rect(int out_w, int out_h, int src_w, int src_h);
// Nearest-dot scaling of a picture to w x h (0 or 255).
void nearest_frame(const uint8_t* src, int sw, int sh, int w, int h, std::vector<uint8_t>& out);
// Rows y0 .. y1-1 of those frames alone (w x (y1 - y0)), the same values.
void scale_rows(const uint8_t* src, int sw, int sh, int w, int h, int y0, int y1, std::vector<uint8_t>& out);
void nearest_rows(const uint8_t* src, int sw, int sh, int w, int h, int y0, int y1, std::vector<uint8_t>& out);
// The rows [o0, o1) of a frame h high that rows [y0, y1) of a picture sh high
// reach, smooth or nearest (empty for an empty range).
void frame_rows(int sh, int h, bool nearest, int y0, int y1, int& o0, int& o1);

}  // namespace host
