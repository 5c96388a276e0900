// DOS's name services on a booted machine whose drive C: folder holds more
// than plain files: a dangling link, links to a file and a folder outside,
// a FIFO and a subfolder. The input is a sequence of calls (create, open,
// delete, rename, attributes, find first/next) with any names. Every call
// ends, with carry clear or with carry and a DOS error code; afterwards
// nothing outside the drive's folder has changed (the folder beside it, the
// links' targets, the folder above), and the links and the FIFO are as they
// were.
//
// Input: records of an operation byte, a byte of mode or attributes, and a
// name up to its zero byte (a rename takes a second name).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/pc_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int MAX_CALLS = 32;
constexpr size_t NAME_ROOM = 300;  // beyond any path DOS reads
constexpr int MAX_FOUND = 64;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "dos_names fault: %s\n", why.c_str());
    std::abort();
}

std::string read_host(const fs::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return "<unreadable>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// What a tree holds, entry by entry (not following links): kind, mode,
// size, modification time, and the bytes of a file or a link's target.
std::string entry(const fs::path& p) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return "<gone>";
    std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISREG(st.st_mode)) d += read_host(p);
    if (S_ISLNK(st.st_mode)) d += fs::read_symlink(p).string();
    return d;
}

std::map<std::string, std::string> tree(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> out;
    auto one = [&](const fs::path& p) { out[p.string()] = entry(p); };
    one(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        one(it->path());
    }
    return out;
}

bool dos_error(uint16_t e) {
    switch (e) {
        case pc::E_BAD_FUNCTION: case pc::E_FILE_NOT_FOUND: case pc::E_PATH_NOT_FOUND: case pc::E_TOO_MANY_FILES:
        case pc::E_ACCESS_DENIED: case pc::E_BAD_HANDLE: case pc::E_BAD_ACCESS_CODE: case pc::E_BAD_DRIVE:
        case pc::E_NOT_SAME_DEVICE: case pc::E_NO_MORE_FILES: case pc::E_FILE_EXISTS: case pc::E_FAIL_CRITICAL:
            return true;
        default:
            return false;
    }
}

const char* const OP_NAMES[] = {"create", "open", "delete", "rename", "attributes", "find"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The folder above the drive's, the drive's folder C, and beside it a
    // folder and a file the links lead to.
    testpc::TempDir top;
    fs::path root = top.path(), c = root / "C", side = root / "SIDE";
    fs::create_directories(c / "SUB");
    fs::create_directories(side);
    top.write("OUT.TXT", "outside");
    top.write("SIDE/S.TXT", "beside");
    top.write("C/B.TXT", "plain");
    top.write("C/SUB/A.TXT", "in sub");
    if (symlink((root / "NONE.TXT").c_str(), (c / "DANGLE.TXT").c_str()) != 0 ||
        symlink((root / "OUT.TXT").c_str(), (c / "OUT.TXT").c_str()) != 0 ||
        symlink(side.c_str(), (c / "SIDELINK").c_str()) != 0 || mkfifo((c / "PIPE.TXT").c_str(), 0644) != 0)
        fail("cannot lay out the folders");
    const auto outside = tree(root, c);
    const std::string special[] = {"DANGLE.TXT", "OUT.TXT", "SIDELINK", "PIPE.TXT"};
    std::map<std::string, std::string> specials;
    for (auto& s : special) specials[s] = entry(c / s);

    pc::BootOptions o;
    o.dir = c.string();
    o.data_dir = testpc::data_dir();
    auto m = pc::boot(o);
    m->dos().set_console_mirror([](uint8_t) {});
    pc::Program prog;
    prog.name = "NAMES";
    prog.image_bytes = 1024;
    prog.entry = [&](const std::string&) {
        pc::FarPtr a = dosrt::farcalloc(NAME_ROOM), b = dosrt::farcalloc(NAME_ROOM);
        if (a.null() || b.null()) fail("no memory for the names");
        size_t at = 0;
        // The next name of the input, zero-ended, into buf.
        auto name = [&](pc::FarPtr buf) {
            uint8_t* dst = dosrt::bytes(buf, NAME_ROOM);
            std::memset(dst, 0, NAME_ROOM);
            size_t n = 0;
            while (at < size && data[at] != 0) {
                if (n < NAME_ROOM - 1) dst[n++] = data[at];
                at++;
            }
            at++;
        };
        auto check = [&](const pc::Regs& r, int op) {
            if (r.cf() && !dos_error(r.ax))
                fail(std::string(OP_NAMES[op]) + " gave carry with " + std::to_string(r.ax));
        };
        for (int call = 0; call < MAX_CALLS && at + 2 <= size; call++) {
            int op = data[at] % 6;
            uint8_t arg = data[at + 1];
            at += 2;
            name(a);
            pc::Regs r;
            r.ds = a.seg;
            r.dx = a.off;
            switch (op) {
                case 0:  // create, then one byte written
                    r.cx = arg & 0x27;
                    r = dosrt::dos(0x3C, r);
                    check(r, op);
                    if (!r.cf()) {
                        pc::Regs w;
                        w.bx = r.ax;
                        w.cx = 1;
                        w.ds = a.seg;
                        w.dx = a.off;
                        dosrt::dos(0x40, w);
                        w = {};
                        w.bx = r.ax;
                        dosrt::dos(0x3E, w);
                    }
                    break;
                case 1:  // open, then a little read
                    r.ax = arg & 0xF3;
                    r = dosrt::dos(0x3D, r);
                    check(r, op);
                    if (!r.cf()) {
                        pc::Regs rd;
                        rd.bx = r.ax;
                        rd.cx = 16;
                        rd.ds = b.seg;
                        rd.dx = b.off;
                        dosrt::dos(0x3F, rd);
                        rd = {};
                        rd.bx = r.ax;
                        dosrt::dos(0x3E, rd);
                    }
                    break;
                case 2:
                    check(dosrt::dos(0x41, r), op);
                    break;
                case 3:
                    name(b);
                    r.es = b.seg;
                    r.di = b.off;
                    check(dosrt::dos(0x56, r), op);
                    break;
                case 4:
                    r.ax = uint16_t(0x4300 | (arg & 1));
                    r.cx = arg >> 1 & 0x27;
                    check(dosrt::dos(0x43, r), op);
                    break;
                case 5: {
                    r.cx = arg & 0x37;
                    r = dosrt::dos(0x4E, r);
                    check(r, op);
                    pc::Regs dta = dosrt::dos(0x2F);
                    for (int k = 0; !r.cf() && k < MAX_FOUND; k++) {
                        std::string found = dosrt::cstr(pc::FarPtr(dta.es, dta.bx) + 30, 13);
                        if (found.empty() || found.size() > 12) fail("find gave the name '" + found + "'");
                        r = dosrt::dos(0x4F);
                        check(r, op);
                    }
                    break;
                }
            }
        }
        dosrt::farfree(b);
        dosrt::farfree(a);
        return 0;
    };
    m->dos().run(prog, "");

    if (tree(root, c) != outside) fail("something outside the drive's folder changed");
    for (auto& s : special)
        if (entry(c / s) != specials[s]) fail(s + " changed");
    return 0;
}
