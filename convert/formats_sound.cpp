// A recorded melody as an input: heard by the transcriber as music in its
// own key and metre and as the editor's cells, every change made a
// warning, what was heard kept for --report.
#include "convert/formats.h"
#include "convert/sound_module.h"

namespace tbscore {

namespace {

TranscribeOptions options_of(const ReadOptions& opt) {
    TranscribeOptions o;
    o.speed = opt.speed;
    o.truncate = opt.truncate;
    o.force = opt.force;
    return o;
}

Outcome song_of_heard(const TranscribeResult& t, const std::string& report, Song& out);

}  // namespace

Outcome read_sound(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out) {
    out = Song{};
    TranscribeResult t;
    std::string report;
    Outcome r;
    if (!hear_with_module(bytes, options_of(opt), t, report, r.error)) return r;
    return song_of_heard(t, report, out);
}

Outcome read_sound_file(int fd, const ReadOptions& opt, Song& out) {
    out = Song{};
    TranscribeResult t;
    std::string report;
    Outcome r;
    if (!hear_file_with_module(fd, options_of(opt), t, report, r.error)) return r;
    return song_of_heard(t, report, out);
}

namespace {

Outcome song_of_heard(const TranscribeResult& t, const std::string& report, Song& out) {
    Outcome r;
    r.ok = t.ok;
    r.error = t.error;
    for (auto& c : t.changes) r.warnings.push_back(c);
    out.heard = report;  // a refused take's report too: what was heard, and where it was unclear
    if (!t.ok) return r;
    out.speed = t.speed;
    out.score = t.score;
    song_of_grid(out);
    // Other music than tonebook's own playback (recognised by its timing,
    // whose cells are the music): the piece is the music as written, in
    // the key and metre heard, for the writers of written music (sheet,
    // text, MusicXML, MIDI); the cells stay the grid's own reading of the
    // same notes (concert pitch, bars of up to six cells, no note struck
    // again at a bar line), which the grid's writers take as they are.
    // The grid's speed is how its cells play; the music keeps the tempo
    // heard (its metronome mark) for its own writers.
    if (t.timing != "played") {
        out.piece = t.piece;
        out.grid = false;
        out.heard_cells = true;
        out.speed = 0;
        out.heard_speed = t.speed;
        for (auto& c : t.grid_changes) out.heard_grid_warnings.push_back(c);
        out.heard_grid_error = t.grid_error;
    } else {
        for (auto& c : t.grid_changes) r.warnings.push_back(c);
    }
    return r;
}

}  // namespace

}  // namespace tbscore
