// The web page as the machine's host: machine time held to the page's
// clock, the displayed screen on the canvas, the speaker through the page's
// sound, and the keys typed on the page or by a key script. Every wait of
// the machine gives the browser its turn, so the page stays responsive; a
// program that waits for a key leaves the browser alone until one comes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/keyscript.h"
#include "host/wall_pace.h"
#include "pc/hardware/pit_speaker.h"
#include "pc/machine/machine.h"
#include "speaker/render.h"

namespace web {

class PageHost final : public pc::HostLink, public host::LiveKeys, private pc::PitSpeaker::Listener {
public:
    // Attaches to the machine's clock, keyboard and speaker.
    explicit PageHost(pc::Machine& m);
    ~PageHost() override;
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    void sync(uint64_t now_us) override;
    bool interactive() const override { return true; }
    void type_into(pc::Keyboard& kb) override;
    void idle(std::optional<uint64_t> until_us) override;

    // A key typed on the page (a BIOS key word). Like the BIOS's type-ahead
    // buffer, keys beyond 15 waiting are lost.
    void key(uint16_t word);
    // Types a key script into the machine, its times counted from machine
    // time from_us (now, when not given); it replaces what is left of the
    // one before, and the page's keys wait until its keys are typed. A
    // shot:NAME keeps the screen under that name. False with err set when
    // it does not parse.
    bool keys(const std::string& spec, std::optional<uint64_t> from_us, std::string& err);
    // Machine time the last key script counts from.
    uint64_t keys_from() const { return script_from_; }
    // The key script is used up: every key typed, every shot taken and its
    // last wait over, or the program it typed into has ended (machine time
    // stands still then, and no key is taken).
    bool keys_done() const { return ended_ || (script_.empty() && m_.now_us() >= script_end_); }
    // The programs have ended: this machine takes no more keys or scripts.
    void machine_ended() { ended_ = true; }
    bool ended() const { return ended_; }

    // Machine time now: while the program waits for a key, machine time
    // stands still until it wakes, and this is where it will stand then.
    uint64_t machine_now() const;
    // The card's picture: one byte per dot (1 lit), 640 x 400 in graphics
    // mode, 720 x 350 in text mode.
    struct Picture {
        int w = 0, h = 0;
        std::vector<uint8_t> dots;
    };
    // The screen a key script's shot:NAME took, or null.
    const Picture* shot(const std::string& name) const;
    // The screen last put on the canvas.
    const Picture& screen() const { return picture_; }

    // The speaker's segments so far (the last kToneLogRows), as the headless
    // trace writes them.
    std::string tone_log() const;
    static constexpr size_t kToneLogRows = 100000;

    // Samples handed to the page's sound so far.
    uint64_t audio_samples() const { return pushed_; }

    // The speaker plays a tune (a score, the title's): the program is not
    // waiting for a key, and a tone of a note's length sounds or ended less
    // than kTuneGapUs of machine time ago (a rest is shorter; a key's click
    // is no note).
    bool playing() const;
    static constexpr uint64_t kTuneGapUs = 1000000, kNoteUs = 20000;
    // The program waits for a key now.
    bool waiting_for_key() const { return key_wait_; }

private:
    void tone_begins(const pc::PitSpeaker::Tone& t) override;
    void tone_ends(const pc::PitSpeaker::Tone& t) override;

    void service(uint64_t now, int64_t wall);
    bool busy() const;
    bool page_changed() const;
    void present();
    void render_audio(uint64_t now, int64_t wall);

    pc::Machine& m_;
    host::ScriptPlayer script_;
    uint64_t script_from_ = 0, script_end_ = 0;
    bool script_new_ = false;  // a script came while the machine slept
    bool ended_ = false;
    bool key_wait_ = false, in_idle_ = false;
    uint64_t last_note_end_ = 0;
    std::map<std::string, Picture> shots_;
    std::deque<uint16_t> pending_;

    host::WallPace pace_;  // machine time held to the page's clock
    int64_t last_present_ = 0, last_turn_ = 0;

    std::vector<uint8_t> shown_;
    uint8_t shown_mode_ = 0xFF, shown_config_ = 0xFF;
    std::array<uint8_t, 16> shown_crtc_{};
    Picture picture_;
    std::vector<uint8_t> levels_, sharp_;

    speaker::Renderer sound_;
    bool sounding_ = false;  // the last sample rendered was a tone's
    uint64_t pushed_ = 0;
    std::vector<int16_t> buf_;
    std::deque<pc::PitSpeaker::Tone> log_;
};

}  // namespace web
