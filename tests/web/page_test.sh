#!/bin/sh
# Builds the web page, installs the browser driver, and runs page_test.js.
# usage: page_test.sh SOURCE_DIR WORK_DIR TONEBOOK DATA_DIR
set -e
src=$1 work=$2 tonebook=$3 data=$4
mkdir -p "$work"
TB_WEB_TREE="$work/tree" TB_WEB_LIBS="$work/libs" timeout 900 "$src/web.sh" build "$work/site"
# playwright-core as the lock file has it, into the build folder.
mkdir -p "$work/node"
cp "$src/web/package.json" "$src/web/package-lock.json" "$work/node/"
if ! cmp -s "$src/web/package-lock.json" "$work/node/node_modules/.package-lock.json" 2>/dev/null; then
    (cd "$work/node" && timeout 300 npm ci --no-audit --no-fund --loglevel=error)
fi
NODE_PATH="$work/node/node_modules" timeout 300 node "$src/tests/web/page_test.js" \
    "$work/site" "$tonebook" "$data" "$work/run"
# "Sing or play", the browser's fake microphone fed a tune this test writes.
NODE_PATH="$work/node/node_modules" timeout 240 node "$src/tests/web/sing_test.js" \
    "$work/site" "$(dirname "$tonebook")/tbconv" "$work/sing"
