// Headless playback of a full 24-page score: the editor's play() on a
// machine with no window, machine time against the host's time (the time
// this thread runs, which is the wall time on an otherwise idle host).
#include "bench/bench_support.h"

#include <time.h>

#include "player/play.h"

namespace {

// The host time this thread has run: on a busy host, time other programs
// take does not count.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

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
                double w0 = thread_seconds();
                play();
                wall_s += thread_seconds() - w0;
                machine_s += double(e.m->now_us() - t0) / 1e6;
            }
        },
        "wait:86400000");
    state.counters["machine_s"] = benchmark::Counter(machine_s / double(state.iterations()));
    state.counters["machine_per_wall"] = benchmark::Counter(wall_s > 0 ? machine_s / wall_s : 0);
}
BENCHMARK(BM_HeadlessPlayback)->Unit(benchmark::kMillisecond)->Iterations(3);
