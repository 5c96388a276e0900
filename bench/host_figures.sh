#!/bin/bash
# The host's rows of the benchmark table (Markdown lines
#   | figure | measured | reference | goal |):
#   - the idle window under a virtual X display (xvfb-run): CPU of the whole
#     process (every thread, schedstat, 20 s) and the machine thread's
#     wake-ups while the editor waits for a key, and the time from a key to
#     its changed pixels put on the screen (bench/window_idle.cpp);
#   - start to the title screen, headless, beside `hercpc -c GFXDRV`;
#   - whether a headless run loads SDL's libraries (the dynamic loader's own
#     account of the run).
#
# Usage: bench/host_figures.sh [BUILD_DIR]   (a Release build; default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
B=${1:-build-bench}
PY=/usr/bin/python3
cmake --build "$B" --target window_idle tonebook hercpc >/dev/null

if command -v xvfb-run >/dev/null 2>&1; then
    out=$(SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' env -u SDL_VIDEODRIVER \
        "$B/tests/host/window_idle" 20 2>/dev/null)
    cpu=$(echo "$out" | awk -F'\t' '/^window process CPU/ {print $2}')
    threads=$(echo "$out" | awk -F'\t' '/^window process CPU/ {print $3}')
    wake=$(echo "$out" | awk -F'\t' '/^window wake-ups/ {print $2}')
    med=$(echo "$out" | awk -F'\t' '/^key -> / {print $2}')
    max=$(echo "$out" | awk -F'\t' '/^key -> / {print $3}')
    echo "| window process CPU while the editor waits for a key (every thread, schedstat, 20 s; Xvfb, SDL's dummy audio) | $cpu of a core ($threads, the probe's own included), $wake wake-ups of the machine thread | the device kept open through the silence: 0.178 % | < 0.1 % |"
    echo "| key → changed pixels on the screen (window, Xvfb; median of 20) | $med (max $max) | one refresh: 16.7 ms | ≤ 4 ms |"
else
    echo "| window process CPU while the editor waits for a key | not measured: no xvfb-run | the device kept open through the silence: 0.178 % | < 0.1 % |"
    echo "| key → changed pixels on the screen (window) | not measured: no xvfb-run | one refresh: 16.7 ms | ≤ 4 ms |"
fi

# Start to the title screen: a run that stops 10 ms of machine time into the
# title tune, the screen drawn; the median wall time of 41 runs, and the
# median CPU time (user + system) of the same runs.
start() {
    "$PY" - "$@" <<'PYEOF'
import os, resource, statistics, subprocess, sys, time
wall, cpu = [], []
for _ in range(41):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall.append((time.perf_counter() - t) * 1000)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu.append(((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1000)
print(f"{statistics.median(wall):.1f} ms ({statistics.median(cpu):.1f} ms CPU)")
PYEOF
}
ours=$(start "$B/apps/tonebook" --headless --max-time 0.01s)
ref=$(start "$B/apps/hercpc" --headless -c GFXDRV)
echo "| start to the title screen, headless (tonebook --headless --max-time 0.01s; median of 41, wall) | $ours | hercpc -c GFXDRV: $ref | ≤ 10 ms |"

# SDL's libraries in a headless run: what the dynamic loader opened, linked or
# loaded later (LD_DEBUG=files names every object it maps).
loaded=$(LD_DEBUG=files "$B/apps/tonebook" --headless --max-time 0.01s 2>&1 >/dev/null || true)
sdl=no
if grep -q 'file=libSDL2' <<<"$loaded"; then sdl=yes; fi
if grep -q 'file=.*tonebook-window' <<<"$loaded"; then sdl="$sdl (the window's module loaded)"; fi
echo "| headless run loads SDL's libraries (LD_DEBUG=files) | $sdl | a window loads them, from apps/tonebook-window.so | no |"
