// Headless playback of a full 24-page score: the editor's play() on a
// machine with no window, machine time against the host's wall time.
#include "bench/bench_support.h"

#include <chrono>

#include "player/play.h"

static void BM_HeadlessPlayback(benchmark::State& state) {
    edtest::Session e;
    double machine_s = 0, wall_s = 0;
    // A key script that stays open far longer than the playback: key checks
    // between the cells find no key.
    e.editor(
        [&] {
            bench::fill_score(tb->beat_rec);
            for (auto _ : state) {
                uint64_t t0 = e.m->now_us();
                auto w0 = std::chrono::steady_clock::now();
                play();
                wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
                machine_s += double(e.m->now_us() - t0) / 1e6;
            }
        },
        "wait:86400000");
    state.counters["machine_s"] = benchmark::Counter(machine_s / double(state.iterations()));
    state.counters["machine_per_wall"] = benchmark::Counter(wall_s > 0 ? machine_s / wall_s : 0);
}
BENCHMARK(BM_HeadlessPlayback)->Unit(benchmark::kMillisecond)->Iterations(3);
