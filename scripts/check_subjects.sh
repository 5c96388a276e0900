#!/bin/sh
# Commit subjects of at most 72 characters, from the commit after BASE on
# (what came before is history and is not rewritten). A clone without BASE
# (a shallow one) has nothing to check. A subject that slipped past this
# check onto main stays (main is never rewritten): it is named in KNOWN.
set -e
KNOWN="b47725da1704e33a931c46ded4e9e9fbc99e0c3b"
cd "$(dirname "$0")/.."
base="$(git rev-parse -q --verify "${TB_SUBJECTS_BASE:-ab67292}^{commit}" 2>/dev/null)" || {
    echo "check_subjects: the base commit is not in this clone; nothing checked"
    exit 0
}
git log --format='%H %s' "$base..HEAD" | KNOWN="$KNOWN" python3 -c '
import os, sys
known = os.environ["KNOWN"].split()
long = [l.rstrip("\n") for l in sys.stdin
        if len(l.rstrip("\n").split(" ", 1)[1]) > 72 and not any(l.startswith(k) for k in known)]
for l in long:
    print("commit subject over 72 characters:", l, file=sys.stderr)
sys.exit(1 if long else 0)
'
