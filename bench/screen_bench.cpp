// Drawing on the virtual PC: the host time of one mainscreen() (cursor
// images, background, panels, piano, captions, palette, bar lines, cursors)
// and of one redraw() of a full score page, with the graphics calls each makes.
#include "bench/bench_support.h"

// The graphics calls of one drawing, counted in a run of its own so that the
// counting hook stays out of the timing.
template <class Draw> double calls_of(edtest::Session& e, Draw draw) {
    bench::CallCounter counter(*e.m);
    draw();
    double n = double(counter.calls);
    counter.remove();
    return n;
}

static void BM_MainScreen(benchmark::State& state) {
    edtest::Session e;
    double calls = 0;
    e.editor([&] {
        calls = calls_of(e, [] { mainscreen(); });
        for (auto _ : state) mainscreen();
    });
    state.counters["int10_calls"] = calls;
}
BENCHMARK(BM_MainScreen)->Unit(benchmark::kMillisecond);

static void BM_PageRedraw(benchmark::State& state) {
    edtest::Session e;
    double calls = 0;
    e.editor([&] {
        bench::fill_score(tb->beat_rec);
        calls = calls_of(e, [] { redraw(0); });
        for (auto _ : state) redraw(0);
    });
    state.counters["int10_calls"] = calls;
}
BENCHMARK(BM_PageRedraw)->Unit(benchmark::kMicrosecond);

// The reference: writing the whole 32 KB graphics page once.
static void BM_WritePage(benchmark::State& state) {
    testpc::PC pc;
    static uint8_t picture[0x8000];
    for (size_t i = 0; i < sizeof picture; i++) picture[i] = uint8_t(i * 37);
    for (auto _ : state) {
        pc.m->write(pc::FarPtr(0xB800, 0), picture, sizeof picture);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WritePage)->Unit(benchmark::kMicrosecond);
