// Saving over an existing score while the disk fails at each request, and
// while the program is killed at random moments: at every moment a whole
// score, old or new, is on the drive, and no other file is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "tests/files/files_support.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

// The folder's files and what they hold; the many filler files F<n>.TXT by
// their size and time only.
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> m;
    for (auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string n = e.path().filename().string();
        if (n[0] == 'F' && n.find(".TXT") != std::string::npos) {
            m[n] = std::to_string(e.file_size()) + "@" + std::to_string(e.last_write_time().time_since_epoch().count());
            continue;
        }
        std::ifstream f(e.path(), std::ios::binary);
        m[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(f), {});
    }
    return m;
}

bool temp_name(const std::string& n) {
    return n.size() == 8 && n.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// What a save left: "" when a whole old or new score is on the drive and
// only temporary files were added, else what is wrong.
std::string check_left(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                       const std::string& old_score, const std::string& new_score) {
    for (auto& [n, c] : before)
        if (n != "SONG.MUS" && (!after.count(n) || after.at(n) != c)) return n + " was changed";
    for (auto& [n, c] : after)
        if (!before.count(n) && n != "SONG.MUS" && !temp_name(n)) return "a new file " + n;
    auto song = after.find("SONG.MUS");
    if (song != after.end()) {
        if (song->second == old_score || song->second == new_score) return "";
        return "SONG.MUS holds neither score (" + std::to_string(song->second.size()) + " bytes)";
    }
    for (auto& [n, c] : after)
        if (temp_name(n) && c == new_score) return "";
    return "no whole score left";
}

}  // namespace

// A fault at each request the save makes of the drive, of each kind: the
// box shows, the old score stays until the new one is whole on the disk,
// and a temporary file is left only when it holds the only whole copy of
// the new score (or the drive went away before it could be removed).
TEST(SaveFaults, AFaultAtEveryRequestLeavesAWholeScore) {
    const std::string old_score = mus(pattern_score(1)), new_score = mus(pattern_score(2));
    std::vector<std::string> requests;
    {
        testpc::PC pc;
        pc.c.write("SONG.MUS", old_score);
        with_editor(pc, [&] {
            write_score(pattern_score(2));
            pc.keys("\"song\" Enter");
            size_t from = testpc::faults(pc.m->dos()).log.size();
            save();
            auto& log = testpc::faults(pc.m->dos()).log;
            requests.assign(log.begin() + long(from), log.end());
        });
        EXPECT_EQ(contents(pc.c.path()), (std::map<std::string, std::string>{{"SONG.MUS", new_score}}));
    }
    ASSERT_EQ(requests, (std::vector<std::string>{"C: attributes", "C: create_new", "C: write", "C: write", "C: commit",
                                                  "C: close", "C: remove", "C: rename"}));
    for (auto kind : {testpc::Faults::NOT_READY, testpc::Faults::DEVICE_FAULT, testpc::Faults::DENIED}) {
        for (size_t k = 1; k <= requests.size(); k++) {
            SCOPED_TRACE(requests[k - 1] + " fails, kind " + std::to_string(int(kind)));
            testpc::PC pc;
            pc.c.write("SONG.MUS", old_score);
            pc.c.write("KEEP.TXT", "the user's");
            auto before = contents(pc.c.path());
            std::map<std::string, Screen> shots;
            pc.script->set_shot_writer([&](const std::string& f) { shots[f] = snap(pc); });
            Screen before_screen{}, after_screen{};
            with_editor(pc, [&] {
                write_score(pattern_score(2));
                before_screen = snap(pc);
                pc.keys("\"song\" Enter shot:box Space Space Space");
                testpc::faults(pc.m->dos()).at_request(int(k), kind);
                save();
                after_screen = snap(pc);
            });
            testpc::faults(pc.m->dos()).mend();
            auto after = contents(pc.c.path());
            EXPECT_EQ(check_left(before, after, old_score, new_score), "");
            ASSERT_TRUE(shots.count("box"));
            EXPECT_GT(lit_in(shots["box"], 251, 181, 359, 219), 2000) << "no box";
            EXPECT_EQ(diff_in(before_screen, after_screen), 0);
            size_t temps = 0, whole_temps = 0;
            for (auto& [n, c] : after) {
                temps += temp_name(n);
                whole_temps += temp_name(n) && c == new_score;
            }
            const std::string& step = requests[k - 1];
            if (step == "C: remove") {
                EXPECT_EQ(after["SONG.MUS"], old_score);
                EXPECT_EQ(whole_temps, 1u);
            } else if (step == "C: rename") {
                EXPECT_FALSE(after.count("SONG.MUS"));
                EXPECT_EQ(whole_temps, 1u);
            } else {
                EXPECT_EQ(after["SONG.MUS"], old_score);
                // Unfinished files go, unless the drive went away first.
                if (kind != testpc::Faults::NOT_READY) {
                    EXPECT_EQ(temps, 0u);
                } else {
                    EXPECT_LE(temps, 1u);
                }
            }
        }
    }
}

namespace {

// Runs save() of score sc in a forked copy of the running program and kills
// it delay_us after the save began (never, when negative). Returns the
// microseconds the save took, or -1 when it was killed.
long save_in_child(testpc::PC& pc, const Score& sc, long delay_us) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        write_score(sc);
        pc.keys("\"song\" Enter");
        char b = 'g';
        if (write(pipefd[1], &b, 1) != 1) _exit(3);
        save();
        b = 'e';
        if (write(pipefd[1], &b, 1) != 1) _exit(3);
        _exit(0);
    }
    close(pipefd[1]);
    char b;
    bool started = read(pipefd[0], &b, 1) == 1;
    auto t0 = std::chrono::steady_clock::now();
    long took = -1;
    if (started && delay_us >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        kill(pid, SIGKILL);
    } else if (started && read(pipefd[0], &b, 1) == 1) {
        took = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return took;
}

struct KillFigures {
    int runs = 0, old_kept = 0, new_there = 0, only_in_temp = 0;
    long save_us = 0;
};

KillFigures kill_loop(testpc::PC& pc, int max_runs, std::chrono::seconds budget, uint32_t seed) {
    const std::string dir = pc.c.path();
    KillFigures f;
    std::mt19937 rng(seed);
    std::string current = mus(pattern_score(0));
    std::ofstream(dir + "/SONG.MUS", std::ios::binary) << current;
    std::ofstream(dir + "/KEEP.TXT", std::ios::binary) << "the user's";
    f.save_us = save_in_child(pc, pattern_score(0), -1);  // one whole save: how long it takes
    EXPECT_GT(f.save_us, 0);
    if (f.save_us <= 0) return f;
    auto end = std::chrono::steady_clock::now() + budget;
    // At least a few kills however slow the machine, then as many as the time allows.
    for (int i = 1; i <= max_runs && (i <= 8 || std::chrono::steady_clock::now() < end); i++) {
        SCOPED_TRACE("run " + std::to_string(i));
        auto before = contents(dir);
        std::string next = mus(pattern_score(i % 9 + 1));
        save_in_child(pc, pattern_score(i % 9 + 1), long(rng() % uint32_t(f.save_us * 11 / 10)));
        auto after = contents(dir);
        std::string wrong = check_left(before, after, current, next);
        EXPECT_EQ(wrong, "");
        if (!wrong.empty()) break;
        f.runs++;
        if (!after.count("SONG.MUS")) {
            f.only_in_temp++;
            // The user would now copy the new score back by hand.
            for (auto& [n, c] : after)
                if (temp_name(n) && c == next && !before.count(n)) fs::rename(dir + "/" + n, dir + "/SONG.MUS");
            current = next;
        } else {
            bool is_new = after["SONG.MUS"] == next;
            (is_new ? f.new_there : f.old_kept)++;
            if (is_new) current = next;
        }
    }
    return f;
}

}  // namespace

// Killed at random moments of a save over SONG.MUS, in a small folder and
// in one of 3000 files: after every kill a whole old or new score is on the
// drive (under its name or, only when the kill fell between the delete and
// the rename, in the temporary file), and files of earlier killed saves and
// the user's files stay as they were.
TEST(SaveFaults, KilledAtRandomMomentsAWholeScoreStays) {
    struct Case {
        int files;
        int runs;
    } cases[] = {{0, 200}, {3000, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        testpc::PC pc;
        for (int i = 0; i < c.files; i++) std::ofstream(pc.c.file("F" + std::to_string(i) + ".TXT")) << i;
        KillFigures f;
        with_editor(pc, [&] { f = kill_loop(pc, c.runs, std::chrono::seconds(6), 1234u + uint32_t(c.files)); });
        std::printf("kills in a folder of %d files (a save takes %ld us): %d runs, old kept %d, new in place %d, "
                    "new only in the temporary file %d\n",
                    c.files, f.save_us, f.runs, f.old_kept, f.new_there, f.only_in_temp);
        EXPECT_GE(f.runs, 8);
    }
}
