// The window host: shows the page, plays the speaker, takes the keyboard and
// keeps machine time in step with the wall clock.
#pragma once

#include <memory>
#include <string>

#include "pc/machine/machine.h"

namespace host {

struct WindowOptions {
    int scale = 0;
    std::string phosphor = "white";
    bool fullscreen = false;
};

// Opens a window for the machine; null with err set when no display can be had.
std::unique_ptr<pc::HostLink> open_window(pc::Machine& m, const WindowOptions& o, std::string& err);

}  // namespace host
