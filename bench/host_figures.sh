#!/bin/sh
# The host's figures: the idle window (CPU and wake-ups of the machine's
# thread while the editor waits for a key, key -> changed pixels presented)
# under a virtual X display, and start to the title screen headless.
# Usage: bench/host_figures.sh [BUILD_DIR]   (a Release or RelWithDebInfo build)
set -e
build="${1:-build}"
cmake --build "$build" --target window_idle tonebook >/dev/null
SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' env -u SDL_VIDEODRIVER \
    "$build/tests/host/window_idle" 10 2>/dev/null
# Start to the title screen: a run that stops 10 ms into the title tune, the
# screen drawn (median of 21 runs).
python3 - "$build/apps/tonebook" <<'PY'
import subprocess, sys, time, statistics
runs = []
for _ in range(21):
    t = time.perf_counter()
    subprocess.run([sys.argv[1], "--headless", "--max-time", "0.01s"], stderr=subprocess.DEVNULL)
    runs.append((time.perf_counter() - t) * 1000)
print("start to the title screen, headless (median of 21)\t%.1f ms" % statistics.median(runs))
PY
if ldd "$build/apps/tonebook" | grep -q libSDL2; then
    echo "headless loads SDL's libraries\tyes (linked)"
else
    echo "headless loads SDL's libraries\tno"
fi
