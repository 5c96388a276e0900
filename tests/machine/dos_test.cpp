#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "pc/dos/folder_index.h"
#include "tests/support/pc_fixture.h"

using pc::FarPtr;
using pc::Regs;

namespace {

// A program's far buffer for file data.
struct Buf {
    // Owns one block of far memory until the end of the scope. Pass it by reference: a copy would
    // free the same block a second time.
    FarPtr p;
    explicit Buf(uint32_t n) : p(dosrt::farcalloc(n)) {}
    ~Buf() { dosrt::farfree(p); }
    // The caller gives the length, since file data has no terminator. Likewise set copies just the
    // bytes of the string, which must fit in the block.
    std::string get(size_t n) const { return std::string(reinterpret_cast<char*>(dosrt::bytes(p, n)), n); }
    void set(const std::string& s) { std::memcpy(dosrt::bytes(p, s.size()), s.data(), s.size()); }
};

// The count is a global because the handler is a plain function and cannot capture a local of the
// test.
int critical_calls = 0;
void count_critical(uint16_t, uint16_t, uint16_t, uint16_t) { critical_calls++; }

}  // namespace

TEST(DosFiles, CreateWriteSeekReadCloseDelete) {
    testpc::PC t;
    t.run([&] {
        int h = dosrt::creat("song1.mus");
        // DOS opens handles 0 to 4 for its standard devices, so a program's first file gets 5 or
        // more.
        EXPECT_GE(h, 5);
        Buf b(16);
        b.set("hello world");
        EXPECT_EQ(dosrt::write(h, b.p, 11), 11);
        EXPECT_EQ(dosrt::lseek(h, 6, 0), 6);
        Buf c(16);
        // Asking for 16 bytes at offset 6 of an 11-byte file gives the 5 that are left, which is a
        // short read and not an error.
        EXPECT_EQ(dosrt::read(h, c.p, 16), 5);
        EXPECT_EQ(c.get(5), "world");
        EXPECT_EQ(dosrt::lseek(h, 0, 2), 11);
        EXPECT_EQ(dosrt::close(h), 0);
        EXPECT_TRUE(t.c.exists("SONG1.MUS"));  // created upper-case
        // 20h is the archive attribute, the only one a fresh ordinary file shows. The mixed-case
        // spelling also checks that lookup ignores case.
        EXPECT_EQ(dosrt::attrib("Song1.Mus"), 0x20);
        EXPECT_EQ(dosrt::rename("song1.mus", "tune.mus"), 0);
        EXPECT_TRUE(t.c.exists("TUNE.MUS"));
        EXPECT_EQ(dosrt::unlink("TUNE.MUS"), 0);
        EXPECT_EQ(dosrt::attrib("TUNE.MUS"), -1);
        EXPECT_EQ(dosrt::last_error(), pc::E_FILE_NOT_FOUND);
        return 0;
    });
}

TEST(DosFiles, ErrorPaths) {
    testpc::PC t;
    t.c.write("A.TXT", "x");
    t.run([&] {
        Buf b(4);
        EXPECT_EQ(dosrt::read(77, b.p, 1), -1);
        EXPECT_EQ(dosrt::last_error(), pc::E_BAD_HANDLE);
        EXPECT_EQ(dosrt::close(77), -1);
        EXPECT_EQ(dosrt::open("MISSING.TXT", 0), -1);
        EXPECT_EQ(dosrt::last_error(), pc::E_FILE_NOT_FOUND);
        // Names that would leave the drive's folder are refused.
        for (const char* bad : {"..\\x.txt", "../x.txt", "sub/../../x.txt", "C:\\..\\etc\\passwd"}) {
            EXPECT_EQ(dosrt::open(bad, 0), -1) << bad;
            EXPECT_EQ(dosrt::creat(bad), -1) << bad;
        }
        // A name no directory listing could show again is not created.
        EXPECT_EQ(dosrt::creat("\xB8\xE8.MUS"), -1);
        EXPECT_EQ(dosrt::last_error(), pc::E_PATH_NOT_FOUND);
        int h = dosrt::open("a.txt", 0);
        EXPECT_GE(h, 0);
        EXPECT_EQ(dosrt::write(h, b.p, 1), -1);  // opened for reading
        EXPECT_EQ(dosrt::last_error(), pc::E_ACCESS_DENIED);
        dosrt::close(h);
        return 0;
    });
    // Created names are put in upper case, so a file that got out through ".." would appear as
    // X.TXT in the parent folder.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(t.c.path()).parent_path() / "X.TXT"));
    size_t entries = 0;
    // Each comparison adds 0 or 1, so this counts the entries other than A.TXT and catches a
    // refused creat that still left something behind.
    for (auto& e : std::filesystem::directory_iterator(t.c.path())) entries += e.path().filename() != "A.TXT";
    EXPECT_EQ(entries, 0u);
}

TEST(DosFiles, LongNamesAreCutToEightDotThree) {
    testpc::PC t;
    t.run([&] {
        int h = dosrt::creat("longfilename.music");
        EXPECT_GE(h, 0);
        dosrt::close(h);
        return 0;
    });
    EXPECT_TRUE(t.c.exists("LONGFILE.MUS"));
}

TEST(DosFiles, SymlinkOutOfTheDriveIsNotFollowed) {
    testpc::PC t;
    testpc::TempDir outside;
    outside.write("SECRET.TXT", "s");
    ASSERT_EQ(symlink(outside.file("SECRET.TXT").c_str(), t.c.file("LINK.TXT").c_str()), 0);
    // A link to a file not there yet would create it outside the drive.
    ASSERT_EQ(symlink(outside.file("NEW.MUS").c_str(), t.c.file("NEW.MUS").c_str()), 0);
    t.run([&] {
        EXPECT_EQ(dosrt::open("LINK.TXT", 0), -1);
        EXPECT_EQ(dosrt::creat("NEW.MUS"), -1);
        EXPECT_EQ(dosrt::open("NEW.MUS", 2), -1);
        return 0;
    });
    // A failing return value is not enough: the host folder is checked as well, because opening
    // through the dangling link could create its target.
    EXPECT_FALSE(outside.exists("NEW.MUS"));
}

TEST(DosFiles, DataFolderIsReadThroughButNeverWritten) {
    testpc::TempDir data;
    data.write("ZK40.IND", "ab");
    testpc::put_machine_data(data.path());
    pc::BootOptions o;
    o.data_dir = data.path();
    testpc::PC t(o);
    t.run([&] {
        int h = dosrt::open("zk40.ind", 0);
        EXPECT_GE(h, 0);
        dosrt::close(h);
        EXPECT_EQ(dosrt::unlink("zk40.ind"), -1);
        h = dosrt::open("zk40.ind", 2);  // writing copies it into the working folder
        EXPECT_GE(h, 0);
        Buf b(2);
        b.set("XY");
        dosrt::write(h, b.p, 2);
        dosrt::close(h);
        return 0;
    });
    EXPECT_EQ(data.read("ZK40.IND"), "ab");
    EXPECT_EQ(t.c.read("ZK40.IND"), "XY");
}

TEST(DosFiles, FindFirstNextListsMatchingNormalFiles) {
    testpc::PC t;
    t.c.write("B.MUS", "1");
    t.c.write("a.mus", "22");
    t.c.write("C.TXT", "3");
    t.c.write("averyverylongname.mus", "4");  // no 8.3 name: not listed
    std::filesystem::create_directory(t.c.file("DIR.MUS"));
    std::vector<std::string> names;
    t.run([&] {
        // DOS takes the pattern as a far pointer in DS:DX, so the string must lie in the machine's
        // memory and stay there during the call.
        dosrt::StackString pat("C:*.mus");
        Regs r;
        // A zero attribute mask asks for normal files only, which keeps the folder DIR.MUS out
        // even though its name matches.
        r.cx = 0;
        r.ds = pat.far().seg;
        r.dx = pat.far().off;
        r = dosrt::dos(0x4E, r);
        // Function 2Fh returns the address of the disk transfer area in ES:BX. Find-first puts its
        // record there, with the name at offset 30: up to 12 characters and a zero, hence 13
        // bytes.
        Regs dta = dosrt::dos(0x2F);
        FarPtr d(dta.es, dta.bx);
        while (!r.cf()) {
            names.push_back(dosrt::cstr(d + 30, 13));
            EXPECT_LE(names.back().size(), 12u);
            // Find-next needs no registers, because the search state is in the transfer area. The
            // name has to be copied out before this call overwrites it.
            r = dosrt::dos(0x4F);
        }
        EXPECT_EQ(r.ax, pc::E_NO_MORE_FILES);
        return 0;
    });
    // B.MUS was written first, yet A.MUS is expected first: the listing is in name order, with
    // a.mus shown in upper case.
    EXPECT_EQ(names, (std::vector<std::string>{"A.MUS", "B.MUS"}));
}

// A folder's listing is kept once the folder has settled; a change made
// outside the machine afterwards shows at the next request, whatever it is.
TEST(DosFiles, FolderChangesFromOutsideShowAtTheNextRequest) {
    namespace fs = std::filesystem;
    testpc::TempDir top;
    fs::path dir = top.file("F");
    fs::create_directory(dir);
    auto make = [](const fs::path& f) { std::ofstream(f) << "x"; };
    make(dir / "A.MUS");
    make(dir / "B.MUS");
    // Settled 0.2 s after a change, on a clock the test moves on: the real
    // one (the folder's times come from it) plus what has been waited.
    int64_t waited = 0;
    pc::FolderIndex index(200'000'000, [&] { return pc::FolderIndex::realtime_ns() + waited; });
    auto names = [&] {
        std::vector<std::string> v;
        for (auto& [dos, hosts] : index.listing(dir.string()).by_dos) v.push_back(dos);
        return v;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> after;
    };
    const Step steps[] = {
        {"made", [&] { make(dir / "C.MUS"); }, {"A.MUS", "B.MUS", "C.MUS"}},
        {"removed", [&] { fs::remove(dir / "A.MUS"); }, {"B.MUS", "C.MUS"}},
        {"renamed", [&] { fs::rename(dir / "B.MUS", dir / "D.MUS"); }, {"C.MUS", "D.MUS"}},
        {"the folder put back as another",
         [&] {
             fs::create_directory(dir.string() + ".new");
             make(dir.string() + ".new/E.MUS");
             fs::rename(dir, dir.string() + ".old");
             fs::rename(dir.string() + ".new", dir);
         },
         {"E.MUS"}},
    };
    std::vector<std::string> now = {"A.MUS", "B.MUS"};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        waited += 300'000'000;
        EXPECT_EQ(names(), now);  // listed once settled, and kept
        EXPECT_EQ(names(), now);
        s.change();
        EXPECT_EQ(names(), s.after);
        now = s.after;
    }
}

TEST(DosCritical, DriveNotReadyRaisesInt24AndFailsWithMinusOne) {
    testpc::PC t;
    critical_calls = 0;
    t.run([&] {
        dosrt::set_critical_handler(count_critical);
        EXPECT_EQ(dosrt::creat("A:SONG.MUS"), -1);  // drive A is not mapped
        // After a critical error that ends in "fail" the wrappers report FFFFh instead of an
        // ordinary DOS error code.
        EXPECT_EQ(dosrt::last_error(), 0xFFFF);
        EXPECT_EQ(critical_calls, 1);
        Regs r = dosrt::dos(0x19);
        // Function 19h counts drives from 0 for A:, so 2 is C:. The failed access to A: must not
        // have changed the current drive.
        EXPECT_EQ(r.al(), 2);  // C:
        return 0;
    });
    // Without the program's handler, DOS's own answers "fail".
    t.run([&] {
        EXPECT_EQ(dosrt::open("B:X", 0), -1);
        EXPECT_EQ(dosrt::last_error(), 0xFFFF);
        return 0;
    });
    // Still 1: the handler set by the first program no longer answers in the second run.
    EXPECT_EQ(critical_calls, 1);
}

TEST(DosCritical, NotReadyMappedDriveAndWriteFaults) {
    testpc::TempDir a;
    pc::BootOptions o;
    o.drives['A'] = a.path();
    testpc::PC t(o);
    critical_calls = 0;
    t.run([&] {
        dosrt::set_critical_handler(count_critical);
        int h = dosrt::creat("A:T.MUS");
        EXPECT_GE(h, 0);
        Buf b(8);
        // The fault is armed after creat, so that the write below is the call that meets it.
        testpc::faults(t.m->dos()).fail_next_writes(1);
        EXPECT_EQ(dosrt::write(h, b.p, 8), -1);
        EXPECT_EQ(critical_calls, 1);
        testpc::faults(t.m->dos()).short_next_writes(1, 3);  // disk full: a short count, no error
        EXPECT_EQ(dosrt::write(h, b.p, 8), 3);
        dosrt::close(h);
        testpc::faults(t.m->dos()).set_not_ready('A', true);
        EXPECT_EQ(dosrt::open("A:T.MUS", 0), -1);
        // One call for the failed write and one for the drive that is not ready; the short write
        // in between must not raise a critical error.
        EXPECT_EQ(critical_calls, 2);
        return 0;
    });
    // The failed write must leave no bytes and the short one 3 of its 8, so the file ends with
    // exactly 3.
    EXPECT_EQ(a.read("T.MUS").size(), 3u);
}

TEST(DosMemory, AllocateFreeResizeAndRunOutOfMemory) {
    pc::BootOptions o;
    o.memory_kb = 64;
    testpc::PC t(o);
    t.run([&] {
        Regs r;
        // Sizes are in paragraphs of 16 bytes: 0100h is 4096 bytes. The later request for F000h,
        // or 960 KB, cannot fit in a 64 KB machine.
        r.bx = 0x0100;
        r = dosrt::dos(0x48, r);
        EXPECT_FALSE(r.cf());
        uint16_t seg = r.ax;
        r = {};
        r.bx = 0xF000;
        r = dosrt::dos(0x48, r);
        EXPECT_TRUE(r.cf());
        EXPECT_EQ(r.ax, pc::E_NO_MEMORY);
        // When an allocation fails, BX holds the largest free block. Asking for exactly that size
        // next must succeed, which shows that the number is usable as it stands.
        uint16_t largest = r.bx;
        EXPECT_GT(largest, 0);
        r = {};
        r.bx = largest;
        r = dosrt::dos(0x48, r);
        EXPECT_FALSE(r.cf());
        dosrt::farfree(FarPtr(r.ax, 0));
        r = {};
        r.es = seg;
        // Shrinks the block from 100h to 80h paragraphs in place; it keeps its segment, which the
        // free below relies on.
        r.bx = 0x0080;
        EXPECT_FALSE(dosrt::dos(0x4A, r).cf());
        r = {};
        r.es = seg;
        EXPECT_FALSE(dosrt::dos(0x49, r).cf());
        r = {};
        r.es = seg;
        // The segment was freed just above, so freeing it again must be refused as a bad block.
        r = dosrt::dos(0x49, r);
        EXPECT_TRUE(r.cf());
        EXPECT_EQ(r.ax, pc::E_BAD_BLOCK);
        return 0;
    });
}

TEST(DosPrograms, ExitFromAnyDepthAndStayResident) {
    testpc::PC t;
    EXPECT_EQ(t.run([] {
        // A lambda cannot name itself, so it gets itself as an argument. The exit happens five
        // calls down and must end the whole program with 42; the return of 0 is not reached.
        auto deep = [](auto& self, int n) -> void {
            if (n == 0) dosrt::exit(42);
            if (n > 0) self(self, n - 1);
        };
        deep(deep, 5);
        return 0;
    }), 42);
    uint16_t largest_before = t.m->dos().largest_free();
    pc::FarPtr handler;
    EXPECT_EQ(t.run([&] {
        // The handler captures nothing, so it can still run after this program's lambda has
        // returned and its locals are gone.
        dosrt::hook_interrupt(0x63, 0x0100, [](Regs& r) { r.ax = 0x7777; });
        handler = dosrt::handler_address(0x0100);
        // Ends the program with code 3 but keeps 20h paragraphs, 512 bytes, which block_size
        // confirms below for the handler's segment.
        dosrt::keep_resident(3, 0x20);
        return 0;
    }), 3);
    EXPECT_TRUE(t.m->has_handler(handler));
    EXPECT_EQ(t.m->dos().block_size(handler.seg), 0x20);
    EXPECT_LT(t.m->dos().largest_free(), largest_before);
    Regs r;
    // Raised from outside any run: the resident handler must answer although its program has
    // ended.
    t.m->interrupt(0x63, r);
    EXPECT_EQ(r.ax, 0x7777);
}

TEST(DosConsole, OutputGoesThroughTheVideoTeletype) {
    testpc::PC t;
    std::string seen;
    // Stands in for the video service and records only function 0Eh, whose character is in AL.
    // Other video calls are accepted and ignored.
    t.m->place_handler(FarPtr(0x9000, 0), [&](Regs& r) {
        if (r.ah() == 0x0E) seen.push_back(char(r.al()));
    });
    t.m->set_vector(0x10, FarPtr(0x9000, 0));
    std::string mirrored;
    t.m->dos().set_console_mirror([&](uint8_t c) { mirrored.push_back(char(c)); });
    t.run([&] {
        dosrt::print("Hi");
        Regs r;
        r.dl() = '!';
        dosrt::dos(0x02, r);
        // Function 09h prints up to the "$" and leaves the "$" out, so only "ok" is seen.
        dosrt::StackString s("ok$ignored");
        r = {};
        r.ds = s.far().seg;
        r.dx = s.far().off;
        dosrt::dos(0x09, r);
        return 0;
    });
    EXPECT_EQ(seen, "Hi!ok");
    // The mirror must receive each character once and in the same order as the video service.
    EXPECT_EQ(mirrored, "Hi!ok");
}

// The smaller functions, register by register.
TEST(DosRegisters, SmallFunctionsAnswerAsDosDoes) {
    testpc::TempDir a;
    pc::BootOptions o;
    o.drives['A'] = a.path();
    testpc::PC t(o);
    t.c.write("TEN.TXT", "0123456789");
    std::filesystem::create_directory(t.c.file("SUB"));
    const uint16_t free_before = t.m->dos().largest_free();
    t.run([&] {
        // 1Ah moves the DTA; 2Fh reports it; find-first fills the new one.
        Buf dta(64);
        Regs r;
        r.ds = dta.p.seg;
        r.dx = dta.p.off;
        dosrt::dos(0x1A, r);
        Regs q = dosrt::dos(0x2F);
        EXPECT_EQ(FarPtr(q.es, q.bx), dta.p);
        dosrt::StackString pat("TEN.*");
        r = {};
        r.ds = pat.far().seg;
        r.dx = pat.far().off;
        EXPECT_FALSE(dosrt::dos(0x4E, r).cf());
        // In the found-file record the name is at offset 30, the low word of the size at 26 and
        // the attribute at 21. The 64-byte buffer is large enough for its 43 bytes.
        EXPECT_EQ(dosrt::cstr(dta.p + 30, 13), "TEN.TXT");
        EXPECT_EQ(dosrt::peekw(dta.p + 26), 10);
        EXPECT_EQ(dosrt::peekb(dta.p + 21), 0x20);
        // 25h sets a vector that 35h reads back; 19h and 0Eh the drive.
        r = {};
        r.al() = 0x66;
        r.ds = 0x1234;
        r.dx = 0x5678;
        dosrt::dos(0x25, r);
        r = {};
        r.al() = 0x66;
        q = dosrt::dos(0x35, r);
        EXPECT_EQ(FarPtr(q.es, q.bx), FarPtr(0x1234, 0x5678));
        EXPECT_EQ(dosrt::machine().vector(0x66), FarPtr(0x1234, 0x5678));
        EXPECT_EQ(dosrt::getdisk(), 2);
        // Seeks from the current place and from the end, backwards too; a
        // read at the end gives 0 bytes.
        int h = dosrt::open("TEN.TXT", 0);
        EXPECT_GE(h, 0);
        EXPECT_EQ(dosrt::lseek(h, 4, 0), 4);
        // From offset 4, one back is 3; from the end of the 10 bytes, two back is 8. The next read
        // therefore gives "89" and leaves the position at the end.
        EXPECT_EQ(dosrt::lseek(h, -1, 1), 3);
        EXPECT_EQ(dosrt::lseek(h, -2, 2), 8);
        Buf b(16);
        EXPECT_EQ(dosrt::read(h, b.p, 16), 2);
        EXPECT_EQ(b.get(2), "89");
        EXPECT_EQ(dosrt::read(h, b.p, 16), 0);
        r = {};
        r.bx = uint16_t(h);
        r.al() = 3;  // no such origin
        EXPECT_TRUE(dosrt::dos(0x42, r).cf());
        dosrt::close(h);
        // Open with an access code above 2; rename to another drive; the
        // attributes of a folder.
        EXPECT_EQ(dosrt::open("TEN.TXT", 3), -1);
        // Code 12 is DOS's "invalid access code"; code 17, after the rename below, is "not same
        // device", since a rename cannot move data between drives.
        EXPECT_EQ(dosrt::last_error(), 12);
        EXPECT_EQ(dosrt::rename("TEN.TXT", "A:TEN.TXT"), -1);
        EXPECT_EQ(dosrt::last_error(), 17);
        EXPECT_EQ(dosrt::attrib("SUB"), 0x10);
        EXPECT_EQ(dosrt::open("SUB", 0), -1);
        EXPECT_EQ(dosrt::last_error(), pc::E_ACCESS_DENIED);
        // Handles run out with error 4.
        std::vector<int> hs;
        // The limit of 64 only keeps the loop finite. If no open failed, last_error would still
        // hold "access denied" from opening SUB, and the check after the loop would catch it.
        for (int i = 0; i < 64; i++) {
            int k = dosrt::open("TEN.TXT", 0);
            if (k < 0) break;
            hs.push_back(k);
        }
        EXPECT_EQ(dosrt::last_error(), pc::E_TOO_MANY_FILES);
        // DOS gives a program 20 handles by default, and 5 of them are the standard devices, so at
        // least 15 files must open.
        EXPECT_GE(hs.size(), 15u);
        dosrt::close(hs.back());
        EXPECT_GE(dosrt::open("TEN.TXT", 0), 0) << "a closed handle is given out again";
        // Left open, and a block left allocated: the exit takes both back.
        EXPECT_FALSE(dosrt::farmalloc(4096).null());
        return 0;
    });
    EXPECT_EQ(t.m->dos().largest_free(), free_before) << "nothing of the run was kept";
    t.run([&] {
        // Every handle is free again.
        std::vector<int> hs;
        for (int i = 0; i < 64; i++) {
            int k = dosrt::open("TEN.TXT", 0);
            if (k < 0) break;
            hs.push_back(k);
        }
        EXPECT_GE(hs.size(), 15u);
        // The lowest free handle is given out first, so 5 shows that the files left open by the
        // previous run were closed.
        EXPECT_EQ(hs.front(), 5);
        return 0;
    });
}

namespace {

// The result of one call together with its error, so that several outcomes can be kept and
// compared after the run.
struct Did {
    int rc;
    uint16_t err;
};
// The argument is evaluated before the body, so last_error belongs to the call written inside the
// brackets. It has to be wrapped directly, before another DOS call can change the error. A success
// records 0.
Did did(int rc) { return {rc, rc < 0 ? dosrt::last_error() : uint16_t(0)}; }

// What each file call answers for one name.
struct Answers {
    // Both renames are kept apart because the tried name is the source in one and the target in
    // the other.
    Did open_read, open_write, creat, attrib, unlink, rename_from, rename_to;
};
// The order matters when calls succeed: creat empties the file, unlink removes it, and a
// successful first rename frees the name for the second. The folder needs an OTHER.TXT, or the
// last rename has nothing to move. Handles are closed at once so that an open file does not
// disturb the later calls.
Answers answers(const std::string& name) {
    Answers a;
    int h = dosrt::open(name, 0);
    a.open_read = did(h);
    if (h >= 0) dosrt::close(h);
    h = dosrt::open(name, 2);
    a.open_write = did(h);
    if (h >= 0) dosrt::close(h);
    h = dosrt::creat(name);
    a.creat = did(h);
    if (h >= 0) dosrt::close(h);
    a.attrib = did(dosrt::attrib(name));
    a.unlink = did(dosrt::unlink(name));
    a.rename_from = did(dosrt::rename(name, "MOVED.TXT"));
    a.rename_to = did(dosrt::rename("OTHER.TXT", name));
    return a;
}

// Returns the names in the order DOS gives them, or an empty list when find-first fails. It must
// run inside a program, and attr is the mask of extra kinds to include, such as 10h for folders.
std::vector<std::string> find_all(const char* pattern, uint16_t attr = 0) {
    std::vector<std::string> names;
    dosrt::StackString pat(pattern);
    Regs r;
    r.cx = attr;
    r.ds = pat.far().seg;
    r.dx = pat.far().off;
    r = dosrt::dos(0x4E, r);
    Regs dta = dosrt::dos(0x2F);
    while (!r.cf()) {
        names.push_back(dosrt::cstr(FarPtr(dta.es, dta.bx) + 30, 13));
        r = dosrt::dos(0x4F);
    }
    return names;
}

}  // namespace

// The read-only attribute is the host file's owner write bit, whoever runs
// the machine (also root): such a file is read, listed and renamed, but not
// written, truncated or deleted.
TEST(DosFiles, ReadOnlyComesFromTheFileMode) {
    testpc::TempDir nodata;
    pc::BootOptions o;
    testpc::put_machine_data(nodata.path());
    o.data_dir = nodata.path();
    testpc::PC t(o);
    t.c.write("RO.TXT", "keep");
    t.c.write("OTHER.TXT", "o");
    ASSERT_EQ(chmod(t.c.file("RO.TXT").c_str(), 0444), 0);
    Answers a;
    std::vector<std::string> listed;
    t.run([&] {
        a = answers("RO.TXT");
        listed = find_all("*.TXT");
        return 0;
    });
    EXPECT_EQ(a.open_read.err, 0);
    EXPECT_EQ(a.open_write.err, pc::E_ACCESS_DENIED);
    EXPECT_EQ(a.creat.err, pc::E_ACCESS_DENIED);
    EXPECT_EQ(a.attrib.rc, 0x21);
    EXPECT_EQ(a.unlink.err, pc::E_ACCESS_DENIED);
    EXPECT_EQ(a.rename_from.err, 0);  // renamed to MOVED.TXT, as DOS allows
    EXPECT_EQ(t.c.read("MOVED.TXT"), "keep");
    struct stat st;
    ASSERT_EQ(stat(t.c.file("MOVED.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(t.c.read("RO.TXT"), "o");  // OTHER.TXT took the free name
    EXPECT_EQ(listed, (std::vector<std::string>{"MOVED.TXT", "RO.TXT"}));
}

// Only regular files are DOS files, and folders where a folder is meant:
// every call on anything else answers "access denied" at once (a FIFO
// would block the machine for ever), links are never followed, and
// nothing planted is changed.
TEST(DosFiles, SpecialFilesAreRefused) {
    testpc::TempDir outside;
    outside.write("T.TXT", "outside");
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> plant;  // false: cannot be made here
        uint16_t attrib;                                // 0: refused
    } cases[] = {
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, 0},
        {"dangling link", [](const std::string& p) { return symlink("NOWHERE.TXT", p.c_str()) == 0; }, 0},
        {"link inside", [](const std::string& p) { return symlink("OTHER.TXT", p.c_str()) == 0; }, 0},
        {"link outside", [&](const std::string& p) { return symlink(outside.file("T.TXT").c_str(), p.c_str()) == 0; }, 0},
        {"device node", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, 0},
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpc::TempDir nodata;
        pc::BootOptions o;
        testpc::put_machine_data(nodata.path());
        o.data_dir = nodata.path();
        testpc::PC t(o);
        t.c.write("OTHER.TXT", "o");
        if (!c.plant(t.c.file("ODD.TXT"))) {
            std::printf("skipped: a %s cannot be made here\n", c.what);
            continue;
        }
        Answers a;
        std::vector<std::string> listed, with_dirs;
        t.run([&] {
            a = answers("ODD.TXT");
            listed = find_all("*.TXT");  // (the data folder holds the machine's fonts)
            with_dirs = find_all("*.TXT", 0x10);
            return 0;
        });
        for (Did d : {a.open_read, a.open_write, a.creat, a.unlink, a.rename_from, a.rename_to})
            EXPECT_EQ(d.err, pc::E_ACCESS_DENIED);
        if (c.attrib) {
            EXPECT_EQ(a.attrib.rc, c.attrib);
        } else {
            EXPECT_EQ(a.attrib.err, pc::E_ACCESS_DENIED);
        }
        EXPECT_EQ(listed, std::vector<std::string>{"OTHER.TXT"});
        EXPECT_EQ(with_dirs.size(), c.attrib ? 2u : 1u);
        EXPECT_EQ(t.c.read("OTHER.TXT"), "o");
        EXPECT_FALSE(t.c.exists("MOVED.TXT"));
        EXPECT_EQ(outside.read("T.TXT"), "outside");
        struct stat st;
        EXPECT_EQ(lstat(t.c.file("ODD.TXT").c_str(), &st), 0) << "the planted entry is gone";
    }
}

// A DOS name that two host files answer to: every call takes the same one
// (the exact-case name, else the first in byte order), a search lists the
// name once, and nothing is written or removed through it.
TEST(DosFiles, AmbiguousNamesResolveOneWayAndAreNotWritten) {
    struct Case {
        std::vector<std::string> hosts;
        std::string read;  // the content a read gets
    } cases[] = {
        {{"SONG.MUS", "song.mus"}, "SONG.MUS"},
        {{"song.mus", "Song.mus"}, "Song.mus"},
        {{"sOng.mus", "soNg.mus", "SONG.mus"}, "SONG.mus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        testpc::TempDir nodata;
        pc::BootOptions o;
        testpc::put_machine_data(nodata.path());
        o.data_dir = nodata.path();
        testpc::PC t(o);
        for (auto& h : c.hosts) t.c.write(h, h);
        t.c.write("OTHER.TXT", "o");
        Answers a;
        std::vector<std::string> listed;
        std::string got;
        t.run([&] {
            int h = dosrt::open("song.mus", 0);
            Buf b(16);
            long n = dosrt::read(h, b.p, 16);
            got = b.get(size_t(std::max(n, 0L)));
            dosrt::close(h);
            a = answers("SONG.MUS");
            listed = find_all("*.MUS");
            return 0;
        });
        EXPECT_EQ(got, c.read);
        EXPECT_EQ(a.open_read.err, 0);
        for (Did d : {a.open_write, a.creat, a.unlink, a.rename_from, a.rename_to})
            EXPECT_EQ(d.err, pc::E_ACCESS_DENIED);
        EXPECT_EQ(listed, std::vector<std::string>{"SONG.MUS"});
        for (auto& h : c.hosts) EXPECT_EQ(t.c.read(h), h);
        EXPECT_EQ(t.c.read("OTHER.TXT"), "o");
    }
}

// INT 21h AH=5Ah makes up a name that no entry of the folder has (whatever
// its kind), creates the file and puts its name behind the folder; AH=68h
// brings a handle's writes to the disk.
TEST(DosFiles, CreateUniqueFileAndCommit) {
    testpc::TempDir a;
    pc::BootOptions o;
    o.drives['A'] = a.path();
    testpc::PC t(o);
    // The names the first calls would pick, taken by a file, a FIFO and a link.
    t.c.write("00000000", "keep");
    // A FIFO and a dangling link are used because a test that opens the name, or follows it, would
    // block on the one and see nothing at the other.
    ASSERT_EQ(mkfifo(t.c.file("00010001").c_str(), 0644), 0);
    ASSERT_EQ(symlink("NOWHERE", t.c.file("00020002").c_str()), 0);
    std::vector<std::string> names;
    t.run([&] {
        for (std::string folder : {"", "", "A:", "C:\\", "A:\\"}) {
            // The call appends the made-up name to its argument, so each round works on a copy and
            // can compare the front part with the folder it asked for.
            std::string path = folder;
            int h = dosrt::creat_unique(path);
            EXPECT_GE(h, 5) << folder;
            EXPECT_EQ(path.substr(0, folder.size()), folder);
            Buf b(4);
            b.set("abc");
            EXPECT_EQ(dosrt::write(h, b.p, 3), 3);
            EXPECT_EQ(dosrt::commit(h), 0);
            EXPECT_EQ(dosrt::close(h), 0);
            names.push_back(path);
        }
        std::string missing = "NOSUCH\\";
        EXPECT_EQ(dosrt::creat_unique(missing), -1);
        EXPECT_EQ(dosrt::last_error(), pc::E_PATH_NOT_FOUND);
        EXPECT_EQ(dosrt::commit(77), -1);
        EXPECT_EQ(dosrt::last_error(), pc::E_BAD_HANDLE);
        return 0;
    });
    ASSERT_EQ(names.size(), 5u);
    std::set<std::string> distinct;
    for (auto& n : names) {
        // Strips the drive and folder: "A:\" and eight characters leave eight, and a name with
        // neither separator is taken whole.
        std::string base = n.substr(n.find_last_of(":\\") == std::string::npos ? 0 : n.find_last_of(":\\") + 1);
        EXPECT_EQ(base.size(), 8u) << n;
        distinct.insert(n);
        const testpc::TempDir& dir = n[0] == 'A' ? a : t.c;
        // Reading from the drive given in the name shows that the file was created there, and
        // under the name that was reported.
        EXPECT_EQ(dir.read(base), "abc") << n;
    }
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(t.c.read("00000000"), "keep");
    struct stat st;
    EXPECT_EQ(lstat(t.c.file("00010001").c_str(), &st), 0);
    // The FIFO must still be a FIFO and not have been replaced by a new regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A temporary file of a drive that still lives is never taken for a killed
// run's: a second drive opened over the folder leaves it (the first one's
// journal is locked). At the first drive's end its journal goes and the
// file stays as its program left it, for good.
TEST(DosFiles, TemporaryFilesOfALiveDriveStay) {
    testpc::TempDir d;
    auto names = [&] {
        std::set<std::string> n;
        for (auto& e : std::filesystem::directory_iterator(d.path())) n.insert(e.path().filename().string());
        return n;
    };
    int said = 0;
    auto notice = [&](const std::string&, const std::string&) { said++; };
    auto first = pc::make_host_drive(d.path());
    std::unique_ptr<pc::DriveFile> f;
    ASSERT_TRUE(first->create_temporary({"0000ABCD"}, f).done());
    const uint8_t bytes[3] = {1, 2, 3};
    uint16_t put = 0;
    EXPECT_TRUE(f->write(bytes, 3, put).done());
    EXPECT_TRUE(f->close().done());
    EXPECT_EQ(names().size(), 2u);  // the file and the journal
    pc::make_host_drive(d.path(), "", notice);
    EXPECT_EQ(said, 0);
    EXPECT_TRUE(d.exists("0000ABCD"));
    first.reset();
    EXPECT_EQ(names(), std::set<std::string>{"0000ABCD"});
    pc::make_host_drive(d.path(), "", notice);
    EXPECT_EQ(said, 0);
    EXPECT_EQ(d.read("0000ABCD"), std::string("\1\2\3"));
}

// A directory search says once per file and run which matching host files
// it leaves out, and why.
TEST(DosFiles, SkippedLongNamesAreNamedOnce) {
    testpc::PC t;
    t.c.write("Long Name Song.MUS", "x");
    t.c.write("averyverylongname.mus", "y");
    t.c.write("not a score.txt", "z");
    t.c.write("OK.MUS", "1");
    std::vector<std::string> said;
    // The sink is set before the run so that it catches the notices of the first search.
    t.m->dos().set_notice_sink([&](const std::string& s) { said.push_back(s); });
    std::vector<std::string> listed;
    t.run([&] {
        listed = find_all("*.MUS");
        // The same search again must add no notice, and "OK.*" matches neither of the long names.
        // The text file is not named because it does not fit "*.MUS".
        find_all("*.MUS");
        find_all("OK.*");
        return 0;
    });
    EXPECT_EQ(listed, std::vector<std::string>{"OK.MUS"});
    // The order of the notices is not part of the check. After sorting, 'L' comes before 'a', as
    // long as the text before the names is the same.
    std::sort(said.begin(), said.end());
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("\"Long Name Song.MUS\""), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("a space in the name"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("\"averyverylongname.mus\""), std::string::npos) << said[1];
    EXPECT_NE(said[1].find("more than 8 characters before the dot"), std::string::npos) << said[1];
}

// However a program ends (it returns, exits, is ended by Ctrl+Break, throws
// a fault, or the host stops the machine while it waits for a key), DOS
// gives back the vectors 22h-24h it took, its memory and its files; the
// resident text driver stays as it was.
TEST(DosPrograms, EveryWayOutGivesBackVectorsMemoryAndFiles) {
    // Each row ends the same program in another way; end runs last, when the vectors, files and
    // memory are already taken.
    struct Case {
        const char* way;
        const char* keys;
        bool hooks_break;  // the program takes INT 23h itself
        std::function<void()> end;
    } cases[] = {
        {"return", "", true, [] {}},
        {"exit", "", true, [] { dosrt::exit(7); }},
        {"Ctrl+Break", "Ctrl+Break", false, [] {
             // Function 08h reads a key and acts on Ctrl+Break. This row leaves INT 23h alone,
             // since a handler of the program's own would replace the one that ends it.
             Regs r;
             dosrt::dos(0x08, r);
             ADD_FAILURE() << "Ctrl+Break did not end the program";
         }},
        {"fault", "", true, [] { throw std::runtime_error("a fault in the program"); }},
        {"host stops", "x", true, [] {
             // The first read takes the scripted "x"; the second finds nothing more to come.
             dosrt::bios_read_key();
             dosrt::bios_read_key();  // the script is used up: the host stops the machine
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        testpc::PC t;
        t.c.write("A.TXT", "a");
        // The text driver ends with code 3 and stays resident. It is loaded before the vectors and
        // free memory are noted, so that its own share counts as the normal state.
        ASSERT_EQ(t.run_program("GFXDRV"), 3);
        const FarPtr video = t.m->vector(0x10);
        const uint16_t driver_size = t.m->dos().block_size(video.seg);
        FarPtr before[3] = {t.m->vector(0x22), t.m->vector(0x23), t.m->vector(0x24)};
        const uint16_t free_before = t.m->dos().largest_free();
        if (*c.keys) t.keys(c.keys);
        // Some endings leave run as an exception: the fault as a runtime_error, the host's stop as
        // PowerOff. They are swallowed here so that the checks below also cover them; other
        // exceptions still fail the test.
        try {
            t.run([&] {
                dosrt::set_critical_handler(count_critical);
                dosrt::hook_interrupt(0x22, 0x0060, [](Regs&) {});
                if (c.hooks_break) dosrt::hook_interrupt(0x23, 0x0070, [](Regs&) {});
                // The files and the memory are deliberately left open and allocated, because
                // giving them back is the work under test.
                EXPECT_GE(dosrt::open("A.TXT", 0), 0);
                EXPECT_GE(dosrt::creat("NEW.TXT"), 0);
                EXPECT_FALSE(dosrt::farmalloc(20000).null());
                // Confirms that the vector really changed, as otherwise finding the old value
                // later would prove nothing.
                EXPECT_NE(dosrt::machine().vector(0x24), before[2]);
                c.end();
                return 0;
            });
        } catch (const std::runtime_error&) {
        } catch (const pc::PowerOff&) {
        }
        EXPECT_EQ(t.m->vector(0x22), before[0]);
        EXPECT_EQ(t.m->vector(0x23), before[1]);
        EXPECT_EQ(t.m->vector(0x24), before[2]);
        EXPECT_EQ(t.m->dos().largest_free(), free_before);
        EXPECT_EQ(t.m->dos().open_files(), 0u);
        // Zero means that no program is current any more, also after an exception.
        EXPECT_EQ(t.m->dos().current_psp(), 0);
        EXPECT_EQ(t.m->vector(0x10), video) << "the text driver was unhooked";
        EXPECT_TRUE(t.m->has_handler(video));
        // Cleaning up after the program must not free or resize the resident driver's block, whose
        // segment comes from its INT 10h vector.
        EXPECT_EQ(t.m->dos().block_size(video.seg), driver_size);
    }
}
