// Headless playback of a full 24-page score with its sound captured as
// --wav does: the editor's play() with a WavCapture listening, machine time
// against the host time this thread runs (rendering and writing included).
#include "bench/bench_support.h"

#include <time.h>
#include <unistd.h>

#include "host/capture.h"
#include "player/play.h"

static void BM_HeadlessPlaybackWav(benchmark::State& state) {
    auto thread_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    testpc::TempDir dir("tbbench");  // removed with the WAV afterwards
    const std::string file = dir.file("play.wav");
    edtest::Session e;
    double machine_s = 0, wall_s = 0;
    e.editor(
        [&] {
            bench::fill_score(tb->beat_rec);
            for (auto _ : state) {
                host::WavCapture wav;
                std::string err;
                if (!wav.open(*e.m, file, {}, err)) {
                    state.SkipWithError(err.c_str());
                    break;
                }
                uint64_t t0 = e.m->now_us();
                double w0 = thread_seconds();
                play();
                wav.finish(e.m->now_us(), err);
                wall_s += thread_seconds() - w0;
                machine_s += double(e.m->now_us() - t0) / 1e6;
            }
        },
        "wait:86400000");
    state.counters["machine_s"] = benchmark::Counter(machine_s / double(state.iterations()));
    state.counters["machine_per_wall"] = benchmark::Counter(wall_s > 0 ? machine_s / wall_s : 0);
}
BENCHMARK(BM_HeadlessPlaybackWav)->Unit(benchmark::kMillisecond)->Iterations(3);
