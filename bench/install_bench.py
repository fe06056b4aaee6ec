#!/usr/bin/env python3
"""A whole install as a user waits for it, against standard tools doing the same work.

For each archive: the local hub service serves it on loopback; ours is `varn-hub-cli install`
(catalogue, download into a file, SHA-256, unpack, move into place, record); the tools are curl
into memory-backed /dev/shm, sha256sum and bsdtar -x (7-Zip where bsdtar cannot read the
method). The two run alternately; each figure is the median. Our peak RSS comes from GNU time.
Then stored and deflate again with one core kept busy by a spinning process that the benchmark
starts before those runs and ends after them, for both sides alike, as when a DAW is open. Each
comparison starts with one run of each side that is not counted.
Then the stored archive is installed once more from a service that cuts its download at half the
archive (once), through a relay on loopback that counts the body bytes of every download answer:
what the resumed install cost on the wire, against the archive's size.
Last, archives named large-*.zip are given to the service and installed by us only, once each:
their table shows our time and peak RSS beside the archive's size, which the RSS must not follow.
Run it inside scripts/with-secret-service.sh, which gives the sign-in a keyring of its own.

    install_bench.py CLI SERVICE RUNS ARCHIVE...
"""

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

EMAIL = "demo@ombrel.example"
PASSWORD = "varn-demo-2026"
PRODUCT = "Bench"
# Ours against the tools, on every method, and on the busy machine's.
TARGET = 0.6
BUSY_METHODS = ("stored", "deflate")
# The most an install may hold, whatever the archive's size.
RSS_TARGET_MIB = 160
# The bytes a download cut at half its archive may cost in all, taken up again, against the archive.
RESUME_TARGET = 1.05


def run(arguments, **options):
    return subprocess.run(arguments, check=True, **options)


def start_service(service, database, switches=()):
    log = open(database + ".log", "w")
    process = subprocess.Popen([service, "serve", database, "--port", "0", *switches], stdout=log,
                               stderr=subprocess.STDOUT)
    for _ in range(200):
        with open(database + ".log") as lines:
            for line in lines:
                if line.startswith("Listening on "):
                    return process, line[len("Listening on "):].strip()
        time.sleep(0.05)
    process.kill()
    sys.exit("the hub service did not start: " + open(database + ".log").read())


def login(base):
    body = json.dumps({"email": EMAIL, "label": "bench", "password": PASSWORD, "platform": "win"}).encode()
    request = urllib.request.Request(base + "/api/hub/login", data=body, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request) as response:
        return json.load(response)["token"]


def extractor(archive, scratch):
    """bsdtar where it reads the archive, else 7-Zip."""
    probe = os.path.join(scratch, "probe")
    os.makedirs(probe)
    readable = subprocess.run(["bsdtar", "-x", "-f", archive, "-C", probe], capture_output=True).returncode == 0
    shutil.rmtree(probe)
    return "bsdtar -x -f \"$1\" -C \"$2\"" if readable else "7z x -y -bd -o\"$2\" \"$1\" >/dev/null"


class CountingRelay:
    """A loopback relay in front of the service that counts the body bytes of each answer to a
    download request as they pass: what a download cost on the wire, its cut answers included."""

    def __init__(self, base):
        host, port = base.split("//", 1)[1].rsplit(":", 1)
        self.target = (host, int(port))
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.base = "http://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.downloads = []
        threading.Thread(target=self.accept, daemon=True).start()

    def close(self):
        self.listener.close()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.relay, args=(client,), daemon=True).start()

    def relay(self, client):
        upstream = socket.create_connection(self.target)
        request = bytearray()

        def forward():
            try:
                while data := client.recv(1 << 16):
                    request.extend(data[: max(0, 64 - len(request))])
                    upstream.sendall(data)
            except OSError:
                pass

        threading.Thread(target=forward, daemon=True).start()
        head, body = bytearray(), None
        try:
            while data := upstream.recv(1 << 20):
                client.sendall(data)
                if body is not None:
                    body += len(data)
                    continue
                head += data
                end = head.find(b"\r\n\r\n")
                if end >= 0:
                    body = len(head) - end - 4
        except OSError:
            pass
        finally:
            # Shut down, not only closed: the other thread's read would keep the client's socket
            # open, and the client would wait for its stall limit instead of seeing the cut.
            for end in (client, upstream):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                end.close()
        if request.startswith(b"GET /api/hub/download"):
            self.downloads.append(body or 0)


def resume_row(cli, service, database, slug, archive):
    """Installs `slug` once from a service that cuts its download at half the archive, through a
    counting relay: seconds, download answers, resumes told, body bytes received in all."""
    size = os.path.getsize(archive)
    server, base = start_service(service, database, ["--drop-download-after", str(size // 2), "--drop-downloads", "1"])
    relay = CountingRelay(base)
    try:
        start = time.perf_counter()
        done = run([cli, "--json", "install", slug], capture_output=True,
                   env={**os.environ, "OMBREL_HUB_API_BASE": relay.base})
        seconds = time.perf_counter() - start
    finally:
        relay.close()
        server.terminate()
        server.wait()
    events = [json.loads(line) for line in done.stdout.decode().splitlines()]
    resumes = sum(1 for event in events if event.get("phase") == "resume")
    return size / (1 << 20), seconds, len(relay.downloads), resumes, sum(relay.downloads)


def timed(arguments, **options):
    start = time.perf_counter()
    run(arguments, **options)
    return time.perf_counter() - start


class BusyCore:
    """A process that keeps one core busy while it lives, ended by its PID."""

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, "-c", "while True: pass"])
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()


def compare(ours_once, tools_once, runs):
    """Ours and the tools in turn, `runs` times, after one turn of each that is not counted (the
    first after the archives were made or read, or after the busy core started, ran up to twice as
    slow): the medians of both and our highest peak RSS. `ours_once` answers its time and peak RSS,
    `tools_once` its time."""
    ours_once()
    tools_once()
    ours, tools, rss = [], [], []
    for _ in range(runs):
        seconds, peak = ours_once()
        ours.append(seconds)
        rss.append(peak)
        tools.append(tools_once())
    return statistics.median(ours), statistics.median(tools), max(rss)


def main():
    cli, service, runs, archives = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    work = tempfile.mkdtemp(prefix="varn-install-bench.")
    shm = tempfile.mkdtemp(prefix="varn-install-bench.", dir="/dev/shm")
    server = None
    try:
        database = os.path.join(work, "hub.db")
        run([service, "init", database], stdout=subprocess.DEVNULL)
        run([service, "seed-demo", database], stdout=subprocess.DEVNULL)
        methods = [(os.path.splitext(os.path.basename(archive))[0], archive) for archive in archives]
        large = [(method, archive) for method, archive in methods if method.startswith("large-")]
        methods = [(method, archive) for method, archive in methods if not method.startswith("large-")]

        def add_builds(builds):
            for method, archive in builds:
                run([service, "add-build", database, "--slug", "bench-" + method, "--name", "Bench " + method,
                     "--product", PRODUCT, "--version", "1.0.0", "--zip", archive, "--free"],
                    stdout=subprocess.DEVNULL)
            # The service keeps a copy of every archive: written out now, not while installs write.
            os.sync()

        # The large archives join the service only after the comparisons: right after the service
        # had copied their GiBs, this machine's memory was slow to hand out for a while, and our
        # stored install, which writes twice what the tools write to disk, took 0.8 s instead of 0.55.
        add_builds(methods)
        server, base = start_service(service, database)
        os.environ["OMBREL_HUB_API_BASE"] = base
        run([cli, "sign-in"], input=(EMAIL + "\n" + PASSWORD + "\n").encode(), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        token = login(base)

        info = json.loads(run([cli, "invoke", "paths_info"], capture_output=True).stdout)
        bundle = os.path.join(info["vst3_dir"], PRODUCT + ".vst3")
        # The tools unpack next to our VST3 folder, on the same file system.
        tools_out = os.path.join(os.path.dirname(info["vst3_dir"]), "tools-out")
        rss_file = os.path.join(work, "rss")

        def ours_once(method):
            shutil.rmtree(bundle, ignore_errors=True)
            seconds = timed(["/usr/bin/time", "-f", "%M", "-o", rss_file, cli, "install", "bench-" + method],
                            stdout=subprocess.DEVNULL)
            return seconds, int(open(rss_file).read().split()[-1]) / 1024

        rows, busy_rows, large_rows = [], [], []
        for method, archive in methods:
            print("measuring " + method, file=sys.stderr)
            size_mib = os.path.getsize(archive) / (1 << 20)
            url = base + "/api/hub/download?slug=bench-" + method + "&platform=win&channel=stable"
            download = os.path.join(shm, "download.zip")
            pipeline = ("curl -sSf -H \"Authorization: Bearer $3\" -o \"$4\" \"$5\" && sha256sum \"$4\" >/dev/null && "
                        + extractor(archive, work).replace("$1", "$4"))

            def tools_once():
                shutil.rmtree(tools_out, ignore_errors=True)
                os.makedirs(tools_out)
                seconds = timed(["bash", "-c", pipeline, "pipeline", archive, tools_out, token, download, url])
                os.remove(download)
                return seconds

            rows.append((method, size_mib) + compare(lambda: ours_once(method), tools_once, runs))
            if method in BUSY_METHODS:
                print("measuring " + method + " beside a busy core", file=sys.stderr)
                with BusyCore():
                    busy_rows.append((method, size_mib) + compare(lambda: ours_once(method), tools_once, runs))
        resumed = None
        if any(method == "stored" for method, _ in methods):
            print("measuring a resumed download", file=sys.stderr)
            shutil.rmtree(bundle, ignore_errors=True)
            server.terminate()
            server.wait()
            server = None
            resumed = resume_row(cli, service, database, "bench-stored", dict(methods)["stored"])
        if large:
            if server:
                server.terminate()
                server.wait()
                server = None
            add_builds(large)
            server, base = start_service(service, database)
            os.environ["OMBREL_HUB_API_BASE"] = base
            for method, archive in large:
                print("measuring " + method, file=sys.stderr)
                large_rows.append((method, os.path.getsize(archive) / (1 << 20)) + ours_once(method))
        shutil.rmtree(bundle, ignore_errors=True)
        shutil.rmtree(tools_out, ignore_errors=True)
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(shm, ignore_errors=True)

    print("Whole install from the local hub service on loopback, median of %d alternating runs (seconds)" % runs)
    print("tools = curl into /dev/shm + sha256sum + bsdtar -x (7-Zip where bsdtar cannot read the method)\n")
    print_rows(rows)
    if busy_rows:
        print("\nThe same beside one core kept busy by a spinning process, for both sides\n")
        print_rows(busy_rows)
    if large_rows:
        print("\nLarge archives, installed once each (seconds, peak RSS from GNU time)\n")
        print("%-14s %9s %8s %9s %11s" % ("archive", "MiB", "ours", "RSS MiB", "target MiB"))
        for method, size_mib, seconds, rss in large_rows:
            print("%-14s %9.1f %8.2f %9.1f %8d %s" % (method, size_mib, seconds, rss, RSS_TARGET_MIB,
                                                    "ok" if rss <= RSS_TARGET_MIB else "OVER"))
    if resumed:
        size_mib, seconds, answers, resumes, received = resumed
        ratio = received / (size_mib * (1 << 20))
        print("\nThe stored archive cut by the service at 50 % once and resumed (body bytes of the download")
        print("answers counted on the wire by a relay; seconds of the whole install)\n")
        print("%-10s %8s %8s %8s %8s %13s %9s %7s" % ("archive", "MiB", "seconds", "answers", "resumes",
                                                      "received MiB", "received", "target"))
        print("%-10s %8.1f %8.2f %8d %8d %13.1f %8.3fx %6.2fx %s" % (
            "stored", size_mib, seconds, answers, resumes, received / (1 << 20), ratio, RESUME_TARGET,
            "no resume" if resumes == 0 else "ok" if ratio <= RESUME_TARGET else "OVER"))


def print_rows(rows):
    print("%-10s %8s %7s %7s %11s %7s %9s %11s" % ("archive", "MiB", "ours", "tools", "ours/tools", "target",
                                                  "RSS MiB", "target MiB"))
    for method, size_mib, ours, tools, rss in rows:
        ratio = ours / tools
        print("%-10s %8.1f %7.2f %7.2f %10.2fx %6.1fx %s %9.1f %8d %s" % (
            method, size_mib, ours, tools, ratio, TARGET, "ok  " if ratio <= TARGET else "OVER", rss,
            RSS_TARGET_MIB, "ok" if rss <= RSS_TARGET_MIB else "OVER"))


if __name__ == "__main__":
    main()
