// Page pictures: drawn by the real tonebook, the same pixels as a
// screenshot of that page taken in the program.
#include <gtest/gtest.h>
#include <png.h>

#include "tests/convert/tools.h"

using namespace tbtest;
using tbscore::Score;

namespace {

// Gray pixels of a PNG, decoded by libpng; empty when it is not 640x400.
std::vector<uint8_t> pixels(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr) || img.width != 640 || img.height != 400)
        return {};
    return px;
}

TEST(TbconvPages, EachNonEmptyPageAsTonebookShowsIt) {
    Dir d;
    Score s;
    s.at(0, 0, 0) = 0x21;
    s.at(0, 11, 5) = 0xD4;  // sharp underlined low 4, bottom right
    s.at(2, 4, 0) = 0x37;
    s.at(2, 4, 1) = 0x10;
    s.at(2, 4, 2) = 0x60;
    s.at(23, 6, 3) = 0xB6;
    write_score(d / "SONG.MUS", s);
    Ran r = run({app("tbconv"), d / "SONG.MUS", "--pages", d / "pages"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(d / "pages")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"page-01.png", "page-03.png", "page-24.png"}));

    // A person's session: load with F3, turn the pages, take the screen.
    const std::pair<int, const char*> pages[] = {{0, "page-01.png"}, {2, "page-03.png"}, {23, "page-24.png"}};
    std::vector<uint8_t> first;
    for (auto& [page, name] : pages) {
        std::string keys = "Enter Tab F3 Enter Enter";
        for (int i = 0; i < page; ++i) keys += " PgDn";
        Ran t = run({app("tonebook"), "--headless", "--dir", d.path(), "--keys", keys, "--shot", d / "shot.png"});
        ASSERT_EQ(t.status, 0) << t.err;
        auto want = pixels(d / "shot.png"), got = pixels(d / ("pages/" + std::string(name)));
        ASSERT_FALSE(want.empty());
        ASSERT_FALSE(got.empty()) << name;
        EXPECT_TRUE(got == want) << name;
        if (first.empty()) first = got;
        else EXPECT_FALSE(got == first) << name << " differs from page 1";
    }
}

TEST(TbconvPages, AnEmptyScoreWritesNoPicture) {
    Dir d;
    write_score(d / "EMPTY.MUS", Score{});
    Ran r = run({app("tbconv"), d / "EMPTY.MUS", "--pages", d / "pages"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("no page"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(d / "pages"));
}

}  // namespace
