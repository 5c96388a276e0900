// DOS: INT 21h over host folders, paragraph memory, programs with a PSP,
// stay-resident, and the critical-error hook INT 24h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine/machine.h"

namespace pc {

// DOS error codes returned in AX with carry set.
enum DosError : uint16_t {
    E_BAD_FUNCTION = 1,
    E_FILE_NOT_FOUND = 2,
    E_PATH_NOT_FOUND = 3,
    E_TOO_MANY_FILES = 4,
    E_ACCESS_DENIED = 5,
    E_BAD_HANDLE = 6,
    E_MCB_DESTROYED = 7,
    E_NO_MEMORY = 8,
    E_BAD_BLOCK = 9,
    E_BAD_DRIVE = 15,
    E_NO_MORE_FILES = 18,
    E_FAIL_CRITICAL = 0xFFFF,  // what a failed critical error reports to its caller
};

// A program of the machine: a native entry run with its own PSP and block.
struct Program {
    std::string name;  // upper-case DOS name without extension, e.g. "TONEBOOK"
    // Bytes of the program image behind the PSP (its globals live there).
    uint32_t image_bytes = 0;
    uint32_t stack_bytes = 8192;
    // Runs the program; args is the command tail. Returns the exit code.
    std::function<int(const std::string& args)> entry;
};

struct ProgramExit {
    int code = 0;
    bool resident = false;
    uint16_t keep_paragraphs = 0;
};

class Dos {
public:
    static constexpr uint16_t DOS_SEG = 0x0050;     // DOS data and its handlers
    static constexpr uint16_t ARENA_START = 0x0100;  // first allocatable paragraph
    static constexpr uint16_t OWNER_SYSTEM = 0x0008;

    explicit Dos(Machine& m);
    ~Dos();

    // ---- drives ----
    // Drive C: is the working folder laid over the read-only data folder.
    void map_drive(char letter, const std::string& host_dir, const std::string& overlay_ro = {});
    void set_data_dir(const std::string& dir) { data_dir_ = dir; }
    const std::string& data_dir() const { return data_dir_; }

    // ---- fault injection ----
    void set_not_ready(char letter, bool v);
    // The next n writes fail with a device fault (critical error).
    void fail_next_writes(int n) { fail_writes_ = n; }
    // The next n writes store only keep bytes (disk full).
    void short_next_writes(int n, uint16_t keep = 0) { short_writes_ = n; short_keep_ = keep; }
    // Makes conventional memory end at this paragraph.
    void set_memory_top(uint16_t seg) { mem_top_ = seg; }
    // The time of day at power-on, in microseconds after midnight (0 unless set).
    void set_clock_base(uint64_t us) { clock_base_us_ = us; }

    // ---- programs ----
    void register_program(Program p);
    const Program* find_program(const std::string& name) const;
    // Runs a program by name with a command tail on this machine. Returns its
    // exit code; throws std::runtime_error for an unknown program.
    int run(const std::string& name, const std::string& args = {});
    int run(const Program& p, const std::string& args = {});
    uint16_t current_psp() const { return psp_; }
    int last_exit_code() const { return last_exit_; }

    // ---- memory (paragraphs) ----
    // Allocates n paragraphs for owner; 0 when there is no room (largest set).
    uint16_t alloc(uint16_t paragraphs, uint16_t owner, uint16_t* largest = nullptr);
    bool free_block(uint16_t seg);
    bool resize(uint16_t seg, uint16_t paragraphs, uint16_t* largest = nullptr);
    uint16_t largest_free() const;
    uint16_t block_size(uint16_t seg) const;

    // Console output mirror (host stderr by default), bytes as written.
    void set_console_mirror(std::function<void(uint8_t)> f) { mirror_ = std::move(f); }

    // INT 21h entry.
    void int21(Regs& r);

private:
    struct Drive {
        std::string dir;       // host folder written to
        std::string overlay;   // read-only folder read through when a name is not in dir
        bool not_ready = false;
    };
    struct File {
        FILE* fp = nullptr;
        std::string host_path;
        bool writable = false;
        bool device = false;  // console
        char drive = 'C';
        uint16_t owner = 0;
    };
    struct Block {
        uint16_t paragraphs;
        uint16_t owner;
    };
    struct Search {
        std::vector<std::pair<std::string, std::string>> entries;  // dos name, host path
        size_t next = 0;
    };
    enum class Want { EXISTING, CREATE };
    struct Resolved {
        bool ok = false;
        uint16_t error = 0;
        char drive = 0;
        std::string host_path;
        bool read_only = false;  // found only in the overlay
    };

    Resolved resolve(const std::string& dos_path, Want want);
    bool drive_ready(char d) const;
    // Raises INT 24h; returns the handler's answer (0 ignore, 1 retry, 2 abort, 3 fail).
    uint8_t critical(char drive, uint16_t error_code, bool writing);
    void fail_critical(Regs& r);
    void console_out(uint8_t c);
    uint16_t read_key(bool echo);
    char current_drive() const { return cur_drive_; }
    void find(Regs& r, bool first);
    void fill_dta(const std::string& name, const std::string& host);
    void set_err(Regs& r, uint16_t code);
    void ok(Regs& r) { r.set_cf(false); }
    void exit_program(int code, bool resident, uint16_t keep);
    void free_owner(uint16_t owner);

    Machine& m_;
    std::map<char, Drive> drives_;
    std::string data_dir_;
    char cur_drive_ = 'C';
    std::map<uint16_t, File> files_;
    std::map<uint16_t, Block> blocks_;  // by segment
    uint16_t mem_top_;
    std::map<std::string, Program> programs_;
    uint16_t psp_ = 0;
    FarPtr dta_;
    std::map<uint32_t, Search> searches_;  // by DTA linear address
    int fail_writes_ = 0;
    int short_writes_ = 0;
    uint16_t short_keep_ = 0;
    int last_exit_ = 0;
    uint64_t clock_base_us_ = 0;
    // Scan code of an extended key whose zero byte console input gave last.
    int pending_scan_ = -1;
    std::function<void(uint8_t)> mirror_;
};

}  // namespace pc
