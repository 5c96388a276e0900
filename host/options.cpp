// The command line and the settings file of tonebook and hercpc.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/launcher.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Plain text for usage(), not tied to the editor's code: a changed key has to be changed here too.
const char* kEditorKeys =
    "Editor keys (tonebook):\n"
    "  Tab             switch between the note palette (left) and the score (right)\n"
    "  arrows          move the palette arrow, or the score's frame cursor\n"
    "  Enter           palette: put the symbol under the arrow into the score cell\n"
    "  1-7             score: a middle-octave note in the cell;  Del: empty the cell\n"
    "  + -             score: faster, slower;  PgUp PgDn: page (24 pages)\n"
    "  Space           score: play (Esc stops, any other key pauses);  Ctrl+E: clear all pages\n"
    "  F1 F2 F3 Esc    help, save, load, leave\n";

// The NNN names are the ones numbered_file() makes, counted from 001.
const char* kWindowKeys =
    "Window keys (never reach the machine):\n"
    "  Ctrl+F5  screenshot (shot-NNN.png in the drive C: folder)\n"
    "  Ctrl+F6  start/stop recording the speaker (sound-NNN.wav there)\n"
    "  Ctrl+F8  mute/unmute      Alt+Enter  full screen\n";

// Strips blanks and the carriage return that getline leaves from a CRLF file: "  scale = 2\r"
// gives "scale = 2". A string of blanks alone gives an empty one.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Needed for settings lines and forms such as --dir=~/x, where no shell has expanded the tilde.
// Just "~" and "~/..." are handled; "~name", or any path while HOME is unset or empty, comes back
// unchanged.
std::string expand_home(const std::string& p) {
    if (p == "~" || p.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home && *home) return std::string(home) + p.substr(1);
    }
    return p;
}

bool is_folder(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The values of one run of the parser, applied to the options in order.
struct Given {
    bool help = false, version = false;
    bool headless = false, fullscreen = false, no_gfxdrv = false;
    // One entry for each time the option is given; apply() counts on that to match entries with
    // the parse order.
    std::vector<std::string> keys, keys_files, drives, commands;
    // An empty string means not given, so the value already in the options stays. Numbers and
    // times are kept as text, so that apply() can check them and word its own messages.
    std::string shot, audio_trace, wav, speaker, dir, data, memory, max_time, scale, phosphor, scaling;
};

// Builds the parser for one executable over g. hercpc takes -c, tonebook --no-gfxdrv.
void define(CLI::App& app, Given& g, bool hercpc) {
    // Called without a name this removes CLI11's own help flag, whose handling would throw out of
    // parse(). -h then becomes an ordinary flag stored in g.help.
    app.set_help_flag();
    // A stray argument is a parse error, which parse_args() rewords as an unknown option.
    app.allow_extras(false);
    app.add_flag("-h,--help", g.help);
    app.add_flag("--version", g.version);
    app.add_flag("--headless", g.headless);
    app.add_flag("--fullscreen", g.fullscreen);
    auto one = [&](const char* name, std::string& v) { app.add_option(name, v)->type_name("")->expected(1); };
    auto many = [&](const char* name, std::vector<std::string>& v) {
        // A vector option would otherwise go on taking the arguments after its first value. With
        // this, "--keys a --keys b" yields two entries, and each value needs its own option name.
        app.add_option(name, v)->type_name("")->allow_extra_args(false);
    };
    many("--keys", g.keys);
    many("--keys-file", g.keys_files);
    many("--drive", g.drives);
    one("--shot", g.shot);
    one("--audio-trace", g.audio_trace);
    one("--wav", g.wav);
    one("--speaker", g.speaker);
    one("--dir", g.dir);
    one("--data", g.data);
    one("--memory", g.memory);
    one("--max-time", g.max_time);
    one("--scale", g.scale);
    one("--phosphor", g.phosphor);
    one("--scaling", g.scaling);
    if (hercpc) many("-c", g.commands);
    else app.add_flag("--no-gfxdrv", g.no_gfxdrv);
}

// Applies the parsed values; false with err set on a bad value.
bool apply(CLI::App& app, const Given& g, LaunchOptions& o, std::string& err) {
    // Only what was given is written to o, so values from an earlier call survive. That lets the
    // command line be laid over the settings. Flags can be switched on here but not off.
    if (g.headless) o.headless = true;
    if (g.fullscreen) o.fullscreen = true;
    if (g.no_gfxdrv) o.no_gfxdrv = true;
    // Keys and key files in the order given.
    size_t ki = 0, fi = 0;
    // CLI11 gathers values per option and loses the order between options; parse_order() restores
    // it. For "--keys a --keys-file f --keys b" the loop takes keys[0], keys_files[0], then
    // keys[1].
    for (CLI::Option* opt : app.parse_order()) {
        std::string spec;
        if (opt->get_name() == "--keys") spec = g.keys[ki++];
        else if (opt->get_name() == "--keys-file") {
            const std::string& file = g.keys_files[fi++];
            std::ifstream f(file);
            if (!f) {
                err = "--keys-file: cannot read " + file;
                return false;
            }
            std::stringstream ss;
            ss << f.rdbuf();
            spec = ss.str();
        } else continue;
        // parse_keys sets err itself when it returns nothing.
        auto k = parse_keys(spec, err);
        if (!k) return false;
        // File types of scripted shots are checked now, so a wrong extension fails before the
        // machine starts rather than in the middle of a run.
        for (auto& it : k->items)
            if (it.kind == ScriptItem::SHOT && !is_shot_file(it.file)) {
                err = "shot: takes a .png or .pbm file: shot:" + it.file;
                return false;
            }
        // Appended, not assigned: several --keys and --keys-file options make up one script.
        append_script(o.keys, *k);
    }
    if (!g.shot.empty()) {
        if (!is_shot_file(g.shot)) {
            err = "--shot takes a .png or .pbm file: " + g.shot;
            return false;
        }
        o.shot = g.shot;
    }
    if (!g.audio_trace.empty()) o.audio_trace = g.audio_trace;
    if (!g.wav.empty()) o.wav = g.wav;
    if (!g.speaker.empty() && !speaker::parse_waveform(g.speaker, o.speaker)) {
        err = "--speaker takes band-limited or raw";
        return false;
    }
    // Checks and stores the path with its tilde expanded, but names the folder in the message as
    // it was typed. A relative path stays relative to the process's current folder, also when it
    // comes from the settings file.
    auto folder = [&](const char* opt, const std::string& v, std::string& into) {
        std::string p = expand_home(v);
        if (!is_folder(p)) {
            err = std::string(opt) + ": no folder " + v;
            return false;
        }
        into = p;
        return true;
    };
    if (!g.dir.empty() && !folder("--dir", g.dir, o.dir)) return false;
    if (!g.data.empty() && !folder("--data", g.data, o.data_dir)) return false;
    for (auto& d : g.drives) {
        // Drive letters may be lower case: "d=~/songs" gives L = 'D' and the folder "~/songs". C
        // is refused because --dir sets it. The cast keeps toupper defined for bytes above 127.
        char L = d.empty() ? 0 : char(std::toupper((unsigned char)d[0]));
        if (d.size() < 3 || d[1] != '=' || !(L == 'A' || L == 'B' || L == 'D' || L == 'E')) {
            err = "--drive takes X=DIR with X one of A, B, D, E";
            return false;
        }
        // A later mapping of the same letter replaces the earlier one, so --drive on the command
        // line wins over the settings file.
        if (!folder("--drive", d.substr(2), o.drives[L])) return false;
    }
    if (!g.memory.empty()) {
        char* end = nullptr;
        // Trailing text such as "640K" leaves *end non-zero and is refused; so is "abc", where end
        // stays at the start. A number too large for long comes back as LONG_MAX and fails the
        // range test.
        long kb = std::strtol(g.memory.c_str(), &end, 10);
        if (*end || kb < 16 || kb > 640) {
            err = "--memory takes 16 to 640 (KB)";
            return false;
        }
        o.memory_kb = uint32_t(kb);
    }
    if (!g.max_time.empty()) {
        auto t = parse_duration(g.max_time);
        if (!t) {
            err = "--max-time takes a time such as 90s, 20m or 2h";
            return false;
        }
        o.max_time_us = *t;
    }
    if (!g.scale.empty()) {
        char* end = nullptr;
        // The same checks as for --memory. The default 0, fit the display, is outside the range
        // and is had by leaving the option out.
        long n = std::strtol(g.scale.c_str(), &end, 10);
        if (*end || n < 1 || n > 8) {
            err = "--scale takes 1 to 8";
            return false;
        }
        o.scale = int(n);
    }
    if (!g.phosphor.empty()) {
        // Checked here so that a misspelt colour is reported with the option's name before any
        // window is opened.
        if (g.phosphor != "white" && g.phosphor != "amber" && g.phosphor != "green") {
            err = "--phosphor takes white, amber or green";
            return false;
        }
        o.phosphor = g.phosphor;
    }
    if (!g.scaling.empty()) {
        if (g.scaling != "sharp" && g.scaling != "smooth") {
            err = "--scaling takes sharp or smooth";
            return false;
        }
        o.scaling = g.scaling;
    }
    for (auto& c : g.commands) o.commands.push_back(c);
    return true;
}

// One parser run over args (without the program name).
CommandLine parse_args(std::vector<std::string> args, LaunchOptions& o, bool hercpc, std::string& err) {
    // Parser and values are new for each call, so nothing carries over from one settings line to
    // the next; what accumulates is in o.
    CLI::App app;
    Given g;
    define(app, g, hercpc);
    std::vector<std::string> rev(args.rbegin(), args.rend());  // CLI11 takes them last first
    try {
        app.parse(rev);
    } catch (const CLI::ParseError& e) {
        // CLI11's wording is replaced for unexpected arguments and missing values; any other
        // message is passed on as it is. The tests depend on the library's exact English text, so
        // a CLI11 upgrade can quietly bring its own wording back.
        err = e.what();
        const std::string unexpected = "The following argument was not expected: ";
        const std::string unexpected2 = "The following arguments were not expected: ";
        // "The following argument was not expected: --foo" becomes "unknown option --foo".
        if (err.rfind(unexpected, 0) == 0) err = "unknown option " + err.substr(unexpected.size());
        else if (err.rfind(unexpected2, 0) == 0) {
            // Name the first of them as given.
            std::istringstream names(err.substr(unexpected2.size()));
            // The library's list is split at white space and the caller's args are then searched
            // in their own order, so the first one typed is named. If none matches, CLI11's
            // message stays.
            std::vector<std::string> bad{std::istream_iterator<std::string>(names), {}};
            for (auto& a : args)
                if (std::find(bad.begin(), bad.end(), a) != bad.end()) {
                    err = "unknown option " + a;
                    break;
                }
        }
        else if (err.find(" required") != std::string::npos && err.find("missing") != std::string::npos)
            err = err.substr(0, err.find(':')) + " needs a value";
        // apply() has not run yet, so a parse error leaves o untouched.
        return CommandLine::BAD;
    }
    // Help and version come before apply(), so "--help --scale 99" prints the help instead of
    // complaining about the scale.
    if (g.help) return CommandLine::HELP;
    if (g.version) return CommandLine::VERSION;
    return apply(app, g, o, err) ? CommandLine::RUN : CommandLine::BAD;
}

}  // namespace

std::optional<uint64_t> parse_duration(const std::string& s) {
    // The first character must be a digit, because stod would also take leading blanks, a sign,
    // "inf" or "nan".
    if (s.empty() || !std::isdigit((unsigned char)s[0])) return std::nullopt;
    size_t n = 0;
    double v = 0;
    try {
        // n receives the number of characters used, and the rest is the unit: "1.5h" gives v =
        // 1.5, n = 3 and unit "h". A number beyond double's range throws and is refused.
        v = std::stod(s, &n);
    } catch (...) {
        return std::nullopt;
    }
    std::string unit = s.substr(n);
    // 0 marks an unknown unit. A bare number counts as minutes, so "20" is 1200 s.
    double scale = unit == "s" ? 1 : (unit == "m" || unit.empty()) ? 60 : unit == "h" ? 3600 : 0;
    // Zero is refused, and the limit of 365 days keeps the result near 3.2e13 at most, well inside
    // 64 bits.
    if (!scale || !(v > 0) || v * scale > 86400.0 * 365) return std::nullopt;
    return uint64_t(v * scale * 1e6);
}

std::string settings_file() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the path must not depend on the current folder.
    if (xdg && *xdg == '/') return std::string(xdg) + "/tonebook/tonebook.conf";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/tonebook/tonebook.conf";
}

// Each line is turned into an option and its value and goes through parse_args(), so settings get
// the same checks as the command line. Reading stops at the first bad line, with the lines before
// it already applied to o.
bool read_settings(const std::string& file, LaunchOptions& o, bool hercpc, std::string& err) {
    std::ifstream f(file);
    if (!f) return true;  // no settings: nothing to do
    // The parser knows more options than these; a line such as "memory = 512" is refused as an
    // unknown setting.
    static const char* const allowed[] = {"scale", "phosphor", "scaling", "dir", "drive", "data"};
    std::string line;
    for (int n = 1; std::getline(f, line); n++) {
        // A # starts a comment anywhere in the line, even inside a value.
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        // Only the first = separates, so "drive = D=~/songs" gives key "drive" and value
        // "D=~/songs".
        auto eq = line.find('=');
        std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        bool known = false;
        for (const char* a : allowed) known = known || key == a;
        // n counts blank and comment lines too, so the number agrees with what a text editor
        // shows.
        std::string where = file + ":" + std::to_string(n) + ": ";
        // A missing = or value is reported ahead of an unknown name: "foo =" gets the
        // expected-form message, "foo = 1" the unknown-setting one.
        if (eq == std::string::npos || !known || value.empty()) {
            err = where + (eq == std::string::npos || value.empty() ? "expected 'option = value'"
                                                               : "unknown setting '" + key + "'");
            return false;
        }
        if (parse_args({"--" + key, value}, o, hercpc, err) != CommandLine::RUN) {
            err = where + err;
            return false;
        }
    }
    return true;
}

// argv[0] is skipped, so argc must be at least 1.
CommandLine parse_command_line(int argc, char** argv, LaunchOptions& o, bool hercpc, std::string& err) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto r = parse_args(args, o, hercpc, err);
    // Tested for RUN alone, so "hercpc --help" works without -c. tonebook has no -c option and
    // skips the test.
    if (r == CommandLine::RUN && hercpc && o.commands.empty()) {
        err = "hercpc needs at least one -c PROGRAM";
        return CommandLine::BAD;
    }
    return r;
}

// err is not cleared here. The caller has to pass it empty to tell --help or --version from a
// failure.
bool parse_options(int argc, char** argv, LaunchOptions& o, bool hercpc, std::string& err) {
    return parse_command_line(argc, argv, o, hercpc, err) == CommandLine::RUN;
}

// The text contains the result of settings_file(), so it shows the path that applies in the
// current environment.
std::string usage(bool hercpc) {
    std::string u = hercpc ? "usage: hercpc [options] -c PROGRAM [-c \"PROGRAM args\" ...]\n"
                             "Runs programs one after another on one virtual PC with a Hercules card.\n\n"
                           : "usage: tonebook [options]\n"
                             "The jianpu score editor on a virtual PC with a Hercules card.\n\n";
    if (hercpc)
        u += "Programs:\n"
             "  GFXDRV          the resident Chinese text driver (stays for the programs after it)\n"
             "  TONEBOOK        the score editor\n"
             "  TYPE FILE       prints a text file\n"
             "  STATUS open | close | query | write ROW COL TEXT | put CHAR | repeat CHAR COUNT\n"
             "                  drives the text driver's status area\n"
             "  TKDEMO          the dialog toolkit's demonstration\n\n";
    u += "Options:\n"
         "  --headless          no window; machine time runs as fast as it can\n"
         "  --keys SPEC         keys to type (in a window: before the person's)\n"
         "  --keys-file FILE    the same, from a file\n"
         "  --shot FILE         the screen at the end, .png or .pbm\n"
         "  --audio-trace FILE  the speaker's timeline, TSV\n"
         "  --wav FILE          the speaker's sound, 16-bit mono WAV, 48 kHz\n"
         "  --speaker WAVE      band-limited (default) or raw: the speaker's waveform\n"
         "  --dir DIR           the folder that is drive C: (default: the current folder)\n"
         "  --drive X=DIR       map drive X (A, B, D, E); D: is the demo songs unless given\n"
         "  --data DIR          the programs' read-only data folder, laid under C:\n"
         "  --memory KB         conventional memory, 16 to 640 (default 640)\n"
         "  --max-time T        headless: machine time the run may take (default 60m; s, m, h);\n"
         "                      a run stopped there exits with status 3\n"
         "  --scale N           window: N times 640x480 (default: the largest that fits)\n"
         "  --phosphor COLOUR   window: white, amber or green\n"
         "  --scaling MODE      window: smooth (default) or sharp (whole pixels, letterboxed)\n"
         "  --fullscreen        window: full screen\n";
    // Listed under the same condition by which define() accepts it; the two have to change
    // together.
    if (!hercpc) u += "  --no-gfxdrv         run without the resident text driver\n";
    u += "  --version           the version\n"
         "  -h, --help          this text\n\n"
         "Settings: " + settings_file() + ", lines 'option = value' (# comments)\n"
         "  for scale, phosphor, scaling, dir, drive, data; options given here win.\n\n";
    u += kWindowKeys;
    u += "\n";
    u += kEditorKeys;
    return u;
}

std::string version_text(bool hercpc) {
    // TB_VERSION must be a string literal, since it is joined to its neighbours at compile time.
    return std::string(hercpc ? "hercpc" : "tonebook") + " " TB_VERSION "\n";
}

int command_line(int argc, char** argv, LaunchOptions& o, bool hercpc) {
    const char* name = hercpc ? "hercpc" : "tonebook";
    std::string err;
    // Settings go in first so that the command line can override them. A bad setting therefore
    // ends with status 2 before the arguments are looked at, even for --help.
    if (!read_settings(settings_file(), o, hercpc, err)) {
        fprintf(stderr, "%s: %s\n", name, err.c_str());
        return 2;
    }
    switch (parse_command_line(argc, argv, o, hercpc, err)) {
    case CommandLine::RUN: return -1;
    // Requested text goes to stdout with status 0; errors go to stderr with status 2.
    case CommandLine::HELP: fputs(usage(hercpc).c_str(), stdout); return 0;
    case CommandLine::VERSION: fputs(version_text(hercpc).c_str(), stdout); return 0;
    case CommandLine::BAD: break;
    }
    fprintf(stderr, "%s: %s (see %s --help)\n", name, err.c_str(), name);
    return 2;
}

}  // namespace host
