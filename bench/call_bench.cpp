// One graphics call through the interrupt chain: PutPixel from a program,
// through INT 10h, gfxdrv (when resident) and the graphics service to the
// page; beside it, the same pixel set directly in the page.
#include "bench/bench_support.h"

#include "pc/hardware/hgc.h"

static void BM_PutPixelThroughTheChain(benchmark::State& state) {
    const bool gfxdrv = state.range(0) != 0;
    testpc::PC pc;
    if (gfxdrv) pc.run_program("GFXDRV");
    pc.run([&] {
        EnterGraph();
        int x = 0, y = 0;
        for (auto _ : state) {
            PutPixel(x, y);
            x = (x + 7) % 640;
            y = (y + 3) % 400;
        }
        return 0;
    });
    state.SetLabel(gfxdrv ? "gfxdrv resident" : "service only");
}
BENCHMARK(BM_PutPixelThroughTheChain)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

// The reference: the same pixels set straight into the banked page.
static void BM_SetPixelDirect(benchmark::State& state) {
    testpc::PC pc;
    pc::Machine& m = *pc.m;
    int x = 0, y = 0;
    for (auto _ : state) {
        uint32_t at = pc::Hgc::row_linear(0xB800, y) + uint32_t(x >> 3);
        m.wb(at, uint8_t(m.rb(at) | (0x80 >> (x & 7))));
        benchmark::ClobberMemory();
        x = (x + 7) % 640;
        y = (y + 3) % 400;
    }
}
BENCHMARK(BM_SetPixelDirect)->Unit(benchmark::kNanosecond);
