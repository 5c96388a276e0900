// How long the main screen takes to draw on the virtual PC: the host time of
// one mainscreen() (cursor images, background, panels, piano, captions,
// palette, bar lines, cursors), and the graphics calls it makes.
#include <benchmark/benchmark.h>

#include "tests/editor/editor_fixture.h"

static void BM_MainScreen(benchmark::State& state) {
    edtest::Session e;
    uint64_t calls = 0;
    pc::FarPtr old = e.m->vector(0x10);
    pc::FarPtr hook(0x9F00, 0);
    e.m->place_handler(hook, [&](pc::Regs& r) {
        calls++;
        e.m->call_far(old, r);
    });
    e.m->set_vector(0x10, hook);
    uint64_t runs = 0;
    e.editor([&] {
        calls = 0;
        for (auto _ : state) {
            mainscreen();
            runs++;
        }
    });
    state.counters["int10_calls"] = benchmark::Counter(double(calls) / double(runs ? runs : 1));
}
BENCHMARK(BM_MainScreen)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
