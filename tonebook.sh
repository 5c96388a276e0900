#!/bin/sh
# Sets up (packages, build) and runs tonebook in a window. Options are passed
# on; drive C: is the folder you run this from unless --dir says otherwise.
set -e
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target tonebook hercpc
exec "$root/build/apps/tonebook" "$@"
