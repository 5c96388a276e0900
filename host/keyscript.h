// The key script of the command line: keys typed into the machine at given
// machine times, and screenshots taken along the way; and the player that
// types it into the machine's keyboard and ends a run when nothing more can
// be typed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/bios_keys.h"
#include "pc/hardware/keyboard.h"
#include "pc/machine/machine.h"

namespace host {

struct ScriptItem {
    enum Kind { KEY, SHOT } kind = KEY;
    uint64_t at_us = 0;
    uint16_t key = 0;
    std::string file;
};

struct KeyScript {
    std::deque<ScriptItem> items;
    uint64_t end_us = 0;  // the sum of all waits
};

// Parses SPEC; on error returns nullopt and sets err.
std::optional<KeyScript> parse_keys(const std::string& spec, std::string& err);
// Appends one script after another (times of the second start where the first ends).
void append_script(KeyScript& a, const KeyScript& b);

// A screenshot's file name: it ends in .png or .pbm (any case).
bool is_shot_file(const std::string& file);

// BIOS key word of a named key ("Esc", "F1", "Ctrl+E", ...) or of one
// printable character; nullopt when unknown (host/bios_keys.h has the table).
std::optional<uint16_t> key_word(const std::string& name);

// Someone who may type at any moment: the person at the window.
class LiveKeys {
public:
    virtual ~LiveKeys() = default;
    // Moves the keys typed so far into the buffer, as many as it takes.
    virtual void type_into(pc::Keyboard& kb) = 0;
    // The program waits for a key: machine time passes with the wall clock
    // until a key is typed or machine time reaches until_us (a scripted key
    // or shot is due then; none: nothing is due).
    virtual void idle(std::optional<uint64_t> until_us) = 0;
};

// Plays a key script into a machine. Each key arrives at its time and goes
// into the keyboard's buffer when the program looks at the keyboard and the
// buffer is empty. A shot waits until every key before it has been read:
// one already due then is taken at the next keyboard read or test; one whose
// time a wait crosses is taken inside that wait, at its time. Without a
// person to type, a read that finds nothing, with the script used up and
// its trailing wait over, ends the run (status 0).
class ScriptPlayer final : public pc::Keyboard::Feed {
public:
    // Attaches to the machine's keyboard and clock; detaches when destroyed.
    explicit ScriptPlayer(pc::Machine& m);
    ~ScriptPlayer() override;
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // Replaces the script; item times and end_us are machine times.
    void load(std::deque<ScriptItem> items, uint64_t end_us);
    void set_shot_writer(std::function<void(const std::string&)> w) { shot_ = std::move(w); }
    void set_live(LiveKeys* l) { live_ = l; }
    // Machine time may not pass limit_us (0: no limit): the run ends there
    // with status 3.
    void set_time_limit(uint64_t limit_us) { limit_us_ = limit_us; }

    // Everything scripted has been typed and every shot taken.
    bool empty() const { return items_.empty(); }
    // The run is over: the shots still in the script are taken of the last
    // screen (the keys left are dropped). Returns their files.
    std::vector<std::string> finish();
    // When the next scripted key arrives, if one is still to come.
    std::optional<uint64_t> next_key_time() const;

    void look(pc::Keyboard& kb, bool read) override;
    void idle(pc::Keyboard& kb) override;

private:
    bool keys_read(const pc::Keyboard& kb) const { return !typed_ || kb.empty(); }
    void take_shot();
    void time_passes(uint64_t until);

    pc::Machine& m_;
    std::deque<ScriptItem> items_;
    uint64_t end_us_ = 0, limit_us_ = 0;
    bool typed_ = false;  // a scripted key was put in the buffer and may not be read yet
    std::function<void(const std::string&)> shot_;
    LiveKeys* live_ = nullptr;
};

}  // namespace host
