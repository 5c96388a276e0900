// .MUS out: the song's cells, or the music laid onto the grid with every
// change and everything the grid cannot hold said.
#include "convert/formats.h"

namespace tbscore {

Outcome write_mus(const Song& song, const Settings& st, std::vector<uint8_t>& out) {
    Score s;
    Outcome r = song_grid(song, st, s);
    if (r.ok) out = mus_bytes(s);
    return r;
}

}  // namespace tbscore
