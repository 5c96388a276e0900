// The keyboard: BIOS key words (scan code high, ASCII low) that arrive at
// given machine times, from a key script, and from a person at the window.
// Scripted screenshots ride in the same queue, ordered among the keys.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "pc/machine/machine.h"

namespace pc {

struct ScriptItem {
    enum Kind { KEY, SHOT } kind = KEY;
    uint64_t at_us = 0;
    uint16_t key = 0;
    std::string file;
};

class Keyboard {
public:
    explicit Keyboard(Machine& m) : m_(m) {}

    // Script: items in order; end_us is when the script's last wait ends.
    void load_script(std::deque<ScriptItem> items, uint64_t end_us);
    void set_shot_writer(std::function<void(const std::string&)> w) { shot_ = std::move(w); }
    // A key typed by a person now.
    void type_live(uint16_t key) { live_.push_back(key); }

    // Keys that have arrived by machine time now.
    std::optional<uint16_t> peek();
    std::optional<uint16_t> read();
    // Arrival time of the next scripted key still to come, if any.
    std::optional<uint64_t> next_arrival() const;
    // Everything scripted has been read and its trailing wait has passed.
    bool script_done() const;
    bool script_empty() const { return script_.empty(); }
    uint64_t script_end() const { return end_us_; }

    // Takes the scripted shots that are due. at_keyboard: a read or test is
    // happening now; otherwise time is passing over `until` in a wait.
    void take_due_shots(bool at_keyboard, uint64_t until);
    std::optional<uint64_t> next_shot_time() const;

private:
    Machine& m_;
    std::deque<ScriptItem> script_;
    std::deque<uint16_t> live_;
    uint64_t end_us_ = 0;
    std::function<void(const std::string&)> shot_;
};

}  // namespace pc
