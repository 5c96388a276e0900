#!/bin/bash
# Builds the Release tree (build-bench/), runs the benchmark suite and the
# whole-program figures, and prints the table of figures with the reference
# beside each one (Markdown, ready for docs/PERFORMANCE.md).
#
# A row is one function named row_<something> that prints one table line
#   | figure | measured | reference | goal |
# using the helpers below; add it to ROWS. Benchmarks of bench/ are run once
# up front (5 repetitions, medians): read them with `median NAME [COUNTER]`.
#
# Usage: bench/run.sh            (BENCH_BUILD=dir to build elsewhere)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
B=${BENCH_BUILD:-build-bench}
PY=/usr/bin/python3

cmake --preset bench -B "$B" >/dev/null
cmake --build "$B" -j"$(nproc)" --target tb_bench tonebook hercpc window_idle sheet_bench tbconv tbsound >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
RESULTS=$WORK/bench.json
"$B/bench/tb_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$RESULTS" 2>/dev/null

# median NAME [COUNTER]: the median CPU time of a benchmark in its own unit
# (time other programs take on a busy host does not count), or of one of its
# counters.
median() {
    "$PY" - "$RESULTS" "$1" "${2:-}" <<'PYEOF'
import json, sys
res, name, counter = sys.argv[1], sys.argv[2], sys.argv[3]
for b in json.load(open(res))["benchmarks"]:
    if b.get("run_name") == name and b.get("aggregate_name") == "median":
        print(b[counter] if counter else b["cpu_time"])
        break
else:
    sys.exit(f"no benchmark {name}")
PYEOF
}
# fmt VALUE DIGITS: a number rounded for the table.
fmt() { "$PY" -c "import sys; v=float(sys.argv[1]); print(f'{v:,.{int(sys.argv[2])}f}')" "$1" "$2"; }
# ratio A B: A / B.
ratio() { "$PY" -c "import sys; print(float(sys.argv[1]) / float(sys.argv[2]))" "$1" "$2"; }
# cpu_us N COMMAND...: the mean host CPU time (user and system) of one run of
# COMMAND over N runs, in µs, process start included.
cpu_us() {
    "$PY" - "$@" <<'PYEOF'
import resource, subprocess, sys
n, cmd = int(sys.argv[1]), sys.argv[2:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
for _ in range(n):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
after = resource.getrusage(resource.RUSAGE_CHILDREN)
used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
print(used / n * 1e6)
PYEOF
}

# ---- rows ----

row_main_screen() {
    local ms calls
    ms=$(median BM_MainScreen)
    calls=$(median BM_MainScreen int10_calls)
    echo "| main screen draw (mainscreen(), host time) | $(fmt "$ms" 2) ms, $(fmt "$calls" 0) graphics calls | writing the 32 KB page: $(fmt "$(median BM_WritePage)" 0) µs | < 1 ms |"
}

row_page_redraw() {
    echo "| page redraw (redraw() of a full page) | $(fmt "$(median BM_PageRedraw)" 0) µs | — | < 200 µs |"
}

row_graphics_call() {
    local chain service direct
    chain=$(median BM_PutPixelThroughTheChain/1)
    service=$(median BM_PutPixelThroughTheChain/0)
    direct=$(median BM_SetPixelDirect)
    echo "| one graphics call through the interrupt chain (PutPixel, gfxdrv resident) | $(fmt "$chain" 1) ns ($(fmt "$service" 1) ns without gfxdrv) | setting the pixel directly: $(fmt "$direct" 1) ns | ≤ 25 ns |"
}

row_playback() {
    local r
    r=$(median BM_HeadlessPlayback/iterations:3 machine_per_wall)
    echo "| headless playback of a full 24-page score, machine time / wall time | $(fmt "$r" 0)× | — | ≥ 50,000× |"
}

row_picture_decode() {
    local ours theirs
    ours=$(median BM_PictureDecode)
    theirs=$(cpu_us 200 pcxtoppm "$ROOT/data/2elephen.mon")
    echo "| picture decode (2elephen.mon, 320×300) | $(fmt "$ours" 0) µs, $(fmt "$(ratio "$theirs" "$ours")" 1)× faster than pcxtoppm | netpbm's pcxtoppm: $(fmt "$theirs" 0) µs a run | keep ahead |"
}

row_playback_wav() {
    local r
    r=$(median BM_HeadlessPlaybackWav/iterations:3 machine_per_wall)
    echo "| headless playback of a full 24-page score with its sound written as --wav does, machine time / wall time | $(fmt "$r" 0)× | — | ≥ 20,000× |"
}

# The speaker's rows come from its own script (it runs real tonebook sessions).
row_sound() {
    [ -x "$ROOT/bench/sound_rows.sh" ] && "$ROOT/bench/sound_rows.sh" "$B"
    return 0
}

# The window's and the start's rows come from their own script (Xvfb, real runs).
row_host() {
    [ -x "$ROOT/bench/host_figures.sh" ] && "$ROOT/bench/host_figures.sh" "$B"
    return 0
}

# Hours of machine time of editing with both captures on (bench/long_run.py);
# LONG_RUN_HOURS sets how many (8 take about 10 s and 2.7 GB of disk for the WAV).
row_long_run() {
    local out
    out=$("$PY" "$ROOT/bench/long_run.py" "$B/apps/tonebook" "${LONG_RUN_HOURS:-8}")
    echo "| resident memory of a headless session of typing, playing, saving and loading with --wav and --audio-trace (VmRSS over machine time; bench/long_run.py) | ${out%%|*} | ${out#*|} | flat: a few MB whatever the length |"
}

row_convert() {
    local in out parse
    in=$(median BM_MusicXmlToMus)
    out=$(median BM_MusToMusicXml)
    parse=$(median BM_PugixmlParse)
    echo "| tbconv of a full 24-page score in the process: MusicXML → .MUS; .MUS → MusicXML | $(fmt "$in" 0) µs; $(fmt "$out" 0) µs | pugixml parsing the same MusicXML: $(fmt "$parse" 0) µs | within 2× of the grid-only converter before the model (56361bc: 1,209 µs; 606 µs) |"
}

# The printed sheet's rows come from their own script (LilyPond beside it).
row_sheet() {
    "$ROOT/bench/sheet_rows.sh" "$B"
}

# tbconv's WAV export of a full 24-page score (every cell a note), at the
# editor's default speed and at the slowest: the peak resident memory
# (/usr/bin/time), beside a MIDI export of the same score (the program and
# its libraries, no sound).
row_tbconv_wav() {
    local mus=$WORK/FULL.MUS rss44 rss1 mid size44 size1
    "$PY" -c "import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<H',0xABCD)+b''.join(struct.pack('<H',0x21+i%7) for i in range(1728)))" "$mus"
    peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
    rss44=$(peak "$B/apps/tbconv" "$mus" -o "$WORK/full44.wav" --speed 44)
    rss1=$(peak "$B/apps/tbconv" "$mus" -o "$WORK/full1.wav" --speed 1)
    mid=$(peak "$B/apps/tbconv" "$mus" -o "$WORK/full.mid")
    size44=$(stat -c %s "$WORK/full44.wav")
    size1=$(stat -c %s "$WORK/full1.wav")
    rm -f "$WORK"/full*.wav
    echo "| peak resident memory of tbconv FULL.MUS -o x.wav (a full 24-page score; /usr/bin/time) | $(fmt "$(ratio "$rss44" 1024)" 1) MB at speed 44 (a $(fmt "$(ratio "$size44" 1048576)" 0) MiB WAV), $(fmt "$(ratio "$rss1" 1024)" 1) MB at speed 1 ($(fmt "$(ratio "$size1" 1048576)" 0) MiB) | -o x.mid of the same score: $(fmt "$(ratio "$mid" 1024)" 1) MB | < 50 MB whatever the length |"
}
row_transcribe() {
    local out t a r m3 m30 mlong
    out=$("$PY" "$ROOT/bench/transcribe_bench.py" --tbconv "$B/apps/tbconv" --speed-only)
    t=$(echo "$out" | sed -n 's/^| wall time, best of 3 | \([0-9.]*\) s | \([0-9.]*\) s | \([0-9.]*\) |$/\1/p')
    a=$(echo "$out" | sed -n 's/^| wall time, best of 3 | \([0-9.]*\) s | \([0-9.]*\) s | \([0-9.]*\) |$/\2/p')
    r=$(echo "$out" | sed -n 's/^| wall time, best of 3 | \([0-9.]*\) s | \([0-9.]*\) s | \([0-9.]*\) |$/\3/p')
    m3=$(echo "$out" | sed -n 's/.*peak memory: \([0-9]*\) MB for 3 minutes.*/\1/p')
    m30=$(echo "$out" | sed -n 's/.*MB for 3 minutes, \([0-9]*\) MB for 30 minutes.*/\1/p')
    mlong=$(echo "$out" | sed -n 's/.*MB for 30 minutes, \([0-9]*\) MB for \([0-9]*\) hours.*/\1 MB for \2 hours/p')
    echo "| hearing a 3-minute piano recording (tbconv FILE -o x.txt, wall time, best of 3; bench/transcribe_bench.py, which also gives the note F) | $t s, ${r}× aubionotes; peak memory $m3 MB (30 minutes: $m30 MB; an Ogg: $mlong) | aubionotes -i FILE: $a s | ≤ 1.0× aubionotes; < 50 MB for any length |"
}

ROWS=(row_main_screen row_page_redraw row_graphics_call row_playback row_playback_wav row_picture_decode row_convert row_sound row_host row_long_run row_sheet row_tbconv_wav row_transcribe)

# ---- the table ----

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs, $(uname -sr), $(c++ --version | head -1)"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| figure | measured | reference | goal |"
echo "|---|---|---|---|"
for row in "${ROWS[@]}"; do "$row"; done
