// The document as loaded, and the layout rules that keep it usable at every window size.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { hold, latest, ok, openSignedIn, signedIn, useBrowser } from "./harness.mjs";

const env = useBrowser();

describe("document at load", () => {
  // selector -> what the element must be before the controller changes anything
  const elements = [
    ["html", { attrs: { lang: "en" } }],
    ["title", { text: "VARN Hub" }],
    ["meta[name=viewport]", { attrs: { content: "width=device-width, initial-scale=1.0" } }],
    ["main#signin.view", { hidden: false }],
    [".signin-card > h1 > img.signin-logo", { attrs: { src: "varn-logo.svg", alt: "VARN Hub" } }],
    ["#signin-form", { attrs: { autocomplete: "on" } }],
    ["#email", { attrs: { type: "email", required: "" } }],
    ["#password", { attrs: { type: "password", required: "", placeholder: "••••••••" } }],
    ["#signin-btn", { text: "Sign in", attrs: { type: "submit" } }],
    ["#signin-form > p#signin-error.error", { text: "", hidden: true }],
    [".signin-card > p.hint", { text: "Free, but an account is required. Create one on the Ombrel site." }],
    ["div#plugins.view", { hidden: true }],
    ["#plugins > header.hero > h1.hero-center > img.hero-logo", { attrs: { src: "varn-logo.svg", alt: "VARN Hub" } }],
    [".hero-right > span#account-email.account-email", { text: "" }],
    [".hero-right > button#refresh-btn.ghost.btn-sm", { text: "↻", attrs: { title: "Refresh" } }],
    [".hero-right > button#signout-btn.ghost.btn-sm", { text: "Sign out" }],
    ["div#update-banner.update-banner", { hidden: true }],
    ["#update-banner > span#update-text", { text: "" }],
    [".update-actions > button#update-download-btn.update-btn", { text: "Download update" }],
    [".update-actions > button#update-dismiss-btn.update-dismiss", { text: "✕", attrs: { title: "Dismiss" } }],
    ["nav.filter-bar > .filter-tab.active[data-filter=all]", { text: "All" }],
    ["nav.filter-bar > .filter-tab[data-filter=free]:not(.active)", { text: "Free" }],
    ["nav.filter-bar > .filter-tab[data-filter=paid]:not(.active)", { text: "Paid" }],
    ["section#plugin-list.list", { text: "" }],
    ["footer.statusbar > span#vst3-path", { text: "" }],
    ["body > script:last-child", { attrs: { src: "main.js", type: "module" } }],
  ];

  test("every element has its id, classes, text and initial visibility", async () => {
    const session = await env.open({ restore_session: hold() });
    await session.shell.waitForCall("restore_session");
    for (const [selector, want] of elements) {
      const found = await session.page.$$eval(
        selector,
        (nodes, names) =>
          nodes.map((node) => ({
            text: node.textContent.trim(),
            hidden: node.hidden,
            attrs: Object.fromEntries(names.map((name) => [name, node.getAttribute(name)])),
          })),
        Object.keys(want.attrs ?? {}),
      );
      assert.equal(found.length, 1, selector);
      if ("text" in want) assert.equal(found[0].text, want.text, selector);
      if ("hidden" in want) assert.equal(found[0].hidden, want.hidden, selector);
      if (want.attrs) assert.deepEqual(found[0].attrs, want.attrs, selector);
    }
    const labels = await session.page.$$eval("#signin-form label", (nodes) =>
      nodes.map((label) => [label.firstChild.textContent.trim(), label.querySelector("input").id]),
    );
    assert.deepEqual(labels, [["Email", "email"], ["Password", "password"]]);
  });

  test("the hidden attribute hides an element whatever display its class gives it", async () => {
    const session = await env.open({ restore_session: hold() });
    const display = await session.page.evaluate(() =>
      ["plugins", "update-banner", "signin-error"].map((id) => getComputedStyle(document.getElementById(id)).display),
    );
    assert.deepEqual(display, ["none", "none", "none"]);
  });
});

describe("layout", () => {
  const account = { email: "someone.with.a.remarkably.long.address@example-studio.com", display_name: "" };
  const plugins = Array.from({ length: 12 }, (_, index) => ({
    slug: `p${index}`,
    name: index === 0 ? "An Extremely Long Plug-in Name ".repeat(6) + "Supercalifragilisticexpialidocious".repeat(4) : `Plug-in ${index}`,
    product: `P${index}`,
    latest: latest("1.0.0", { min_os: index === 0 ? "Windows 10 ".repeat(30) : "" }),
    installed: "0.9.0",
    state: "update",
    is_free: index % 2 === 0,
  }));
  const update = { version: "0.3.0", notes: "Notes.", download_url: "https://example.com", sha256: "", published_at: "" };

  function measure(page) {
    return page.evaluate(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      const list = document.getElementById("plugin-list");
      const email = document.getElementById("account-email");
      const first = document.querySelector(".row");
      const firstActions = first.querySelector(".actions").getBoundingClientRect();
      return {
        fixed: [".hero", "#update-banner", ".filter-bar", ".statusbar"].map((selector) => Math.round(box(selector).height)),
        pageScrolls: document.documentElement.scrollHeight > window.innerHeight,
        listScrolls: list.scrollHeight > list.clientHeight && getComputedStyle(list).overflowY === "auto",
        statusBottom: Math.round(box(".statusbar").bottom),
        windowHeight: window.innerHeight,
        logoCentre: box(".hero-logo").left + box(".hero-logo").width / 2,
        windowCentre: window.innerWidth / 2,
        emailWidth: email.getBoundingClientRect().width,
        emailCut: email.scrollWidth > email.clientWidth && getComputedStyle(email).textOverflow === "ellipsis",
        headerButtonsInside: box("#signout-btn").right <= window.innerWidth - 19,
        actionsInsideRow: firstActions.right <= first.getBoundingClientRect().right,
        mainButtonWidth: Math.round(first.querySelector(".action").getBoundingClientRect().width),
        rowOverflow: first.scrollWidth > first.clientWidth,
      };
    });
  }

  test("only the list shrinks and scrolls; the header keeps the logo centred and long texts wrap", async () => {
    const session = await openSignedIn(env, signedIn(plugins, { restore_session: ok(account), check_for_update: ok(update) }));
    const { page } = session;
    await page.waitForSelector("#update-banner:not([hidden])");
    const sizes = [
      { width: 900, height: 660 },
      { width: 760, height: 560 },
    ];
    const results = [];
    for (const size of sizes) {
      await page.setViewportSize(size);
      results.push(await measure(page));
    }
    assert.deepEqual(results[0].fixed, results[1].fixed, "header, banner, filter bar and status bar keep their height");
    for (const result of results) {
      assert.equal(result.pageScrolls, false);
      assert.equal(result.listScrolls, true);
      assert.equal(result.statusBottom, result.windowHeight);
      assert.ok(Math.abs(result.logoCentre - result.windowCentre) <= 1, `logo centred: ${result.logoCentre}`);
      assert.ok(result.emailWidth <= 160 && result.emailCut, "account name cut with an ellipsis");
      assert.ok(result.headerButtonsInside);
      assert.ok(result.actionsInsideRow);
      assert.ok(result.mainButtonWidth >= 96);
      assert.equal(result.rowOverflow, false);
    }
  });
});
