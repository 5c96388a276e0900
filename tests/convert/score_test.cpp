// The converter's reading and writing of .MUS files, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "convert/score.h"

namespace fs = std::filesystem;
using namespace tbscore;

namespace {

std::vector<uint8_t> bytes_of(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(MusFile, BytesRoundTripAndLayout) {
    Score s;
    s.at(0, 0, 0) = 0x25;
    s.at(23, 11, 5) = 0xD4;
    s.at(1, 2, 3) = 0x1234;  // any 16-bit value a crafted file may hold
    auto b = mus_bytes(s);
    ASSERT_EQ(b.size(), kFileBytes);
    EXPECT_EQ(b[0], 0xCD);
    EXPECT_EQ(b[1], 0xAB);
    EXPECT_EQ(b[2], 0x25);
    size_t off = 2 + 2 * Score::index(1, 2, 3);
    EXPECT_EQ(b[off], 0x34);
    EXPECT_EQ(b[off + 1], 0x12);
    Score back;
    auto r = parse_mus(b, back);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(back, s);
}

TEST(MusFile, ShortLongAndForeignFiles) {
    Score s;
    // 102 bytes: the first 50 cells of page 0, the rest empty, with a warning.
    std::vector<uint8_t> b(102, 0x21);
    b[0] = 0xCD, b[1] = 0xAB;
    auto r = parse_mus(b, s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(s.at(0, 8, 1), 0x2121);
    EXPECT_EQ(s.at(0, 8, 2), 0);
    // An odd length holds the low byte of the last cell.
    r = parse_mus(bytes_of({0xCD, 0xAB, 0x25}), s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(s.cells[0], 0x25);
    // Trailing bytes are ignored, with a warning.
    auto longer = mus_bytes(Score{});
    longer.push_back(7);
    r = parse_mus(longer, s);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.warnings.size(), 1u);
    // Not a score.
    for (auto bad : {bytes_of({}), bytes_of({0xCD}), bytes_of({0xAB, 0xCD, 0, 0})}) {
        r = parse_mus(bad, s);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(MusFile, AtomicWriteReplacesWholeOrLeavesAlone) {
    auto dir = fs::temp_directory_path() / ("tbscore-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto path = (dir / "SONG.MUS").string();
    std::string err;
    Score s;
    s.at(0, 0, 0) = 0x21;
    ASSERT_TRUE(write_file_atomic(path, mus_bytes(s), err)) << err;
    Score back;
    ASSERT_TRUE(read_mus(path, back).ok);
    EXPECT_EQ(back, s);
    // A folder that does not exist: an error, nothing written anywhere.
    EXPECT_FALSE(write_file_atomic((dir / "no" / "X.MUS").string(), mus_bytes(s), err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(read_mus((dir / "missing.mus").string(), back).ok);
    fs::remove_all(dir);
}

}  // namespace
