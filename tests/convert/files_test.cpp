// tbconv's edges with the file system, as a user meets them: which inputs it
// reads (regular files only, each kind up to its limit), and what it does to
// the files it replaces and leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "convert/input.h"
#include "tests/convert/tools.h"

using namespace tbtest;
using tbscore::Score;
namespace fs = std::filesystem;

namespace {

// A file of n bytes that takes no room (a hole), starting with head.
void sparse(const std::string& path, uint64_t n, const std::string& head = {}) {
    write_bytes(path, std::vector<uint8_t>(head.begin(), head.end()));
    fs::resize_file(path, n);
}

// tbconv, bounded: a run that would block forever on a FIFO fails instead
// of hanging the suite.
Ran tbconv(std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "-s", "KILL", "120", app("tbconv")});
    return run(args);
}

TEST(TbconvInput, SpecialFilesAndOversizedInputsAreRefusedWithAMessage) {
    Dir d;
    fs::create_symlink("/dev/zero", d / "zero.txt");
    fs::create_symlink("/dev/zero", d / "zero.musicxml");
    fs::create_symlink("/dev/zero", d / "zero.mid");
    fs::create_symlink("/dev/zero", d / "ZERO.MUS");
    fs::create_symlink("/dev/zero", d / "zero.wav");
    ASSERT_EQ(mkfifo((d / "pipe.mid").c_str(), 0600), 0);
    fs::create_symlink(d / "pipe.mid", d / "pipe.MUS");
    // A recording is opened and streamed rather than read whole: the same checks.
    fs::create_symlink(d / "pipe.mid", d / "pipe.wav");
    fs::create_directory(d / "folder.txt");
    // One byte over each limit (holes, so the test writes nothing much).
    sparse(d / "big.musicxml", tbscore::kMusicXmlLimit + 1, "<?xml version=\"1.0\"?>");
    sparse(d / "big.mid", tbscore::kMidiLimit + 1, "MThd");
    sparse(d / "BIG.MUS", tbscore::kMusLimit + 1, "\xCD\xAB");
    sparse(d / "big.wav", tbscore::kWavLimit + 1, "RIFF");
    sparse(d / "big.txt", tbscore::kTextLimit + 1, "1 2 3 |");
    write_bytes(d / "kept.mid", {'o', 'l', 'd'});
    struct Case {
        const char* in;
        const char* message;
    };
    const Case cases[] = {
        {"zero.txt", "device"},   {"zero.musicxml", "device"}, {"zero.mid", "device"},
        {"ZERO.MUS", "device"},   {"zero.wav", "device"},      {"pipe.mid", "pipe"},
        {"pipe.MUS", "pipe"},     {"pipe.wav", "pipe"},        {"folder.txt", "folder"},    {"big.musicxml", "larger than 32 MiB"},
        {"big.mid", "larger than 4 MiB"}, {"BIG.MUS", "larger than 64 KiB"}, {"big.wav", "larger than 256 MiB"},
        {"big.txt", "larger than 4 MiB"},
    };
    for (auto& c : cases) {
        Ran r = tbconv({d / c.in, "-o", d / "kept.mid"});
        EXPECT_EQ(r.status, 1) << c.in << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.in << ": " << r.err;
        EXPECT_NE(r.err.find(d / c.in), std::string::npos) << c.in << ": " << r.err;
        EXPECT_EQ(read_text(d / "kept.mid"), "old") << c.in;
    }
    // At the limit itself a score is still read (what lies past its cells
    // is ignored, with a warning).
    sparse(d / "EDGE.MUS", tbscore::kMusLimit, "\xCD\xAB");
    Ran r = tbconv({d / "EDGE.MUS", "-o", d / "edge.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ignored"), std::string::npos) << r.err;
    // A link to a score is read as the score.
    Score s;
    s.at(0, 0, 0) = 0x21;
    write_score(d / "SONG.MUS", s);
    fs::create_symlink(d / "SONG.MUS", d / "LINK.MUS");
    r = tbconv({d / "LINK.MUS", "-o", d / "link.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_midi(d / "link.mid").notes.size(), 1u);
}


// The names in a folder.
std::set<std::string> names(const std::string& dir) {
    std::set<std::string> n;
    for (auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
    return n;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> c;
    for (auto& n : names(dir)) c[n] = read_text(dir + "/" + n);
    return c;
}

// What a run left beside its output: the hidden files and folders of the
// output's name.
std::set<std::string> leftovers(const std::string& dir, const std::string& output) {
    std::set<std::string> l;
    for (auto& n : names(dir))
        if (n.compare(0, output.size() + 2, "." + output + ".") == 0) l.insert(n);
    return l;
}

TEST(TbconvOutput, ReplacedFileKeepsItsModeAndOwnerAndMayNotBeTheInputOrReadOnly) {
    Dir d;
    Score s;
    s.at(0, 0, 0) = 0x21;
    write_score(d / "SONG.MUS", s);
    // Mode (and owner, where the test may give one) of the file replaced.
    write_bytes(d / "private.mid", {'o', 'l', 'd'});
    chmod((d / "private.mid").c_str(), 0600);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((d / "private.mid").c_str(), 4242, 4343), 0);
    }
    Ran r = tbconv({d / "SONG.MUS", "-o", d / "private.mid"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat((d / "private.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_gid, 4343u);
    }
    EXPECT_EQ(read_midi(d / "private.mid").notes.size(), 1u);
    // Through a link, the file it points to is replaced and the link stays.
    write_bytes(d / "real.mid", {'o', 'l', 'd'});
    fs::create_symlink("real.mid", d / "via.mid");
    r = tbconv({d / "SONG.MUS", "-o", d / "via.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(d / "via.mid"));
    EXPECT_EQ(read_midi(d / "real.mid").notes.size(), 1u);

    // Refused, each with a message, status 1 and the file as it was.
    const std::string text = "% my comments\n1 2 3 | 5 - - |\n";
    write_bytes(d / "self.txt", {text.begin(), text.end()});
    fs::create_symlink(d / "self.txt", d / "link.txt");
    fs::create_hard_link(d / "self.txt", d / "hard.txt");
    write_bytes(d / "locked.mid", {'o', 'l', 'd'});
    chmod((d / "locked.mid").c_str(), 0444);
    fs::create_symlink("/dev/null", d / "null.mid");
    struct Case {
        const char *in, *out, *message, *kept;
    };
    const Case cases[] = {
        {"self.txt", "self.txt", "is the input", "self.txt"},
        {"self.txt", "link.txt", "is the input", "self.txt"},
        {"link.txt", "hard.txt", "is the input", "self.txt"},
        {"SONG.MUS", "locked.mid", "read-only", "locked.mid"},
        {"SONG.MUS", "null.mid", "not a regular file", nullptr},
    };
    for (auto& c : cases) {
        std::string before = c.kept ? read_text(d / c.kept) : "";
        r = tbconv({d / c.in, "-o", d / c.out});
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.out << ": " << r.err;
        EXPECT_NE(r.err.find(d / c.out), std::string::npos) << c.out << ": " << r.err;
        if (c.kept) {
            EXPECT_EQ(read_text(d / c.kept), before) << c.out;
        }
        EXPECT_TRUE(leftovers(d.path(), c.out).empty()) << c.out;
    }
    ASSERT_EQ(stat((d / "locked.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Only a dead writer's leftovers are taken: one whose process is alive, or
// whose lock is held (a writer the process id does not show, as in another
// pid namespace), stays.
TEST(TbconvOutput, LeftoversOfALiveWriterStay) {
    Dir d;
    Score s;
    s.at(0, 0, 0) = 0x21;
    write_score(d / "SONG.MUS", s);
    // A process id that is gone: a child that has ended and been reaped.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = ".x.mid.tbconv-" + std::to_string(gone) + "-AAAAAA";
    const std::string live = ".x.mid.tbconv-" + std::to_string(getpid()) + "-BBBBBB";
    const std::string locked = ".x.mid.tbconv-" + std::to_string(gone) + "-CCCCCC";
    const std::string other = ".x.wav.tbconv-" + std::to_string(gone) + "-DDDDDD";  // another output's
    for (auto& n : {dead, live, locked, other}) write_bytes(d / n, {'p', 'a', 'r', 't'});
    int fd = open((d / locked).c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    Ran r = tbconv({d / "SONG.MUS", "-o", d / "x.mid"});
    EXPECT_EQ(r.status, 0) << r.err;
    close(fd);
    auto n = names(d.path());
    EXPECT_FALSE(n.count(dead));
    EXPECT_TRUE(n.count(live));
    EXPECT_TRUE(n.count(locked));
    EXPECT_TRUE(n.count(other));
    // A dead run's folder beside a --pages folder goes the same way.
    const std::string folder = ".pages.tbconv-" + std::to_string(gone) + "-EEEEEE";
    fs::create_directory(d / folder);
    write_bytes(d / (folder + "/page-01.png"), {'x'});
    r = tbconv({d / "SONG.MUS", "--pages", d / "pages"});
    EXPECT_EQ(r.status, 0) << r.err;
    n = names(d.path());
    EXPECT_FALSE(n.count(folder));
    EXPECT_TRUE(n.count(other));
}

// tbconv under strace, killed (SIGKILL, or the signal named) at the n-th
// call of a system call: a kill at a chosen point of the run rather than
// after a while.
Ran killed_at(const std::string& call, int n, std::vector<std::string> args, const std::string& tmpdir,
              const std::string& signal = "KILL") {
    args.insert(args.begin(), {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                               "inject=" + call + ":signal=" + signal + ":when=" + std::to_string(n),
                               app("tbconv")});
    // The leak checker cannot run under ptrace.
    return testpc::run(args, {{}, {"ASAN_OPTIONS=detect_leaks=0", "TMPDIR=" + tmpdir}});
}

// The sound goes straight into the file beside the output, a chunk at a
// time: a run killed while it writes, or once it is whole, leaves it there
// and nothing in $TMPDIR; the next run takes it away.
TEST(TbconvWav, TheSoundIsStreamedIntoTheFileBesideItsOutput) {
    Dir d;
    fs::create_directory(d / "tmp");
    Score full;  // four pages of notes: about 14 MB of sound
    for (int i = 0; i < 4 * 72; ++i) full.cells[size_t(i)] = uint16_t(0x21 + i % 7);
    write_score(d / "FULL.MUS", full);
    ASSERT_EQ(tbconv({d / "FULL.MUS", "-o", d / "whole.wav"}).status, 0);
    const std::string whole = read_text(d / "whole.wav");
    fs::create_directory(d / "out");
    write_bytes(d / "out/x.wav", {'o', 'l', 'd'});
    for (auto [call, n] : {std::pair{"write", 40}, std::pair{"rename", 1}}) {
        Ran r = killed_at(call, n, {d / "FULL.MUS", "-o", d / "out/x.wav"}, d / "tmp");
        EXPECT_EQ(r.status, 128 + SIGKILL) << call << r.err;
        EXPECT_TRUE(names(d / "tmp").empty()) << call;
        EXPECT_EQ(read_text(d / "out/x.wav"), "old") << call;
        auto left = leftovers(d / "out", "x.wav");
        ASSERT_EQ(left.size(), 1u) << call;
        std::string part = read_text(d / "out" + ("/" + *left.begin()));
        if (std::string(call) == "rename") {
            EXPECT_EQ(part, whole);
        } else {
            EXPECT_GT(part.size(), 44u);
            EXPECT_LT(part.size(), whole.size());
        }
        fs::remove(d / "out" + ("/" + *left.begin()));
    }
    // Ended by Ctrl-C or SIGTERM while it writes, it takes its file away.
    for (const char* sig : {"INT", "TERM"}) {
        Ran r = killed_at("write", 40, {d / "FULL.MUS", "-o", d / "out/x.wav"}, d / "tmp", sig);
        EXPECT_NE(r.status, 0) << sig;
        EXPECT_EQ(names(d / "out"), std::set<std::string>{"x.wav"}) << sig;
        EXPECT_EQ(read_text(d / "out/x.wav"), "old") << sig;
    }
}

// A kill at any point leaves nothing anywhere but beside the output (no file
// in $TMPDIR, no folder of the page pictures elsewhere), the old output
// whole or the new one whole, and the next run over the same output takes
// away what the killed ones left.
TEST(TbconvKilled, LeavesNothingButBesideItsOutputAndTheNextRunClearsIt) {
    Dir d;
    fs::create_directory(d / "tmp");
    Score full, three;
    for (int i = 0; i < 1728; ++i) full.cells[size_t(i)] = uint16_t(0x21 + i % 7);
    for (int p = 0; p < 24; p += 9) three.at(p, 0, 0) = 0x22;
    write_score(d / "FULL.MUS", full);
    write_score(d / "THREE.MUS", three);
    // What whole outputs are: a run of each, undisturbed.
    ASSERT_EQ(tbconv({d / "FULL.MUS", "-o", d / "new.wav"}).status, 0);
    ASSERT_EQ(tbconv({d / "FULL.MUS", "-o", d / "new.mid"}).status, 0);
    ASSERT_EQ(tbconv({d / "FULL.MUS", "--pages", d / "newpages"}).status, 0);
    ASSERT_EQ(tbconv({d / "THREE.MUS", "--pages", d / "oldpages"}).status, 0);
    const std::string new_wav = read_text(d / "new.wav"), new_mid = read_text(d / "new.mid");
    const auto new_pages = contents(d / "newpages"), old_pages = contents(d / "oldpages");
    ASSERT_EQ(new_pages.size(), 24u);
    ASSERT_EQ(old_pages.size(), 3u);

    struct Kill {
        const char* call;
        int n;
    };
    // Through the sound's writes, at its flush and rename; through the
    // machine's files, the pictures' writes and the swap of the folders.
    const Kill wav_kills[] = {{"openat", 3}, {"write", 30}, {"write", 120}, {"write", 400}, {"fsync", 1},
                              {"rename", 1}};
    const Kill mid_kills[] = {{"write", 1}, {"fsync", 1}, {"rename", 1}};
    const Kill page_kills[] = {{"mkdir", 1}, {"mkdir", 3}, {"openat", 20}, {"write", 10},
                               {"write", 60}, {"renameat2", 1}, {"unlink", 1}, {"rmdir", 1}};
    int runs = 0, killed = 0, left = 0;
    std::string outdir;  // the loop's own folder
    auto check = [&](const std::string& out, const Kill& k, bool is_pages) {
        std::string where = out + " killed at " + k.call + " #" + std::to_string(k.n);
        EXPECT_TRUE(names(d / "tmp").empty()) << where;
        for (auto& n : names(outdir)) {
            bool ok = n == out || n.compare(0, out.size() + 9, "." + out + ".tbconv-") == 0;
            EXPECT_TRUE(ok) << where << ": " << n;
        }
        left += int(leftovers(outdir, out).size());
        if (is_pages) {
            auto now = contents(outdir + "/" + out);
            EXPECT_TRUE(now == old_pages || now == new_pages) << where << ": " << now.size() << " pages";
        } else {
            std::string now = read_text(outdir + "/" + out);
            EXPECT_TRUE(now == "old" || now == (out == "x.wav" ? new_wav : new_mid)) << where;
        }
    };
    auto loop = [&](const std::string& out, const std::vector<std::string>& args, const Kill* kills, size_t n,
                    bool is_pages) {
        outdir = d / ("out-" + out);
        fs::create_directory(outdir);
        if (is_pages) {
            fs::create_directory(outdir + "/" + out);
            for (auto& [name, bytes] : old_pages) write_bytes(outdir + "/" + out + "/" + name, {bytes.begin(), bytes.end()});
        } else {
            write_bytes(outdir + "/" + out, {'o', 'l', 'd'});
        }
        for (size_t i = 0; i < n; ++i) {
            Ran r = killed_at(kills[i].call, kills[i].n, args, d / "tmp");
            ++runs;
            killed += r.status == 128 + SIGKILL;
            check(out, kills[i], is_pages);
        }
        // The next run over the same output: the output whole and nothing
        // else left.
        Ran r = testpc::run([&] {
            std::vector<std::string> a = {app("tbconv")};
            a.insert(a.end(), args.begin(), args.end());
            return a;
        }(), {{}, {"TMPDIR=" + (d / "tmp")}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(leftovers(outdir, out).empty()) << out;
        EXPECT_TRUE(names(d / "tmp").empty()) << out;
    };
    loop("x.wav", {d / "FULL.MUS", "-o", d / "out-x.wav/x.wav"}, wav_kills, std::size(wav_kills), false);
    EXPECT_EQ(read_text(d / "out-x.wav/x.wav"), new_wav);
    loop("x.mid", {d / "FULL.MUS", "-o", d / "out-x.mid/x.mid"}, mid_kills, std::size(mid_kills), false);
    EXPECT_EQ(read_text(d / "out-x.mid/x.mid"), new_mid);
    loop("pages", {d / "FULL.MUS", "--pages", d / "out-pages/pages"}, page_kills, std::size(page_kills), true);
    EXPECT_EQ(contents(d / "out-pages/pages"), new_pages);
    // Most kill points are reached (a run may end before a late one).
    EXPECT_GE(killed, runs - 3) << killed << " of " << runs << " runs killed";
    EXPECT_GT(left, 0) << "no kill left anything to clear";
}

// --pages DIR afterwards holds exactly this score's pages; in a folder that
// holds other files too, those stay and only page-NN.png files go.
TEST(TbconvPages, TheFolderHoldsExactlyThisScoresPages) {
    Dir d;
    Score full, one;
    for (int p = 0; p < 24; ++p) full.at(p, 0, 0) = 0x21;
    one.at(0, 0, 0) = 0x23;
    write_score(d / "FULL.MUS", full);
    write_score(d / "ONE.MUS", one);
    ASSERT_EQ(tbconv({d / "FULL.MUS", "--pages", d / "p"}).status, 0);
    EXPECT_EQ(names(d / "p").size(), 24u);
    chmod((d / "p").c_str(), 0750);
    Ran r = tbconv({d / "ONE.MUS", "--pages", d / "p"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names(d / "p"), std::set<std::string>{"page-01.png"});
    struct stat st;
    ASSERT_EQ(stat((d / "p").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // With a person's own files beside the pictures.
    ASSERT_EQ(tbconv({d / "FULL.MUS", "--pages", d / "p"}).status, 0);
    write_bytes(d / "p/notes.txt", {'n'});
    write_bytes(d / "p/page-1.png", {'m'});  // not a name tbconv writes
    fs::create_directory(d / "p/page-30.png");
    r = tbconv({d / "ONE.MUS", "--pages", d / "p"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names(d / "p"), (std::set<std::string>{"notes.txt", "page-01.png", "page-1.png", "page-30.png"}));
    EXPECT_EQ(read_text(d / "p/notes.txt"), "n");
    // Beside it, nothing of the runs.
    EXPECT_EQ(names(d.path()), (std::set<std::string>{"FULL.MUS", "ONE.MUS", "p"}));
    // Through a link, the folder it points to holds the pages.
    fs::create_directory(d / "real");
    fs::create_directory_symlink("real", d / "link");
    r = tbconv({d / "ONE.MUS", "--pages", d / "link"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(d / "link"));
    EXPECT_EQ(names(d / "real"), std::set<std::string>{"page-01.png"});
    fs::remove(d / "link");
    fs::remove_all(d / "real");
    // A file where the folder should be, and a read-only folder, are refused.
    write_bytes(d / "file", {'f'});
    r = tbconv({d / "ONE.MUS", "--pages", d / "file"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(d / "file"), "f");
    chmod((d / "p").c_str(), 0555);
    r = tbconv({d / "FULL.MUS", "--pages", d / "p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    chmod((d / "p").c_str(), 0755);
    EXPECT_EQ(names(d / "p"), (std::set<std::string>{"notes.txt", "page-01.png", "page-1.png", "page-30.png"}));
}

}  // namespace
