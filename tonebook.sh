#!/bin/sh
# Sets up (packages, build) and runs tonebook in a window. Options are passed on.
set -e
cd "$(dirname "$0")"
scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tonebook hercpc
exec build/apps/tonebook "$@"
