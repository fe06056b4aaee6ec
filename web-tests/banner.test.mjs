// The hub's own update banner, and the refresh button that looks for updates again.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { catalog, eventually, fail, hold, ok, openSignedIn, readPage, signedIn, sync, useBrowser } from "./harness.mjs";

const env = useBrowser();

function release(version, notes, url = "https://example.com/hub/download?v=" + version) {
  return { version, notes, download_url: url, sha256: "00".repeat(32), published_at: "2030-01-01T00:00:00Z" };
}

async function bannerShown(page) {
  await eventually(async () => assert.equal((await readPage(page)).banner, true));
}

describe("update banner", () => {
  const texts = [
    { name: "without notes", info: release("0.3.0", ""), text: "VARN Hub 0.3.0 is available" },
    { name: "with notes", info: release("v1.0.0", "Faster installs."), text: "VARN Hub v1.0.0 is available — Faster installs." },
  ];
  for (const c of texts) {
    test(`announces a release ${c.name}`, async () => {
      const session = await openSignedIn(env, signedIn([], { check_for_update: ok(c.info) }));
      await bannerShown(session.page);
      assert.equal((await readPage(session.page)).updateText, c.text);
      assert.equal(await session.page.evaluate(async () => (await import("./state.js")).state.updateUrl), c.info.download_url);
    });
  }

  const quiet = [
    { name: "no release", answer: ok(null) },
    { name: "a failed check", answer: fail("error sending request for url (https://hub.invalid/api/hub/update)") },
  ];
  for (const c of quiet) {
    test(`${c.name} shows nothing and leaves an earlier banner alone`, async () => {
      const session = await openSignedIn(env, signedIn([], { check_for_update: [c.answer, ok(release("0.3.0", "")), c.answer] }));
      const { page, shell } = session;
      await sync(session);
      assert.equal((await readPage(page)).banner, false);
      await page.click("#refresh-btn");
      await bannerShown(page);
      await page.click("#refresh-btn");
      await shell.waitForCall("check_for_update", 3);
      await sync(session);
      const shown = await readPage(page);
      assert.equal(shown.banner, true);
      assert.equal(shown.updateText, "VARN Hub 0.3.0 is available");
      assert.deepEqual(session.consoleErrors, []);
    });
  }

  test("Download update opens the release page each time and the banner stays", async () => {
    const info = release("0.3.0", "", "https://example.com/a b?x=\"1\"&y=$(id)");
    const session = await openSignedIn(env, signedIn([], { check_for_update: ok(info), open_url: [ok(null), fail("no browser")] }));
    const { page, shell } = session;
    await bannerShown(page);
    await page.click("#update-download-btn");
    await page.click("#update-download-btn");
    await shell.waitForCall("open_url", 2);
    assert.deepEqual(shell.callsOf("open_url").map((call) => call.args), [{ url: info.download_url }, { url: info.download_url }]);
    await sync(session);
    assert.equal((await readPage(page)).banner, true);
    assert.deepEqual(session.consoleErrors, []);
  });

  test("dismiss hides the banner, keeps the address, and the next release found shows it again", async () => {
    const info = release("0.3.0", "");
    const session = await openSignedIn(env, signedIn([], { check_for_update: [ok(info), ok(null), ok(release("0.4.0", ""))] }));
    const { page, shell } = session;
    await bannerShown(page);
    await page.click("#update-dismiss-btn");
    assert.equal((await readPage(page)).banner, false);
    assert.equal(await page.evaluate(async () => (await import("./state.js")).state.updateUrl), info.download_url);

    await page.click("#refresh-btn");
    await shell.waitForCall("check_for_update", 2);
    await sync(session);
    assert.equal((await readPage(page)).banner, false);

    await page.click("#refresh-btn");
    await bannerShown(page);
    assert.equal((await readPage(page)).updateText, "VARN Hub 0.4.0 is available");
  });
});

describe("refresh and entry", () => {
  test("refresh starts a catalogue load and an update check together", async () => {
    const session = await openSignedIn(env, signedIn([], { fetch_catalog: [ok(catalog([])), hold()], check_for_update: [ok(null), hold()] }));
    const { page, shell } = session;
    await page.click("#refresh-btn");
    const load = await shell.waitForCall("fetch_catalog", 2);
    const check = await shell.waitForCall("check_for_update", 2);
    assert.deepEqual(shell.commands().slice(-2).sort(), ["check_for_update", "fetch_catalog"]);
    check.release(ok(release("0.3.0", "")));
    await bannerShown(page);
    assert.equal((await readPage(page)).listText, "Loading…");
    load.release(ok(catalog([])));
  });

  test("entering the plug-in view checks for an update only after the list has loaded", async () => {
    const session = await env.open(signedIn([], { fetch_catalog: hold(), check_for_update: ok(release("0.3.0", "")) }));
    const { page, shell } = session;
    const load = await shell.waitForCall("fetch_catalog");
    await sync(session);
    assert.equal(shell.callsOf("check_for_update").length, 0);
    assert.equal((await readPage(page)).listText, "Loading…");
    load.release(ok(catalog([])));
    await shell.waitForCall("check_for_update");
    await bannerShown(page);
  });
});
