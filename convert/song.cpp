// The song of a grid and the grid of a song: what every reader and writer
// of the grid shares, apart from the table of formats (which names the
// writers that draw).
#include "convert/formats.h"

namespace tbscore {

void song_of_grid(Song& song) {
    song.piece = piece_of_grid(song.score);
    song.piece.header.title = song.title;
    song.piece.header.speed = song.speed;
    song.grid = true;
}

Outcome song_grid(const Song& song, const Settings& st, Score& out, bool unstored) {
    if (song.grid || song.heard_cells) {
        out = song.score;
        Outcome r;
        if (song.heard_cells && !song.heard_grid_error.empty()) {
            r.error = song.heard_grid_error;
            return r;
        }
        r.ok = true;
        if (song.heard_cells) r.warnings = song.heard_grid_warnings;
        // A recording's cells are its sounding pitches, in 1=C's digits.
        if (song.heard_cells && unstored && !song.piece.measures.empty() &&
            song.piece.measures.front().key.fifths != 0) {
            const Measure& m = song.piece.measures.front();
            r.warnings.push_back("1=" + key_letter(m.key.fifths) +
                                 " is not kept on the editor's grid: it holds the sounding pitches in 1=C's digits "
                                 "(the text, the sheet and MusicXML are in 1=" + key_letter(m.key.fifths) + ")");
        }
        Header h = song.piece.header;
        if (song.heard_cells && !h.speed) h.speed = st.speed;
        if (unstored) header_left_out(h, r.warnings);
        return r;
    }
    GridOptions g;
    g.concert = st.concert;
    g.truncate = st.truncate;
    g.unstored = unstored;
    return grid_of_piece(song.piece, g, out);
}

}  // namespace tbscore
