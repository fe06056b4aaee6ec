// The page with the keyboard alone: sign in, filter, install, remove, dismiss the banner and sign
// out without a pointer, and the focus kept on the row across the list's reloads.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { account, catalog, details, eventually, hold, latest, ok, readPage, signedIn, useBrowser } from "./harness.mjs";

const env = useBrowser();

const drift = { slug: "drift", name: "Drift Chorus", product: "Varn Drift", latest: latest("2.1.0"), installed: null, state: "install", is_free: true };
const haze = { slug: "haze", name: "Haze", product: "Varn Haze", latest: latest("2.1.0"), installed: "2.1.0", state: "current", is_free: false };
const installed = { ...drift, installed: "2.1.0", state: "current" };
const release = { version: "0.3.0", notes: "", download_url: "https://example.com/hub", sha256: "", published_at: "" };

// The focused element's accessible name as the page gives it: its label, or else its text; the
// fields by their id, and null for none.
function focused(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    if (node === null || node === document.body) return null;
    if (node.id === "email" || node.id === "password") return node.id;
    return node.getAttribute("aria-label") ?? node.textContent.trim();
  });
}

// Presses `key` until the focus is on `name`, and returns the names passed on the way. A press
// that takes the focus from the browser into the page focuses no element yet.
async function pressUntil(page, key, name) {
  const passed = [];
  for (let step = 0; step < 30; step++) {
    await page.keyboard.press(key);
    const now = await focused(page);
    if (now !== null) passed.push(now);
    if (now === name) return passed;
  }
  throw new Error(`no ${name} after ${key}: ${passed.join(", ")}`);
}

describe("keyboard only", () => {
  test("signs in, filters, installs, confirms a removal, dismisses the banner and signs out", async () => {
    const session = await env.open(
      signedIn([drift, haze], {
        restore_session: ok(null),
        sign_in: ok(account),
        installed_details: ok([details("haze", { previous: "2.0.0" })]),
        check_for_update: ok(release),
        fetch_catalog: [ok(catalog([drift, haze])), ok(catalog([installed, haze])), ok(catalog([drift, haze]))],
        install_plugin: hold(),
        uninstall_plugin: hold(),
        sign_out: ok(null),
      }),
    );
    const { page, shell } = session;
    await shell.waitForCall("restore_session");

    assert.deepEqual(await pressUntil(page, "Tab", "email"), ["email"]);
    await page.keyboard.type("ana@example.com");
    await page.keyboard.press("Tab");
    await page.keyboard.type("secret");
    assert.deepEqual(await pressUntil(page, "Tab", "Sign in"), ["Sign in"]);
    await page.keyboard.press("Enter");
    assert.deepEqual((await shell.waitForCall("sign_in")).args, { email: "ana@example.com", password: "secret" });
    await eventually(async () => assert.equal((await readPage(page)).banner, true));

    // From the hidden form the focus goes on in the order things stand on screen.
    const order = await pressUntil(page, "Tab", "Remove Haze");
    assert.deepEqual(order, [
      "Refresh",
      "Sign out",
      "Download update",
      "Dismiss",
      "All",
      "Free",
      "Paid",
      "Install Drift Chorus",
      "Verify Haze",
      "Roll back to 2.0.0 for Haze",
      "Reinstall Haze",
      "Remove Haze",
    ]);

    await pressUntil(page, "Shift+Tab", "Free");
    await page.keyboard.press("Space");
    assert.deepEqual((await readPage(page)).rowNames, ["Drift Chorus"]);
    assert.equal(await page.getAttribute(".filter-tab[data-filter=free]", "aria-pressed"), "true");

    // An install moves the focus to its Cancel, and the reloaded list gives it back to the row.
    await pressUntil(page, "Tab", "Install Drift Chorus");
    await page.keyboard.press("Enter");
    const install = await shell.waitForCall("install_plugin");
    assert.equal(await focused(page), "Cancel Drift Chorus");
    install.release(ok("2.1.0"));
    await eventually(async () => assert.equal(await focused(page), "Reinstall Drift Chorus"));

    // Escape takes the question back; the banner stays until a second Escape.
    await pressUntil(page, "Tab", "Remove Drift Chorus");
    await page.keyboard.press("Enter");
    assert.equal(await focused(page), "Sure? Remove Drift Chorus");
    await page.keyboard.press("Escape");
    assert.equal(await focused(page), "Remove Drift Chorus");
    assert.equal((await readPage(page)).banner, true);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Space");
    const removal = await shell.waitForCall("uninstall_plugin");
    assert.equal(shell.callsOf("uninstall_plugin").length, 1);
    removal.release(ok(null));
    await eventually(async () => assert.equal(await focused(page), "Install Drift Chorus"));
    assert.deepEqual((await readPage(page)).rowNames, ["Drift Chorus"]);

    await page.keyboard.press("Escape");
    assert.equal((await readPage(page)).banner, false);
    assert.equal(await focused(page), "Install Drift Chorus");

    // Signing out leaves the focus on the form, ready for the next sign-in.
    await pressUntil(page, "Shift+Tab", "Sign out");
    await page.keyboard.press("Enter");
    await eventually(async () => assert.equal((await readPage(page)).signin, true));
    assert.equal(await focused(page), "email");
    assert.deepEqual(session.pageErrors, []);
  });
});
