// A recorded melody as an input: heard by the transcriber, every change
// made to fit the grid a warning, what was heard kept for --report.
#include "convert/formats.h"
#include "convert/transcribe.h"

namespace tbscore {

Outcome read_sound(const std::vector<uint8_t>& bytes, const ReadOptions& opt, Song& out) {
    out = Song{};
    TranscribeOptions o;
    o.speed = opt.speed;
    o.truncate = opt.truncate;
    TranscribeResult t = transcribe_bytes(bytes, o);
    Outcome r;
    r.ok = t.ok;
    r.error = t.error;
    for (auto& c : t.changes) r.warnings.push_back(c);
    if (!t.ok) return r;
    out.score = t.score;
    out.speed = t.speed;
    song_of_grid(out);
    out.heard = transcription_report(t);
    return r;
}

}  // namespace tbscore
