// The PC speaker's sound from its tone timeline: the output of timer channel
// 2 in its square-wave mode, gated by port 61h, as 16-bit mono samples.
//
// Feed the timeline in time order (tones as they begin and end, or whole
// tones), pull samples as far as the timeline is known. Memory stays the same
// whatever the length: nothing of the timeline is kept once it is rendered.
//
// The timer's output is followed as the chip makes it: a tone starts high
// when the gate opens; an odd count is high one tick longer than low; a new
// count loaded while sounding takes over at the end of the half-cycle under
// way, so the phase carries on. Each tone's samples are exactly those whose
// times fall inside it (sample i is at i / rate seconds, a time rounded to
// the nearest sample), and within a tone no sample is 0: silence is 0,
// sound never is.
//
// Band-limited (the default): each edge of the square wave is a windowed-sinc
// step, so harmonics above half the rate do not fold back as noise. The cost
// is a look-ahead of kHalfWidth samples while a tone sounds. Raw: the edges
// as they fall, point-sampled (the harsh sound of a plain square wave).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace speaker {

constexpr uint32_t kTimerHz = 1193180;  // the timer's input clock
constexpr int kDefaultRate = 48000;
constexpr int16_t kAmplitude = 8000;

// One interval in which the speaker sounds one divisor.
struct Tone {
    uint64_t start_us = 0;
    uint64_t dur_us = 0;
    uint32_t divisor = 0;  // 1..65536
    // The speaker was sounding another divisor up to start_us (a new count
    // loaded with the gate open): the timer's phase carries on.
    bool continues = false;
};

enum class Waveform { band_limited, raw };

// "band-limited" or "raw"; false for another name.
bool parse_waveform(const std::string& name, Waveform& w);

struct Format {
    int rate = kDefaultRate;
    Waveform wave = Waveform::band_limited;
};

// The sample a machine time falls on (rounded to the nearest).
inline uint64_t sample_at(uint64_t us, int rate) { return (us * uint64_t(rate) + 500000) / 1000000; }

class Renderer {
public:
    // Samples from the one at machine time from_us on.
    explicit Renderer(Format f = {}, uint64_t from_us = 0);

    // The timeline, in time order. begin() takes t.start_us, t.divisor and
    // t.continues; end() the end of the tone that began last.
    void begin(const Tone& t);
    void end(const Tone& t);
    void add(const Tone& t) {
        begin(t);
        end(t);
    }

    // Up to n samples into out, from position() on, as far as the timeline
    // is known: the caller has fed every change before until_us. Returns how
    // many; call again while it returns n.
    size_t render(uint64_t until_us, int16_t* out, size_t n);
    // The timeline ends at end_us (a tone still sounding stops there): up to n
    // more samples, the last of them the one before sample_at(end_us).
    size_t finish(uint64_t end_us, int16_t* out, size_t n);

    // Samples rendered so far; sample 0 is machine time 0.
    uint64_t position() const { return pos_; }
    const Format& format() const { return fmt_; }

    static constexpr int kHalfWidth = 24;  // samples on each side of an edge

    struct StepTable;

private:
    enum class Kind : uint8_t { on, load, off };
    struct Event {
        uint64_t sample;
        Kind kind;
        uint32_t divisor;
    };
    uint64_t final_limit() const;
    void generate(uint64_t target);
    void apply(const Event& e);
    void edge(double at, bool rising);
    void add_steps();
    size_t emit(int16_t* out, size_t n);

    Format fmt_;
    double samples_per_tick_;
    std::deque<Event> events_;
    uint64_t pos_ = 0;  // next sample to hand out
    uint64_t dirty_ = 0;  // samples from this on have nothing rendered yet
    uint64_t gen_ = 0;  // samples before this hold their square wave and every edge before it
    bool gate_ = false;
    uint64_t gate_start_ = 0;
    bool high_ = true;  // the timer's output while gated
    double next_edge_ = 0;
    uint32_t count_ = 0, pending_ = 0;
    // Samples pos_ .. gen_ + kHalfWidth as worked on so far (a ring).
    std::vector<int16_t> acc_;
    const StepTable* steps_ = nullptr;
    // Band-limited steps noted but not yet added into the ring.
    struct Step {
        uint64_t from;
        const int16_t* r;
        uint32_t n;
    };
    std::vector<Step> rising_, falling_;
};

// A whole timeline rendered up to end_us (samples 0 .. sample_at(end_us)).
std::vector<int16_t> render_all(const std::vector<Tone>& tones, uint64_t end_us, Format f = {});

}  // namespace speaker
