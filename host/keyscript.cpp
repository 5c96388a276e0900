/*
 * Turns key script text into a queue of timed keys and shots, then plays the queue into a running
 * machine. parse_keys stamps each item with the sum of the waits before it, so the queue comes out
 * in time order. ScriptPlayer consumes it from the front through three callbacks: look types due
 * keys and takes due shots, idle moves time on or ends the run, and time_passes catches shots that
 * fall inside a wait. All three rely on typed_, which holds a shot back until the key before it
 * has left the buffer.
 */
#include "host/keyscript.h"

#include <cctype>
#include <cstdlib>

namespace host {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

}  // namespace

// The length test demands at least one character before the extension: "a.png" passes, ".png"
// alone does not.
bool is_shot_file(const std::string& file) {
    if (file.size() < 5) return false;
    std::string ext = lower(file.substr(file.size() - 4));
    return ext == ".png" || ext == ".pbm";
}

std::optional<uint16_t> key_word(const std::string& name) {
    // A single character is looked up before lowering, so "A" and "a" stay different keys; longer
    // names match in any case.
    if (name.size() == 1) return char_key_word(name[0]);
    std::string l = lower(name);
    if (l == "space") return char_key_word(' ');
    if (l == "ctrl+break") return key_word(Key::Break, kCtrl);
    if (auto k = key_named(l)) return key_word(*k, 0);
    // Six characters means exactly one letter after "ctrl+", as in "Ctrl+E".
    if (l.size() == 6 && l.compare(0, 5, "ctrl+") == 0 && l[5] >= 'a' && l[5] <= 'z') return printing_key_word(l[5], kCtrl);
    return std::nullopt;
}

// Times are in microseconds from the script's start. For "ab" in quotes, then wait:500 and Enter,
// a and b get time 0, Enter gets 500000, and end_us is 500000 too.
std::optional<KeyScript> parse_keys(const std::string& spec, std::string& err) {
    KeyScript s;
    uint64_t t = 0;
    size_t i = 0;
    while (i < spec.size()) {
        if (std::isspace((unsigned char)spec[i])) {
            i++;
            continue;
        }
        if (spec[i] == '"') {
            size_t j = spec.find('"', i + 1);
            if (j == std::string::npos) {
                err = "unterminated \"text\" in key script";
                return std::nullopt;
            }
            // Quoted text has no escapes: it runs to the next quote mark, and its characters all
            // share the current time.
            for (size_t k = i + 1; k < j; k++) {
                auto w = char_key_word(spec[k]);
                if (!w) {
                    err = std::string("cannot type character '") + spec[k] + "'";
                    return std::nullopt;
                }
                s.items.push_back({ScriptItem::KEY, t, *w, {}});
            }
            i = j + 1;
            continue;
        }
        size_t j = i;
        while (j < spec.size() && !std::isspace((unsigned char)spec[j])) j++;
        std::string tok = spec.substr(i, j - i);
        i = j;
        std::string l = lower(tok);
        if (l.compare(0, 5, "wait:") == 0) {
            // Milliseconds as plain decimal digits (no sign), at most a day.
            std::string num = tok.substr(5);
            // Eight digits are enough for the day limit of 86400000 and keep strtoull far from
            // overflow.
            bool digits = !num.empty() && num.size() <= 8;
            for (char c : num) digits = digits && c >= '0' && c <= '9';
            unsigned long long ms = digits ? std::strtoull(num.c_str(), nullptr, 10) : 0;
            if (!digits || ms > 86400000ULL) {
                err = "bad wait in key script: " + tok;
                return std::nullopt;
            }
            t += ms * 1000;
            continue;
        }
        if (l.compare(0, 5, "shot:") == 0) {
            if (tok.size() == 5) {
                err = "shot: needs a file name";
                return std::nullopt;
            }
            // The name is cut from tok, not from the lowered copy, so the file keeps its upper and
            // lower case.
            s.items.push_back({ScriptItem::SHOT, t, 0, tok.substr(5)});
            continue;
        }
        auto w = key_word(tok);
        if (!w) {
            err = "unknown key in key script: " + tok;
            return std::nullopt;
        }
        s.items.push_back({ScriptItem::KEY, t, *w, {}});
    }
    // A trailing wait has no item of its own and survives only in end_us.
    s.end_us = t;
    return s;
}

void append_script(KeyScript& a, const KeyScript& b) {
    // Each item is copied and then shifted by a's old end, so a.end_us may grow only after the
    // loop. If a ends at 500000, an item of b at 200000 lands at 700000.
    for (auto it : b.items) {
        it.at_us += a.end_us;
        a.items.push_back(it);
    }
    a.end_us += b.end_us;
}

// ---------------------------------------------------------------- the player

ScriptPlayer::ScriptPlayer(pc::Machine& m) : m_(m) {
    m_.keyboard().set_feed(this);
    m_.set_time_hook([this](uint64_t until) { time_passes(until); });
}

ScriptPlayer::~ScriptPlayer() {
    // The feed is cleared only if it is still this player; the time hook, whose lambda holds this,
    // is cleared in any case.
    if (m_.keyboard().feed() == this) m_.keyboard().set_feed(nullptr);
    m_.set_time_hook(nullptr);
}

void ScriptPlayer::load(std::deque<ScriptItem> items, uint64_t end_us) {
    items_ = std::move(items);
    end_us_ = end_us;
    typed_ = false;
}

std::optional<uint64_t> ScriptPlayer::next_key_time() const {
    for (auto& it : items_)
        if (it.kind == ScriptItem::KEY) return it.at_us;
    return std::nullopt;
}

void ScriptPlayer::take_shot() {
    // The name is copied out first because pop_front destroys the item it belongs to. The item is
    // used up even when no writer is set.
    std::string f = items_.front().file;
    items_.pop_front();
    if (shot_) shot_(f);
}

std::vector<std::string> ScriptPlayer::finish() {
    std::vector<std::string> taken;
    while (!items_.empty()) {
        if (items_.front().kind != ScriptItem::SHOT) {
            items_.pop_front();
            continue;
        }
        taken.push_back(items_.front().file);
        take_shot();
    }
    return taken;
}

// Types at most one key per call, and only into an empty buffer. With a, a shot and b all due at
// once, the first look types a; the next look that finds the buffer empty takes the shot and then
// types b.
void ScriptPlayer::look(pc::Keyboard& kb, bool) {
    if (kb.empty()) typed_ = false;
    const uint64_t now = m_.now_us();
    while (keys_read(kb) && !items_.empty() && items_.front().kind == ScriptItem::SHOT &&
           items_.front().at_us <= now)
        take_shot();
    if (kb.empty() && !items_.empty() && items_.front().kind == ScriptItem::KEY && items_.front().at_us <= now) {
        kb.push(items_.front().key);
        items_.pop_front();
        typed_ = true;
    }
    // A person's keys come once no scripted key is left to come.
    if (live_ && !typed_ && !next_key_time()) live_->type_into(kb);
}

void ScriptPlayer::idle([[maybe_unused]] pc::Keyboard& kb) {
    const uint64_t now = m_.now_us();
    // The next moment something scripted is due: a key, or a shot whose keys are read.
    std::optional<uint64_t> due = next_key_time();
    // Items are in time order, so a shot at the front is due no later than the next key.
    if (!items_.empty() && items_.front().kind == ScriptItem::SHOT) due = items_.front().at_us;
    if (live_) {
        live_->idle(due);
        return;
    }
    // Without a live typist, time jumps to the next due item, then to the end of the trailing
    // wait; after that the run ends with status 0.
    if (due && *due > now) m_.advance(*due - now);
    else if (now < end_us_) m_.advance(end_us_ - now);
    else if (!due) throw pc::PowerOff{0, "key script used up"};
    else m_.advance(1);  // not reached: a due item is taken at the look before
}

void ScriptPlayer::time_passes(uint64_t until) {
    // Only shots whose time this wait crosses; one already due waits for the keyboard.
    const uint64_t from = m_.now_us();
    while (keys_read(m_.keyboard()) && !items_.empty() && items_.front().kind == ScriptItem::SHOT &&
           items_.front().at_us > from && items_.front().at_us <= until) {
        // The clock is set to the shot's own time before the screen is taken, not to the end of
        // the wait.
        m_.set_time(items_.front().at_us);
        take_shot();
    }
    // Reaching the limit exactly is allowed; only a wait that goes past it stops the run.
    if (limit_us_ && until > limit_us_) {
        m_.set_time(limit_us_);
        throw pc::PowerOff{3, "machine time limit reached"};
    }
}

}  // namespace host
