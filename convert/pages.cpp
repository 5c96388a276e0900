#include "convert/pages.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/capture.h"
#include "host/keyscript.h"
#include "pc/dos/dos.h"
#include "pc/hardware/keyboard.h"
#include "pc/machine/boot.h"
#include "pc/machine/data_file.h"
#include "apps/programs.h"

namespace fs = std::filesystem;

namespace tbscore {

namespace {

// A private folder, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string t = (fs::temp_directory_path() / "tbconvXXXXXX").string();
        if (mkdtemp(t.data())) path = t;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

std::string page_file(int page) {
    char name[32];
    snprintf(name, sizeof name, "page-%02d.png", page + 1);
    return name;
}

}  // namespace

bool page_pictures(const Score& s, std::vector<PagePicture>& out, std::string& err, const std::string& data_dir) {
    out.clear();
    int last = -1;
    for (int p = 0; p < kPages; ++p)
        if (!s.page_empty(p)) last = p;
    if (last < 0) return true;

    ScratchDir drive, shots;
    if (drive.path.empty() || shots.path.empty()) {
        err = "cannot make a temporary folder";
        return false;
    }
    {
        auto bytes = mus_bytes(s);
        std::ofstream f(drive.path + "/SCORE.MUS", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!f) {
            err = "cannot write a temporary copy of the score";
            return false;
        }
    }

    // Past the title, into the score window, F3, the current drive, the one
    // file; then a page turn for each page after the first.
    std::string keys = "Enter Tab F3 Enter Enter";
    for (int p = 0; p <= last; ++p) {
        if (p) keys += " PgDn";
        if (!s.page_empty(p)) keys += " shot:" + page_file(p);
    }
    auto script = host::parse_keys(keys, err);
    if (!script) return false;

    pc::BootOptions b;
    b.dir = drive.path;
    b.data_dir = data_dir;
    std::unique_ptr<pc::Machine> m;
    try {
        m = pc::boot(b);
    } catch (const pc::BootError& e) {
        err = std::string("the machine cannot start: ") + e.what();
        return false;
    }
    apps::register_programs(m->dos());
    std::string shot_err;
    host::ScriptPlayer player(*m);
    player.set_shot_writer([&](const std::string& name) {
        std::string e;
        if (!host::write_screen(*m, shots.path + "/" + name, e)) shot_err = e;
    });
    player.load(script->items, script->end_us);
    // Loading a score and turning pages takes a few seconds of machine
    // time; a run far beyond that has gone wrong.
    player.set_time_limit(600000000);
    try {
        for (const char* prog : {"GFXDRV", "TONEBOOK"}) m->dos().run(prog, "");
    } catch (const pc::PowerOff&) {
        // The key script is used up: the run is over.
    }
    if (!shot_err.empty()) {
        err = shot_err;
        return false;
    }
    for (int p = 0; p <= last; ++p) {
        if (s.page_empty(p)) continue;
        std::ifstream f(shots.path + "/" + page_file(p), std::ios::binary);
        if (!f) {
            err = "tonebook did not show page " + std::to_string(p + 1);
            return false;
        }
        out.push_back({p, std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {})});
    }
    return true;
}

bool write_pages(const Score& s, const std::string& dir, std::string& err) {
    std::vector<PagePicture> pics;
    if (!page_pictures(s, pics, err)) return false;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        err = "cannot make the folder " + dir + (ec ? ": " + ec.message() : "");
        return false;
    }
    for (auto& p : pics)
        if (!write_file_atomic(dir + "/" + page_file(p.page), p.png, err)) return false;
    return true;
}

}  // namespace tbscore
