#!/bin/bash
# The speaker's rows of the benchmark table (Markdown lines
#   | figure | measured | reference | goal |):
#   - power off the harmonics (bench/aliasing.py over a real run's WAV and
#     trace: every note from 131 to 988 Hz played by tonebook), band-limited
#     and raw, beside an ideal band-limited square wave at the same pitches;
#   - resident memory of a headless run with --wav, one play of a full score
#     against twelve (about three hours of machine time);
#   - headless playback of a full 24-page score with --wav, machine time
#     (the WAV's length) over wall time, beside the same run without --wav.
#
# Usage: bench/sound_rows.sh BUILD_DIR   (a Release build with apps/tonebook)
set -euo pipefail
cd "$(dirname "$0")/.."
B=${1:-build-bench}
TB=$B/apps/tonebook
PY=/usr/bin/python3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# mus FILE CELL...: a score whose first cells are the given codes.
mus() {
    local f=$1
    shift
    "$PY" - "$f" "$@" <<'PYEOF'
import struct, sys
cells = [int(c, 0) for c in sys.argv[2:]]
cells = (cells * (1728 // len(cells) + 1))[:1728] if cells[0] < 0 else cells + [0] * (1728 - len(cells))
open(sys.argv[1], "wb").write(struct.pack("<H", 0xABCD) + b"".join(struct.pack("<h", abs(c)) for c in cells))
PYEOF
}

# Every natural and sharp note, low C to high B.
mkdir -p "$WORK/scale" "$WORK/full"
notes=()
for row in 0x10 0x20 0x30; do
    for c in 1 2 3 4 5 6 7 0x81 0x82 0x84 0x85 0x86; do notes+=($((row + c))); done
done
mus "$WORK/scale/SCALE.MUS" "${notes[@]}"
# A full score: quarter notes over every page (a negative first code repeats the list).
mus "$WORK/full/FULL.MUS" -0x21 0x23 0x25 0x31 0x26 0x24 0x22 0x17 0x15 0xA1 0x32 0x11

load="Enter F3 Enter Enter Tab"
aliasing() {
    "$TB" --headless --dir "$WORK/scale" --speaker "$1" --keys "$load Space wait:20000" \
        --wav "$WORK/$1.wav" --audio-trace "$WORK/$1.tsv" >/dev/null 2>&1
    "$PY" bench/aliasing.py "$WORK/$1.wav" "$WORK/$1.tsv" ${2:-} | cut -d" " -f1
}
bl=$(aliasing band-limited)
raw=$(aliasing raw)
ref=$(aliasing raw --reference)
echo "| power off the harmonics (median over tones 131–988 Hz, Blackman-Harris, 8192-point FFT; bench/aliasing.py) | $bl dB band-limited (--speaker raw: $raw dB) | band-limited square at the same pitch: $ref dB | ≤ −45 dB |"

# rss_kb PLAYS [ARGS...]: resident memory (KB) of a run playing the full score PLAYS times.
keys() {
    local k="$load"
    for ((i = 0; i < $1; i++)); do k="$k Space wait:880000"; done
    echo "$k"
}
rss_kb() {
    local n=$1
    shift
    /usr/bin/time -f %M "$TB" --headless --max-time 24h --dir "$WORK/full" --keys "$(keys "$n")" "$@" 2>&1 >/dev/null |
        tail -1
}
one=$(rss_kb 1 --wav "$WORK/m.wav")
twelve=$(rss_kb 12 --wav "$WORK/m.wav")
hours=$("$PY" -c "import wave,sys; w=wave.open(sys.argv[1]); print(f'{w.getnframes()/w.getframerate()/3600:.1f}')" "$WORK/m.wav")
plain=$(rss_kb 12)
rm -f "$WORK/m.wav"
echo "| memory of a headless run with --wav (resident, /usr/bin/time) | $((one / 1024)) MB for one play of a full score, $((twelve / 1024)) MB for twelve ($hours h of machine time) | without --wav: $((plain / 1024)) MB for twelve | flat: a few MB whatever the length |"

# ratio WAV SECONDS: machine time (the WAV's length) over wall time.
wall() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}
w_wav=$(wall "$TB" --headless --dir "$WORK/full" --keys "$(keys 1)" --wav "$WORK/p.wav")
machine=$("$PY" -c "import wave,sys; w=wave.open(sys.argv[1]); print(w.getnframes()/w.getframerate())" "$WORK/p.wav")
w_none=$(wall "$TB" --headless --dir "$WORK/full" --keys "$(keys 1)")
r_wav=$("$PY" -c "import sys; print(f'{float(sys.argv[1]) * 1e6 / int(sys.argv[2]):,.0f}')" "$machine" "$w_wav")
r_none=$("$PY" -c "import sys; print(f'{float(sys.argv[1]) * 1e6 / int(sys.argv[2]):,.0f}')" "$machine" "$w_none")
echo "| headless run playing a full 24-page score with --wav (start, title, playback), machine time / wall time | ${r_wav}× | the same run without --wav: ${r_none}× | none of its own (the ≥ 20,000× goal is playback's, the row of BM_HeadlessPlaybackWav) |"
