// The sheet's layout: a piece in numbered notation set on A4 pages as a
// display list (text, lines, arcs, dots and circles at exact positions in
// points, y downwards). Nothing here draws: cairo draws the list for PDF,
// PNG and SVG (sheet_draw.cpp), the browser draws it as SVG text
// (svg_of_pages). No cairo or pango here: text is measured with the font's
// recorded advance widths (sheet_metrics.h).
#pragma once

#include <string>
#include <vector>

#include "convert/model.h"

namespace tbscore::sheet {

constexpr double kPageW = 595.28, kPageH = 841.89;  // A4 portrait in points
constexpr double kPageGap = 24;                      // between pages shown one below the other
constexpr const char* kFontFamily = "Noto Serif CJK SC";

enum class Kind : uint8_t { Text, Line, Arc, Dot, Circle };

// What an item shows (tests find items by it; a drawing may style by it).
enum class Role : uint8_t {
    Title, Subtitle, Credit, KeyMetre, Tempo,   // the header
    Digit, Accidental, Dash, DurationLine, OctaveDot, AugDot,
    Grace, GraceLine, GraceDot,
    BarLine, RepeatDot, Tie, Slur, Tuplet, Fermata, Breath,
    Volta, Jump, Words, TimeSig, KeyChange,
    Lyric, Hyphen, Melisma, VerseNumber,
    PageNumber, Contents,
};

struct Item {
    Kind kind = Kind::Text;
    Role role = Role::Digit;
    // Text: x0 its left end, y0 its baseline, x1 its right end.
    // Line: from (x0, y0) to (x1, y1). Arc: from (x0, y0) to (x1, y1),
    // bowing up by `h` at its middle (a cubic: control points a fifth of the
    // chord in from each end, 4/3 h up). Dot, Circle: centre (x0, y0).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double size = 0;  // Text: the font size in points; Dot, Circle: the radius
    double width = 0; // Line, Arc, Circle: the stroke width
    double h = 0;     // Arc: its height
    bool bold = false;
    std::string text;  // UTF-8
    // The note it belongs to (indices into the piece's measures and their
    // notes), -1 for none; an arc's second note; items of one sign share a group.
    int measure = -1, note = -1, measure2 = -1, note2 = -1;
    int group = -1;
};

struct Page {
    std::vector<Item> items;
};

// Where a note's digit was set (for tests, and the web page's cursor).
struct Placed {
    int measure = 0, note = 0;
    int page = 0, row = 0;
    double x = 0, y = 0;  // the digit's centre and its baseline
};

struct Row {
    int page = 0;
    double left = 0, right = 0, baseline = 0;
    int first = 0, last = 0;  // measures first..last
};

struct Layout {
    std::vector<Page> pages;
    std::vector<Placed> notes;  // every note and rest set (grace notes too), in order
    std::vector<Row> rows;
};

struct Options {
    std::string title;       // replaces the header's title when not empty
    int per_minute = 0;      // ♩ = N when the header has no metronome mark (0: none)
    int first_page = 1;      // the number of the first page (a songbook goes on counting)
    bool page_total = true;  // "2 / 5" at the foot; else the page's number alone
};

Layout layout_sheet(const Piece& p, const Options& o = {});

// A songbook: a contents page (titles and the pages they start on), then
// each song from a new page, pages numbered through the book.
struct BookSong {
    const Piece* piece = nullptr;
    Options options;  // the title and tempo; the numbering is the book's
};
// `progress` (may be null) hears of each song as it is set.
Layout layout_book(const std::vector<BookSong>& songs,
                   void (*progress)(size_t done, size_t total, const std::string& title) = nullptr);

// The box an item covers (its ink, as near as the metrics tell), for
// collision tests and for whoever picks items by position.
struct Box {
    double x0, y0, x1, y1;
};
Box item_box(const Item& it);

// The pages as one SVG document without cairo: one page (index >= 0) of
// A4 size, or all of them one below the other with kPageGap between (-1).
std::string svg_of_pages(const Layout& l, int page = -1);

}  // namespace tbscore::sheet
