#include "host/launcher.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "host/capture.h"
#include "host/console_mirror.h"
#include "host/window.h"
#include "pc/dos/dos.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pit_speaker.h"
#include "pc/machine/boot.h"

namespace host {

std::string usage(bool hercpc) {
    std::string u = hercpc ? "usage: hercpc [options] -c PROGRAM [-c PROGRAM ...]\n"
                           : "usage: tonebook [options]\n";
    u += "  --headless              no window; virtual time\n"
         "  --keys SPEC             keys to type\n"
         "  --keys-file FILE        the same, from a file\n"
         "  --shot FILE             the screen at the end, .png or .pbm\n"
         "  --audio-trace FILE      the speaker timeline, TSV\n"
         "  --wav FILE              the speaker sound, 16-bit mono WAV, 48 kHz\n"
         "  --speaker band-limited|raw   the speaker's waveform (default band-limited)\n"
         "  --dir DIR               the folder that is drive C: (default: current folder)\n"
         "  --drive X=DIR           map drive X (A, B, D, E)\n"
         "  --memory KB             conventional memory (default 640)\n"
         "  --data DIR              the program's read-only data folder\n"
         "  --scale N --phosphor white|amber|green --fullscreen     window only\n";
    if (!hercpc) u += "  --no-gfxdrv             run without the resident text driver\n";
    return u;
}

bool parse_options(int argc, char** argv, LaunchOptions& o, bool hercpc, std::string& err) {
    auto need = [&](int& i, const char* opt) -> const char* {
        if (i + 1 >= argc) {
            err = std::string(opt) + " needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char* v = nullptr;
        if (a == "--headless") o.headless = true;
        else if (a == "--fullscreen") o.fullscreen = true;
        else if (a == "--no-gfxdrv" && !hercpc) o.no_gfxdrv = true;
        else if (a == "--keys" || a == "--keys-file") {
            if (!(v = need(i, a.c_str()))) return false;
            std::string spec = v;
            if (a == "--keys-file") {
                std::ifstream f(v);
                if (!f) {
                    err = std::string("cannot read ") + v;
                    return false;
                }
                std::stringstream ss;
                ss << f.rdbuf();
                spec = ss.str();
            }
            auto k = parse_keys(spec, err);
            if (!k) return false;
            append_script(o.keys, *k);
        } else if (a == "--shot") {
            if (!(v = need(i, "--shot"))) return false;
            o.shot = v;
        } else if (a == "--audio-trace") {
            if (!(v = need(i, "--audio-trace"))) return false;
            o.audio_trace = v;
        } else if (a == "--wav") {
            if (!(v = need(i, "--wav"))) return false;
            o.wav = v;
        } else if (a == "--speaker") {
            if (!(v = need(i, "--speaker"))) return false;
            if (!speaker::parse_waveform(v, o.speaker)) {
                err = "--speaker takes band-limited or raw";
                return false;
            }
        } else if (a == "--dir") {
            if (!(v = need(i, "--dir"))) return false;
            o.dir = v;
        } else if (a == "--data") {
            if (!(v = need(i, "--data"))) return false;
            o.data_dir = v;
        } else if (a == "--drive") {
            if (!(v = need(i, "--drive"))) return false;
            std::string d = v;
            char L = d.empty() ? 0 : char(std::toupper((unsigned char)d[0]));
            if (d.size() < 3 || d[1] != '=' || !(L == 'A' || L == 'B' || L == 'D' || L == 'E')) {
                err = "--drive takes X=DIR with X one of A, B, D, E";
                return false;
            }
            o.drives[L] = d.substr(2);
        } else if (a == "--memory") {
            if (!(v = need(i, "--memory"))) return false;
            long kb = std::strtol(v, nullptr, 10);
            if (kb < 16 || kb > 640) {
                err = "--memory takes 16 to 640 (KB)";
                return false;
            }
            o.memory_kb = uint32_t(kb);
        } else if (a == "--scale") {
            if (!(v = need(i, "--scale"))) return false;
            o.scale = std::atoi(v);
            if (o.scale < 1 || o.scale > 8) {
                err = "--scale takes 1 to 8";
                return false;
            }
        } else if (a == "--phosphor") {
            if (!(v = need(i, "--phosphor"))) return false;
            o.phosphor = v;
            if (o.phosphor != "white" && o.phosphor != "amber" && o.phosphor != "green") {
                err = "--phosphor takes white, amber or green";
                return false;
            }
        } else if (a == "-c" && hercpc) {
            if (!(v = need(i, "-c"))) return false;
            o.commands.push_back(v);
        } else if (a == "-h" || a == "--help") {
            err = "";
            return false;
        } else {
            err = "unknown option " + a;
            return false;
        }
    }
    if (hercpc && o.commands.empty()) {
        err = "hercpc needs at least one -c PROGRAM";
        return false;
    }
    return true;
}

int launch(const LaunchOptions& o) {
    pc::BootOptions b;
    b.memory_kb = o.memory_kb;
    b.dir = o.dir;
    b.data_dir = o.data_dir;
    b.drives = o.drives;
    auto m = pc::boot(b);
    if (o.programs) o.programs(m->dos());

    ConsoleMirror mirror;
    m->dos().set_console_mirror([&mirror](uint8_t c) { mirror.put(c); });

    int status = 0;
    auto shot = [&](const std::string& file) {
        std::string err;
        if (!write_screen(*m, file, err)) fprintf(stderr, "%s\n", err.c_str());
    };
    m->keyboard().set_shot_writer(shot);
    m->keyboard().load_script(o.keys.items, o.keys.end_us);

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

    std::unique_ptr<pc::HostLink> window;
    if (!o.headless) {
        std::string err;
        window = open_window(*m, WindowOptions{o.scale, o.phosphor, o.fullscreen, o.speaker}, err);
        if (!window) {
            fprintf(stderr, "%s\nNo window can be opened here; run with --headless for a run without one.\n",
                    err.c_str());
            return 2;
        }
        m->set_host(window.get());
        // A person's runs start at the host's time of day; headless runs at midnight.
        time_t now = time(nullptr);
        struct tm lt;
        localtime_r(&now, &lt);
        m->dos().set_clock_base(uint64_t(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) * 1000000);
    }

    try {
        for (auto& cmd : o.commands) {
            auto sp = cmd.find(' ');
            std::string name = cmd.substr(0, sp);
            std::string args = sp == std::string::npos ? "" : cmd.substr(sp + 1);
            // The host's command line is UTF-8; DOS programs read GB2312.
            bool ascii = true;
            for (unsigned char ch : args) ascii = ascii && ch < 0x80;
            if (!ascii) args = utf8_to_gb2312(args);
            if (!m->dos().find_program(name)) {
                fprintf(stderr, "Bad command or file name: %s\n", name.c_str());
                status = 1;
                break;
            }
            status = m->dos().run(name, args);
        }
        if (window && o.hold_at_end) {
            // The screen stays for the person to read: a key ends the run.
            fprintf(stderr, "press a key in the window (or close it) to end\n");
            pc::Regs r;
            r.ax = 0;
            m->interrupt(0x16, r);
        }
    } catch (const pc::PowerOff& p) {
        mirror.flush();
        fprintf(stderr, "machine stopped: %s\n", p.why.c_str());
        status = p.status;
    }
    mirror.flush();
    m->set_host(nullptr);
    std::string err;
    bool ok = true;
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
