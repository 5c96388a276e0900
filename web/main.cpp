// tonebook in the web page: the virtual PC with the resident text driver and
// the editor, as the tonebook command starts them, drive C: in the page's
// storage (/c) over the read-only data folder (/data), the demo songs on D:
// (/songs, read-only). When the editor ends,
// a key or click on the page starts the machine again.
#include <dirent.h>
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "apps/programs.h"
#include "host/console_mirror.h"
#include "host/key_buttons.h"
#include "host/window.h"
#include "pc/dos/dos.h"
#include "pc/machine/boot.h"
#include "web/browser_keys.h"
#include "web/page.h"
#include "web/page_host.h"

namespace {

web::PageHost* g_host = nullptr;
std::string g_text;  // the last string handed to the page

// Seconds after midnight the machine's clock starts at: the page's time of
// day, unless the page asks for another (a run to compare with a headless
// one starts at midnight, as those do).
std::optional<uint64_t> g_clock_s;

constexpr const char* kSongs = "/songs";

// Drive D: is the demo songs, read-only: the files and their folder lose
// their write bits (the page's file system keeps to them, and DOS treats a
// file without its owner's write bit as read-only).
void protect_demo_songs() {
    if (DIR* d = opendir(kSongs)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') chmod((std::string(kSongs) + "/" + e->d_name).c_str(), 0444);
        closedir(d);
    }
    chmod(kSongs, 0555);
}

int run_machine(web::PageHost*& host_out) {
    pc::BootOptions b;
    b.dir = "/c";
    b.data_dir = "/data";
    b.drives['D'] = kSongs;
    auto m = pc::boot(b);
    apps::register_programs(m->dos());
    host::ConsoleMirror mirror;
    m->dos().set_console_mirror([&mirror](uint8_t c) { mirror.put(c); });
    uint64_t clock_s;
    if (g_clock_s) {
        clock_s = *g_clock_s;
    } else {
        time_t now = time(nullptr);
        struct tm lt;
        localtime_r(&now, &lt);
        clock_s = uint64_t(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
    }
    m->dos().set_clock_base(clock_s * 1000000);

    web::PageHost host(*m);
    m->set_host(&host);
    host_out = &host;
    web::page_machine_state(1, 0);
    int status = 0;
    try {
        for (const char* prog : {"GFXDRV", "TONEBOOK"}) status = m->dos().run(prog, "");
    } catch (const pc::PowerOff& p) {
        fprintf(stderr, "machine stopped: %s\n", p.why.c_str());
        status = p.status;
    } catch (const std::exception& e) {
        fprintf(stderr, "machine stopped: %s\n", e.what());
        status = 1;
    }
    mirror.flush();
    host.machine_ended();
    web::page_machine_state(0, status);
    // The last screen stays until a key or click starts the machine again.
    web::page_sleep(-1);
    m->set_host(nullptr);
    host_out = nullptr;
    return status;
}

}  // namespace

extern "C" {

// A key pressed on the page: its BIOS word, or -1 when the machine does not take it.
EMSCRIPTEN_KEEPALIVE int tb_browser_key(const char* key, const char* code, int mods) {
    auto w = web::browser_key(key, code, unsigned(mods));
    if (!w) return -1;
    if (g_host) g_host->key(*w);
    return *w;
}

// A key script typed from machine time from_us (< 0: from now); null, or
// the reason it was refused.
EMSCRIPTEN_KEEPALIVE const char* tb_keys(const char* spec, double from_us) {
    if (!g_host || g_host->ended()) return "tonebook has ended (a key or click on the page starts it again)";
    std::optional<uint64_t> from;
    if (from_us >= 0) from = uint64_t(from_us);
    if (!g_host->keys(spec, from, g_text)) return g_text.c_str();
    return nullptr;
}

// Machine time the last key script counts from.
EMSCRIPTEN_KEEPALIVE double tb_keys_from() { return g_host ? double(g_host->keys_from()) : 0; }

// A picture of the card for the page: its dots, and its size in
// g_picture_w / g_picture_h; null when there is none.
int g_picture_w = 0, g_picture_h = 0;
const uint8_t* hand_out(const web::PageHost::Picture* p) {
    if (!p || p->dots.empty()) return nullptr;
    g_picture_w = p->w;
    g_picture_h = p->h;
    return p->dots.data();
}

// The screen last put on the canvas.
EMSCRIPTEN_KEEPALIVE const uint8_t* tb_screen() { return hand_out(g_host ? &g_host->screen() : nullptr); }

// The screen a key script's shot:NAME took.
EMSCRIPTEN_KEEPALIVE const uint8_t* tb_shot(const char* name) {
    return hand_out(g_host ? g_host->shot(name) : nullptr);
}


// A click or tap at (x, y) of the canvas (device pixels): the key of the
// key button the program draws there, typed; -1 when there is none.
EMSCRIPTEN_KEEPALIVE int tb_pointer(int x, int y) {
    if (!g_host || g_host->ended()) return -1;
    const web::PageHost::Picture& p = g_host->screen();
    int cw = 0, ch = 0;
    web::page_canvas_size(cw, ch);
    if (p.dots.empty() || cw <= 0 || ch <= 0) return -1;
    int dx, dy;
    if (web::page_sharp()) {
        host::Rect r = host::sharp_rect(cw, ch, p.w, p.h);
        if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) return -1;
        dx = (x - r.x) * p.w / r.w;
        dy = (y - r.y) * p.h / r.h;
    } else {
        dx = x * p.w / cw;
        dy = y * p.h / ch;
    }
    auto w = host::key_button_at(p.dots.data(), p.w, p.h, dx, dy);
    if (!w) return -1;
    g_host->key(*w);
    return *w;
}

// Which window of the editor takes the keys (its lamp lit on the screen):
// 0 neither, 1 the note palette, 2 the score.
EMSCRIPTEN_KEEPALIVE int tb_editor_window() {
    if (!g_host || g_host->ended() || !g_host->waiting_for_key()) return 0;
    const web::PageHost::Picture& p = g_host->screen();
    return int(host::editor_window(p.dots.data(), p.w, p.h));
}

// The speaker plays a tune now (Stop may type Esc).
EMSCRIPTEN_KEEPALIVE int tb_playing() { return g_host && g_host->playing(); }

EMSCRIPTEN_KEEPALIVE int tb_picture_w() { return g_picture_w; }
EMSCRIPTEN_KEEPALIVE int tb_picture_h() { return g_picture_h; }

// Machine time in microseconds (key scripts count from it).
EMSCRIPTEN_KEEPALIVE double tb_now_us() { return g_host ? double(g_host->machine_now()) : 0; }

EMSCRIPTEN_KEEPALIVE int tb_keys_done() { return !g_host || g_host->keys_done(); }

EMSCRIPTEN_KEEPALIVE const char* tb_tone_log() {
    g_text = g_host ? g_host->tone_log() : std::string();
    return g_text.c_str();
}

// The window's colour of a lit pixel for a phosphor's name (0xRRGGBB), or -1.
EMSCRIPTEN_KEEPALIVE int tb_phosphor_rgb(const char* name) {
    auto c = host::phosphor_rgb(name);
    return c ? int(*c) : -1;
}

EMSCRIPTEN_KEEPALIVE double tb_audio_samples() { return g_host ? double(g_host->audio_samples()) : 0; }

}  // extern "C"

// The page passes its options as a command line: --clock SECONDS.
int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i++)
        if (std::string(argv[i]) == "--clock") {
            char* end = nullptr;
            unsigned long s = std::strtoul(argv[i + 1], &end, 10);
            if (end && !*end && s < 86400) g_clock_s = s;
            else fprintf(stderr, "--clock takes seconds after midnight (0 to 86399)\n");
        }
    protect_demo_songs();
    for (;;) run_machine(g_host);
}
