/*
 * A first-in, first-out queue of key words that refuses keys when full; none of its methods calls
 * the feed, which is left to callers.
 */
#include "pc/hardware/keyboard.h"

namespace pc {

bool Keyboard::push(uint16_t key) {
    if (buf_.size() >= CAPACITY) return false;
    buf_.push_back(key);
    return true;
}

std::optional<uint16_t> Keyboard::peek() const {
    if (buf_.empty()) return std::nullopt;
    return buf_.front();
}

std::optional<uint16_t> Keyboard::read() {
    if (buf_.empty()) return std::nullopt;
    uint16_t k = buf_.front();
    buf_.pop_front();
    return k;
}

}  // namespace pc
