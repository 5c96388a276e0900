#!/bin/sh
# Commit subjects of at most 72 characters, from the commit after BASE on
# (what came before is history and is not rewritten). A clone without BASE
# (a shallow one) has nothing to check.
set -e
cd "$(dirname "$0")/.."
base="$(git rev-parse -q --verify "${TB_SUBJECTS_BASE:-ab67292}^{commit}" 2>/dev/null)" || {
    echo "check_subjects: the base commit is not in this clone; nothing checked"
    exit 0
}
git log --format='%h %s' "$base..HEAD" | python3 -c '
import sys
long = [l.rstrip("\n") for l in sys.stdin if len(l.rstrip("\n").split(" ", 1)[1]) > 72]
for l in long:
    print("commit subject over 72 characters:", l, file=sys.stderr)
sys.exit(1 if long else 0)
'
