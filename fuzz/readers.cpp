// tbconv's readers on any bytes: either a score or a clear error, never both;
// a jianpu text that reads writes back as text that reads to the same score.
#include <cstdio>
#include <cstdlib>

#include "convert/formats.h"

using namespace tbscore;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "reader fault: %s %s\n", what, detail.c_str());
    std::abort();
}

void check(const Outcome& r) {
    if (r.ok && !r.error.empty()) fail("ok with an error:", r.error);
    if (!r.ok && r.error.empty()) fail("failed without a message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    ReadOptions opt;
    // The last byte's low bit picks keeping the first bars of a long piece.
    opt.truncate = size && (data[size - 1] & 1);
    Song song;
#if defined(FUZZ_READER_mus)
    Outcome r = parse_mus(bytes, song.score);
    check(r);
    if (r.ok) {
        // Whole: what was read is what the file's cells say.
        Score again;
        std::vector<uint8_t> out = mus_bytes(song.score);
        Outcome r2 = parse_mus(out, again);
        if (!r2.ok || !(again == song.score)) fail("written score does not read back");
    }
#elif defined(FUZZ_READER_text)
    Outcome r = read_text(bytes, opt, song);
    check(r);
    if (r.ok) {
        Settings st;
        if (!song.title.empty()) st.title = song.title, st.title_given = true;
        if (song.speed) st.speed = song.speed, st.speed_given = true;
        std::vector<uint8_t> text;
        Outcome w = write_text(song, st, text);
        if (!w.ok) fail("writer refused a score it read:", w.error);
        Song back;
        Outcome r2 = read_text(text, opt, back);
        check(r2);
        if (!r2.ok) fail("written text does not read:", r2.error + "\n" + std::string(text.begin(), text.end()));
        if (!(back.score == song.score))
            fail("written text reads to another score:", std::string(text.begin(), text.end()));
    }
#elif defined(FUZZ_READER_musicxml)
    check(read_musicxml(bytes, opt, song));
#elif defined(FUZZ_READER_midi)
    check(read_midi(bytes, opt, song));
#else
#error "which reader?"
#endif
    return 0;
}
