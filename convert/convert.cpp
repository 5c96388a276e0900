/*
 * Applies a request to a song once a reader has filled it and before a writer takes it.
 * prepare_song edits the song in place and returns the settings to hand on with it; for title and
 * speed the request comes first, then the input, then a default.
 */
#include "convert/convert.h"

namespace tbscore {

std::string base_name(const std::string& path) {
    auto slash = path.rfind('/');
    std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = b.rfind('.');
    // Only the last extension goes, so "a.b.mid" gives "a.b"; a name that starts with its only dot
    // stays whole.
    return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

Settings prepare_song(Song& song, const Request& rq, const std::string& input_path) {
    if (!rq.title.empty()) song.title = rq.title, song.piece.header.title = rq.title;
    // A recording's music keeps the tempo heard: its speed is the grid's.
    const bool heard = song.heard_speed != 0;
    if (rq.speed && !heard) song.piece.header.speed = rq.speed;
    if (rq.transpose) {
        transpose(song.piece, rq.transpose);
        song.grid = song.heard_cells = false;  // the cells are no longer the music
    }

    Settings st;
    st.concert = rq.concert;
    st.truncate = rq.truncate;
    st.speed = rq.speed ? rq.speed : song.speed ? song.speed : song.heard_speed ? song.heard_speed : 44;
    st.timing = rq.timing;
    st.title = !rq.title.empty() ? rq.title : !song.title.empty() ? song.title : base_name(input_path);
    st.title_given = !rq.title.empty() || !song.title.empty();
    st.speed_given = (rq.speed || song.speed) && !heard;

    return st;
}

}  // namespace tbscore
