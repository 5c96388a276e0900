// The page's side of page.h: each call goes to the page script's object
// Module.page (shell/page.js), which owns the canvas, the sound and storage.
#include <emscripten.h>

#include "web/page.h"

namespace {

EM_JS(double, js_now_us, (), { return performance.now() * 1000; });

// Sleeps until the page wakes the machine (a key, a script) or ms pass.
EM_ASYNC_JS(void, js_sleep, (int ms), { await Module.page.sleep(ms); });

EM_ASYNC_JS(void, js_yield, (), { await Module.page.turn(); });

EM_JS(int, js_canvas_w, (), { return Module.page.canvasWidth(); });
EM_JS(int, js_canvas_h, (), { return Module.page.canvasHeight(); });
EM_JS(int, js_sharp, (), { return Module.page.sharp() ? 1 : 0; });
EM_JS(int, js_take_redraw, (), { return Module.page.takeRedraw() ? 1 : 0; });

EM_JS(void, js_show, (const uint8_t* px, int w, int h), { Module.page.show(HEAPU8.subarray(px, px + w * h), w, h); });

EM_JS(int, js_audio_running, (), { return Module.page.audioRunning() ? 1 : 0; });

EM_JS(int, js_audio_queued, (), { return Module.page.audioQueued(); });

EM_JS(void, js_audio_push, (const int16_t* s, int n), { Module.page.audioPush(HEAP16.subarray(s >> 1, (s >> 1) + n)); });

EM_JS(void, js_machine_state, (int running, int status), { Module.page.machineState(running, status); });

}  // namespace

namespace web {

double page_now_us() { return js_now_us(); }
void page_sleep(int ms) { js_sleep(ms); }
void page_yield() { js_yield(); }
void page_canvas_size(int& w, int& h) {
    w = js_canvas_w();
    h = js_canvas_h();
}
bool page_sharp() { return js_sharp() != 0; }
bool page_take_redraw() { return js_take_redraw() != 0; }
void page_show(const uint8_t* levels, int w, int h) { js_show(levels, w, h); }
bool page_audio_running() { return js_audio_running() != 0; }
int page_audio_queued() { return js_audio_queued(); }
void page_audio_push(const int16_t* samples, int n) { js_audio_push(samples, n); }
void page_machine_state(int running, int status) { js_machine_state(running, status); }

}  // namespace web
