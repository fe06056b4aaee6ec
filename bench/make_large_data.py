#!/usr/bin/env python3
"""Writes the large benchmark's bundle tree: one binary-like file of the given size (2 GiB unless
told), so that an install's memory can be seen not to grow with the archive. A 64 MiB block of
the ordinary bench's binary-like bytes is written over and over; deflate looks back only 32 KiB,
so the repeats pack no tighter than the block: about half the size.

    make_large_data.py <folder> [MiB]
"""
import os
import random
import sys

from make_bench_data import binary_like

BLOCK = 64 << 20


def main():
    folder = sys.argv[1]
    size = (int(sys.argv[2]) if len(sys.argv) > 2 else 2048) << 20
    block = binary_like(random.Random(20260102), BLOCK)
    bundle = os.path.join(folder, "Bench.vst3", "Contents", "x86_64-win")
    os.makedirs(bundle, exist_ok=True)
    with open(os.path.join(bundle, "Bench.vst3"), "wb") as out:
        written = 0
        while written < size:
            piece = block[: size - written]
            out.write(piece)
            written += len(piece)


if __name__ == "__main__":
    main()
