// The save of the real tonebook killed at each of its system calls in turn
// (strace injects the SIGKILL): after every kill SONG.MUS holds the old or
// the new score, whole, and the next run over the folder removes what the
// killed one left, saying so once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/apps/run_exe.h"

using apptest::kTonebook;
using apptest::sh;
namespace fs = std::filesystem;

namespace {

const std::string kSave = "--keys 'Enter Tab 6 F2 \"SONG\" Enter'";
// LeakSanitizer cannot work under ptrace.
const std::string kStrace = "ASAN_OPTIONS=detect_leaks=0 strace -f";

struct Syscall {
    std::string name;
    int nth;  // its count among the calls of that name, from 1
};

// The system calls of a run's trace (strace -f -o) from the first file it
// creates to the end, each with its count.
std::vector<Syscall> calls_from_first_create(const std::string& trace) {
    std::vector<Syscall> out;
    std::map<std::string, int> seen;
    std::istringstream in(trace);
    const std::regex call(R"(^\d+\s+([a-z0-9_]+)\()");
    bool on = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call)) continue;
        std::string name = m[1];
        int nth = ++seen[name];
        if (!on && line.find("O_CREAT") != std::string::npos) on = true;
        if (on) out.push_back({name, nth});
    }
    return out;
}

// The folder's entries, hidden ones too, with what they hold.
std::map<std::string, std::string> entries(const std::string& dir) {
    std::map<std::string, std::string> m;
    for (auto& e : fs::directory_iterator(dir)) m[e.path().filename()] = apptest::slurp(e.path());
    return m;
}

}  // namespace

TEST(SaveKilled, AtEverySystemCallTheNameHoldsAWholeScore) {
    testpc::TempDir home;
    if (sh(kStrace + " -o /dev/null true", home).status != 0) GTEST_SKIP() << "strace cannot trace here";
    const std::string d = home.file("D");
    fs::create_directory(d);
    // The old score, then what the save over it writes when nothing stops it.
    ASSERT_EQ(sh(kTonebook + " --headless --dir D --keys 'Enter Tab 5 F2 \"SONG\" Enter'", home).status, 0);
    const std::string old_score = home.read("D/SONG.MUS");
    ASSERT_EQ(old_score.size(), 3458u);
    auto traced = sh(kStrace + " -o trace.txt " + kTonebook + " --headless --dir D " + kSave, home);
    ASSERT_EQ(traced.status, 0) << traced.err;
    const std::string new_score = home.read("D/SONG.MUS");
    ASSERT_EQ(new_score.size(), 3458u);
    ASSERT_NE(new_score, old_score);
    auto calls = calls_from_first_create(home.read("trace.txt"));
    ASSERT_GT(calls.size(), 8u);

    // Four runs at a time, each in a folder of its own.
    std::atomic<int> kept_old{0}, got_new{0}, cleaned{0};
    auto worker = [&](size_t first, size_t step) {
        testpc::TempDir mine;
        const std::string md = mine.file("D");
        for (size_t i = first; i < calls.size() && !::testing::Test::HasFailure(); i += step) {
            std::string at = calls[i].name + ":when=" + std::to_string(calls[i].nth);
            SCOPED_TRACE("killed at " + at);
            fs::remove_all(md);
            fs::create_directory(md);
            mine.write("D/SONG.MUS", old_score);
            sh(kStrace + " -o /dev/null -e inject=" + at + ":signal=SIGKILL " + kTonebook + " --headless --dir D " +
                   kSave,
               mine);
            auto left = entries(md);
            if (!left.count("SONG.MUS")) {
                ADD_FAILURE() << "the score's name is gone";
                continue;
            }
            const std::string song = left["SONG.MUS"];
            EXPECT_TRUE(song == old_score || song == new_score) << song.size() << " bytes, neither score";
            (song == old_score ? kept_old : got_new)++;
            // The next run over the folder: only the score stays.
            std::string said = sh(kTonebook + " --headless --dir D --keys Esc", mine).err;
            size_t removed = 0;
            for (size_t k = said.find("removed"); k != std::string::npos; k = said.find("removed", k + 1)) removed++;
            EXPECT_EQ(entries(md), (std::map<std::string, std::string>{{"SONG.MUS", song}}));
            bool temp_left = false;
            for (auto& [n, bytes] : left) temp_left = temp_left || (n != "SONG.MUS" && n[0] != '.');
            EXPECT_EQ(removed, temp_left ? 1u : 0u) << said;
            cleaned += temp_left;
        }
    };
    std::vector<std::thread> runs;
    for (size_t w = 0; w < 4; w++) runs.emplace_back(worker, w, 4);
    for (auto& t : runs) t.join();
    std::printf("killed at %zu system calls of the save: old score kept %d, new score in place %d, "
                "leftovers removed by the next run %d\n",
                calls.size(), kept_old.load(), got_new.load(), cleaned.load());
}
