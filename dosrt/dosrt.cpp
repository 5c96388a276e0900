/*
 * Turns C-style calls into software interrupts on the current machine. A call fills a Regs record
 * and passes it through dos or intr to raise, then reads the carry flag and result registers that
 * come back. Names and text kept in host memory are first copied onto the program's stack, since
 * DOS can only be given far addresses. The calls share two pieces of state: the machine's stack
 * pointer, which these copies move down and restore in reverse order, and the last DOS error code.
 * A machine must be current first, or the first access throws.
 */
#include "dosrt/dosrt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "pc/dos/dos.h"

namespace dosrt {

void no_machine() { throw std::logic_error("no machine is running a program"); }

void set_machine(pc::Machine* m) { pc::Machine::set_current(m); }

// SS and SP are taken from the machine at the moment of the call, so the record reflects any stack
// blocks the caller still holds.
void raise(uint8_t n, Regs& r) {
    pc::Machine& m = machine();
    r.ss = m.ss;
    r.sp = m.sp;
    m.interrupt(n, r);
}

Regs intr(uint8_t n, Regs r) {
    raise(n, r);
    return r;
}

Regs dos(uint8_t fn, Regs r) {
    r.ah() = fn;
    return intr(0x21, r);
}

std::string cstr(FarPtr p, size_t max) { return machine().str(p, max); }

// The unsigned subtraction makes a pointer below the base a huge offset, so one comparison rejects
// both sides. The result is normalised, with an offset of 0 to 15: byte 12345h becomes 1234:0005.
FarPtr far_of(const void* host_ptr) {
    auto* base = machine().raw();
    auto off = size_t(static_cast<const uint8_t*>(host_ptr) - base);
    if (off >= pc::Machine::MEM_SIZE) throw std::out_of_range("pointer outside the machine's memory");
    return FarPtr(uint16_t(off >> 4), uint16_t(off & 15));
}

bool in_machine(const void* host_ptr) {
    auto* base = machine().raw();
    auto* p = static_cast<const uint8_t*>(host_ptr);
    return p >= base && p < base + pc::Machine::MEM_SIZE;
}

FarString::FarString(const char* s) {
    if (in_machine(s)) {
        p_ = far_of(s);
    } else {
        // Held as a member because the stack space is given back when the copy is destroyed; p_ is
        // valid only as long as this object.
        copy_ = std::make_unique<StackString>(s);
        p_ = copy_->far();
    }
}

void StackBlock::overflow() { throw std::runtime_error("stack overflow"); }

namespace {
// Bytes of a string and its NUL, refused when they cannot fit a 16-bit stack.
uint16_t string_bytes(std::string_view s) {
    // A length of FFFFh plus its NUL would wrap to 0 in 16 bits and reserve nothing.
    if (s.size() >= 0xFFFF) throw std::runtime_error("stack overflow");
    return uint16_t(s.size() + 1);
}
}  // namespace

StackString::StackString(std::string_view s) : StackBlock(string_bytes(s)) {
    machine().write(far(), s.data(), s.size());
    machine().wb(far() + uint32_t(s.size()), 0);
}

uint16_t psp() { return machine().dos().current_psp(); }
FarPtr image() { return FarPtr(psp(), 0x0100); }

FarPtr farmalloc(uint32_t bytes) {
    // DOS hands out whole 16-byte paragraphs, so sizes round up: 23566 bytes ask for 1473. A
    // request for 0 bytes still gets one paragraph, and a count too large for BX returns null
    // without a call.
    uint32_t paras = (bytes + 15) / 16;
    if (paras == 0) paras = 1;
    if (paras > 0xFFFF) return {};
    Regs r;
    r.bx = uint16_t(paras);
    r = dos(0x48, r);
    if (r.cf()) return {};
    return FarPtr(r.ax, 0);
}

FarPtr farcalloc(uint32_t bytes) {
    FarPtr p = farmalloc(bytes);
    if (!p.null()) std::memset(machine().host(p, bytes), 0, bytes);
    return p;
}

void farfree(FarPtr p) {
    if (p.null()) return;
    Regs r;
    // DOS frees by segment alone, so whole paragraphs in the offset are folded into it. The
    // pointer must still lead to the start of the block.
    r.es = uint16_t(p.seg + (p.off >> 4));
    dos(0x49, r);
}

namespace {
// Bytes to handle 1 through DOS, in pieces that fit a stack block.
void write_stdout(std::string_view s) {
    while (!s.empty()) {
        size_t n = std::min<size_t>(s.size(), 512);
        // Released at the end of each turn, so long output needs no more than 512 bytes of stack
        // at a time.
        StackBlock b{uint16_t(n)};
        machine().write(b.far(), s.data(), n);
        Regs r;
        r.bx = 1;
        r.cx = uint16_t(n);
        r.ds = b.far().seg;
        r.dx = b.far().off;
        dos(0x40, r);
        s.remove_prefix(n);
    }
}
}  // namespace

// Standard output in text mode: each line feed goes out as CR LF, as a C
// program's stdout writes it.
void print(std::string_view s) {
    std::string t;
    t.reserve(s.size() + 16);
    for (char c : s) {
        if (c == '\n') t.push_back('\r');
        t.push_back(c);
    }
    write_stdout(t);
}

void printf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it stored, so the count is capped at the
    // 1023 characters the buffer holds; longer text is cut.
    if (n > 0) print(std::string_view(buf, size_t(std::min(n, int(sizeof buf) - 1))));
}

// One byte as it is, without translation.
void putch(char c) { write_stdout(std::string_view(&c, 1)); }

namespace {
// Changed only by a failure: a successful call leaves the earlier code in place, so read it only
// after a -1.
uint16_t g_last_error = 0;

Regs with_name(uint8_t fn, std::string_view name, Regs r) {
    // Must outlive the interrupt, which reads the name through DS:DX; other registers pass through
    // as the caller set them.
    StackString s(name);
    r.ds = s.far().seg;
    r.dx = s.far().off;
    return dos(fn, r);
}

// AX is widened unsigned, so a handle or count up to 65535 stays distinct from -1.
long result(const Regs& r) {
    if (r.cf()) {
        g_last_error = r.ax;
        return -1;
    }
    return r.ax;
}
}  // namespace

uint16_t last_error() { return g_last_error; }

int open(std::string_view name, uint8_t mode) {
    Regs r;
    r.al() = mode;
    return int(result(with_name(0x3D, name, r)));
}

int creat(std::string_view name, uint16_t attr) {
    Regs r;
    r.cx = attr;
    return int(result(with_name(0x3C, name, r)));
}

int close(int h) {
    Regs r;
    r.bx = uint16_t(h);
    return result(dos(0x3E, r)) < 0 ? -1 : 0;
}

namespace {
// Read (3Fh) or write (40h) of n bytes at a far buffer.
long transfer(uint8_t fn, int h, FarPtr buf, uint16_t n) {
    Regs r;
    r.bx = uint16_t(h);
    r.cx = n;
    r.ds = buf.seg;
    r.dx = buf.off;
    return result(dos(fn, r));
}
}  // namespace

long read(int h, FarPtr buf, uint16_t n) { return transfer(0x3F, h, buf, n); }
long write(int h, FarPtr buf, uint16_t n) { return transfer(0x40, h, buf, n); }

// The offset travels as CX:DX and the new position returns as DX:AX, too wide for result(), which
// reads AX alone. An offset of 70000 (11170h) goes out as CX=1, DX=1170h.
long lseek(int h, long off, int whence) {
    Regs r;
    r.bx = uint16_t(h);
    r.al() = uint8_t(whence);
    r.cx = uint16_t(uint32_t(off) >> 16);
    r.dx = uint16_t(off);
    r = dos(0x42, r);
    if (r.cf()) {
        g_last_error = r.ax;
        return -1;
    }
    return long((uint32_t(r.dx) << 16) | r.ax);
}

int unlink(std::string_view name) { return result(with_name(0x41, name, {})) < 0 ? -1 : 0; }

int creat_unique(std::string& path, uint16_t attr) {
    // The 14 spare bytes leave room for the name DOS appends in place. The block starts zeroed,
    // which also terminates the path; the caller's string changes only on success.
    StackBlock b{uint16_t(std::min<size_t>(path.size() + 14, 0xFFFE))};
    machine().write(b.far(), path.data(), path.size());
    Regs r;
    r.cx = attr;
    r.ds = b.far().seg;
    r.dx = b.far().off;
    int h = int(result(dos(0x5A, r)));
    if (h >= 0) path = cstr(b.far(), b.size());
    return h;
}

int commit(int h) {
    Regs r;
    r.bx = uint16_t(h);
    return result(dos(0x68, r)) < 0 ? -1 : 0;
}

int rename(std::string_view from, std::string_view to) {
    // Both names are on the stack during the call: this one in ES:DI, the old name pushed below it
    // by with_name.
    StackString t(to);
    Regs r;
    r.es = t.far().seg;
    r.di = t.far().off;
    return result(with_name(0x56, from, r)) < 0 ? -1 : 0;
}

int attrib(std::string_view name) {
    Regs r;
    r.al() = 0;
    // The attributes come back in CX, so result() would return the wrong register here.
    r = with_name(0x43, name, r);
    if (r.cf()) {
        g_last_error = r.ax;
        return -1;
    }
    return r.cx;
}

int getdisk() { return dos(0x19).al(); }

FarPtr handler_address(uint16_t offset) { return FarPtr(psp(), offset); }

FarPtr hook_interrupt(uint8_t n, uint16_t offset, pc::Handler h) {
    pc::Machine& m = machine();
    FarPtr at = handler_address(offset);
    // The handler is in place before the vector is switched to it, and the old vector is read
    // before it is replaced; it comes back in ES:BX.
    m.place_handler(at, std::move(h), "program hook");
    Regs r;
    r.al() = n;
    Regs old = dos(0x35, r);
    r = {};
    r.al() = n;
    r.ds = at.seg;
    r.dx = at.off;
    dos(0x25, r);
    return FarPtr(old.es, old.bx);
}

void set_critical_handler(void (*fn)(uint16_t, uint16_t, uint16_t, uint16_t)) {
    // The handler sits in the PSP's reserved area, inside the program's block.
    hook_interrupt(0x24, 0x0050, [fn](Regs& r) {
        // Runs before the answer is set, because AL is also part of the AX value passed to fn.
        fn(r.ax, r.di, r.bp, r.si);
        r.al() = 3;  // fail the request back to its caller
    });
}

uint16_t bios_read_key() {
    Regs r;
    r.ah() = 0x00;
    return intr(0x16, r).ax;
}

bool bios_key_ready() {
    Regs r;
    r.ah() = 0x01;
    // The zero flag means no key is waiting. A waiting key stays in the buffer for bios_read_key,
    // which otherwise blocks until one arrives.
    return !intr(0x16, r).zf();
}

int delay(int n) {
    if (n <= 0) return 0;
    uint32_t t = uint32_t(n) * 1000u;
    Regs r;
    r.ah() = 0x86;
    r.cx = uint16_t(t >> 16);
    r.dx = uint16_t(t & 0xFFFF);
    intr(0x15, r);
    return 0;
}

void exit(int code) {
    // Only the low byte of the code reaches DOS, so exit(-1) ends with 255.
    Regs r;
    r.al() = uint8_t(code);
    dos(0x4C, r);
    throw pc::ProgramExit{code & 0xFF, false, 0};  // not reached
}

void keep_resident(int code, uint16_t paragraphs) {
    Regs r;
    r.al() = uint8_t(code);
    // DOS counts the paragraphs to keep from the PSP, so the figure must include the PSP's own 16.
    r.dx = paragraphs;
    dos(0x31, r);
    throw pc::ProgramExit{code & 0xFF, true, paragraphs};
}

}  // namespace dosrt
