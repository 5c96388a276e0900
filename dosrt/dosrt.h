// The runtime of our DOS programs: raising interrupts with register records,
// far pointers into the machine's memory, a far heap over DOS memory, DOS file
// calls, standard output through DOS, the critical-error hook and exit.
// Programs use this, never the host's libc, for what goes through DOS or BIOS.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "pc/machine/machine.h"

namespace dosrt {

using pc::FarPtr;
using pc::Regs;

// The machine the current program runs on.
[[noreturn]] void no_machine();
inline pc::Machine& machine() {
    pc::Machine* m = pc::Machine::current();
    if (!m) no_machine();
    return *m;
}
void set_machine(pc::Machine* m);

// Raises INT n with the given registers; returns the registers after it.
Regs intr(uint8_t n, Regs r);
// The same on the caller's own register record: the results land in r.
void raise(uint8_t n, Regs& r);
// INT 21h with AH = fn.
Regs dos(uint8_t fn, Regs r = {});

// ---- far pointers ----
template <class T> T* ptr(FarPtr p) { return machine().obj<T>(p); }
inline uint8_t* bytes(FarPtr p, size_t n) { return machine().host(p, n); }
inline uint8_t peekb(FarPtr p) { return machine().rb(p); }
inline void pokeb(FarPtr p, uint8_t v) { machine().wb(p, v); }
inline uint16_t peekw(FarPtr p) { return machine().rw(p); }
inline void pokew(FarPtr p, uint16_t v) { machine().ww(p, v); }
std::string cstr(FarPtr p, size_t max = 4096);
// Far pointer of a host pointer that points into the machine's memory.
FarPtr far_of(const void* host_ptr);
bool in_machine(const void* host_ptr);

// Space on the running program's stack, alive while this object lives:
// parameter blocks and strings handed across an interrupt.
class StackBlock {
public:
    explicit StackBlock(uint16_t bytes) : size_(bytes) {
        pc::Machine& m = machine();
        saved_sp_ = m.sp;
        uint32_t need = (uint32_t(bytes) + 1) & ~1u;
        if (need > m.sp) overflow();
        m.sp = uint16_t(m.sp - need);
        p_ = FarPtr(m.ss, m.sp);
        std::memset(m.host(p_, need), 0, need);
    }
    ~StackBlock() { machine().sp = saved_sp_; }
    StackBlock(const StackBlock&) = delete;
    StackBlock& operator=(const StackBlock&) = delete;
    FarPtr far() const { return p_; }
    uint8_t* data() const { return machine().host(p_, size_); }
    void put_word(unsigned i, uint16_t w) { machine().ww(p_ + 2 * i, w); }
    uint16_t word(unsigned i) const { return machine().rw(p_ + 2 * i); }
    uint16_t size() const { return size_; }

private:
    [[noreturn]] static void overflow();
    FarPtr p_;
    uint16_t size_;
    uint16_t saved_sp_;
};

// A NUL-terminated copy of s on the stack.
class StackString : public StackBlock {
public:
    explicit StackString(std::string_view s);
};

// The far address of a string handed across an interrupt: the string itself
// when it lives in the machine's memory, else a copy on the stack (as a
// constant in the program's data would be).
class FarString {
public:
    explicit FarString(const char* s);
    FarPtr far() const { return p_; }

private:
    FarPtr p_;
    std::unique_ptr<StackString> copy_;
};

// ---- the program's image: its globals, fresh at each run ----
// Address of the image behind the PSP (PSP:0100h).
FarPtr image();
// Constructs T (value-initialised) in the image and returns it.
template <class T> T* start_globals() {
    static_assert(std::is_trivially_copyable_v<T>);
    return new (machine().host(image(), sizeof(T))) T{};
}
uint16_t psp();

// ---- far heap (DOS memory, paragraphs) ----
// Null when memory is short. Blocks may exceed 64 KiB (huge blocks).
FarPtr farmalloc(uint32_t bytes);
FarPtr farcalloc(uint32_t bytes);
void farfree(FarPtr p);

// ---- standard output through DOS (handle 1) ----
void print(std::string_view s);
void printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void putch(char c);

// ---- files through DOS. Names are host strings copied to the stack. ----
// Each returns -1 on failure (DOS error code in last_error()).
int open(std::string_view name, uint8_t mode);  // 0 read, 1 write, 2 read/write
int creat(std::string_view name, uint16_t attr = 0);
int close(int h);
// Reads/writes n bytes at a far buffer; returns the count or -1.
long read(int h, FarPtr buf, uint16_t n);
long write(int h, FarPtr buf, uint16_t n);
// Seeks (whence 0 start, 1 current, 2 end); returns the new position or -1.
long lseek(int h, long off, int whence);
int unlink(std::string_view name);
// Creates a file of a new name in the folder path ("", "A:", "A:\\SUB\\");
// path then holds the whole name.
int creat_unique(std::string& path, uint16_t attr = 0);
// Brings what was written through a handle to the disk.
int commit(int h);
int rename(std::string_view from, std::string_view to);
// Attributes of a file (its existence test), or -1.
int attrib(std::string_view name);
uint16_t last_error();
// Current drive, 0 = A.
int getdisk();

// ---- the critical-error hook ----
// Installs a handler for INT 24h that runs fn and answers "fail".
void set_critical_handler(void (*fn)(uint16_t deverr, uint16_t errcode, uint16_t bp, uint16_t si));
// Installs a native handler for interrupt n at an offset of the program's
// block; returns the vector it replaced.
FarPtr hook_interrupt(uint8_t n, uint16_t offset, pc::Handler h);
// Far address of a handler place in the program's own block.
FarPtr handler_address(uint16_t offset);

// ---- keyboard through the BIOS ----
uint16_t bios_read_key();  // INT 16h AH=00h
bool bios_key_ready();     // INT 16h AH=01h

// ---- waiting through the BIOS ----
// Waits n milliseconds (INT 15h AH=86h, n x 1000 microseconds in CX:DX);
// returns at once when n <= 0. The result means nothing.
int delay(int n);

// ---- end ----
[[noreturn]] void exit(int code);
[[noreturn]] void keep_resident(int code, uint16_t paragraphs);

}  // namespace dosrt
