// The plug-in list: rows, sizes, filters, the empty state, load failures and overlapping loads.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  catalog,
  eventually,
  fail,
  hold,
  latest,
  ok,
  openSignedIn,
  pluginView,
  readPage,
  readRows,
  signedIn,
  sync,
  useBrowser,
} from "./harness.mjs";

const env = useBrowser();

const install = { text: "Install", className: "action", disabled: false };
const update = { text: "Update", className: "action", disabled: false };
const reinstall = { text: "Reinstall", className: "action secondary", disabled: false };
const unavailable = { text: "—", className: "action", disabled: true };
const remove = { text: "Remove", className: "action secondary", disabled: false };

function row(name, fields) {
  return { slug: name.toLowerCase(), name, product: name, installed: null, is_free: false, ...fields };
}

const rowCases = [
  {
    view: row("Drift", { state: "install", latest: latest("1.2.0") }),
    expect: { badges: ["badge paid: Paid"], meta: "v1.2.0", notes: null, buttons: [install] },
  },
  {
    view: row("Glow", { state: "install", is_free: true, latest: latest("2.0", { size: 1048576, min_os: "Windows 10" }) }),
    expect: { badges: ["badge free: Free"], meta: "v2.0 · 1.0 MB · Windows 10", notes: null, buttons: [install] },
  },
  {
    view: row("Haze", { state: "current", installed: "1.2.0", latest: latest("1.2.0", { size: 1310720 }) }),
    expect: {
      badges: ["badge paid: Paid", "badge current: Installed"],
      meta: "v1.2.0 · up to date · 1.3 MB",
      notes: null,
      buttons: [reinstall, remove],
    },
  },
  {
    view: row("Pulse", {
      state: "update",
      installed: "1.0.0",
      is_free: true,
      latest: latest("1.1.0", { size: 1000, release_notes: "Faster start.\nNew presets:\n  - Dusk" }),
    }),
    expect: {
      badges: ["badge free: Free", "badge update: Update"],
      meta: "v1.1.0 · installed v1.0.0 · 0.0 MB",
      notes: "Faster start.\nNew presets:\n  - Dusk",
      buttons: [update, remove],
    },
  },
  {
    view: row("Ghost", { state: "unavailable", installed: "0.9.0", latest: null }),
    expect: {
      badges: ["badge paid: Paid"],
      meta: "No build available for this platform yet.",
      notes: null,
      buttons: [unavailable, remove],
    },
  },
  {
    view: row("Mist", { state: "unavailable", latest: null, is_free: true }),
    expect: { badges: ["badge free: Free"], meta: "No build available for this platform yet.", notes: null, buttons: [unavailable] },
  },
  {
    // The empty text counts as not installed; a missing is_free counts as paid.
    view: { slug: "echo", name: "Echo", product: "Echo", latest: latest("3.0", { min_os: "" }), installed: "", state: "install" },
    expect: { badges: ["badge paid: Paid"], meta: "v3.0", notes: null, buttons: [install] },
  },
  {
    view: row("Tide", { state: "update", installed: "V1.2", latest: latest("v1.2", { release_notes: "" }) }),
    expect: { badges: ["badge paid: Paid", "badge update: Update"], meta: "vv1.2 · installed vV1.2", notes: null, buttons: [update, remove] },
  },
  {
    // Any other state draws an Install button.
    view: row("Odd", { state: "something-new", latest: latest("1.0") }),
    expect: { badges: ["badge paid: Paid"], meta: "v1.0", notes: null, buttons: [install] },
  },
];

describe("rows", () => {
  test("every row shows its name, badges, meta line, notes and buttons", async () => {
    const session = await openSignedIn(env, signedIn(rowCases.map((c) => c.view)));
    const rows = await readRows(session.page);
    assert.equal(rows.length, rowCases.length);
    rowCases.forEach((c, index) => {
      assert.deepEqual(rows[index], { name: c.view.name, ...c.expect }, `row ${c.view.name}`);
    });
    const shown = await readPage(session.page);
    assert.equal(shown.vst3Path, "Installs to: /home/ana/.local/share/Programs/Common/VST3");
  });

  test("release notes keep their line breaks on screen and Remove has no minimum width", async () => {
    const session = await openSignedIn(env, signedIn([rowCases[3].view]));
    const look = await session.page.evaluate(() => {
      const notes = document.querySelector(".notes");
      const buttons = document.querySelectorAll(".actions button");
      return {
        lines: notes.innerText.split("\n").length,
        whiteSpace: getComputedStyle(notes).whiteSpace,
        mainMinWidth: getComputedStyle(buttons[0]).minWidth,
        removeMinWidth: getComputedStyle(buttons[1]).minWidth,
      };
    });
    assert.deepEqual(look, { lines: 3, whiteSpace: "pre-wrap", mainMinWidth: "96px", removeMinWidth: "0px" });
  });

  const sizes = [
    [0, "0.0 MB"],
    [1000, "0.0 MB"],
    [1048576, "1.0 MB"],
    [1310720, "1.3 MB"],
    [5242880, "5.0 MB"],
    [1101004, "1.0 MB"],
    [1101005, "1.1 MB"],
  ];
  test("fmtSize writes mebibytes with one decimal, a tie rounding up", async () => {
    const session = await env.open(signedIn([], { restore_session: ok(null) }));
    const written = await session.page.evaluate(async (bytes) => {
      const { fmtSize } = await import("./dom.js");
      return bytes.map((count) => fmtSize(count));
    }, sizes.map(([bytes]) => bytes));
    assert.deepEqual(written, sizes.map(([, text]) => text));
  });
});

describe("filters", () => {
  const plugins = [
    pluginView("a"),
    pluginView("b", { isFree: true }),
    pluginView("c"),
    pluginView("d", { isFree: true }),
    { ...pluginView("e"), is_free: undefined },
  ];
  const cases = [
    { filter: "free", rows: ["B", "D"] },
    { filter: "paid", rows: ["A", "C", "E"] },
    { filter: "all", rows: ["A", "B", "C", "D", "E"] },
  ];

  test("each tab shows its entries in catalogue order without asking the native side", async () => {
    const session = await openSignedIn(env, signedIn(plugins));
    for (const c of cases) {
      await session.page.click(`.filter-tab[data-filter=${c.filter}]`);
      const shown = await readPage(session.page);
      assert.deepEqual(shown.rowNames, c.rows, c.filter);
      assert.deepEqual(shown.activeTabs, [c.filter]);
    }
    await sync(session);
    assert.equal(session.shell.callsOf("fetch_catalog").length, 1);
  });

  const empties = [
    { name: "an empty catalogue under All", plugins: [], filter: "all" },
    { name: "a catalogue without free entries under Free", plugins: [pluginView("a")], filter: "free" },
  ];
  for (const c of empties) {
    test(`${c.name} shows the empty state`, async () => {
      const session = await openSignedIn(env, signedIn(c.plugins));
      await session.page.click(`.filter-tab[data-filter=${c.filter}]`);
      const empty = await session.page.$$eval("#plugin-list > *", (nodes) =>
        nodes.map((node) => [node.className, node.querySelector(".empty-icon")?.textContent, node.querySelector("p")?.textContent]),
      );
      assert.deepEqual(empty, [["empty-state", "—", "No plugins in this category."]]);
    });
  }
});

describe("catalogue load failures", () => {
  test("the error block shows the text and Retry loads again; filters redraw the last catalogue", async () => {
    const first = catalog([pluginView("a"), pluginView("b", { isFree: true })], "/vst3");
    const session = await openSignedIn(
      env,
      signedIn([], { fetch_catalog: [ok(first), fail("Service answered 503 Service Unavailable"), ok(catalog([pluginView("c")], "/other"))] }),
    );
    const { page, shell } = session;
    await page.click(".filter-tab[data-filter=free]");
    await page.click("#refresh-btn");
    await shell.waitForCall("fetch_catalog", 2);
    const block = await eventually(() =>
      page.$eval("#plugin-list > div", (node) => {
        if (!node.querySelector(".error")) throw new Error("no error block yet");
        return [...node.children].map((child) => [child.tagName, child.className, child.textContent]);
      }),
    );
    assert.deepEqual(block, [
      ["DIV", "error", "Could not load plugins"],
      ["DIV", "", "Service answered 503 Service Unavailable"],
      ["BUTTON", "", "Retry"],
    ]);
    await eventually(async () =>
      assert.deepEqual(session.consoleErrors, ["fetch_catalog failed: Service answered 503 Service Unavailable"]),
    );
    let shown = await readPage(page);
    assert.equal(shown.vst3Path, "Installs to: /vst3");
    assert.deepEqual(shown.activeTabs, ["free"]);

    await page.click(".filter-tab[data-filter=all]");
    assert.deepEqual((await readPage(page)).rowNames, ["A", "B"]);

    await page.click("#refresh-btn");
    await shell.waitForCall("fetch_catalog", 3);
    await eventually(async () => assert.deepEqual((await readPage(page)).rowNames, ["C"]));
    shown = await readPage(page);
    assert.equal(shown.vst3Path, "Installs to: /other");
  });

  test("an error text without spaces wraps inside the list", async () => {
    const address = "https://hub.example.com/api/hub/catalog?platform=" + "x".repeat(400);
    const session = await openSignedIn(env, signedIn([], { fetch_catalog: fail(address) }));
    assert.ok((await readPage(session.page)).listText.includes(address));
    const scrolls = await session.page.$eval("#plugin-list", (list) => list.scrollWidth > list.clientWidth);
    assert.equal(scrolls, false);
  });

  test("Retry runs the load again", async () => {
    const session = await openSignedIn(env, signedIn([], { fetch_catalog: [fail("Not signed in."), hold()] }));
    const { page, shell } = session;
    await eventually(() => page.click("#plugin-list button", { timeout: 1000 }));
    const retry = await shell.waitForCall("fetch_catalog", 2);
    assert.equal((await readPage(page)).listText, "Loading…");
    retry.release(ok(catalog([pluginView("a")])));
    await eventually(async () => assert.deepEqual((await readPage(page)).rowNames, ["A"]));
  });
});

describe("overlapping loads", () => {
  const older = catalog([pluginView("old")], "/old");
  const newer = catalog([pluginView("new")], "/new");
  const orders = [
    { name: "the later load finishing last wins", release: [0, 1], rows: ["NEW"], path: "/new" },
    { name: "the earlier load finishing last wins", release: [1, 0], rows: ["OLD"], path: "/old" },
  ];
  for (const c of orders) {
    test(c.name, async () => {
      const session = await openSignedIn(env, signedIn([pluginView("first")], { fetch_catalog: [ok(catalog([])), hold()] }));
      const { page, shell } = session;
      await page.click("#refresh-btn");
      await page.click("#refresh-btn");
      const loads = [await shell.waitForCall("fetch_catalog", 2), await shell.waitForCall("fetch_catalog", 3)];
      const answers = [older, newer];
      for (const index of c.release) {
        loads[index].release(ok(answers[index]));
        const expected = answers[index].plugins.map((plugin) => plugin.name);
        await eventually(async () => assert.deepEqual((await readPage(page)).rowNames, expected));
      }
      const shown = await readPage(page);
      assert.deepEqual(shown.rowNames, c.rows);
      assert.equal(shown.vst3Path, `Installs to: ${c.path}`);
      assert.deepEqual(await page.evaluate(async () => (await import("./state.js")).state.plugins.map((plugin) => plugin.slug)), c.rows.map((name) => name.toLowerCase()));
    });
  }
});

describe("the list in place", () => {
  const installed = (slug, version = "1.0.0") => pluginView(slug, { state: "current", installed: version, version });
  const plugins = Array.from({ length: 16 }, (_, index) => installed(`p${String(index).padStart(2, "0")}`));
  // The same catalogue with P01 a version on: the row changes its text but not its height.
  const moved = plugins.map((plugin) => (plugin.slug === "p01" ? installed("p01", "1.0.1") : plugin));
  const rowButton = (page, name, text) => page.locator(".row", { hasText: name }).locator("button", { hasText: text });
  const meta = (page, name) => page.locator(".row", { hasText: name }).locator(".meta").textContent();

  // Notes the drawn rows, and from now on whether "Loading…" ever shows and the focus leaves.
  const watch = (page) =>
    page.evaluate(() => {
      const list = document.getElementById("plugin-list");
      window.__drawn = [...list.querySelectorAll(".row")];
      window.__focused = document.activeElement;
      window.__seen = { loading: false, focusOut: 0 };
      window.__focused.addEventListener("focusout", () => window.__seen.focusOut++);
      new MutationObserver(() => {
        if (list.querySelector(".loading")) window.__seen.loading = true;
      }).observe(list, { childList: true, subtree: true });
    });
  // Which slugs have the same row element as when watched, and what else happened meanwhile.
  const since = (page) =>
    page.evaluate(() => {
      const list = document.getElementById("plugin-list");
      const before = new Map(window.__drawn.map((row) => [row.dataset.slug, row]));
      return {
        kept: [...list.querySelectorAll(".row")].filter((row) => before.get(row.dataset.slug) === row).map((row) => row.dataset.slug),
        focusStayed: document.activeElement === window.__focused && window.__focused.matches(":focus-visible"),
        ...window.__seen,
      };
    });
  const scrollTop = (page) => page.$eval("#plugin-list", (list) => list.scrollTop);

  // Each trigger may start something before the focus and the scroll position are set, then ends
  // it; when the list reloads, the rows stay while the reload waits.
  const triggers = [
    {
      name: "another row's reinstall ends, which reloads the list",
      start: async (page, shell) => {
        await rowButton(page, "P01", "Reinstall").click();
        return shell.waitForCall("install_plugin");
      },
      end: async (page, shell, install) => {
        install.release(ok("1.0.1"));
        return shell.waitForCall("fetch_catalog", 2);
      },
      shown: async (page) => assert.equal(await meta(page, "P01"), "v1.0.1 · up to date"),
    },
    {
      name: "another row's verify ends, which draws that row anew",
      start: async (page, shell) => {
        await rowButton(page, "P01", "Verify").click();
        return shell.waitForCall("verify_plugin");
      },
      end: async (page, shell, verify) => verify.release(ok({ status: "ok", changed: [], missing: [], added: [] })),
      shown: async (page) => assert.equal(await page.locator(".row", { hasText: "P01" }).locator(".row-note").textContent(), "Verified — all files match."),
    },
    {
      name: "a refresh",
      end: async (page, shell) => {
        await page.evaluate(() => document.getElementById("refresh-btn").click());
        return shell.waitForCall("fetch_catalog", 2);
      },
      shown: async (page) => assert.equal(await meta(page, "P01"), "v1.0.1 · up to date"),
    },
    {
      name: "a filter tab that shows the same rows",
      end: (page) => page.evaluate(() => document.querySelector(".filter-tab[data-filter=paid]").click()),
      shown: async (page) => assert.deepEqual((await readPage(page)).activeTabs, ["paid"]),
    },
  ];
  for (const trigger of triggers) {
    test(`${trigger.name} keeps every row element, the scroll position and the keyboard's focus`, async () => {
      const session = await openSignedIn(
        env,
        signedIn(plugins, { fetch_catalog: [ok(catalog(plugins)), hold()], install_plugin: hold(), verify_plugin: hold() }),
      );
      const { page, shell } = session;
      const started = await trigger.start?.(page, shell);
      // The keyboard's focus on a row far down, and the list scrolled to show it.
      await page.locator(".row", { hasText: "P10" }).locator("[data-action=main]").focus();
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Remove P10");
      await page.$eval("#plugin-list", (list) => (list.scrollTop = 300));
      const top = await scrollTop(page);
      await watch(page);

      const reload = await trigger.end(page, shell, started);
      if (reload) {
        assert.equal(await page.locator("#plugin-list .row").count(), plugins.length);
        reload.release(ok(catalog(moved)));
      }
      await eventually(() => trigger.shown(page));
      assert.equal(top, 300);
      assert.equal(await scrollTop(page), top);
      assert.deepEqual(await since(page), { kept: plugins.map((plugin) => plugin.slug), focusStayed: true, loading: false, focusOut: 0 });
      assert.deepEqual(session.pageErrors, []);
    });
  }

  const changes = [
    { name: "a row gone and a new one in its place", before: ["a", "b", "c", "d"], after: ["a", "x", "c", "d"] },
    { name: "new rows at both ends", before: ["b", "c"], after: ["a", "b", "c", "d"] },
    { name: "rows in a new order", before: ["a", "b", "c", "d"], after: ["d", "b", "a", "c"] },
    { name: "all rows but one gone", before: ["a", "b", "c"], after: ["b"] },
  ];
  for (const c of changes) {
    test(`a reload with ${c.name} keeps the rows of the slugs that stay, in the catalogue's order`, async () => {
      const views = (slugs) => catalog(slugs.map((slug) => pluginView(slug)));
      const session = await openSignedIn(env, signedIn([], { fetch_catalog: [ok(views(c.before)), ok(views(c.after))] }));
      const { page, shell } = session;
      await watch(page);
      await page.click("#refresh-btn");
      await shell.waitForCall("fetch_catalog", 2);
      const names = c.after.map((slug) => slug.toUpperCase());
      await eventually(async () => assert.deepEqual((await readPage(page)).rowNames, names));
      const seen = await since(page);
      assert.deepEqual([seen.kept, seen.loading], [c.after.filter((slug) => c.before.includes(slug)), false]);
      // Each row is drawn from its own entry.
      assert.deepEqual((await readRows(page)).map((shown) => [shown.name, shown.buttons.map((button) => button.text)]), names.map((name) => [name, ["Install"]]));
    });
  }

  test("a filter keeps the rows it still shows and puts the others back where they belong", async () => {
    const mixed = [pluginView("a"), pluginView("b", { isFree: true }), pluginView("c"), pluginView("d", { isFree: true })];
    const session = await openSignedIn(env, signedIn(mixed));
    const { page } = session;
    await watch(page);
    await page.click(".filter-tab[data-filter=free]");
    assert.deepEqual((await since(page)).kept, ["b", "d"]);
    await page.click(".filter-tab[data-filter=all]");
    assert.deepEqual((await readPage(page)).rowNames, ["A", "B", "C", "D"]);
    assert.deepEqual((await since(page)).kept, ["b", "d"]);
  });
});

describe("hostile texts", () => {
  const hostile = "<img src=x onerror=alert(1)>";
  test("service and command texts show as text and run nothing", async () => {
    const plugin = {
      slug: hostile,
      name: hostile,
      product: hostile,
      latest: latest(hostile, { min_os: hostile, release_notes: hostile }),
      installed: hostile,
      state: "update",
      is_free: true,
    };
    const session = await openSignedIn(
      env,
      signedIn([plugin], {
        restore_session: ok({ email: hostile, display_name: hostile }),
        fetch_catalog: [ok(catalog([plugin], hostile)), fail(hostile)],
        check_for_update: ok({ version: hostile, notes: hostile, download_url: "https://example.com", sha256: "", published_at: "" }),
      }),
    );
    const { page, shell } = session;
    await eventually(async () => assert.equal((await readPage(page)).banner, true));
    const rows = await readRows(page);
    assert.equal(rows[0].name, hostile);
    assert.equal(rows[0].meta, `v${hostile} · up to date · ${hostile}`);
    assert.equal(rows[0].notes, hostile);
    const shown = await readPage(page);
    assert.equal(shown.account, hostile);
    assert.equal(shown.vst3Path, `Installs to: ${hostile}`);
    assert.equal(shown.updateText, `VARN Hub ${hostile} is available — ${hostile}`);

    await page.click("#refresh-btn");
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.match((await readPage(page)).listText, /Could not load plugins/));
    assert.match((await readPage(page)).listText, new RegExp(hostile.replace(/[()]/g, "\\$&")));

    assert.equal(await page.evaluate(() => document.querySelectorAll("#plugins img:not(.hero-logo)").length), 0);
    assert.deepEqual(await page.evaluate(() => window.__alerts), []);
    assert.deepEqual(session.dialogs, []);
    assert.deepEqual(session.pageErrors, []);
  });

  test("a sign-in error shows as text and runs nothing", async () => {
    const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: fail(hostile) }));
    const { page, shell } = session;
    await shell.waitForCall("restore_session");
    await page.fill("#email", "ana@example.com");
    await page.fill("#password", "secret");
    await page.click("#signin-btn");
    await eventually(async () => assert.equal((await readPage(page)).signinError, hostile));
    assert.equal(await page.evaluate(() => document.querySelectorAll("#signin img:not(.signin-logo)").length), 0);
    assert.deepEqual(await page.evaluate(() => window.__alerts), []);
  });
});
