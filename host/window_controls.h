// The window's own keys, which the machine never sees (Alt+Enter full
// screen, Ctrl+F5 a screenshot, Ctrl+F6 a recording, Ctrl+F8 sound off and
// on), and the question asked before the window closes.
#pragma once

#include <SDL.h>

#include <string>

#include "host/window_audio.h"
#include "host/window_video.h"
#include "pc/machine/machine.h"

namespace host {

class WindowControls {
public:
    WindowControls(pc::Machine& m, const WindowOptions& o, WindowVideo& v, WindowAudio& a)
        : m_(m), opt_(o), video_(v), audio_(a) {}

    // True when the key pressed is one of the window's own (done, unless it
    // is the key's repeat); false for a key the machine gets.
    bool own_key(const SDL_KeyboardEvent& e);

    // Closing asks first while a program whose work may be lost runs (set
    // by the launcher); true when the window is to close. Where no message
    // box can be shown, it closes.
    bool close_confirmed(SDL_Window* win);
    void set_confirm_close(bool ask) { confirm_close_ = ask; }

private:
    void screenshot();

    pc::Machine& m_;
    const WindowOptions& opt_;
    WindowVideo& video_;
    WindowAudio& audio_;
    bool confirm_close_ = false;
};

}  // namespace host
