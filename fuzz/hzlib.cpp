// The hanzi libraries on a booted machine: any bytes as zk40.ind, zk40.dat
// and zk24.dat on drive C:, opened, looked up and drawn as the title does,
// and 24-dot records copied into a small library. Before and after, a
// snapshot of the whole machine memory (fuzz/snapshot.h); the libraries on
// C: and the data folder's own are left as they were, and the small library
// grows by one record and one code per copy.
//
// Input: a flag byte (bit 0: records by index rather than by code), the
// lengths of zk40.ind and zk40.dat (little-endian words, cut to what is
// there), a code to look up and copy besides the title's (a word), then the
// bytes of zk40.ind, zk40.dat and, the rest, zk24.dat.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/snapshot.h"
#include "pcxherc/pcxherc.h"
#include "tests/support/pc_fixture.h"
#include "title/title.h"
#include "tool/tool.h"

namespace {

using Context = dosrt::Context<tt, tk, ih>;
constexpr size_t HEAD = 7;
const char* const LIBS[3] = {"zk40.ind", "zk40.dat", "zk24.dat"};

uint16_t word(const uint8_t* d) { return uint16_t(d[0] | d[1] << 8); }

std::string read_host(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "hzlib fault: %s\n", why.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEAD) return -1;
    static const std::string shipped[3] = {read_host(testpc::data_dir() + "/" + LIBS[0]),
                                           read_host(testpc::data_dir() + "/" + LIBS[1]),
                                           read_host(testpc::data_dir() + "/" + LIBS[2])};
    int flag = data[0] & 1;
    size_t rest = size - HEAD;
    size_t n_ind = std::min<size_t>(word(data + 1), rest);
    size_t n_dat = std::min<size_t>(word(data + 3), rest - n_ind);
    int extra = int16_t(word(data + 5));
    const char* p = reinterpret_cast<const char*>(data + HEAD);
    const std::string files[3] = {std::string(p, n_ind), std::string(p + n_ind, n_dat),
                                  std::string(p + n_ind + n_dat, rest - n_ind - n_dat)};

    testpc::PC pc;
    for (int i = 0; i < 3; i++) pc.c.write(LIBS[i], files[i]);
    pc.m->dos().set_console_mirror([](uint8_t) {});
    int copies = 0;
    pc.run<Context>([&] {
        fuzzsnap::Snapshot snap(*pc.m, "hzlib");
        init_24();
        tt->lib_flag = int16_t(flag);
        static const int place[5][3] = {{213, 30, -2}, {254, 38, -4}, {297, 45, 24}, {336, 37, 4}, {377, 30, 2}};
        for (int i = 0; i < 6; i++) {
            int code = i < 5 ? chin24[i] : extra;
            int at = read_lib(code, "zk40.ind");
            if (at < -1) fail("index lookup gave " + std::to_string(at));
            draw_hz40(flag ? at : code, place[i % 5][0], place[i % 5][1], 15, i < 5 ? place[i][2] : extra % 50, i & 1);
            extract_hz24_lib(code, "zk24.dat", "SMALL.DAT", "SMALL.IND");
            copies++;
        }
        dosrt::close(tt->filehz24lib);
        dosrt::close(tt->filehz40lib);
        snap.check("flag " + std::to_string(flag));
        snap.check_freed();
        return 0;
    });
    for (int i = 0; i < 3; i++) {
        if (pc.c.read(LIBS[i]) != files[i]) fail(std::string(LIBS[i]) + " on C: changed");
        if (read_host(testpc::data_dir() + "/" + LIBS[i]) != shipped[i])
            fail(std::string("the data folder's ") + LIBS[i] + " changed");
    }
    if (pc.c.read("SMALL.DAT").size() != size_t(72 * copies) || pc.c.read("SMALL.IND").size() != size_t(2 * copies))
        fail("small library holds " + std::to_string(pc.c.read("SMALL.DAT").size()) + " + " +
             std::to_string(pc.c.read("SMALL.IND").size()) + " bytes after " + std::to_string(copies) + " copies");
    return 0;
}
