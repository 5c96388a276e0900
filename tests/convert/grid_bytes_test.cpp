// A score that holds no more than the grid comes out of the model as
// tbconv always wrote it: the songs' MusicXML and MIDI files, byte for byte
// (written by tbconv before the model; tests/convert/data/grid_bytes).
#include <gtest/gtest.h>

#include "tests/convert/tools.h"

using namespace tbtest;

namespace {

TEST(GridBytes, SongsComeOutAsBefore) {
    const std::string songs = std::string(TB_SOURCE_DIR) + "/songs/";
    const std::string fixtures = std::string(TB_SOURCE_DIR) + "/tests/convert/data/grid_bytes/";
    Dir d;
    for (const char* song : {"FRERE", "MARYLAMB", "MOLIHUA", "ODETOJOY", "TWINKLE"}) {
        struct Out {
            const char* name;
            std::vector<std::string> args;
        };
        const Out outs[] = {{".musicxml", {}}, {".mid", {}}, {".played.mid", {"--timing", "played"}}};
        for (auto& o : outs) {
            std::string out = d / (std::string(song) + o.name);
            std::vector<std::string> argv = {app("tbconv"), songs + song + ".MUS", "-o", out};
            argv.insert(argv.end(), o.args.begin(), o.args.end());
            Ran r = run(argv);
            ASSERT_EQ(r.status, 0) << song << o.name << ": " << r.err;
            // The title is the file's name: the input's, as before.
            EXPECT_EQ(read_text(out), read_text(fixtures + song + o.name)) << song << o.name;
        }
    }
}

}  // namespace
