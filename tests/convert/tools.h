// Running tbconv, tonebook and the outside readers (midicsv, timidity, ...)
// as a user would, from the build tree.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/score.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace tbtest {

inline std::string app(const std::string& name) { return std::string(TB_BUILD_DIR) + "/apps/" + name; }

using testpc::quote;
using testpc::Ran;
using Dir = testpc::TempDir;

// Runs a program with arguments; captures its standard output and error.
// Under the leak checker, the leaks inside fontconfig and cairo are known
// and not ours (lsan.supp).
inline Ran run(const std::vector<std::string>& argv) {
    return testpc::run(argv, {{}, {"LSAN_OPTIONS=suppressions=" TB_SOURCE_DIR
                                   "/tests/convert/lsan.supp:fast_unwind_on_malloc=0"}});
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    // The temporary stream closes at the end of this statement, so a program started next finds
    // the whole file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Returns the bytes unchanged; a file that cannot be opened reads as an empty string.
inline std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void write_score(const std::string& path, const tbscore::Score& s) { write_bytes(path, tbscore::mus_bytes(s)); }

// A MIDI file as midicsv reads it: its division, first tempo and notes.
struct MidiNote {
    // off is -1 while the note still sounds.
    long on, off;  // ticks
    int key;
};
struct Midi {
    int division = 0;
    long tempo = 0;
    std::vector<MidiNote> notes;
    std::vector<std::string> rows;  // every row, for other looks
    long end = -1;                  // the End_track tick
};

// Blanks after the commas are dropped: "2, 0, Note_on_c, 0, 60, 90" gives "Note_on_c" as field 2
// and "60" as field 4.
inline std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, ',')) {
        size_t a = x.find_first_not_of(' ');
        f.push_back(a == std::string::npos ? "" : x.substr(a));
    }
    return f;
}

inline Midi read_midi(const std::string& path) {
    Midi m;
    Ran r = run({"midicsv", path});
    // When midicsv fails the result has no notes, so callers should check for that before
    // comparing.
    if (r.status != 0) return m;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        m.rows.push_back(line);
        auto f = split_csv(line);
        if (f.size() < 3) continue;
        long t = std::stol(f[1]);
        if (f[2] == "Header") m.division = std::stoi(f[5]);
        else if (f[2] == "Tempo" && !m.tempo) m.tempo = std::stol(f[3]);
        else if (f[2] == "End_track") m.end = t;
        else if (f[2] == "Note_on_c" || f[2] == "Note_off_c") {
            int key = std::stoi(f[4]), vel = std::stoi(f[5]);
            // In MIDI a note-on with velocity 0 ends a note, so it takes the other branch.
            if (f[2] == "Note_on_c" && vel > 0) {
                m.notes.push_back({t, -1, key});
            } else {
                // Closes the earliest note of this key that is still open. Notes keep the order of
                // their starts, and channels are not told apart.
                for (auto& n : m.notes)
                    if (n.key == key && n.off < 0) {
                        n.off = t;
                        break;
                    }
            }
        }
    }
    return m;
}

// The speaker's timeline that tonebook's --audio-trace writes.
struct Tone {
    uint64_t start, dur;
    uint32_t divisor;
};

inline std::vector<Tone> read_trace(const std::string& path) {
    std::vector<Tone> t;
    std::stringstream ss(read_text(path));
    std::string line;
    std::getline(ss, line);  // header
    while (std::getline(ss, line)) {
        Tone x;
        double hz;
        if (sscanf(line.c_str(), "%lu\t%lu\t%u\t%lf", &x.start, &x.dur, &x.divisor, &hz) == 4) t.push_back(x);
    }
    return t;
}

// The speaker's divisor for a MIDI key: equal temperament rounded to whole
// hertz as the player's table has it, low C (131 Hz) being key 48.
inline uint32_t divisor_of_key(int key) {
    static const int hz[36] = {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247,
                               262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494,
                               523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 988};
    return key >= 48 && key < 84 ? 1193180u / uint32_t(hz[key - 48]) : 0;
}

}  // namespace tbtest
