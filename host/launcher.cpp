/*
 * Boots a machine, runs the requested programs on it one after another, and turns the outcome into
 * an exit status. launch wires up the console mirror, the script player, the captures and then
 * either a window or a bare signal check before the first program starts. A pc::PowerOff thrown
 * from inside a program lands in launch's catch, ending the whole sequence. The closing steps run
 * on both paths: leftover shots, the final screenshot, and finishing the trace and the sound file.
 */
#include "host/launcher.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/capture.h"
#include "host/console_mirror.h"
#include "host/window.h"
#include "pc/dos/dos.h"
#include "pc/hardware/pit_speaker.h"
#include "pc/machine/boot.h"
#include "pc/machine/data_file.h"

namespace host {

// The error_code overloads make a failed lookup move on to the next choice instead of throwing. An
// empty result leaves D: unmapped in launch.
std::string default_songs_dir() {
    // Beside the executable first (an installed tree), else the source tree's.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && std::filesystem::is_directory(exe.parent_path() / "songs", ec)) return exe.parent_path() / "songs";
    if (std::filesystem::is_directory(TB_SONGS_DIR, ec)) return TB_SONGS_DIR;
    return {};
}

std::string format_duration(uint64_t us) {
    char b[32];
    double s = double(us) / 1e6;
    // Whole minutes print as minutes, the rest as seconds: 120000000 gives "2 min", 90000000 gives
    // "90 s".
    if (us % 60000000ull == 0) snprintf(b, sizeof b, "%.0f min", s / 60);
    else snprintf(b, sizeof b, "%g s", s);
    return b;
}

namespace {

// The handler does nothing but store the number here, in the type C allows a signal handler to
// write; the run looks at it later through stop_signal.
volatile std::sig_atomic_t g_signal = 0;

void on_signal(int sig) { g_signal = sig; }

void watch_signals() {
    // Cleared so that a signal from an earlier launch in the same process does not end this one.
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Headless: a signal ends the run at the machine's next step, outputs written.
struct Stopper : pc::HostLink {
    void sync(uint64_t) override {
        // Follows the shell's convention of 128 plus the signal number: SIGINT gives 130, SIGTERM
        // 143.
        if (int sig = stop_signal()) throw pc::PowerOff{128 + sig, sig == SIGINT ? "interrupted" : "terminated"};
    }
};

// "tonebook — C: = ~/scores": the program and where drive C: is.
std::string window_title(const LaunchOptions& o) {
    std::error_code ec;
    std::string dir = std::filesystem::absolute(o.dir, ec).lexically_normal().string();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const char* home = std::getenv("HOME");
    std::string h = home ? home : "";
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // Comparing with h plus a slash keeps a mere common prefix from matching: with HOME=/home/u,
    // /home/u/scores becomes ~/scores, but /home/u2 stays as it is.
    if (!h.empty() && h != "/" && (dir == h || dir.rfind(h + "/", 0) == 0)) dir = "~" + dir.substr(h.size());
    return std::string(program_invocation_short_name) + " \u2014 C: = " + dir;
}

}  // namespace

int stop_signal() { return g_signal; }

// Numbers are tried from 1, so a gap left by a deleted file is filled first. Three digits is a
// minimum width: after -999 comes -1000. The file is not created here, so the name is taken only
// once the caller writes it.
std::string numbered_file(const std::string& dir, const std::string& prefix, const std::string& ext) {
    for (int n = 1;; n++) {
        char name[64];
        snprintf(name, sizeof name, "%s-%03d%s", prefix.c_str(), n, ext.c_str());
        std::string p = (std::filesystem::path(dir) / name).string();
        std::error_code ec;
        if (!std::filesystem::exists(p, ec)) return p;
    }
}

int launch(const LaunchOptions& o) {
    pc::BootOptions b;
    b.memory_kb = o.memory_kb;
    b.dir = o.dir;
    b.data_dir = o.data_dir;
    b.drives = o.drives;
    // D: holds the demo songs unless it is mapped to another folder.
    if (!b.drives.count('D')) {
        std::string songs = default_songs_dir();
        if (!songs.empty()) b.drives['D'] = songs;
    }
    std::unique_ptr<pc::Machine> m;
    try {
        m = pc::boot(b);
    } catch (const pc::BootError& e) {
        fprintf(stderr, "%s: the machine cannot start: %s\n", program_invocation_short_name, e.what());
        return 1;
    }
    if (o.programs) o.programs(m->dos());

    ConsoleMirror mirror;
    m->dos().set_console_mirror([&mirror](uint8_t c) { mirror.put(c); });

    int status = 0;
    bool shot_failed = false;
    // A failed shot is reported and remembered but does not stop the run; it turns the exit status
    // to 1 at the end if the programs themselves ended with 0.
    auto shot = [&](const std::string& file) {
        std::string err;
        if (write_screen(*m, file, err)) return;
        fprintf(stderr, "%s\n", err.c_str());
        shot_failed = true;
    };
    // Declared after m so that it is destroyed first: its destructor still calls into the machine.
    ScriptPlayer script(*m);
    script.set_shot_writer(shot);
    script.load(o.keys.items, o.keys.end_us);
    // In a window the limit stays 0, which means none.
    if (o.headless) script.set_time_limit(o.max_time_us);

    // The trace and the sound are written while the machine runs.
    TraceWriter trace;
    WavCapture wav;
    {
        std::string err;
        if ((!o.audio_trace.empty() && !trace.open(m->speaker(), o.audio_trace, err)) ||
            (!o.wav.empty() && !wav.open(*m, o.wav, speaker::Format{speaker::kDefaultRate, o.speaker}, err))) {
            fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    }

    watch_signals();
    std::unique_ptr<Window> window;
    Stopper stopper;
    if (o.headless) m->set_host(&stopper);
    if (!o.headless) {
        std::string err;
        WindowOptions w{o.scale, o.phosphor, o.fullscreen, o.speaker};
        w.title = window_title(o);
        w.scaling = o.scaling;
        w.capture_dir = o.dir;
        window = open_window(*m, w, err);
        if (!window) {
            fprintf(stderr, "%s: %s; run with --headless for a run without a window\n", program_invocation_short_name,
                    err.c_str());
            return 2;
        }
        m->set_host(window.get());
        script.set_live(window.get());
        // A person's runs start at the host's time of day; headless runs at midnight.
        time_t now = time(nullptr);
        struct tm lt;
        localtime_r(&now, &lt);
        // The clock base is microseconds since midnight: 13:30:05 is 48605 seconds, or
        // 48605000000. That no longer fits 32 bits, hence the cast before the multiplication.
        m->dos().set_clock_base(uint64_t(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) * 1000000);
    }

    try {
        for (auto& cmd : o.commands) {
            // Only the first space separates; everything after it, further spaces included, is
            // passed on as the arguments.
            auto sp = cmd.find(' ');
            std::string name = cmd.substr(0, sp);
            std::string args = sp == std::string::npos ? "" : cmd.substr(sp + 1);
            // The host's command line is UTF-8; DOS programs read GB2312.
            bool ascii = true;
            // Plain ASCII reads the same in both encodings, so only other text is converted.
            for (unsigned char ch : args) ascii = ascii && ch < 0x80;
            if (!ascii) args = utf8_to_gb2312(args);
            if (!m->dos().find_program(name)) {
                fprintf(stderr, "Bad command or file name: %s\n", name.c_str());
                // An unknown program ends the sequence and later commands are not run, but the
                // hold at the end still applies.
                status = 1;
                break;
            }
            // Closing the window while the editor runs may lose a score.
            if (window) window->set_confirm_close(name == "TONEBOOK");
            // Each run overwrites the status, so the last program's counts; a failing program does
            // not keep the next from starting.
            status = m->dos().run(name, args);
        }
        if (window && o.hold_at_end) {
            window->set_confirm_close(false);
            // The screen stays for the person to read: a key ends the run.
            fprintf(stderr, "press a key in the window (or close it) to end\n");
            pc::Regs r;
            // AH = 0 of interrupt 16h is the BIOS call that waits for a key.
            r.ax = 0;
            m->interrupt(0x16, r);
        }
    } catch (const pc::PowerOff& p) {
        // Flushed before the message so that a half-finished console line comes out ahead of it.
        mirror.flush();
        // Status 3 is what ScriptPlayer::time_passes throws at the time limit.
        if (p.status == 3)
            fprintf(stderr, "machine stopped: the program still ran after %s of machine time (--max-time)\n",
                    format_duration(o.max_time_us).c_str());
        else
            fprintf(stderr, "machine stopped: %s\n", p.why.c_str());
        status = p.status;
    }
    mirror.flush();
    // The stopper and the window are destroyed before the machine, so it must let go of its host
    // link first.
    m->set_host(nullptr);
    // Shots the run ended before are taken of the screen it ended on.
    for (auto& file : script.finish())
        fprintf(stderr, "%s: the run ended before shot:%s came due; it shows the last screen\n",
                program_invocation_short_name, file.c_str());
    if (shot_failed && status == 0) status = 1;
    std::string err;
    bool ok = true;
    // Separate tests, so the trace and the sound file are finished even when the screenshot fails.
    // Any failure here replaces the programs' status with 1, and err shows the message written
    // last.
    if (!o.shot.empty() && !write_screen(*m, o.shot, err)) ok = false;
    if (!trace.finish(err)) ok = false;
    if (!wav.finish(m->now_us(), err)) ok = false;
    if (!ok) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    window.reset();
    return status;
}

}  // namespace host
