// DOS: INT 21h over drives (host folders), paragraph memory, programs with a
// PSP, stay-resident, and the critical-error hook INT 24h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pc/dos/dos_names.h"
#include "pc/dos/drive.h"
#include "pc/machine/machine.h"

namespace pc {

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
    // Maps a letter to a host folder; with overlay_ro (drive C:) the folder
    // is laid over that read-only folder.
    void map_drive(char letter, const std::string& host_dir, const std::string& overlay_ro = {});
    // Puts another drive behind a letter; returns the one there before
    // (null for a letter that had none).
    std::unique_ptr<Drive> replace_drive(char letter, std::unique_ptr<Drive> d);
    // The drive behind a letter, or null.
    Drive* mapped_drive(char letter) const;
    void set_data_dir(const std::string& dir) { data_dir_ = dir; }
    const std::string& data_dir() const { return data_dir_; }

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
    // Handles open now (files, not the console).
    size_t open_files() const { return files_.size(); }

    // What DOS says about the host side (host stderr by default): a host
    // file a directory search left out, and why, once per file.
    void set_notice_sink(std::function<void(const std::string&)> f) { notice_ = std::move(f); }

    // Console output mirror (host stderr by default), bytes as written.
    void set_console_mirror(std::function<void(uint8_t)> f) { mirror_ = std::move(f); }

    // INT 21h entry.
    void int21(Regs& r);
    // DOS's INT 23h handler (Ctrl+Break): ends the running program.
    void break_exit(Regs& r);

private:
    struct File {
        std::unique_ptr<DriveFile> file;
        char drive = 'C';
        uint16_t owner = 0;
    };
    struct Block {
        uint16_t paragraphs;
        uint16_t owner;
    };
    struct Search {
        std::vector<DirEntry> entries;
        size_t next = 0;
    };
    using Service = void (Dos::*)(Regs&);
    static const std::array<Service, 256>& services();

    // ---- services, one per INT 21h function (dos.cpp: console, vectors,
    // drives, time; dos_memory.cpp; dos_programs.cpp; file_services.cpp;
    // dir_search.cpp) ----
    void unknown_function(Regs& r);
    void console_output(Regs& r);
    void direct_console_io(Regs& r);
    void console_input(Regs& r);
    void print_string(Regs& r);
    void input_status(Regs& r);
    void select_disk(Regs& r);
    void current_disk(Regs& r);
    void set_dta(Regs& r);
    void get_dta(Regs& r);
    void set_vector(Regs& r);
    void get_vector(Regs& r);
    void time_of_day(Regs& r);
    void dos_version(Regs& r);
    void keep_program(Regs& r);
    void terminate(Regs& r);
    void allocate_memory(Regs& r);
    void free_memory(Regs& r);
    void resize_memory(Regs& r);
    void create_file(Regs& r);
    void open_file(Regs& r);
    void close_file(Regs& r);
    void read_file(Regs& r);
    void write_file(Regs& r);
    void delete_file(Regs& r);
    void seek_file(Regs& r);
    void file_attributes(Regs& r);
    void rename_file(Regs& r);
    void create_unique_file(Regs& r);
    void commit_file(Regs& r);
    void find_first(Regs& r);
    void find_next(Regs& r);

    // ---- helpers ----
    Drive& drive(char letter) const;
    bool drive_ready(char d) const;
    // Raises INT 24h; returns the handler's answer (0 ignore, 1 retry, 2 abort, 3 fail).
    uint8_t critical(char drive, uint16_t error_code, bool writing);
    void fail_critical(Regs& r);
    // Runs a drive request until it is done, fails, or its critical error
    // is not retried; false when it did not succeed (r then holds the error).
    bool drive_call(Regs& r, char d, bool writing, const std::function<DriveStatus()>& request);
    // The name at DS:DX split into drive and path; false when r holds an error.
    bool named_path(Regs& r, FarPtr at, bool creating, bool writing, dosname::Path& out);
    int new_handle() const;
    void console_out(uint8_t c);
    uint16_t read_key();
    void fill_dta(const DirEntry& e);
    void set_err(Regs& r, uint16_t code);
    void ok(Regs& r) { r.set_cf(false); }
    void exit_program(int code, bool resident, uint16_t keep);
    void free_owner(uint16_t owner);

    Machine& m_;
    std::map<char, std::unique_ptr<Drive>> drives_;
    std::unique_ptr<Drive> absent_;  // answers for unmapped letters
    std::string data_dir_;
    char cur_drive_ = 'C';
    std::map<uint16_t, File> files_;
    std::map<uint16_t, Block> blocks_;  // by segment
    uint16_t mem_top_;
    std::map<std::string, Program> programs_;
    uint16_t psp_ = 0;
    FarPtr dta_;
    std::map<uint32_t, Search> searches_;  // by DTA linear address
    int last_exit_ = 0;
    uint64_t clock_base_us_ = 0;
    // Scan code of an extended key whose zero byte console input gave last.
    int pending_scan_ = -1;
    std::function<void(uint8_t)> mirror_;
    std::function<void(const std::string&)> notice_;
    std::set<std::string> noticed_;
    uint32_t unique_seq_ = 0;
};

}  // namespace pc
