// Start-up, sign-in and sign-out as a user sees them.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import {
  account,
  announcements,
  catalog,
  eventually,
  fail,
  hold,
  ok,
  openSignedIn,
  pluginView,
  readPage,
  signedIn,
  sync,
  useBrowser,
} from "./harness.mjs";

const env = useBrowser();
afterEach(() => env.closeAll());

function assertClean(session) {
  assert.deepEqual(session.pageErrors, []);
  assert.deepEqual(session.dialogs, []);
  assert.equal(session.shell.calls.filter((call) => call.unscripted).length, 0, "every command was scripted");
}

describe("start", () => {
  const cases = [
    {
      name: "without a saved session stays on the sign-in form",
      restore: ok(null),
      expect: { signin: true, plugins: false, account: "" },
      commands: ["restore_session"],
    },
    {
      name: "with a saved session enters the plug-in view and checks for an update after the list",
      restore: ok(account),
      expect: { signin: false, plugins: true, account: "Ana Berg" },
      commands: ["restore_session", "fetch_catalog", "installed_details", "check_for_update"],
    },
    {
      name: "an account without a display name shows its e-mail",
      restore: ok({ email: "bo@example.com", display_name: "" }),
      expect: { signin: false, plugins: true, account: "bo@example.com" },
      commands: ["restore_session", "fetch_catalog", "installed_details", "check_for_update"],
    },
    {
      name: "a failed restore shows the sign-in form without a message",
      restore: fail("error sending request for url (https://hub.invalid/api/hub/catalog)"),
      expect: { signin: true, plugins: false, account: "" },
      commands: ["restore_session"],
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const session = await env.open({ ...signedIn([pluginView("drift")]), restore_session: c.restore });
      const last = c.commands.at(-1);
      await session.shell.waitForCall(last);
      await sync(session);
      const shown = await eventually(async () => {
        const now = await readPage(session.page);
        assert.equal(now.plugins, c.expect.plugins);
        return now;
      });
      assert.equal(shown.signin, c.expect.signin);
      assert.equal(shown.account, c.expect.account);
      assert.equal(shown.signinError, null);
      assert.equal(shown.banner, false);
      assert.deepEqual(session.shell.commands(), c.commands);
      assert.deepEqual(session.consoleErrors, []);
      assertClean(session);
    });
  }

  test("the sign-in view stays until the saved session is confirmed", async () => {
    const session = await env.open(signedIn([], { restore_session: hold() }));
    const restore = await session.shell.waitForCall("restore_session");
    let shown = await readPage(session.page);
    assert.deepEqual([shown.signin, shown.plugins], [true, false]);
    restore.release(ok(account));
    await session.shell.waitForCall("check_for_update");
    shown = await readPage(session.page);
    assert.deepEqual([shown.signin, shown.plugins], [false, true]);
    assertClean(session);
  });

  test("nothing is drawn until the saved session is known, or for 400 ms when it is slow to come", async () => {
    const session = await env.open(signedIn([], { restore_session: hold() }), { clock: "from start" });
    const restore = await session.shell.waitForCall("restore_session");
    // The views the window draws: not hidden, and not made invisible while the page starts.
    const drawnIn = (page) =>
      page.evaluate(() =>
        ["signin", "plugins"].filter((id) => {
          const view = document.getElementById(id);
          return !view.hidden && getComputedStyle(view).visibility === "visible";
        }),
      );
    const drawn = () => drawnIn(session.page);
    assert.deepEqual(await drawn(), []);
    await session.page.clock.runFor(399);
    assert.deepEqual(await drawn(), []);
    await session.page.clock.runFor(1);
    assert.deepEqual(await drawn(), ["signin"]);
    restore.release(ok(account));
    await session.shell.waitForCall("check_for_update");
    assert.deepEqual(await drawn(), ["plugins"]);

    // A session that comes at once goes straight to the plug-ins.
    const quick = await env.open(signedIn([], { restore_session: ok(account), fetch_catalog: hold() }));
    await quick.shell.waitForCall("fetch_catalog");
    assert.deepEqual(await drawnIn(quick.page), ["plugins"]);
    assertClean(session);
    assertClean(quick);
  });
});

describe("sign-in", () => {
  async function fillAndSubmit(page, email, password) {
    await page.fill("#email", email);
    await page.fill("#password", password);
    await page.click("#signin-btn");
  }

  const attempts = [
    {
      name: "success trims the e-mail, sends the password as typed and empties it",
      answer: ok({ email: "ana@example.com", display_name: "" }),
      expect: { plugins: true, error: null, password: "", account: "ana@example.com" },
    },
    {
      name: "failure shows the error text and keeps both fields",
      answer: fail("Invalid e-mail or password."),
      expect: { plugins: false, error: "Invalid e-mail or password.", password: "  pa ss  ", account: "" },
    },
  ];
  for (const c of attempts) {
    test(c.name, async () => {
      const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: hold() }));
      const { page, shell } = session;
      await shell.waitForCall("restore_session");
      await fillAndSubmit(page, "  ana@example.com  ", "  pa ss  ");
      const call = await shell.waitForCall("sign_in");
      assert.deepEqual(call.args, { email: "ana@example.com", password: "  pa ss  " });
      assert.equal(await page.textContent("#signin-btn"), "Signing in…");
      assert.equal(await page.isDisabled("#signin-btn"), true);

      call.release(c.answer);
      await eventually(async () => assert.equal(await page.textContent("#signin-btn"), "Sign in"));
      assert.equal(await page.isDisabled("#signin-btn"), false);
      const shown = await readPage(page);
      assert.equal(shown.plugins, c.expect.plugins);
      assert.equal(shown.signin, !c.expect.plugins);
      assert.equal(shown.signinError, c.expect.error);
      assert.equal(shown.account, c.expect.account);
      assert.equal(await page.inputValue("#email"), "ana@example.com");
      assert.equal(await page.inputValue("#password"), c.expect.password);
      assertClean(session);
    });
  }

  test("the controller trims the e-mail itself, not only the e-mail field", async () => {
    // An e-mail field already drops surrounding ASCII spaces from its value; as a plain text field
    // it does not, so this shows that the page trims what it sends.
    const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: ok(account) }));
    await session.shell.waitForCall("restore_session");
    await session.page.evaluate(() => {
      document.getElementById("email").type = "text";
    });
    await fillAndSubmit(session.page, " \t ana@example.com \u00a0", "secret");
    const call = await session.shell.waitForCall("sign_in");
    assert.deepEqual(call.args, { email: "ana@example.com", password: "secret" });
  });

  test("the button stays busy until the first catalogue load has finished", async () => {
    const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: ok(account), fetch_catalog: hold() }));
    await session.shell.waitForCall("restore_session");
    await fillAndSubmit(session.page, "ana@example.com", "secret");
    const load = await session.shell.waitForCall("fetch_catalog");
    assert.equal(await session.page.isDisabled("#signin-btn"), true);
    load.release(ok(catalog([])));
    await eventually(async () => assert.equal(await session.page.isDisabled("#signin-btn"), false));
    assert.equal(await session.page.textContent("#signin-btn"), "Sign in");
  });

  test("a new attempt hides the previous error while it runs", async () => {
    const session = await env.open(
      signedIn([], { restore_session: ok(null), sign_in: [fail("Invalid e-mail or password."), hold()] }),
    );
    await session.shell.waitForCall("restore_session");
    await fillAndSubmit(session.page, "ana@example.com", "wrong");
    await eventually(async () => assert.equal((await readPage(session.page)).signinError, "Invalid e-mail or password."));
    await session.page.click("#signin-btn");
    await session.shell.waitForCall("sign_in", 2);
    assert.equal((await readPage(session.page)).signinError, null);
  });

  // What the form shows: the Sign in button (" (off)" when disabled), whether Cancel shows, and the
  // error line.
  const form = (page) =>
    page.evaluate(() => {
      const signIn = document.getElementById("signin-btn");
      const error = document.getElementById("signin-error");
      return {
        button: signIn.textContent + (signIn.disabled ? " (off)" : ""),
        cancel: !document.getElementById("signin-cancel-btn").hidden,
        error: error.hidden ? null : error.textContent,
      };
    });
  const idle = { button: "Sign in", cancel: false, error: null };
  const late = [
    { name: "a success", answer: ok(account) },
    { name: "a refusal", answer: fail("Invalid e-mail or password.") },
    { name: "a failure to reach the service", answer: fail("error sending request for url (https://hub.invalid/api/hub/login)") },
  ];
  for (const c of late) {
    test(`Cancel gives the form back while sign_in waits, and its late answer, ${c.name}, is ignored`, async () => {
      const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: hold() }));
      const { page, shell } = session;
      await shell.waitForCall("restore_session");
      assert.equal(await page.isVisible("#signin-cancel-btn"), false);
      await fillAndSubmit(page, "ana@example.com", "secret");
      const call = await shell.waitForCall("sign_in");
      assert.deepEqual(await form(page), { button: "Signing in… (off)", cancel: true, error: null });

      await page.getByRole("button", { name: "Cancel sign-in" }).click();
      assert.deepEqual(await form(page), idle);
      assert.equal(await page.evaluate(() => document.activeElement.id), "signin-btn");
      assert.deepEqual((await announcements(page)).slice(-2), ["status: Signing in…", "status: Sign-in cancelled."]);

      call.release(c.answer);
      await sync(session);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      const shown = await readPage(page);
      assert.deepEqual([shown.signin, shown.plugins], [true, false]);
      assert.deepEqual(await form(page), idle);
      assert.equal(await page.inputValue("#password"), "secret");
      assert.deepEqual(shell.commands(), ["restore_session", "sign_in"]);
      assert.equal((await announcements(page)).at(-1), "status: Sign-in cancelled.");
      assertClean(session);
    });
  }

  test("a keyboard on Cancel goes to the e-mail field when the sign-in fails, and to Sign in when it cancels", async () => {
    const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: hold() }));
    const { page, shell } = session;
    const focused = () => page.evaluate(() => [document.activeElement.id, document.activeElement.matches(":focus-visible")]);
    await shell.waitForCall("restore_session");
    await page.fill("#email", "ana@example.com");
    await page.fill("#password", "secret");
    // Signed in by the pointer, cancelled by the keyboard.
    await page.click("#signin-btn");
    const first = await shell.waitForCall("sign_in");
    await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), ["signin-cancel-btn", true]);
    first.release(fail("Invalid e-mail or password."));
    await eventually(async () => assert.equal((await readPage(page)).signinError, "Invalid e-mail or password."));
    assert.deepEqual(await focused(), ["email", true]);

    await page.focus("#password");
    await page.keyboard.press("Enter");
    await shell.waitForCall("sign_in", 2);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    assert.deepEqual(await form(page), idle);
    assert.deepEqual(await focused(), ["signin-btn", true]);
  });

  test("a sign-in started after a cancel is the one that counts", async () => {
    const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: hold() }));
    const { page, shell } = session;
    await shell.waitForCall("restore_session");
    await fillAndSubmit(page, "ana@example.com", "secret");
    const cancelled = await shell.waitForCall("sign_in");
    await page.getByRole("button", { name: "Cancel sign-in" }).click();
    await page.click("#signin-btn");
    const second = await shell.waitForCall("sign_in", 2);
    // The first attempt's answer neither ends the second nor shows.
    cancelled.release(fail("Invalid e-mail or password."));
    await sync(session);
    assert.deepEqual(await form(page), { button: "Signing in… (off)", cancel: true, error: null });
    second.release(ok(account));
    await eventually(async () => assert.equal((await readPage(page)).plugins, true));
    assert.deepEqual(await form(page), idle);
    assertClean(session);
  });

  const refused = [
    { name: "an empty e-mail", email: "", password: "secret" },
    { name: "an empty password", email: "ana@example.com", password: "" },
    { name: "a malformed e-mail", email: "ana.example.com", password: "secret" },
  ];
  for (const c of refused) {
    test(`the browser's own validation stops ${c.name}`, async () => {
      const session = await env.open(signedIn([], { restore_session: ok(null), sign_in: ok(account) }));
      await session.shell.waitForCall("restore_session");
      await fillAndSubmit(session.page, c.email, c.password);
      await sync(session);
      assert.deepEqual(session.shell.commands(), ["restore_session"]);
      assert.equal((await readPage(session.page)).signin, true);
    });
  }
});

describe("sign-out", () => {
  const update = { version: "0.3.0", notes: "", download_url: "https://example.com/hub", sha256: "", published_at: "" };

  test("resets the filter, the banner and the update address, and a new sign-in starts clean", async () => {
    const plugins = [pluginView("drift", { isFree: true }), pluginView("glow")];
    const session = await env.open(
      signedIn(plugins, {
        restore_session: ok(null),
        sign_in: ok(account),
        check_for_update: [ok(update), ok(null)],
        sign_out: hold(),
      }),
    );
    const { page, shell } = session;
    await shell.waitForCall("restore_session");
    await page.fill("#email", "ana@example.com");
    await page.fill("#password", "secret");
    await page.click("#signin-btn");
    await eventually(async () => assert.equal((await readPage(page)).banner, true));
    await page.click(".filter-tab[data-filter=paid]");

    await page.click("#signout-btn");
    const signOut = await shell.waitForCall("sign_out");
    assert.equal(signOut.args, undefined);
    let shown = await readPage(page);
    assert.equal(shown.plugins, true, "nothing changes before sign_out completes");
    assert.deepEqual(shown.activeTabs, ["paid"]);

    signOut.release(ok(null));
    await eventually(async () => assert.equal((await readPage(page)).signin, true));
    shown = await readPage(page);
    assert.equal(shown.plugins, false);
    assert.equal(shown.banner, false);
    assert.deepEqual(shown.activeTabs, ["all"]);
    assert.deepEqual(await page.evaluate(async () => {
      const { state } = await import("./state.js");
      return [state.plugins, state.filter, state.updateUrl];
    }), [[], "all", null]);
    assert.equal(await page.inputValue("#email"), "ana@example.com");
    // What the next sign-in redraws anyway is left as it was.
    assert.deepEqual([shown.account, shown.vst3Path, shown.rowNames], ["Ana Berg", `Installs to: ${catalog([]).vst3_dir}`, ["GLOW"]]);

    await page.fill("#password", "secret");
    await page.click("#signin-btn");
    await shell.waitForCall("check_for_update", 2);
    await sync(session);
    await eventually(async () => assert.deepEqual((await readPage(page)).rowNames, ["DRIFT", "GLOW"]));
    shown = await readPage(page);
    assert.equal(shown.banner, false);
    assert.deepEqual(shown.activeTabs, ["all"]);
    assertClean(session);
  });

  test("the next sign-in shows Loading… until its catalogue comes, not the rows of the session before", async () => {
    const session = await env.open(
      signedIn([pluginView("drift")], { restore_session: ok(null), sign_in: ok(account), sign_out: ok(null), fetch_catalog: [ok(catalog([pluginView("drift")])), hold()] }),
    );
    const { page, shell } = session;
    await shell.waitForCall("restore_session");
    for (const count of [1, 2]) {
      await page.fill("#email", "ana@example.com");
      await page.fill("#password", "secret");
      await page.click("#signin-btn");
      await shell.waitForCall("fetch_catalog", count);
      if (count === 1) {
        await eventually(async () => assert.deepEqual((await readPage(page)).rowNames, ["DRIFT"]));
        await page.click("#signout-btn");
        await eventually(async () => assert.equal((await readPage(page)).signin, true));
      }
    }
    const shown = await readPage(page);
    assert.deepEqual([shown.plugins, shown.listText, shown.rowNames], [true, "Loading…", []]);
    assertClean(session);
  });

  test("a failed sign-out keeps the plug-in view as it is", async () => {
    const session = await openSignedIn(env, signedIn([pluginView("drift")], { sign_out: fail("keyring locked") }));
    await session.page.click(".filter-tab[data-filter=paid]");
    await session.page.click("#signout-btn");
    await session.shell.waitForCall("sign_out");
    await sync(session);
    const shown = await readPage(session.page);
    assert.deepEqual([shown.signin, shown.plugins], [false, true]);
    assert.deepEqual(shown.activeTabs, ["paid"]);
    assert.deepEqual(shown.rowNames, ["DRIFT"]);
    assertClean(session);
  });
});
