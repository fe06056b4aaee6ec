"""Kills `varn-hub-cli install` and `remove` with SIGKILL at many points and checks what is left.

Each run starts from the same installed state (Crash 1.0.0, plus another plug-in's entry), then
runs the command under strace, which sends SIGKILL as the Nth call of a chosen set of system calls
begins: socket reads (the download), writes and folder creations (the extraction), renames (the
record of the change, the swap and the registry save), syncs and deletions. After each kill:
- installed.json parses;
- the bundle is the old one or the new one, complete and file for file; the only other state
  allowed is the window between the swap's two renames, where the old bundle lies complete aside;
- once the hub has looked again (`list`, whose catalogue read finishes cut-short changes), the
  bundle is in place (or gone, for a removal) and the registry names the version on disk;
- the next install (or removal) succeeds and leaves no kept-aside bundle, staging folder, copy,
  record of a change, registry temporary or held lock.
The install also runs with its rename of the new bundle into place failing with EXDEV (injected by
strace, as a move across volumes fails), so that the swap copies the bundle beside its place and
renames the whole copy in; it is then killed during the copy and around it.

    kill_test.py CLI SERVICE
Run inside scripts/with-secret-service.sh. Prints a table of the kill points and what was found.
"""

import collections
import fcntl
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

EMAIL = "demo@ombrel.example"
PASSWORD = "varn-demo-2026"
SLUG, PRODUCT = "crash", "Crash"
OLD, NEW = "1.0.0", "2.0.0"

# (what the kill interrupts, system calls, the Nth call that is killed). A count that the command
# never reaches lets it finish; such runs are counted apart and still checked.
INSTALL_POINTS = (
    [("download", "recvfrom", n) for n in (1, 2, 4, 8, 16, 24)]
    # The download is written to its file as it arrives: the first writes are those.
    + [("download or extraction", "writev,write,pwrite64", n) for n in (1, 5, 20, 40, 60, 80, 160, 240)]
    + [("extraction", "mkdir,mkdirat", n) for n in (1, 2, 4, 8, 12)]
    + [("extraction", "openat", n) for n in (20, 50, 80)]
    + [("swap and registry", "rename,renameat,renameat2", n) for n in (1, 2, 3, 4, 5, 6)]
    + [("swap and registry", "fsync,fdatasync", n) for n in (1, 2, 3, 4, 5)]
    + [("clean-up", "unlink,unlinkat,rmdir", n) for n in (1, 2, 5, 20, 60, 100, 150)]
)
# The rename that puts the new bundle in place, counted in the install's thread (strace counts
# each thread's calls): after the save of the download's validators (the service sends an ETag),
# the archive's from .part to .zip, the save of the change record and the old bundle's move aside.
SWAP_RENAME = 5
COPY_POINTS = (
    [("copy", "sendfile,copy_file_range", n) for n in (1, 2, 10, 60, 120, 180)]
    + [("copy", "fsync,fdatasync", n) for n in (3, 4, 5, 6)]
    + [("copy", "unlink,unlinkat,rmdir", n) for n in (1, 20, 100)]
)
REMOVAL_POINTS = (
    [("removal", "rename,renameat,renameat2", n) for n in (1, 2, 3, 4)]
    + [("removal", "fsync,fdatasync", n) for n in (1, 2, 3, 4)]
    + [("removal", "unlink,unlinkat,rmdir", n) for n in (1, 3, 10, 40, 90, 150)]
)


def bundle_tree(version, files):
    """A bundle whose every file says which version it belongs to."""
    # The binary does not compress, so the download takes many reads.
    tree = {"Contents/x86_64-win/Crash.vst3": random.Random(version).randbytes(3 << 20)}
    for i in range(files):
        tree["Contents/Resources/Presets/preset-%03d.json" % i] = ('{"v":"%s","n":%d}' % (version, i)).encode() * 20
    return tree


def write_zip(path, tree):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in tree.items():
            archive.writestr("Crash.vst3/" + name, data)


def read_tree(root):
    tree = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as handle:
                tree[os.path.relpath(path, root).replace(os.sep, "/")] = handle.read()
    return tree


def start_service(service, database):
    log_path = database + ".log"
    log = open(log_path, "w")
    process = subprocess.Popen([service, "serve", database, "--port", "0"], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(400):
        with open(log_path) as lines:
            for line in lines:
                if line.startswith("Listening on "):
                    return process, line[len("Listening on "):].strip()
        time.sleep(0.05)
    process.kill()
    sys.exit("the hub service did not start: " + open(log_path).read())


class Home:
    def __init__(self, cli):
        self.cli = cli
        info = json.loads(self.run("invoke", "paths_info").stdout)
        self.vst3, self.data = info["vst3_dir"], info["data_dir"]
        self.bundle = os.path.join(self.vst3, PRODUCT + ".vst3")
        self.aside = os.path.join(self.vst3, "." + PRODUCT + ".vst3.old")
        self.staging = os.path.join(self.vst3, "." + PRODUCT + ".vst3.tmp")
        self.copy = os.path.join(self.vst3, "." + PRODUCT + ".vst3.copy")
        self.registry = os.path.join(self.data, "installed.json")
        # Install records and the kept previous version.
        self.local = os.path.join(os.environ["XDG_DATA_HOME"], "VARN Hub")
        self.previous = os.path.join(self.local, "Previous", SLUG, OLD, PRODUCT + ".vst3")

    def run(self, *arguments, check=True):
        done = subprocess.run([self.cli, *arguments], capture_output=True)
        if check and done.returncode != 0:
            raise AssertionError("varn-hub-cli %s failed: %s" % (" ".join(arguments), done.stderr.decode()))
        return done

    def registry_entries(self):
        with open(self.registry, "rb") as handle:
            entries = json.loads(handle.read().decode("utf-8"))
        assert isinstance(entries, dict) and all(isinstance(v, str) for v in entries.values()), entries
        return entries

    def snapshot(self, folder):
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.vst3, os.path.join(folder, "vst3"), symlinks=True)
        shutil.copy2(self.registry, os.path.join(folder, "installed.json"))
        shutil.copytree(self.local, os.path.join(folder, "local"), symlinks=True)

    def restore(self, folder):
        shutil.rmtree(self.vst3)
        shutil.copytree(os.path.join(folder, "vst3"), self.vst3, symlinks=True)
        shutil.copy2(os.path.join(folder, "installed.json"), self.registry)
        shutil.rmtree(self.local)
        shutil.copytree(os.path.join(folder, "local"), self.local, symlinks=True)

    def leftovers(self):
        found = [p for p in (self.aside, self.staging, self.copy) if os.path.lexists(p)]
        changes = os.path.join(self.data, "changes")
        if os.path.isdir(changes):
            found += [os.path.join(changes, name) for name in os.listdir(changes)]
        found += [os.path.join(self.data, n) for n in os.listdir(self.data) if n.startswith(".installed.json.")]
        for lock in (os.path.join(self.data, "locks", PRODUCT + ".vst3.lock"), self.registry + ".lock"):
            if os.path.exists(lock):
                with open(lock, "rb") as handle:
                    try:
                        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    except BlockingIOError:
                        found.append(lock + " (held)")
        return found


RENAMES = "rename,renameat,renameat2"


def killed_run(home, verb, syscalls, count, copying=False):
    """Runs `varn-hub-cli VERB crash`, killed as the COUNTth call of SYSCALLS begins; with COPYING,
    the rename of the new bundle into place fails as across volumes."""
    traced, injected = syscalls, ["-e", "inject=%s:signal=SIGKILL:when=%d" % (syscalls, count)]
    if copying:
        traced += "," + RENAMES
        injected += ["-e", "inject=%s:error=EXDEV:when=%d" % (RENAMES, SWAP_RENAME)]
    done = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + traced, *injected,
                           home.cli, verb, SLUG], capture_output=True)
    return done.returncode


def check_run(home, verb, trees, phase):
    """The checks after one kill; answers what the kill left, in words."""
    entries = home.registry_entries()  # parses, or the run fails here
    if os.path.lexists(home.bundle):
        found = read_tree(home.bundle)
        assert found in (trees[OLD], trees[NEW]), "%s: the bundle is neither whole version" % phase
        left = "old" if found == trees[OLD] else "new"
    elif verb == "install":
        assert read_tree(home.aside) == trees[OLD], "%s: no bundle and no whole old one aside" % phase
        left = "old aside"
    else:
        left = "gone"
    assert entries.get("other") == "1.0", "%s: another plug-in's entry was lost" % phase

    # The hub looks again: cut-short changes are finished and the registry says what is on disk.
    home.run("list")
    entries = home.registry_entries()
    if os.path.lexists(home.bundle):
        version = OLD if read_tree(home.bundle) == trees[OLD] else NEW
        assert read_tree(home.bundle) == trees[version], "%s: bundle not whole after recovery" % phase
        assert entries.get(SLUG) == version, "%s: registry says %s, disk %s" % (phase, entries.get(SLUG), version)
        left += " -> %s, registry %s" % (version.replace(OLD, "old").replace(NEW, "new"), version)
        # An update, finished by itself or by the recovery, keeps the version it replaced, whole.
        if version == NEW:
            assert read_tree(home.previous) == trees[OLD], "%s: the replaced version was not kept whole" % phase
        else:
            assert not os.path.lexists(home.previous), "%s: a version was kept by an undone update" % phase
    else:
        assert verb == "remove", "%s: the bundle is gone after an install was killed" % phase
        assert SLUG not in entries, "%s: registry names a removed bundle" % phase
        left += " -> gone, no entry"

    # The next command succeeds and leaves nothing behind.
    home.run(verb, SLUG)
    if verb == "install":
        assert read_tree(home.bundle) == trees[NEW] and home.registry_entries()[SLUG] == NEW, phase
    else:
        assert not os.path.lexists(home.bundle) and SLUG not in home.registry_entries(), phase
    leftovers = home.leftovers()
    assert not leftovers, "%s: left behind %s" % (phase, leftovers)
    return left


def main():
    cli, service = sys.argv[1], sys.argv[2]
    if shutil.which("strace") is None:
        sys.exit("strace is needed (scripts/install-deps.sh installs it)")
    work = tempfile.mkdtemp(prefix="varn-kill-test.")
    server = None
    try:
        os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
        os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        os.environ["HOME"] = os.path.join(work, "home")
        os.makedirs(os.environ["HOME"])
        trees = {OLD: bundle_tree(OLD, 150), NEW: bundle_tree(NEW, 180)}
        database = os.path.join(work, "hub.db")
        quiet = {"stdout": subprocess.DEVNULL, "check": True}
        subprocess.run([service, "init", database], **quiet)
        subprocess.run([service, "seed-demo", database], **quiet)
        for version in (OLD, NEW):
            write_zip(os.path.join(work, version + ".zip"), trees[version])

        def add_build(version):
            subprocess.run([service, "add-build", database, "--slug", SLUG, "--name", "Crash Test",
                            "--product", PRODUCT, "--version", version, "--zip", os.path.join(work, version + ".zip"),
                            "--free"], **quiet)

        # The starting state: Crash 1.0.0 installed by the hub, and another plug-in's entry.
        add_build(OLD)
        server, base = start_service(service, database)
        os.environ["OMBREL_HUB_API_BASE"] = base
        done = subprocess.run([cli, "sign-in"], input=(EMAIL + "\n" + PASSWORD + "\n").encode(), capture_output=True)
        assert done.returncode == 0, done.stderr.decode()
        home = Home(cli)
        home.run("install", SLUG)
        entries = home.registry_entries()
        entries["other"] = "1.0"
        with open(home.registry, "w") as handle:
            json.dump(entries, handle, indent=2)
        start = os.path.join(work, "start")
        home.snapshot(start)
        server.terminate()
        server.wait()
        add_build(NEW)
        server, base = start_service(service, database)
        os.environ["OMBREL_HUB_API_BASE"] = base

        results = collections.Counter()
        killed = finished = copies_killed = 0
        runs = [("install", point, False) for point in INSTALL_POINTS]
        runs += [("install", point, True) for point in COPY_POINTS]
        runs += [("remove", point, False) for point in REMOVAL_POINTS]
        for verb, (phase, syscalls, count), copying in runs:
            home.restore(start)
            code = killed_run(home, verb, syscalls, count, copying)
            name = "%s at %s #%d" % (phase, syscalls.split(",")[0], count)
            if code in (-9, 137):
                killed += 1
                copies_killed += copying
            elif code == 0:
                finished += 1
            else:
                raise AssertionError("%s: the command ended with status %d" % (name, code))
            left = check_run(home, verb, trees, name)
            results[(verb, phase, left if code in (-9, 137) else "finished before its kill point")] += 1
    finally:
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)

    print("%d runs: %d killed, %d finished before their kill point; every check passed" % (
        killed + finished, killed, finished))
    print("bundle after the kill -> after the hub looked again, and the registry then")
    for (verb, phase, left), count in sorted(results.items()):
        print("  %-8s %-18s %3d  %s" % (verb, phase, count, left))
    assert killed >= 40, "only %d runs were killed" % killed
    # Only the copy makes these calls, so its runs are killed only when the swap really copied.
    assert copies_killed >= 8, "only %d runs of the copy were killed" % copies_killed


if __name__ == "__main__":
    main()
