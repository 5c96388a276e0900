// .MUS in: the editor's cells as they are, and the music they hold.
#include "convert/formats.h"

namespace tbscore {

Outcome read_mus_bytes(const std::vector<uint8_t>& bytes, const ReadOptions&, Song& out) {
    out = Song{};
    Outcome r = parse_mus(bytes, out.score);
    if (r.ok) song_of_grid(out);
    return r;
}

}  // namespace tbscore
