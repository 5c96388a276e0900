/*
 * Turns a score file's bytes into the grid of cells and back. read_mus fetches the bytes and hands
 * them to parse_mus, which checks the marker before it fills the cells; mus_bytes is the reverse.
 * write_file_atomic knows nothing of scores and puts whatever bytes it gets through an OutputFile.
 */
#include "convert/score.h"

#include "convert/input.h"
#include "convert/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tbscore {

// The degree test keeps holds and rests out: 0x10 has octave 1 but degree 0. 0xA5 passes as sharp,
// octave 2, degree 5.
bool is_note(uint16_t v) {
    if (v & ~0xF7u) return false;
    int oct = octave_of(v), deg = degree_of(v);
    return oct >= 1 && deg >= 1;
}

bool is_editor_value(uint16_t v) {
    return v == kEmpty || v == kHold || v == kRest || v == kShortRest || is_note(v);
}

bool Score::page_empty(int page) const {
    // Any nonzero cell counts, a hold or a rest too.
    for (int i = 0; i < kBars * kSlots; ++i)
        if (cells[72 * page + i]) return false;
    return true;
}

bool Score::bar_empty(int page, int bar) const {
    for (int s = 0; s < kSlots; ++s)
        if (at(page, bar, s)) return false;
    return true;
}

ReadResult parse_mus(const std::vector<uint8_t>& b, Score& out) {
    ReadResult r;
    out = Score{};
    if (b.size() < 2 || (b[0] | b[1] << 8) != kMarker) {
        r.error = "not a tonebook score (no 0xABCD marker at its start)";
        return r;
    }
    // An odd length fills half a cell: with 5 bytes n is 3, so cell 1 gets its low byte and keeps
    // 0 above it.
    size_t n = std::min(b.size() - 2, size_t(2 * kCells));
    for (size_t i = 0; i < n; ++i) {
        uint16_t& c = out.cells[i / 2];
        c = i % 2 ? uint16_t((c & 0x00FF) | b[2 + i] << 8) : uint16_t((c & 0xFF00) | b[2 + i]);
    }
    if (b.size() < kFileBytes)
        r.warnings.push_back("short file (" + std::to_string(b.size()) + " of " +
                             std::to_string(kFileBytes) + " bytes): only the cells it holds are read");
    else if (b.size() > kFileBytes)
        r.warnings.push_back("bytes after the first " + std::to_string(kFileBytes) + " are ignored");
    r.ok = true;
    return r;
}

ReadResult read_mus(const std::string& path, Score& out) {
    std::vector<uint8_t> bytes;
    ReadResult r;
    // A failed read leaves out as it was, while a wrong marker empties it.
    if (!read_input(path, kMusLimit, bytes, r.error, "a score")) return r;
    return parse_mus(bytes, out);
}

std::vector<uint8_t> mus_bytes(const Score& s) {
    std::vector<uint8_t> b(kFileBytes);
    b[0] = kMarker & 0xFF;
    b[1] = kMarker >> 8;
    for (int i = 0; i < kCells; ++i) {
        b[2 + 2 * i] = s.cells[i] & 0xFF;
        b[3 + 2 * i] = s.cells[i] >> 8;
    }
    return b;
}

bool write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string& err) {
    OutputFile f;
    return f.open(path, err) && f.write(bytes.data(), bytes.size(), err) && f.commit(err);
}

}  // namespace tbscore
