#!/bin/sh
# Sets up (packages, build under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test.
set -e
cd "$(dirname "$0")"
scripts/deps.sh test
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(nproc)"
# Windowed tests use SDL's offscreen video and dummy audio: no display needed
# (the preset's environment, CMakePresets.json).
ctest --preset asan -j"$(nproc)"
# Every fuzz target for a bounded time, all at once (build-fuzz/, clang's libFuzzer).
fuzz/run.sh "${TB_FUZZ_SECONDS:-30}"
