#!/bin/sh
# The libraries the page's converter needs, built for WebAssembly from
# Debian's own source packages (emscripten's ports download from the
# internet, which the build machines cannot reach): zlib, pugixml, libzip
# (on that zlib) and libsndfile (no external codecs: WAV is all it writes).
#
# usage: scripts/web_libs.sh PREFIX
#   Fetches the sources with `apt-get source` (adding Debian's deb-src lines
#   for the release the machine runs when it has none; needs root then),
#   builds them with emscripten and installs headers and static libraries
#   into PREFIX/include and PREFIX/lib. Does nothing when PREFIX holds this
#   script's build already.
set -e
prefix=$1
[ -n "$prefix" ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
packages="zlib pugixml libzip libsndfile"
stamp="$prefix/.built-$(echo "$packages" | tr ' ' '-')"
[ -f "$stamp" ] && exit 0

mkdir -p "$prefix/include" "$prefix/lib" "$prefix/src"
prefix=$(cd "$prefix" && pwd)
src=$prefix/src

# Debian's source lines, for the release this machine runs.
if ! apt-get source --print-uris zlib >/dev/null 2>&1; then
    if [ "$(id -u)" != 0 ]; then
        echo "web_libs.sh: apt-get source needs deb-src lines; run as root once to add them" >&2
        exit 1
    fi
    . /etc/os-release
    cat >/etc/apt/sources.list.d/tonebook-deb-src.sources <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update >/dev/null
fi
command -v dpkg-source >/dev/null || apt-get install -y dpkg-dev >/dev/null

cd "$src"
for p in $packages; do
    ls -d "$p"-*/ >/dev/null 2>&1 || apt-get source -qq "$p" 2>&1 | grep -v '^W: \|^NOTICE\|^Please use\|^git clone\|^to retrieve' || true
done
dir_of() { ls -d "$1"-*/ | head -1 | sed 's:/$::'; }
jobs=$(nproc)

# zlib: its sources, compiled as they are.
z=$(dir_of zlib)
mkdir -p "$src/build-zlib"
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    emcc -O2 -DZ_HAVE_UNISTD_H -c "$z/$f.c" -o "$src/build-zlib/$f.o"
done
emar rcs "$prefix/lib/libz.a" "$src"/build-zlib/*.o
cp "$z/zlib.h" "$z/zconf.h" "$prefix/include/"

# pugixml: one source file.
x=$(dir_of pugixml)
em++ -O2 -c "$x/src/pugixml.cpp" -o "$src/pugixml.o"
emar rcs "$prefix/lib/libpugixml.a" "$src/pugixml.o"
cp "$x/src/pugixml.hpp" "$x/src/pugiconfig.hpp" "$prefix/include/"

# libzip over that zlib, without the other compressions and the crypto.
# (CMake's type-size checks misread the toolchain's output: the sizes are
# given.)
emcmake cmake -S "$(dir_of libzip)" -B "$src/build-libzip" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4 >/dev/null
cmake --build "$src/build-libzip" -j"$jobs" >/dev/null
cmake --install "$src/build-libzip" >/dev/null

# libsndfile without external codecs.
emcmake cmake -S "$(dir_of libsndfile)" -B "$src/build-libsndfile" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DINSTALL_PKGCONFIG_MODULE=OFF -DENABLE_PACKAGE_CONFIG=OFF >/dev/null
cmake --build "$src/build-libsndfile" -j"$jobs" >/dev/null
cmake --install "$src/build-libsndfile" >/dev/null

# What was built, from which Debian source package.
for p in $packages; do echo "$(dir_of "$p")"; done >"$prefix/SOURCES"
touch "$stamp"
