#include "speaker/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <limits>

namespace speaker {

namespace {

constexpr int W = Renderer::kHalfWidth;
constexpr int kPhases = 256;     // edge positions between two samples in the step table
constexpr size_t kRing = 8192;  // samples of work under way (a power of two)
constexpr size_t kMask = kRing - 1;
constexpr double kCutoff = 0.43;  // of the rate: 20.6 kHz at 48 kHz
constexpr double kBeta = 8.5;     // Kaiser window

// The modified Bessel function I0, by its power series (enough terms for the
// window's arguments).
double bessel_i0(double x) {
    double sum = 1, term = 1, q = x * x / 4;
    for (int k = 1; k < 40; k++) {
        term *= q / (double(k) * k);
        // Past the largest term they only fall; one under half a unit of
        // the sum's last place leaves it as it is, and so does every later one.
        if (double(k) * k > q && term < sum * 0x1p-54) break;
        sum += term;
    }
    return sum;
}

// How samples are kept while they are worked on: 2 v + 1 for a sample of
// value v while the tone sounds, 0 in silence. Edges add even amounts, so the
// sum stays exact (whatever order the work is done in) and tells sound from
// silence: a sounding sample that comes to 0 is handed out as 1.
constexpr int16_t kLevel = 2 * kAmplitude + 1;  // the high level; -kLevel + 2 the low one
constexpr int16_t kSwing = 2 * kAmplitude * 2;  // low to high, in that scale

}  // namespace

// The band-limited rising edge minus the hard one, for an edge at -p/kPhases
// samples from a sample: row p, taps k = -W .. W-1 (sample k after the edge's
// next sample), in the scale above. The hard step is from that next sample on.
struct Renderer::StepTable {
    std::array<std::array<int16_t, 2 * W>, kPhases + 1> r;
    StepTable() {
        // The impulse: a windowed sinc, integrated on a fine grid.
        const int sub = 4;
        const int n = 2 * W * kPhases * sub;
        const double dt = 1.0 / (kPhases * sub);
        std::vector<double> cum(size_t(n) + 1, 0.0);
        auto h = [](double t) {
            double x = 2 * kCutoff * t;
            double s = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            double u = t / W;
            static const double i0_beta = bessel_i0(kBeta);
            double w = u * u >= 1 ? 0.0 : bessel_i0(kBeta * std::sqrt(1 - u * u)) / i0_beta;
            return 2 * kCutoff * s * w;
        };
        // The impulse is even (and so is its every rounding: the grid's
        // times are exact), so half of it is worked out.
        std::vector<double> hv(size_t(n) + 1);
        for (int i = 0; i <= n / 2; i++) hv[size_t(i)] = hv[size_t(n - i)] = h(-W + i * dt);
        for (int i = 1; i <= n; i++)
            cum[size_t(i)] = cum[size_t(i - 1)] + (hv[size_t(i - 1)] + hv[size_t(i)]) * dt / 2;
        const double total = cum[size_t(n)];
        for (int p = 0; p <= kPhases; p++)
            for (int k = -W; k < W; k++) {
                // The sample is k + p/kPhases after the edge.
                int at = (k + W) * kPhases * sub + p * sub;
                double blep = at > n ? 1.0 : cum[size_t(at)] / total;
                r[size_t(p)][size_t(k + W)] = int16_t(2 * std::lround(kSwing / 2.0 * (blep - (k >= 0 ? 1.0 : 0.0))));
            }
    }
};

namespace {

const Renderer::StepTable& step_table() {
    static const Renderer::StepTable t;
    return t;
}

// The first sample at or after a position (>= 0).
inline uint64_t first_at_or_after(double at) {
    uint64_t j = uint64_t(at);
    return j + (double(j) < at);
}

uint32_t half_ticks(uint32_t count, bool high) { return high ? (count + 1) / 2 : count / 2; }

}  // namespace

bool parse_waveform(const std::string& name, Waveform& w) {
    if (name == "band-limited") w = Waveform::band_limited;
    else if (name == "raw") w = Waveform::raw;
    else return false;
    return true;
}

Renderer::Renderer(Format f, uint64_t from_us)
    : fmt_(f), samples_per_tick_(double(f.rate) / kTimerHz), acc_(kRing, 0) {
    pos_ = gen_ = gate_start_ = sample_at(from_us, f.rate);
}

void Renderer::begin(const Tone& t) {
    uint64_t s = sample_at(t.start_us, fmt_.rate);
    uint32_t d = t.divisor ? t.divisor : 65536;
    if (t.continues && !events_.empty() && events_.back().kind == Kind::off && events_.back().sample == s) {
        events_.back() = Event{s, Kind::load, d};
        return;
    }
    bool sounding = events_.empty() ? gate_ : events_.back().kind != Kind::off;
    events_.push_back(Event{s, t.continues && sounding ? Kind::load : Kind::on, d});
}

void Renderer::end(const Tone& t) {
    events_.push_back(Event{sample_at(t.start_us + t.dur_us, fmt_.rate), Kind::off, 0});
}

uint64_t Renderer::final_limit() const {
    if (!gate_) return gen_;
    return std::max(gen_ > uint64_t(W) ? gen_ - W : 0, gate_start_);
}

void Renderer::apply(const Event& e) {
    if (gate_ && e.kind != Kind::load) {
        add_steps();
        // The gate closes: the edges' tails past it are cut off.
        for (uint64_t j = gen_; j < gen_ + W; j++) acc_[j & kMask] = 0;
        gate_ = false;
    }
    if (e.kind == Kind::off) return;
    if (e.kind == Kind::load && gate_) {
        pending_ = e.divisor;  // used from the end of this half-cycle on
        return;
    }
    gate_ = true;
    gate_start_ = gen_;
    count_ = e.divisor;
    pending_ = 0;
    high_ = true;
    uint32_t h = half_ticks(count_, true), l = half_ticks(count_, false);
    next_edge_ = l == 0 ? std::numeric_limits<double>::infinity() : double(gen_) + h * samples_per_tick_;
}

void Renderer::edge(double at, bool rising) {
    if (fmt_.wave != Waveform::band_limited) return;
    // The table is made at the first edge: a renderer that never sounds
    // (a run without sound) costs nothing.
    if (!steps_) steps_ = &step_table();
    uint64_t j0 = first_at_or_after(at);
    int p = int((double(j0) - at) * kPhases + 0.5);
    uint64_t from = std::max(j0 >= uint64_t(W) ? j0 - W : 0, gate_start_);
    uint64_t to = j0 + W;
    const int16_t* r = steps_->r[size_t(p)].data() + (from + W - j0);
    (rising ? rising_ : falling_).push_back(Step{from, r, uint32_t(to - from)});
    dirty_ = std::max(dirty_, to);
    if (rising_.size() + falling_.size() >= 512) add_steps();
}

// The steps noted so far, added into the ring: the rising ones, then the
// falling ones. Steps of one direction lie a whole cycle apart, mostly
// further than a step is wide, so the adds do not wait on each other's
// stores; the sums are exact, so the order does not change them.
void Renderer::add_steps() {
    int16_t* a = acc_.data();
    for (int sign : {1, -1}) {
        auto& list = sign > 0 ? rising_ : falling_;
        for (const Step& st : list) {
            size_t i0 = st.from & kMask, n = st.n;
            const int16_t* r = st.r;
            if (n == size_t(2 * W) && i0 + n <= kRing) {
                int16_t* x = a + i0;
                if (sign > 0)
                    for (size_t i = 0; i < size_t(2 * W); i++) x[i] = int16_t(x[i] + r[i]);
                else
                    for (size_t i = 0; i < size_t(2 * W); i++) x[i] = int16_t(x[i] - r[i]);
            } else {
                for (size_t i = 0; i < n; i++) {
                    int16_t& x = a[(i0 + i) & kMask];
                    x = int16_t(sign > 0 ? x + r[i] : x - r[i]);
                }
            }
        }
        list.clear();
    }
}

void Renderer::generate(uint64_t target) {
    auto fill = [&](uint64_t from, uint64_t to) {
        dirty_ = std::max(dirty_, to);
        while (from < to) {
            size_t i0 = from & kMask, n = size_t(std::min<uint64_t>(to - from, kRing - i0));
            int16_t* a = acc_.data() + i0;
            const int16_t v = high_ ? kLevel : int16_t(-kLevel + 2);
            for (size_t i = 0; i < n; i++) a[i] = int16_t(a[i] + v);
            from += n;
        }
    };
    while (gen_ < target) {
        while (!events_.empty() && events_.front().sample <= gen_) {
            apply(events_.front());
            events_.pop_front();
        }
        uint64_t stop = target;
        if (!events_.empty()) stop = std::min(stop, events_.front().sample);
        if (gate_) {
            while (next_edge_ < double(stop)) {
                uint64_t j0 = first_at_or_after(next_edge_);
                fill(gen_, j0);
                gen_ = std::max(gen_, j0);
                high_ = !high_;
                edge(next_edge_, high_);
                if (pending_) {
                    count_ = pending_;
                    pending_ = 0;
                }
                uint32_t half = half_ticks(count_, high_);
                next_edge_ = half == 0 ? std::numeric_limits<double>::infinity() : next_edge_ + half * samples_per_tick_;
            }
            fill(gen_, stop);
        }
        gen_ = stop;
    }
    add_steps();
}

size_t Renderer::emit(int16_t* out, size_t n) {
    if (pos_ >= dirty_) {
        // Nothing rendered here: silence.
        std::memset(out, 0, n * sizeof *out);
        pos_ += n;
        return n;
    }
    for (size_t done = 0; done < n;) {
        size_t i0 = (pos_ + done) & kMask, k = std::min(n - done, kRing - i0);
        int16_t* a = acc_.data() + i0;
        int16_t* o = out + done;
        // 2 v + 1 -> v, 0 -> 0; a sounding 0 (kept as 1) -> 1.
        for (size_t i = 0; i < k; i++) o[i] = int16_t((a[i] >> 1) + (a[i] == 1));
        std::memset(a, 0, k * sizeof *a);
        done += k;
    }
    pos_ += n;
    return n;
}

size_t Renderer::render(uint64_t until_us, int16_t* out, size_t n) {
    const uint64_t limit = sample_at(until_us, fmt_.rate);
    size_t done = 0;
    while (done < n) {
        uint64_t f = final_limit();
        if (pos_ < f) {
            done += emit(out + done, size_t(std::min<uint64_t>(f - pos_, n - done)));
            continue;
        }
        if (gen_ >= limit) break;
        uint64_t target = std::min({limit, pos_ + kRing - W, pos_ + (n - done) + W});
        if (target <= gen_) break;
        generate(target);
    }
    return done;
}

size_t Renderer::finish(uint64_t end_us, int16_t* out, size_t n) {
    const uint64_t end = sample_at(end_us, fmt_.rate);
    // Whatever sounds at the end stops there; nothing after it counts.
    while (!events_.empty() && events_.back().sample >= end) events_.pop_back();
    bool sounding = events_.empty() ? gate_ : events_.back().kind != Kind::off;
    if (sounding) events_.push_back(Event{end, Kind::off, 0});
    size_t done = 0;
    while (done < n && pos_ < end) {
        uint64_t f = std::min(final_limit(), end);
        if (pos_ < f) {
            done += emit(out + done, size_t(std::min<uint64_t>(f - pos_, n - done)));
            continue;
        }
        uint64_t target = std::min({end, pos_ + kRing - W, pos_ + (n - done) + W});
        if (target <= gen_) {
            // Only the gate's closing at the end is left to apply.
            if (!events_.empty()) {
                apply(events_.front());
                events_.pop_front();
                continue;
            }
            break;
        }
        generate(target);
    }
    return done;
}

std::vector<int16_t> render_all(const std::vector<Tone>& tones, uint64_t end_us, Format f) {
    Renderer r(f);
    for (auto& t : tones) r.add(t);
    std::vector<int16_t> s(size_t(sample_at(end_us, f.rate)));
    size_t at = 0;
    while (at < s.size()) {
        size_t k = r.finish(end_us, s.data() + at, s.size() - at);
        if (k == 0) break;
        at += k;
    }
    return s;
}

}  // namespace speaker
