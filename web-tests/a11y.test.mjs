// Accessibility: axe-core on every view, what the page tells screen readers and when, the names of
// the row buttons, the focus ring, the layout at 200 % zoom and stillness under reduced motion.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { afterEach, describe, test } from "node:test";
import { account, announcements, catalog, details, emit, eventually, fail, hold, latest, ok, openSignedIn, readPage, signedIn, sync, useBrowser } from "./harness.mjs";

const env = useBrowser();
afterEach(() => env.closeAll());

const axeSource = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Contrast cases that the page's look sets: white text on the accent colour (#fff on #ff5a2c).
// Large text would pass at 3:1; these labels are 11 to 14 px. Each entry names the rule, the
// elements and the ratio axe measures, so a case that gets worse fails.
const allowed = [
  { rule: "color-contrast", selector: "#signin-btn", ratio: 3.11 },
  { rule: "color-contrast", selector: ".filter-tab.active", ratio: 3.11 },
  { rule: "color-contrast", selector: "#update-all-btn", ratio: 3.11 },
  { rule: "color-contrast", selector: ".actions > .action:not(.secondary)", ratio: 3.11 },
  { rule: "color-contrast", selector: ".load-error > button", ratio: 3.11 },
];

const drift = { slug: "drift", name: "Drift Chorus", product: "Varn Drift", latest: latest("2.1.0", { size: 48234496 }), installed: null, state: "install", is_free: true };
const haze = { slug: "haze", name: "Haze", product: "Varn Haze", latest: latest("2.1.0", { release_notes: "Less noise." }), installed: "2.1.0", state: "current", is_free: false };
const pulse = { slug: "pulse", name: "Pulse", product: "Varn Pulse", latest: latest("1.1.0"), installed: "1.0.0", state: "update", is_free: true };
const ghost = { slug: "ghost", name: "Ghost", product: "Varn Ghost", latest: null, installed: null, state: "unavailable", is_free: false };
const plugins = [drift, haze, pulse, ghost];
const kept = [details("haze", { previous: "2.0.0", path: "/vst3/Haze.vst3", size: 327574323 }), details("pulse")];
const release = { version: "0.3.0", notes: "Faster installs.", download_url: "https://example.com/hub", sha256: "", published_at: "" };
const connection = "error sending request for url (https://hub.example.com/api/hub/catalog?platform=win)";
const library = (extra = {}) => signedIn(plugins, { installed_details: ok(kept), ...extra });

function row(page, name) {
  return page.locator(".row", { has: page.locator(".name", { hasText: name }) });
}

// Every view, as a user reaches it.
const views = [
  { name: "sign-in", open: (open) => open({ restore_session: ok(null) }), ready: (shown) => shown.signin },
  {
    name: "sign-in refused",
    open: async (open) => {
      const session = await open({ restore_session: ok(null), sign_in: fail("Invalid e-mail or password.") });
      await session.shell.waitForCall("restore_session");
      await session.page.fill("#email", "ana@example.com");
      await session.page.fill("#password", "wrong");
      await session.page.press("#password", "Enter");
      return session;
    },
    ready: (shown) => shown.signinError !== null,
  },
  { name: "loading", open: (open) => open(library({ fetch_catalog: hold() })), ready: (shown) => shown.listText === "Loading…" },
  { name: "list", open: (open) => open(library()), ready: (shown) => shown.rowNames.length === plugins.length },
  { name: "load error", open: (open) => open(library({ fetch_catalog: fail("Service answered 503") })), ready: (shown) => shown.listText.includes("Could not") },
  { name: "update banner", open: (open) => open(library({ check_for_update: ok(release) })), ready: (shown) => shown.banner && shown.rowNames.length > 0 },
  {
    name: "busy row",
    open: async (open) => {
      const session = await open(library({ install_plugin: hold() }));
      await row(session.page, "Drift Chorus").getByRole("button", { name: "Install Drift Chorus" }).click();
      await emit(session, "install_progress", { slug: "drift", phase: "download", done: 1048576, total: 48234496 });
      return session;
    },
    ready: (shown) => shown.listText.includes("Downloading"),
  },
  {
    name: "removal question",
    clock: true,
    open: async (open) => {
      const session = await open(library());
      await row(session.page, "Haze").getByRole("button", { name: "Remove Haze" }).click();
      return session;
    },
    ready: (shown) => shown.listText.includes("Deletes"),
  },
  {
    name: "row tasks",
    open: async (open) => {
      const session = await open(library({ rollback_plugin: hold(), uninstall_plugin: hold() }));
      const { page } = session;
      await row(page, "Haze").getByRole("button", { name: "Roll back to 2.0.0 for Haze" }).click();
      await row(page, "Pulse").getByRole("button", { name: "Remove Pulse" }).click();
      await row(page, "Pulse").getByRole("button", { name: "Sure? Remove Pulse" }).click();
      return session;
    },
    ready: (shown) => shown.listText.includes("Rolling back…") && shown.listText.includes("Removing…"),
  },
  {
    name: "signing in",
    open: async (open) => {
      const session = await open({ restore_session: ok(null), sign_in: hold() });
      await session.shell.waitForCall("restore_session");
      await session.page.fill("#email", "ana@example.com");
      await session.page.fill("#password", "secret");
      await session.page.press("#password", "Enter");
      return session;
    },
    ready: (shown) => shown.signin,
  },
  {
    name: "sign-in unreachable",
    open: async (open) => {
      const session = await open({ restore_session: ok(null), sign_in: fail(connection) });
      await session.shell.waitForCall("restore_session");
      await session.page.fill("#email", "ana@example.com");
      await session.page.fill("#password", "secret");
      await session.page.press("#password", "Enter");
      return session;
    },
    ready: (shown) => shown.signinError !== null,
  },
  {
    name: "stalled and unreachable rows",
    clock: true,
    open: async (open) => {
      const session = await open(library({ install_plugin: (args) => (args.plugin.slug === "drift" ? hold() : fail(connection)) }));
      await row(session.page, "Drift Chorus").getByRole("button", { name: "Install Drift Chorus" }).click();
      await row(session.page, "Pulse").getByRole("button", { name: "Update Pulse" }).click();
      for (let second = 0; second < 6; second++) {
        await emit(session, "install_progress", { slug: "drift", phase: "download", done: 1048576, total: 48234496 });
        await session.page.clock.runFor(1000);
      }
      await emit(session, "install_progress", { slug: "drift", phase: "download", done: 1048576, total: 48234496 });
      return session;
    },
    ready: (shown) => shown.listText.includes("Stalled") && shown.listText.includes("Can't reach"),
  },
  {
    name: "unreachable",
    open: (open) => open(library({ fetch_catalog: fail("error decoding response body") })),
    ready: (shown) => shown.listText.includes("Can't reach"),
  },
  {
    name: "offline",
    open: (open) => open(library({ fetch_catalog: fail(connection), cached_catalog: ok({ fetched_at: "2026-12-17T14:02:05Z", catalog: catalog(plugins) }) })),
    ready: (shown) => shown.rowNames.length === plugins.length,
  },
];

// Opens a view the way its entry says, signed in or not, and waits until it shows. `adjust` may
// change the script first.
async function openView(view, { viewport, adjust = (script) => script } = {}) {
  const options = { clock: view.clock, viewport };
  const open = async (given) => {
    const script = adjust(given);
    if (script.restore_session.value === null) return env.open(script, options);
    if (!script.fetch_catalog.hold) return openSignedIn(env, script, options);
    const session = await env.open(script, options);
    await session.shell.waitForCall("fetch_catalog");
    return session;
  };
  const session = await view.open(open);
  await eventually(async () => assert.ok(view.ready(await readPage(session.page)), `${view.name} shows`));
  return session;
}

// Runs axe-core on the page and returns every node it finds at fault, with the allow-list entry
// that covers it. On a tab whose clock the test drives, the clock moves on in frames until axe is
// done, far less than a removal question stands.
async function runAxe(page, clock) {
  // A pointer resting on a button would be measured in its hover colour.
  await page.mouse.move(0, 0);
  await page.addScriptTag({ content: axeSource });
  await page.evaluate(() => {
    window.__axeRun = window.axe.run(document, { resultTypes: ["violations"] }).then((results) => (window.__axeDone = results));
  });
  for (let frame = 0; clock && (await page.evaluate(() => window.__axeDone === undefined)); frame++) {
    assert.ok(frame < 60, "axe-core finishes within a second of the page's clock");
    await page.clock.runFor(16);
  }
  return page.evaluate(async (allowList) => {
    const { violations } = await window.__axeRun;
    const found = [];
    for (const violation of violations) {
      for (const node of violation.nodes) {
        const element = document.querySelector(node.target[0]);
        const entry = allowList.find((candidate) => candidate.rule === violation.id && element?.matches(candidate.selector));
        const ratio = node.any.find((check) => check.data?.contrastRatio)?.data.contrastRatio ?? null;
        found.push({ rule: violation.id, target: node.target.join(" "), allowed: entry?.selector ?? null, ratio, summary: node.failureSummary });
      }
    }
    return found;
  }, allowed);
}

describe("axe-core", () => {
  // The allow-list entries that some view met.
  const met = new Set();
  for (const view of views) {
    test(`finds nothing on the ${view.name} view beyond the allowed contrast of the look`, async () => {
      const session = await openView(view);
      const found = await runAxe(session.page, view.clock);
      const unexpected = found.filter((node) => node.allowed === null);
      assert.deepEqual(unexpected, [], JSON.stringify(unexpected, null, 2));
      for (const node of found) {
        const entry = allowed.find((candidate) => candidate.selector === node.allowed);
        assert.equal(node.ratio, entry.ratio, `${node.target}: measured ${node.ratio}`);
        met.add(entry.selector);
      }
      assert.deepEqual(session.pageErrors, []);
    });
  }

  test("every allowed case shows on some view, so the list holds nothing stale", () => {
    assert.deepEqual([...met].sort(), allowed.map((entry) => entry.selector).sort());
  });
});

describe("roles and names", () => {
  test("the plug-in view has its landmarks, headings, pressed filter and buttons named with their plug-in", async () => {
    const session = await openView(views.find((view) => view.name === "update banner"));
    const body = await session.page.locator("body").ariaSnapshot();
    const expected = `
- banner:
  - heading "VARN Hub" [level=1]:
    - img "VARN Hub"
  - text: Ana Berg
  - button "Refresh": ↻
  - button "Sign out"
- region "Hub update":
  - text: VARN Hub 0.3.0 is available — Faster installs.
  - button "Download update"
  - button "Dismiss": ✕
- main:
  - navigation "Filter":
    - button "All" [pressed]
    - button "Free"
    - button "Paid"
    - button "Update all (1)"
  - list "Plugins":
    - listitem:
      - heading "Drift Chorus Free" [level=2]
      - text: v2.1.0 · 46.0 MB
      - button "Install Drift Chorus": Install
    - listitem:
      - heading "Haze Paid Installed" [level=2]
      - text: v2.1.0 · up to date Less noise.
      - button "Verify Haze": Verify
      - button "Roll back to 2.0.0 for Haze": Roll back to 2.0.0
      - button "Reinstall Haze": Reinstall
      - button "Remove Haze": Remove
    - listitem:
      - heading "Pulse Free Update" [level=2]
      - text: v1.1.0 · installed v1.0.0
      - button "Verify Pulse": Verify
      - button "Update Pulse": Update
      - button "Remove Pulse": Remove
    - listitem:
      - heading "Ghost Paid" [level=2]
      - text: No build available for this platform yet.
      - button "Install Ghost" [disabled]: —
- contentinfo: "Installs to: /home/ana/.local/share/Programs/Common/VST3"
- status: VARN Hub 0.3.0 is available — Faster installs.
- alert`;
    assert.equal(body, expected.trim());
  });

  // Each busy or asking state of a row and the names its buttons have then.
  const states = [
    { name: "installing", act: (page) => row(page, "Drift Chorus").getByRole("button", { name: "Install Drift Chorus" }).click(), row: "Drift Chorus", buttons: ["Cancel Drift Chorus", "Installing Drift Chorus…"] },
    { name: "updating", act: (page) => row(page, "Pulse").getByRole("button", { name: "Update Pulse" }).click(), row: "Pulse", buttons: ["Verify Pulse", "Cancel Pulse", "Updating Pulse…", "Remove Pulse"] },
    { name: "asking", act: (page) => row(page, "Haze").getByRole("button", { name: "Remove Haze" }).click(), row: "Haze", buttons: ["Reinstall Haze", "Sure? Remove Haze"] },
    { name: "verifying", act: (page) => row(page, "Haze").getByRole("button", { name: "Verify Haze" }).click(), row: "Haze", buttons: ["Checking Haze…", "Roll back to 2.0.0 for Haze", "Reinstall Haze", "Remove Haze"] },
  ];
  for (const state of states) {
    test(`a row's buttons keep the plug-in in their names while ${state.name}`, async () => {
      const session = await openSignedIn(env, library({ install_plugin: hold(), verify_plugin: hold() }), { clock: true });
      await state.act(session.page);
      const snapshot = await row(session.page, state.row).ariaSnapshot();
      assert.deepEqual([...snapshot.matchAll(/- button "([^"]*)"/g)].map((match) => match[1]), state.buttons);
    });
  }

  test("a refused sign-in is tied to both fields, which the next attempt frees", async () => {
    const session = await env.open({ restore_session: ok(null), sign_in: [fail("Invalid e-mail or password."), hold()] });
    const { page } = session;
    await session.shell.waitForCall("restore_session");
    await page.getByRole("textbox", { name: "Email" }).fill("ana@example.com");
    await page.getByRole("textbox", { name: "Password" }).fill("wrong");
    await page.getByRole("button", { name: "Sign in" }).click();
    const fields = () => page.$$eval("#email, #password", (nodes) => nodes.map((node) => [node.getAttribute("aria-invalid"), node.getAttribute("aria-describedby")]));
    await eventually(async () => assert.deepEqual(await fields(), [["true", "signin-error"], ["true", "signin-error"]]));
    assert.equal(await page.getByRole("textbox", { name: "Email" }).evaluate((node) => document.getElementById(node.getAttribute("aria-describedby")).textContent), "Invalid e-mail or password.");
    await page.getByRole("button", { name: "Sign in" }).click();
    await session.shell.waitForCall("sign_in", 2);
    assert.deepEqual(await fields(), [[null, null], [null, null]]);
  });
});

describe("announcements", () => {
  const press = (page, name) => page.getByRole("button", { name, exact: true }).click();
  const progress = (done) => ({ slug: "drift", phase: "download", done, total: 48234496 });
  const question =
    "status: Remove Haze? Press again within 3 seconds to confirm. Deletes 312.4 MB at /vst3/Haze.vst3 and the kept version 2.0.0 (1.3 MB)";
  const entered = { act: async () => {}, said: ["status: Loading plugins…", "status: 4 plugins shown."] };
  // Each step acts, then the page has said exactly `said` since the step before.
  const scenarios = [
    {
      name: "signing in, refused and then let in, and a refresh that finds the same release",
      open: () => env.open(library({ restore_session: ok(null), sign_in: [fail("Invalid e-mail or password."), ok(account)], check_for_update: ok(release) })),
      steps: [
        {
          act: async (page) => {
            await page.fill("#email", "ana@example.com");
            await page.fill("#password", "wrong");
            await page.press("#password", "Enter");
          },
          said: ["status: Signing in…", "alert: Invalid e-mail or password."],
        },
        {
          act: (page) => page.press("#password", "Enter"),
          said: ["status: Signing in…", "status: Loading plugins…", "status: 4 plugins shown.", "status: VARN Hub 0.3.0 is available — Faster installs."],
        },
        { act: (page) => press(page, "Refresh"), said: ["status: Loading plugins…", "status: 4 plugins shown."] },
        { act: (page) => press(page, "Free"), said: ["status: 2 plugins shown."] },
      ],
    },
    {
      name: "an install: its start, its progress (unsaid), its end; then a failed one",
      open: () => openSignedIn(env, library({ install_plugin: [hold(), fail("disk full")] })),
      steps: [
        entered,
        { act: (page) => press(page, "Install Drift Chorus"), said: ["status: Installing Drift Chorus…"] },
        {
          act: async (page, session) => {
            for (const done of [0, 1048576, 2097152, 4194304]) await emit(session, "install_progress", progress(done));
            await emit(session, "install_progress", { slug: "drift", phase: "verify", done: 0, total: null });
          },
          said: [],
        },
        { act: async (page, session) => (await session.shell.waitForCall("install_plugin")).release(ok("2.1.0")), said: ["status: Drift Chorus installed."] },
        // The failure itself is the row's alert.
        { act: (page) => press(page, "Install Drift Chorus"), said: ["status: Installing Drift Chorus…"], alert: "disk full" },
      ],
    },
    {
      name: "a removal question: asked, expired, asked and taken back by Escape, asked and answered",
      open: () => openSignedIn(env, library({ uninstall_plugin: hold() }), { clock: true }),
      steps: [
        entered,
        { act: (page) => press(page, "Remove Haze"), said: [question] },
        { act: (page) => page.clock.runFor(3000), said: ["status: Removal of Haze not confirmed."] },
        {
          act: async (page) => {
            await press(page, "Remove Haze");
            await page.keyboard.press("Escape");
          },
          said: [question, "status: Removal of Haze cancelled."],
        },
        {
          act: async (page) => {
            await press(page, "Remove Haze");
            await press(page, "Sure? Remove Haze");
          },
          said: [question, "status: Removing Haze…"],
        },
        { act: async (page, session) => (await session.shell.waitForCall("uninstall_plugin")).release(ok(null)), said: ["status: Haze removed."] },
      ],
    },
    {
      name: "the catalogue: a failed load, a retry, and the kept catalogue when the service is away",
      open: () =>
        env.open(
          library({
            fetch_catalog: [fail("Service answered 503"), ok(catalog(plugins)), fail(connection)],
            cached_catalog: ok({ fetched_at: "2026-12-17T14:02:05Z", catalog: catalog(plugins) }),
          }),
          { timezoneId: "UTC" },
        ),
      steps: [
        { act: async () => {}, said: ["status: Loading plugins…", "alert: Could not load plugins. Service answered 503"] },
        { act: (page) => press(page, "Retry loading plugins"), said: ["status: Loading plugins…", "status: 4 plugins shown."] },
        {
          act: (page) => press(page, "Refresh"),
          said: ["status: Loading plugins…", "status: Offline — showing the catalogue from 14:02. 4 plugins shown."],
        },
      ],
    },
  ];
  for (const scenario of scenarios) {
    test(`says each change once: ${scenario.name}`, async () => {
      const session = await scenario.open();
      const { page } = session;
      let heard = 0;
      for (const [index, step] of scenario.steps.entries()) {
        await step.act(page, session);
        if (step.alert) await eventually(async () => assert.equal(await page.locator(".row-status.error[role=alert]").textContent(), step.alert));
        await sync(session);
        await eventually(async () => assert.deepEqual((await announcements(page)).slice(heard), step.said, `step ${index + 1}`));
        heard += step.said.length;
      }
      assert.deepEqual(session.pageErrors, []);
    });
  }
});

// WCAG's contrast ratio of two "#rrggbb" or [r, g, b] colours.
function contrast(a, b) {
  const luminance = ([r, g, b]) => {
    const linear = (value) => {
      const channel = value / 255;
      return channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

describe("focus ring", () => {
  // Where each kind of button sits: the ring is measured against the pixels just outside it.
  const targets = [
    { view: "sign-in", name: "Sign in" },
    { view: "update banner", name: "Refresh" },
    { view: "update banner", name: "Download update" },
    { view: "update banner", name: "Dismiss" },
    { view: "update banner", name: "All" },
    { view: "update banner", name: "Update all (1)" },
    { view: "update banner", name: "Install Drift Chorus" },
    { view: "update banner", name: "Reinstall Haze" },
    { view: "update banner", name: "Verify Haze" },
    { view: "offline", name: "Retry" },
    { view: "load error", name: "Retry loading plugins" },
  ];
  test("every kind of button shows a ring that stands out 3:1 from what is around it", async (t) => {
    const measured = [];
    for (const target of targets) {
      const session = await openView(views.find((view) => view.name === target.view));
      const { page } = session;
      const button = page.getByRole("button", { name: target.name, exact: true });
      // No pointer has touched the page, so a focus from script shows as the keyboard's.
      await button.focus();
      assert.equal(await button.evaluate((node) => node.matches(":focus-visible") && getComputedStyle(node).outlineStyle), "solid", target.name);
      const box = await button.boundingBox();
      // The ring is 2 px wide, 2 px off the button; the left edge's middle is straight.
      const y = Math.round(box.y + box.height / 2);
      const shot = await page.screenshot({ clip: { x: Math.round(box.x) - 8, y, width: 8, height: 1 } });
      const pixels = await page.evaluate(async (png) => {
        const image = new Image();
        image.src = "data:image/png;base64," + png;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return [...context.getImageData(0, 0, image.width, 1).data];
      }, shot.toString("base64"));
      const at = (x) => pixels.slice(x * 4, x * 4 + 3);
      const ratio = contrast(at(5), at(1));
      measured.push(`${target.name}: ${ratio.toFixed(2)}`);
      assert.ok(ratio >= 3, `${target.name}: ring ${at(5)} on ${at(1)} is ${ratio.toFixed(2)}:1`);
    }
    assert.equal(measured.length, targets.length);
    t.diagnostic(measured.join("; "));
  });
});

describe("200 % zoom in the smallest window", () => {
  // 760 × 560 at 200 % lays out as 380 × 280.
  const viewport = { width: 380, height: 280 };
  const long = {
    slug: "long",
    name: "Varn Spectral Multiband Transient Designer and Harmonic Exciter Deluxe Edition",
    product: "Varn Long",
    latest: latest("3.14.159", { size: 104857600, min_os: "Windows 10 version 22H2 or later, 64-bit only" }),
    installed: "3.14.100",
    state: "update",
    is_free: false,
  };
  const scenes = [
    { name: "sign-in", view: "sign-in refused" },
    { name: "list with the banner and a busy row", view: "busy row", plugins: [drift, long, haze] },
    { name: "offline", view: "offline" },
    { name: "load error", view: "load error" },
    { name: "removal question", view: "removal question" },
  ];
  for (const scene of scenes) {
    test(`the ${scene.name} view has nothing cut off or overlapping, and scrolls`, async () => {
      const adjust = (script) => ({
        ...script,
        ...(scene.plugins ? { fetch_catalog: ok(catalog(scene.plugins)) } : {}),
        ...(script.restore_session.value === null ? {} : { restore_session: ok({ email: "someone.with.a.long.address@example-studio.com", display_name: "" }) }),
        check_for_update: ok(release),
      });
      const session = await openView(views.find((view) => view.name === scene.view), { viewport, adjust });
      const found = await session.page.evaluate(() => {
        const shown = (node) => node.getClientRects().length > 0 && !node.closest(".visually-hidden");
        const parts = [...document.querySelectorAll("button, input, label, img, .name, .meta, .notes, .badge, .progress, .row-note, .error, #update-text, #offline-text, .tagline, .hint, .statusbar span, .load-error > div, #account-email")].filter(shown);
        const box = (node) => node.getBoundingClientRect();
        const width = document.documentElement.clientWidth;
        const height = document.documentElement.scrollHeight;
        const describe = (node) => node.id || node.getAttribute("aria-label") || node.className || node.tagName;
        const problems = [];
        for (const node of parts) {
          const rect = box(node);
          if (rect.left < -0.5 || rect.right > width + 0.5 || rect.top + window.scrollY < -0.5 || rect.bottom + window.scrollY > height + 0.5) problems.push(`${describe(node)} out of reach`);
          // The account name alone is cut, with an ellipsis, by design.
          if (node.id !== "account-email" && node.scrollWidth > node.clientWidth + 1 && getComputedStyle(node).overflowX !== "visible") problems.push(`${describe(node)} cut`);
        }
        for (const [index, a] of parts.entries()) {
          for (const b of parts.slice(index + 1)) {
            if (a.contains(b) || b.contains(a)) continue;
            const [p, q] = [box(a), box(b)];
            const overlap = Math.min(p.right, q.right) - Math.max(p.left, q.left) > 0.5 && Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 0.5;
            if (overlap) problems.push(`${describe(a)} overlaps ${describe(b)}`);
          }
        }
        return { problems, scrolls: document.documentElement.scrollHeight > window.innerHeight, wide: document.documentElement.scrollWidth > width };
      });
      assert.deepEqual(found, { problems: [], scrolls: true, wide: false });
    });
  }
});

describe("reduced motion", () => {
  const cases = [
    { reducedMotion: "no-preference", moving: ["progress-fill", "row", "spinner"] },
    { reducedMotion: "reduce", moving: [] },
  ];
  for (const c of cases) {
    test(`with ${c.reducedMotion}, ${c.moving.length ? "the spinner, the sliding bar and the rows' borders move" : "nothing moves"}`, async () => {
      const session = await openSignedIn(env, library({ install_plugin: hold() }));
      const { page } = session;
      await page.emulateMedia({ reducedMotion: c.reducedMotion });
      await row(page, "Drift Chorus").getByRole("button", { name: "Install Drift Chorus" }).click();
      await emit(session, "install_progress", { slug: "drift", phase: "download", done: 1, total: null });
      const moving = await page.evaluate(() => {
        const classes = new Set();
        for (const node of document.querySelectorAll("*")) {
          const style = getComputedStyle(node);
          const animated = style.animationName !== "none" && style.animationPlayState === "running";
          const transitions = style.transitionDuration.split(",").some((duration) => parseFloat(duration) > 0);
          if (animated || transitions) classes.add(node.classList[0] ?? node.tagName);
        }
        return [...classes].sort();
      });
      await page.emulateMedia({ reducedMotion: null });
      assert.deepEqual(moving, c.moving);
    });
  }
});
