// The sheet of a long melody, as tbconv sets and draws it, and the same
// melody as LilyPond input (a plain staff score) for the reference beside it.
//   sheet_bench NOTES OUT.pdf [OUT.ly]
// bench/sheet_rows.sh times whole runs of it and of lilypond.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "convert/model.h"
#include "convert/sheet.h"

using namespace tbscore;

namespace {

// A melody in 4/4 of quarters, eighth pairs, a dotted quarter and eighth,
// four sixteenths and half notes, steps and small leaps inside two octaves:
// the same every run.
Piece melody(int count) {
    Piece p;
    p.header.title = "Bench melody";
    p.header.metronome.per_minute = 96;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int pitch = 7;  // steps from the low 1: 0..14
    int made = 0;
    while (made < count) {
        Measure m;
        m.time = {4, 4};
        m.number = int(p.measures.size()) + 1;
        m.time_shown = m.key_shown = p.measures.empty();
        for (int beat = 0; beat < 4 && made < count;) {
            int shape = int(next() % 6);
            if (shape == 4 && beat > 2) shape = 0;
            if (shape == 5 && beat > 1) shape = 0;
            std::vector<std::pair<int, int>> notes;  // base, dots
            if (shape == 0) notes = {{kQuarter, 0}};
            if (shape == 1) notes = {{kEighth, 0}, {kEighth, 0}};
            if (shape == 2) notes = {{k16th, 0}, {k16th, 0}, {k16th, 0}, {k16th, 0}};
            if (shape == 3) notes = {{kEighth, 1}, {k16th, 0}};
            if (shape == 4) notes = {{kHalf, 0}};
            if (shape == 5) notes = {{kQuarter, 1}, {kEighth, 0}, {kHalf, 0}};
            for (auto [base, dots] : notes) {
                pitch = std::max(0, std::min(14, pitch + int(next() % 5) - 2));
                Note n;
                n.degree = pitch % 7 + 1;
                n.octave = pitch / 7 - 1;
                n.base = base, n.dots = dots;
                m.notes.push_back(n);
                ++made;
            }
            beat += shape == 4 ? 2 : shape == 5 ? 4 : 1;
        }
        p.measures.push_back(m);
    }
    p.measures.back().right = BarStyle::Final;
    return p;
}

std::string lilypond(const Piece& p) {
    static const char* names[7] = {"c", "d", "e", "f", "g", "a", "b"};
    std::string s = "\\version \"2.24.0\"\n\\header { title = \"Bench melody\" tagline = ##f }\n"
                    "\\score { { \\time 4/4 \\tempo 4 = 96\n";
    for (auto& m : p.measures) {
        Ratio filled(0);
        for (auto& n : m.notes) {
            s += names[n.degree - 1];
            s += n.octave < 0 ? "" : n.octave == 0 ? "'" : "''";
            s += std::to_string(1 << n.base);
            for (int d = 0; d < n.dots; ++d) s += ".";
            s += " ";
            filled += note_length(p, n);
        }
        if (filled < Ratio(1)) s += "r" + std::to_string(int((Ratio(1) - filled).den / (Ratio(1) - filled).num)) + " ";
        s += "|\n";
    }
    s += "\\bar \"|.\" } \\layout { } }\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: sheet_bench NOTES OUT.pdf [OUT.ly]\n");
        return 2;
    }
    Piece p = melody(atoi(argv[1]));
    if (argc > 3) std::ofstream(argv[3]) << lilypond(p);
    Song song;
    song.piece = p;
    Settings st;
    st.title = p.header.title, st.title_given = true;
    std::vector<uint8_t> out;
    Outcome r = write_sheet_pdf(song, st, out);
    if (!r.ok) {
        fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return 0;
}
