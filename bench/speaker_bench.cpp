// The speaker renderer's cost per sample: 2000 notes of the player's range
// (131 to 988 Hz, 324 ms with 184 ms of silence after each), rendered whole.
#include <benchmark/benchmark.h>

#include <vector>

#include "speaker/render.h"

static void BM_SpeakerRender(benchmark::State& state) {
    const auto wave = state.range(0) ? speaker::Waveform::band_limited : speaker::Waveform::raw;
    std::vector<speaker::Tone> tones;
    // The pitch is the PC timer's 1,193,182 Hz clock over the divisor: 9108 gives about 131 Hz,
    // 1207 about 988.5 Hz.
    const uint32_t divisors[] = {9108, 4554, 2711, 1207};
    uint64_t t = 0;
    for (int i = 0; i < 2000; i++) {
        tones.push_back({t, 324000, divisors[i % 4], false});
        // Start to start is 324,000 + 184,000 us, so t ends at 1,016,000,000 us, past the last
        // silence, and serves as the finish time below.
        t += 508000;
    }
    std::vector<int16_t> buf(65536);
    uint64_t samples = 0;
    for (auto _ : state) {
        speaker::Renderer r({48000, wave});
        for (auto& x : tones) r.add(x);
        size_t k;
        // About 48.8 million samples do not fit the buffer, so finish() is called until it returns
        // 0.
        while ((k = r.finish(t, buf.data(), buf.size())) > 0) {
            benchmark::DoNotOptimize(buf.data());
            samples += k;
        }
    }
    // The inverted rate gives time per sample instead of samples per second.
    state.counters["ns_per_sample"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
    state.counters["x_real_time"] = benchmark::Counter(double(samples) / 48000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeakerRender)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
