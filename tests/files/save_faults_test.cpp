// Saving over an existing score while the disk fails at each request, and
// while the program is killed before each: at every moment a whole score,
// old or new, is on the drive, and no other file is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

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
        if (n.rfind(".dostemp-", 0) == 0) continue;  // the drive's journal of a temporary file in use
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
                // The delete waits for the rename that failed; the next request carries it out.
                if (after.count("SONG.MUS")) {
                    EXPECT_EQ(after["SONG.MUS"], old_score);
                }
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

// Killed before each request a save over SONG.MUS makes of the drive (the
// fault drive raises SIGKILL there), in a small folder and in one of 3000
// files: after every kill SONG.MUS holds the old or the new score, whole, and
// a drive opened next over the folder removes what the killed save left,
// saying so once, so that only SONG.MUS differs from before.
TEST(SaveFaults, KilledAtEachRequestTheNameHoldsAWholeScore) {
    const std::string old_score = mus(pattern_score(1)), new_score = mus(pattern_score(2));
    for (int files : {0, 3000}) {
        SCOPED_TRACE(files);
        testpc::PC pc;
        const std::string dir = pc.c.path();
        for (int i = 0; i < files; i++) std::ofstream(pc.c.file("F" + std::to_string(i) + ".TXT")) << i;
        pc.c.write("KEEP.TXT", "the user's");
        auto every = [&] {  // hidden entries too
            std::set<std::string> names;
            for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
            return names;
        };
        const auto others = every();
        int kept_old = 0, got_new = 0;
        with_editor(pc, [&] {
            // Request 9 is never reached: that save ends.
            for (int k = 1; k <= 9; k++) {
                SCOPED_TRACE("killed before request " + std::to_string(k));
                pc.c.write("SONG.MUS", old_score);
                auto before = contents(dir);
                pid_t pid = fork();
                if (pid == 0) {
                    write_score(pattern_score(2));
                    pc.keys("\"song\" Enter");
                    testpc::faults(pc.m->dos()).at_request(k, testpc::Faults::KILL);
                    save();
                    _exit(0);
                }
                int status = 0;
                waitpid(pid, &status, 0);
                EXPECT_EQ(WIFSIGNALED(status), k < 9);
                auto after = contents(dir);
                ASSERT_TRUE(after.count("SONG.MUS")) << "the score's name is gone";
                ASSERT_TRUE(after["SONG.MUS"] == old_score || after["SONG.MUS"] == new_score);
                (after["SONG.MUS"] == old_score ? kept_old : got_new)++;
                EXPECT_EQ(check_left(before, after, old_score, new_score), "");
                bool left = every().size() > others.size() + 1;
                int said = 0;
                pc::make_host_drive(dir, "", [&](const std::string&, const std::string&) { said++; });
                auto now = every();
                now.erase("SONG.MUS");
                EXPECT_EQ(now, others);
                EXPECT_EQ(said, left ? 1 : 0);
            }
        });
        std::printf("killed before each request of a save in a folder of %d files: old score kept %d, new in place %d\n",
                    files, kept_old, got_new);
        EXPECT_EQ(got_new, 1);  // the save that was not killed
    }
}
