// The keyboard: the BIOS's type-ahead buffer of key words (scan code high,
// ASCII low). What types into it (a key script, a person at the window) is
// the host's: the buffer's feed is told of every look at the keyboard and
// asked to let time pass when a read finds the buffer empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace pc {

class Keyboard {
public:
    // The BIOS buffer holds 15 keys; keys typed beyond that are lost.
    static constexpr size_t CAPACITY = 15;

    class Feed {
    public:
        virtual ~Feed() = default;
        // The program reads (read: true) or tests the keyboard now: keys that
        // have arrived go into the buffer.
        virtual void look(Keyboard& kb, bool read) = 0;
        // A read found the buffer empty: let machine time pass until a key
        // may have come, or end the run (PowerOff) when none can.
        virtual void idle(Keyboard& kb) = 0;
    };

    void set_feed(Feed* f) { feed_ = f; }
    Feed* feed() const { return feed_; }

    // A key word enters the buffer; false when it is full.
    bool push(uint16_t key);
    std::optional<uint16_t> peek() const;
    std::optional<uint16_t> read();
    bool empty() const { return buf_.empty(); }
    size_t size() const { return buf_.size(); }

private:
    std::deque<uint16_t> buf_;
    Feed* feed_ = nullptr;
};

}  // namespace pc
