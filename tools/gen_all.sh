#!/bin/sh
# Regenerate every file in data/ (and the PNG previews in tools/preview/).
# Uses Debian's python3 with python3-pil and python3-freetype; the output
# is byte-for-byte the same on every run.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3
export PYTHONHASHSEED=0 PYTHONDONTWRITEBYTECODE=1
for gen in gen_font16.py gen_font8x14.py gen_zk.py gen_pictures.py gen_text.py; do
    echo "== $gen"
    "$PY" "$gen"
done

# Check the pictures with an independent PCX reader (netpbm) and keep PNGs of them.
if command -v pcxtoppm >/dev/null && command -v pnmtopng >/dev/null; then
    mkdir -p preview
    for pic in 2elephen monkey monkey1; do
        pcxtoppm "../data/$pic.mon" | pnmtopng > "preview/$pic.png"
    done
    echo "== pictures read back with pcxtoppm into tools/preview/"
fi
