// The engraved sheet as a reader meets it: the pages of the example pieces
// against pictures reviewed by eye (tests/convert/data/sheets/, made with
// TB_UPDATE_SHEETS=1 and looked at before they were kept), and the PDF's
// text read back by pdftotext: header, digits and lyrics in order.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/grid.h"
#include "convert/sheet.h"
#include "tests/convert/pictures.h"
#include "tests/convert/sheet_pieces.h"
#include "tests/convert/tools.h"

using namespace tbtest;
using namespace tbscore;

namespace {

const std::string kRefs = std::string(TB_SOURCE_DIR) + "/tests/convert/data/sheets/";

Song song_of(const Piece& p) {
    Song s;
    s.piece = p;
    return s;
}
Song demo(const std::string& name) {
    Song s;
    std::vector<uint8_t> bytes;
    std::ifstream f(std::string(TB_SOURCE_DIR) + "/songs/" + name + ".MUS", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), {});
    EXPECT_TRUE(parse_mus(bytes, s.score).ok);
    s.piece = piece_of_grid(s.score);
    s.grid = true;
    return s;
}

std::string pdf_of(const Song& song, const Settings& st, const std::string& path) {
    std::vector<uint8_t> out;
    Outcome r = write_sheet_pdf(song, st, out);
    EXPECT_TRUE(r.ok) << r.error;
    write_bytes(path, out);
    return path;
}

struct Example {
    const char* name;
    Song song;
    Settings settings;
};
std::vector<Example> examples() {
    std::vector<Example> v;
    Settings given;
    given.title_given = true;
    auto piece = [&](const char* name, Piece p) {
        Settings st = given;
        st.title = p.header.title;
        v.push_back({name, song_of(p), st});
    };
    piece("verses", two_verses_chinese());
    piece("six-eight", compound_six_eight());
    piece("repeats", repeats_two_endings());
    piece("pickup", pickup_flat_b());
    piece("seven-eight", seven_eight());
    piece("cut-time", cut_time());
    piece("held-over-rows", held_over_rows());
    piece("cadenza", cadenza());
    piece("wide-tuplet", wide_tuplet());
    for (const char* d : {"FRERE", "MARYLAMB", "MOLIHUA", "ODETOJOY", "TWINKLE"}) {
        Settings st;
        st.title = d;  // the file's name, as tbconv gives it
        v.push_back({d, demo(d), st});
    }
    return v;
}

TEST(SheetEngraving, PagesLookAsReviewed) {
    Dir d;
    bool update = getenv("TB_UPDATE_SHEETS") != nullptr;
    const char* keep = getenv("TB_KEEP_SHEETS");  // a folder for the PDFs, to look at
    for (auto& e : examples()) {
        std::string pdf = pdf_of(e.song, e.settings, d / (std::string(e.name) + ".pdf"));
        ASSERT_EQ(run({"pdftoppm", "-r", "72", "-gray", "-png", pdf, d / e.name}).status, 0) << e.name;
        if (keep)
            std::filesystem::copy_file(pdf, std::string(keep) + "/" + e.name + ".pdf",
                                       std::filesystem::copy_options::overwrite_existing);
        for (int page = 1;; ++page) {
            std::string got = d / (std::string(e.name) + "-" + std::to_string(page) + ".png");
            std::string ref = kRefs + e.name + "-" + std::to_string(page) + ".png";
            if (!std::filesystem::exists(got)) {
                EXPECT_FALSE(std::filesystem::exists(ref)) << e.name << ": fewer pages than reviewed";
                break;
            }
            if (update) {
                std::filesystem::create_directories(kRefs);
                std::filesystem::copy_file(got, ref, std::filesystem::copy_options::overwrite_existing);
                continue;
            }
            ASSERT_TRUE(std::filesystem::exists(ref)) << e.name << " page " << page << ": no reviewed picture";
            Gray a = gray(got), b = gray(ref);
            ASSERT_EQ(a.w, b.w);
            ASSERT_EQ(a.h, b.h);
            auto [differ, ink] = difference(a, b);
            EXPECT_LT(differ, 0.002) << e.name << " page " << page;
            EXPECT_GT(ink, 0.002) << e.name << " page " << page;
        }
    }
}

// The text of a PDF's pages as pdftotext reads it in reading order, one
// entry a line, spaces dropped.
std::vector<std::string> pdf_lines(const std::string& pdf) {
    Ran r = run({"pdftotext", "-layout", pdf, "-"});
    std::vector<std::string> lines;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        std::string packed;
        for (char c : line)
            if (c != ' ' && c != '\f') packed += c;
        if (!packed.empty()) lines.push_back(packed);
    }
    return lines;
}

TEST(SheetEngraving, TextReadsBackInOrder) {
    Dir d;
    struct Case {
        Piece piece;
        std::vector<std::string> header;  // the first lines
        std::string digits;               // every digit of the notes, in order
        std::vector<std::string> verses;  // each verse's syllables run together
    };
    Case cases[] = {
        {two_verses_chinese(),
         {"茉莉花", "江苏民歌", "1=F2/4作词：佚名", "中速♩=72何仿整理"},
         "33561165565555356653235321121",
         {"好一朵美丽的茉莉花芬芳美丽满枝桠又香又白人人夸让我来将你",
          "好一朵美丽的茉莉花茉莉花开雪也白不过它我有心采一朵戴又怕"}},
        {pickup_flat_b(),
         {"HappyBirthdaytoYou", "1=♭B3/4Words:PattyHill", "♩=100Music:MildredJ.Hill"},
         "55651755652155531776443121",
         {"Hap-pybirth-daytoyou,Hap-pybirth-daytoyou,Hap-pybirth-daydearMa-ry,Hap-pybirth-daytoyou!"}},
    };
    // and a typed song through tbconv as a user runs it
    std::string typed = std::string(TB_SOURCE_DIR) + "/tests/convert/data/songbook/tune/HAPPYBD.txt";
    Ran ran = run({app("tbconv"), typed, "-o", d / "typed.pdf"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::vector<std::pair<std::vector<std::string>, Case>> runs;
    for (auto& c : cases) {
        Settings st;
        st.title = c.piece.header.title, st.title_given = true;
        runs.push_back({pdf_lines(pdf_of(song_of(c.piece), st, d / "t.pdf")), c});
    }
    runs.push_back({pdf_lines(d / "typed.pdf"),
                    {Piece{},
                     {"HappyBirthdaytoYou", "1=C3/4Music:M.J.Hill,P.S.Hill"},
                     "5565175565215553176443121",
                     {"Hap-pybirth-daytoyou,hap-pybirth-daytoyou,hap-pybirth-daydearfriendhap-pybirth-daytoyou!"}}});
    for (auto& [lines, c] : runs) {
        ASSERT_GE(lines.size(), c.header.size());
        for (size_t i = 0; i < c.header.size(); ++i) EXPECT_EQ(lines[i], c.header[i]);
        // under the header: rows of digits, each followed by its verses
        std::string digits;
        std::vector<std::string> verses(c.verses.size());
        size_t verse = 0;
        for (size_t i = c.header.size(); i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l.find('/') != std::string::npos) continue;  // the page number
            bool words = false;
            for (unsigned char ch : l) words = words || ch >= 0x80 || isalpha(ch);
            if (!words) {
                digits += l;
                verse = 0;
                continue;
            }
            std::string t = l;
            if (t.size() > 2 && isdigit((unsigned char)t[0]) && t[1] == '.') t = t.substr(2);  // the verse number
            ASSERT_LT(verse, verses.size()) << l;
            verses[verse++] += t;
        }
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(verses, c.verses);
    }
}

}  // namespace

namespace {

// The browser draws the display list from its SVG text (no cairo there):
// librsvg's picture of that text is the PDF's page.
TEST(SheetEngraving, SvgTextShowsWhatCairoDraws) {
    Dir d;
    for (auto& e : examples()) {
        if (e.song.grid) continue;  // the demo songs are the same code path
        sheet::Layout l = sheet::layout_sheet(e.song.piece, sheet_options(e.song, e.settings));
        std::string svg = sheet::svg_of_pages(l, 0);
        write_bytes(d / "s.svg", std::vector<uint8_t>(svg.begin(), svg.end()));
        ASSERT_EQ(run({"rsvg-convert", "-d", "72", "-p", "72", d / "s.svg", "-o", d / "svg.png"}).status, 0);
        std::string pdf = pdf_of(e.song, e.settings, d / "s.pdf");
        ASSERT_EQ(run({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-gray", "-png", pdf, d / "pdf"}).status, 0);
        Gray a = gray(d / "svg.png"), b = gray(d / "pdf-1.png");
        ASSERT_EQ(a.w, b.w) << e.name;
        auto [differ, ink] = difference(a, b);
        EXPECT_LT(differ, 0.004) << e.name;
        EXPECT_GT(ink, 0.002) << e.name;
    }
}

}  // namespace
