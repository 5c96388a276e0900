// Programmable interval timer (ports 40h-43h) and the speaker gate of port
// 61h. Only channel 2 reaches the speaker; its on/off intervals with their
// divisors form the sound timeline that the host renders and traces.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/machine/machine.h"

namespace pc {

class PitSpeaker : public PortDevice {
public:
    static constexpr uint32_t PIT_HZ = 1193180;

    // One interval in which the speaker sounds one divisor.
    struct Tone {
        uint64_t start_us;
        uint64_t dur_us;
        uint32_t divisor;  // 1..65536
        double hz() const { return double(PIT_HZ) / double(divisor); }
    };
    // Speaker state as a host renders it: sounding with a divisor, or silent.
    using Listener = std::function<void(uint64_t at_us, bool sounding, uint32_t divisor)>;

    explicit PitSpeaker(Machine& m);
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    uint8_t port61() const { return port61_; }
    uint8_t ch2_mode() const { return mode_[2]; }
    uint32_t ch2_divisor() const { return divisor_[2]; }
    bool sounding() const;

    // Closed intervals so far, plus the open one (up to now) when sounding.
    std::vector<Tone> timeline() const;
    void set_listener(Listener l) { listener_ = std::move(l); }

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
    std::vector<Tone> done_;
    Listener listener_;
};

}  // namespace pc
