// Failures that say the VARN service could not be reached: the headline before the command's own
// text on a row (with Retry), in the sign-in view and in the catalogue's error block; every other
// failure keeps its text alone.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import { announcements, eventually, fail, hold, ok, openSignedIn, pluginArgument, pluginView, readRowStatus, signedIn, sync, useBrowser } from "./harness.mjs";

const env = useBrowser();
afterEach(() => env.closeAll());

const headline = "Can't reach the VARN service. Check your connection and try again.";
const unsent = "error sending request for url (https://hub.example.com/api/hub/download/drift): operation timed out";
const broken = "error decoding response body: connection closed before message completed";
// Each text with whether it gets the headline.
const texts = [
  { name: "a request that got no answer", error: unsent, unreachable: true },
  { name: "an answer that broke off", error: broken, unreachable: true },
  { name: "a failed check", error: "Downloaded file failed its integrity check.", unreachable: false },
  { name: "a status from the service", error: "Request failed (503 Service Unavailable)", unreachable: false },
  { name: "a text that only holds the words", error: "Install failed: error sending request", unreachable: false },
];

// What DRIFT's row shows of its failure: the headline, the text under it, the role of the part
// said as an alert and the Retry button's accessible name, or only the text and its role.
function readFailure(page) {
  return page.$eval(".row .row-status.error", (line) => {
    const said = line.querySelector(".failure-text");
    if (!said) return { text: line.textContent, role: line.getAttribute("role") };
    const retry = line.querySelector("button");
    return {
      headline: said.querySelector(".failure-headline").textContent,
      detail: said.querySelector(".failure-detail").textContent,
      role: said.getAttribute("role"),
      retry: retry && `${retry.getAttribute("aria-label")}${retry.disabled ? " (off)" : ""}`,
    };
  });
}

describe("on a row", () => {
  const drift = pluginView("drift");
  for (const c of texts) {
    test(`a failed install from ${c.name} shows ${c.unreachable ? "the headline, the text and Retry" : "its text alone"}`, async () => {
      const session = await openSignedIn(env, signedIn([drift], { install_plugin: [fail(c.error), hold()] }));
      const { page, shell } = session;
      await page.locator(".row .actions button", { hasText: "Install" }).click();
      const expected = c.unreachable ? { headline, detail: c.error, role: "alert", retry: "Retry DRIFT" } : { text: c.error, role: "alert" };
      await eventually(async () => assert.deepEqual(await readFailure(page), expected));
      assert.deepEqual(session.consoleErrors, ["Install failed: " + c.error]);
      if (!c.unreachable) return;

      // Retry starts the same install again, as the row's Install would, and the focus goes on
      // to its Cancel.
      await page.getByRole("button", { name: "Retry DRIFT" }).click();
      const again = await shell.waitForCall("install_plugin", 2);
      assert.deepEqual(again.args, pluginArgument(drift));
      assert.deepEqual(await readRowStatus(page, "DRIFT"), { text: null, bar: null, failure: null, buttons: ["Cancel", "spinner (off)"] });
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Cancel DRIFT");
      assert.ok((await announcements(page)).includes("status: Installing DRIFT…"));
      again.release(fail(c.error));
      await eventually(async () => assert.deepEqual(await readFailure(page), expected));
    });
  }

  test("Retry starts the action that failed: a verify verifies again, a removal asks again", async () => {
    const installed = pluginView("drift", { state: "current", installed: "1.0.0" });
    const session = await openSignedIn(env, signedIn([installed], { verify_plugin: [fail(unsent), hold()], uninstall_plugin: fail(broken) }));
    const { page, shell } = session;
    await page.getByRole("button", { name: "Verify DRIFT" }).click();
    await eventually(async () => assert.equal((await readFailure(page)).retry, "Retry DRIFT"));
    await page.getByRole("button", { name: "Retry DRIFT" }).click();
    assert.deepEqual((await shell.waitForCall("verify_plugin", 2)).args, pluginArgument(installed));
    (await shell.waitForCall("verify_plugin", 2)).release(fail(broken));

    await eventually(async () => assert.equal((await readFailure(page)).detail, broken));
    await page.getByRole("button", { name: "Remove DRIFT" }).click();
    await page.getByRole("button", { name: "Sure? Remove DRIFT" }).click();
    await eventually(async () => assert.equal((await readFailure(page)).retry, "Retry DRIFT"));
    await page.getByRole("button", { name: "Retry DRIFT" }).click();
    await page.getByRole("button", { name: "Sure? Remove DRIFT" }).waitFor();
    await sync(session);
    assert.equal(shell.callsOf("uninstall_plugin").length, 1);
  });
});

describe("in the sign-in view", () => {
  for (const c of texts) {
    test(`a sign-in refused by ${c.name} shows ${c.unreachable ? "the headline before the text" : "its text alone"}`, async () => {
      const session = await env.open({ restore_session: ok(null), sign_in: fail(c.error) });
      const { page } = session;
      await session.shell.waitForCall("restore_session");
      await page.fill("#email", "ana@example.com");
      await page.fill("#password", "secret");
      await page.click("#signin-btn");
      const error = () =>
        page.$eval("#signin-error", (node) => (node.hidden ? null : { parts: [...node.children].map((child) => [child.className, child.textContent]), text: node.textContent }));
      const expected = c.unreachable ? { parts: [["failure-headline", headline], ["failure-detail", c.error]], text: headline + c.error } : { parts: [], text: c.error };
      await eventually(async () => assert.deepEqual(await error(), expected));
      assert.ok((await announcements(page)).includes("alert: " + (c.unreachable ? headline + " " : "") + c.error));
      // Only a request that got no answer says nothing about what was typed.
      const invalid = await page.getAttribute("#email", "aria-invalid");
      assert.equal(invalid, c.error === unsent ? null : "true");
      assert.equal(await page.getAttribute("#email", "aria-describedby"), "signin-error");
    });
  }
});

describe("in the catalogue's error block", () => {
  const loads = [
    { name: "a request that got no answer, with no kept catalogue", error: unsent, unreachable: true, asks: 1 },
    { name: "an answer that broke off, which does not fall back to the kept catalogue", error: broken, unreachable: true, asks: 0 },
    { name: "a status from the service", error: "Request failed (503 Service Unavailable)", unreachable: false, asks: 0 },
  ];
  for (const c of loads) {
    test(`a load failed by ${c.name} shows ${c.unreachable ? "the headline before the text" : "its text alone"}`, async () => {
      const session = await openSignedIn(
        env,
        signedIn([], { fetch_catalog: [fail(c.error), hold()], cached_catalog: c.asks === 1 ? ok(null) : ok({ fetched_at: "2026-12-17T14:02:05Z", catalog: null }) }),
      );
      const { page, shell } = session;
      const block = await page.$eval("#plugin-list > div", (node) => [...node.children].map((child) => [child.tagName, child.className, child.textContent]));
      assert.deepEqual(block, [
        ["DIV", "error", "Could not load plugins"],
        ...(c.unreachable ? [["DIV", "failure-headline", headline]] : []),
        ["DIV", "", c.error],
        ["BUTTON", "", "Retry"],
      ]);
      assert.ok((await announcements(page)).includes("alert: Could not load plugins. " + (c.unreachable ? headline + " " : "") + c.error));
      await sync(session);
      assert.equal(shell.callsOf("cached_catalog").length, c.asks);
      await page.getByRole("button", { name: "Retry loading plugins" }).click();
      await shell.waitForCall("fetch_catalog", 2);
    });
  }
});
