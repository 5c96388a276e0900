#!/bin/sh
# Sets up (packages, build under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test.
set -e
cd "$(dirname "$0")"
scripts/deps.sh test
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
cd build-asan
# Windowed tests use SDL's offscreen video and dummy audio: no display needed.
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=1 \
    ctest --output-on-failure -j"$(nproc)"
# Every fuzz target for a bounded time, all at once (build-fuzz/, clang's libFuzzer).
cd ..
fuzz/run.sh "${TB_FUZZ_SECONDS:-30}"
