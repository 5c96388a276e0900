/*
 * Makes the printed sheet of one song or of a whole book. Both ways run in the same order: sheet
 * options from the song and its settings, a layout from those, then draw_sheet, which fills out
 * with the finished file. The single-song functions differ only in the kind they pass on.
 */
#include "convert/sheet.h"

#include <cctype>
#include <cmath>

#include "convert/timeline.h"

namespace tbscore {

namespace {

bool empty_piece(const Piece& p) {
    for (auto& m : p.measures)
        if (!m.notes.empty()) return false;
    return true;
}

Outcome write_sheet(const Song& song, const Settings& st, SheetKind kind, std::vector<uint8_t>& out) {
    Outcome r;
    sheet::Options o = sheet_options(song, st);
    sheet::Layout l = sheet::layout_sheet(song.piece, o);
    r.ok = draw_sheet(l, kind, o.title, out, r.error);
    // An empty score still succeeds; the warning waits for a good drawing, so it never accompanies
    // an error.
    if (r.ok && empty_piece(song.piece)) r.warnings.push_back("the score is empty: the sheet shows only its title");
    return r;
}

}  // namespace

bool book_pdf(const std::vector<Song>& songs, const std::vector<Settings>& settings, std::vector<uint8_t>& out,
              std::string& err, void (*progress)(size_t, size_t, const std::string&)) {
    std::vector<sheet::BookSong> book;
    for (size_t i = 0; i < songs.size(); ++i) {
        // settings needs an entry for each song, paired by index; the piece is pointed to, not
        // copied.
        sheet::BookSong b;
        b.piece = &songs[i].piece;
        b.options = sheet_options(songs[i], settings[i]);
        book.push_back(b);
    }
    sheet::Layout l = sheet::layout_book(book, progress);
    return draw_sheet(l, SheetKind::Pdf, "", out, err);
}

Outcome write_sheet_pdf(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    return write_sheet(song, st, SheetKind::Pdf, out);
}
Outcome write_sheet_svg(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    return write_sheet(song, st, SheetKind::Svg, out);
}
Outcome write_sheet_png(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    return write_sheet(song, st, SheetKind::Png, out);
}

}  // namespace tbscore
