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
