#include "web/page_host.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "host/keyscript.h"
#include "host/window.h"
#include "pc/hardware/hgc.h"
#include "pc/hardware/keyboard.h"
#include "pc/hardware/pit_speaker.h"
#include "web/page.h"

namespace web {

namespace {

constexpr int kRate = 48000;
constexpr int64_t kLagLimitUs = 100000;    // machine this far behind: let it go
constexpr int64_t kAudioAheadUs = 80000;   // render at most this far past the page's clock
constexpr int64_t kQueueLimitUs = 400000;  // sound queued beyond this: drop silence
constexpr int64_t kFrameUs = 15000;        // frames at most this often while the machine works
constexpr int64_t kTurnUs = 25000;         // the browser gets its turn at least this often
constexpr int kSliceMs = 20;               // longest sleep while sound or frames may be due
constexpr size_t kTypeAhead = 15;

int64_t wall_us() { return int64_t(page_now_us()); }

}  // namespace

PageHost::PageHost(pc::Machine& m) : m_(m), sound_(speaker::Format{kRate}, m.now_us()) {
    m_.speaker().add_listener(this);
    mach0_ = last_now_ = m_.now_us();
    wall0_ = last_turn_ = wall_us();
}

PageHost::~PageHost() { m_.speaker().remove_listener(this); }

namespace {
speaker::Tone to_render(const pc::PitSpeaker::Tone& t) { return {t.start_us, t.dur_us, t.divisor, t.continues}; }
}  // namespace

void PageHost::tone_begins(const pc::PitSpeaker::Tone& t) { sound_.begin(to_render(t)); }

void PageHost::tone_ends(const pc::PitSpeaker::Tone& t) {
    sound_.end(to_render(t));
    if (log_.size() == kToneLogRows) log_.pop_front();
    log_.push_back(t);
}

void PageHost::key(uint16_t word) {
    if (pending_.size() < kTypeAhead) pending_.push_back(word);
}

bool PageHost::keys(const std::string& spec, std::optional<uint64_t> from_us, std::string& err) {
    auto k = host::parse_keys(spec, err);
    if (!k) return false;
    uint64_t from = from_us.value_or(m_.now_us());
    for (auto& it : k->items) it.at_us += from;
    m_.keyboard().set_shot_writer([this](const std::string& name) {
        std::array<uint8_t, pc::Hgc::WIDTH * pc::Hgc::HEIGHT> px;
        m_.hgc().snapshot(px);
        shots_[name].assign(px.begin(), px.end());
    });
    m_.keyboard().load_script(std::move(k->items), from + k->end_us);
    return true;
}

const std::vector<uint8_t>* PageHost::shot(const std::string& name) const {
    auto it = shots_.find(name);
    return it == shots_.end() ? nullptr : &it->second;
}

bool PageHost::keys_done() const { return m_.keyboard().script_done(); }

std::string PageHost::tone_log() const {
    std::string s = "start_us\tdur_us\tdivisor\thz\n";
    char row[96];
    auto row_of = [&](const pc::PitSpeaker::Tone& t) {
        snprintf(row, sizeof row, "%llu\t%llu\t%u\t%.2f\n", (unsigned long long)t.start_us,
                 (unsigned long long)t.dur_us, t.divisor, t.hz());
        s += row;
    };
    for (auto& t : log_) row_of(t);
    if (auto t = m_.speaker().sounding_tone()) row_of(*t);
    return s;
}

void PageHost::sync(uint64_t now) {
    int64_t w = wall_us();
    int64_t target = wall0_ + int64_t(now - mach0_);
    if (w > target + kLagLimitUs) {
        // The machine fell behind (a long stretch of work, or the page was
        // hidden and its timers slowed): it goes on from here rather than
        // racing to make up the lost time.
        mach0_ = last_now_;
        wall0_ = w;
        target = wall0_ + int64_t(now - mach0_);
    }
    last_now_ = now;
    service(now, w, false);
    // Machine time ahead of the page's clock: the browser has its turn.
    while (target - w >= 1000) {
        bool busy = sounding_ || m_.speaker().sounding() || page_changed();
        int ms = int((target - w) / 1000);
        if (busy) ms = std::min(ms, kSliceMs);
        if (page_changed()) present();
        page_sleep(ms);
        w = last_turn_ = wall_us();
        service(now, w, true);
    }
    // A long stretch of work still lets the page draw and take events.
    if (w - last_turn_ >= kTurnUs) {
        if (page_changed()) present();
        page_yield();
        last_turn_ = wall_us();
    }
}

void PageHost::service(uint64_t now, int64_t w, bool waited) {
    type_keys();
    if (page_take_redraw() || (w - last_present_ >= kFrameUs && page_changed())) present();
    render_audio(now, w);
}

void PageHost::type_keys() {
    // Scripted keys go first; the page's keys wait until none are left to
    // come, and reach the machine when it has taken the ones before.
    pc::Keyboard& kb = m_.keyboard();
    if (!pending_.empty() && !kb.next_arrival() && !kb.peek()) {
        for (uint16_t k : pending_) kb.type_live(k);
        pending_.clear();
    }
}

bool PageHost::page_changed() const {
    const pc::Hgc& g = m_.hgc();
    if (shown_.empty() || g.mode_control() != shown_mode_ || g.config() != shown_config_) return true;
    const uint8_t* vram = m_.host(pc::FarPtr(g.display_seg(), 0), shown_.size());
    return std::memcmp(vram, shown_.data(), shown_.size()) != 0;
}

void PageHost::present() {
    const pc::Hgc& g = m_.hgc();
    shown_mode_ = g.mode_control();
    shown_config_ = g.config();
    shown_.resize(0x8000);
    std::memcpy(shown_.data(), m_.host(pc::FarPtr(g.display_seg(), 0), shown_.size()), shown_.size());
    g.snapshot(px_);
    // Scaled as the window scales it; a canvas smaller than the page's own
    // size gets the 640 x 480 frame, which the page shrinks.
    int w = 0, h = 0;
    page_canvas_size(w, h);
    w = std::max(w, host::kPageW);
    h = std::max(h, host::kShownH);
    host::scale_page(px_.data(), w, h, levels_);
    page_show(levels_.data(), w, h);
    last_present_ = wall_us();
}

// The speaker from the last rendered sample up to machine time `now` (but
// not far beyond the page's clock), handed to the page's sound, which plays
// it a short latency later: the samples the window plays and --wav writes.
// Silence while nothing is queued is left out, so the sound never falls
// behind the machine; so is sound while the page cannot play it yet.
void PageHost::render_audio(uint64_t now, int64_t w) {
    int64_t wall_mach = int64_t(mach0_) + (w - wall0_);
    uint64_t until = std::min<uint64_t>(now, uint64_t(std::max<int64_t>(wall_mach + kAudioAheadUs, 0)));
    bool running = page_audio_running();
    int64_t queued = running ? page_audio_queued() : 0;
    bool drop_silence = queued == 0 || queued > kQueueLimitUs * kRate / 1000000;

    buf_.clear();
    int16_t chunk[1024];
    for (;;) {
        size_t k = sound_.render(until, chunk, std::size(chunk));
        for (size_t i = 0; i < k; i++) {
            // Silence is 0, sound never is.
            sounding_ = chunk[i] != 0;
            if (sounding_) drop_silence = false;
            else if (drop_silence) continue;
            buf_.push_back(chunk[i]);
        }
        if (k < std::size(chunk)) break;
    }
    if (running && !buf_.empty()) {
        page_audio_push(buf_.data(), int(buf_.size()));
        pushed_ += buf_.size();
    }
}

}  // namespace web
