#!/usr/bin/env bash
# Builds the static mingw-w64 (x86_64, posix threads) libraries that the Windows build of the core
# and its tests link, from Debian's own source packages: bzip2, xz-utils (liblzma), zstd, OpenSSL,
# curl, brotli, ISA-L, GoogleTest and cpp-httplib (header only). zlib comes as Debian's
# libz-mingw-w64-dev and nlohmann/json's headers from nlohmann-json3-dev.
#
#   bash scripts/build-windows-deps.sh [PREFIX]      (default: build/windows-deps)
#
# PREFIX is where the Windows build finds the libraries. They are kept outside the clone, in
# ${XDG_CACHE_HOME:-~/.cache}/varn-hub/windows-deps/DIGEST, and PREFIX becomes a symbolic link to
# that entry. DIGEST covers this script, the mingw-w64 toolchain file and the versions of what goes
# in (see describe_inputs), so another clone or a fresh build folder on the same machine builds
# nothing, and a new version of any input builds a new entry. An entry is built beside its place,
# in DIGEST.partial, and renamed into it once complete: a build cut short never counts as done,
# and the next run goes on from its stamps. A PREFIX that is a folder of its own (not a link into
# the cache) is built in place, as before.
#
# Each library is built once: a stamp in stamps/ marks it done, so a second run only builds what
# is missing. Debian's source lists are read through a private apt configuration in apt/ of the
# folder being built; the system's own lists stay untouched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$(realpath -ms -- "${1:-$root/build/windows-deps}")
triple=x86_64-w64-mingw32
jobs=$(nproc)
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
cache=${XDG_CACHE_HOME:-$HOME/.cache}/varn-hub/windows-deps

# The Debian source packages fetched, each with a binary package built from it: the system's lists
# give that one's version without anything being downloaded.
sources=(bzip2:libbz2-dev xz-utils:liblzma-dev libzstd:libzstd-dev openssl:libssl-dev
    curl:libcurl4-openssl-dev brotli:libbrotli-dev libisal:libisal-dev googletest:googletest
    cpp-httplib:libcpp-httplib-dev)

# One line for each input of the libraries besides this script and the toolchain file: the version
# of each source package in the suites fetch_source reads (Debian's main suites, not security or
# updates), or the installed binary's when the lists do not name it; then the cross compiler, its
# runtime, and the tools and headers taken from the system.
describe_inputs() {
    local madison pair version
    # One call: each loads the package lists anew.
    madison=$(apt-cache madison "${sources[@]#*:}" 2>/dev/null || true)
    for pair in "${sources[@]}"; do
        version=$(awk -F'|' -v name="${pair#*:}" '{ gsub(/ /, "", $1); gsub(/ /, "", $2) }
            $1 == name && $3 ~ /debian/ && $3 !~ /security|-updates\// { print $2 }' <<<"$madison" |
            sort -u | paste -sd' ')
        if [[ -z $version ]]; then
            version="installed $(dpkg-query -W -f='${Version}' "${pair#*:}" 2>/dev/null || echo none)"
        fi
        echo "${pair%%:*} $version"
    done
    dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
        mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 nlohmann-json3-dev nasm cmake 2>/dev/null || true
    echo "$triple-gcc-posix $("$triple-gcc-posix" -dumpfullversion 2>/dev/null || echo none)"
}

# Points PREFIX at the cache entry, replacing an older link in one step, and marks the entry used.
link_prefix() {
    mkdir -p "$(dirname "$target")"
    ln -sfn "$entry" "$target.link-$$"
    mv -T "$target.link-$$" "$target"
    touch "$entry"
    echo "Windows libraries ready in $target (-> $entry)"
}

entry=""
if [[ -d $target && ! ( -L $target && $(readlink "$target") == "$cache"/* ) ]]; then
    prefix=$(cd "$target" && pwd)
else
    inputs=$(describe_inputs)
    digest=$({ cat "$0" "$toolchain" && echo "$inputs"; } | sha256sum | cut -c1-16)
    entry=$cache/$digest
    mkdir -p "$cache"
    [[ -d $entry ]] && link_prefix && exit 0
    # One build of an entry at a time: another clone may be building the same one.
    exec {lock}>"$entry.lock"
    if ! flock -n "$lock"; then
        echo "Waiting for another build of the Windows libraries into $entry"
        flock "$lock"
    fi
    [[ -d $entry ]] && link_prefix && exit 0
    prefix=$entry.partial
    mkdir -p "$prefix"
    echo "$inputs" >"$prefix/inputs"
fi
work=$prefix/work
mkdir -p "$prefix/stamps" "$work" "$prefix/include" "$prefix/lib"

export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib
cmake_static=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVARN_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DBUILD_TESTING=OFF)

# The private apt configuration: deb-src lines with the URIs and suites of the system's own
# Debian lists (deb822 or one-line form), for `apt-get source`.
apt_options=(-o "Dir::Etc::SourceList=$prefix/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$prefix/apt/lists" -o "Dir::Cache=$prefix/apt/cache"
    -o APT::Sandbox::User=root)
apt_ready=false
prepare_apt() {
    $apt_ready && return
    mkdir -p "$prefix/apt/lists/partial" "$prefix/apt/cache/archives/partial"
    python3 - "$prefix/apt/sources.list" <<'EOF'
import glob, re, sys
lines = []
def add(uri, suite, components, signed_by):
    # Only the main suite: the security and update suites' pools need not carry every source file.
    if "security" in suite or suite.endswith("-updates") or "debian" not in uri:
        return
    option = f" [signed-by={signed_by}]" if signed_by else ""
    lines.append(f"deb-src{option} {uri} {suite} {components}")
for path in glob.glob("/etc/apt/sources.list.d/*.sources"):
    for stanza in open(path).read().split("\n\n"):
        fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", stanza, re.M))
        if "deb" not in fields.get("Types", "").split():
            continue
        for uri in fields.get("URIs", "").split():
            for suite in fields.get("Suites", "").split():
                add(uri, suite, fields.get("Components", "main"), fields.get("Signed-By", ""))
for path in ["/etc/apt/sources.list"] + glob.glob("/etc/apt/sources.list.d/*.list"):
    try:
        text = open(path).read()
    except OSError:
        continue
    for match in re.finditer(r"^deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.+)$", text, re.M):
        signed = re.search(r"signed-by=(\S+?)[\s\]]", match.group(1) or "")
        add(match.group(2), match.group(3), match.group(4), signed.group(1) if signed else "")
if not lines:
    sys.exit("no Debian source list found in /etc/apt")
open(sys.argv[1], "w").write("\n".join(dict.fromkeys(lines)) + "\n")
EOF
    apt-get "${apt_options[@]}" update >/dev/null
    apt_ready=true
}

# Unpacks Debian's source package NAME (with Debian's patches applied) into work/NAME and prints
# that folder.
fetch_source() {
    local name=$1
    if [[ ! -d $work/$name ]]; then
        prepare_apt
        local download=$work/download-$name
        rm -rf "$download" && mkdir -p "$download"
        (cd "$download" && apt-get "${apt_options[@]}" source --download-only "$name" >/dev/null 2>&1)
        # Unpacked aside and renamed, so that a run cut short leaves no half tree that counts as
        # unpacked.
        rm -rf "$work/$name.unpacking"
        dpkg-source --no-check -x "$download"/*.dsc "$work/$name.unpacking" >/dev/null
        mv -T "$work/$name.unpacking" "$work/$name"
        rm -rf "$download"
    fi
    echo "$work/$name"
}

built() { [[ -f $prefix/stamps/$1 ]]; }
done_with() { touch "$prefix/stamps/$1"; }

build_bzip2() {
    local src
    src=$(fetch_source bzip2)
    local objects=()
    for unit in blocksort huffman crctable randtable compress decompress bzlib; do
        "$CC" -O2 -D_FILE_OFFSET_BITS=64 -c "$src/$unit.c" -o "$src/$unit.o"
        objects+=("$src/$unit.o")
    done
    rm -f "$prefix/lib/libbz2.a"
    "$AR" rcs "$prefix/lib/libbz2.a" "${objects[@]}"
    cp "$src/bzlib.h" "$prefix/include/"
}

build_xz() {
    local src
    src=$(fetch_source xz-utils)
    cmake -S "$src" -B "$src/build" "${cmake_static[@]}" >/dev/null
    cmake --build "$src/build" --parallel "$jobs" >/dev/null
    cmake --install "$src/build" >/dev/null
}

build_zstd() {
    local src
    src=$(fetch_source libzstd)
    cmake -S "$src/build/cmake" -B "$src/build-mingw" "${cmake_static[@]}" -DZSTD_BUILD_SHARED=OFF \
        -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF >/dev/null
    cmake --build "$src/build-mingw" --parallel "$jobs" >/dev/null
    cmake --install "$src/build-mingw" >/dev/null
}

build_openssl() {
    local src
    src=$(fetch_source openssl)
    (cd "$src" && CC=gcc-posix AR=ar RANLIB=ranlib ./Configure mingw64 no-shared no-tests \
        --cross-compile-prefix=$triple- --prefix="$prefix" --libdir=lib >/dev/null &&
        make -j"$jobs" build_libs >/dev/null && make install_dev >/dev/null)
}

build_curl() {
    local src
    src=$(fetch_source curl)
    cmake -S "$src" -B "$src/build-mingw" "${cmake_static[@]}" -DBUILD_CURL_EXE=OFF -DCURL_USE_OPENSSL=ON \
        -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
        -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF \
        -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >/dev/null
    cmake --build "$src/build-mingw" --parallel "$jobs" >/dev/null
    cmake --install "$src/build-mingw" >/dev/null
}

build_brotli() {
    local src
    src=$(fetch_source brotli)
    cmake -S "$src" -B "$src/build-mingw" "${cmake_static[@]}" -DBROTLI_DISABLE_TESTS=ON >/dev/null
    cmake --build "$src/build-mingw" --parallel "$jobs" >/dev/null
    cmake --install "$src/build-mingw" >/dev/null
}

build_isal() {
    local src
    src=$(fetch_source libisal)
    # The library's own makefile knows the mingw target; its assembly goes through nasm.
    make -C "$src" -f Makefile.unx arch=mingw AS=nasm CC="$CC" AR="$AR" -j"$jobs" lib >/dev/null
    cp "$src/bin/isa-l.a" "$prefix/lib/libisal.a"
    mkdir -p "$prefix/include/isa-l"
    cp "$src"/include/{crc.h,crc64.h,erasure_code.h,gf_vect_mul.h,igzip_lib.h,mem_routines.h,raid.h,types.h} \
        "$prefix/include/isa-l/"
}

build_googletest() {
    local src
    src=$(fetch_source googletest)
    cmake -S "$src" -B "$src/build-mingw" "${cmake_static[@]}" -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$src/build-mingw" --parallel "$jobs" >/dev/null
    cmake --install "$src/build-mingw" >/dev/null
}

build_httplib() {
    local src
    src=$(fetch_source cpp-httplib)
    cp "$src/httplib.h" "$prefix/include/"
}

copy_json_headers() {
    rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
    cp -r /usr/include/nlohmann "$prefix/include/"
    mkdir -p "$prefix/share/cmake"
    cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

# pkg-config files for static linking, which is all there is here: what a library needs comes in
# with it, and the headers are told that nothing is imported from a DLL.
write_pkgconfig() {
    local pc=$prefix/lib/pkgconfig
    mkdir -p "$pc"
    # curl names OpenSSL's archives by path, which CMake would place before the objects.
    sed -i -e 's/^Cflags: -I${includedir} *$/Cflags: -I${includedir} -DCURL_STATICLIB/' \
        -e "s#$prefix/lib/libssl.a#-lssl#g" -e "s#$prefix/lib/libcrypto.a#-lcrypto#g" "$pc/libcurl.pc"
    for part in common dec enc; do
        cp "$prefix/lib/libbrotli$part-static.a" "$prefix/lib/libbrotli$part.a"
        rm -f "$prefix/lib/libbrotli$part.dll.a" "$prefix/bin/libbrotli$part.dll"
        sed -i 's/^Requires.private:/Requires:/' "$pc/libbrotli$part.pc"
    done
    cat >"$pc/liblzma.pc" <<EOF
Name: liblzma
Description: LZMA and XZ decoding (static)
Version: 5.4.1
Libs: -L$prefix/lib -llzma
Cflags: -I$prefix/include -DLZMA_API_STATIC
EOF
    cat >"$pc/libisal.pc" <<EOF
Name: libisal
Description: Intel(R) Intelligent Storage Acceleration Library (static)
Version: 2.30.0
Libs: -L$prefix/lib -lisal
Cflags: -I$prefix/include
EOF
    cat >"$pc/cpp-httplib.pc" <<EOF
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header only)
Version: 0.11.4
Requires: libssl libcrypto
Libs: -lws2_32 -lcrypt32
Cflags: -I$prefix/include -DCPPHTTPLIB_OPENSSL_SUPPORT
EOF
    for ssl in libssl libcrypto; do
        sed -i 's/^Libs: \(.*\)$/Libs: \1 -lws2_32 -lgdi32 -lcrypt32 -luser32 -ladvapi32/' "$pc/$ssl.pc"
    done
}

for library in bzip2 xz zstd openssl curl brotli isal googletest httplib json_headers pkgconfig; do
    if ! built "$library"; then
        echo "Building $library for Windows"
        case $library in
        json_headers) copy_json_headers ;;
        pkgconfig) write_pkgconfig ;;
        *) "build_$library" ;;
        esac
        done_with "$library"
    fi
done
if [[ -z $entry ]]; then
    echo "Windows libraries ready in $prefix"
    exit 0
fi

# The sources and build trees are not needed once everything is installed.
rm -rf "$work" "$prefix/apt"
# The files that name the folder they were installed in (the pkg-config files, curl-config) name
# the entry's final place instead.
{ grep -rlIF -- "$prefix" "$prefix" || true; } | while IFS= read -r file; do
    FROM=$prefix TO=$entry perl -pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/g' "$file"
done
mv -T "$prefix" "$entry"
link_prefix
# Entries no clone has used for a month go, with what builds cut short left behind.
find "$cache" -mindepth 1 -maxdepth 1 -mtime +30 ! -name "$digest*" -exec rm -rf {} +
