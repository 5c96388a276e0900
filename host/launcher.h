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
    std::string scaling = "smooth";  // or "sharp"
    bool fullscreen = false;
    speaker::Waveform speaker = speaker::Waveform::band_limited;  // window and --wav alike
    bool no_gfxdrv = false;
    // Headless: the machine time the whole run may take.
    uint64_t max_time_us = 60ull * 60 * 1000000;
    // In a window, keep the last screen until a key or the window closes.
    bool hold_at_end = false;
    std::vector<std::string> commands;  // "PROGRAM args"
    // Registers the machine's programs with its DOS (the executables' own list).
    std::function<void(pc::Dos&)> programs;
};

// The command line of tonebook (hercpc: false) or hercpc (true): options only
// one executable takes are "-c" for hercpc and "--no-gfxdrv" for tonebook.
enum class CommandLine { RUN, HELP, VERSION, BAD };
CommandLine parse_command_line(int argc, char** argv, LaunchOptions& o, bool hercpc, std::string& err);
// The same; true for a run, false with err set (empty for --help or --version).
bool parse_options(int argc, char** argv, LaunchOptions& o, bool hercpc, std::string& err);
// The settings file's path, and its lines applied to o; false with err
// naming the line. A missing file is no error.
std::string settings_file();
bool read_settings(const std::string& file, LaunchOptions& o, bool hercpc, std::string& err);
// What an executable's main does first: the settings, then the command line.
// Returns -1 to go on with the run, or the exit status (--help, --version,
// a bad option or setting, each with its message printed).
int command_line(int argc, char** argv, LaunchOptions& o, bool hercpc);
std::string usage(bool hercpc);
// "90s", "20m" (or "20"), "2h" as microseconds; nullopt when not a time.
std::optional<uint64_t> parse_duration(const std::string& s);
std::string format_duration(uint64_t us);
// The folder of the demo songs, drive D: unless --drive D= says otherwise
// (empty when there is none).
std::string default_songs_dir();

// Runs the commands on a fresh machine; returns the process exit status.
int launch(const LaunchOptions& o);

}  // namespace host
