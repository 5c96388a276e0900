// tbconv's edges with the file system, as a user meets them: which inputs it
// reads (regular files only, each kind up to its limit), and what it does to
// the files it replaces and leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        {"pipe.MUS", "pipe"},     {"folder.txt", "folder"},    {"big.musicxml", "larger than 32 MiB"},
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

}  // namespace
