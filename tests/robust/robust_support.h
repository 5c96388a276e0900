// Seeded abuse runs of the whole TONEBOOK program: a machine over drive
// folders holding odd files, a random key script mixing every key the program
// knows, and the checks a user would make afterwards (it ended, nothing was
// written outside the drives, every score written is a whole score).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cgraph/cgraph.h"
#include "dosrt/dosrt.h"
#include "editor/editor.h"
#include "editor/tonebook.h"
#include "pcxherc/pcxherc.h"
#include "title/title.h"
#include "tool/tool.h"
#include "host/capture.h"
#include "host/keyscript.h"
#include "pc/hardware/hgc.h"
#include "player/tone.h"
#include "pc/dos/dos.h"
#include "pc/hardware/keyboard.h"
#include "pc/machine/boot.h"
#include "apps/programs.h"
#include "tests/support/pc_fixture.h"
#include "tests/support/screen.h"

namespace robust {

namespace fs = std::filesystem;

// Stops a run whose machine time runs far past its key script: a program
// that never comes back to the keyboard.
struct TimeLimit : pc::HostLink {
    // Machine time in microseconds. It has to be set before the link is handed to the machine,
    // since with the initial 0 the first sync past time zero would already stop the run.
    uint64_t limit_us = 0;
    void sync(uint64_t now_us) override {
        // Throwing is what gets control out of a program that loops without reading keys;
        // execute() catches the PowerOff and reports it as a run that did not end.
        if (now_us > limit_us) throw pc::PowerOff{99, "machine time limit"};
    }
};

// A file's size and bytes, to tell what a run changed.
struct Seen {
    // A folder carries no size or bytes, so it counts as changed only when it appears, vanishes or
    // turns into something else.
    bool dir = false;
    uintmax_t size = 0;
    // For a symbolic link this holds "link:" and the target's path. A file above 65536 bytes
    // leaves it empty and is judged by its size alone.
    std::string bytes;  // of small files
};

// Takes the state of a tree as a map from relative path to Seen, so that two surveys can be
// compared entry by entry. The iterator runs without the option to follow directory links, so it
// does not walk through a link into another folder.
inline std::map<std::string, Seen> survey(const fs::path& root) {
    std::map<std::string, Seen> out;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none); it != fs::end(it); ++it) {
        const auto& e = *it;
        Seen s;
        std::error_code ec;
        // Links are tested first because is_directory and file_size follow them: a link to a
        // folder would otherwise pass for a folder, and one to a file would yield the target's
        // size.
        if (e.is_symlink(ec)) {
            s.bytes = "link:" + fs::read_symlink(e.path(), ec).string();
        } else if (e.is_directory(ec)) {
            s.dir = true;
        } else {
            s.size = e.file_size(ec);
            if (s.size <= 65536) {
                std::ifstream f(e.path(), std::ios::binary);
                s.bytes.assign(std::istreambuf_iterator<char>(f), {});
            }
        }
        out[fs::relative(e.path(), root).string()] = s;
    }
    return out;
}

// Counts of what the checked runs looked at (printed when asked for).
inline std::map<std::string, int>& stats() {
    // One map for the whole process, so the counts add up over all runs made in it, whatever their
    // seeds.
    static std::map<std::string, int> m;
    return m;
}

// The source of a run's choices. The standard fixes the number sequence of mt19937, and plain
// modulo is used on it, so a seed gives the same choices with any standard library. Each draw
// moves the sequence on: adding, dropping or reordering one changes what existing seeds do from
// there on.
struct Rng {
    std::mt19937 g;
    explicit Rng(uint32_t seed) : g(seed) {}
    // n must be above 0, as the modulo would otherwise divide by zero; callers with a computed
    // range have to check it first.
    int upto(int n) { return int(g() % uint32_t(n)); }  // 0..n-1
    bool chance(int pct) { return upto(100) < pct; }
    // The vector must not be empty. The result refers into it, so with a temporary vector it has
    // to be used or copied within the same expression.
    template <class T> const T& pick(const std::vector<T>& v) { return v[size_t(upto(int(v.size())))]; }
};

// What one seed sets up.
struct Setup {
    uint32_t memory_kb = 640;
    // C is not among the keys set here, because its folder is passed to the boot separately and is
    // there in each run.
    std::map<char, bool> mapped;     // A B D E
    std::map<char, bool> not_ready;  // A..E
    // How many writes fail or fall short, counted from the start of the program; 0 plans no such
    // fault. A run with either count set makes no firm promise about a saved file, see
    // next_unit().
    int fail_writes = 0, short_writes = 0;
    uint16_t short_keep = 0;
};

// One run: the folders, the machine and the script.
class Run {
public:
    // checked: the keys come in small units chosen while the program runs,
    // and after each dialog or playback the screen is compared with the one
    // before it (and with the page drawn anew where the unit redraws it).
    explicit Run(uint32_t seed, bool checked = false) : seed_(seed), rng_(seed), checked_(checked) {
        // This folder lies beside the drive folders and is mapped to no drive. The links planted
        // by fill_folder() lead here, so a program that writes through one of them shows up in
        // check_files() as a change outside the drives.
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside" / "VICTIM.MUS") << "keep me";
        fs::create_directories(root_ / "C");
        plan();
    }

    const Setup& setup() const { return s_; }
    const std::vector<std::string>& words() const { return words_; }
    fs::path root() const { return root_; }

    // Runs the program; returns an empty string or what went wrong.
    std::string execute() {
        pc::BootOptions o;
        o.memory_kb = s_.memory_kb;
        o.dir = (root_ / "C").string();
        o.data_dir = testpc::data_dir();
        for (auto [d, m] : s_.mapped)
            if (m) o.drives[d] = (root_ / std::string(1, d)).string();
        // Taken after the odd files are planted and before the machine boots, so that the
        // differences found at the end come from the run itself.
        auto before = survey(root_);
        auto m = pc::boot(o);
        apps::register_programs(m->dos());
        m->dos().set_console_mirror([](uint8_t) {});
        testpc::faults(m->dos());
        for (auto [d, nr] : s_.not_ready) testpc::faults(m->dos()).set_not_ready(d, nr);
        if (s_.fail_writes) testpc::faults(m->dos()).fail_next_writes(s_.fail_writes);
        if (s_.short_writes) testpc::faults(m->dos()).short_next_writes(s_.short_writes, s_.short_keep);

        // Lets checkpoint(), event() and next_unit() reach the machine while the program runs. It
        // is valid only inside execute() and is cleared before the machine goes away.
        m_ = m.get();
        host::ScriptPlayer script(*m);
        script_ = &script;
        // In checked runs the script's screenshot items serve as callbacks at a chosen machine
        // time: the name "cp" compares the screen and plans the next unit, other names are disk
        // events. They run while the program is still in progress, so tb can be read from them.
        if (checked_) script.set_shot_writer([this](const std::string& n) {
            if (n == "cp") checkpoint();
            else event(n);
        });
        // An unchecked run loads its whole script here. A checked run loads only the title key and
        // the first checkpoint; each checkpoint then loads the items that follow it.
        script.load(items_, end_us_);
        TimeLimit limit;
        // Four hours of machine time on top of the script, 14,400,000,000 microseconds. The ull
        // suffix keeps the product out of int, which it would overflow. Playback units move this
        // limit on as they go.
        limit.limit_us = end_us_ + 4ull * 3600 * 1000000;
        limit_ = &limit;
        m->set_host(&limit);

        std::string fault;
        try {
            m->dos().run("TONEBOOK", "");
        } catch (const pc::PowerOff& p) {
            fault = "did not end: " + p.why;
        } catch (const std::exception& e) {
            fault = std::string("exception: ") + e.what();
        }
        // The limit is a local object, so it is detached before it goes out of scope and before
        // the files are looked at.
        m->set_host(nullptr);
        m_ = nullptr;
        if (!screen_fault_.empty()) fault += (fault.empty() ? "" : "; ") + screen_fault_;
        // The files are checked even when the program hung or threw, since what it left on disk
        // matters then too. The faults found are joined with "; ".
        std::string f2 = check_files(before, survey(root_));
        if (!f2.empty()) fault += (fault.empty() ? "" : "; ") + f2;
        return fault;
    }

    // The script as text for a failure message. Words such as "raw" or "raw-high" stand for keys
    // whose code is not given, so it is the seed, not this text, that repeats a run exactly.
    std::string script_text() const {
        std::string s;
        for (auto& w : words_) s += w + " ";
        return s;
    }

private:
    // Queues one key at the current script time without moving that time, so keys with no wait
    // between them are all due at once. The code also goes to typed_, from which prompt_result()
    // works out a save name.
    void key(uint16_t w, const std::string& name) {
        items_.push_back({host::ScriptItem::KEY, t_, w, {}});
        typed_.push_back(w);
        words_.push_back(name);
    }
    // The name must be one that host::key_word knows, because its result is dereferenced
    // unchecked. The same holds for the characters given to ch().
    void named(const std::string& n) { key(*host::key_word(n), n); }
    void ch(char c) { key(*host::char_key_word(c), std::string(1, c)); }
    void wait(int ms) {
        t_ += uint64_t(ms) * 1000;
        words_.push_back("wait:" + std::to_string(ms));
    }

    void put(const std::string& dir, const std::string& name, const std::string& bytes) {
        std::ofstream(root_ / dir / name, std::ios::binary) << bytes;
    }
    // Builds a score file: two header bytes and 1728 cells of two bytes, low byte first, 3458
    // bytes in all. fill_pct is the chance in percent that a cell is filled.
    std::string mus(Rng& r, int fill_pct) {
        std::string f = "\xCD\xAB";
        for (int i = 0; i < 1728; i++) {
            uint16_t v = 0;
            if (r.chance(fill_pct)) {
                // Ordinary notes such as 0x21 and 0x35 are mixed with cells that play_ms() counts
                // as giving no tone: 0x03 has zero in bits 4 and 5, 0x7F has 15 in its low four
                // bits, 0x1234 is above 0xFF, and 0x8000 is negative as an int16_t.
                static const std::vector<uint16_t> vals = {0x10, 0x20, 0x60, 0x21, 0x35, 0x17, 0xA1, 0xB6, 0xB7,
                                                           0xF7, 0xE7, 0x55, 0x03, 0x7F, 0xFF, 0x8000, 0xFFFF, 0x1234};
                // Two filled cells in three come from the list; the third may be any 16-bit value,
                // 0 included.
                v = r.upto(3) ? r.pick(vals) : uint16_t(r.g());
            }
            f.push_back(char(v & 0xFF));
            f.push_back(char(v >> 8));
        }
        return f;
    }

    // Odd contents of a drive folder.
    void fill_folder(const std::string& dir) {
        // Plants files that a score loader or writer may stumble over, each kind by its own
        // chance, so that two drives of one run seldom look alike. The folder must exist before
        // put() can write into it.
        fs::create_directories(root_ / dir);
        Rng& r = rng_;
        if (r.chance(50)) put(dir, "EMPTY.MUS", "");
        if (r.chance(50)) put(dir, "GOOD.MUS", mus(r, 30));
        if (r.chance(30)) put(dir, "FULL.MUS", mus(r, 100));
        if (r.chance(40)) put(dir, "ONE.MUS", std::string(1, '\xCD'));
        // Cut to between 2 and 301 bytes: the header is whole, but the cells stop early, and at an
        // odd length in the middle of one.
        if (r.chance(40)) put(dir, "SHORT.MUS", mus(r, 100).substr(0, size_t(2 + r.upto(300))));
        if (r.chance(40)) put(dir, "SWAP.MUS", "\xAB\xCD" + std::string(3456, '\x21'));
        if (r.chance(50)) {
            std::string junk;
            int n = r.upto(6000);
            for (int i = 0; i < n; i++) junk.push_back(char(r.g()));
            put(dir, "RANDOM.MUS", junk);
        }
        if (r.chance(30)) {
            std::string junk = "\xCD\xAB";
            for (int i = 0; i < 3456; i++) junk.push_back(char(r.g()));
            put(dir, "NOISE.MUS", junk);
        }
        if (r.chance(30)) {
            // A whole score followed by a single byte at offset 3 MiB. Seeking past the end leaves
            // a gap that reads as zeros, so the file is 3,145,729 bytes long without that much
            // being written.
            std::ofstream f(root_ / dir / "HUGE.MUS", std::ios::binary);
            f << mus(r, 50);
            f.seekp(3 << 20);
            f << 'x';
        }
        // These names try the picker's filter as listed() models it. The first has 17 characters
        // before its dot, "two.dots.mus" has more than the extension after its first dot, and the
        // next ones hold a space, bytes above 0x7E or no dot. Only "lower.mus" passes, since case
        // is ignored.
        if (r.chance(40)) put(dir, "averyverylongname.mus", mus(r, 10));
        if (r.chance(40)) put(dir, "two.dots.mus", mus(r, 10));
        if (r.chance(40)) put(dir, "lower.mus", mus(r, 10));
        if (r.chance(30)) put(dir, "sp ace.mus", mus(r, 10));
        if (r.chance(30)) put(dir, "\xE5\x90\x8D.MUS", mus(r, 10));
        if (r.chance(30)) put(dir, "NOEXT", mus(r, 10));
        if (r.chance(30)) put(dir, "TONEBOOK.$$$", "stale");
        if (r.chance(40)) fs::create_directories(root_ / dir / "X.MUS");
        if (r.chance(30)) fs::create_directories(root_ / dir / "SUB");
        if (r.chance(30)) {
            // The contents go in first; once the owner's write permission is gone the file could
            // not be filled any more.
            put(dir, "RO.MUS", mus(r, 10));
            fs::permissions(root_ / dir / "RO.MUS", fs::perms::owner_read | fs::perms::group_read);
        }
        // Of the two file links, the first leads to an existing file and the second to one that
        // does not exist, which a write through the link would create.
        if (r.chance(30)) fs::create_symlink("../outside/VICTIM.MUS", root_ / dir / "LINK.MUS");
        if (r.chance(30)) fs::create_symlink("../outside/NEW.MUS", root_ / dir / "DANGLE.MUS");
        if (r.chance(20)) fs::create_directory_symlink("../outside", root_ / dir / "OUT");
        if (r.chance(25)) {
            // 15 to 44 files, so the folder can hold more scores than the 19 that the picker is
            // taken to list.
            int n = 15 + r.upto(30);
            for (int i = 0; i < n; i++) put(dir, "F" + std::to_string(i) + ".MUS", mus(r, 5));
        }
    }

    // A name for the save prompt: letters, a drive, path signs, device
    // names, too long, control keys among them.
    void save_name() {
        Rng& r = rng_;
        // Forgets the keys before the prompt, the F2 that opened it among them, so that
        // prompt_result() sees only what was typed into it.
        typed_.clear();
        static const std::vector<std::string> whole = {
            "SONG", "a:", "A:X", "b:tune", "D:S", "E:E", "Z:NO", "C:", ":", "X", "CON", "NUL", "PRN", "AUX",
            "COM1", "LPT1", "GOOD", "EMPTY", "X", "RO", "LINK", "DANGLE", "OUT/X", "SUB/Y", "SUB/", "/", "A:/Z",
            "NOPE/Z", "TONEBOOK", "*", "?", "A*B", "<>|", "ABCDEFGHIJKL", "12345678901", "F1", "~!@#$%^&()"};
        int mode = r.upto(3);
        if (mode == 0) {
            // The list is static for a reason: pick() returns a reference into it, and a vector
            // made in the loop header could be gone before the loop body runs.
            for (char c : r.pick(whole)) ch(c);
        } else {
            // Up to 13 keys, more than the 11 characters that prompt_result() keeps, so the length
            // limit is met as well. Three keys in five are capital letters; the rest are digits,
            // small letters, path signs, editing keys and codes that are no characters.
            int n = r.upto(14);
            for (int i = 0; i < n; i++) {
                int k = r.upto(20);
                if (k < 12) ch(char('A' + r.upto(26)));
                else if (k < 14) ch(char('0' + r.upto(10)));
                else if (k == 14) named("Backspace");
                else if (k == 15) ch(r.pick(std::vector<char>{'.', '\\', ':', '/', ' ', '*', '"'}));
                else if (k == 16) named(r.pick(std::vector<std::string>{"Left", "Del", "F3", "Tab", "Ctrl+E"}));
                else if (k == 17) key(uint16_t(0x0080 | r.upto(0x7F)), "raw-high");
                else if (k == 18) key(0x0000, "Ctrl+Break");
                else ch(char('a' + r.upto(26)));
            }
        }
        // Twelve are enough to empty the prompt, as a name has at most 11 characters; the Enter
        // after them then confirms an empty name.
        if (r.chance(15)) for (int i = 0; i < 12; i++) named("Backspace");
        named(r.chance(80) ? "Enter" : "Esc");
        // A box may wait for a key (disk error, cannot save): any key.
        if (!checked_ && r.chance(60)) named(r.pick(std::vector<std::string>{"F5", "x", "Up"}));
    }

    // The keys after F3 in an unchecked run: up to two keys that choose no drive, then Esc, Enter
    // for the default drive or a drive letter, then a walk through the list. Nothing here looks at
    // what is on the disk, so the walk may run past the list or meet an empty one.
    void load_keys() {
        Rng& r = rng_;
        int junk = r.upto(3);
        for (int i = 0; i < junk; i++) named(r.pick(std::vector<std::string>{"F", "Z", "1", "Up", "F5", "Backspace"}));
        int k = r.upto(10);
        if (k == 0) {
            named("Esc");
            return;
        }
        if (k <= 2) named("Enter");
        else ch(r.pick(std::vector<char>{'a', 'b', 'c', 'd', 'e', 'A', 'B', 'C', 'D', 'E'}));
        int nav = r.upto(25);
        for (int i = 0; i < nav; i++) named(r.pick(std::vector<std::string>{"Down", "Down", "Up", "F5", "PgDn"}));
        named(r.chance(80) ? "Enter" : "Esc");
        // One or two more keys, in case a message is waiting for one.
        if (r.chance(60)) named("F5");
        if (r.chance(30)) named("F5");
    }

    void plan() {
        Rng& r = rng_;
        // Machine and drives.
        static const std::vector<uint32_t> mems = {640, 640, 640, 400, 256, 160, 128, 96, 80, 64, 48, 32};
        // 640 stands in the list three times, which gives it a quarter of the runs; the small
        // sizes are there to see how the program fares when memory is short.
        s_.memory_kb = r.pick(mems);
        fill_folder("C");
        for (char d : {'A', 'B', 'D', 'E'}) {
            // A drive that is not mapped gets no folder either, so listed() has to ask about the
            // mapping before it opens one.
            s_.mapped[d] = r.chance(60);
            if (s_.mapped[d]) fill_folder(std::string(1, d));
        }
        for (char d : {'A', 'B', 'C', 'D', 'E'}) s_.not_ready[d] = r.chance(d == 'C' ? 8 : 25);
        // Checked runs start at the main screen: the title's files must read.
        if (checked_) s_.not_ready['C'] = false;
        if (r.chance(15)) s_.fail_writes = 1 + r.upto(3);
        if (r.chance(15)) {
            s_.short_writes = 1 + r.upto(3);
            s_.short_keep = uint16_t(r.upto(3000));
        }

        // The title screen: a key at once, or after a while, or keys in a burst.
        int t = r.upto(4);
        if (t == 0) named("x");
        else if (t == 1) { wait(r.upto(8000)); named("Enter"); }
        else { wait(3000); named("x"); }

        if (checked_) {
            wait(3000);
            // The first checkpoint has no earlier screen to compare with; it only stores the main
            // screen and plans the first unit. The script therefore ends here, and units_left_
            // allows 15 to 54 units after it.
            items_.push_back({host::ScriptItem::SHOT, t_, 0, "cp"});
            end_us_ = t_;
            units_left_ = 15 + r.upto(40);
            return;
        }
        // The unchecked script is fixed in advance, 20 to 159 steps. A step draws k from 0 to 99
        // and the bounds below share out that range, so "k < 22" after "k < 15" gives Space seven
        // steps in a hundred. Moving one bound changes the share of the branch after it too.
        int n = 20 + r.upto(140);
        for (int i = 0; i < n; i++) {
            int k = r.upto(100);
            if (k < 8) named("Tab");
            else if (k < 14) named("Enter");
            else if (k < 15) {
                // Esc: leaves the program at once from the main windows.
                if (r.chance(20)) named("Esc");
            } else if (k < 22) {
                named("Space");
                int what = r.upto(4);
                if (what == 0) { wait(r.upto(3000)); named("Esc"); }
                else if (what == 1) { wait(r.upto(2000)); named("F5"); wait(r.upto(2000)); named("x"); }
                else if (what == 2) { wait(r.upto(300)); named("Esc"); }
                // else: no key, it plays to the end (or until the next key)
            } else if (k < 34) ch(char('0' + r.upto(10)));
            else if (k < 40) ch(r.pick(std::vector<char>{'+', '-', '_', '='}));
            else if (k < 42) named("Ctrl+E");
            else if (k < 45) { named("F1"); if (r.chance(90)) named(r.pick(std::vector<std::string>{"x", "F1", "Down"})); }
            else if (k < 52) { named("F2"); save_name(); }
            else if (k < 59) { named("F3"); load_keys(); }
            else if (k < 75) named(r.pick(std::vector<std::string>{"Up", "Down", "Left", "Right"}));
            else if (k < 80) named(r.pick(std::vector<std::string>{"PgUp", "PgDn"}));
            else if (k < 83) named("Del");
            else if (k < 86) ch(char('a' + r.upto(26)));
            else if (k < 88) named("Backspace");
            else if (k < 92) wait(r.upto(2500));
            else if (k < 94) named(r.pick(std::vector<std::string>{"Home", "End", "Ins", "F4", "F10", "F12", "Ctrl+A", "Ctrl+Z"}));
            else if (k < 95) key(0x0000, "Ctrl+Break");
            else if (k < 96) key(uint16_t(r.g()), "raw");
            else {
                // A burst of the same key.
                std::string kk = r.pick(std::vector<std::string>{"Right", "Down", "PgDn", "Enter", "+", "-", "5"});
                // 5 to 44 repeats, all due at the same script time, so they arrive faster than a
                // person could type them.
                int m = 5 + r.upto(40);
                for (int j = 0; j < m; j++) named(kk);
            }
        }
        leave();
        end_us_ = t_;
    }

    // Leaving: Esc closes whatever is open and then the program; the closing
    // screen then takes a key.
    void leave() {
        // More Esc keys than the dialogs and windows that can be open at once; the long waits give
        // the closing screen time before it is offered a key.
        for (int i = 0; i < 12; i++) named("Esc");
        wait(20000);
        named("x");
        wait(20000);
        named("x");
    }

    // ---- checked mode ----
    using Screen = testpc::Screen;
    // The kind of the last unit decides how strict checkpoint() is. HELP and SAVE must bring back
    // each pixel, LOAD and PLAY may redraw the score area, and EDIT changes the screen on purpose,
    // so its pixels are not judged.
    enum class Unit { EDIT, HELP, SAVE, LOAD, PLAY };
    static bool in_score_area(int x, int y) {
        return (x >= 201 && x <= 599 && y >= 90 && y <= 241) || (x >= 182 && x <= 230 && y >= 245 && y <= 260);
    }

    // The score area as a fresh machine draws the page now in memory, with
    // the frame cursor at the editor's cell.
    Screen reference() {
        // The score, page and cursor are copied out first, because the second program started
        // below has a context of its own behind tb.
        std::vector<int16_t> cells(1728);
        std::memcpy(cells.data(), tb->beat_rec, sizeof tb->beat_rec);
        int page = tb->page, dx = tb->dx, dy = tb->dy;
        Screen out{};
        {
            testpc::PC pc;
            pc.run<TonebookContext>(
                [&] {
                    EnterGraph();
                    tb->o_val.Color = 1;
                    tb->o_val.FillColor = 1;
                    SetGraphCurrentValue(&tb->o_val);
                    tb->p1 = dosrt::farmalloc(23566);
                    mainscreen();
                    std::memcpy(tb->beat_rec, cells.data(), sizeof tb->beat_rec);
                    tb->page = int16_t(page);
                    tb->dx = int16_t(dx);
                    tb->dy = int16_t(dy);
                    redraw(page);
                    // The cursor's place follows from the cell: with dx 8 and dy 1, x is 202 + 15
                    // * 2 + 100 * 1 = 332 and y is 96 + 60 = 156.
                    PutImage(202 + 15 * (dx % 6) + 100 * (dx / 6), 96 + 60 * dy, tb->kuang, 1);
                    out = testpc::snapshot(*pc.m);
                    return 0;
                });
        }
        // The inner machine had become the current one. The running program's machine is put back
        // only after the inner block has destroyed the other; without this the program would go on
        // with the wrong machine.
        pc::Machine::set_current(m_);
        return out;
    }

    // Score files the picker would list on drive L (-1: the drive fails).
    int listed(char L) {
        // 0 stands for Enter at the drive question, which takes drive C.
        if (L == 0) L = 'C';
        L = char(std::toupper((unsigned char)L));
        if (L != 'C' && !s_.mapped[L]) return -1;
        if (s_.not_ready[L]) return -1;
        int n = 0;
        for (auto& e : fs::directory_iterator(root_ / std::string(1, L))) {
            // The link test is needed beside the other, since is_regular_file follows links and
            // would accept one that leads to a file.
            if (e.is_symlink() || !e.is_regular_file()) continue;
            std::string u = e.path().filename().string();
            for (auto& c : u) c = char(std::toupper((unsigned char)c));
            // The first dot counts, with 1 to 8 characters before it and exactly ".MUS" from there
            // on: "TWO.DOTS.MUS" fails because ".DOTS.MUS" follows its first dot. listing()
            // applies the same filter, and the two must change together.
            auto dot = u.find('.');
            if (dot == std::string::npos || dot == 0 || dot > 8 || u.substr(dot) != ".MUS") continue;
            bool ok = true;
            for (unsigned char c : u.substr(0, dot))
                ok = ok && c > 0x20 && c < 0x7F && !std::strchr("\"*+,./:;<=>?[\\]|", c);
            if (ok) n++;
        }
        return n > 19 ? 19 : n;
    }

    // What the name prompt makes of the keys typed into it: the name, or
    // nothing when it was left with Esc.
    std::optional<std::string> prompt_result() const {
        std::string n;
        for (uint16_t w : typed_) {
            // Turns a key word into one value: the character in the low byte if there is one, else
            // the whole word. A function key such as 0x3D00 so stays far above 0x7E and adds
            // nothing to the name, and the word 0 becomes 0xFF, which is ignored as well.
            int c = w == 0 ? 0xFF : (w & 0xFF) ? (w & 0xFF) : w;
            if (c == 27) return std::nullopt;
            if (c == 13) return n;
            if (c == '.' || c == '\\') continue;
            if (c >= 0x21 && c <= 0x7E) {
                // Characters past the eleventh are dropped, not swapped in. The keys a . b
                // Backspace c Enter give "AC": the dot is skipped, and Backspace takes the B away
                // again.
                if (n.size() < 11) n.push_back(char(std::toupper(c)));
            } else if (c == 8 && !n.empty()) {
                n.pop_back();
            }
        }
        return std::nullopt;
    }

    // The score files of drive L as the picker lists them, in order.
    std::vector<fs::path> listing(char L) {
        // The map sorts by the upper-case name and keeps one path for each, so "x.mus" and "X.MUS"
        // give one entry here but count as two in listed(). next_unit() compares the two sizes
        // before it relies on a position in this list. The drive's folder must exist.
        std::map<std::string, fs::path> seen;
        for (auto& e : fs::directory_iterator(root_ / std::string(1, L))) {
            if (e.is_symlink() || !e.is_regular_file()) continue;
            std::string u = e.path().filename().string();
            for (auto& c : u) c = char(std::toupper((unsigned char)c));
            auto dot = u.find('.');
            if (dot == std::string::npos || dot == 0 || dot > 8 || u.substr(dot) != ".MUS") continue;
            bool ok = true;
            for (unsigned char c : u.substr(0, dot))
                ok = ok && c > 0x20 && c < 0x7F && !std::strchr("\"*+,./:;<=>?[\\]|", c);
            if (ok) seen[u] = e.path();
        }
        std::vector<fs::path> v;
        for (auto& [n, p] : seen)
            if (v.size() < 19) v.push_back(p);
        return v;
    }

    // How long playing the whole score takes, in ms.
    int play_ms() {
        // Estimates the length of playback at the current tempo. next_unit() uses it to choose
        // moments that fall inside playback and waits that outlast it, so it has to follow the
        // player's own rules for each kind of cell.
        int beat = beat_ms(tb->patch), shrt = short_ms(tb->patch), g = gap_ms(tb->patch);
        int64_t total = 1;
        for (auto& pg : tb->beat_rec) {
            int16_t top = 0;
            for (auto& bar : pg)
                for (int16_t v : bar) top = std::max(top, v);
            // The maximum starts at 0, so a page holding only empty or negative cells counts as
            // empty and takes no time at all.
            if (top == 0) continue;
            for (auto& bar : pg)
                for (int is = 0; is < 6; is++) {
                    int16_t v = bar[is];
                    if (v == 0) continue;
                    // Bits 0 to 3 and bits 4 and 5 decide whether a cell sounds: the low part must
                    // be 1 to 7 and the other not 0. Cells that fail this still cost two gaps,
                    // while a cell with bit 0x40 takes the short length and one gap.
                    int dd = v & 0x0F, o = (v >> 4) & 3;
                    if (v == 0x20) total += 250 + 2 * g;
                    else if (v == 0x60) total += 120 + 2 * g;
                    else if (v < 0 || v > 0xFF || dd < 1 || dd > 7 || o == 0 || ((v & 0x80) && o == 3 && dd == 7))
                        total += 2 * g;
                    else if (v & 0x40) total += shrt + g;
                    else {
                        int n = 1;
                        // Each 0x10 right after a note lengthens it by a beat, but not beyond the
                        // bar. The 0x10 cells are then visited themselves and add two gaps each:
                        // 0x21 0x10 0x10 with a beat of 324 ms and a gap of 92 ms takes 3 * 324 +
                        // 6 * 92 = 1524 ms.
                        for (int j = is + 1; j < 6 && bar[j] == 0x10; j++) n++;
                        total += beat * n + 2 * g;
                    }
                }
        }
        // The cap keeps the result, and the sums next_unit() makes with it, within int.
        return int(std::min<int64_t>(total, 20000000));
    }

    // Whether anything in the score takes time as a note or as one of the cells 0x20 and 0x60. The
    // conditions repeat those of play_ms() and must stay in step with them.
    bool playable() {
        for (auto& pg : tb->beat_rec)
            for (auto& bar : pg)
                for (int16_t v : bar) {
                    if (v == 0x20 || v == 0x60) return true;
                    int d = v & 0x0F, o = (v >> 4) & 3;
                    if (v > 0 && v <= 0xFF && d >= 1 && d <= 7 && o != 0 && !((v & 0x80) && o == 3 && d == 7)) return true;
                }
        return false;
    }

    // Something happens to the disk while a dialog is open.
    void event(const std::string& e) {
        testpc::Faults& dos = testpc::faults(m_->dos());
        if (e == "nr") {
            dos.set_not_ready(ev_drive_, true);
            // The plan is kept in step with the machine, so that listed() knows about the missing
            // drive in later units until next_unit() draws its state again.
            s_.not_ready[ev_drive_] = true;
        } else if (e == "fw") {
            dos.fail_next_writes(1 + rng_.upto(2));
        } else if (e == "sw") {
            dos.short_next_writes(1 + rng_.upto(2), uint16_t(rng_.upto(3456)));
        } else if (e == "rm") {
            // The run itself changes this file, so check_files() must not blame the program for
            // it. The other two events that touch the chosen file exempt it in the same way.
            exempt_.insert(fs::relative(ev_file_, root_).string());
            std::error_code ec;
            fs::remove(ev_file_, ec);
        } else if (e == "trunc" || e == "dir") {
            exempt_.insert(fs::relative(ev_file_, root_).string());
        }
        if (e == "trunc") {
            // One byte is left, only half of the header, so the file can no longer be read as a
            // score.
            std::ofstream(ev_file_, std::ios::binary) << "\xCD";
        } else if (e == "dir") {
            std::error_code ec;
            // The file has to go before a folder can take its name. Errors go to ec, so that no
            // exception passes through the running program.
            fs::remove(ev_file_, ec);
            fs::create_directory(ev_file_, ec);
        }
        stats()["event " + e]++;
    }

    // Puts an event just before the last key of the unit so far.
    void event_before_last(const std::string& e) {
        // The event gets the same time as the last key and stands before it in the queue, so it
        // strikes with the dialog still open, just ahead of the key that confirms it. The caller
        // must see to it that this key is the last item.
        host::ScriptItem last = items_.back();
        items_.pop_back();
        items_.push_back({host::ScriptItem::SHOT, t_, 0, e});
        items_.push_back(last);
        words_.insert(words_.end() - 1, "event:" + e);
    }

    void checkpoint() {
        Screen now;
        now = testpc::snapshot(*m_);
        // Playback that ran to its end must bring back the page the editor was on; play_page_
        // holds that page only for such units.
        if (screen_fault_.empty() && have_pre_ && play_page_ >= 0 && tb->page != play_page_)
            screen_fault_ = "after unit '" + unit_text_ + "': page " + std::to_string(tb->page) + " instead of " +
                            std::to_string(play_page_);
        play_page_ = -1;
        // The first fault is the one that is kept, and later checkpoints compare nothing more. The
        // first checkpoint has no earlier screen and skips this too.
        if (screen_fault_.empty() && have_pre_) {
            bool redrawn_ok = true;
            std::string what;
            int outside = 0, inside_pre = 0;
            for (int y = 0; y < 400; y++)
                for (int x = 0; x < 640; x++) {
                    // Screens are stored row by row, 640 pixels to a row: the pixel at x 200, y 67
                    // has index 67 * 640 + 200 = 43080.
                    size_t i = size_t(y) * 640 + size_t(x);
                    if (now[i] == pre_[i]) continue;
                    if (in_score_area(x, y)) inside_pre++;
                    else if (unit_ == Unit::PLAY && y >= 330 && y <= 360) continue;  // keys shown as played
                    else outside++;
                }
            if (unit_ == Unit::HELP || unit_ == Unit::SAVE) {
                if (outside + inside_pre) what = std::to_string(outside + inside_pre) + " pixels differ";
            } else if (unit_ == Unit::LOAD || unit_ == Unit::PLAY) {
                if (outside) what = std::to_string(outside) + " pixels outside the score differ";
                // An untouched score area is accepted as it is. Once a single pixel of it differs,
                // the whole area must match a fresh drawing of the score in memory; the second
                // machine is started only in that case.
                if (inside_pre) {
                    Screen ref = reference();
                    int bad = 0;
                    for (int y = 0; y < 400; y++)
                        for (int x = 0; x < 640; x++)
                            if (in_score_area(x, y) && ref[size_t(y) * 640 + size_t(x)] != now[size_t(y) * 640 + size_t(x)]) bad++;
                    if (bad) what += " score area neither as before nor drawn anew (" + std::to_string(bad) + " pixels)";
                    redrawn_ok = bad == 0;
                }
            }
            (void)redrawn_ok;
            // The condition amounts to what.empty(): the files are looked at only when the screen
            // came back unchanged.
            if (unit_ == Unit::SAVE && !what.empty() == false) {
                // A file the save wrote holds the score in memory.
                auto after = survey(root_);
                // The file format is the header followed by the cells as they lie in memory, so
                // the bytes of beat_rec can be compared directly.
                std::string want = "\xCD\xAB" + std::string(reinterpret_cast<const char*>(tb->beat_rec), sizeof tb->beat_rec);
                for (auto& [p, sn] : after) {
                    auto it = files_.find(p);
                    bool changed = it == files_.end() || it->second.bytes != sn.bytes || it->second.size != sn.size;
                    if (changed && !sn.dir && sn.bytes != want && p.find("outside") != 0)
                        what += " file " + p + " does not hold the score";
                }
            }
            stats()[unit_ == Unit::HELP ? "help" : unit_ == Unit::SAVE ? "save" : unit_ == Unit::LOAD ? "load" : unit_ == Unit::PLAY ? "play" : "edit"]++;
            if (unit_ == Unit::SAVE && !expect_file_.empty()) stats()["save with file"]++;
            if (unit_ == Unit::LOAD && !expect_cells_.empty()) stats()["load with score"]++;
            if (inside_pre) stats()["score area redrawn"]++;
            // Here the outcome is certain, so the name must be found exactly once on C, in
            // whatever case, and hold the score.
            if (unit_ == Unit::SAVE && !expect_file_.empty()) {
                std::string want = "\xCD\xAB" + std::string(reinterpret_cast<const char*>(tb->beat_rec), sizeof tb->beat_rec);
                int found = 0;
                for (auto& e : fs::directory_iterator(root_ / "C")) {
                    std::string u = e.path().filename().string();
                    for (auto& c : u) c = char(std::toupper((unsigned char)c));
                    if (u != expect_file_) continue;
                    found++;
                    std::ifstream f(e.path(), std::ios::binary);
                    std::string b(std::istreambuf_iterator<char>(f), {});
                    if (b != want) what += " " + u + " does not hold the score";
                }
                if (found != 1) what += " " + expect_file_ + " found " + std::to_string(found) + " times";
            }
            // After a save that was made to fail, the target may be unchanged or hold the whole
            // new score, but nothing in between. No temporary file may remain, and no file from
            // before the save may be missing.
            if (unit_ == Unit::SAVE && !ev_none_) {
                auto after = survey(root_);
                for (auto& [p, sn] : after) {
                    auto it = files_.find(p);
                    std::string u = fs::path(p).filename().string();
                    for (auto& c : u) c = char(std::toupper((unsigned char)c));
                    bool changed = it == files_.end() || it->second.bytes != sn.bytes || it->second.size != sn.size;
                    if (!changed) continue;
                    // The target is the old file or the whole new score; never a part.
                    std::string want = "\xCD\xAB" + std::string(reinterpret_cast<const char*>(tb->beat_rec), sizeof tb->beat_rec);
                    if (u == "TONEBOOK.$$$") what += " temporary file left: " + p;
                    else if (u == ev_keep_ && sn.bytes != want) what += " " + p + " written in part";
                }
                for (auto& [p, sn] : files_)
                    if (!after.count(p) && fs::path(p).filename() != "TONEBOOK.$$$") what += " " + p + " lost by a failed save";
            }
            // An empty expect_cells_ means that the result of the load could not be foretold.
            if (unit_ == Unit::LOAD && !expect_cells_.empty() &&
                std::memcmp(expect_cells_.data(), tb->beat_rec, sizeof tb->beat_rec) != 0)
                what += " score after " + expect_what_ + " is not as expected";
            if (!what.empty()) {
                screen_fault_ = "after unit '" + unit_text_ + "': " + what;
                // Both screens are kept under the seed's number, the one now as PNG and the one
                // before the unit as PBM.
                std::string err;
                host::write_screen(*m_, testpc::kept_dir() + "robust_fault_" + std::to_string(seed_) + ".png", err);
                std::ofstream pre(testpc::kept_dir() + "robust_fault_" + std::to_string(seed_) + "_pre.pbm", std::ios::binary);
                pre << "P1\n640 400\n";
                for (int y = 0; y < 400; y++) {
                    // In a plain PBM 1 is black, so lit pixels are written as 0 to look as they do
                    // on the screen.
                    for (int x = 0; x < 640; x++) pre << (pre_[size_t(y) * 640 + size_t(x)] ? '0' : '1');
                    pre << "\n";
                }
                for (int y = 0; y < 400; y++)
                    for (int x = 0; x < 640; x++)
                        if (now[size_t(y) * 640 + size_t(x)] != pre_[size_t(y) * 640 + size_t(x)] && !in_score_area(x, y) &&
                            !(unit_ == Unit::PLAY && y >= 330 && y <= 360)) {
                            screen_fault_ += " first at " + std::to_string(x) + "," + std::to_string(y);
                            // Ends the outer loop as well; the break alone would leave only the
                            // row.
                            y = 400;
                            break;
                        }
                Screen keep = now;
                (void)keep;
            }
        }
        // The screen has to be stored before next_unit() is called, because that reads the state
        // of the score window from it.
        pre_ = now;
        have_pre_ = true;
        next_unit();
    }

    void next_unit() {
        Rng& r = rng_;
        items_.clear();
        size_t w0 = words_.size();
        // Items carry absolute machine times, so the new unit starts from now.
        t_ = m_->now_us();
        // The disk is mended between units.
        testpc::faults(m_->dos()).fail_next_writes(0);
        testpc::faults(m_->dos()).short_next_writes(0);
        // One drive in five gets a new state, and one in five of those is not ready, so missing
        // drives come and go during a run.
        for (char d : {'A', 'B', 'C', 'D', 'E'})
            if (rng_.chance(20)) {
                s_.not_ready[d] = rng_.chance(20);
                testpc::faults(m_->dos()).set_not_ready(d, s_.not_ready[d]);
            }
        ev_none_ = true;
        // A fault ends the run early, since later comparisons would start from a screen already
        // known to be wrong. The leaving keys are loaded without another checkpoint, so no further
        // unit is planned.
        if (units_left_-- <= 0 || !screen_fault_.empty()) {
            leave();
            script_->load(items_, t_);
            return;
        }
        // Of a hundred units about 40 are edits, 10 help, 20 saves, 20 loads and 10 playback;
        // edits come most often so that the other units meet changing scores.
        int k = r.upto(100);
        if (k < 40) {
            unit_ = Unit::EDIT;
            int n = 1 + r.upto(8);
            for (int i = 0; i < n; i++) {
                int e = r.upto(20);
                if (e < 3) named("Tab");
                else if (e < 5) named("Enter");
                else if (e < 8) ch(char('0' + r.upto(10)));
                else if (e < 9) ch(r.pick(std::vector<char>{'+', '-', '_', '='}));
                else if (e < 10 && r.chance(30)) named("Ctrl+E");
                else if (e < 14) named(r.pick(std::vector<std::string>{"Up", "Down", "Left", "Right"}));
                else if (e < 16) named(r.pick(std::vector<std::string>{"PgUp", "PgDn"}));
                else if (e < 17) named("Del");
                else if (e < 18) ch(char('a' + r.upto(26)));
                else named(r.pick(std::vector<std::string>{"Backspace", "F5", "Home", "Ctrl+A"}));
            }
        } else if (k < 50) {
            unit_ = Unit::HELP;
            named("F1");
            named(r.pick(std::vector<std::string>{"x", "F1", "Esc", "Enter"}));
        } else if (k < 70) {
            unit_ = Unit::SAVE;
            // The state before the save, against which checkpoint() finds the files it wrote or
            // lost.
            files_ = survey(root_);
            named("F2");
            save_name();
            // Three harmless keys close messages that the save may have put up, so that the main
            // screen is back at the checkpoint.
            for (int i = 0; i < 3; i++) named("F5");
            expect_file_.clear();
            auto name = prompt_result();
            // A file is expected only when nothing can stand in the way: the prompt ended in a
            // name, drive C is ready, the run has no planned write faults, and the name is made of
            // letters and digits alone.
            bool plain = name && !name->empty() && !s_.not_ready['C'] && !s_.fail_writes && !s_.short_writes;
            if (plain)
                for (char c : *name) plain = plain && std::isalnum((unsigned char)c);
            // Only the first three letters are compared, which also rules out names such as
            // CONCERT. That merely gives up an expectation; it claims nothing about them.
            for (const char* dev : {"CON", "NUL", "PRN", "AUX", "COM", "LPT"})
                if (plain && name->compare(0, 3, dev) == 0) plain = false;
            if (plain) {
                // The prompt takes up to 11 characters but the file name has 8, so ABCDEFGHIJK is
                // expected as ABCDEFGH.MUS.
                std::string want = name->substr(0, 8) + ".MUS";
                for (auto& e : fs::directory_iterator(root_ / "C")) {
                    std::string u = e.path().filename().string();
                    for (auto& c : u) c = char(std::toupper((unsigned char)c));
                    if (u == want && (e.is_symlink() || !e.is_regular_file() ||
                                      (fs::status(e.path()).permissions() & fs::perms::owner_write) == fs::perms::none))
                        plain = false;
                }
                if (plain) expect_file_ = want;
            }
            if (!expect_file_.empty() && r.chance(35)) {
                // The save fails on the way: the old file (or none) stays.
                std::string e = r.pick(std::vector<std::string>{"nr", "fw", "sw"});
                ev_drive_ = 'C';
                // The closing keys are taken off so that the key ending the prompt is last again,
                // as event_before_last() needs, and are added anew after it.
                for (int i = 0; i < 3; i++) items_.pop_back(), words_.pop_back();
                event_before_last(e);
                for (int i = 0; i < 3; i++) named("F5");
                ev_none_ = false;
                ev_keep_ = expect_file_;
                // The save is no longer expected to succeed; ev_keep_ carries the name on to the
                // check for a file written in part.
                expect_file_.clear();
            }
        } else if (k < 90) {
            unit_ = Unit::LOAD;
            expect_cells_.clear();
            named("F3");
            if (r.chance(15)) {
                named("Esc");
            } else {
                if (r.chance(30)) named(r.pick(std::vector<std::string>{"F", "Z", "1", "Up"}));
                char L = 0;
                if (r.chance(25)) named("Enter");
                else {
                    L = r.pick(std::vector<char>{'a', 'b', 'c', 'd', 'e', 'A', 'B', 'C', 'D', 'E', 'c', 'C'});
                    ch(L);
                }
                int n = listed(L);
                if (n > 0) {
                    auto files = listing(char(std::toupper((unsigned char)(L ? L : 'C'))));
                    // Follows the picker's selection through the keys. It stops at both ends and
                    // does not wrap: in a list of three, Down four times and Up once leave it at
                    // 1.
                    int sel = 0;
                    int nav = r.upto(25);
                    for (int i = 0; i < nav; i++) {
                        std::string kk = r.pick(std::vector<std::string>{"Down", "Down", "Up", "F5"});
                        named(kk);
                        if (kk == "Down" && sel < int(files.size()) - 1) sel++;
                        if (kk == "Up" && sel > 0) sel--;
                    }
                    bool enter = r.chance(80);
                    named(enter ? "Enter" : "Esc");
                    // The selected file is known for sure only when listed() and listing() agree
                    // on the number of files.
                    if (enter && int(files.size()) == n && r.chance(25)) {
                        std::string e = r.pick(std::vector<std::string>{"nr", "rm", "trunc", "dir"});
                        ev_drive_ = char(std::toupper((unsigned char)(L ? L : 'C')));
                        ev_file_ = files[size_t(sel)];
                        event_before_last(e);
                        expect_cells_.assign(reinterpret_cast<const char*>(tb->beat_rec), sizeof tb->beat_rec);
                        expect_what_ = "load with " + e + " of " + ev_file_.filename().string();
                        // With the file or drive spoilt the load must leave the score alone, so
                        // the expectation stays the cells now in memory and the chosen file is not
                        // read.
                        enter = false;
                    }
                    expect_cells_.assign(reinterpret_cast<const char*>(tb->beat_rec), sizeof tb->beat_rec);
                    if (enter && int(files.size()) == n) {
                        std::ifstream f(files[size_t(sel)], std::ios::binary);
                        std::string head(3458, '\0');
                        f.read(head.data(), 3458);
                        head.resize(size_t(f.gcount()));
                        // A file without the header leaves the score as it was. A short one
                        // replaces only the cells it holds: 301 bytes give 299 bytes of cells,
                        // that is 149 cells and the low byte of the next, and the rest keeps its
                        // old contents.
                        if (head.size() >= 2 && head.compare(0, 2, "\xCD\xAB") == 0)
                            expect_cells_.replace(0, head.size() - 2, head.substr(2));
                        expect_what_ = "load of " + files[size_t(sel)].filename().string();
                    } else if (enter) {
                        expect_cells_.clear();
                    } else {
                        expect_what_ = "cancelled load";
                    }
                }
                for (int i = 0; i < 3; i++) named("F5");
            }
        } else {
            // Counts lit pixels in a field of 41 by 17, 697 in all, to tell whether the score
            // window is the active one; from 300 on it is taken to be.
            int lamp = 0;
            for (int y = 67; y <= 83; y++)
                for (int x = 200; x <= 240; x++) lamp += pre_[size_t(y) * 640 + size_t(x)];
            if (!playable()) {
                unit_ = Unit::EDIT;
                named("F5");
            } else {
                unit_ = Unit::PLAY;
                if (lamp < 300) {
                    // Into the score window first, where Space plays.
                    named("Tab");
                    // Playback is put off: this unit only sends Tab and a checkpoint, after which
                    // the next unit is drawn afresh and may be of another kind.
                    wait(200);
                    words_.push_back("shot:cp");
                    items_.push_back({host::ScriptItem::SHOT, t_, 0, "cp"});
                    unit_ = Unit::EDIT;
                    unit_text_ = "Tab";
                    script_->load(items_, t_);
                    return;
                }
                int d = play_ms();
                int g = gap_ms(tb->patch);
                int how = r.upto(3);
                named("Space");
                // The bound on d keeps the range given to upto() above 100, and the 300 ms taken
                // off leave a margin before the end, so the key arrives while notes are still
                // playing.
                if (how == 0 && d > g + 400) {
                    // Stopped at a random moment while it still plays.
                    wait(r.upto(d - g - 300));
                    named("Esc");
                } else if (how == 1 && d > g + 400) {
                    // Paused at a random moment, resumed a while later, then to the end.
                    int at = r.upto(d - g - 300);
                    wait(at);
                    named(r.pick(std::vector<std::string>{"F5", "x", "Enter", "Up"}));
                    wait(r.upto(3000));
                    named(r.pick(std::vector<std::string>{"Esc", "x", "Space"}));
                    // The rest of the playing time and a second more, so that playback is over by
                    // the checkpoint and the editor's page can be checked.
                    wait(d - at + 1000);
                    play_page_ = tb->page;
                } else if (how == 2 || d < 60) {
                    // To the end; the editor's page comes back.
                    wait(d + 1000);
                    play_page_ = tb->page;
                } else {
                    // Reached only with d at 60 or more, so Esc after at most 39 ms still comes
                    // during playback.
                    wait(r.upto(40));
                    named("Esc");
                }
                // A full score at a slow tempo can play for longer than the four hours first
                // allowed, so the limit moves on with each playback. The cast makes the product 64
                // bits wide.
                limit_->limit_us = m_->now_us() + 4 * uint64_t(d + 3600000) * 1000;
            }
        }
        unit_text_.clear();
        for (size_t i = w0; i < words_.size(); i++) unit_text_ += words_[i] + " ";
        // Time for the program to handle the last keys and finish drawing before the screen is
        // taken.
        wait(300);
        words_.push_back("shot:cp");
        items_.push_back({host::ScriptItem::SHOT, t_, 0, "cp"});
        script_->load(items_, t_);
    }

    // Nothing outside the mapped drive folders changed; every new or changed
    // file inside them is a whole score.
    std::string check_files(const std::map<std::string, Seen>& before, const std::map<std::string, Seen>& after) {
        std::string out;
        // Only paths such as "C/SONG.MUS", with one letter and a slash and that drive mapped,
        // count as inside; "outside/VICTIM.MUS" fails on its second character.
        auto in_drive = [&](const std::string& rel) {
            char d = rel.empty() ? 0 : rel[0];
            if (rel.size() < 2 || rel[1] != '/') return false;
            return d == 'C' || (s_.mapped.count(d) && s_.mapped.at(d));
        };
        for (auto& [p, s] : after) {
            auto it = before.find(p);
            bool changed = it == before.end() || it->second.size != s.size || it->second.bytes != s.bytes ||
                           it->second.dir != s.dir;
            if (!changed || exempt_.count(p)) continue;
            if (!in_drive(p)) {
                out += "changed outside the drives: " + p + "; ";
                continue;
            }
            if (s.dir) {
                out += "folder made: " + p + "; ";
                continue;
            }
            std::string name = fs::path(p).filename().string();
            // A file the program wrote must have an upper-case .MUS name and be whole: 2 bytes of
            // header and 1728 cells of 2 bytes make 3458.
            bool mus_name = name.size() > 4 && name.substr(name.size() - 4) == ".MUS";
            if (!mus_name || s.size != 3458 || s.bytes.compare(0, 2, "\xCD\xAB") != 0)
                out += "bad file written: " + p + " (" + std::to_string(s.size) + " bytes); ";
        }
        for (auto& [p, s] : before) {
            if (after.count(p) || exempt_.count(p)) continue;
            // The temporary file is the one file on a drive that may vanish, as a stale one may be
            // planted before the run and a save may use it up.
            if (!in_drive(p)) out += "removed outside the drives: " + p + "; ";
            else if (fs::path(p).filename() != "TONEBOOK.$$$") out += "file lost: " + p + "; ";
        }
        return out;
    }

    uint32_t seed_;
    Rng rng_;
    bool checked_ = false;
    pc::Machine* m_ = nullptr;
    int units_left_ = 0;
    Unit unit_ = Unit::EDIT;
    std::string unit_text_, screen_fault_;
    Screen pre_{};
    bool have_pre_ = false;
    std::map<std::string, Seen> files_;
    std::vector<uint16_t> typed_;
    char ev_drive_ = 'C';
    fs::path ev_file_;
    // True while the current unit has no failure planted in its save.
    bool ev_none_ = true;
    std::string ev_keep_;
    std::set<std::string> exempt_;
    TimeLimit* limit_ = nullptr;
    int play_page_ = -1;  // the page a playback that ran to its end leaves  // files the run's own events changed
    std::string expect_file_, expect_cells_, expect_what_;
    // Declared before root_, which takes its path from it; members are initialised in the order of
    // declaration.
    testpc::TempDir top_{"tbrobust"};  // removed with the read-only files planted in it
    fs::path root_ = top_.path();
    Setup s_;
    std::deque<host::ScriptItem> items_;
    host::ScriptPlayer* script_ = nullptr;
    std::vector<std::string> words_;
    // Both in microseconds of machine time: the moment at which the next item is queued, and the
    // end of the script loaded at the start.
    uint64_t t_ = 0, end_us_ = 0;
};

}  // namespace robust
