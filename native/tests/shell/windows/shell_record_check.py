#!/usr/bin/env python3
"""Checks what the fake WebView2 runtime recorded of one run of the Windows shell under wine.

    shell_record_check.py full|sizes RUN_DIR --page-dir DIR --local-app-data PATH --app-data PATH
                          --dpi N --runtime-type N [--install SLUG --email ADDRESS]

RUN_DIR holds the runtime's record.jsonl and the bodies it was served (load-N/NAME). Prints one
line per group of checks, "ok: ..." or "FAIL: ...", and exits 1 when any group failed.
"""

import argparse
import json
import pathlib
import posixpath
import re
import sys

CONTENT_TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml"}
# The page's background (its --bg), opaque.
BACKGROUND = [255, 0x0E, 0x0F, 0x12]
# What a release build turns off; the mingw build here is RelWithDebInfo, so NDEBUG holds.
SETTINGS_OFF = [
    "AreDevToolsEnabled",
    "AreDefaultContextMenusEnabled",
    "IsZoomControlEnabled",
    "AreBrowserAcceleratorKeysEnabled",
]
# The install's phases in the order the command line's --json shows them.
INSTALL_PHASES = ["download", "verify", "extract", "place", "done"]
# Window sizes at 96 DPI, in logical pixels: the client area and the smallest one.
CLIENT = (900, 660)
MINIMUM_CLIENT = (760, 560)
# Lines that only a fault on one side or the other writes.
FAULTS = {
    "gave_up",
    "unexpected_call",
    "call_after_close",
    "called_off_ui_thread",
    "handler_failed",
    "timer_failed",
    "output_failed",
}


class Record:
    def __init__(self, run_dir):
        path = run_dir / "record.jsonl"
        self.lines = [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines() if line]
        for at, line in enumerate(self.lines):
            line["at"] = at

    def all(self, event, **fields):
        return [
            line
            for line in self.lines
            if line["event"] == event and all(line.get(k) == v for k, v in fields.items())
        ]

    def one(self, event, **fields):
        found = self.all(event, **fields)
        if len(found) != 1:
            raise AssertionError(f"{len(found)} '{event}' lines {fields or ''}, not one")
        return found[0]

    def at(self, event, **fields):
        """Where the first such line is; past the end when there is none."""
        found = self.all(event, **fields)
        return found[0]["at"] if found else len(self.lines)


def page_files(page_dir):
    """What a browser fetches to show index.html from the page's folder: the files the document
    names, and the modules the scripts import."""
    found = []
    queue = ["index.html"]
    while queue:
        name = queue.pop(0)
        if name in found:
            continue
        found.append(name)
        path = page_dir / name
        text = path.read_text(encoding="utf-8") if path.is_file() else ""
        if name.endswith(".html"):
            targets = re.findall(r'\s(?:src|href)="([^"#:/][^":]*)"', text)
        elif name.endswith(".js"):
            targets = re.findall(r'(?:\sfrom|^import)\s*["\'](\.\.?/[^"\']+)["\']', text, re.MULTILINE)
        else:
            targets = []
        queue += [posixpath.normpath(posixpath.join(posixpath.dirname(name), target)) for target in targets]
    return found


def scale(size, dpi):
    return [round(n * dpi / 96) for n in size]


def check_start(record, args):
    environment = record.one("environment")
    folder = args.local_app_data + "\\com.ombrel.varnhub\\WebView"
    if environment["user_data_folder"] != folder:
        yield f"the user data folder is {environment['user_data_folder']!r}, not {folder!r}"
    if environment["runtime_type"] != args.runtime_type:
        yield f"the runtime was told it is of type {environment['runtime_type']}, not {args.runtime_type}"
    if not isinstance(environment["options"], dict):
        yield "the environment was started without options"
    controller = record.one("create_controller")
    if not controller["parent_is_window"]:
        yield "the controller's parent is not a window"
    if controller["at"] < environment["at"]:
        yield "the controller was asked for before the environment"


def check_before_navigation(record, args):
    navigate = record.at("navigate")
    backgrounds = [line for line in record.all("background") if line["at"] < navigate]
    if not backgrounds or backgrounds[-1]["argb"] != BACKGROUND:
        yield f"the background before the first Navigate is {backgrounds[-1:]}, not {BACKGROUND}"
    settings = {line["name"]: line["value"] for line in record.all("setting") if line["at"] < navigate}
    for name in SETTINGS_OFF:
        if settings.get(name) is not False:
            yield f"{name} is {settings.get(name, 'never set')} before the first Navigate, not off"
    for name in ("IsScriptEnabled", "IsWebMessageEnabled"):
        if settings.get(name) is False:
            yield f"{name} was turned off"
    scripts = [line for line in record.all("document_script") if line["at"] < navigate]
    if len(scripts) != 1:
        yield f"{len(scripts)} scripts were added at document creation before Navigate, not one"
    elif "window.chrome.webview.postMessage(" not in scripts[0]["text"] or "hubShell" not in scripts[0]["text"]:
        yield "the script added at document creation does not post through window.chrome.webview.postMessage"
    filters = [line for line in record.all("filter") if line["at"] < navigate]
    origin = record.one("navigate")["origin"]
    if [(line["uri"], line["context"]) for line in filters] != [(origin + "*", 0)]:
        yield f"the filters before Navigate are {filters}, not the page's origin {origin}* for every context"


def check_page_served(record, args, load):
    navigate = record.one("navigate")
    origin = navigate["origin"]
    if not navigate["uri"].startswith("https://") or navigate["uri"] != origin + "index.html":
        yield f"the page is {navigate['uri']}, not index.html on an https origin"
    navigation = record.one("navigation", load=load)
    if navigation["cancelled"]:
        yield f"the shell cancelled the navigation to its own page {navigation['uri']}"
    served = {line["uri"]: line for line in record.all("served", load=load)}
    names = page_files(args.page_dir)
    wanted = {origin + name for name in names}
    if set(served) != wanted:
        lacking = sorted(uri.removeprefix(origin) for uri in wanted - set(served))
        extra = sorted(uri.removeprefix(origin) for uri in set(served) - wanted)
        yield f"load {load} did not request {lacking or 'nothing'} and requested {extra or 'nothing'} besides"
    for name in names:
        line = served.get(origin + name)
        content_type = CONTENT_TYPES.get(posixpath.splitext(name)[1])
        if line is None:
            continue
        if line.get("status") != 200 or line.get("content_type") != content_type:
            yield f"{name} came with {line.get('status') or line.get('response')} {line.get('content_type')!r}"
            continue
        body = (args.run_dir / line["file"]).read_bytes()
        if body != (args.page_dir / name).read_bytes():
            yield f"{name} as served ({len(body)} bytes) differs from src/{name}"
    record.one("page_loaded", load=load, cancelled=False)


def check_refusals(record, args):
    for line in record.all("foreign_navigation"):
        if not line["cancelled"]:
            yield f"the navigation to {line['uri']} went ahead"
    if len(record.all("foreign_navigation")) != 2:
        yield "the foreign navigations were not all tried"
    window = record.one("new_window")
    if not window["handled"] or window["new_window_given"]:
        yield f"a new window request came back {window}, not handled with no window"


def settle(record, id, after=-1):
    found = [line for line in record.all("settle", id=id) if line["at"] > after]
    if not found:
        raise AssertionError(f"call {id} was never settled")
    return found[0]


def check_paths_info(record, args):
    answer = settle(record, 1)
    if not answer["ok"]:
        yield f"paths_info failed: {answer['value']}"
        return
    vst3 = args.local_app_data + "\\Programs\\Common\\VST3"
    data = args.app_data + "\\VARN Hub"
    if answer["value"].get("vst3_dir") != vst3 or answer["value"].get("data_dir") != data:
        yield f"paths_info names {answer['value'].get('vst3_dir')!r} and {answer['value'].get('data_dir')!r}"


def check_foreign_message(record, args):
    if record.all("settle", id=2):
        yield "the shell answered a message from another origin"
    if record.at("settle", id=3) >= len(record.lines):
        yield "no call after the foreign message was answered, so its being dropped shows nothing"


def check_session(record, args):
    signed_in = settle(record, 3)
    if not signed_in["ok"] or signed_in["value"].get("email") != args.email:
        yield f"sign_in came back {signed_in['ok']} {signed_in['value']}"
    catalog = settle(record, 4)
    if not catalog["ok"]:
        yield f"fetch_catalog failed: {catalog['value']}"
    row = record.one("install_row")["plugin"]
    if not row or row.get("slug") != args.install:
        yield f"the catalogue has no row {args.install}"


def check_install(record, args):
    sent = [line for line in record.all("web_message") if json.loads(line["text"])["command"] == "install_plugin"]
    if len(sent) != 1:
        raise AssertionError(f"{len(sent)} install_plugin calls were made, not one")
    answer = settle(record, 5, sent[0]["at"])
    if not answer["ok"]:
        yield f"install_plugin failed: {answer['value']}"
    version = record.one("install_row")["plugin"]["latest"]["version"]
    if answer["value"] != version:
        yield f"install_plugin answered {answer['value']!r}, not the version {version!r}"
    events = [line for line in record.all("emit", name="install_progress") if line["at"] > sent[0]["at"]]
    late = [line for line in events if line["at"] > answer["at"]]
    if late:
        yield f"{len(late)} progress events came after the call was settled"
    phases = []
    for line in events:
        if line["payload"].get("slug") != args.install:
            yield f"a progress event names {line['payload'].get('slug')}"
        if not phases or phases[-1] != line["payload"].get("phase"):
            phases.append(line["payload"].get("phase"))
    if phases != INSTALL_PHASES:
        yield f"the progress went through {phases}, not {INSTALL_PHASES}"


def check_reload(record, args):
    failed = record.at("step", name="renderer crash")
    reload = record.one("reload")
    if reload["at"] < failed:
        yield "the page was reloaded before the renderer failed"
    yield from check_page_served(record, args, 2)
    after = settle(record, 1, reload["at"])
    if not after["ok"]:
        yield f"paths_info after the reload failed: {after['value']}"


def check_window(record, args):
    window = record.one("window")
    client = scale(CLIENT, args.dpi)
    minimum = scale(MINIMUM_CLIENT, args.dpi)
    if window["dpi"] != args.dpi:
        yield f"GetDpiForWindow says {window['dpi']}, not {args.dpi}"
    if window["awareness"] != 2:
        yield f"the window's DPI awareness is {window['awareness']}, not per monitor (2)"
    if window["client"] != client:
        yield f"the client area is {window['client']}, not {client}"
    if window["min_client"] != minimum:
        yield f"the smallest client area is {window['min_client']}, not {minimum}"
    if not window["visible"] or window["title"] != "VARN Hub":
        yield f"the window is {'shown' if window['visible'] else 'hidden'} with the title {window['title']!r}"
    bounds = [line for line in record.all("bounds") if line["at"] < window["at"]]
    if not bounds or bounds[-1]["rect"] != [0, 0] + client:
        yield f"the web view's bounds are {bounds[-1:]}, not the client area"


def check_end(record, args):
    faults = [line for line in record.lines if line["event"] in FAULTS]
    if faults:
        yield f"faults recorded: {faults[:5]}"
    scripts = record.all("settle") + record.all("emit") + record.all("script")
    if any(not line["ascii"] for line in scripts):
        yield "a script the shell ran holds more than ASCII"
    closing = record.one("close_posted")
    closes = record.all("controller_close")
    if len(closes) != 1 or closes[0]["at"] < closing["at"]:
        yield f"the controller was closed {len(closes)} times, not once after the window was asked to close"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["full", "sizes"])
    parser.add_argument("run_dir", type=pathlib.Path)
    parser.add_argument("--page-dir", type=pathlib.Path, required=True)
    parser.add_argument("--local-app-data", required=True)
    parser.add_argument("--app-data", required=True)
    parser.add_argument("--dpi", type=int, required=True)
    parser.add_argument("--runtime-type", type=int, required=True)
    parser.add_argument("--install", default="")
    parser.add_argument("--email", default="")
    args = parser.parse_args()

    groups = [
        ("the environment and the controller", check_start),
        ("the background, settings, filter and bridge script before the first navigation", check_before_navigation),
        ("the page's files as served, byte for byte", lambda r, a: check_page_served(r, a, 1)),
        (f"the window at {args.dpi} DPI", check_window),
    ]
    if args.scenario == "full":
        groups += [
            ("foreign navigations and new windows refused", check_refusals),
            ("paths_info names the Windows folders", check_paths_info),
            ("a message from another origin is dropped", check_foreign_message),
            ("sign_in and fetch_catalog", check_session),
            ("install_plugin's progress, then its answer", check_install),
            ("a crashed page is reloaded and served again", check_reload),
        ]
    groups.append(("no fault, ASCII scripts, closed once", check_end))

    try:
        record = Record(args.run_dir)
    except (OSError, ValueError) as error:
        print(f"FAIL: no record of the run: {error}")
        return 1
    failures = 0
    for name, check in groups:
        try:
            problems = list(check(record, args))
        except (AssertionError, KeyError, TypeError, ValueError, OSError) as error:
            problems = [f"{type(error).__name__}: {error}"]
        if problems:
            failures += 1
            print(f"FAIL: {name}: " + "; ".join(problems))
        else:
            print(f"ok: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
