#!/bin/bash
# The sheet's rows: the wall time of setting and drawing a melody's sheet
# (sheet_bench, the layout and cairo drawing tbconv uses, process start
# included) beside LilyPond's for the same melody as a plain staff score,
# in the same run; and the 16,000-note sheet against the 1,000-note one.
# Usage: bench/sheet_rows.sh BUILD_DIR   (prints table rows; LilyPond from
# Debian: scripts/deps.sh bench)
set -euo pipefail
B=$1
PY=/usr/bin/python3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$B/bench/sheet_bench" 1000 "$WORK/warm.pdf" "$WORK/m1k.ly"
# wall N CMD...: the median wall time of N runs, in seconds
wall() {
    "$PY" - "$@" <<'PYEOF'
import statistics, subprocess, sys, time
n, cmd = int(sys.argv[1]), sys.argv[2:]
t = []
for _ in range(n):
    a = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    t.append(time.perf_counter() - a)
print(statistics.median(t))
PYEOF
}
s1k=$(wall 9 "$B/bench/sheet_bench" 1000 "$WORK/s1k.pdf")
s16k=$(wall 5 "$B/bench/sheet_bench" 16000 "$WORK/s16k.pdf")
if command -v lilypond >/dev/null; then
    ly=$(wall 3 lilypond -s -o "$WORK/ly" "$WORK/m1k.ly")
    p1k=$(pdfinfo "$WORK/s1k.pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
    "$PY" -c "import sys; s,l=map(float,sys.argv[1:3]); print(f'| sheet of a 1,000-note melody ({sys.argv[3]} A4 pages, PDF), wall time, process start included | {s*1000:.0f} ms, {s/l:.3f}× LilyPond | LilyPond engraving the same melody as a staff score (lilypond -s, PDF): {l*1000:,.0f} ms | ≤ 0.1× |')" "$s1k" "$ly" "${p1k:-?}"
else
    echo "| sheet of a 1,000-note melody, wall time | $("$PY" -c "import sys; print(f'{float(sys.argv[1])*1000:.0f} ms')" "$s1k") | LilyPond not installed | ≤ 0.1× LilyPond |"
fi
pages=$(pdfinfo "$WORK/s16k.pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
"$PY" -c "import sys; a,b=map(float,sys.argv[1:3]); print(f'| sheet of a 16,000-note melody ({sys.argv[3]} pages), wall time | {b*1000:.0f} ms, {b/a:.1f}× the 1,000-note sheet | the 1,000-note sheet: {a*1000:.0f} ms | ≤ 16× |')" "$s1k" "$s16k" "${pages:-?}"
