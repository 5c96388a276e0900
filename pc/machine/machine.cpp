/*
 * Implements the checked and wrapping memory access, the handler table, port dispatch and the
 * clock. Handlers are keyed by linear address, and both look-up caches hold raw pointers into that
 * table, so they are emptied before it changes. Time that passes in spin goes through advance,
 * which runs the time hook, sets the clock and then reports to the host.
 */
#include "pc/machine/machine.h"

#include "pc/dos/dos.h"
#include "pc/hardware/hgc.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pit_speaker.h"

namespace pc {

namespace {
constexpr size_t TAIL = 0x10000;  // seg:off reaches up to FFFF:FFFF = 10FFEFh
}

// The trailing () zeroes the memory. Each device gets a reference to a machine still under
// construction: while Hgc is built, the speaker, keyboard and DOS pointers are still null.
Machine::Machine(uint32_t conventional_kb)
    : mem_(new uint8_t[MEM_SIZE + TAIL]()), conventional_kb_(conventional_kb) {
    hgc_ = std::make_unique<Hgc>(*this);
    speaker_ = std::make_unique<PitSpeaker>(*this);
    keyboard_ = std::make_unique<Keyboard>();
    dos_ = std::make_unique<Dos>(*this);
}

Machine::~Machine() {
    if (current() == this) set_current(nullptr);
}


uint8_t* Machine::host_linear(uint32_t lin, size_t len) {
    // Subtracting instead of adding lin + len keeps a huge len from overflowing. At lin 10FFFFh
    // one byte is left, so len 1 passes and len 2 throws.
    if (lin >= MEM_SIZE + TAIL || len > MEM_SIZE + TAIL - lin)
        throw std::out_of_range("memory access beyond the machine's memory");
    return mem_.get() + lin;
}

// FFFF:0010 gives 100000h, which becomes 0.
uint8_t* Machine::host_wrapped(uint32_t lin, size_t len) {
    // Addresses wrap at 1 MiB as the byte accessors do; only a span that
    // starts below 1 MiB and crosses it runs on into the tail, so that it
    // stays contiguous.
    if (lin >= MEM_SIZE && len <= MEM_SIZE) lin -= MEM_SIZE;
    return host_linear(lin, len);
}

void Machine::read_wrapped(uint32_t lin, void* dst, size_t n) const {
    auto* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; i++) d[i] = rb(uint32_t(lin + i));
}

void Machine::write_wrapped(uint32_t lin, const void* src, size_t n) {
    auto* s = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < n; i++) wb(uint32_t(lin + i), s[i]);
}

std::string Machine::str(FarPtr p, size_t max) const {
    std::string s;
    uint32_t lin = (uint32_t(p.seg) << 4) + p.off;
    for (size_t i = 0; i < max; i++) {
        uint8_t c = rb(uint32_t(lin + i));
        if (!c) break;
        s.push_back(char(c));
    }
    return s;
}

// With no handler running, the entry dies here with e; otherwise its function may still be
// executing, so it waits for end_calls.
void Machine::retire(std::unique_ptr<HandlerEntry> e) {
    if (!e) return;
    if (call_depth_ > 0) retired_.push_back(std::move(e));
}

void Machine::place_handler(FarPtr at, Handler h, std::string name) {
    forget_handlers();
    auto& slot = handlers_[at.linear()];
    retire(std::move(slot));
    slot = std::make_unique<HandlerEntry>(HandlerEntry{std::move(h), std::move(name)});
}

void Machine::remove_handlers(uint32_t from, uint32_t to) {
    forget_handlers();
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if (it->first >= from && it->first < to) {
            retire(std::move(it->second));
            it = handlers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Machine::has_handler(FarPtr at) const { return handlers_.count(at.linear()) != 0; }

Machine::HandlerEntry* Machine::find_handler(uint32_t lin) {
    CacheSlot& slot = handler_cache_[cache_index(lin)];
    if (slot.lin == lin) return slot.entry;
    // A miss is cached too, as a null entry, so placing a handler must empty the cache or the new
    // one would stay unseen.
    auto it = handlers_.find(lin);
    slot.lin = lin;
    slot.entry = it == handlers_.end() ? nullptr : it->second.get();
    return slot.entry;
}

void Machine::end_calls() { retired_.clear(); }

void Machine::attach(uint16_t port, PortDevice* dev) { ports_[port] = dev; }

uint8_t Machine::in(uint16_t port) {
    auto it = ports_.find(port);
    return it == ports_.end() ? 0xFF : it->second->in(port);
}

void Machine::out(uint16_t port, uint8_t v) {
    auto it = ports_.find(port);
    if (it != ports_.end()) it->second->out(port, v);
}

void Machine::advance(uint64_t us) {
    // The target is fixed before the hook runs, because the hook may move now_us_ to instants on
    // the way through set_time.
    uint64_t until = now_us_ + us;
    if (time_hook_) time_hook_(until);  // may stop at instants on the way
    now_us_ = until;
    if (host_) host_->sync(now_us_);
}

void Machine::spin(uint64_t iterations) {
    // Nanoseconds short of a whole microsecond are carried to the next call. At 2000 ns each, 5
    // iterations make 10000 ns: 10 us pass and the rest is 0.
    uint64_t ns = iterations * SPIN_NS_PER_ITERATION + spin_ns_rest_;
    spin_ns_rest_ = ns % 1000;
    if (ns >= 1000) advance(ns / 1000);
}

void Machine::poll() {
    if (host_) host_->sync(now_us_);
}

}  // namespace pc
