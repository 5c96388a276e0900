// The printed sheet, read back by poppler (pdftotext, pdfinfo, pdftoppm)
// and librsvg: the score's digits in order, the pages the layout rule
// gives, and the same picture in all three formats.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/convert/pictures.h"
#include "tests/convert/tools.h"

using namespace tbtest;
using tbscore::Score;

namespace {

// The sheet's cells as text: digits, "0" for rests, "♯" before sharps.
std::string cells_text(const Score& s) {
    std::string t;
    for (int p = 0; p < 24; ++p)
        for (int b = 0; b < 12; ++b)
            for (int sl = 0; sl < 6; ++sl) {
                uint16_t v = s.at(p, b, sl);
                if (v == 0 || v == 0x10) continue;
                if ((v & 0x80) && (v & 7)) t += "\u266F";
                t += char('0' + ((v & 0x30) && (v & 7) ? (v & 7) : 0));
            }
    return t;
}

// What pdftotext finds of the cells: the digits and sharps of every line
// but the key and tempo line and the page numbers.
std::string pdf_cells(const std::string& pdf) {
    Ran r = run({"pdftotext", "-raw", pdf, "-"});
    std::stringstream ss(r.out);
    std::string line, t;
    bool title = true;
    while (std::getline(ss, line)) {
        if (title) {  // the first line is the title
            title = false;
            continue;
        }
        if (line.find("1=C") != std::string::npos || line.find("/") != std::string::npos ||
            line.find("\u2669") != std::string::npos)
            continue;
        for (size_t i = 0; i < line.size(); ++i) {
            if (isdigit((unsigned char)line[i])) t += line[i];
            else if (line.compare(i, 3, "\u266F") == 0) t += "\u266F", i += 2;
        }
    }
    return t;
}

int pdf_pages(const std::string& pdf) {
    Ran r = run({"pdfinfo", pdf});
    auto at = r.out.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 6));
}

// n rows of four bars, one note each, counted on the editor's pages.
Score rows(int n) {
    Score s;
    for (int r = 0; r < n; ++r)
        for (int b = 0; b < 4; ++b) s.at(r / 3, 4 * (r % 3) + b, 0) = uint16_t(0x21 + (r + b) % 7);
    return s;
}

TEST(Sheet, PdfHoldsTheCellsInOrderOnThePagesTheRuleGives) {
    Score mixed;
    const uint16_t bar0[] = {0x21, 0x10, 0x65, 0x66, 0x20, 0x60}, bar1[] = {0x11, 0x37, 0xA4, 0xD5, 0xB6, 0x10};
    for (int i = 0; i < 6; ++i) mixed.at(0, 0, i) = bar0[i], mixed.at(0, 5, i) = bar1[i];
    mixed.at(4, 11, 2) = 0x27;  // a bar on a later page; the pages between are empty
    Score full;
    for (auto& c : full.cells) c = 0x25;
    struct Case {
        const char* what;
        Score score;
        int pages;
    };
    const Case cases[] = {
        {"marks of every kind", mixed, 1}, {"one row", rows(1), 1},       {"twelve rows", rows(12), 1},
        {"thirteen rows", rows(13), 1},  {"288 bars of one note", rows(72), 2},    {"all 72 rows", full, 6},
    };
    Dir d;
    for (auto& c : cases) {
        write_score(d / "SONG.MUS", c.score);
        Ran r = run({app("tbconv"), d / "SONG.MUS", "-o", d / "s.pdf", "--title", "送别 Farewell"});
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(pdf_pages(d / "s.pdf"), c.pages) << c.what;
        EXPECT_EQ(pdf_cells(d / "s.pdf"), cells_text(c.score)) << c.what;
        Ran t = run({"pdftotext", "-layout", d / "s.pdf", "-"});
        EXPECT_NE(t.out.find("送别 Farewell"), std::string::npos) << c.what;
        EXPECT_NE(t.out.find("1=C"), std::string::npos) << c.what;
        EXPECT_NE(t.out.find("\u2669 = 118"), std::string::npos) << c.what;  // a quarter of 508 ms
        std::string packed;  // the page numbers, spaces aside
        for (char ch : t.out) if (ch != ' ') packed += ch;
        EXPECT_NE(packed.find(std::to_string(c.pages) + "/" + std::to_string(c.pages)), std::string::npos)
            << c.what;
    }
}

TEST(Sheet, SvgAndPngShowWhatThePdfShows) {
    Dir d;
    Score s;  // two pages: sixty bars of six quarters
    for (int i = 0; i < 5 * 72; ++i) s.cells[size_t(i)] = uint16_t(0x21 + i % 7);
    s.at(0, 0, 1) = 0xE4;
    s.at(0, 0, 2) = 0x53;
    s.at(0, 0, 3) = 0x10;
    write_score(d / "SONG.MUS", s);
    for (const char* out : {"s.pdf", "s.svg", "s.png"}) {
        Ran r = run({app("tbconv"), d / "SONG.MUS", "-o", d / out});
        ASSERT_EQ(r.status, 0) << out << r.err;
    }
    // Two A4 pages, one below the other, at 150 dpi: 1241 wide.
    Gray png = gray(d / "s.png");
    ASSERT_EQ(png.w, 1241u);
    ASSERT_GT(png.h, 2 * 1754u);
    ASSERT_EQ(run({"rsvg-convert", "-d", "150", "-p", "150", d / "s.svg", "-o", d / "svg.png"}).status, 0);
    ASSERT_EQ(run({"pdftoppm", "-r", "150", "-png", d / "s.pdf", d / "pdf"}).status, 0);
    Gray svg = gray(d / "svg.png"), page1 = gray(d / "pdf-1.png"), page2 = gray(d / "pdf-2.png");
    ASSERT_EQ(svg.h, png.h);
    auto [differ, dark] = difference(png, svg);
    EXPECT_LT(differ, 0.002);
    EXPECT_GT(dark, 0.002);  // there is a score on it
    auto [differ1, dark1] = difference(page1, png);
    EXPECT_LT(differ1, 0.002);
    EXPECT_GT(dark1, 0.002);
    // The second page lies below the first, after the gap between them.
    Gray lower = png;
    size_t skip = size_t(png.w) * size_t(std::lround((841.89 + 24) * 150 / 72));
    lower.px.erase(lower.px.begin(), lower.px.begin() + long(skip));
    lower.h -= unsigned(skip / png.w);
    EXPECT_LT(difference(page2, lower).first, 0.002);
}

// A sheet drawn again and again, six at a time, always ends well: with
// status 0, nothing on stderr (the leak checker's neither: the drawing
// libraries' own leaks are known to it) and a whole picture. (The fonts' caches
// were once torn down at exit while pango's font thread still held them:
// some runs of a busy machine aborted inside cairo.)
TEST(Sheet, ManySheetsInARowAllEndWell) {
    Dir d;
    Score s;
    for (int b = 0; b < 12; ++b) s.at(0, b, 0) = uint16_t(0x21 + b % 7);
    write_score(d / "SONG.MUS", s);
    std::string one = quote(app("tbconv")) + " " + quote(d / "SONG.MUS") + " -o " + quote(d.path()) +
                      "/$0.svg 2>" + quote(d.path()) + "/$0.err || echo $0";
    // As a user runs it: without the tests' leak settings, whose slower
    // allocations hid the abort.
    Ran r = run({"env", "-u", "LSAN_OPTIONS", "sh", "-c", "seq 200 | xargs -P 6 -n 1 sh -c " + quote(one)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "runs that failed";
    int whole = 0;
    for (int i = 1; i <= 200; ++i) {
        std::string err = read_text(d / (std::to_string(i) + ".err"));
        EXPECT_EQ(err, "") << "run " << i;
        whole += read_text(d / (std::to_string(i) + ".svg")).find("</svg>") != std::string::npos;
    }
    EXPECT_EQ(whole, 200);
    // And all three kinds, as a run by hand without the tests' settings.
    for (const char* out : {"s.pdf", "s.svg", "s.png"}) {
        Ran k = run({"env", "-u", "LSAN_OPTIONS", app("tbconv"), d / "SONG.MUS", "-o", d / out});
        EXPECT_EQ(k.status, 0) << out;
        EXPECT_EQ(k.err, "") << out;
    }
}

}  // namespace

namespace {

std::string page_text(const std::string& pdf, int page) {
    return run({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"}).out;
}

TEST(Songbook, SongsOfEveryKindEachFromANewPageAfterTheContents) {
    Dir d;
    Score one;
    for (int b = 0; b < 4; ++b) one.at(0, b, 0) = uint16_t(0x21 + b);
    write_score(d / "ONE.MUS", one);
    std::string songs = std::string(TB_SOURCE_DIR) + "/songs/";
    std::string xml = std::string(TB_SOURCE_DIR) + "/tests/convert/data/scale.musicxml";
    Ran r = run({app("tbconv"), songs + "MOLIHUA.TXT", xml, d / "ONE.MUS", songs + "FRERE.TXT", "-o", d / "book.pdf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // four songs: a line of progress for each as it is set (not a terminal)
    EXPECT_NE(r.err.find("setting song 4 of 4"), std::string::npos) << r.err;
    int pages = pdf_pages(d / "book.pdf");
    ASSERT_GE(pages, 5);
    // the contents: each title with the page it starts on, in order, and that page begins with it
    std::string contents = page_text(d / "book.pdf", 1);
    const char* titles[] = {"茉莉花 Mo Li Hua", "Scale with sharps", "One", "Frère Jacques"};
    int last_page = 1;
    std::stringstream ss(contents);
    std::string line;
    std::vector<std::pair<std::string, int>> entries;
    while (std::getline(ss, line)) {
        auto end = line.find_last_not_of(' ');
        auto sp = line.find_last_of(' ', end);
        if (end == std::string::npos || sp == std::string::npos || !isdigit((unsigned char)line[end]) ||
            line.find(". .") == std::string::npos)
            continue;  // not an entry with its leaders
        entries.push_back({line, std::stoi(line.substr(sp + 1))});
    }
    ASSERT_EQ(entries.size(), 4u) << contents;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GT(entries[i].second, last_page) << entries[i].first;
        last_page = entries[i].second;
        EXPECT_NE(entries[i].first.find(titles[i]), std::string::npos) << entries[i].first;
        std::string first = page_text(d / "book.pdf", entries[i].second);
        EXPECT_NE(first.find(titles[i]), std::string::npos) << first;
    }
    EXPECT_LE(last_page, pages);
}

TEST(Songbook, ALongBookHasContentsOverTwoPages) {
    Dir d;
    std::vector<std::string> args{app("tbconv")};
    for (int i = 0; i < 40; ++i) args.push_back(std::string(TB_SOURCE_DIR) + "/songs/FRERE.MUS");
    args.insert(args.end(), {"-o", d / "book.pdf"});
    Ran r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("setting song 40 of 40"), std::string::npos);
    EXPECT_EQ(pdf_pages(d / "book.pdf"), 42);  // two pages of contents, a page a song
    std::string second = page_text(d / "book.pdf", 2);
    EXPECT_NE(second.find(". 42"), std::string::npos) << second;  // the last song on the last page
    EXPECT_NE(page_text(d / "book.pdf", 42).find("Frere"), std::string::npos);
}

TEST(Songbook, SeveralInputsMakeOnlyAPdf) {
    Dir d;
    std::string songs = std::string(TB_SOURCE_DIR) + "/songs/";
    for (const char* out : {"book.mid", "book.svg", "book.png", "book.txt"}) {
        Ran r = run({app("tbconv"), songs + "FRERE.TXT", songs + "TWINKLE.MUS", "-o", d / out});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_NE(r.err.find("songbook"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(d / out)) << out;
    }
    Ran p = run({app("tbconv"), songs + "FRERE.TXT", songs + "TWINKLE.MUS", "--pages", d / "pages"});
    EXPECT_EQ(p.status, 2);
    // a song that cannot be read: nothing written, the old file kept
    write_bytes(d / "book.pdf", {'o', 'l', 'd'});
    write_bytes(d / "BAD.MUS", {1, 2, 3});
    Ran b = run({app("tbconv"), songs + "FRERE.TXT", d / "BAD.MUS", "-o", d / "book.pdf"});
    EXPECT_EQ(b.status, 1);
    EXPECT_NE(b.err.find("BAD.MUS"), std::string::npos) << b.err;
    EXPECT_EQ(read_text(d / "book.pdf"), "old");
    // nor over one of its songs
    std::string text = read_text(songs + "FRERE.TXT");
    write_bytes(d / "FRERE.TXT", std::vector<uint8_t>(text.begin(), text.end()));
    std::filesystem::create_symlink(d / "FRERE.TXT", d / "linked.pdf");
    Ran o = run({app("tbconv"), songs + "TWINKLE.MUS", d / "FRERE.TXT", "-o", d / "linked.pdf"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(read_text(d / "FRERE.TXT"), text);
}

}  // namespace
