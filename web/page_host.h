// The web page as the machine's host: machine time held to the page's
// clock, the displayed screen on the canvas, the speaker through the page's
// sound, and the keys typed on the page. Every wait of the machine gives the
// browser its turn, so the page stays responsive; a program that waits for a
// key leaves the browser alone until one comes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/hardware/pit_speaker.h"
#include "pc/machine/machine.h"
#include "speaker/render.h"

namespace web {

class PageHost final : public pc::HostLink, private pc::PitSpeaker::Listener {
public:
    explicit PageHost(pc::Machine& m);
    ~PageHost() override;
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    void sync(uint64_t now_us) override;
    bool interactive() const override { return true; }

    // A key typed on the page (a BIOS key word). Like the BIOS's type-ahead
    // buffer, keys beyond 15 waiting are lost.
    void key(uint16_t word);
    // Types a key script into the machine, its times counted from machine
    // time from_us (now, when not given); it replaces what is left of the
    // one before. A shot:NAME keeps the screen under that name. False with
    // err set when it does not parse.
    bool keys(const std::string& spec, std::optional<uint64_t> from_us, std::string& err);
    // The key script is used up: every key read and its last wait over.
    bool keys_done() const;

    // The screen a key script's shot:NAME took (one byte per pixel, 640 x
    // 400), or null.
    const std::vector<uint8_t>* shot(const std::string& name) const;

    // The screen last put on the canvas (one byte per pixel, 640 x 400).
    const uint8_t* screen() const { return px_.data(); }

    // The speaker's segments so far (the last kToneLogRows), as the headless
    // trace writes them.
    std::string tone_log() const;
    static constexpr size_t kToneLogRows = 100000;

    uint64_t machine_now() const { return m_.now_us(); }
    // Samples handed to the page's sound so far (silence included).
    uint64_t audio_samples() const { return pushed_; }

private:
    void tone_begins(const pc::PitSpeaker::Tone& t) override;
    void tone_ends(const pc::PitSpeaker::Tone& t) override;
    void service(uint64_t now, int64_t wall, bool force_frame);
    void type_keys();
    bool page_changed() const;
    void present();
    void render_audio(uint64_t now, int64_t wall);

    pc::Machine& m_;
    uint64_t mach0_ = 0, last_now_ = 0;
    int64_t wall0_ = 0, last_present_ = 0, last_turn_ = 0;
    std::deque<uint16_t> pending_;

    std::vector<uint8_t> shown_;
    uint8_t shown_mode_ = 0xFF, shown_config_ = 0xFF;
    std::array<uint8_t, 640 * 400> px_{};
    std::vector<uint8_t> levels_;

    speaker::Renderer sound_;
    bool sounding_ = false;  // the last sample rendered was a tone's
    uint64_t pushed_ = 0;
    std::vector<int16_t> buf_;
    std::deque<pc::PitSpeaker::Tone> log_;

    std::map<std::string, std::vector<uint8_t>> shots_;
};

}  // namespace web
