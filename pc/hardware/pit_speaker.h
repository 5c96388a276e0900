// Programmable interval timer (ports 40h-43h) and the speaker gate of port
// 61h. Only channel 2 reaches the speaker; its on/off intervals with their
// divisors form the sound timeline, handed to its listeners as it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/machine/machine.h"

namespace pc {

class PitSpeaker : public PortDevice {
public:
    static constexpr uint32_t PIT_HZ = 1193180;

    // One interval in which the speaker sounds one divisor.
    struct Tone {
        uint64_t start_us = 0;
        uint64_t dur_us = 0;
        uint32_t divisor = 0;  // 1..65536
        // A new count loaded while sounding: the gate stayed open from the
        // tone before, which ended at start_us.
        bool continues = false;
        double hz() const { return double(PIT_HZ) / double(divisor); }
    };
    // Who renders or records the sound: told of each tone as it begins and
    // as it ends, in machine-time order. Nothing of the timeline is kept
    // here, so a run of any length costs the same memory.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void tone_begins([[maybe_unused]] const Tone& t) {}  // dur_us is 0
        virtual void tone_ends(const Tone& t) = 0;
    };

    explicit PitSpeaker(Machine& m);
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    uint8_t port61() const { return port61_; }
    uint8_t ch2_mode() const { return mode_[2]; }
    uint32_t ch2_divisor() const { return divisor_[2]; }
    bool sounding() const;

    // The tone sounding now, up to now.
    std::optional<Tone> sounding_tone() const;
    void add_listener(Listener* l);
    void remove_listener(Listener* l);

private:
    void changed();
    Machine& m_;
    uint8_t port61_ = 0x30;
    uint8_t access_[3] = {3, 3, 3};
    uint8_t mode_[3] = {3, 3, 3};
    bool low_next_[3] = {true, true, true};
    uint8_t latch_low_[3] = {0, 0, 0};
    uint32_t divisor_[3] = {65536, 18, 1331};
    bool open_ = false;
    Tone cur_{};
    std::vector<Listener*> listeners_;
};

// Keeps every tone it hears: for tests and other short runs that look at the
// whole timeline afterwards.
class ToneLog : public PitSpeaker::Listener {
public:
    explicit ToneLog(PitSpeaker& s) : s_(s) { s_.add_listener(this); }
    ~ToneLog() override { s_.remove_listener(this); }
    ToneLog(const ToneLog&) = delete;
    ToneLog& operator=(const ToneLog&) = delete;
    void tone_ends(const PitSpeaker::Tone& t) override { done_.push_back(t); }
    // The tones so far, the one sounding now (up to now) the last.
    std::vector<PitSpeaker::Tone> tones() const {
        auto t = done_;
        if (auto c = s_.sounding_tone()) t.push_back(*c);
        return t;
    }

private:
    PitSpeaker& s_;
    std::vector<PitSpeaker::Tone> done_;
};

}  // namespace pc
