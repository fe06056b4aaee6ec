#!/usr/bin/env python3
"""Writes the benchmark's plug-in bundle tree: a binary-like file, a few hundred small resource
files and one large compressible file, all made from a fixed seed so every run packs the same
bytes.

    make_bench_data.py <folder> [binary MB] [compressible MB] [resource count]
"""
import os
import random
import sys


def binary_like(rng, size):
    # Machine code: a skewed vocabulary of short instruction patterns, mixed with operands that
    # are random bytes, deflates to a little over half its size.
    vocabulary = [rng.randbytes(rng.randint(3, 8)) for _ in range(1500)]
    weights = [1.0 / (rank + 8) for rank in range(len(vocabulary))]
    parts = []
    total = 0
    while total < size:
        tokens = rng.choices(vocabulary, weights, k=50000)
        for i in range(0, len(tokens), 5):
            tokens[i] = rng.randbytes(4)
        chunk = b"".join(tokens)
        parts.append(chunk)
        total += len(chunk)
    return b"".join(parts)[:size]


def compressible(rng, size):
    # A sample-library index: repetitive records with names, numbers and a few free words.
    words = ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=rng.randint(3, 9))) for _ in range(220)]
    weights = [1.0 / (rank + 1) for rank in range(len(words))]
    lines = []
    total = 0
    serial = 0
    while total < size:
        picked = rng.choices(words, weights, k=6000)
        for i in range(0, len(picked), 6):
            serial += 1
            line = "sample %08d name=%s_%s bank=%s rate=%d gain=%.1f tags=%s,%s,%s\n" % (
                serial, picked[i], picked[i + 1], picked[i + 2], rng.choice((44100, 48000, 96000)),
                rng.random() * 12 - 6, picked[i + 3], picked[i + 4], picked[i + 5])
            lines.append(line)
            total += len(line)
    return "".join(lines).encode()[:size]


def main():
    folder = sys.argv[1]
    binary_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    text_mb = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    resources = int(sys.argv[4]) if len(sys.argv) > 4 else 300
    rng = random.Random(20260101)
    bundle = os.path.join(folder, "Bench.vst3", "Contents")
    os.makedirs(os.path.join(bundle, "x86_64-win"), exist_ok=True)
    os.makedirs(os.path.join(bundle, "Resources", "Presets"), exist_ok=True)
    with open(os.path.join(bundle, "x86_64-win", "Bench.vst3"), "wb") as out:
        out.write(binary_like(rng, binary_mb << 20))
    with open(os.path.join(bundle, "Resources", "samples.idx"), "wb") as out:
        out.write(compressible(rng, text_mb << 20))
    for i in range(resources):
        size = rng.randint(1 << 10, 50 << 10)
        data = compressible(rng, size) if i % 2 else binary_like(rng, size)
        with open(os.path.join(bundle, "Resources", "Presets", "preset-%03d.bin" % i), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
