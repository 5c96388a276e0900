#!/bin/sh
# The web page of tonebook.
#   ./web.sh build DIR     builds the page into DIR (index.html at the top,
#                          everything it needs beside it)
#   ./web.sh serve [PORT]  builds it into build-web/site and serves it on
#                          http://localhost:PORT/ (default 8080)
# Needs Debian's emscripten (scripts/deps.sh web installs it).
set -e
cd "$(dirname "$0")"
root=$(pwd)

usage() {
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

build() {
    out=$1
    [ -n "$out" ] || usage
    scripts/deps.sh web
    # The toolchain's compiler runs on node with Debian's node modules.
    if [ -d /usr/share/nodejs ]; then
        NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
        export NODE_PATH
    fi
    tree=${TB_WEB_TREE:-$root/build-web/tree}
    libs=${TB_WEB_LIBS:-$root/build-web/libs}
    "$root/scripts/web_libs.sh" "$libs"
    emcmake cmake --preset web -B "$tree" -DTB_WEB_LIBS="$libs" >/dev/null
    cmake --build "$tree" -j"$(nproc)" --target machine converter ear
    mkdir -p "$out"
    cp "$tree/web/machine.js" "$tree/web/machine.wasm" "$tree/web/machine.data" \
       "$tree/web/converter.js" "$tree/web/converter.wasm" \
       "$tree/web/ear.js" "$tree/web/ear.wasm" "$out/"
    cp "$root"/web/shell/index.html "$root"/web/shell/page.js "$root"/web/shell/page.css \
       "$root"/web/shell/sing.js "$root"/web/shell/sing-worklet.js \
       "$root"/web/shell/manifest.webmanifest "$out/"
    python3 "$root/web/gen_icons.py" "$root/data/font8x16.bin" "$out"
    # The service worker keeps every file of the page; its version is their
    # hash. "Sing or play" (the recorder and the ear) it keeps once it has
    # been fetched, not before: a visit that never sings loads none of it.
    lazy="ear.js ear.wasm sing.js sing-worklet.js"
    files=$(cd "$out" && ls | grep -v '^sw\.js$' | sort)
    version=$(cd "$out" && cat $files | sha256sum | cut -c1-16)
    list=$(printf "'./', "; for f in $files; do case " $lazy " in *" $f "*) ;; *) printf "'%s', " "$f" ;; esac; done)
    later=$(for f in $lazy; do printf "'%s', " "$f"; done)
    sed -e "s/@VERSION@/$version/" -e "s|@FILES@|${list%, }|" -e "s|@LATER@|${later%, }|" \
        "$root/web/shell/sw.js" >"$out/sw.js"
    echo "web page built in $out (open index.html through a web server, e.g. ./web.sh serve)"
}

case "$1" in
build)
    build "$2"
    ;;
serve)
    port=${2:-8080}
    build "$root/build-web/site"
    echo "serving on http://localhost:$port/ (Ctrl+C stops)"
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build-web/site"
    ;;
*)
    usage
    ;;
esac
