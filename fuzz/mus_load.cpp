// .MUS loading through the editor's own path: the file on drive C:, picked
// with the load dialog (F3's drive prompt and file list), then every page
// drawn. A file with the marker replaces as many bytes of the score as it
// holds (a whole file the whole score); any other file is refused and the
// score stays; the file itself and the drive's folder are left as they were.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/files/files_support.h"

using namespace files_test;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "load fault: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    testpc::PC pc;
    pc.c.write("X.MUS", file);
    Score old = pattern_score(3), expect = old;
    // The loader reads the file's bytes over the cells: an odd last byte
    // sets the low byte of the next cell only.
    if (size >= 2 && data[0] == 0xCD && data[1] == 0xAB)
        std::memcpy(expect.data(), data + 2, std::min(size - 2, sizeof expect));
    Score got{};
    with_editor(pc, [&] {
        write_score(old);
        pc.keys("Enter Enter Space");
        load();
        got = read_score();
        for (int p = 0; p < 24; p++) redraw(p);
    });
    if (got != expect) {
        for (size_t i = 0; i < got.size(); i++)
            if (got[i] != expect[i])
                fail("cell " + std::to_string(i) + " is " + std::to_string(got[i]) + ", the file says " +
                     std::to_string(expect[i]));
    }
    if (pc.c.read("X.MUS") != file) fail("the file changed");
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(pc.c.path())) n++, (void)e;
    if (n != 1) fail("the drive's folder holds " + std::to_string(n) + " entries");
    return 0;
}
