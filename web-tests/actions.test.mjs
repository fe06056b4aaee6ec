// Installing, updating, reinstalling and removing from a row.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import {
  announcements,
  catalog,
  eventually,
  fail,
  hold,
  latest,
  ok,
  openSignedIn,
  signedIn,
  sync,
  useBrowser,
  pluginArgument,
} from "./harness.mjs";

const env = useBrowser();
afterEach(() => env.closeAll());

// Rows carry members the page adds or reads for itself; only the service's four go back.
function view(slug, state, installed, extra = {}) {
  return {
    slug,
    name: slug.toUpperCase(),
    product: `Varn ${slug}`,
    latest: latest("1.1.0", { size: 2048, sha256: "ab".repeat(32), release_notes: "notes" }),
    installed,
    state,
    is_free: true,
    ...extra,
  };
}

function button(page, slug, text) {
  return page.locator(".row", { hasText: slug.toUpperCase() }).locator(".actions button", { hasText: text });
}

function buttonState(page, slug, index) {
  return page.evaluate(
    ([name, at]) => {
      const row = [...document.querySelectorAll(".row")].find((node) => node.querySelector(".name").firstChild.textContent === name);
      const target = row.querySelectorAll(".actions button")[at];
      return {
        text: target.textContent,
        disabled: target.disabled,
        spinner: target.children.length === 1 && target.firstElementChild.className === "spinner",
        confirm: target.dataset.confirm ?? null,
      };
    },
    [slug.toUpperCase(), index],
  );
}

describe("install", () => {
  const cases = [
    { state: "install", installed: null, text: "Install" },
    { state: "update", installed: "1.0.0", text: "Update" },
    { state: "current", installed: "1.1.0", text: "Reinstall" },
  ];
  for (const c of cases) {
    test(`${c.text} installs the plug-in, then reloads the list`, async () => {
      const plugin = view("drift", c.state, c.installed);
      const after = catalog([view("drift", "current", "1.1.0")]);
      const session = await openSignedIn(env, signedIn([plugin], { install_plugin: hold(), fetch_catalog: [ok(catalog([plugin])), ok(after)] }));
      const { page, shell } = session;
      await button(page, "drift", c.text).click();
      const call = await shell.waitForCall("install_plugin");
      assert.deepEqual(call.args, pluginArgument(plugin));
      // Cancel stands before the busy button while the install runs.
      assert.deepEqual(await buttonState(page, "drift", 0), { text: "Cancel", disabled: false, spinner: false, confirm: null });
      assert.deepEqual(await buttonState(page, "drift", 1), { text: "", disabled: true, spinner: true, confirm: null });
      assert.equal(shell.callsOf("fetch_catalog").length, 1);

      call.release(ok("1.1.0"));
      await shell.waitForCall("fetch_catalog", 2);
      await eventually(async () => assert.deepEqual(await buttonState(page, "drift", 0), { text: "Reinstall", disabled: false, spinner: false, confirm: null }));
      assert.deepEqual(session.consoleErrors, []);
    });
  }

  test("a failed install restores the button and reports to the console", async () => {
    const plugin = view("drift", "update", "1.0.0");
    const session = await openSignedIn(env, signedIn([plugin], { install_plugin: fail("Downloaded file failed its integrity check.") }));
    const { page, shell } = session;
    await button(page, "drift", "Update").click();
    await shell.waitForCall("install_plugin");
    await eventually(async () => assert.deepEqual(await buttonState(page, "drift", 0), { text: "Update", disabled: false, spinner: false, confirm: null }));
    await eventually(async () => assert.deepEqual(session.consoleErrors, ["Install failed: Downloaded file failed its integrity check."]));
    await sync(session);
    assert.equal(shell.callsOf("fetch_catalog").length, 1);
    assert.deepEqual(session.dialogs, []);
  });

  test("an unavailable row's button does nothing", async () => {
    const session = await openSignedIn(env, signedIn([view("ghost", "unavailable", null, { latest: null })]));
    await session.page.locator(".row .action").click({ force: true });
    await sync(session);
    assert.deepEqual(session.shell.commands(), ["restore_session", "fetch_catalog", "installed_details", "check_for_update"]);
  });

  test("installs from two rows run side by side, and a redraw leaves the running install alone", async () => {
    const a = view("drift", "install", null);
    const b = view("glow", "install", null);
    const session = await openSignedIn(env, signedIn([a, b], { install_plugin: hold() }));
    const { page, shell } = session;
    await button(page, "drift", "Install").click();
    await button(page, "glow", "Install").click();
    const first = await shell.waitForCall("install_plugin", 1);
    const second = await shell.waitForCall("install_plugin", 2);
    assert.deepEqual([first.args, second.args], [pluginArgument(a), pluginArgument(b)]);

    // Refresh redraws both rows; while the installs go on they keep their busy buttons.
    await page.click("#refresh-btn");
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.equal(await page.locator(".row").count(), 2));
    for (const slug of ["drift", "glow"]) {
      assert.deepEqual(await buttonState(page, slug, 1), { text: "", disabled: true, spinner: true, confirm: null });
    }
    first.release(fail("disk full"));
    second.release(ok("1.1.0"));
    await shell.waitForCall("fetch_catalog", 3);
    await eventually(async () => assert.deepEqual(session.consoleErrors, ["Install failed: disk full"]));
  });
});

describe("removal", () => {
  const installed = view("drift", "current", "1.1.0");

  test("asks first, then removes and reloads the list", async () => {
    const after = catalog([view("drift", "install", null)]);
    const session = await openSignedIn(
      env,
      signedIn([installed], { uninstall_plugin: hold(), fetch_catalog: [ok(catalog([installed])), ok(after)] }),
    );
    const { page, shell } = session;
    await button(page, "drift", "Remove").click();
    assert.deepEqual(await buttonState(page, "drift", 1), { text: "Sure?", disabled: false, spinner: false, confirm: "1" });
    await sync(session);
    assert.equal(shell.callsOf("uninstall_plugin").length, 0);

    await button(page, "drift", "Sure?").click();
    const call = await shell.waitForCall("uninstall_plugin");
    assert.deepEqual(call.args, pluginArgument(installed));
    assert.deepEqual(await buttonState(page, "drift", 1), { text: "Removing…", disabled: true, spinner: false, confirm: "1" });

    call.release(ok(null));
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.equal(await page.locator(".row .actions button").count(), 1));
    assert.equal((await buttonState(page, "drift", 0)).text, "Install");
  });

  test("a failed removal restores the button and reports to the console", async () => {
    const session = await openSignedIn(env, signedIn([installed], { uninstall_plugin: fail("Access is denied. (os error 5)") }));
    const { page, shell } = session;
    await button(page, "drift", "Remove").click();
    await button(page, "drift", "Sure?").click();
    await shell.waitForCall("uninstall_plugin");
    await eventually(async () => assert.deepEqual(await buttonState(page, "drift", 1), { text: "Remove", disabled: false, spinner: false, confirm: "" }));
    await eventually(async () => assert.deepEqual(session.consoleErrors, ["Remove failed: Access is denied. (os error 5)"]));
    await sync(session);
    assert.equal(shell.callsOf("fetch_catalog").length, 1);

    // The next click asks again instead of removing.
    await button(page, "drift", "Remove").click();
    await sync(session);
    assert.equal(shell.callsOf("uninstall_plugin").length, 1);
    assert.equal((await buttonState(page, "drift", 1)).text, "Sure?");
  });
});

describe("removal confirmation timing", () => {
  const installed = view("drift", "current", "1.1.0");

  const cases = [
    { name: "expires after 3000 ms", wait: 3000, expect: { text: "Remove", confirm: "" }, removes: false },
    { name: "still holds at 2999 ms", wait: 2999, expect: { text: "Sure?", confirm: "1" }, removes: true },
  ];
  for (const c of cases) {
    test(`the question ${c.name}`, async () => {
      const session = await openSignedIn(env, signedIn([installed], { uninstall_plugin: hold() }), { clock: true });
      const { page, shell } = session;
      await button(page, "drift", "Remove").click();
      await page.clock.runFor(c.wait);
      const state = await buttonState(page, "drift", 1);
      assert.deepEqual({ text: state.text, confirm: state.confirm }, c.expect);

      await page.locator(".row .actions button").nth(1).click();
      await sync(session);
      assert.equal(shell.callsOf("uninstall_plugin").length, c.removes ? 1 : 0);
      assert.equal((await buttonState(page, "drift", 1)).text, c.removes ? "Removing…" : "Sure?");
    });
  }

  test("a reload takes an open question back without a word, and its timer leaves the next question alone", async () => {
    const other = view("glow", "install", null);
    const after = catalog([installed, view("glow", "current", "1.1.0")]);
    const session = await openSignedIn(
      env,
      signedIn([installed, other], { install_plugin: hold(), fetch_catalog: [ok(catalog([installed, other])), ok(after)] }),
      { clock: true },
    );
    const { page, shell } = session;
    await button(page, "glow", "Install").click();
    const install = await shell.waitForCall("install_plugin");
    await button(page, "drift", "Remove").click();
    install.release(ok("1.1.0"));
    await eventually(async () => assert.equal((await buttonState(page, "glow", 0)).text, "Reinstall"));
    assert.deepEqual(await buttonState(page, "drift", 1), { text: "Remove", disabled: false, spinner: false, confirm: null });

    await page.clock.runFor(1000);
    await button(page, "drift", "Remove").click();
    // The first question's three seconds end here; the second one's a second later.
    await page.clock.runFor(2500);
    assert.equal((await buttonState(page, "drift", 1)).text, "Sure?");
    await page.clock.runFor(500);
    assert.equal((await buttonState(page, "drift", 1)).text, "Remove");
    const said = (await announcements(page)).filter((text) => text.includes("not confirmed"));
    assert.deepEqual(said, ["status: Removal of DRIFT not confirmed."]);
  });

  test("a confirmed removal is not reset by the question's timer", async () => {
    const session = await openSignedIn(env, signedIn([installed], { uninstall_plugin: hold() }), { clock: true });
    const { page, shell } = session;
    await button(page, "drift", "Remove").click();
    await page.clock.runFor(1000);
    await button(page, "drift", "Sure?").click();
    await shell.waitForCall("uninstall_plugin");
    await page.clock.runFor(5000);
    assert.deepEqual(await buttonState(page, "drift", 1), { text: "Removing…", disabled: true, spinner: false, confirm: "1" });
  });
});
