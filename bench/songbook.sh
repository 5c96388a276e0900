#!/bin/bash
# Real music through tbconv: the hand-typed songs of
# tests/convert/data/songbook/, the tuning set and the held-out set apart.
# For each song: read without an error or a warning (every measure holds
# its metre, every syllable has its note); through text exactly (the text
# tbconv writes, read again and written, is the same text: the same music);
# through MusicXML and through MIDI (the song written so and read back
# gives the same text below the header: notes, key, metre, bar lines,
# endings, lyrics; for MIDI bar-line styles aside, which MIDI does not
# hold); onto the editor's grid without an approximation (beyond what a
# .MUS cannot hold at all: key, lyrics, title, repeats).
# Usage: bench/songbook.sh [TBCONV]   (default build/apps/tbconv)
set -uo pipefail
cd "$(dirname "$0")/.."
T=${1:-build/apps/tbconv}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
music() { sed '1,/^$/d' "$1"; }  # the text below its header lines
bars() { sed 's/||/|/g; s/|]/|/g; s/:|:/|/g; s/:|/|/g; s/|:/|/g'; }
for set in tune heldout; do
    n=0 clean=0 exact=0 xml=0 mid=0 grid=0
    for f in tests/convert/data/songbook/$set/*.txt; do
        n=$((n + 1))
        b=$(basename "$f" .txt)
        if ! "$T" "$f" -o "$W/$b.a.txt" 2>"$W/$b.err"; then
            echo "  $set/$b: $(tail -n 1 "$W/$b.err")"
            continue
        fi
        if [ -s "$W/$b.err" ]; then echo "  $set/$b: $(head -n 1 "$W/$b.err")"; else clean=$((clean + 1)); fi
        "$T" "$W/$b.a.txt" -o "$W/$b.b.txt" 2>/dev/null && cmp -s "$W/$b.a.txt" "$W/$b.b.txt" && exact=$((exact + 1))
        "$T" "$f" -o "$W/$b.musicxml" 2>/dev/null && "$T" "$W/$b.musicxml" -o "$W/$b.x.txt" 2>/dev/null &&
            [ "$(music "$W/$b.a.txt")" = "$(music "$W/$b.x.txt")" ] && xml=$((xml + 1))
        "$T" "$f" -o "$W/$b.mid" 2>/dev/null && "$T" "$W/$b.mid" -o "$W/$b.m.txt" 2>/dev/null &&
            [ "$(music "$W/$b.a.txt" | bars)" = "$(music "$W/$b.m.txt" | bars)" ] && mid=$((mid + 1))
        "$T" "$f" -o "$W/$b.MUS" 2>"$W/$b.grid" || true
        changes=$(grep -vc "not stored in a .MUS file\|not kept on the editor's grid" "$W/$b.grid")
        [ "$changes" = 0 ] && grid=$((grid + 1))
    done
    echo "$set: $n songs; read clean $clean; through text exactly $exact; through MusicXML $xml; through MIDI $mid; onto the grid unchanged $grid"
done
