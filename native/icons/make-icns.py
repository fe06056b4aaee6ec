#!/usr/bin/env python3
"""Writes an Apple icon file from PNG images.

Usage: make-icns.py OUT TYPE=PNG [TYPE=PNG ...]

The format is a big-endian 'icns' header with the total length, followed by one chunk per image:
a four-letter type ('ic07' is 128 px, 'ic08' 256 px, ...), the chunk length including its
eight-byte head, and the PNG bytes unchanged.
"""
import struct
import sys


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    chunks = []
    for argument in argv[2:]:
        kind, _, path = argument.partition("=")
        if len(kind) != 4 or not path:
            sys.exit(f"bad image argument: {argument}")
        with open(path, "rb") as source:
            data = source.read()
        if not data.startswith(b"\x89PNG\r\n\x1a\n"):
            sys.exit(f"not a PNG file: {path}")
        chunks.append(kind.encode("ascii") + struct.pack(">I", len(data) + 8) + data)
    body = b"".join(chunks)
    with open(argv[1], "wb") as out:
        out.write(b"icns" + struct.pack(">I", len(body) + 8) + body)


if __name__ == "__main__":
    main(sys.argv)
