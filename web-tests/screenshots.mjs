// Renders every view of the page with the fake shell into screenshots/, at the window's default
// size and at its minimum, for a look by eye. Run: node screenshots.mjs
import { mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import {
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

const outDir = fileURLToPath(new URL("./screenshots/", import.meta.url));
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
  {
    name: "banner",
    script: signedIn(everyKind, {
      restore_session: ok({ email: "a.very.long.address.for.testing@example-studio.com", display_name: "" }),
      check_for_update: ok(update),
    }),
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

const server = await startServer();
const browser = await launchBrowser();
try {
  await mkdir(outDir, { recursive: true });
  const tab = await openTab(browser);
  for (const size of sizes) {
    for (const scene of scenes) {
      const session = await loadApp(tab, server.origin, scene.script, size);
      const { page } = session;
      if (scene.act) {
        await session.shell.waitForCall("restore_session");
        await scene.act(page);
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
      const file = `${outDir}${scene.name}-${size.width}x${size.height}.png`;
      await page.screenshot({ path: file });
      if (session.pageErrors.length) throw session.pageErrors[0];
      console.log(file);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
