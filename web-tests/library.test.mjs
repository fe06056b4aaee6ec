// Looking after what is installed: Update all, Roll back, Verify and Repair, what Remove deletes,
// and the kept catalogue when the service cannot be reached.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import {
  announcements,
  catalog,
  details,
  emit,
  eventually,
  fail,
  hold,
  ok,
  openSignedIn,
  pluginView,
  readPage,
  readRowStatus,
  readUpkeep,
  signedIn,
  sync,
  useBrowser,
  pluginArgument,
  readChangedFiles,
} from "./harness.mjs";

const env = useBrowser();
afterEach(() => env.closeAll());

const current = (slug, extra = {}) => pluginView(slug, { state: "current", installed: "1.0.0", ...extra });
const outdated = (slug, extra = {}) => pluginView(slug, { state: "update", installed: "0.9.0", ...extra });

function button(page, name, text) {
  return page.locator(".row", { hasText: name }).locator("button", { hasText: text });
}

function updateAllButton(page) {
  return page.evaluate(() => {
    const node = document.getElementById("update-all-btn");
    return node.hidden ? null : node.textContent + (node.disabled ? " (off)" : "");
  });
}

describe("update all", () => {
  const cases = [
    { name: "is hidden without updates", plugins: [pluginView("a"), current("b")], shown: null },
    // Every update of the catalogue counts, also those the filter in use hides.
    { name: "counts every update", plugins: [outdated("a"), outdated("b", { isFree: true }), current("c")], filter: "free", shown: "Update all (2)" },
    // A pinned plug-in stays at its version, so it is no update to run.
    { name: "leaves pinned plug-ins out", plugins: [outdated("a", { pinned: true }), outdated("b"), current("c", { pinned: true })], shown: "Update all (1)" },
    { name: "is hidden when every update is pinned", plugins: [outdated("a", { pinned: true })], shown: null },
  ];
  for (const c of cases) {
    test(`the filter bar's Update all ${c.name}`, async () => {
      const session = await openSignedIn(env, signedIn(c.plugins));
      if (c.filter) await session.page.click(`.filter-tab[data-filter=${c.filter}]`);
      assert.equal(await updateAllButton(session.page), c.shown);
    });
  }

  test("runs update_all with every update row busy, then reloads and shows each failure on its row", async () => {
    const before = [outdated("drift"), outdated("glow"), current("haze")];
    const afterwards = [current("drift"), outdated("glow"), current("haze")];
    const session = await openSignedIn(
      env,
      signedIn(before, { update_all: hold(), fetch_catalog: [ok(catalog(before)), ok(catalog(afterwards))] }),
    );
    const { page, shell } = session;
    await page.click("#update-all-btn");
    const call = await shell.waitForCall("update_all");
    assert.deepEqual(call.args, { slugs: ["drift", "glow"] });
    assert.equal(await updateAllButton(page), "Update all (2) (off)");
    for (const name of ["DRIFT", "GLOW"]) assert.deepEqual((await readUpkeep(page, name)).buttons, ["Cancel", "spinner (off)", "Remove"], name);
    assert.deepEqual((await readUpkeep(page, "HAZE")).buttons, ["Reinstall", "Remove"]);
    // Each row follows the events of its own slug.
    await emit(session, "install_progress", { slug: "glow", phase: "verify", done: 0, total: null });
    assert.equal(await page.locator(".row", { hasText: "GLOW" }).locator(".progress-text").textContent(), "Verifying…");
    assert.equal(await page.locator(".row", { hasText: "DRIFT" }).locator(".progress-text").count(), 0);

    call.release(ok([{ slug: "drift", version: "1.0.0" }, { slug: "glow", error: "Access is denied. (os error 5)" }]));
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.equal((await readUpkeep(page, "GLOW")).failure, "Access is denied. (os error 5)"));
    assert.deepEqual((await readUpkeep(page, "GLOW")).buttons, ["Update", "Remove"]);
    assert.deepEqual(await readUpkeep(page, "DRIFT"), {
      badges: ["Paid", "Installed"],
      tools: ["Verify"],
      note: null,
      buttons: ["Reinstall", "Remove"],
      deletes: null,
      failure: null,
    });
    assert.equal(await updateAllButton(page), "Update all (1)");
    assert.deepEqual(session.consoleErrors, ["Update of glow failed: Access is denied. (os error 5)"]);
  });

  test("passes only the idle update rows; a waiting row's Cancel takes it out, and a skipped row is no failure", async () => {
    const plugins = [outdated("drift"), outdated("glow"), outdated("haze")];
    const session = await openSignedIn(
      env,
      signedIn(plugins, { install_plugin: hold(), update_all: hold(), cancel_install: ok(true) }),
    );
    const { page, shell } = session;
    await button(page, "HAZE", "Update").click();
    const own = await shell.waitForCall("install_plugin");
    await page.click("#update-all-btn");
    const call = await shell.waitForCall("update_all");
    assert.deepEqual(call.args, { slugs: ["drift", "glow"] });
    await button(page, "GLOW", "Cancel").click();
    const cancel = await shell.waitForCall("cancel_install");
    assert.deepEqual(cancel.args, { slug: "glow" });
    call.release(ok([{ slug: "drift", skipped: "installing" }, { slug: "glow", error: "Install cancelled." }]));
    await eventually(async () => assert.equal((await readUpkeep(page, "GLOW")).failure, "Install cancelled."));
    assert.equal((await readUpkeep(page, "DRIFT")).failure, null);
    // HAZE's own update goes on.
    assert.deepEqual((await readUpkeep(page, "HAZE")).buttons, ["Cancel", "spinner (off)", "Remove"]);
    own.release(ok("1.0.0"));
  });

  test("a failed update_all gives every row it marked the failure and its buttons back, without a reload", async () => {
    const plugins = [outdated("drift"), outdated("glow"), current("haze")];
    const message = "Service answered 503 Service Unavailable";
    const session = await openSignedIn(env, signedIn(plugins, { update_all: hold() }));
    const { page, shell } = session;
    await page.click("#update-all-btn");
    const call = await shell.waitForCall("update_all");
    call.release(fail(message));
    for (const name of ["DRIFT", "GLOW"]) {
      await eventually(async () => assert.deepEqual((await readRowStatus(page, name)).failure, { text: message, role: "alert" }, name));
      assert.deepEqual((await readUpkeep(page, name)).buttons, ["Update", "Remove"], name);
    }
    assert.equal((await readUpkeep(page, "HAZE")).failure, null);
    assert.equal(await updateAllButton(page), "Update all (2)");
    await sync(session);
    assert.equal(shell.callsOf("fetch_catalog").length, 1);
    assert.deepEqual(session.consoleErrors, [`Update all failed: ${message}`]);
  });

  const unmarked = [
    { name: "shows on it once the list reloads", busy: false, failure: "Access is denied. (os error 5)" },
    { name: "leaves it alone while an action of its own runs there", busy: true, failure: null },
  ];
  for (const c of unmarked) {
    test(`a failure update_all reports for a row the page did not mark ${c.name}`, async () => {
      // The native side's catalogue was newer: it updated HAZE too, which the page shows as current.
      const plugins = [outdated("drift"), current("haze")];
      const session = await openSignedIn(env, signedIn(plugins, { update_all: hold(), verify_plugin: hold() }));
      const { page, shell } = session;
      let verify = null;
      if (c.busy) {
        await button(page, "HAZE", "Verify").click();
        verify = await shell.waitForCall("verify_plugin");
      }
      await page.click("#update-all-btn");
      const call = await shell.waitForCall("update_all");
      call.release(ok([{ slug: "drift", version: "1.0.0" }, { slug: "haze", error: "Access is denied. (os error 5)" }]));
      await shell.waitForCall("fetch_catalog", 2);
      await eventually(async () => assert.equal(await updateAllButton(page), "Update all (1)"));
      assert.equal((await readUpkeep(page, "HAZE")).failure, c.failure);
      if (verify) {
        assert.deepEqual((await readUpkeep(page, "HAZE")).tools, ["Checking… (off)"]);
        verify.release(ok({ status: "ok", changed: [], missing: [], added: [] }));
        await eventually(async () => assert.equal((await readUpkeep(page, "HAZE")).note, "Verified — all files match."));
        assert.equal((await readUpkeep(page, "HAZE")).failure, null);
      }
      assert.deepEqual(session.consoleErrors, ["Update of haze failed: Access is denied. (os error 5)"]);
    });
  }
});

describe("roll back", () => {
  const drift = current("drift");
  const glow = current("glow");
  const kept = [details("drift", { previous: "2.0.0" }), details("glow")];

  const cases = [
    { name: "puts the previous version back and reloads", answer: ok("2.0.0"), loads: 2, failure: null },
    { name: "shows a failure on the row", answer: fail("No previous version of Verb FX is kept."), loads: 1, failure: "No previous version of Verb FX is kept." },
  ];
  for (const c of cases) {
    test(`Roll back shows only with a previous version, and ${c.name}`, async () => {
      const session = await openSignedIn(env, signedIn([drift, glow], { installed_details: ok(kept), rollback_plugin: hold() }));
      const { page, shell } = session;
      assert.deepEqual((await readUpkeep(page, "DRIFT")).tools, ["Verify", "Roll back to 2.0.0"]);
      assert.deepEqual((await readUpkeep(page, "GLOW")).tools, ["Verify"]);

      await button(page, "DRIFT", "Roll back to 2.0.0").click();
      const call = await shell.waitForCall("rollback_plugin");
      assert.deepEqual(call.args, pluginArgument(drift));
      assert.deepEqual((await readUpkeep(page, "DRIFT")).tools, ["Verify (off)", "Rolling back… (off)"]);

      call.release(c.answer);
      await eventually(async () => assert.equal((await readUpkeep(page, "DRIFT")).tools[1], "Roll back to 2.0.0"));
      await sync(session);
      assert.equal(shell.callsOf("fetch_catalog").length, c.loads);
      assert.equal(shell.callsOf("installed_details").length, c.loads);
      assert.equal((await readUpkeep(page, "DRIFT")).failure, c.failure);
    });
  }
});

describe("restore and pins", () => {
  const cases = [
    { name: "an older kept version is rolled back to", newer: false, label: "Roll back to 0.9.0", busy: "Rolling back…", said: "DRIFT rolled back to 0.9.0." },
    { name: "a newer kept version is restored", newer: true, label: "Restore 2.5.0", busy: "Restoring…", said: "DRIFT restored to 2.5.0." },
  ];
  for (const c of cases) {
    test(`${c.name}, and its button says so`, async () => {
      const previous = c.label.split(" ").at(-1);
      const kept = [details("drift", { previous, previousIsNewer: c.newer })];
      const session = await openSignedIn(env, signedIn([current("drift")], { installed_details: ok(kept), rollback_plugin: hold() }));
      const { page, shell } = session;
      assert.deepEqual((await readUpkeep(page, "DRIFT")).tools, ["Verify", c.label]);
      assert.equal(await button(page, "DRIFT", c.label).getAttribute("aria-label"), `${c.label} for DRIFT`);

      await button(page, "DRIFT", c.label).click();
      const call = await shell.waitForCall("rollback_plugin");
      assert.deepEqual(call.args, pluginArgument(current("drift")));
      assert.deepEqual((await readUpkeep(page, "DRIFT")).tools, ["Verify (off)", `${c.busy} (off)`]);
      call.release(ok(previous));
      await shell.waitForCall("fetch_catalog", 2);
      await eventually(async () => assert.ok((await announcements(page)).includes(`status: ${c.said}`)));
    });
  }

  test("a bundle that the install kept, as the hub had not installed it, can be put back", async () => {
    const kept = [details("drift", { keptBundle: "/data/Foreign/DRIFT.vst3/1/DRIFT.vst3" }), details("glow", { previous: "1.0.0", keptBundle: "/data/Foreign/GLOW.vst3/1/GLOW.vst3" })];
    const session = await openSignedIn(env, signedIn([current("drift"), current("glow")], { installed_details: ok(kept), rollback_plugin: hold() }));
    const { page, shell } = session;
    // A version of the plug-in's own comes back first.
    assert.deepEqual((await readUpkeep(page, "GLOW")).tools, ["Verify", "Roll back to 1.0.0"]);
    assert.deepEqual((await readUpkeep(page, "DRIFT")).tools, ["Verify", "Put back the replaced bundle"]);
    await button(page, "DRIFT", "Put back the replaced bundle").click();
    const call = await shell.waitForCall("rollback_plugin");
    assert.deepEqual(call.args, pluginArgument(current("drift")));
    call.release(ok(null));
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.ok((await announcements(page)).includes("status: DRIFT rolled back.")));
  });

  test("a pinned row says at which version it stays, and Unpin unpins it and reloads", async () => {
    const pinned = outdated("haze", { pinned: true });
    const session = await openSignedIn(
      env,
      signedIn([pinned], { pin_plugin: [hold(), hold()], fetch_catalog: [ok(catalog([pinned])), ok(catalog([outdated("haze")]))] }),
    );
    const { page, shell } = session;
    const shown = await readUpkeep(page, "HAZE");
    assert.equal(shown.note, "Pinned at 0.9.0");
    assert.deepEqual(shown.tools, ["Unpin", "Verify"]);
    // Its own Update still updates it (the install leaves no pin), so that stays on.
    assert.deepEqual(shown.buttons, ["Update", "Remove"]);

    // A failed unpin shows on the row and gives the button back.
    await button(page, "HAZE", "Unpin").click();
    const failed = await shell.waitForCall("pin_plugin");
    assert.deepEqual(failed.args, { slug: "haze", pinned: false });
    assert.deepEqual((await readUpkeep(page, "HAZE")).tools, ["Unpinning… (off)", "Verify (off)"]);
    failed.release(fail("Another install or removal of Varn haze is still running."));
    await eventually(async () => assert.equal((await readUpkeep(page, "HAZE")).failure, "Another install or removal of Varn haze is still running."));
    assert.deepEqual((await readUpkeep(page, "HAZE")).tools, ["Unpin", "Verify"]);

    await button(page, "HAZE", "Unpin").click();
    (await shell.waitForCall("pin_plugin", 2)).release(ok(null));
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.deepEqual((await readUpkeep(page, "HAZE")).tools, ["Verify"]));
    assert.equal((await readUpkeep(page, "HAZE")).note, null);
    assert.equal(await updateAllButton(page), "Update all (1)");
  });

  test("Update all passes only the unpinned update rows and leaves the pinned row idle", async () => {
    const plugins = [outdated("drift", { pinned: true }), outdated("glow")];
    const session = await openSignedIn(env, signedIn(plugins, { update_all: hold() }));
    const { page, shell } = session;
    await page.click("#update-all-btn");
    const call = await shell.waitForCall("update_all");
    assert.deepEqual(call.args, { slugs: ["glow"] });
    assert.deepEqual((await readUpkeep(page, "DRIFT")).buttons, ["Update", "Remove"]);
    assert.deepEqual((await readUpkeep(page, "GLOW")).buttons, ["Cancel", "spinner (off)", "Remove"]);
    call.release(ok([{ slug: "glow", version: "1.0.0" }]));
  });
});

describe("verify and repair", () => {
  const verdict = (status, changed = [], missing = [], added = []) => ({ status, changed, missing, added });
  const cases = [
    { status: "ok", answer: verdict("ok"), badges: ["Paid", "Installed"], tools: ["Verify"], note: "Verified — all files match." },
    {
      status: "unrecorded",
      answer: verdict("unrecorded"),
      badges: ["Paid", "Installed"],
      tools: ["Verify"],
      note: "Installed before file records were kept; nothing to compare.",
    },
    {
      status: "modified",
      answer: verdict("modified", ["Contents/x86_64-win/Drift.vst3"], ["a.txt", "b.txt"]),
      badges: ["Paid", "Installed", "Modified"],
      tools: ["Repair", "Verify"],
      note: "Files differ from the install: 1 changed, 2 missing.",
    },
    {
      status: "missing",
      answer: verdict("missing", [], ["Contents/x86_64-win/Drift.vst3"]),
      badges: ["Paid", "Installed", "Modified"],
      tools: ["Repair", "Verify"],
      note: "The plug-in's folder is missing.",
    },
  ];
  for (const c of cases) {
    test(`Verify answered "${c.status}" shows it on the row, and a refresh keeps it`, async () => {
      const drift = current("drift");
      const session = await openSignedIn(env, signedIn([drift], { verify_plugin: hold() }));
      const { page, shell } = session;
      await button(page, "DRIFT", "Verify").click();
      const call = await shell.waitForCall("verify_plugin");
      assert.deepEqual(call.args, pluginArgument(drift));
      assert.deepEqual((await readUpkeep(page, "DRIFT")).tools, ["Checking… (off)"]);
      call.release(ok(c.answer));
      const expected = { badges: c.badges, tools: c.tools, note: c.note, buttons: ["Reinstall", "Remove"], deletes: null, failure: null };
      await eventually(async () => assert.deepEqual(await readUpkeep(page, "DRIFT"), expected));

      await page.click("#refresh-btn");
      await shell.waitForCall("installed_details", 2);
      await eventually(async () => assert.deepEqual(await readUpkeep(page, "DRIFT"), expected));
      assert.equal(shell.callsOf("verify_plugin").length, 1);
    });
  }

  const lists = [
    {
      name: "every file that differs, by kind",
      answer: verdict("modified", ["Contents/x86_64-win/Drift.vst3"], ["a.txt"], ["presets/mine.fxp"]),
      files: ["changed: Contents/x86_64-win/Drift.vst3", "missing: a.txt", "added: presets/mine.fxp"],
    },
    {
      name: "the first ten over all three lists, then how many more",
      answer: verdict(
        "modified",
        Array.from({ length: 4 }, (_, i) => `c${i}`),
        Array.from({ length: 5 }, (_, i) => `m${i}`),
        Array.from({ length: 3 }, (_, i) => `a${i}`),
      ),
      files: [
        ...Array.from({ length: 4 }, (_, i) => `changed: c${i}`),
        ...Array.from({ length: 5 }, (_, i) => `missing: m${i}`),
        "added: a0",
        "and 2 more",
      ],
    },
    { name: "nothing for a folder that is gone", answer: verdict("missing", [], ["x"]), files: [] },
    { name: "nothing when all files match", answer: verdict("ok"), files: [] },
  ];
  for (const c of lists) {
    test(`Verify lists ${c.name}`, async () => {
      const session = await openSignedIn(env, signedIn([current("drift")], { verify_plugin: ok(c.answer) }));
      const { page } = session;
      await button(page, "DRIFT", "Verify").click();
      await eventually(async () => assert.notEqual((await readUpkeep(page, "DRIFT")).note, null));
      assert.deepEqual(await readChangedFiles(page, "DRIFT"), c.files);
    });
  }

  test("Repair runs repair_plugin with the install's progress; a failed one keeps the finding, a done one says what it kept", async () => {
    const drift = current("drift");
    const session = await openSignedIn(
      env,
      signedIn([drift], { verify_plugin: ok(verdict("modified", ["a.dll"], [], ["Presets/mine.fxp"])), repair_plugin: [fail("Install cancelled."), hold()] }),
    );
    const { page, shell } = session;
    await button(page, "DRIFT", "Verify").click();
    await button(page, "DRIFT", "Repair").click();
    await eventually(async () => assert.equal((await readUpkeep(page, "DRIFT")).failure, "Install cancelled."));
    assert.deepEqual((await readUpkeep(page, "DRIFT")).badges, ["Paid", "Installed", "Modified"]);

    await button(page, "DRIFT", "Repair").click();
    const repair = await shell.waitForCall("repair_plugin", 2);
    assert.deepEqual(repair.args, pluginArgument(drift));
    assert.equal(shell.callsOf("install_plugin").length, 0);
    await emit(session, "install_progress", { slug: "drift", phase: "extract", done: 1, total: 4 });
    const busy = await readUpkeep(page, "DRIFT");
    assert.deepEqual([busy.tools, busy.buttons], [["Repair (off)", "Verify (off)"], ["Cancel", "spinner (off)", "Remove"]]);
    assert.equal(await page.locator(".row .progress-text").textContent(), "Unpacking 25%");

    repair.release(ok("1.0.0"));
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.deepEqual((await readUpkeep(page, "DRIFT")).badges, ["Paid", "Installed"]));
    const done = await readUpkeep(page, "DRIFT");
    assert.deepEqual(
      [done.tools, done.note, done.buttons],
      [["Verify"], "Repaired — all files match the install, and the file you added is kept.", ["Reinstall", "Remove"]],
    );
  });

  test("a repair that could not reach the service is retried as a repair", async () => {
    const session = await openSignedIn(
      env,
      signedIn([current("drift")], {
        verify_plugin: ok(verdict("modified", [], [], ["mine.fxp"])),
        repair_plugin: [fail("error sending request for url (http://hub.test/api/hub/download)"), hold()],
      }),
    );
    const { page, shell } = session;
    await button(page, "DRIFT", "Verify").click();
    await button(page, "DRIFT", "Repair").click();
    await button(page, "DRIFT", "Retry").click();
    await shell.waitForCall("repair_plugin", 2);
    assert.equal(shell.callsOf("install_plugin").length, 0);
  });
});

describe("what Remove deletes", () => {
  const cases = [
    { name: "names the size and folder", path: "/vst3/Drift.vst3", line: "Deletes 312.4 MB at /vst3/Drift.vst3" },
    {
      name: "names the kept version it deletes too",
      path: "/vst3/Drift.vst3",
      previous: "2.4.0",
      line: "Deletes 312.4 MB at /vst3/Drift.vst3 and the kept version 2.4.0 (1.3 MB)",
    },
    { name: "is left out when the folder is not known", path: null, line: null },
  ];
  for (const c of cases) {
    test(`the removal question ${c.name}, until it expires or is answered`, async () => {
      const kept = [details("drift", { path: c.path, size: 327574323, previous: c.previous ?? null })];
      const session = await openSignedIn(env, signedIn([current("drift")], { installed_details: ok(kept), uninstall_plugin: hold() }), { clock: true });
      const { page, shell } = session;
      const deletes = async () => (await readUpkeep(page, "DRIFT")).deletes;
      const removeTop = async () => (await page.locator(".row .actions button").nth(1).boundingBox()).y;
      assert.equal(await deletes(), null);
      const before = await removeTop();
      await button(page, "DRIFT", "Remove").click();
      assert.equal(await deletes(), c.line);
      // The question stays where the pointer is.
      assert.equal(await removeTop(), before);
      await page.clock.runFor(3000);
      assert.equal(await deletes(), null);

      await button(page, "DRIFT", "Remove").click();
      assert.equal(await deletes(), c.line);
      await button(page, "DRIFT", "Sure?").click();
      await shell.waitForCall("uninstall_plugin");
      assert.equal(await deletes(), null);
    });
  }
});

describe("offline", () => {
  const connection = "error sending request for url (https://hub.example.com/api/hub/catalog?platform=win)";
  const plugins = [pluginView("drift"), outdated("pulse"), current("haze")];
  const kept = (fetchedAt = "2026-12-17T14:02:05Z") => ok({ fetched_at: fetchedAt, catalog: catalog(plugins, "/kept/VST3") });

  test("a connection failure shows the kept catalogue: installs off, Remove and Roll back on, Retry goes live again", async () => {
    const session = await openSignedIn(
      env,
      signedIn([], {
        fetch_catalog: [fail(connection), ok(catalog([current("haze")]))],
        cached_catalog: kept(),
        installed_details: ok([details("haze", { previous: "0.9.0" })]),
        verify_plugin: ok({ status: "ok", changed: [], missing: [], added: [] }),
      }),
      { timezoneId: "UTC" },
    );
    const { page, shell } = session;
    const notice = () => page.evaluate(() => (document.getElementById("offline-notice").hidden ? null : document.getElementById("offline-text").textContent));
    assert.equal(await notice(), "Offline — showing the catalogue from 14:02.");
    const shown = await readPage(page);
    assert.deepEqual(shown.rowNames, ["DRIFT", "PULSE", "HAZE"]);
    assert.equal(shown.vst3Path, "Installs to: /kept/VST3");
    assert.equal(await updateAllButton(page), "Update all (1) (off)");
    assert.deepEqual((await readUpkeep(page, "DRIFT")).buttons, ["Install (off)"]);
    assert.deepEqual((await readUpkeep(page, "PULSE")).buttons, ["Update (off)", "Remove"]);
    assert.deepEqual((await readUpkeep(page, "HAZE")).buttons, ["Reinstall (off)", "Remove"]);
    assert.deepEqual((await readUpkeep(page, "HAZE")).tools, ["Verify", "Roll back to 0.9.0"]);
    await button(page, "HAZE", "Remove").click();
    assert.equal((await readUpkeep(page, "HAZE")).buttons[1], "Sure?");

    await page.click("#offline-retry-btn");
    await shell.waitForCall("fetch_catalog", 2);
    await eventually(async () => assert.deepEqual((await readPage(page)).rowNames, ["HAZE"]));
    assert.equal(await notice(), null);
    assert.deepEqual((await readUpkeep(page, "HAZE")).buttons, ["Reinstall", "Remove"]);
    assert.equal(shell.callsOf("cached_catalog").length, 1);
  });

  const zones = [
    { timezoneId: "Asia/Tokyo", fetchedAt: "2026-12-17T20:05:59Z", text: "Offline — showing the catalogue from 05:05." },
    { timezoneId: "America/New_York", fetchedAt: "2026-07-01T03:07:00Z", text: "Offline — showing the catalogue from 23:07." },
    { timezoneId: "Asia/Kolkata", fetchedAt: "2026-12-17T14:02:05Z", text: "Offline — showing the catalogue from 19:32." },
  ];
  test("the notice gives the kept catalogue's time in the local zone, 24-hour", async () => {
    for (const zone of zones) {
      const session = await openSignedIn(env, signedIn([], { fetch_catalog: fail(connection), cached_catalog: kept(zone.fetchedAt) }), {
        timezoneId: zone.timezoneId,
      });
      assert.equal(await session.page.textContent("#offline-text"), zone.text, zone.timezoneId);
    }
  });

  const otherwise = [
    { name: "a status from the service", error: "Request failed (401 Unauthorized)", cached: kept(), asks: 0 },
    { name: "the service's own error text", error: "Invalid or expired token.", cached: kept(), asks: 0 },
    { name: "a connection failure without a kept catalogue", error: connection, cached: ok(null), asks: 1, headline: true },
  ];
  for (const c of otherwise) {
    test(`${c.name} shows the error block as before`, async () => {
      const session = await openSignedIn(env, signedIn([], { fetch_catalog: fail(c.error), cached_catalog: c.cached }));
      const { page, shell } = session;
      const block = await page.$eval("#plugin-list > div", (node) => [...node.children].map((child) => [child.tagName, child.className, child.textContent]));
      assert.deepEqual(block, [
        ["DIV", "error", "Could not load plugins"],
        // A failure to reach the service says so before its text.
        ...(c.headline ? [["DIV", "failure-headline", "Can't reach the VARN service. Check your connection and try again."]] : []),
        ["DIV", "", c.error],
        ["BUTTON", "", "Retry"],
      ]);
      assert.equal(await page.isHidden("#offline-notice"), true);
      await sync(session);
      assert.equal(shell.callsOf("cached_catalog").length, c.asks);
    });
  }
});
