// Test harness for the page: serves the real files of src/ on loopback, starts headless Chromium
// and puts a scripted stand-in for the shell's `window.hubShell` into every page.
import { after, before } from "node:test";
import { readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const pageDir = fileURLToPath(new URL("../src/", import.meta.url));
const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

/// Serves the files of the page folder by name; everything else is 404.
export async function startServer() {
  const server = http.createServer(async (request, response) => {
    const { pathname } = new URL(request.url, "http://127.0.0.1");
    const name = pathname === "/" ? "index.html" : pathname.slice(1);
    const type = contentTypes[path.extname(name)];
    if (!type || !/^[a-z0-9-]+\.[a-z]+$/.test(name)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(path.join(pageDir, name));
      response.writeHead(200, { "content-type": type, "cache-control": "no-store" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/// Debian's Chromium, headless. The launcher gives every run its own fresh temporary profile
/// (user-data dir), so no state carries over between runs.
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.VARN_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
    ],
  });
}

// Answers of the fake shell.
export const ok = (value) => ({ ok: true, value });
export const fail = (error) => ({ ok: false, error });
/// Keeps the call open until the test calls `call.release(answer)`.
export const hold = () => ({ hold: true });

/// Stands in for the native side. `script` maps a command name to one answer (used for every
/// call), to a list of answers (used in turn, the last one repeating), or to a function of the
/// arguments that returns an answer. Every call is recorded with its arguments.
export class FakeShell {
  constructor(script = {}) {
    this.script = { ...script };
    this.calls = [];
    this.listeners = new Set();
  }

  handle(command, args) {
    if (command === "__sync") return Promise.resolve(ok(null));
    const call = { command, args, unscripted: false };
    let planned = this.script[command];
    if (Array.isArray(planned)) planned = planned.length > 1 ? planned.shift() : planned[0];
    if (typeof planned === "function") planned = planned(args);
    if (planned === undefined) {
      call.unscripted = true;
      planned = fail(`no answer scripted for ${command}`);
    }
    const answer = planned.hold
      ? new Promise((resolve) => {
          call.release = resolve;
        })
      : Promise.resolve(planned);
    this.calls.push(call);
    for (const listener of this.listeners) listener();
    return answer;
  }

  commands() {
    return this.calls.map((call) => call.command);
  }

  callsOf(command) {
    return this.calls.filter((call) => call.command === command);
  }

  /// The `count`-th call of `command` (1-based), once it has arrived.
  waitForCall(command, count = 1, timeout = 20000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = this.callsOf(command)[count - 1];
        if (!found) return false;
        this.listeners.delete(check);
        clearTimeout(timer);
        resolve(found);
        return true;
      };
      const timer = setTimeout(() => {
        this.listeners.delete(check);
        reject(new Error(`call ${count} of ${command} did not arrive; calls: ${this.commands().join(", ")}`));
      }, timeout);
      this.listeners.add(check);
      check();
    });
  }
}

function installFakeShell() {
  // Bound late through the exposed function, so the order of the page's set-up does not matter.
  const invoke = (command, args) =>
    window.__fakeShellCall(command, args).then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error)));
  // Events from the app: each handler gets the payload, in the order the test sends them.
  const handlers = new Map();
  const listen = (name, handler) => {
    const forName = handlers.get(name) ?? new Set();
    handlers.set(name, forName);
    const registered = (payload) => handler(payload);
    forName.add(registered);
    return () => forName.delete(registered);
  };
  window.__fakeShellEmit = (name, payload) => {
    for (const handler of [...(handlers.get(name) ?? [])]) handler(payload);
  };
  Object.defineProperty(window, "hubShell", { value: Object.freeze({ invoke, listen }), enumerable: true });
  // Anything that runs hostile markup would show up here.
  window.__alerts = [];
  window.alert = (message) => window.__alerts.push(String(message));
}

// Keeps every text the page gives its live regions (#announce-status, #announce-alert), as
// "status: TEXT" or "alert: TEXT", from the document's start.
function recordAnnouncements() {
  window.__announced = [];
  const kinds = { "announce-status": "status", "announce-alert": "alert" };
  new MutationObserver((mutations) => {
    for (const mutation of mutations) {
      // The added text as it was set, even when the region changed again in the same task.
      const kind = kinds[mutation.target.id];
      const text = [...mutation.addedNodes].map((node) => node.textContent).join("");
      if (kind && mutation.addedNodes.length > 0) window.__announced.push(`${kind}: ${text}`);
    }
  }).observe(document, { childList: true, subtree: true });
}

/// What the page has announced since the document loaded.
export function announcements(page) {
  return page.evaluate(() => window.__announced);
}

const clockStart = new Date("2030-01-01T00:00:00Z");

/// A browser tab prepared for the app: the fake shell is put into every document it loads, and
/// what the document reports goes to the tab's current session. `timezoneId` sets the tab's local
/// time zone (the browser's own when not given), `deviceScaleFactor` its pixels per CSS pixel.
export async function openTab(browser, { clock = false, timezoneId, deviceScaleFactor } = {}) {
  const context = await browser.newContext({ ...(timezoneId ? { timezoneId } : {}), ...(deviceScaleFactor ? { deviceScaleFactor } : {}) });
  const page = await context.newPage();
  const tab = { context, page, session: null, clock };
  page.on("console", (message) => {
    // The browser's own lines about missing files (there is no icon file) are not the page's.
    if (message.type() === "error" && !message.text().startsWith("Failed to load resource"))
      tab.session?.consoleErrors.push(message.text());
  });
  page.on("pageerror", (error) => tab.session?.pageErrors.push(error));
  page.on("dialog", (dialog) => {
    tab.session?.dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  await page.exposeFunction("__fakeShellCall", (command, args) =>
    tab.session ? tab.session.shell.handle(command, args) : new Promise(() => {}),
  );
  await page.addInitScript(installFakeShell);
  await page.addInitScript(recordAnnouncements);
  if (clock) await page.clock.install({ time: clockStart });
  // "from start": the page's time stands still from its first line on, not only once loaded.
  if (clock === "from start") await page.clock.pauseAt(new Date(clockStart.getTime() + 1000));
  return tab;
}

/// Loads the app afresh in `tab` with a new fake shell that answers from `script`.
export async function loadApp(tab, origin, script, viewport = { width: 900, height: 660 }) {
  // Leave the previous document first, so none of its calls reaches the new shell.
  await tab.page.goto("about:blank");
  const session = {
    page: tab.page,
    shell: new FakeShell(script),
    consoleErrors: [],
    pageErrors: [],
    dialogs: [],
  };
  tab.session = session;
  await tab.page.setViewportSize(viewport);
  await tab.page.goto(`${origin}/index.html`);
  // From here on the page's time moves only when the test says so.
  if (tab.clock === true) await tab.page.clock.pauseAt(new Date(clockStart.getTime() + 86400000));
  return session;
}

/// Sends the app's event `name` with `payload` to the page's handlers, as the native side does.
export async function emit(session, name, payload) {
  await session.page.evaluate(([eventName, eventPayload]) => window.__fakeShellEmit(eventName, eventPayload), [name, payload]);
}

/// Returns once every command call that the page made so far has reached the fake shell.
export async function sync(session) {
  await session.page.evaluate(() => window.__fakeShellCall("__sync"));
}

/// Retries `check` (which throws on failure) until it passes or the deadline ends.
export async function eventually(check, timeout = 20000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

/// Shared browser, server and tab for one test file. `open(script, { viewport, clock, timezoneId })`
/// loads the app afresh; with `clock` it gets its own tab whose timers the test drives
/// (`page.clock`) once the page has loaded, or from its first line with `clock: "from start"`;
/// with `timezoneId` its own tab in that time zone.
export function useBrowser() {
  const env = { browser: null, server: null, tab: null, ownTabs: [] };
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
    env.tab = await openTab(env.browser);
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  env.open = async (script, { viewport, clock = false, timezoneId } = {}) => {
    let tab = env.tab;
    if (clock || timezoneId) {
      tab = await openTab(env.browser, { clock, timezoneId });
      env.ownTabs.push(tab);
    }
    return loadApp(tab, env.server.origin, script, viewport);
  };
  env.closeAll = async () => {
    const tabs = env.ownTabs.splice(0);
    await Promise.all(tabs.map((tab) => tab.context.close()));
  };
  return env;
}

/// What a user sees of the views, the banner and the list, read in one go.
export function readPage(page) {
  return page.evaluate(() => {
    const visible = (id) => {
      const node = document.getElementById(id);
      return !node.hidden && node.getClientRects().length > 0;
    };
    return {
      signin: visible("signin"),
      plugins: visible("plugins"),
      banner: visible("update-banner"),
      signinError: visible("signin-error") ? document.getElementById("signin-error").textContent : null,
      account: document.getElementById("account-email").textContent,
      updateText: document.getElementById("update-text").textContent,
      vst3Path: document.getElementById("vst3-path").textContent,
      activeTabs: [...document.querySelectorAll(".filter-tab.active")].map((tab) => tab.dataset.filter),
      rowNames: [...document.querySelectorAll("#plugin-list .row .name")].map((name) => name.firstChild.textContent),
      listText: document.getElementById("plugin-list").innerText,
    };
  });
}

/// Every row of the list as plain data.
export function readRows(page) {
  return page.$$eval("#plugin-list .row", (rows) =>
    rows.map((row) => {
      const name = row.querySelector(".name");
      const notes = row.querySelector(".notes");
      return {
        name: name.firstChild.textContent,
        badges: [...name.querySelectorAll(".badge")].map((badge) => `${badge.className}: ${badge.textContent}`),
        meta: row.querySelector(".meta").textContent,
        notes: notes ? notes.textContent : null,
        buttons: [...row.querySelectorAll(".actions button")].map((button) => ({
          text: button.textContent,
          className: button.className,
          disabled: button.disabled,
        })),
      };
    }),
  );
}

/// What a row shows of a running install or a failure: the status line, the bar (its shown
/// fraction, aria-valuenow and whether it is indeterminate), the failure text with its role, and
/// the buttons' labels (a spinner reads "spinner", a disabled button ends in " (off)").
export function readRowStatus(page, name) {
  return page.evaluate((rowName) => {
    const row = [...document.querySelectorAll("#plugin-list .row")].find((node) => node.querySelector(".name").firstChild.textContent === rowName);
    if (!row) return null;
    const bar = row.querySelector(".progress-bar");
    const fill = bar?.querySelector(".progress-fill");
    const failure = row.querySelector(".row-status.error");
    return {
      text: row.querySelector(".progress-text")?.textContent ?? null,
      bar: bar && {
        shown: bar.classList.contains("indeterminate") ? null : Math.round((fill.getBoundingClientRect().width / bar.getBoundingClientRect().width) * 1000) / 1000,
        valueNow: bar.getAttribute("aria-valuenow"),
      },
      failure: failure && { text: failure.textContent, role: failure.getAttribute("role") },
      buttons: [...row.querySelectorAll(".actions button")].map(
        (button) => (button.querySelector(".spinner") ? "spinner" : button.textContent) + (button.disabled ? " (off)" : ""),
      ),
    };
  }, name);
}

/// What an installed row shows of its upkeep: its badges, the upkeep buttons (" (off)" when
/// disabled, "spinner" for a spinner), what the last verify found, the main buttons, the removal's
/// Deletes line and the row's failure text.
export function readUpkeep(page, name) {
  return page.evaluate((rowName) => {
    const row = [...document.querySelectorAll("#plugin-list .row")].find((node) => node.querySelector(".name").firstChild.textContent === rowName);
    if (!row) return null;
    const label = (button) => (button.querySelector(".spinner") ? "spinner" : button.textContent) + (button.disabled ? " (off)" : "");
    return {
      badges: [...row.querySelectorAll(".name .badge")].map((badge) => badge.textContent),
      tools: [...row.querySelectorAll(".row-tools button")].map(label),
      note: row.querySelector(".row-tools .row-note:not(.deletes)")?.textContent ?? null,
      buttons: [...row.querySelectorAll(".actions button")].map(label),
      deletes: row.querySelector(".deletes")?.textContent ?? null,
      failure: row.querySelector(".row-status.error")?.textContent ?? null,
    };
  }, name);
}

// The lines of the list of files a verify found different on the row called `name`.
export function readChangedFiles(page, name) {
  return page.evaluate((rowName) => {
    const row = [...document.querySelectorAll("#plugin-list .row")].find((node) => node.querySelector(".name").firstChild.textContent === rowName);
    return [...(row?.querySelectorAll(".row-tools .changed-files li") ?? [])].map((line) => line.textContent);
  }, name);
}

// Sample records as the native side sends them.
export const account = { email: "ana@example.com", display_name: "Ana Berg" };

export function latest(version, extra = {}) {
  return { version, size: 0, sha256: "", release_notes: "", min_os: "", download_url: "", ...extra };
}

export function pluginView(slug, { state = "install", installed = null, isFree = false, pinned = false, version = "1.0.0", ...latestExtra } = {}) {
  return {
    slug,
    name: slug.toUpperCase(),
    product: `Varn ${slug}`,
    latest: state === "unavailable" ? null : latest(version, latestExtra),
    installed,
    state,
    is_free: isFree,
    pinned,
  };
}

// The argument the page passes with a row's command: the service's own fields of the row, nothing
// the page added to it.
export function pluginArgument(plugin) {
  return { plugin: { slug: plugin.slug, name: plugin.name, product: plugin.product, latest: plugin.latest } };
}

export function catalog(plugins, vst3Dir = "/home/ana/.local/share/Programs/Common/VST3") {
  return { account, plugins, vst3_dir: vst3Dir };
}

/// A script for a user who is already signed in, with no hub update published, nothing known of
/// the installed plug-ins' files and no catalogue kept for offline use.
export function signedIn(plugins = [], extra = {}) {
  return {
    restore_session: ok(account),
    fetch_catalog: ok(catalog(plugins)),
    installed_details: ok([]),
    cached_catalog: ok(null),
    check_for_update: ok(null),
    ...extra,
  };
}

/// An installed_details entry: the bundle folder (null when unknown), its size and the version kept
/// for rolling back, and whether that one is newer than the installed one.
export function details(slug, { version = "1.0.0", path = `/vst3/${slug}.vst3`, size = 1048576, files = 3, previous = null, previousSize = previous === null ? null : 1363149, previousIsNewer = false, keptBundle = null } = {}) {
  return { slug, version, path, size_bytes: size, files, previous, previous_size_bytes: previousSize, previous_is_newer: previousIsNewer, kept_bundle: keptBundle };
}

/// Opens the page signed in and waits until the first catalogue load and update check have run.
export async function openSignedIn(env, script, options) {
  const session = await env.open(script, options);
  await session.shell.waitForCall("check_for_update");
  await eventually(async () => {
    const shown = await readPage(session.page);
    if (!shown.plugins || shown.listText.includes("Loading…")) throw new Error("plug-in view not ready");
  });
  return session;
}
