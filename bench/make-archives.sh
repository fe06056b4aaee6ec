#!/usr/bin/env bash
# Makes the benchmarks' bundle tree (a 60 MB binary-like file, 300 small resources, a 200 MB
# compressible file) and packs it with every method a tool here or our own writer can write; with
# LARGE_MIB, also a tree of one binary-like file of that size (make_large_data.py), packed stored
# (large-stored.zip) and deflated (large-deflate.zip, about half as large).
# Everything stays in bench/out/ and is reused by the next run (for the same LARGE_MIB).
#   make-archives.sh ZIP_BENCH [LARGE_MIB]     (the built bench/zip_bench, which writes Zstandard)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=$1
out=$here/out
data=$out/data
archives=$out/archives

mkdir -p "$archives"
if [[ ! -f $data/.complete ]]; then
    rm -rf "$data"
    echo "Writing the bundle tree..." >&2
    python3 "$here/make_bench_data.py" "$data"
    touch "$data/.complete"
fi

pack() { # <archive name> <command...>, run in the data folder
    local name=$1
    shift
    if [[ ! -f $archives/$name ]]; then
        echo "Packing $name..." >&2
        rm -f "$archives/$name.part"
        (cd "$data" && "$@" "$archives/$name.part" Bench.vst3 >/dev/null)
        mv "$archives/$name.part" "$archives/$name"
    fi
}
pack stored.zip zip -q -r -0
pack deflate.zip zip -q -r -6
pack deflate64.zip 7z a -tzip -mm=Deflate64
pack bzip2.zip 7z a -tzip -mm=BZip2
pack lzma.zip 7z a -tzip -mm=LZMA
pack xz.zip 7z a -tzip -mm=XZ
if [[ ! -f $archives/zstd.zip ]]; then
    echo "Packing zstd.zip..." >&2
    "$bench" pack 93 "$archives/zstd.zip.part" "$data"
    mv "$archives/zstd.zip.part" "$archives/zstd.zip"
fi

large_mib=${2:-}
if [[ -n $large_mib ]]; then
    large=$out/large-$large_mib
    if [[ ! -f $large/.complete ]]; then
        rm -rf "$large"
        echo "Writing the large bundle tree ($large_mib MiB)..." >&2
        python3 "$here/make_large_data.py" "$large" "$large_mib"
        touch "$large/.complete"
    fi
    data=$large
    for packed in large-stored.zip large-deflate.zip; do
        if [[ -f $archives/$packed && $(cat "$archives/$packed.mib" 2>/dev/null) != "$large_mib" ]]; then
            rm -f "$archives/$packed"
        fi
    done
    pack large-stored.zip zip -q -r -0
    pack large-deflate.zip zip -q -r -6
    echo "$large_mib" >"$archives/large-stored.zip.mib"
    echo "$large_mib" >"$archives/large-deflate.zip.mib"
fi
