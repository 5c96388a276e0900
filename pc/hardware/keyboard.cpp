#include "pc/hardware/keyboard.h"

namespace pc {

void Keyboard::load_script(std::deque<ScriptItem> items, uint64_t end_us) {
    script_ = std::move(items);
    end_us_ = end_us;
}

std::optional<uint16_t> Keyboard::peek() {
    if (!script_.empty() && script_.front().kind == ScriptItem::KEY && script_.front().at_us <= m_.now_us())
        return script_.front().key;
    if (!live_.empty()) return live_.front();
    return std::nullopt;
}

std::optional<uint16_t> Keyboard::read() {
    if (!script_.empty() && script_.front().kind == ScriptItem::KEY && script_.front().at_us <= m_.now_us()) {
        uint16_t k = script_.front().key;
        script_.pop_front();
        return k;
    }
    if (!live_.empty()) {
        uint16_t k = live_.front();
        live_.pop_front();
        return k;
    }
    return std::nullopt;
}

std::optional<uint64_t> Keyboard::next_arrival() const {
    for (auto& it : script_)
        if (it.kind == ScriptItem::KEY) return it.at_us;
    return std::nullopt;
}

std::optional<uint64_t> Keyboard::next_shot_time() const {
    if (!script_.empty() && script_.front().kind == ScriptItem::SHOT) return script_.front().at_us;
    return std::nullopt;
}

bool Keyboard::script_done() const { return script_.empty() && m_.now_us() >= end_us_; }

void Keyboard::take_due_shots(bool at_keyboard, uint64_t until) {
    // A shot waits until every key before it has been read (it is then at the
    // front) and its time has come.
    while (!script_.empty() && script_.front().kind == ScriptItem::SHOT) {
        auto& s = script_.front();
        if (at_keyboard) {
            if (s.at_us > m_.now_us()) break;
        } else {
            if (s.at_us > until) break;
            m_.set_time(s.at_us);
        }
        std::string f = s.file;
        script_.pop_front();
        if (shot_) shot_(f);
    }
}

}  // namespace pc
