// The window while the editor waits for a key: CPU of the whole process (every
// thread: the machine's, SDL's audio and others) and of the machine's thread,
// its wake-ups, and the time from a key to its changed pixels presented.
// Run under a real X display (xvfb-run): bench/host_figures.sh does.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "apps/programs.h"
#include "host/keyscript.h"
#include "host/window.h"
#include "pc/dos/dos.h"
#include "pc/machine/boot.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds and voluntary context switches of the process's main thread.
void main_thread_use(double& cpu_s, long& switches) {
    // On Linux the main thread's id equals the process id, so the probe thread can read the main
    // thread's figures, not its own.
    std::string task = "/proc/self/task/" + std::to_string(getpid());
    std::ifstream st(task + "/stat");
    std::string all((std::istreambuf_iterator<char>(st)), {});
    // The second field is the command name in brackets and may itself hold spaces or brackets;
    // counting starts two characters after the last bracket, at field 3.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    // i is the field's number in the stat line, from 3; fields 14 and 15 are user and system time
    // in clock ticks.
    for (int i = 3; i <= 15 && rest >> f; i++) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    cpu_s = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    std::ifstream status(task + "/status");
    std::string line;
    // The match must start at column 0, so the nonvoluntary line does not count; 24 is the length
    // of the label with its colon.
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches = std::stol(line.substr(24));
}

// Nanoseconds on a CPU of every thread of the process, and how many threads:
// the first field of each /proc/self/task/TID/schedstat (the scheduler's own
// account, to the nanosecond; no tick sampling).
uint64_t process_run_ns(int& threads) {
    uint64_t ns = 0;
    threads = 0;
    for (auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(t.path() / "schedstat");
        uint64_t run = 0;
        if (f >> run) {
            ns += run;
            threads++;
        }
    }
    return ns;
}

// Queues a key press with no release. SDL allows pushing events from another thread, which the
// probe relies on.
void push_key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    SDL_PushEvent(&e);
}

}  // namespace

int main(int argc, char** argv) {
    double idle_s = argc > 1 ? std::atof(argv[1]) : 20.0;
    pc::BootOptions b;
    std::string dir = (std::filesystem::temp_directory_path() / "tbbench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        perror("window_idle: a temporary folder");
        return 2;
    }
    b.dir = dir;
    auto m = pc::boot(b);
    apps::register_programs(m->dos());
    host::ScriptPlayer script(*m);
    std::string err;
    auto k = host::parse_keys("Enter", err);  // past the title
    script.load(k->items, k->end_us);
    host::WindowOptions o{1, "white", false};
    auto win = host::open_window(*m, o, err);
    if (!win) {
        fprintf(stderr, "window_idle: %s\n", err.c_str());
        return 2;
    }
    m->set_host(win.get());
    script.set_live(win.get());

    double cpu = 0, process_cpu = 0, latency_median = 0, latency_max = 0;
    long wakeups = 0;
    int threads = 0;
    std::thread probe([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the main screen waits for a key
        double c0, c1;
        long s0 = 0, s1 = 0;
        int n0 = 0;
        main_thread_use(c0, s0);
        uint64_t p0 = process_run_ns(n0);
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(idle_s));
        uint64_t p1 = process_run_ns(threads);
        main_thread_use(c1, s1);
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        cpu = (c1 - c0) / wall;
        // (This probe sleeps in between; its two reads are all it adds.)
        process_cpu = double(p1 - p0) * 1e-9 / wall;
        wakeups = long(double(s1 - s0) / wall);
        // Keys that move the palette arrow: each changes pixels at once (the
        // key's button flashes).
        std::vector<double> ms;
        for (int i = 0; i < 20; i++) {
            int before = win->frames_presented();
            auto k0 = Clock::now();
            push_key(i % 2 ? SDLK_UP : SDLK_DOWN);
            while (win->frames_presented() == before &&
                   Clock::now() - k0 < std::chrono::seconds(1))
                std::this_thread::yield();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - k0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::sort(ms.begin(), ms.end());
        latency_median = ms[ms.size() / 2];
        latency_max = ms.back();
        push_key(SDLK_ESCAPE);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        push_key(SDLK_RETURN);
    });
    try {
        m->dos().run("GFXDRV", "");
        m->dos().run("TONEBOOK", "");
    } catch (const pc::PowerOff&) {
    }
    probe.join();
    m->set_host(nullptr);
    printf("window process CPU while the editor waits for a key (every thread, schedstat)\t%.3f %%\t%d threads\n",
           process_cpu * 100, threads);
    printf("window CPU while the editor waits for a key (main thread)\t%.3f %%\n", cpu * 100);
    printf("window wake-ups while waiting (main thread, voluntary switches)\t%ld /s\n", wakeups);
    printf("key -> changed pixels presented (median of 20; max)\t%.2f ms\t%.2f ms\n", latency_median, latency_max);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
