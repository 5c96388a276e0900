// Picture decode: the title's elephant, read and decoded from drive C: into a
// far block by the picture reader, and freed again.
#include "bench/bench_support.h"

#include <chrono>
#include <thread>

#include "pc/dos/folder_index.h"
#include "pcxherc/pcxherc.h"

static void BM_PictureDecode(benchmark::State& state) {
    edtest::Session e;
    int result = 0;
    e.editor([&] {
        // The session's drive folder was just filled; DOS lists a folder
        // afresh at every request until its last change is a few seconds
        // old. A user's folder has settled long before: wait for that, so
        // the figure is the reader's and not the listing's.
        std::this_thread::sleep_for(std::chrono::milliseconds(pc::FolderIndex::kSettledNs / 1'000'000 + 100));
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
