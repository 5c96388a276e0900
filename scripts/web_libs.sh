#!/bin/sh
# The libraries the page's converter needs, built for WebAssembly from
# Debian's own source packages (emscripten's ports download from the
# internet, which the build machines cannot reach): zlib, pugixml, libzip
# (on that zlib) and libsndfile (no external codecs: WAV is all it writes);
# and aubio for the page's ear (its own FFT, no fftw, no audio I/O).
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
ear_stamp="$prefix/.built-aubio"
[ -f "$stamp" ] && [ -f "$ear_stamp" ] && exit 0

mkdir -p "$prefix/include" "$prefix/lib" "$prefix/src"
prefix=$(cd "$prefix" && pwd)
src=$prefix/src
stamp="$prefix/.built-$(echo "$packages" | tr ' ' '-')"
ear_stamp="$prefix/.built-aubio"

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
dir_of() { ls -d "$1"-*/ | head -1 | sed 's:/$::'; }
jobs=$(nproc)

if [ ! -f "$stamp" ]; then
for p in $packages; do
    ls -d "$p"-*/ >/dev/null 2>&1 || apt-get source -qq "$p" 2>&1 | grep -v '^W: \|^NOTICE\|^Please use\|^git clone\|^to retrieve' || true
done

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
fi

# aubio, the ear's pitch and onsets: its C sources compiled as they are,
# with aubio's own FFT (ooura) and without its audio file and device code
# (the page hands the ear samples). Where a mirror lacks the Debian part of
# the source package (only the upstream tarball comes), the tarball is
# checked against the .dsc's SHA-256 and unpacked as it is: Debian's
# changes are to the packaging and the Python module, not to src/.
if [ ! -f "$ear_stamp" ]; then
    ls -d aubio-*/ >/dev/null 2>&1 || apt-get source -qq aubio 2>&1 | grep -v '^W: \|^NOTICE\|^Please use\|^git clone\|^to retrieve\|^E: Failed to fetch\|^E: Failed to fetch some' || true
    if ! ls -d aubio-*/ >/dev/null 2>&1; then
        tarball=$(ls aubio_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1)
        [ -n "$tarball" ] || { echo "web_libs.sh: apt-get source aubio fetched nothing" >&2; exit 1; }
        sum=$(sha256sum "$tarball" | cut -d' ' -f1)
        grep -q " $sum [0-9]* $tarball\$" aubio_*.dsc || { echo "web_libs.sh: $tarball does not match its .dsc" >&2; exit 1; }
        tar xf "$tarball"
    fi
    a=$(dir_of aubio)
    rm -rf "$src/build-aubio"
    mkdir -p "$src/build-aubio" "$prefix/include/aubio"
    find "$a/src" -name '*.c' | grep -v '_apple_\|audio_unit\|avcodec\|sndfile\|dct_accelerate\|dct_fftw\|dct_ipp' |
        xargs -P "$jobs" -I{} sh -c 'o=$(echo "{}" | sed "s:.*/src/::; s:/:_:g; s:\.c\$:.o:"); emcc -O2 \
            -DHAVE_STDLIB_H -DHAVE_STDIO_H -DHAVE_MATH_H -DHAVE_STRING_H -DHAVE_ERRNO_H -DHAVE_LIMITS_H \
            -DHAVE_STDARG_H -DHAVE_C99_VARARGS_MACROS -DHAVE_MEMCPY_HACKS -I"$1/src" -c "{}" -o "$2/$o"' \
            sh "$a" "$src/build-aubio"
    emar rcs "$prefix/lib/libaubio.a" "$src"/build-aubio/*.o
    (cd "$a/src" && find . -name '*.h' ! -name '*_priv.h' ! -name 'config.h' | while read -r h; do
        mkdir -p "$prefix/include/aubio/$(dirname "$h")"; cp "$h" "$prefix/include/aubio/$h"; done)
    echo "$a" >>"$prefix/SOURCES"
    touch "$ear_stamp"
fi
