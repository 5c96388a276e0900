#include "convert/sheet.h"

#include <cctype>
#include <cmath>

#include "convert/timeline.h"

namespace tbscore {

sheet::Options sheet_options(const Song& song, const Settings& st) {
    sheet::Options o;
    o.title = st.title;
    if (!st.title_given) {
        // a file's name: an 8.3 name in capitals reads as a word ("FRERE": "Frere")
        bool caps = !o.title.empty();
        for (char c : o.title) caps = caps && !std::islower((unsigned char)c) && (unsigned char)c < 0x80;
        if (caps)
            for (size_t i = 1; i < o.title.size(); ++i)
                if (std::isalpha((unsigned char)o.title[i - 1]))
                    o.title[i] = char(std::tolower((unsigned char)o.title[i]));
    }
    // The editor's speed as quarters a minute, for a grid or a speed that was given.
    if (song.piece.header.metronome.per_minute <= 0 && (song.grid || st.speed_given || song.piece.header.speed))
        o.per_minute = int(std::lround(60000.0 / quarter_ms(st.speed)));
    return o;
}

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
    if (r.ok && empty_piece(song.piece)) r.warnings.push_back("the score is empty: the sheet shows only its title");
    return r;
}

}  // namespace

bool book_pdf(const std::vector<Song>& songs, const std::vector<Settings>& settings, std::vector<uint8_t>& out,
              std::string& err, void (*progress)(size_t, size_t, const std::string&)) {
    std::vector<sheet::BookSong> book;
    for (size_t i = 0; i < songs.size(); ++i) {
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
