// --transpose and --concert as a user gives them: the key moves and the
// digits stay; into .MUS a song keeps its own digits unless --concert.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/convert/tools.h"

using namespace tbtest;

TEST(TbconvTranspose, TheKeyMovesTheDigitsStay) {
    Dir d;
    std::ofstream(d / "song.txt") << "1=F 2/4 5 6_ 7_ | 1' - |]\nw: 送 别 的 歌\n";
    // Two semitones up: 1=G with its 1 at G4 (F4 and two), the same digits,
    // the lyrics with them.
    Ran r = run({app("tbconv"), d / "song.txt", "--transpose", "2", "-o", d / "up.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(d / "up.txt"), "1=G4 2/4 5 6_ 7_ | 1' - |]\nw: 送 别 的 歌\n");
    // From a .MUS (1=C): five down is 1=G, its 1 at G3, the nearest to middle C.
    r = run({app("tbconv"), d / "song.txt", "--concert", "-o", d / "SONG.MUS"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({app("tbconv"), d / "SONG.MUS", "--transpose", "-5", "-o", d / "down.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(d / "down.txt").substr(0, 4), "1=G ");

    // Into .MUS: the song's own digits (said once), or the sounding pitches.
    r = run({app("tbconv"), d / "song.txt", "-o", d / "OWN.MUS"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("measure 1: 1=F is not kept on the editor's grid"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the lyrics are not stored in a .MUS file"), std::string::npos) << r.err;
    r = run({app("tbconv"), d / "OWN.MUS", "-o", d / "own.txt"});
    EXPECT_EQ(read_text(d / "own.txt"), "5 6_ 7_ | 1' - |\n");
    r = run({app("tbconv"), d / "SONG.MUS", "-o", d / "concert.txt"});
    EXPECT_EQ(read_text(d / "concert.txt"), "1' 2'_ 3'_ | 4' - |\n");  // 1=F's 5 sounds C5
    // Out of range: refused before anything is read.
    r = run({app("tbconv"), d / "song.txt", "--transpose", "25", "-o", d / "no.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(d / "no.txt"));
}
