#!/bin/sh
# Installs the Debian packages the build needs, or says which are missing.
# Usage: scripts/deps.sh run|test|web|bench
set -e
need="g++ cmake make pkg-config libsdl2-dev libpng-dev libsndfile1-dev libgtest-dev libbenchmark-dev libcli11-dev"
# tbconv's reader and writer of MusicXML (plain and compressed).
need="$need libpugixml-dev libzip-dev"
# tbconv's ear for recorded melodies: pitch and onsets.
need="$need libaubio-dev"
# tbconv: the printed sheet and a font that prints Chinese.
need="$need libcairo2-dev libpango1.0-dev fonts-noto-cjk"
[ "$1" = test ] && need="$need xvfb xauth python3-numpy"
# The save killed at each of its system calls (strace injects the kill).
[ "$1" = test ] && need="$need strace"
# Outside readers of tbconv's outputs (MIDI, sound, PDF, SVG).
[ "$1" = test ] && need="$need midicsv timidity fluid-soundfont-gm sox poppler-utils librsvg2-bin fluidsynth"
# The transcription bench: aubio's own note tracker beside ours, scored by mir_eval.
[ "$1" = test ] && need="$need aubio-tools python3-mir-eval"
# Kills at a chosen system call (tbconv's tests of killed runs).
[ "$1" = test ] && need="$need strace"
# MuseScore 3 reads our MusicXML back (its tests are skipped where it cannot start).
[ "$1" = test ] && need="$need musescore3"
# The fuzz targets: Debian's clang and its libFuzzer.
[ "$1" = test ] && need="$need clang-14 libfuzzer-14-dev libclang-rt-14-dev"
# The web page (emscripten) and its browser test (chromium; npm for its driver,
# which comes with Debian's nodejs or with a node installed otherwise).
[ "$1" = test ] && need="$need emscripten chromium dpkg-dev bzip2"
[ "$1" = test ] && ! command -v npm >/dev/null 2>&1 && need="$need nodejs npm"
# (The page's converter and ear build their libraries from Debian's source
# packages: dpkg-dev unpacks them, bzip2 aubio's tarball; scripts/web_libs.sh.)
[ "$1" = web ] && need="cmake make python3 emscripten dpkg-dev bzip2"
# bench/run.sh: LilyPond engraves the melody the sheet's row stands beside.
[ "$1" = bench ] && need="$need lilypond"
missing=""
for p in $need; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends$missing
else
    echo "Missing packages. Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y$missing" >&2
    exit 1
fi
