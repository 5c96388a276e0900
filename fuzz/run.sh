#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer (in build-fuzz/), replays
# every target's regress/ inputs, then runs every target for SECONDS (default
# 30) in parallel from its seeds/. Fails on any finding and names the input,
# which libFuzzer keeps in build-fuzz/findings/<target>/.
# Usage: fuzz/run.sh [SECONDS [TARGET...]]
#   FUZZ_JOBS=N runs at most N targets at once (default: all at once);
#   FUZZ_BUILD=dir builds and works there instead of build-fuzz/.
set -e
cd "$(dirname "$0")/.."
secs=${1:-30}
[ $# -gt 0 ] && shift
src=$(pwd)/fuzz
out=$(pwd)/${FUZZ_BUILD:-build-fuzz}
cmake --preset fuzz -B "$out" >/dev/null  # clang-14, TB_FUZZ (CMakePresets.json)
cmake --build "$out" -j"$(nproc)" --target fuzz_all
targets=${*:-$(cd "$src" && for d in */; do [ -d "$d/seeds" ] && echo "${d%/}"; done)}
jobs=${FUZZ_JOBS:-0}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
status=0
# Inputs once found: every one must pass.
for t in $targets; do
    [ -d "$src/$t/regress" ] || continue
    ls "$src/$t/regress" | grep -q . || continue
    if ! "$out/fuzz/fuzz_$t" "$src/$t/regress"/* >"$out/regress_$t.log" 2>&1; then
        echo "fuzz: $t fails on a regress input; see $out/regress_$t.log" >&2
        tail -n 30 "$out/regress_$t.log" >&2
        status=1
    fi
done
# Then a bounded search, all targets at once (or FUZZ_JOBS at a time). The
# corpus grows in the build folder; the seeds in the repo stay as committed.
# Each search leaves its exit status in status_<target>.
started=0
rm -f "$out"/status_*
for t in $targets; do
    while [ "$jobs" -gt 0 ] && [ $((started - $(ls "$out"/status_* 2>/dev/null | wc -l))) -ge "$jobs" ]; do
        sleep 1
    done
    rm -rf "$out/findings/$t"
    mkdir -p "$out/corpus/$t" "$out/findings/$t"
    dict=""
    [ -f "$src/$t/dict" ] && dict="-dict=$src/$t/dict"
    (
        rc=0
        "$out/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=4096 -max_len=8192 \
            -artifact_prefix="$out/findings/$t/" -print_final_stats=1 $dict \
            "$out/corpus/$t" "$src/$t/seeds" >"$out/fuzz_$t.log" 2>&1 || rc=$?
        echo $rc >"$out/status_$t"
    ) &
    started=$((started + 1))
done
wait
for t in $targets; do
    if [ "$(cat "$out/status_$t")" = 0 ]; then
        echo "fuzz: $t: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/fuzz_$t.log" | grep -o '[0-9]*$') runs," \
             "$(grep -o 'cov: [0-9]* ft: [0-9]*' "$out/fuzz_$t.log" | tail -n 1), no finding"
    else
        echo "fuzz: $t: FINDING; log $out/fuzz_$t.log" >&2
        grep -E "^(==|SUMMARY|.*fault:)|Test unit written to" "$out/fuzz_$t.log" | head -n 20 >&2
        ls "$out/findings/$t"/crash-* "$out/findings/$t"/timeout-* "$out/findings/$t"/leak-* "$out/findings/$t"/oom-* 2>/dev/null | sed 's/^/fuzz:   input /' >&2
        status=1
    fi
done
exit $status
