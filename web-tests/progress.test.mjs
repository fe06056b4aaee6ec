// What a row shows while its install runs, Cancel, and failures shown on their rows.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";
import {
  announcements,
  catalog,
  emit,
  eventually,
  fail,
  hold,
  ok,
  openSignedIn,
  pluginView,
  readRowStatus,
  signedIn,
  sync,
  useBrowser,
} from "./harness.mjs";

const env = useBrowser();
afterEach(() => env.closeAll());

const MiB = 1048576;
const progress = (slug, phase, done, total, attempt) => ({ slug, phase, done, total, ...(attempt === undefined ? {} : { attempt }) });

function button(page, name, text) {
  return page.locator(".row", { hasText: name }).locator(".actions button", { hasText: text });
}

// Each step moves the page's clock by `after` ms, sends one event for DRIFT and reads the row.
// `bar` is the fraction the bar shows (null: indeterminate) and its aria-valuenow.
const bar = (shown, valueNow) => ({ shown, valueNow });
const indeterminate = bar(null, null);
const sequences = [
  {
    name: "with a size",
    steps: [
      { after: 0, event: ["download", 0, 48 * MiB], text: "Downloading 0.0 of 48.0 MB", bar: bar(0, "0") },
      // Half a second of events is too little to give a speed.
      { after: 500, event: ["download", 4 * MiB, 48 * MiB], text: "Downloading 4.0 of 48.0 MB", bar: bar(0.083, "8") },
      { after: 500, event: ["download", 8 * MiB, 48 * MiB], text: "Downloading 8.0 of 48.0 MB · 8.0 MB/s", bar: bar(0.167, "16") },
      { after: 1000, event: ["download", 12 * MiB, 48 * MiB], text: "Downloading 12.0 of 48.0 MB · 6.0 MB/s", bar: bar(0.25, "25") },
      // The speed covers the last three seconds: 28 MiB since the count at 1 s, not 36 MiB in 4 s.
      { after: 2000, event: ["download", 36 * MiB, 48 * MiB], text: "Downloading 36.0 of 48.0 MB · 9.3 MB/s", bar: bar(0.75, "75") },
      { after: 100, event: ["verify", 10 * MiB, 48 * MiB], text: "Verifying…", bar: bar(0.208, "20") },
      { after: 100, event: ["extract", 2, 3], text: "Unpacking 66%", bar: bar(0.667, "66") },
      { after: 100, event: ["extract", 29, 100], text: "Unpacking 29%", bar: bar(0.29, "29") },
      { after: 100, event: ["place", 0, null], text: "Moving into place…", bar: indeterminate },
      { after: 100, event: ["done", 0, null], text: "Moving into place…", bar: bar(1, "100") },
    ],
  },
  {
    name: "without a size",
    steps: [
      { after: 0, event: ["download", 123, null], text: "Downloading 0.0 MB", bar: indeterminate },
      { after: 1000, event: ["download", 12.3 * MiB, null], text: "Downloading 12.3 MB · 12.3 MB/s", bar: indeterminate },
      { after: 1000, event: ["download", 20.4 * MiB, null], text: "Downloading 20.4 MB · 10.2 MB/s", bar: indeterminate },
      // A download that starts over measures its speed afresh.
      { after: 1000, event: ["download", 1 * MiB, null], text: "Downloading 1.0 MB", bar: indeterminate },
      { after: 100, event: ["verify", 5, null], text: "Verifying…", bar: indeterminate },
      { after: 100, event: ["extract", 5, null], text: "Unpacking…", bar: indeterminate },
    ],
  },
  {
    name: "cut by a lost connection and taken up again",
    steps: [
      { after: 0, event: ["download", 0, 48 * MiB], text: "Downloading 0.0 of 48.0 MB", bar: bar(0, "0") },
      { after: 1000, event: ["download", 12 * MiB, 48 * MiB], text: "Downloading 12.0 of 48.0 MB · 12.0 MB/s", bar: bar(0.25, "25") },
      // The bar keeps what arrived while the line tells the attempt, and a screen reader hears it.
      {
        after: 100,
        event: ["resume", 12 * MiB, 48 * MiB, 1],
        text: "Connection lost — resuming (attempt 1 of 3)",
        bar: bar(0.25, "25"),
        said: "status: Download of DRIFT: Connection lost — resuming (attempt 1 of 3).",
      },
      {
        after: 1000,
        event: ["resume", 12 * MiB, 48 * MiB, 2],
        text: "Connection lost — resuming (attempt 2 of 3)",
        bar: bar(0.25, "25"),
        said: "status: Download of DRIFT: Connection lost — resuming (attempt 2 of 3).",
      },
      // Back to the download line, its speed measured afresh from where the download goes on.
      { after: 2000, event: ["download", 12 * MiB, 48 * MiB], text: "Downloading 12.0 of 48.0 MB", bar: bar(0.25, "25") },
      { after: 1000, event: ["download", 20 * MiB, 48 * MiB], text: "Downloading 20.0 of 48.0 MB · 8.0 MB/s", bar: bar(0.417, "41") },
      { after: 100, event: ["verify", 0, 48 * MiB], text: "Verifying…", bar: bar(0, "0") },
    ],
  },
];

describe("install progress", () => {
  for (const sequence of sequences) {
    test(`the status line and bar follow the phases of a download ${sequence.name}`, async () => {
      const session = await openSignedIn(env, signedIn([pluginView("drift")], { install_plugin: hold() }), { clock: true });
      const { page, shell } = session;
      await button(page, "DRIFT", "Install").click();
      await shell.waitForCall("install_plugin");
      // Before the first event there is the spinner and Cancel, nothing more.
      assert.deepEqual(await readRowStatus(page, "DRIFT"), { text: null, bar: null, failure: null, buttons: ["Cancel", "spinner (off)"] });

      for (const [index, step] of sequence.steps.entries()) {
        const heard = (await announcements(page)).length;
        await page.clock.runFor(step.after);
        await emit(session, "install_progress", progress("drift", ...step.event));
        const shown = await readRowStatus(page, "DRIFT");
        assert.deepEqual({ text: shown.text, bar: shown.bar }, { text: step.text, bar: step.bar }, `step ${index + 1}`);
        if (step.said) assert.deepEqual((await announcements(page)).slice(heard), [step.said], `said at step ${index + 1}`);
      }
    });
  }

  // The native side repeats the progress about once a second while nothing arrives. Each step
  // moves the clock by `after` ms and sends DRIFT's download at `done` bytes.
  const stalls = [
    {
      name: "midway, with a size",
      total: 48 * MiB,
      steps: [
        { after: 0, done: 4 * MiB, text: "Downloading 4.0 of 48.0 MB" },
        { after: 1000, done: 4 * MiB, text: "Downloading 4.0 of 48.0 MB · 0.0 MB/s" },
        { after: 3999, done: 4 * MiB, text: "Downloading 4.0 of 48.0 MB · 0.0 MB/s" },
        { after: 1, done: 4 * MiB, text: "Stalled — no data for 5 s", said: "status: Download of DRIFT stalled." },
        { after: 1000, done: 4 * MiB, text: "Stalled — no data for 6 s" },
        { after: 1500, done: 4 * MiB, text: "Stalled — no data for 7 s" },
        { after: 500, done: 5 * MiB, text: "Downloading 5.0 of 48.0 MB · 0.3 MB/s", said: "status: Download of DRIFT resumed." },
        { after: 1000, done: 5 * MiB, text: "Downloading 5.0 of 48.0 MB · 0.3 MB/s" },
      ],
    },
    {
      name: "from its first event, without a size",
      total: null,
      steps: [
        { after: 0, done: 0, text: "Downloading 0.0 MB" },
        { after: 2500, done: 0, text: "Downloading 0.0 MB · 0.0 MB/s" },
        { after: 2500, done: 0, text: "Stalled — no data for 5 s", said: "status: Download of DRIFT stalled." },
        { after: 10000, done: 0, text: "Stalled — no data for 15 s" },
        { after: 1000, done: 2 * MiB, text: "Downloading 2.0 MB · 0.2 MB/s", said: "status: Download of DRIFT resumed." },
      ],
    },
  ];
  for (const stall of stalls) {
    test(`a download that receives nothing for 5 s says it has stalled and counts on until bytes come: ${stall.name}`, async () => {
      const session = await openSignedIn(env, signedIn([pluginView("drift")], { install_plugin: hold() }), { clock: true });
      const { page, shell } = session;
      await button(page, "DRIFT", "Install").click();
      await shell.waitForCall("install_plugin");
      let heard = (await announcements(page)).length;
      for (const [index, step] of stall.steps.entries()) {
        await page.clock.runFor(step.after);
        await emit(session, "install_progress", progress("drift", "download", step.done, stall.total));
        const shown = await page.$eval(".row .progress-text", (line) => ({ text: line.textContent, stalled: line.classList.contains("stalled") }));
        assert.deepEqual(shown, { text: step.text, stalled: step.text.startsWith("Stalled") }, `step ${index + 1}`);
        const said = await announcements(page);
        assert.deepEqual(said.slice(heard), step.said ? [step.said] : [], `said at step ${index + 1}`);
        heard = said.length;
      }
      // The bar stays as it was through the stall, with Cancel beside it.
      const status = await readRowStatus(page, "DRIFT");
      assert.deepEqual(status.buttons, ["Cancel", "spinner (off)"]);
      if (stall.total !== null) assert.deepEqual(status.bar, bar(0.104, "10"));
      assert.deepEqual(session.pageErrors, []);
    });
  }

  test("a bar without a size slides, and stands still for those who ask for less motion", async () => {
    const session = await openSignedIn(env, signedIn([pluginView("drift")], { install_plugin: hold() }));
    const { page, shell } = session;
    await button(page, "DRIFT", "Install").click();
    await shell.waitForCall("install_plugin");
    await emit(session, "install_progress", progress("drift", "download", 1, null));
    const animation = () => page.$eval(".progress-fill", (fill) => getComputedStyle(fill).animationName);
    assert.equal(await animation(), "progress-slide");
    await page.emulateMedia({ reducedMotion: "reduce" });
    assert.equal(await animation(), "none");
    await page.emulateMedia({ reducedMotion: null });
  });

  test("a redraw keeps running installs, their progress, Cancel and failures; other events change nothing", async () => {
    const plugins = [pluginView("drift"), pluginView("glow"), pluginView("haze")];
    const session = await openSignedIn(
      env,
      signedIn(plugins, {
        install_plugin: (args) => (args.plugin.slug === "glow" ? fail("Access is denied. (os error 5)") : hold()),
        cancel_install: ok(true),
        fetch_catalog: [ok(catalog(plugins)), hold()],
      }),
    );
    const { page, shell } = session;
    await button(page, "DRIFT", "Install").click();
    await button(page, "HAZE", "Install").click();
    await button(page, "GLOW", "Install").click();
    await eventually(async () => assert.equal((await readRowStatus(page, "GLOW")).failure?.text, "Access is denied. (os error 5)"));
    await emit(session, "install_progress", progress("drift", "download", 12 * MiB, 48 * MiB));
    await button(page, "DRIFT", "Cancel").click();
    await shell.waitForCall("cancel_install");
    // Only installs this page runs show progress.
    await emit(session, "install_progress", progress("glow", "download", 1, 2));

    const expected = {
      DRIFT: { text: "Downloading 12.0 of 48.0 MB", bar: bar(0.25, "25"), failure: null, buttons: ["Cancel (off)", "spinner (off)"] },
      GLOW: { text: null, bar: null, failure: { text: "Access is denied. (os error 5)", role: "alert" }, buttons: ["Install"] },
    };
    assert.deepEqual(await readRowStatus(page, "DRIFT"), expected.DRIFT);
    assert.deepEqual(await readRowStatus(page, "GLOW"), expected.GLOW);

    // HAZE finishing reloads the list; DRIFT's event during the load shows once the rows are back.
    (await shell.waitForCall("install_plugin", 2)).release(ok("1.0.0"));
    const reload = await shell.waitForCall("fetch_catalog", 2);
    await emit(session, "install_progress", progress("drift", "verify", 0, null));
    reload.release(ok(catalog(plugins)));
    await eventually(async () => assert.equal(await page.locator(".row").count(), 3));
    const afterReload = {
      DRIFT: { ...expected.DRIFT, text: "Verifying…", bar: indeterminate },
      // Announced when it first showed, the failure stays without being announced again.
      GLOW: { ...expected.GLOW, failure: { text: "Access is denied. (os error 5)", role: null } },
    };
    for (const name of ["DRIFT", "GLOW"]) assert.deepEqual(await readRowStatus(page, name), afterReload[name], name);

    await page.click(".filter-tab[data-filter=free]");
    await page.click(".filter-tab[data-filter=all]");
    for (const name of ["DRIFT", "GLOW"]) assert.deepEqual(await readRowStatus(page, name), afterReload[name], `${name} after the filters`);
    assert.equal(shell.callsOf("cancel_install").length, 1);

    // The install ends on a row drawn since its click: the drawn row's busy button goes too.
    (await shell.waitForCall("install_plugin", 1)).release(fail("Install cancelled."));
    await eventually(async () =>
      assert.deepEqual(await readRowStatus(page, "DRIFT"), {
        text: null,
        bar: null,
        failure: { text: "Install cancelled.", role: "alert" },
        buttons: ["Install"],
      }),
    );
    assert.deepEqual(session.pageErrors, []);
  });
});

describe("cancel", () => {
  const answers = [
    { name: "answered true stays off until the install ends", answer: ok(true), cancel: "Cancel (off)" },
    { name: "answered false can be sent again", answer: ok(false), cancel: "Cancel" },
  ];
  for (const c of answers) {
    test(`Cancel sends the row's slug once; ${c.name}`, async () => {
      const session = await openSignedIn(env, signedIn([pluginView("drift"), pluginView("glow")], { install_plugin: hold(), cancel_install: hold() }));
      const { page, shell } = session;
      await button(page, "DRIFT", "Install").click();
      await button(page, "GLOW", "Install").click();
      const install = await shell.waitForCall("install_plugin");
      await button(page, "DRIFT", "Cancel").click();
      // A second click while the first is under way sends nothing.
      await button(page, "DRIFT", "Cancel").click({ force: true });
      const cancel = await shell.waitForCall("cancel_install");
      assert.deepEqual(cancel.args, { slug: "drift" });
      await sync(session);
      assert.equal(shell.callsOf("cancel_install").length, 1);
      assert.deepEqual((await readRowStatus(page, "DRIFT")).buttons, ["Cancel (off)", "spinner (off)"]);
      assert.deepEqual((await readRowStatus(page, "GLOW")).buttons, ["Cancel", "spinner (off)"]);

      cancel.release(c.answer);
      await eventually(async () => assert.deepEqual((await readRowStatus(page, "DRIFT")).buttons, [c.cancel, "spinner (off)"]));

      install.release(fail("Install cancelled."));
      await eventually(async () =>
        assert.deepEqual(await readRowStatus(page, "DRIFT"), {
          text: null,
          bar: null,
          failure: { text: "Install cancelled.", role: "alert" },
          buttons: ["Install"],
        }),
      );
      assert.deepEqual(session.consoleErrors, ["Install failed: Install cancelled."]);
    });
  }
});

describe("failures on the row", () => {
  const installed = pluginView("drift", { state: "current", installed: "1.0.0" });
  const kinds = [
    {
      name: "install",
      command: "install_plugin",
      start: (page) => button(page, "DRIFT", "Reinstall").click(),
      error: "Downloaded file failed its integrity check.",
      console: "Install failed: Downloaded file failed its integrity check.",
      idle: ["Reinstall", "Remove"],
    },
    {
      name: "removal",
      command: "uninstall_plugin",
      start: async (page) => {
        await button(page, "DRIFT", "Remove").click();
        await button(page, "DRIFT", "Sure?").click();
      },
      error: "Access is denied. (os error 5)",
      console: "Remove failed: Access is denied. (os error 5)",
      idle: ["Reinstall", "Remove"],
    },
  ];
  for (const kind of kinds) {
    test(`a failed ${kind.name} shows its text on the row until the next action or a refresh`, async () => {
      const session = await openSignedIn(env, signedIn([installed], { [kind.command]: [fail(kind.error), hold()] }));
      const { page, shell } = session;
      const failure = (role) => ({ text: null, bar: null, failure: { text: kind.error, role }, buttons: kind.idle });

      await kind.start(page);
      await eventually(async () => assert.deepEqual(await readRowStatus(page, "DRIFT"), failure("alert")));
      assert.deepEqual(session.consoleErrors, [kind.console]);

      // The next action on the row takes the text away.
      await kind.start(page);
      const next = await shell.waitForCall(kind.command, 2);
      assert.equal((await readRowStatus(page, "DRIFT")).failure, null);
      next.release(fail(kind.error));
      await eventually(async () => assert.deepEqual(await readRowStatus(page, "DRIFT"), failure("alert")));

      // So does a refresh of the list.
      await page.click("#refresh-btn");
      await shell.waitForCall("fetch_catalog", 2);
      await eventually(async () => assert.deepEqual(await readRowStatus(page, "DRIFT"), { text: null, bar: null, failure: null, buttons: kind.idle }));
    });
  }
});
