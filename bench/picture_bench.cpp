// Picture decode: the title's elephant, read and decoded from drive C: into a
// far block by the picture reader, and freed again.
#include "bench/bench_support.h"

#include "pcxherc/pcxherc.h"

static void BM_PictureDecode(benchmark::State& state) {
    edtest::Session e;
    int result = 0;
    e.editor([&] {
        for (auto _ : state) {
            pc::FarPtr pic;
            result = readimghercfile("2elephen.mon", 0, 0, 319, 299, &pic);
            freeimgherc(pic);
        }
    });
    if (result != 1) state.SkipWithError("the picture did not decode");
}
BENCHMARK(BM_PictureDecode)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
