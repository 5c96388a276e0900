#include "convert/pages.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "convert/output.h"
#include "host/capture.h"
#include "host/keyscript.h"
#include "pc/dos/dos.h"
#include "pc/machine/boot.h"
#include "pc/machine/data_file.h"

namespace fs = std::filesystem;

namespace tbscore {

namespace {

std::string page_file(int page) {
    char name[32];
    snprintf(name, sizeof name, "page-%02d.png", page + 1);
    return name;
}

// page-NN.png, NN two digits: the pictures tbconv writes (and may remove).
bool is_page_file(const std::string& n) {
    return n.size() == 11 && n.compare(0, 5, "page-") == 0 && isdigit((unsigned char)n[5]) &&
           isdigit((unsigned char)n[6]) && n.compare(7, 4, ".png") == 0;
}

// Runs tonebook over a drive holding the score and writes the screens of
// its non-empty pages into shots/.
bool take_pages(const Score& s, const std::string& work, RegisterPrograms programs, const std::string& data_dir,
                std::string& err) {
    std::string drive = work + "/drive", shots = work + "/pages";
    std::error_code ec;
    if (!fs::create_directory(drive, ec) || !fs::create_directory(shots, ec)) {
        err = "cannot make a folder in " + work + (ec ? ": " + ec.message() : "");
        return false;
    }
    {
        auto bytes = mus_bytes(s);
        std::ofstream f(drive + "/SCORE.MUS", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!f.flush()) {
            err = "cannot write a copy of the score in " + work;
            return false;
        }
    }
    int last = -1;
    for (int p = 0; p < kPages; ++p)
        if (!s.page_empty(p)) last = p;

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
    b.dir = drive;
    b.data_dir = data_dir;
    std::unique_ptr<pc::Machine> m;
    try {
        m = pc::boot(b);
    } catch (const pc::BootError& e) {
        err = std::string("the machine cannot start: ") + e.what();
        return false;
    }
    programs(m->dos());
    std::string shot_err;
    host::ScriptPlayer player(*m);
    player.set_shot_writer([&](const std::string& name) {
        std::string e;
        if (!host::write_screen(*m, shots + "/" + name, e)) shot_err = e;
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
    for (int p = 0; p <= last; ++p)
        if (!s.page_empty(p) && !fs::is_regular_file(shots + "/" + page_file(p), ec)) {
            err = "tonebook did not show page " + std::to_string(p + 1);
            return false;
        }
    return true;
}

// Whether a folder holds page-NN.png files and nothing else.
bool only_pages(const std::string& dir) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (!is_page_file(e.path().filename().string()) || e.is_symlink() || !e.is_regular_file()) return false;
    return !ec;
}

}  // namespace

bool write_pages(const Score& s, const std::string& given, RegisterPrograms programs, std::string& err,
                 const std::string& data_dir) {
    // A link to a folder: the folder is the one replaced, the link stays.
    std::string dir = given;
    struct stat old;
    std::error_code ec;
    if (lstat(dir.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
        fs::path real = fs::canonical(dir, ec);
        if (!ec) dir = real.string();
    }
    bool exists = lstat(dir.c_str(), &old) == 0;
    if (exists && !S_ISDIR(old.st_mode)) {
        err = "cannot write pages into " + dir + ": it is not a folder";
        return false;
    }
    if (exists && ((old.st_mode & 0222) == 0 || access(dir.c_str(), W_OK) != 0)) {
        err = "cannot write pages into " + dir + ": it is read-only; not replaced";
        return false;
    }
    fs::create_directories(dir_of(dir), ec);
    OutputDir work;
    if (!work.open(dir, err)) return false;
    if (!take_pages(s, work.path(), programs, data_dir, err)) return false;
    std::string fresh = work.path() + "/pages";
    // A new folder has the mode a folder gets here; one that replaces
    // another keeps that one's mode and (where this process may) owner.
    if (exists) {
        if (chown(fresh.c_str(), old.st_uid, old.st_gid) != 0) (void)!chown(fresh.c_str(), uid_t(-1), old.st_gid);
        chmod(fresh.c_str(), old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        chmod(fresh.c_str(), 0777 & ~mask);
    }
    if (!exists) {
        if (rename(fresh.c_str(), dir.c_str()) == 0) return true;
        err = "cannot make the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    // The old set goes where the new one was, and with the work folder.
    if (only_pages(dir) && renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    // Other files live in DIR (or the file system cannot exchange): each
    // page is replaced whole, then the old set's other pages go.
    std::set<std::string> now;
    for (auto& e : fs::directory_iterator(fresh, ec)) now.insert(e.path().filename().string());
    for (auto& n : now)
        if (rename((fresh + "/" + n).c_str(), (dir + "/" + n).c_str()) != 0) {
            err = "cannot write " + dir + "/" + n + ": " + std::strerror(errno);
            return false;
        }
    for (auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (is_page_file(n) && !now.count(n) && !e.is_directory()) fs::remove(e.path(), ec);
    }
    return true;
}

}  // namespace tbscore
