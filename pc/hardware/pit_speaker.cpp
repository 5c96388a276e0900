/*
 * Port writes update the timer channels and the speaker gate, and those that can affect channel
 * 2's sound end in changed(). That method compares the new state with the open tone in cur_,
 * closes or opens tones at the present machine time and tells the listeners.
 */
#include "pc/hardware/pit_speaker.h"

namespace pc {

PitSpeaker::PitSpeaker(Machine& m) : m_(m) {
    for (uint16_t p : {0x40, 0x41, 0x42, 0x43, 0x61}) m.attach(p, this);
}

bool PitSpeaker::sounding() const {
    uint8_t mode = mode_[2] & 7;
    // Both gate bits must be set; the timer treats mode 7 as mode 3, the square wave.
    return (port61_ & 3) == 3 && (mode == 3 || mode == 7);
}

uint8_t PitSpeaker::in(uint16_t port) {
    if (port == 0x61) return port61_;
    return 0;  // counters are not read back by our programs
}

void PitSpeaker::out(uint16_t port, uint8_t v) {
    if (port == 0x61) {
        port61_ = v;
        changed();
        return;
    }
    if (port == 0x43) {
        unsigned ch = v >> 6;
        if (ch == 3) return;  // read-back command
        unsigned access = (v >> 4) & 3;
        if (access == 0) return;  // counter latch
        access_[ch] = uint8_t(access);
        mode_[ch] = uint8_t((v >> 1) & 7);
        low_next_[ch] = true;
        if (ch == 2) changed();
        return;
    }
    unsigned ch = port - 0x40;
    auto load = [&](uint32_t d) {
        // A count of 0 stands for 65536, which also keeps the divisor nonzero for hz().
        divisor_[ch] = d == 0 ? 65536 : d;
        if (ch == 2) changed();
    };
    switch (access_[ch]) {
    case 1: load(v); break;
    case 2: load(uint32_t(v) << 8); break;
    default:
        // Low byte first: 33h then 05h load 0533h = 1331. The old divisor holds until the second
        // byte, so no tone starts on half a count.
        if (low_next_[ch]) {
            latch_low_[ch] = v;
            low_next_[ch] = false;
        } else {
            low_next_[ch] = true;
            load(latch_low_[ch] | (uint32_t(v) << 8));
        }
    }
}

void PitSpeaker::changed() {
    bool on = sounding();
    uint64_t now = m_.now_us();
    bool was_open = open_;
    // Reloading the same divisor leaves the tone running unbroken.
    if (open_ && (!on || cur_.divisor != divisor_[2])) {
        cur_.dur_us = now - cur_.start_us;
        open_ = false;
        for (Listener* l : listeners_) l->tone_ends(cur_);
    }
    if (on && !open_) {
        cur_ = Tone{now, 0, divisor_[2], was_open};
        open_ = true;
        for (Listener* l : listeners_) l->tone_begins(cur_);
    }
}

std::optional<PitSpeaker::Tone> PitSpeaker::sounding_tone() const {
    if (!open_) return std::nullopt;
    Tone c = cur_;
    c.dur_us = m_.now_us() - c.start_us;
    return c;
}

void PitSpeaker::add_listener(Listener* l) { listeners_.push_back(l); }

// Not to be called from a listener's callback, as changed() is then iterating over listeners_.
void PitSpeaker::remove_listener(Listener* l) { std::erase(listeners_, l); }

}  // namespace pc
