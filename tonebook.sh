#!/bin/sh
# Sets up (packages, build) and runs tonebook in a window. Options are passed
# on; drive C: is the folder you run this from unless --dir says otherwise.
# It builds every program the README runs from build/apps/.
# The build is quiet: one line when something was rebuilt, its whole log
# when it fails.
set -e
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/deps.sh" run
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { [ -f "$root/build/CMakeCache.txt" ] ||
       (cd "$root" && cmake --preset run); } >"$log" 2>&1 ||
   ! cmake --build "$root/build" -j"$(nproc)" --target tonebook hercpc tbconv >>"$log" 2>&1; then
    cat "$log" >&2
    echo "tonebook.sh: the build failed (the log is above)" >&2
    exit 1
fi
if grep -q "Linking" "$log"; then echo "tonebook.sh: built build/apps/tonebook, hercpc and tbconv"; fi
rm -f "$log"
trap - EXIT
exec "$root/build/apps/tonebook" "$@"
