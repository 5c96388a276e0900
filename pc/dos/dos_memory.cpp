// DOS memory: paragraph blocks with owners, and the services 48h, 49h, 4Ah.
#include <algorithm>
#include <cstring>

#include "pc/dos/dos.h"

namespace pc {

// Walks the blocks in segment order with "at" just past the last one seen, and measures each gap
// up to the next block or the top of memory. A block of 20h paragraphs at 0100h followed by one at
// 0200h leaves a gap of E0h.
uint16_t Dos::largest_free() const {
    uint16_t best = 0;
    uint32_t at = ARENA_START;
    for (auto& [seg, b] : blocks_) {
        if (seg > at) best = uint16_t(std::max<uint32_t>(best, std::min<uint32_t>(seg, mem_top_) - at));
        at = std::max<uint32_t>(at, uint32_t(seg) + b.paragraphs);
    }
    if (mem_top_ > at) best = uint16_t(std::max<uint32_t>(best, mem_top_ - at));
    return best;
}

uint16_t Dos::alloc(uint16_t paragraphs, uint16_t owner, uint16_t* largest) {
    if (paragraphs == 0) paragraphs = 1;
    uint32_t at = ARENA_START;
    auto fits = [&](uint32_t end) { return end >= at + paragraphs; };
    // First fit: the loop stops at the lowest gap that is large enough. If there is none, "at"
    // ends up behind the last block and the test below decides whether the tail has room.
    for (auto& [seg, b] : blocks_) {
        if (fits(std::min<uint32_t>(seg, mem_top_)) && at + paragraphs <= mem_top_) break;
        at = std::max<uint32_t>(at, uint32_t(seg) + b.paragraphs);
    }
    if (at + paragraphs > mem_top_) {
        if (largest) *largest = largest_free();
        return 0;
    }
    uint16_t seg = uint16_t(at);
    // Owner 0 makes the block own itself, with its segment as the owner.
    blocks_[seg] = Block{paragraphs, owner == 0 ? seg : owner};
    // Fresh blocks read as zero here; real DOS leaves garbage, nothing relies on it.
    std::memset(m_.host_linear(uint32_t(seg) << 4, size_t(paragraphs) * 16), 0, size_t(paragraphs) * 16);
    return seg;
}

bool Dos::free_block(uint16_t seg) {
    auto it = blocks_.find(seg);
    if (it == blocks_.end()) return false;
    // Handlers inside the block go before its memory can be reused. This must precede the erase,
    // which destroys the size.
    m_.remove_handlers(uint32_t(seg) << 4, (uint32_t(seg) + it->second.paragraphs) << 4);
    blocks_.erase(it);
    return true;
}

bool Dos::resize(uint16_t seg, uint16_t paragraphs, uint16_t* largest) {
    auto it = blocks_.find(seg);
    if (it == blocks_.end()) return false;
    auto next = std::next(it);
    // A block grows only in place, up to its neighbour or the top of memory; it is never moved.
    uint32_t limit = next == blocks_.end() ? mem_top_ : std::min<uint32_t>(next->first, mem_top_);
    if (uint32_t(seg) + paragraphs > limit) {
        if (largest) *largest = uint16_t(limit - seg);
        return false;
    }
    // When shrinking, only handlers in the part given up are removed.
    if (paragraphs < it->second.paragraphs)
        m_.remove_handlers((uint32_t(seg) + paragraphs) << 4, (uint32_t(seg) + it->second.paragraphs) << 4);
    it->second.paragraphs = paragraphs;
    return true;
}

uint16_t Dos::block_size(uint16_t seg) const {
    auto it = blocks_.find(seg);
    return it == blocks_.end() ? 0 : it->second.paragraphs;
}

void Dos::free_owner(uint16_t owner) {
    // The segments are collected first because free_block erases from the map, which would
    // invalidate the loop's iterator.
    std::vector<uint16_t> mine;
    for (auto& [seg, b] : blocks_)
        if (b.owner == owner) mine.push_back(seg);
    for (uint16_t s : mine) free_block(s);
}

void Dos::allocate_memory(Regs& r) {
    uint16_t largest = 0;
    uint16_t seg = alloc(r.bx, psp_ ? psp_ : OWNER_SYSTEM, &largest);
    if (!seg) {
        r.bx = largest;
        return set_err(r, E_NO_MEMORY);
    }
    r.ax = seg;
    ok(r);
}

void Dos::free_memory(Regs& r) {
    if (!free_block(r.es)) return set_err(r, E_BAD_BLOCK);
    ok(r);
}

void Dos::resize_memory(Regs& r) {
    uint16_t largest = 0;
    // resize returns false both for an unknown block and for lack of room, so the unknown block is
    // sorted out here to get its own error code.
    if (!blocks_.count(r.es)) return set_err(r, E_BAD_BLOCK);
    if (!resize(r.es, r.bx, &largest)) {
        r.bx = largest;
        return set_err(r, E_NO_MEMORY);
    }
    ok(r);
}

}  // namespace pc
