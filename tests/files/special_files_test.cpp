// Special files (a FIFO, a dangling link, a folder, a device node) planted
// under the names of the data files, of a score and of the save's
// temporary file: tonebook ends every run with a clear message or a good
// save, never hangs, and leaves the planted entry as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/files/files_support.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

struct Kind {
    const char* what;
    bool (*plant)(const std::string& path);
    bool (*is)(const struct stat& st);
};
const Kind kinds[] = {
    {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
     [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
    {"dangling link", [](const std::string& p) { return symlink("NOWHERE.DAT", p.c_str()) == 0; },
     [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
    {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
     [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
    {"device node", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
     [](const struct stat& st) { return S_ISCHR(st.st_mode); }},
};

// Saves a score as SONG, lists the drive for loading, and leaves.
// F5 acknowledges a box and is ignored elsewhere, so one script serves
// every outcome.
const char* const SESSION = "wait:100 Space Tab 5 F2 \"song\" Enter shot:saved F5 F3 Enter shot:listed F5 "
                            "Esc Esc wait:5000 Space";

struct Outcome {
    int code = -1;
    std::string console;
    std::set<std::string> created;
    std::map<std::string, Screen> shots;
};

Outcome run(testpc::PC& pc) {
    Outcome o;
    pc.m->dos().set_console_mirror([&](uint8_t c) { o.console.push_back(char(c)); });
    pc.script->set_shot_writer([&](const std::string& f) { o.shots[f] = snap(pc); });
    pc.run_program("GFXDRV");
    pc.keys(SESSION);
    try {
        o.code = pc.run_program("TONEBOOK");
    } catch (const pc::PowerOff& p) {
        o.code = 100 + p.status;  // ended by the host: a key was waited for that the script did not have
    }
    for (auto& n : testpc::faults(pc.m->dos()).created) o.created.insert(n);
    return o;
}

}  // namespace

TEST(SpecialFiles, UnderDataScoreAndTemporaryNamesEveryRunEndsClearly) {
    // The name the save's temporary file gets in this session.
    std::string temp_name;
    {
        testpc::PC pc;
        Outcome o = run(pc);
        ASSERT_EQ(o.code, 0);
        ASSERT_EQ(o.created.size(), 1u);
        temp_name = *o.created.begin();
        ASSERT_EQ(pc.c.read("SONG.MUS").size(), 3458u);
    }
    struct Target {
        std::string name;
        const char* expect;  // what the run shows
    } targets[] = {
        {"ZK24.DAT", "Can't open Hanzi File"},
        {"2ELEPHEN.MON", "IMGHERC FILE 2elephen.mon NOT FOUND"},
        {"SONG.MUS", "save refused"},
        {temp_name, "saved"},
    };
    for (const Kind& k : kinds) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(k.what) + " as " + t.name);
            testpc::PC pc;
            if (!k.plant(pc.c.file(t.name))) {
                std::printf("skipped: a %s cannot be made here\n", k.what);
                continue;
            }
            Outcome o = run(pc);
            struct stat st;
            ASSERT_EQ(lstat(pc.c.file(t.name).c_str(), &st), 0) << "the planted entry is gone";
            EXPECT_TRUE(k.is(st)) << "the planted entry changed its kind";
            std::string e = t.expect;
            if (e == "saved") {
                EXPECT_EQ(o.code, 0);
                EXPECT_EQ(pc.c.read("SONG.MUS").size(), 3458u);
                EXPECT_GT(o.created.size(), 1u) << "the planted name was not passed over";
            } else if (e == "save refused") {
                EXPECT_EQ(o.code, 0);
                // "Cannot save": the box, and nothing else left on the drive.
                EXPECT_GT(lit_in(o.shots["saved"], 251, 181, 359, 219), 2000);
                std::set<std::string> names;
                for (auto& f : fs::directory_iterator(pc.c.path())) names.insert(f.path().filename().string());
                EXPECT_EQ(names, std::set<std::string>{"SONG.MUS"});
            } else {
                EXPECT_NE(o.console.find(e), std::string::npos) << o.console;
                EXPECT_LT(o.code, 100) << "the run did not end by itself";
            }
        }
    }
}
