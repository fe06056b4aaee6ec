#!/usr/bin/env python3
"""What following a download costs when it is built to cost the most: whole installs of an archive
that starts with millions of empty local headers (which no central directory names) before a real
two-file bundle, beside its control, the same bytes with a data descriptor flagged in the first
header, so that nothing in it is followed.

Both are served by the local hub service on loopback and installed with `varn-hub-cli install`,
alternately; each time (wall, and the client's CPU from GNU time) is the median, each peak RSS
(GNU time) the largest of the runs. Run it inside
scripts/with-secret-service.sh, which gives the sign-in a keyring of its own.

    read_ahead_bench.py CLI SERVICE RUNS OUT-FOLDER [HEADERS]
"""

import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from install_bench import EMAIL, PASSWORD, run, start_service

PRODUCT = "Bench"
# The followed archive against its control: time within 10 %, peak memory within 64 MiB.
TIME_TARGET = 1.10
RSS_ALLOWANCE_MIB = 64


def local_header(name, method, crc, compressed, size, flags=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, crc, compressed, size,
                       len(name), 0) + name


def central_header(name, method, crc, compressed, size, offset):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, method, 0, 0x21, crc, compressed,
                       size, len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name


def bundle_files():
    """A binary that does not compress (stored) and a resource that does (deflated)."""
    binary = b"".join(struct.pack("<Q", (i * 0x9E3779B97F4A7C15) & (2**64 - 1)) for i in range(1 << 18))
    resource = b'{"Name": "Bench", "Classes": []}\n' * 2000
    deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
    return [(b"Bench.vst3/Contents/x86_64-win/Bench.vst3", 0, binary, binary),
            (b"Bench.vst3/Contents/Resources/moduleinfo.json", 8, resource,
             deflate.compress(resource) + deflate.flush())]


def write_archive(path, headers, first_flags):
    """`headers` empty local headers without names (the first with `first_flags`), then the bundle
    and a central directory that names the bundle's files alone."""
    empty = local_header(b"", 0, 0, 0, 0)
    with open(path + ".part", "wb") as out:
        out.write(local_header(b"", 0, 0, 0, 0, first_flags))
        out.write(empty * (headers - 1))
        central = b""
        files = bundle_files()
        for name, method, content, stored in files:
            crc = zlib.crc32(content)
            central += central_header(name, method, crc, len(stored), len(content), out.tell())
            out.write(local_header(name, method, crc, len(stored), len(content)) + stored)
        start = out.tell()
        out.write(central)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central), start, 0))
    os.replace(path + ".part", path)


def install(cli, slug, bundle, rss_file):
    shutil.rmtree(bundle, ignore_errors=True)
    start = time.perf_counter()
    run(["/usr/bin/time", "-f", "%M %U %S", "-o", rss_file, cli, "install", slug], stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    rss, user, system = open(rss_file).read().split()[-3:]
    return seconds, int(rss) / 1024, float(user) + float(system)


def main():
    cli, service, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    headers = int(sys.argv[5]) if len(sys.argv) > 5 else 3_500_000
    os.makedirs(out, exist_ok=True)
    archives = {}
    for kind, flags in (("followed", 0), ("control", 0x0008)):
        path = os.path.join(out, "%s-%d.zip" % (kind, headers))
        if not os.path.exists(path):
            print("writing " + path, file=sys.stderr)
            write_archive(path, headers, flags)
        archives[kind] = path

    work = tempfile.mkdtemp(prefix="varn-read-ahead-bench.")
    server = None
    try:
        database = os.path.join(work, "hub.db")
        run([service, "init", database], stdout=subprocess.DEVNULL)
        run([service, "seed-demo", database], stdout=subprocess.DEVNULL)
        for kind, path in archives.items():
            run([service, "add-build", database, "--slug", "bench-" + kind, "--name", "Bench " + kind,
                 "--product", PRODUCT, "--version", "1.0.0", "--zip", path, "--free"], stdout=subprocess.DEVNULL)
        server, base = start_service(service, database)
        os.environ["OMBREL_HUB_API_BASE"] = base
        run([cli, "sign-in"], input=(EMAIL + "\n" + PASSWORD + "\n").encode(), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        info = json.loads(run([cli, "invoke", "paths_info"], capture_output=True).stdout)
        bundle = os.path.join(info["vst3_dir"], PRODUCT + ".vst3")
        rss_file = os.path.join(work, "rss")

        seconds = {kind: [] for kind in archives}
        rss = {kind: [] for kind in archives}
        cpu = {kind: [] for kind in archives}
        install(cli, "bench-control", bundle, rss_file)  # warms the page cache and the service
        for _ in range(runs):
            for kind in archives:
                taken, peak, busy = install(cli, "bench-" + kind, bundle, rss_file)
                seconds[kind].append(taken)
                rss[kind].append(peak)
                cpu[kind].append(busy)
        shutil.rmtree(bundle, ignore_errors=True)
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)

    size_mib = os.path.getsize(archives["followed"]) / (1 << 20)
    followed, control = statistics.median(seconds["followed"]), statistics.median(seconds["control"])
    followed_rss, control_rss = max(rss["followed"]), max(rss["control"])
    print("Whole install of %d empty local headers and a two-file bundle (%.1f MiB) from the local hub service"
          % (headers, size_mib))
    print("on loopback, median of %d alternating runs; the control flags a data descriptor in its first header\n"
          % runs)
    # The client's CPU time (user and system) varies less than the wall time on a shared machine.
    print("%-10s %9s %13s %9s" % ("archive", "seconds", "CPU seconds", "RSS MiB"))
    for kind, taken, peak in (("followed", followed, followed_rss), ("control", control, control_rss)):
        print("%-10s %9.2f %13.2f %9.1f" % (kind, taken, statistics.median(cpu[kind]), peak))
    ratio = followed / control
    extra = followed_rss - control_rss
    print("\ntime: followed/control %.2fx (target %.2fx) %s" % (ratio, TIME_TARGET, "ok" if ratio <= TIME_TARGET else "OVER"))
    print("memory: followed - control %+.1f MiB (allowance %d MiB) %s"
          % (extra, RSS_ALLOWANCE_MIB, "ok" if extra <= RSS_ALLOWANCE_MIB else "OVER"))
    print("runs (s): followed %s; control %s" % (" ".join("%.2f" % s for s in seconds["followed"]),
                                                " ".join("%.2f" % s for s in seconds["control"])))


if __name__ == "__main__":
    main()
