// The command line shared by tonebook and hercpc, and the run of a sequence
// of programs on one machine: headless (virtual time) or in a window.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/keyscript.h"
#include "speaker/render.h"

namespace pc {
class Dos;
}

namespace host {

struct LaunchOptions {
    bool headless = false;
    KeyScript keys;
    std::string shot, audio_trace, wav;
    std::string dir = ".";
    std::map<char, std::string> drives;
    uint32_t memory_kb = 640;
    std::string data_dir;
    int scale = 0;  // 0: fit the display
    std::string phosphor = "white";
    bool fullscreen = false;
    speaker::Waveform speaker = speaker::Waveform::band_limited;  // window and --wav alike
    bool no_gfxdrv = false;
    // In a window, keep the last screen until a key or the window closes.
    bool hold_at_end = false;
    std::vector<std::string> commands;  // "PROGRAM args"
    // Registers the machine's programs with its DOS (the executables' own list).
    std::function<void(pc::Dos&)> programs;
};

// Parses the options; extra_allowed names options only one executable takes
// ("-c" for hercpc, "--no-gfxdrv" for tonebook). Returns false with err set.
bool parse_options(int argc, char** argv, LaunchOptions& o, bool hercpc, std::string& err);
std::string usage(bool hercpc);

// Runs the commands on a fresh machine; returns the process exit status.
int launch(const LaunchOptions& o);

}  // namespace host
