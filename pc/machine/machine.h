// The virtual PC: 1 MiB of real-mode memory, an interrupt vector table at
// 0000:0000 whose entries lead to native handlers, an I/O port bus and a clock
// in microseconds. Programs and resident code above it talk to it only through
// memory, ports and interrupts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace pc {

class Hgc;
class PitSpeaker;
class Keyboard;
class Dos;

// A segment:offset address.
struct FarPtr {
    uint16_t off = 0;
    uint16_t seg = 0;
    constexpr FarPtr() = default;
    constexpr FarPtr(uint16_t s, uint16_t o) : off(o), seg(s) {}
    constexpr bool null() const { return off == 0 && seg == 0; }
    constexpr uint32_t linear() const { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
    constexpr FarPtr operator+(uint32_t n) const {
        // Huge-pointer arithmetic: normalise so that large blocks stay addressable.
        uint32_t lin = (uint32_t(seg) << 4) + off + n;
        return FarPtr(uint16_t(lin >> 4), uint16_t(lin & 15));
    }
    friend constexpr bool operator==(FarPtr a, FarPtr b) { return a.off == b.off && a.seg == b.seg; }
};
static_assert(sizeof(FarPtr) == 4);

constexpr uint16_t FLAG_CF = 0x0001;
constexpr uint16_t FLAG_ZF = 0x0040;
constexpr uint16_t FLAG_IF = 0x0200;
constexpr uint16_t FLAG_DF = 0x0400;

// The register file handed to and returned from an interrupt.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0, ss = 0;
    uint16_t flags = FLAG_IF;

    static uint8_t& lo(uint16_t& w) { return reinterpret_cast<uint8_t*>(&w)[0]; }
    static uint8_t& hi(uint16_t& w) { return reinterpret_cast<uint8_t*>(&w)[1]; }
    uint8_t& al() { return lo(ax); }
    uint8_t& ah() { return hi(ax); }
    uint8_t& bl() { return lo(bx); }
    uint8_t& bh() { return hi(bx); }
    uint8_t& cl() { return lo(cx); }
    uint8_t& ch() { return hi(cx); }
    uint8_t& dl() { return lo(dx); }
    uint8_t& dh() { return hi(dx); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }

    bool cf() const { return flags & FLAG_CF; }
    bool zf() const { return flags & FLAG_ZF; }
    void set_cf(bool v) { flags = v ? (flags | FLAG_CF) : (flags & ~FLAG_CF); }
    void set_zf(bool v) { flags = v ? (flags | FLAG_ZF) : (flags & ~FLAG_ZF); }
    FarPtr es_bx() const { return FarPtr(es, bx); }
    FarPtr ds_dx() const { return FarPtr(ds, dx); }
    FarPtr es_bp() const { return FarPtr(es, bp); }
    friend bool operator==(const Regs&, const Regs&) = default;
};

// A native handler placed at a far address. It receives the caller's
// registers and returns results in them, as an interrupt routine would.
using Handler = std::function<void(Regs&)>;

// Thrown to end the whole run (window closed, key script used up).
struct PowerOff {
    int status = 0;
    std::string why;
};

// The host side the machine reports to: the window keeps machine time in step
// with the wall clock and shows the page; the headless runner does nothing.
class HostLink {
public:
    virtual ~HostLink() = default;
    // Machine time has reached now_us, or the program waits or polls.
    // May throw PowerOff (window closed).
    virtual void sync([[maybe_unused]] uint64_t now_us) {}
    // True when keys can still come from a person (a window is open).
    virtual bool interactive() const { return false; }
};

// An I/O device on the port bus.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
};

class Machine {
public:
    static constexpr uint32_t MEM_SIZE = 0x100000;
    // Iterations of a program's empty counting loop take this long.
    static constexpr uint32_t SPIN_NS_PER_ITERATION = 2000;
    // Segment of the ROM BIOS handlers.
    static constexpr uint16_t ROM_SEG = 0xF000;

    explicit Machine(uint32_t conventional_kb = 640);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- memory ----
    static constexpr uint32_t linear(uint16_t seg, uint16_t off) { return ((uint32_t(seg) << 4) + off) & 0xFFFFF; }
    uint8_t rb(uint32_t lin) const { return mem_[lin & 0xFFFFF]; }
    void wb(uint32_t lin, uint8_t v) { mem_[lin & 0xFFFFF] = v; }
    uint16_t rw(uint32_t lin) const { return uint16_t(rb(lin) | (rb(lin + 1) << 8)); }
    void ww(uint32_t lin, uint16_t v) { wb(lin, uint8_t(v)); wb(lin + 1, uint8_t(v >> 8)); }
    uint32_t rd(uint32_t lin) const { return rw(lin) | (uint32_t(rw(lin + 2)) << 16); }
    void wd(uint32_t lin, uint32_t v) { ww(lin, uint16_t(v)); ww(lin + 2, uint16_t(v >> 16)); }
    uint8_t rb(FarPtr p) const { return rb(p.linear()); }
    void wb(FarPtr p, uint8_t v) { wb(p.linear(), v); }
    uint16_t rw(FarPtr p) const { return rw(p.linear()); }
    void ww(FarPtr p, uint16_t v) { ww(p.linear(), v); }
    FarPtr rfar(uint32_t lin) const { return FarPtr(rw(lin + 2), rw(lin)); }
    void wfar(uint32_t lin, FarPtr p) { ww(lin, p.off); ww(lin + 2, p.seg); }

    // Host view of len bytes at a far address, wrapping at 1 MiB like the
    // byte accessors. The memory array carries a 64 KiB tail beyond 1 MiB, so
    // that a span which crosses 1 MiB stays contiguous; spans that would leave
    // the array are refused.
    uint8_t* host(FarPtr p, size_t len = 1) {
        uint32_t lin = (uint32_t(p.seg) << 4) + p.off;
        if (lin < MEM_SIZE && len <= MEM_SIZE - lin) return mem_.get() + lin;
        return host_wrapped(lin, len);
    }
    uint8_t* host_linear(uint32_t lin, size_t len = 1);
    template <class T> T* obj(FarPtr p) { return reinterpret_cast<T*>(host(p, sizeof(T))); }
    // A span below 1 MiB is one copy; one that crosses or starts above it
    // wraps byte by byte.
    void read(FarPtr p, void* dst, size_t n) const {
        uint32_t lin = (uint32_t(p.seg) << 4) + p.off;
        if (n == 0) return;  // (a null buffer of no bytes is fine)
        if (lin < MEM_SIZE && n <= MEM_SIZE - lin) std::memmove(dst, mem_.get() + lin, n);
        else read_wrapped(lin, dst, n);
    }
    void write(FarPtr p, const void* src, size_t n) {
        uint32_t lin = (uint32_t(p.seg) << 4) + p.off;
        if (n == 0) return;
        if (lin < MEM_SIZE && n <= MEM_SIZE - lin) std::memmove(mem_.get() + lin, src, n);
        else write_wrapped(lin, src, n);
    }
    // NUL-terminated string at p (at most max bytes).
    std::string str(FarPtr p, size_t max = 4096) const;
    uint8_t* raw() { return mem_.get(); }

    // ---- interrupts ----
    FarPtr vector(uint8_t n) const {
        FarPtr v;
        std::memcpy(&v, mem_.get() + uint32_t(n) * 4, sizeof v);  // offset word, then segment word
        return v;
    }
    void set_vector(uint8_t n, FarPtr p) { wfar(uint32_t(n) * 4, p); }
    // Places a native handler at a far address; raising an interrupt whose
    // vector holds that address (or chaining to it) runs the handler.
    void place_handler(FarPtr at, Handler h, std::string name = {});
    // Removes every handler placed in [from, to) (a program's freed block).
    void remove_handlers(uint32_t lin_from, uint32_t lin_to);
    bool has_handler(FarPtr at) const;
    // Raises INT n: reads the vector and runs the handler at that address.
    // A vector that leads to no handler acts as a bare IRET.
    void interrupt(uint8_t n, Regs& r) {
        // The handler last found through this vector, while the vector holds
        // the same address.
        uint32_t word;
        std::memcpy(&word, mem_.get() + uint32_t(n) * 4, sizeof word);
        VectorSlot& slot = vector_cache_[n];
        if (!slot.valid || slot.word != word) {
            slot.entry = lookup(vector(n).linear());
            slot.word = word;
            slot.valid = true;
        }
        run(slot.entry, r);
    }
    // Calls the handler at a saved address with the caller's registers, as a
    // far jump to an old vector does.
    void call_far(FarPtr at, Regs& r) { run(lookup(at.linear()), r); }

    // ---- ports ----
    void attach(uint16_t port, PortDevice* dev);
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t v);

    // ---- time ----
    uint64_t now_us() const { return now_us_; }
    // Machine time passes by us microseconds (a BIOS wait or an idle spell).
    void advance(uint64_t us);
    // A program's empty loop of n iterations.
    void spin(uint64_t iterations);
    // The program polls (keyboard test, frame presentation point).
    void poll();
    void set_host(HostLink* h) { host_ = h; }
    HostLink* host() const { return host_; }
    // Called when machine time passes over an instant (scripted screenshots).
    using TimeHook = std::function<void(uint64_t until)>;
    void set_time_hook(TimeHook h) { time_hook_ = std::move(h); }
    // Moves machine time to t (t >= now) without further effect; for hooks.
    void set_time(uint64_t t) { if (t > now_us_) now_us_ = t; }

    // ---- devices ----
    Hgc& hgc() { return *hgc_; }
    PitSpeaker& speaker() { return *speaker_; }
    Keyboard& keyboard() { return *keyboard_; }
    Dos& dos() { return *dos_; }

    uint32_t conventional_kb() const { return conventional_kb_; }

    // The machine whose program is running now (programs reach it through
    // their runtime).
    static Machine* current() { return current_; }
    static void set_current(Machine* m) { current_ = m; }

    // The stack of the code now running (programs build parameter blocks on it).
    uint16_t ss = 0, sp = 0;

private:
    static inline Machine* current_ = nullptr;
    std::unique_ptr<uint8_t[]> mem_;
    // A placed handler. Entries are owned here and called in place; one that
    // is replaced or removed while any handler runs (a program freeing its
    // own block from inside a call) is kept aside until the outermost call
    // has returned.
    struct HandlerEntry {
        Handler fn;
        std::string name;
    };
    std::unordered_map<uint32_t, std::unique_ptr<HandlerEntry>> handlers_;
    std::vector<std::unique_ptr<HandlerEntry>> retired_;
    int call_depth_ = 0;
    void retire(std::unique_ptr<HandlerEntry> e);
    // A direct-mapped cache of recent look-ups (every interrupt makes one or
    // more), emptied whenever a handler is placed or removed.
    struct CacheSlot {
        uint32_t lin = ~0u;
        HandlerEntry* entry = nullptr;
    };
    static constexpr size_t CACHE_SLOTS = 64;
    std::array<CacheSlot, CACHE_SLOTS> handler_cache_{};
    static size_t cache_index(uint32_t lin) { return (lin ^ (lin >> 6) ^ (lin >> 12)) & (CACHE_SLOTS - 1); }
    HandlerEntry* find_handler(uint32_t lin);
    HandlerEntry* lookup(uint32_t lin) {
        const CacheSlot& slot = handler_cache_[cache_index(lin)];
        return slot.lin == lin ? slot.entry : find_handler(lin);
    }
    // The handler found through each vector, for the address it held then;
    // emptied with the cache above.
    struct VectorSlot {
        uint32_t word = 0;
        bool valid = false;
        HandlerEntry* entry = nullptr;
    };
    std::array<VectorSlot, 256> vector_cache_{};
    void run(HandlerEntry* e, Regs& r) {
        if (!e) return;  // an IRET
        // Called in place: an entry replaced or removed meanwhile stays alive
        // until the outermost call is over.
        CallDepth depth(*this);
        e->fn(r);
    }
    void forget_handlers() {
        handler_cache_.fill(CacheSlot{});
        vector_cache_.fill(VectorSlot{});
    }
    uint8_t* host_wrapped(uint32_t lin, size_t len);
    void read_wrapped(uint32_t lin, void* dst, size_t n) const;
    void write_wrapped(uint32_t lin, const void* src, size_t n);
    struct CallDepth {
        Machine& m;
        explicit CallDepth(Machine& mm) : m(mm) { m.call_depth_++; }
        ~CallDepth() {
            if (--m.call_depth_ == 0 && !m.retired_.empty()) m.end_calls();
        }
    };
    void end_calls();
    std::map<uint16_t, PortDevice*> ports_;
    uint64_t now_us_ = 0;
    uint64_t spin_ns_rest_ = 0;
    HostLink* host_ = nullptr;
    TimeHook time_hook_;
    uint32_t conventional_kb_;
    std::unique_ptr<Hgc> hgc_;
    std::unique_ptr<PitSpeaker> speaker_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Dos> dos_;
    friend class Dos;
};

}  // namespace pc
