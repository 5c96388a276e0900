// Jianpu text both ways: every cell value and random scores come back
// exactly, any way of typing a score reads back to its canonical text, and
// bad text is refused with its line and column.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "convert/jianpu_text.h"

using namespace tbscore;

namespace {

Score parse_ok(const std::string& text, TextHeaders* h = nullptr) {
    Score s;
    auto r = parse_jianpu_text(text, s);
    EXPECT_TRUE(r.ok) << r.error << "\n" << text;
    if (h) *h = r.headers;
    return s;
}

TEST(JianpuText, CellTokens) {
    const struct { uint16_t v; const char* text; } cases[] = {
        {0x00, "."}, {0x10, "-"}, {0x20, "0"}, {0x60, "0_"},
        {0x11, "1,"}, {0x25, "5"}, {0x37, "7'"}, {0x61, "1_"}, {0xA4, "#4"},
        {0xD4, "#4,_"}, {0xB7, "#7'"}, {0xF6, "#6'_"},
        // Values outside the editor's table.
        {0xA0, "{0x00A0}"}, {0x08, "{0x0008}"}, {0x30, "{0x0030}"}, {0x1234, "{0x1234}"}, {0xFFFF, "{0xFFFF}"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(cell_text(c.v), c.text);
        Score s = parse_ok(std::string(c.text) + " |");
        EXPECT_EQ(s.at(0, 0, 0), c.v) << c.text;
    }
    // Other spellings of the same values read, and come back canonical.
    EXPECT_EQ(jianpu_text(parse_ok("{0x25} {0x0} {0Xd4} . . |")), "5 . #4,_ |\n");
}

TEST(JianpuText, EveryCellValueRoundTrips) {
    // 38 scores of 1728 cells hold each 16-bit value once, at shifting places.
    for (uint32_t base = 0; base < 0x10000; base += kCells) {
        Score s;
        for (int i = 0; i < kCells; ++i) s.cells[i] = uint16_t(base + uint32_t(i * 7 % kCells));
        std::string text = jianpu_text(s);
        Score back = parse_ok(text);
        ASSERT_EQ(back, s) << "values from " << base;
        Score via_mus;
        ASSERT_TRUE(parse_mus(mus_bytes(back), via_mus).ok);
        ASSERT_EQ(mus_bytes(via_mus), mus_bytes(s));
    }
}

// A random score: some pages and bars empty, mostly the editor's values,
// now and then any 16-bit value.
Score random_score(std::mt19937& rng) {
    static const uint16_t table[] = {0x00, 0x10, 0x20, 0x60, 0x21, 0x13, 0x37, 0x65, 0xA4, 0xD4, 0xF7, 0x56};
    Score s;
    int pages = int(rng() % 25);
    for (int p = 0; p < pages; ++p) {
        if (rng() % 4 == 0) continue;
        for (int b = 0; b < kBars; ++b) {
            if (rng() % 3 == 0) continue;
            for (int k = 0; k < kSlots; ++k) {
                uint32_t r = rng() % 16;
                s.at(p, b, k) = r == 0 ? uint16_t(rng()) : r < 5 ? 0 : table[rng() % std::size(table)];
            }
        }
    }
    return s;
}

// The same score typed as a person might: odd spacing, comments, explicit
// empty cells, hex spellings, any number of bars to a line, page lines where
// they change nothing.
std::string loose_text(const Score& s, std::mt19937& rng) {
    auto space = [&] {
        static const char* sp[] = {" ", "  ", "\t", " \t "};
        return std::string(sp[rng() % 4]);
    };
    std::string out = rng() % 2 ? "% typed by hand\n" : "";
    int last_page = kPages - 1;
    while (last_page >= 0 && s.page_empty(last_page)) --last_page;
    for (int p = 0; p <= last_page; ++p) {
        int last_bar = kBars - 1;
        while (last_bar >= 0 && s.bar_empty(p, last_bar)) --last_bar;
        if (s.page_empty(p) || rng() % 3 == 0) last_bar = kBars - 1;  // write the empty bars too
        for (int b = 0; b <= last_bar; ++b) {
            int n = rng() % 2 ? kSlots : 0;
            for (int k = kSlots - 1; k >= 0 && !n; --k)
                if (s.at(p, b, k)) n = k + 1;
            for (int k = 0; k < n; ++k) {
                uint16_t v = s.at(p, b, k);
                char hex[16];
                std::snprintf(hex, sizeof hex, "{0x%x}", unsigned(v));
                out += (rng() % 5 == 0 ? std::string(hex) : cell_text(v)) + space();
            }
            out += "|";
            out += rng() % 3 == 0 ? (rng() % 2 ? "  % bar " + std::to_string(b + 1) + "\n" : "\r\n") : space();
        }
        if (p < last_page) {
            out += "\n";
            // After a full page, a page line does nothing: add one or not.
            if (last_bar < kBars - 1 || rng() % 2) out += rng() % 2 ? "page\n" : "  page   % next\n";
        }
    }
    return out;
}

TEST(JianpuText, RandomScoresRoundTrip) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        Score s = random_score(rng);
        std::string canonical = jianpu_text(s);
        ASSERT_EQ(parse_ok(canonical), s) << "seed " << seed;
        std::string loose = loose_text(s, rng);
        Score back = parse_ok(loose);
        ASSERT_EQ(back, s) << "seed " << seed << "\n" << loose;
        ASSERT_EQ(jianpu_text(back), canonical) << "seed " << seed;
    }
}

TEST(JianpuText, CanonicalLayout) {
    Score s;
    const uint16_t row[] = {0x21, 0x21, 0x25, 0x25};
    for (int k = 0; k < 4; ++k) s.at(0, 0, k) = row[k];
    s.at(0, 1, 0) = 0x26, s.at(0, 1, 2) = 0x25, s.at(0, 1, 3) = 0x10;  // 6 . 5 -
    s.at(0, 5, 0) = 0x60;
    s.at(2, 0, 0) = 0xD4;
    TextHeaders h;
    h.title = "小星星";
    h.speed = 44;
    EXPECT_EQ(jianpu_text(s, h),
              "title: 小星星\nspeed: 44\n\n"
              "1 1 5 5 | 6 . 5 - | | |\n"
              "| 0_ |\n"
              "page\n"
              "page\n"
              "#4,_ |\n");
    TextHeaders back;
    EXPECT_EQ(parse_ok(jianpu_text(s, h), &back), s);
    EXPECT_EQ(back.title, h.title);
    EXPECT_EQ(back.speed, 44);
    EXPECT_EQ(jianpu_text(Score{}), "");
}

TEST(JianpuText, PagesEndByThemselvesOrByPageLines) {
    std::string twelve;
    for (int b = 0; b < kBars; ++b) twelve += "1 |\n";
    // Where the note 2 lands.
    const struct { std::string text; int page, bar, slot; } cases[] = {
        {twelve + "2 |", 1, 0, 0},              // the 13th bar opens page 2
        {twelve + "page\n2 |", 1, 0, 0},        // a page line after a full page changes nothing
        {twelve + "page\npage\n2 |", 2, 0, 0},  // ... a second one leaves an empty page
        {"1 |\npage\n2 |", 1, 0, 0},
        {"1 |\npage\npage\n2 |", 2, 0, 0},
        {"page\n2 |", 1, 0, 0},
        {"1 | | 2 |", 0, 2, 0},
        {"1 .\n  . 2 |", 0, 0, 3},              // a line end does not close a bar
    };
    for (auto& c : cases) {
        Score s = parse_ok(c.text);
        Score want;
        for (int b = 0; b < kBars && c.text.rfind(twelve, 0) == 0; ++b) want.at(0, b, 0) = 0x21;
        if (c.text.rfind(twelve, 0) != 0 && c.text[0] == '1') want.at(0, 0, 0) = 0x21;
        want.at(c.page, c.bar, c.slot) = 0x22;
        EXPECT_EQ(s, want) << c.text;
    }
    // All 288 bars, and page lines after the last full page, are fine.
    std::string full;
    for (int p = 0; p < kPages; ++p) full += twelve;
    Score s = parse_ok(full + "page\npage\n");
    EXPECT_EQ(s.at(23, 11, 0), 0x21);
}

TEST(JianpuText, ErrorsNameLineColumnAndWhatWasExpected) {
    std::string twelve;
    for (int b = 0; b < kBars; ++b) twelve += "1 |";
    std::string full;
    for (int p = 0; p < kPages; ++p) full += twelve + "\n";
    const struct { std::string text; int line, column; const char* says; } cases[] = {
        {"1 2 3 4 5 6 7 |", 1, 13, "seventh cell"},
        {"1 2 |\n1 2 8 |", 2, 5, "unknown token \"8\""},
        {"12 |", 1, 1, "unknown token \"12\""},
        {"#0 |", 1, 1, "unknown token"},
        {"1'' |", 1, 1, "unknown token"},
        {"{0x10000} |", 1, 1, "unknown token"},
        {"5 1_, |", 1, 3, "unknown token"},
        {full + "  3 |", 25, 3, "25th page"},
        {full + "page\npage\n|", 27, 1, "25th page"},
        {"speed: 100\n1 |", 1, 8, "speed from 1 to 99"},
        {"speed: fast\n", 1, 8, "speed from 1 to 99"},
        {"speed: 99999999999999\n", 1, 8, "speed from 1 to 99"},
        {"1 |\ntitle: late", 2, 1, "header line after the first bar"},
        {"title: a\ntitle: b", 2, 1, "second title"},
        {"1 2 |\n3", 2, 2, "last bar is not closed"},
        {"1 2\npage", 2, 1, "not closed"},
        {"1 | page", 1, 5, "\"page\" stands alone"},
        {"小 |", 1, 1, "unknown token"},
        {"% 注释\n  1 ｜", 2, 5, "unknown token"},
        {"1 2 |\ntitle: \xCB\xCD\xB1\xF0", 2, 8, "not UTF-8"},  // 送别 in GB2312
    };
    for (auto& c : cases) {
        Score s;
        auto r = parse_jianpu_text(c.text, s);
        ASSERT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text << " -> " << r.error;
        EXPECT_EQ(r.column, c.column) << c.text << " -> " << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(r.error.rfind("line " + std::to_string(c.line) + ", column " + std::to_string(c.column), 0), 0u)
            << r.error;
    }
}

TEST(JianpuText, ReadmeExampleReads) {
    // The README's example song: the fenced block after "Jianpu text".
    std::ifstream f(std::string(TB_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(f);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string readme = ss.str();
    size_t sec = readme.find("## Jianpu text");
    ASSERT_NE(sec, std::string::npos);
    size_t open = readme.find("```text\n", sec);
    ASSERT_NE(open, std::string::npos);
    open += 8;
    std::string block = readme.substr(open, readme.find("```", open) - open);
    TextHeaders h;
    Score s = parse_ok(block, &h);
    EXPECT_TRUE(h.title.has_value());
    EXPECT_FALSE(s.page_empty(0));
}

}  // namespace
