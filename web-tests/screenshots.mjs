// Renders every view of the page with the fake shell, at the window's default size and at its
// minimum, for a look by eye; the keyboard's focus ring on a few of them; and the smallest window
// at 200 % zoom (zoom200-*.png, the whole scrolled page). Run: node screenshots.mjs [folder]
// [scene...]; without a folder the images go into screenshots/ here, and named scenes render
// only those.
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  catalog,
  details,
  emit,
  eventually,
  fail,
  hold,
  latest,
  launchBrowser,
  loadApp,
  ok,
  openTab,
  readPage,
  signedIn,
  startServer,
} from "./harness.mjs";

const outDir = process.argv[2] ? path.resolve(process.argv[2]) : fileURLToPath(new URL("./screenshots/", import.meta.url));
const onlyScenes = process.argv.slice(3);
const chosen = (name) => onlyScenes.length === 0 || onlyScenes.includes(name);
const sizes = [
  { width: 900, height: 660 },
  { width: 760, height: 560 },
];

const everyKind = [
  {
    slug: "drift",
    name: "Drift",
    product: "Varn Drift",
    latest: latest("1.2.0", { size: 48234496, min_os: "Windows 10" }),
    installed: null,
    state: "install",
    is_free: true,
  },
  {
    slug: "haze",
    name: "Haze",
    product: "Varn Haze",
    latest: latest("2.0.1", { size: 1310720 }),
    installed: "2.0.1",
    state: "current",
    is_free: false,
  },
  {
    slug: "pulse",
    name: "Pulse",
    product: "Varn Pulse",
    latest: latest("1.1.0", {
      size: 22020096,
      min_os: "Windows 10 21H2",
      release_notes: "Faster start-up.\nNew presets:\n  - Dusk\n  - Ember",
    }),
    installed: "1.0.3",
    state: "update",
    is_free: true,
  },
  {
    slug: "ghost",
    name: "Ghost",
    product: "Varn Ghost",
    latest: null,
    installed: "0.9.0",
    state: "unavailable",
    is_free: false,
  },
  {
    slug: "long",
    name: "Varn Spectral Multiband Transient Designer and Harmonic Exciter Deluxe Edition with a Name That Never Ends",
    product: "Varn Long",
    latest: latest("3.14.159", { size: 104857600, min_os: "Windows 10 version 22H2 or later, 64-bit only, with AVX2" }),
    installed: null,
    state: "install",
    is_free: false,
  },
  {
    slug: "mist",
    name: "Mist",
    product: "Varn Mist",
    latest: null,
    installed: null,
    state: "unavailable",
    is_free: true,
  },
];

// Rows for the install states: one with notes and Remove, one that wraps and a plain one, in
// that order, so the two that ask most of the layout show at the small size too.
const installing = [everyKind[2], everyKind[4], everyKind[0]];
const installingNames = ["Pulse", "Varn Spectral", "Drift"];
const MiB = 1048576;

async function clickMain(page, names) {
  for (const name of names) await page.locator(".row", { hasText: name }).locator(".actions .action").first().click();
}

// Starts the installs of every row in `installing` and sends each the events `events` gives for
// its size (and its slug), one round of events a second of the page's clock.
function progressScene(name, events) {
  return {
    name,
    clock: true,
    script: signedIn(installing, { install_plugin: hold() }),
    act: async (page, session) => {
      await clickMain(page, installingNames);
      await session.shell.waitForCall("install_plugin", installing.length);
      const rounds = installing.map((plugin) => events(plugin.latest.size, plugin.slug));
      for (let round = 0; round < rounds[0].length; round++) {
        await page.clock.runFor(1000);
        for (const [index, plugin] of installing.entries()) {
          const [phase, done, total] = rounds[index][round];
          await emit(session, "install_progress", { slug: plugin.slug, phase, done, total });
        }
      }
    },
    ready: (shown) => shown.rowNames.length === installing.length,
  };
}

// An installed library: two updates, versions kept for rolling back, and a plug-in installed
// before file records were kept (its folder unknown).
const library = [
  everyKind[0],
  { ...everyKind[1], installed: "2.0.1" },
  everyKind[2],
  { ...everyKind[4], installed: "3.14.100", state: "update" },
  everyKind[3],
];
const vst3 = "C:\\Users\\Ana\\AppData\\Local\\Programs\\Common\\VST3\\";
const libraryDetails = [
  details("haze", { version: "2.0.1", path: vst3 + "Varn Haze.vst3", size: 327574323, previous: "2.0.0" }),
  details("pulse", { version: "1.0.3", path: vst3 + "Varn Pulse.vst3", size: 22020096 }),
  details("long", { version: "3.14.100", path: vst3 + "Varn Spectral Multiband Transient Designer.vst3", size: 104857600, previous: "3.14.99" }),
  details("ghost", { version: "0.9.0", path: null, size: 0 }),
];
// The library after Haze was rolled back from 2.0.1, which pinned it: the kept 2.0.1 is the newer
// version, so it is offered as a restore, and Update all counts only the unpinned update.
const pinnedLibrary = library.map((plugin) => (plugin.slug === "haze" ? { ...plugin, installed: "2.0.0", state: "update", pinned: true } : plugin));
const pinnedDetails = libraryDetails.map((entry) =>
  entry.slug === "haze" ? { ...entry, version: "2.0.0", previous: "2.0.1", previous_is_newer: true } : entry,
);
const libraryScript = (extra = {}) => signedIn(library, { installed_details: ok(libraryDetails), ...extra });
const verdicts = {
  haze: { status: "modified", changed: ["Contents/x86_64-win/Varn Haze.vst3"], missing: ["Contents/Resources/moduleinfo.json"], added: [] },
  long: { status: "missing", changed: [], missing: ["Contents/x86_64-win/Varn Long.vst3"], added: [] },
  pulse: { status: "ok", changed: [], missing: [], added: [] },
  ghost: { status: "unrecorded", changed: [], missing: [], added: [] },
};
const libraryNames = ["Haze", "Pulse", "Varn Spectral", "Ghost"];

function rowButton(page, name, text) {
  return page.locator(".row", { hasText: name }).locator("button", { hasText: text });
}

// Presses Tab until the focus is on the button named `name`, as a keyboard user would.
async function tabTo(page, name) {
  await page.getByRole("button", { name, exact: true }).waitFor();
  for (let step = 0; step < 40; step++) {
    await page.keyboard.press("Tab");
    if (await page.evaluate((label) => (document.activeElement.getAttribute("aria-label") ?? document.activeElement.textContent) === label, name)) return;
  }
  throw new Error(`Tab never reached ${name}`);
}

const failures = {
  drift: "Downloaded file failed its integrity check.",
  long:
    "error sending request for url (https://hub.example.com/api/hub/download/varn-spectral-multiband-3.14.159-win64.zip): " +
    "operation timed out",
};
const update = {
  version: "0.3.0",
  notes: "Installs resume after a lost connection.",
  download_url: "https://example.com/hub",
  sha256: "",
  published_at: "",
};

const scenes = [
  {
    name: "signin",
    script: { restore_session: ok(null) },
    ready: (shown) => shown.signin,
  },
  {
    name: "signin-error",
    script: { restore_session: ok(null), sign_in: fail("Invalid e-mail or password.") },
    act: async (page) => {
      await page.fill("#email", "ana@example.com");
      await page.fill("#password", "wrong");
      await page.click("#signin-btn");
    },
    ready: (shown) => shown.signinError !== null,
  },
  {
    name: "list",
    script: signedIn(everyKind),
    ready: (shown) => shown.rowNames.length === everyKind.length,
  },
  {
    name: "list-busy",
    script: signedIn(everyKind, { install_plugin: hold() }),
    act: async (page) => {
      await page.locator(".row", { hasText: "Drift" }).locator("button", { hasText: "Install" }).click();
      await page.locator(".row", { hasText: "Haze" }).locator("button", { hasText: "Remove" }).click();
    },
    ready: (shown) => shown.rowNames.length === everyKind.length,
  },
  progressScene("install-download", (size) => [
    ["download", 4.2 * MiB, size],
    ["download", 12.3 * MiB, size],
  ]),
  progressScene("install-download-nosize", () => [
    ["download", 4.2 * MiB, null],
    ["download", 12.3 * MiB, null],
  ]),
  // Pulse gets nothing more after 9.3 MB and Drift nothing after its head, while the long one
  // goes on: the native side repeats a stalled download's progress once a second.
  progressScene("install-stalled", (size, slug) =>
    Array.from({ length: 8 }, (_, second) => {
      if (slug === "pulse") return ["download", 9.3 * MiB, size];
      if (slug === "drift") return ["download", 0, size];
      return ["download", (4 + 3 * second) * MiB, size];
    }),
  ),
  progressScene("install-verify", (size) => [["verify", size * 0.4, size]]),
  progressScene("install-unpack", (size) => [["extract", size * 0.63, size]]),
  progressScene("install-place", () => [["place", 0, null]]),
  {
    name: "row-failed",
    script: signedIn(installing, {
      install_plugin: (args) => fail(failures[args.plugin.slug] ?? "Install failed."),
      uninstall_plugin: fail("Access is denied. (os error 5)"),
    }),
    act: async (page) => {
      await clickMain(page, ["Drift", "Varn Spectral"]);
      const pulse = page.locator(".row", { hasText: "Pulse" });
      await pulse.locator("button", { hasText: "Remove" }).click();
      await pulse.locator("button", { hasText: "Sure?" }).click();
    },
    ready: (shown) => (shown.listText.match(/failed its integrity|Access is denied|timed out/g) ?? []).length === 3,
  },
  {
    name: "row-unreachable",
    script: signedIn(installing, {
      install_plugin: (args) =>
        fail(
          {
            pulse: "error decoding response body: connection closed before message completed",
            long: failures.long,
          }[args.plugin.slug] ?? failures.drift,
        ),
    }),
    act: async (page) => {
      await clickMain(page, installingNames);
      await page.getByText("failed its integrity check").waitFor();
      // The clicks scrolled down to the last row; the list is seen from its top.
      await page.locator(".row").first().evaluate((row) => row.scrollIntoView({ block: "start" }));
    },
    ready: (shown) => (shown.listText.match(/Can't reach the VARN service/g) ?? []).length === 2 && shown.listText.includes("integrity"),
  },
  {
    name: "row-cancelled",
    script: signedIn(installing, { install_plugin: hold(), cancel_install: ok(true) }),
    act: async (page, session) => {
      await clickMain(page, ["Drift", "Pulse"]);
      const drift = await session.shell.waitForCall("install_plugin", 1);
      await session.shell.waitForCall("install_plugin", 2);
      await emit(session, "install_progress", { slug: "drift", phase: "download", done: 9 * MiB, total: 48234496 });
      await emit(session, "install_progress", { slug: "pulse", phase: "download", done: 3 * MiB, total: 22020096 });
      await page.locator(".row", { hasText: "Drift" }).locator("button", { hasText: "Cancel" }).click();
      await page.locator(".row", { hasText: "Pulse" }).locator("button", { hasText: "Cancel" }).click();
      await session.shell.waitForCall("cancel_install", 2);
      drift.release(fail("Install cancelled."));
    },
    ready: (shown) => shown.listText.includes("Install cancelled."),
  },
  {
    name: "update-all",
    script: libraryScript(),
    ready: (shown) => shown.rowNames.length === library.length,
  },
  {
    name: "update-all-running",
    script: libraryScript({ update_all: hold() }),
    act: async (page, session) => {
      await page.click("#update-all-btn");
      await session.shell.waitForCall("update_all");
      await emit(session, "install_progress", { slug: "pulse", phase: "download", done: 9 * MiB, total: 22020096 });
    },
    ready: (shown) => shown.listText.includes("Downloading"),
  },
  {
    name: "rollback",
    script: libraryScript({ rollback_plugin: hold() }),
    act: async (page) => {
      await rowButton(page, "Haze", "Roll back to").click();
    },
    ready: (shown) => shown.listText.includes("Rolling back…"),
  },
  {
    name: "pinned-row",
    script: signedIn(pinnedLibrary, { installed_details: ok(pinnedDetails) }),
    ready: (shown) => shown.listText.includes("Pinned at 2.0.0"),
  },
  {
    name: "modified",
    script: libraryScript({ verify_plugin: (args) => ok(verdicts[args.plugin.slug]) }),
    act: async (page) => {
      for (const name of libraryNames) await rowButton(page, name, "Verify").click();
      // The clicks scrolled down to the last row; the Modified rows are the ones to see.
      await rowButton(page, "Haze", "Repair").evaluate((button) => button.closest(".row").scrollIntoView({ block: "start" }));
    },
    ready: (shown) => (shown.listText.match(/Files differ|folder is missing|all files match|nothing to compare/g) ?? []).length === 4,
  },
  {
    name: "remove-confirm",
    clock: true,
    script: libraryScript(),
    act: async (page) => {
      await rowButton(page, "Haze", "Remove").click();
      await rowButton(page, "Varn Spectral", "Remove").click();
    },
    ready: (shown) => (shown.listText.match(/Deletes/g) ?? []).length === 2,
  },
  {
    name: "offline",
    script: libraryScript({
      fetch_catalog: fail("error sending request for url (https://hub.example.com/api/hub/catalog?platform=win)"),
      cached_catalog: ok({ fetched_at: "2026-12-17T14:02:05Z", catalog: catalog(library, "C:\\Users\\Ana\\AppData\\Local\\Programs\\Common\\VST3") }),
    }),
    ready: (shown) => shown.rowNames.length === library.length,
  },
  {
    name: "banner",
    script: signedIn(everyKind, {
      restore_session: ok({ email: "a.very.long.address.for.testing@example-studio.com", display_name: "" }),
      check_for_update: ok(update),
    }),
    ready: (shown) => shown.banner && shown.rowNames.length > 0,
  },
  {
    name: "focus-signin",
    script: { restore_session: ok(null) },
    act: (page) => tabTo(page, "Sign in"),
    ready: (shown) => shown.signin,
  },
  {
    name: "focus-banner",
    script: signedIn(everyKind, { check_for_update: ok(update) }),
    act: (page) => tabTo(page, "Download update"),
    ready: (shown) => shown.banner && shown.rowNames.length > 0,
  },
  {
    name: "focus-row",
    script: signedIn(everyKind, { check_for_update: ok(update) }),
    act: (page) => tabTo(page, "Install Drift"),
    ready: (shown) => shown.banner && shown.rowNames.length > 0,
  },
  {
    name: "empty",
    script: signedIn([]),
    ready: (shown) => shown.listText.includes("No plugins"),
  },
  {
    name: "error",
    script: {
      ...signedIn([]),
      fetch_catalog: fail(
        "error sending request for url (https://hub.example.com/api/hub/catalog?platform=win): " +
          "client error (Connect): tcp connect error: Connection refused (os error 111)",
      ),
    },
    ready: (shown) => shown.listText.includes("Could not load plugins"),
  },
];

// The smallest window (760 × 560) at 200 % lays out as 380 × 280 CSS pixels.
const zoomed = { width: 380, height: 280 };
const zoomScenes = ["signin-error", "banner", "list-busy", "remove-confirm", "offline", "error"];

// Renders `scene` at `size` in `tab` (or a tab of its own with a driven clock, made by `clockTab`)
// into `file`.
async function shoot(scene, size, tab, clockTab, file, fullPage) {
  // The install scenes drive the page's clock in a tab of their own, so the download speed
  // comes out the same on every run.
  const sceneTab = scene.clock ? await clockTab() : tab;
  const session = await loadApp(sceneTab, server.origin, scene.script, size);
  const { page } = session;
  if (scene.act) {
    await session.shell.waitForCall("restore_session");
    await scene.act(page, session);
  }
  await eventually(async () => {
    if (!scene.ready(await readPage(page))) throw new Error(`${scene.name} not ready`);
  });
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([...document.images].map((image) => image.decode().catch(() => {})));
  });
  // Let the filter and spinner settle on a frame.
  await page.waitForTimeout(300);
  await page.screenshot({ path: file, fullPage });
  if (sceneTab !== tab) await sceneTab.context.close();
  if (session.pageErrors.length) throw session.pageErrors[0];
  console.log(file);
}

const server = await startServer();
const browser = await launchBrowser();
try {
  await mkdir(outDir, { recursive: true });
  const tab = await openTab(browser);
  for (const size of sizes) {
    for (const scene of scenes.filter((candidate) => chosen(candidate.name))) {
      const file = path.join(outDir, `${scene.name}-${size.width}x${size.height}.png`);
      await shoot(scene, size, tab, () => openTab(browser, { clock: true }), file, false);
    }
  }
  const zoomTab = await openTab(browser, { deviceScaleFactor: 2 });
  for (const name of zoomScenes.filter(chosen)) {
    const scene = scenes.find((candidate) => candidate.name === name);
    const file = path.join(outDir, `zoom200-${name}.png`);
    await shoot(scene, zoomed, zoomTab, () => openTab(browser, { clock: true, deviceScaleFactor: 2 }), file, true);
  }
} finally {
  await browser.close();
  await server.close();
}
