// A small client for WebKit's WebDriver over plain HTTP, enough to drive the app's one window.

import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { writeFileSync } from 'node:fs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns a truthy value; fails with `what` after `timeout` ms.
export async function waitFor(what, probe, timeout = 30000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(100);
  }
}

export class Driver {
  // Starts WebKitWebDriver; the app it launches inherits `env`.
  static async start(env) {
    const port = await freePort();
    // No pipes: the app inherits the driver's standard streams, and an open pipe would keep this
    // process waiting for the app.
    const process = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
    const driver = new Driver(port, process);
    await waitFor('the WebDriver', () => driver.request('GET', '/status').then(() => true), 15000);
    return driver;
  }

  constructor(port, process) {
    this.base = `http://127.0.0.1:${port}`;
    this.process = process;
    this.session = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  s(path) {
    return `/session/${this.session}${path}`;
  }

  // Launches the app under automation; its page loads on its own.
  async launch(binary) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    this.session = value.sessionId;
  }

  // Ends the session; the app's window is its own, so closing it is reported as an error we ignore.
  async quit() {
    if (!this.session) return;
    await this.request('DELETE', this.s('')).catch(() => {});
    this.session = null;
  }

  // Ends the driver and the app it launched (its child), by process id.
  stop() {
    let children = [];
    try {
      children = execFileSync('pgrep', ['-P', String(this.process.pid)], { encoding: 'utf8' }).split('\n').filter(Boolean);
    } catch {
      // pgrep exits 1 when the driver has no children left.
    }
    for (const pid of children) {
      try { process.kill(Number(pid)); } catch { /* already gone */ }
    }
    this.process.kill();
  }

  async find(css) {
    const value = await this.request('POST', this.s('/element'), { using: 'css selector', value: css });
    return value[ELEMENT];
  }

  async click(css) {
    await this.request('POST', this.s(`/element/${await this.find(css)}/click`), {});
  }

  async type(css, text) {
    const element = await this.find(css);
    await this.request('POST', this.s(`/element/${element}/clear`), {});
    await this.request('POST', this.s(`/element/${element}/value`), { text });
  }

  // Runs `script` (a function body) in the page and answers its return value.
  async exec(script, ...args) {
    return this.request('POST', this.s('/execute/sync'), { script, args });
  }

  async screenshot(file) {
    writeFileSync(file, Buffer.from(await this.request('GET', this.s('/screenshot')), 'base64'));
  }
}
