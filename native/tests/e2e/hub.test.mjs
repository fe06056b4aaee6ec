// End to end: the real app (its test build with WebDriver automation) against the real hub service
// with the demo catalogue, in a private Secret Service and a throwaway home. Run by CTest inside
// xvfb-run and scripts/with-secret-service.sh; the binaries come from the environment.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync, rmSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { Driver, waitFor } from './webdriver.mjs';

const app = process.env.VARN_E2E_APP;
const service = process.env.VARN_E2E_SERVICE;
const shots = process.env.VARN_E2E_SCREENSHOTS;
const work = mkdtempSync(join(tmpdir(), 'varn-e2e-'));
const home = join(work, 'home');
const vst3 = join(home, 'data', 'Programs', 'Common', 'VST3');
const registryFile = join(home, 'config', 'VARN Hub', 'installed.json');
const opened = join(work, 'opened');
let serviceProcess;
let driver;
let env;
let demo;
let step = 0;

async function shot(name) {
  mkdirSync(shots, { recursive: true });
  step += 1;
  await driver.screenshot(join(shots, `${String(step).padStart(2, '0')}-${name}.png`));
}

// The bytes of the files under `folder`.
const sizeOf = (folder) =>
  readdirSync(folder, { recursive: true })
    .map((entry) => statSync(join(folder, entry)))
    .filter((stats) => stats.isFile())
    .reduce((sum, stats) => sum + stats.size, 0);

const registry = () => (existsSync(registryFile) ? JSON.parse(readFileSync(registryFile, 'utf8')) : {});

// What the list shows, row by row.
const rows = () =>
  driver.exec(`return [...document.querySelectorAll('#plugin-list .row')].map((row) => ({
    name: row.querySelector('.name').firstChild.textContent,
    badges: [...row.querySelectorAll('.badge')].map((b) => b.textContent),
    meta: row.querySelector('.meta').textContent,
    buttons: [...row.querySelectorAll('.actions button')].map((b) => b.textContent),
    busy: [...row.querySelectorAll('.actions button')].some((b) => b.disabled && b.textContent !== '\u2014'),
    tools: [...row.querySelectorAll('.row-tools button')].map((b) => b.textContent),
    notes: [...row.querySelectorAll('.row-tools .row-note')].map((n) => n.textContent),
  }))`);

const row = async (name) => (await rows()).find((r) => r.name === name);

// Clicks a button of a row through WebDriver (real pointer events), found by its text among the
// row's elements that match `within`.
async function clickInRow(name, within, text) {
  const marked = await driver.exec(
    `const row = [...document.querySelectorAll('#plugin-list .row')]
       .find((r) => r.querySelector('.name').firstChild.textContent === arguments[0]);
     const button = row && [...row.querySelectorAll(arguments[1])].find((b) => b.textContent === arguments[2]);
     if (!button) return false;
     document.querySelectorAll('[data-e2e]').forEach((b) => b.removeAttribute('data-e2e'));
     button.setAttribute('data-e2e', 'target');
     return true;`,
    name,
    within,
    text,
  );
  assert.ok(marked, `no "${text}" button on the row ${name}`);
  await driver.click('[data-e2e="target"]');
}

// The main actions at the row's right.
const clickRowButton = (name, text) => clickInRow(name, '.actions button', text);

// The small upkeep buttons under the row's text (Verify, Repair, Roll back to X, Unpin).
const clickRowTool = (name, text) => clickInRow(name, '.row-tools button', text);

const visible = (id) => driver.exec('return !document.getElementById(arguments[0]).hidden', id);

async function startApp() {
  await driver.launch(app);
  await waitFor('the page', () => driver.exec('return document.readyState === "complete"'));
}

async function signIn() {
  await driver.type('#email', `  ${demo.email}  `);
  await driver.type('#password', demo.password);
  await driver.click('#signin-btn');
  await waitFor('the plug-in list', async () => (await visible('plugins')) && (await rows()).length > 0);
}

before(async () => {
  rmSync(shots, { recursive: true, force: true });
  mkdirSync(home, { recursive: true });
  const database = join(work, 'hub.db');
  const seeded = execFileSync(service, ['seed-demo', database], { encoding: 'utf8' });
  demo = {
    database,
    email: seeded.match(/^Demo account: (.*)$/m)[1],
    password: seeded.match(/^Demo password: (.*)$/m)[1],
  };
  serviceProcess = spawn(service, ['serve', database, '--listen', '127.0.0.1', '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  serviceProcess.stdout.on('data', (chunk) => { out += chunk; });
  const base = await waitFor('the hub service', () => out.match(/^Listening on (\S+)/m)?.[1], 15000);

  // A stand-in for the desktop's URL opener records what the download button asks to open.
  mkdirSync(join(work, 'bin'));
  // Written aside and renamed, so the test never reads a file the stand-in is still writing.
  writeFileSync(join(work, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${opened}.part' && mv '${opened}.part' '${opened}'\n`, { mode: 0o755 });
  env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    OMBREL_HUB_API_BASE: base,
    PATH: `${join(work, 'bin')}:${process.env.PATH}`,
  };
  driver = await Driver.start(env);
});

after(async () => {
  await driver?.quit();
  driver?.stop();
  serviceProcess?.kill();
  rmSync(work, { recursive: true, force: true });
});

test('a user signs in, installs, updates, reinstalls and removes plug-ins, and the session survives a restart', async (t) => {
  await startApp();
  await waitFor('the sign-in view', () => visible('signin'));
  await shot('signin');

  await t.test('signing in shows the catalogue with its states and the hub update', async () => {
    await signIn();
    assert.equal(await driver.exec('return document.getElementById("account-email").textContent'), 'Demo Listener');
    const list = await rows();
    assert.deepEqual(
      list.map((r) => r.name).sort(),
      ['Atlas Tuner', 'Drift Chorus', 'Ember Saturator', 'Grain Texture', 'Halo Reverb', 'Lumen Delay', 'Prism EQ', 'Tide Compressor'],
    );
    const atlas = list.find((r) => r.name === 'Atlas Tuner');
    assert.equal(atlas.meta, 'No build available for this platform yet.');
    assert.deepEqual(atlas.buttons, ['\u2014']);
    assert.deepEqual((await row('Drift Chorus')).badges, ['Free']);
    assert.deepEqual((await row('Lumen Delay')).badges, ['Paid']);
    assert.ok(list.filter((r) => r.name !== 'Atlas Tuner').every((r) => r.buttons[0] === 'Install'));
    await waitFor('the update banner', () => visible('update-banner'));
    const banner = await driver.exec('return document.getElementById("update-text").textContent');
    assert.match(banner, /^VARN Hub 0\.3\.0 is available/);
    await shot('catalogue');
  });

  await t.test('installing puts the bundle in the VST3 folder and records the version', async () => {
    await clickRowButton('Drift Chorus', 'Install');
    await waitFor('Drift Chorus installed', async () => (await row('Drift Chorus'))?.buttons[0] === 'Reinstall');
    const drift = await row('Drift Chorus');
    assert.deepEqual(drift.badges, ['Free', 'Installed']);
    assert.deepEqual(drift.buttons, ['Reinstall', 'Remove']);
    assert.ok(existsSync(join(vst3, 'VARN Drift.vst3')));
    assert.deepEqual(registry(), { 'drift-chorus': '2.0.1' });
    await shot('installed');
  });

  await t.test('a newer build shows as an update and updating installs it', async () => {
    await clickRowButton('Prism EQ', 'Install');
    await waitFor('Prism EQ installed', async () => (await row('Prism EQ'))?.buttons[0] === 'Reinstall');
    const zip = join(work, 'prism-2.5.0.zip');
    execFileSync(service, ['make-demo-zip', '--product', 'VARN Prism', '--version', '2.5.0', '--out', zip]);
    execFileSync(service, ['add-build', demo.database, '--slug', 'prism-eq', '--name', 'Prism EQ', '--product',
      'VARN Prism', '--version', '2.5.0', '--zip', zip, '--notes', 'Faster.\nSmaller.', '--free']);
    await driver.click('#refresh-btn');
    await waitFor('the update state', async () => (await row('Prism EQ'))?.buttons[0] === 'Update');
    const prism = await row('Prism EQ');
    assert.deepEqual(prism.badges, ['Free', 'Update']);
    assert.match(prism.meta, /^v2\.5\.0 · installed v2\.4\.0/);
    await shot('update-offered');
    await clickRowButton('Prism EQ', 'Update');
    await waitFor('Prism EQ current', async () => (await row('Prism EQ'))?.buttons[0] === 'Reinstall');
    assert.equal(registry()['prism-eq'], '2.5.0');
    await shot('updated');
  });

  await t.test('reinstalling replaces the bundle completely', async () => {
    const stray = join(vst3, 'VARN Drift.vst3', 'stray-file.txt');
    writeFileSync(stray, 'only in the old bundle');
    await clickRowButton('Drift Chorus', 'Reinstall');
    await waitFor('the reinstall', async () => !existsSync(stray) && (await row('Drift Chorus'))?.buttons[0] === 'Reinstall');
    assert.ok(existsSync(join(vst3, 'VARN Drift.vst3')));
  });

  await t.test('removing asks once more, then deletes the bundle and its record', async () => {
    await clickRowButton('Drift Chorus', 'Remove');
    assert.deepEqual((await row('Drift Chorus')).buttons, ['Reinstall', 'Sure?']);
    assert.ok(existsSync(join(vst3, 'VARN Drift.vst3')));
    await shot('remove-confirm');
    await clickRowButton('Drift Chorus', 'Sure?');
    await waitFor('the removal', async () => (await row('Drift Chorus'))?.buttons[0] === 'Install');
    assert.ok(!existsSync(join(vst3, 'VARN Drift.vst3')));
    assert.deepEqual(registry(), { 'prism-eq': '2.5.0' });
    await shot('removed');
  });

  await t.test('the update banner opens the download page and can be dismissed', async () => {
    await driver.click('#update-download-btn');
    await waitFor('the download page to open', () => existsSync(opened));
    assert.equal(readFileSync(opened, 'utf8'), 'https://ombrel.example/hub/download/0.3.0');
    await driver.click('#update-dismiss-btn');
    assert.equal(await visible('update-banner'), false);
  });

  await t.test('a restart restores the session from the credential store', async () => {
    await driver.quit();
    driver.stop();
    driver = await Driver.start(env);
    await startApp();
    await waitFor('the restored session', async () => (await visible('plugins')) && (await rows()).length > 0);
    assert.equal((await row('Prism EQ')).buttons[0], 'Reinstall');
    await shot('restored');
  });

  await t.test('signing out returns to the sign-in view and forgets the session', async () => {
    await driver.click('#signout-btn');
    await waitFor('the sign-in view', () => visible('signin'));
    await shot('signed-out');
    await driver.quit();
    driver.stop();
    driver = await Driver.start(env);
    await startApp();
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.equal(await visible('signin'), true);
    assert.equal(await visible('plugins'), false);
  });
});

test('a user updates a plug-in with Update all, verifies and repairs it, rolls it back, which pins it, and removes it', async (t) => {
  const name = 'Grain Texture';
  const slug = 'grain-texture';
  const bundle = join(vst3, 'VARN Grain.vst3');
  const license = join(bundle, 'Contents', 'Resources', 'License.txt');
  const library = join(home, 'data', 'VARN Hub');
  const record = join(library, 'Installs', `${slug}.json`);
  const previous = join(library, 'Previous', slug);
  // The row once nothing runs on it: no main button busy and no upkeep button showing its busy label.
  const idle = async () => {
    const r = await row(name);
    return r && !r.busy && r.tools.every((tool) => !tool.endsWith('\u2026')) ? r : null;
  };

  await t.test('signed in, installing a free plug-in records its version and files', async () => {
    // The test before this one ends signed out.
    await waitFor('the sign-in view', () => visible('signin'));
    await signIn();
    await clickRowButton(name, 'Install');
    await waitFor(`${name} installed`, async () => (await idle())?.buttons[0] === 'Reinstall');
    const grain = await row(name);
    assert.deepEqual(grain.badges, ['Free', 'Installed']);
    await waitFor('the Verify button', async () => (await row(name)).tools.includes('Verify'));
    assert.deepEqual((await row(name)).tools, ['Verify']);
    assert.equal(registry()[slug], '0.9.4');
    assert.match(readFileSync(license, 'utf8'), /^VARN Grain 0\.9\.4 /);
    assert.equal(JSON.parse(readFileSync(record, 'utf8')).version, '0.9.4');
    assert.ok(!existsSync(previous));
    await shot('library-installed');
  });

  await t.test('a build published while the service runs is offered by Update all and installed by it', async () => {
    const zip = join(work, 'grain-0.9.5.zip');
    execFileSync(service, ['make-demo-zip', '--product', 'VARN Grain', '--version', '0.9.5', '--out', zip]);
    execFileSync(service, ['add-build', demo.database, '--slug', slug, '--name', name, '--product', 'VARN Grain',
      '--version', '0.9.5', '--zip', zip, '--notes', 'Smoother grains.', '--free']);
    // The running service answers with the new build; no restart.
    await driver.click('#refresh-btn');
    await waitFor('the update state', async () => (await row(name))?.buttons[0] === 'Update');
    assert.deepEqual((await row(name)).badges, ['Free', 'Update']);
    assert.match((await row(name)).meta, /^v0\.9\.5 · installed v0\.9\.4/);
    await waitFor('Update all', () => visible('update-all-btn'));
    assert.equal(await driver.exec('return document.getElementById("update-all-btn").textContent'), 'Update all (1)');
    await shot('library-update-all-offered');

    await driver.click('#update-all-btn');
    await waitFor(`${name} current`, async () => (await idle())?.buttons[0] === 'Reinstall');
    assert.deepEqual((await row(name)).badges, ['Free', 'Installed']);
    assert.match((await row(name)).meta, /^v0\.9\.5 · up to date/);
    assert.equal(registry()[slug], '0.9.5');
    assert.equal(await visible('update-all-btn'), false);
    assert.match(readFileSync(license, 'utf8'), /^VARN Grain 0\.9\.5 /);
    assert.equal(JSON.parse(readFileSync(record, 'utf8')).version, '0.9.5');
    assert.ok(existsSync(join(previous, '0.9.4')));
    await waitFor('the roll back button', async () => (await row(name)).tools.includes('Roll back to 0.9.4'));
    assert.deepEqual((await row(name)).tools, ['Verify', 'Roll back to 0.9.4']);
    await shot('library-updated');
  });

  await t.test('Verify passes, finds a changed and an added file, and Repair puts the bundle right and keeps the added one', async () => {
    await clickRowTool(name, 'Verify');
    await waitFor('the passing verify', async () => (await idle())?.notes.includes('Verified \u2014 all files match.'));
    assert.ok(!(await row(name)).badges.includes('Modified'));
    await shot('library-verified');

    // Same length, different bytes: only the digests can tell.
    const original = readFileSync(license);
    const tampered = Buffer.from(original);
    tampered[0] ^= 0x20;
    writeFileSync(license, tampered);
    // A preset the user keeps in the bundle.
    const preset = join(bundle, 'Contents', 'Resources', 'Presets', 'Mine.vstpreset');
    mkdirSync(join(preset, '..'), { recursive: true });
    writeFileSync(preset, 'my settings');
    await clickRowTool(name, 'Verify');
    await waitFor('the Modified badge', async () => (await idle())?.badges.includes('Modified'));
    const modified = await row(name);
    assert.deepEqual(modified.badges, ['Free', 'Installed', 'Modified']);
    assert.deepEqual(modified.tools, ['Repair', 'Verify', 'Roll back to 0.9.4']);
    assert.deepEqual(modified.notes, ['Files differ from the install: 1 changed, 1 added.']);
    await shot('library-modified');

    await clickRowTool(name, 'Repair');
    await waitFor('the repair', async () => {
      const r = await idle();
      return r && r.buttons[0] === 'Reinstall' && !r.badges.includes('Modified');
    });
    assert.deepEqual(readFileSync(license), original);
    assert.equal(readFileSync(preset, 'utf8'), 'my settings');
    const repaired = await row(name);
    assert.deepEqual(repaired.notes, ['Repaired \u2014 all files match the install, and the file you added is kept.']);
    assert.ok(!repaired.tools.includes('Repair'));
    assert.equal(registry()[slug], '0.9.5');
    await shot('library-repaired');
    // The preset is the user's, not the install's: verify goes on telling it as added.
    await clickRowTool(name, 'Verify');
    await waitFor('the verify after the repair', async () => (await idle())?.notes.includes('Files differ from the install: 1 added.'));
    rmSync(preset);
    await clickRowTool(name, 'Verify');
    await waitFor('the passing verify', async () => (await idle())?.notes.includes('Verified \u2014 all files match.'));
    assert.deepEqual((await row(name)).badges, ['Free', 'Installed']);
  });

  await t.test('rolling back brings the previous build back', async () => {
    await waitFor('the roll back button', async () => (await row(name)).tools.includes('Roll back to 0.9.4'));
    await clickRowTool(name, 'Roll back to 0.9.4');
    await waitFor('the roll back', async () => registry()[slug] === '0.9.4' && (await idle())?.buttons[0] === 'Update');
    const rolled = await row(name);
    assert.deepEqual(rolled.badges, ['Free', 'Update']);
    assert.match(rolled.meta, /^v0\.9\.5 · installed v0\.9\.4/);
    assert.match(readFileSync(license, 'utf8'), /^VARN Grain 0\.9\.4 /);
    assert.equal(JSON.parse(readFileSync(join(bundle, 'Contents', 'Resources', 'moduleinfo.json'), 'utf8')).Version, '0.9.4');
    assert.equal(JSON.parse(readFileSync(record, 'utf8')).version, '0.9.4');
    // The build it replaced is kept in turn, and is offered again: the newer one, so as a restore.
    assert.ok(existsSync(join(previous, '0.9.5')));
    assert.ok(!existsSync(join(previous, '0.9.4')));
    await waitFor('the restore of the newer build', async () => (await row(name)).tools.includes('Restore 0.9.5'));
    // The roll-back pinned the plug-in, so Update all has nothing to offer.
    assert.deepEqual((await row(name)).tools, ['Unpin', 'Verify', 'Restore 0.9.5']);
    assert.deepEqual((await row(name)).notes, ['Pinned at 0.9.4']);
    assert.equal(JSON.parse(readFileSync(record, 'utf8')).pinned, true);
    assert.equal(await visible('update-all-btn'), false);
    await shot('library-rolled-back');
  });

  await t.test('after the roll-back, Update all leaves the pinned build alone, and Unpin offers the update again', async () => {
    // Another plug-in gets an update, so that Update all runs while Grain Texture is pinned.
    assert.equal(registry()['prism-eq'], '2.5.0');
    const zip = join(work, 'prism-2.6.0.zip');
    execFileSync(service, ['make-demo-zip', '--product', 'VARN Prism', '--version', '2.6.0', '--out', zip]);
    execFileSync(service, ['add-build', demo.database, '--slug', 'prism-eq', '--name', 'Prism EQ', '--product',
      'VARN Prism', '--version', '2.6.0', '--zip', zip, '--free']);
    await driver.click('#refresh-btn');
    await waitFor('the Prism EQ update', async () => (await row('Prism EQ'))?.buttons[0] === 'Update');
    assert.equal(await driver.exec('return document.getElementById("update-all-btn").textContent'), 'Update all (1)');
    await shot('library-pinned-update-all');

    await driver.click('#update-all-btn');
    await waitFor('Prism EQ current', async () => {
      const prism = await row('Prism EQ');
      return prism.buttons[0] === 'Reinstall' && !prism.busy;
    });
    assert.equal(registry()['prism-eq'], '2.6.0');
    // The version backed away from is not applied again.
    assert.equal(registry()[slug], '0.9.4');
    assert.match(readFileSync(license, 'utf8'), /^VARN Grain 0\.9\.4 /);
    const pinned = await idle();
    assert.deepEqual(pinned.buttons, ['Update', 'Remove']);
    assert.deepEqual(pinned.notes, ['Pinned at 0.9.4']);
    assert.equal(await visible('update-all-btn'), false);

    await clickRowTool(name, 'Unpin');
    await waitFor('the unpin', async () => (await idle())?.tools.join() === 'Verify,Restore 0.9.5');
    assert.deepEqual((await row(name)).notes, []);
    assert.equal(JSON.parse(readFileSync(record, 'utf8')).pinned, undefined);
    await waitFor('Update all', () => visible('update-all-btn'));
    assert.equal(await driver.exec('return document.getElementById("update-all-btn").textContent'), 'Update all (1)');
    assert.equal(registry()[slug], '0.9.4');
    await shot('library-unpinned');
  });

  await t.test('removing says what it deletes, then deletes the bundle, its record and the kept version', async () => {
    await clickRowButton(name, 'Remove');
    const asking = await row(name);
    assert.equal(asking.buttons[1], 'Sure?');
    assert.equal(asking.notes.length, 1);
    const megabytes = (folder) => `${(sizeOf(folder) / 1048576).toFixed(1)} MB`;
    assert.equal(
      asking.notes[0],
      `Deletes ${megabytes(bundle)} at ${bundle} and the kept version 0.9.5 (${megabytes(join(previous, '0.9.5', basename(bundle)))})`,
    );
    assert.ok(existsSync(bundle));
    await shot('library-remove-confirm');
    await clickRowButton(name, 'Sure?');
    await waitFor('the removal', async () => (await idle())?.buttons[0] === 'Install');
    const removed = await row(name);
    assert.deepEqual(removed.badges, ['Free']);
    assert.deepEqual(removed.tools, []);
    assert.ok(!existsSync(bundle));
    assert.ok(!existsSync(record));
    assert.ok(!existsSync(previous));
    assert.ok(!(slug in registry()));
    await shot('library-removed');
  });

  await t.test('removing the last row with the list scrolled to its foot leaves the list where it was', async () => {
    const last = 'Tide Compressor';
    const settled = async (text) => (await row(last))?.buttons[0] === text && !(await row(last)).busy;
    await clickRowButton(last, 'Install');
    await waitFor(`${last} installed`, () => settled('Reinstall'));
    await waitFor('the Verify button', async () => (await row(last)).tools.includes('Verify'));
    // From here on the page notes whether the list ever shows "Loading…".
    const top = await driver.exec(`const list = document.getElementById('plugin-list');
      list.scrollTop = list.scrollHeight;
      window.__lastRow = [...list.querySelectorAll('.row')].at(-1);
      window.__loadingShown = false;
      new MutationObserver(() => { window.__loadingShown ||= list.querySelector('.loading') !== null; })
        .observe(list, { childList: true, subtree: true });
      return list.scrollTop;`);
    assert.ok(top > 0, 'the list scrolls in this window');
    await clickRowButton(last, 'Remove');
    // Where the pointer rests: the button asking "Sure?".
    const pointer = await driver.exec(`const box = document.querySelector('[data-e2e="target"]').getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`);
    await clickRowButton(last, 'Sure?');
    await waitFor('the removal', () => settled('Install'));
    const after = await driver.exec(`const list = document.getElementById('plugin-list');
      return {
        sameRow: [...list.querySelectorAll('.row')].at(-1) === window.__lastRow,
        atFoot: list.scrollTop > 0 && list.scrollTop + list.clientHeight >= list.scrollHeight - 1,
        loadingShown: window.__loadingShown,
        underPointer: document.elementFromPoint(arguments[0], arguments[1])?.closest('.row')?.querySelector('.name').firstChild.textContent ?? null,
      };`, pointer.x, pointer.y);
    assert.deepEqual(after, { sameRow: true, atFoot: true, loadingShown: false, underPointer: last });
    assert.ok(!existsSync(join(vst3, 'VARN Tide.vst3')));
    await shot('library-last-removed');
  });
});
