#include "web/page_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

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

PageHost::PageHost(pc::Machine& m) : m_(m), script_(m), sound_(speaker::Format{kRate}, m.now_us()) {
    script_.set_live(this);
    script_.set_shot_writer([this](const std::string& name) {
        Picture& p = shots_[name];
        m_.hgc().picture(p.dots, p.w, p.h);
    });
    m_.speaker().add_listener(this);
    last_turn_ = wall_us();
    pace_.start(m_.now_us(), last_turn_);
}

PageHost::~PageHost() { m_.speaker().remove_listener(this); }

namespace {
speaker::Tone to_render(const pc::PitSpeaker::Tone& t) { return {t.start_us, t.dur_us, t.divisor, t.continues}; }
}  // namespace

void PageHost::tone_begins(const pc::PitSpeaker::Tone& t) { sound_.begin(to_render(t)); }

void PageHost::tone_ends(const pc::PitSpeaker::Tone& t) {
    sound_.end(to_render(t));
    if (t.dur_us >= kNoteUs) last_note_end_ = t.start_us + t.dur_us;
    if (log_.size() == kToneLogRows) log_.pop_front();
    log_.push_back(t);
}

void PageHost::key(uint16_t word) {
    if (pending_.size() < kTypeAhead) pending_.push_back(word);
}

void PageHost::type_into(pc::Keyboard& kb) {
    while (!pending_.empty() && kb.push(pending_.front())) pending_.pop_front();
}

bool PageHost::keys(const std::string& spec, std::optional<uint64_t> from_us, std::string& err) {
    auto k = host::parse_keys(spec, err);
    if (!k) return false;
    uint64_t from = from_us.value_or(machine_now());
    for (auto& it : k->items) it.at_us += from;
    script_from_ = from;
    script_end_ = from + k->end_us;
    script_new_ = true;
    script_.load(std::move(k->items), script_end_);
    return true;
}

const PageHost::Picture* PageHost::shot(const std::string& name) const {
    auto it = shots_.find(name);
    return it == shots_.end() ? nullptr : &it->second;
}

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

uint64_t PageHost::machine_now() const {
    int64_t wall_mach = pace_.machine_at(wall_us());
    return std::max<uint64_t>(m_.now_us(), uint64_t(std::max<int64_t>(wall_mach, 0)));
}

bool PageHost::busy() const { return sounding_ || m_.speaker().sounding() || page_changed(); }

bool PageHost::playing() const {
    if (key_wait_ || ended_) return false;
    if (auto t = m_.speaker().sounding_tone(); t && m_.now_us() - t->start_us >= kNoteUs) return true;
    return last_note_end_ != 0 && m_.now_us() < last_note_end_ + kTuneGapUs;
}

void PageHost::sync(uint64_t now) {
    if (!in_idle_) key_wait_ = false;
    int64_t w = wall_us();
    int64_t target = pace_.sync(now, w, kLagLimitUs);
    service(now, w);
    // Machine time ahead of the page's clock: the browser has its turn
    // (in slices while there is sound to hand on or a frame to show).
    while (target - w >= 1000) {
        int ms = int((target - w) / 1000);
        if (busy()) ms = std::min(ms, kSliceMs);
        if (page_changed()) present();
        page_sleep(ms);
        w = last_turn_ = wall_us();
        service(now, w);
    }
    // A long stretch of work still lets the page draw and take events.
    if (w - last_turn_ >= kTurnUs) {
        if (page_changed()) present();
        page_yield();
        last_turn_ = wall_us();
    }
}

void PageHost::idle(std::optional<uint64_t> until) {
    const uint64_t now = m_.now_us();
    key_wait_ = in_idle_ = true;
    struct Leave {
        bool& b;
        ~Leave() { b = false; }
    } leave{in_idle_};
    // Keys typed on the page go in at the next look, once no scripted key is to come.
    if (!pending_.empty() && !script_.next_key_time()) return;
    script_new_ = false;
    // The script's last wait ends at a moment of its own.
    std::optional<uint64_t> limit = until;
    if (script_end_ > now && (!limit || script_end_ < *limit)) limit = script_end_;

    int64_t w = wall_us();
    service(now, w);
    if (page_changed()) present();
    // The browser has its turn until something is due or a key comes; with
    // nothing due and nothing sounding, for as long as it takes.
    int ms = -1;
    if (limit) ms = int(std::clamp<int64_t>((pace_.due(*limit) - w) / 1000, 0, 3600000));
    if (busy()) ms = ms < 0 ? kSliceMs : std::min(ms, kSliceMs);
    if (ms != 0) {
        page_sleep(ms);
        w = last_turn_ = wall_us();
        // A key script that came meanwhile starts where it says.
        if (script_new_ && (!limit || script_from_ < *limit)) limit = std::max(script_from_, now);
    }
    // Machine time catches up with the page's clock, as far as the limit.
    int64_t wall_mach = pace_.machine_at(w);
    uint64_t to = std::max<int64_t>(wall_mach, int64_t(now));
    if (limit && to > *limit) to = *limit;
    if (to > now) m_.advance(to - now);
    else m_.poll();
}

void PageHost::service(uint64_t now, int64_t w) {
    if (page_take_redraw() || (w - last_present_ >= kFrameUs && page_changed())) present();
    render_audio(now, w);
}

namespace {
std::array<uint8_t, 16> crtc_of(const pc::Hgc& g) {
    std::array<uint8_t, 16> c{};
    for (int i = 0; i < 16; i++) c[size_t(i)] = g.crtc(i);
    return c;
}
}  // namespace

bool PageHost::page_changed() const {
    const pc::Hgc& g = m_.hgc();
    if (shown_.empty() || g.mode_control() != shown_mode_ || g.config() != shown_config_ ||
        crtc_of(g) != shown_crtc_)
        return true;
    const uint8_t* vram = m_.host(pc::FarPtr(g.display_seg(), 0), shown_.size());
    return std::memcmp(vram, shown_.data(), shown_.size()) != 0;
}

void PageHost::present() {
    const pc::Hgc& g = m_.hgc();
    shown_mode_ = g.mode_control();
    shown_config_ = g.config();
    shown_crtc_ = crtc_of(g);
    shown_.resize(0x8000);
    std::memcpy(shown_.data(), m_.host(pc::FarPtr(g.display_seg(), 0), shown_.size()), shown_.size());
    Picture& p = picture_;
    g.picture(p.dots, p.w, p.h);

    // The canvas is drawn as the window draws its frame. Smooth: the
    // screen's 4:3 picture, each dot's share of light kept (a canvas smaller
    // than the picture itself gets the picture's size, which the page
    // shrinks). Sharp: whole multiples of the dots, letterboxed.
    int cw = 0, ch = 0;
    page_canvas_size(cw, ch);
    if (page_sharp()) {
        host::Rect r = host::sharp_rect(cw, ch, p.w, p.h);
        host::nearest_frame(p.dots.data(), p.w, p.h, r.w, r.h, sharp_);
        levels_.assign(size_t(cw) * size_t(ch), 0);
        for (int y = 0; y < r.h; y++)
            std::memcpy(levels_.data() + size_t(r.y + y) * size_t(cw) + size_t(r.x),
                        sharp_.data() + size_t(y) * size_t(r.w), size_t(r.w));
        page_show(levels_.data(), cw, ch);
    } else {
        int w = std::max(cw, p.w), h = std::max(ch, p.w * 3 / 4);
        host::scale_frame(p.dots.data(), p.w, p.h, w, h, levels_);
        page_show(levels_.data(), w, h);
    }
    last_present_ = wall_us();
}

// The speaker from the last rendered sample up to machine time `now` (but
// not far beyond the page's clock), handed to the page's sound, which plays
// it a short latency later: the samples the window plays and --wav writes.
// Silence while nothing is queued is left out, so the sound never falls
// behind the machine; so is sound while the page cannot play it yet.
void PageHost::render_audio(uint64_t now, int64_t w) {
    int64_t wall_mach = pace_.machine_at(w);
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
