#!/bin/sh
# Installs the Debian packages the build needs, or says which are missing.
# Usage: scripts/deps.sh run|test
set -e
need="g++ cmake make pkg-config libsdl2-dev libpng-dev libsndfile1-dev libgtest-dev libbenchmark-dev libpugixml-dev libzip-dev libsmf-dev libcli11-dev"
[ "$1" = test ] && need="$need xvfb xauth midicsv python3-numpy"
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
