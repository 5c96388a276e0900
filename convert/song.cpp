// The song of a grid and the grid of a song, and the editor's own files as
// songs: what every reader and writer of the grid shares, apart from the
// table of formats (which names the writers that draw).
#include "convert/formats.h"

namespace tbscore {

Outcome read_mus_bytes(const std::vector<uint8_t>& bytes, const ReadOptions&, Song& out) {
    out = Song{};
    Outcome r = parse_mus(bytes, out.score);
    if (r.ok) song_of_grid(out);
    return r;
}

void song_of_grid(Song& song) {
    song.piece = piece_of_grid(song.score);
    song.piece.header.title = song.title;
    song.piece.header.speed = song.speed;
    song.grid = true;
}

Outcome song_grid(const Song& song, const Settings& st, Score& out) {
    if (song.grid) {
        out = song.score;
        Outcome r;
        r.ok = true;
        header_left_out(song.piece.header, r.warnings);
        return r;
    }
    GridOptions g;
    g.concert = st.concert;
    g.truncate = st.truncate;
    return grid_of_piece(song.piece, g, out);
}

}  // namespace tbscore
