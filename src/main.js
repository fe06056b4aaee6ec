// Page controller: session, catalogue list, installs and removals, and the hub's update banner.
// Every action is a command of the native side; the page keeps only what it last received and
// redraws the list as a whole after every change, drawing each row from the catalogue entry and
// what goes on in that row. Texts that come from the service or from a command are always
// inserted as text, never as markup.
"use strict";

// The shell's command function, taken once. It resolves with the parsed result or rejects with
// the command's error text.
const invoke = window.hubShell.invoke.bind(window.hubShell);

// Download speed is worked out over the progress events of the last few seconds, and shown once
// they span at least a second, so the figure neither jumps about nor appears from one sample.
const speedWindowMs = 3000;
const speedMinSpanMs = 1000;

// Everything the page remembers between events.
const state = {
  plugins: [], // the entries of the last catalogue loaded
  filter: "all", // the filter tab in use
  updateUrl: null, // where the release the banner announces is downloaded
  // Pending "Sure?" timers of Remove buttons, so a confirmed removal is not reset under way.
  confirmTimers: new WeakMap(),
  // What goes on in a row, by slug, so that a redraw of the list keeps it: a running install
  // (with its progress and whether Cancel was sent), a running removal, and the last failure.
  rows: new Map(),
};

const views = {
  signin: document.getElementById("signin"),
  plugins: document.getElementById("plugins"),
};

function byId(id) {
  return document.getElementById(id);
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function errorText(error) {
  return String(error);
}

// The shell offers no message dialog, so failures of row actions go to the console.
function reportFailure(message) {
  console.error(message);
}

function show(name) {
  views.signin.hidden = name !== "signin";
  views.plugins.hidden = name !== "plugins";
}

// Whole mebibytes with one decimal; an exact tie rounds up.
function fmtSize(bytes) {
  return mebibytes(bytes) + " MB";
}

// The figure fmtSize writes, without the unit.
function mebibytes(bytes) {
  return (bytes / 1048576).toFixed(1);
}

function isSet(text) {
  return typeof text === "string" && text !== "";
}

async function enterPlugins(account) {
  byId("account-email").textContent = isSet(account.display_name) ? account.display_name : account.email;
  show("plugins");
  await loadCatalog();
  checkForUpdate();
}

function loadingLine() {
  return el("div", "loading", "Loading…");
}

function catalogErrorBlock(message) {
  const block = el("div", "load-error");
  const retry = el("button", null, "Retry");
  retry.type = "button";
  retry.addEventListener("click", () => {
    forgetFailures();
    loadCatalog();
  });
  block.append(el("div", "error", "Could not load plugins"), el("div", null, message), retry);
  return block;
}

// Every load draws its own result when it completes, so the last load to finish decides the list.
async function loadCatalog() {
  const list = byId("plugin-list");
  list.replaceChildren(loadingLine());
  let catalog;
  try {
    catalog = await invoke("fetch_catalog");
  } catch (error) {
    const message = errorText(error);
    list.replaceChildren(catalogErrorBlock(message));
    console.error("fetch_catalog failed:", message);
    return;
  }
  byId("vst3-path").textContent = "Installs to: " + catalog.vst3_dir;
  state.plugins = catalog.plugins;
  renderList();
}

function filteredPlugins() {
  if (state.filter === "free") return state.plugins.filter((plugin) => plugin.is_free === true);
  if (state.filter === "paid") return state.plugins.filter((plugin) => plugin.is_free !== true);
  return state.plugins;
}

function setActiveTab(filter) {
  for (const tab of document.querySelectorAll(".filter-tab")) {
    tab.classList.toggle("active", tab.dataset.filter === filter);
  }
}

function renderList() {
  const list = byId("plugin-list");
  list.replaceChildren();
  const shown = filteredPlugins();
  if (shown.length === 0) {
    const empty = el("div", "empty-state");
    empty.append(el("div", "empty-icon", "—"), el("p", null, "No plugins in this category."));
    list.append(empty);
    return;
  }
  for (const plugin of shown) list.append(renderRow(plugin));
}

function badge(kind, text) {
  return el("span", "badge " + kind, text);
}

function metaLine(plugin) {
  const latest = plugin.latest;
  if (latest == null) return "No build available for this platform yet.";
  let line = "v" + latest.version;
  if (isSet(plugin.installed)) {
    line += plugin.installed === latest.version ? " · up to date" : " · installed v" + plugin.installed;
  }
  if (typeof latest.size === "number" && latest.size !== 0) line += " · " + fmtSize(latest.size);
  if (isSet(latest.min_os)) line += " · " + latest.min_os;
  return line;
}

function mainButton(plugin) {
  const button = el("button", "action");
  button.type = "button";
  if (plugin.state === "unavailable") {
    button.textContent = "—";
    button.disabled = true;
    return button;
  }
  if (plugin.state === "current") {
    button.textContent = "Reinstall";
    button.classList.add("secondary");
  } else {
    button.textContent = plugin.state === "update" ? "Update" : "Install";
  }
  button.addEventListener("click", () => doInstall(plugin, button));
  if (state.rows.get(plugin.slug)?.installing) showBusy(button);
  return button;
}

function renderRow(plugin) {
  const name = el("div", "name");
  name.append(document.createTextNode(plugin.name));
  name.append(plugin.is_free === true ? badge("free", "Free") : badge("paid", "Paid"));
  if (plugin.state === "current") name.append(badge("current", "Installed"));
  if (plugin.state === "update") name.append(badge("update", "Update"));

  const entry = state.rows.get(plugin.slug);
  const info = el("div", "info");
  info.append(name, el("div", "meta", metaLine(plugin)));
  const status = statusBlock(entry);
  if (status) info.append(status);
  if (plugin.latest != null && isSet(plugin.latest.release_notes)) {
    info.append(el("div", "notes", plugin.latest.release_notes));
  }

  // Cancel goes before the busy button, so nothing moves under a pointer that clicked Install.
  const actions = el("div", "actions");
  if (entry?.installing) actions.append(cancelButton(plugin.slug, entry));
  actions.append(mainButton(plugin));
  if (isSet(plugin.installed)) actions.append(removeButton(plugin));

  const row = el("div", "row");
  row.dataset.slug = plugin.slug;
  row.append(info, actions);
  return row;
}

function removeButton(plugin) {
  const button = el("button", "action secondary", "Remove");
  button.type = "button";
  button.addEventListener("click", () => doUninstall(plugin, button));
  if (state.rows.get(plugin.slug)?.removing) showBusy(button, "Removing…");
  return button;
}

function cancelButton(slug, entry) {
  const button = el("button", "secondary cancel", "Cancel");
  button.type = "button";
  button.disabled = entry.cancelSent;
  button.addEventListener("click", () => cancelInstall(slug));
  return button;
}

// What shows under a row's meta line: a running install's progress once it has reported, else
// the row's last failure. A failure is announced when it first shows; later redraws show it
// without announcing it again.
function statusBlock(entry) {
  if (!entry) return null;
  if (entry.installing) return entry.progress ? progressView(entry.progress) : null;
  if (entry.failure === null) return null;
  const line = el("div", "row-status error", entry.failure);
  if (!entry.failureShown) line.setAttribute("role", "alert");
  entry.failureShown = true;
  return line;
}

function progressView(progress) {
  const bar = el("div", "progress-bar");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-label", "Install progress");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  bar.append(el("div", "progress-fill"));
  const view = el("div", "row-status progress");
  view.append(bar, el("div", "progress-text"));
  fillProgress(view, progress);
  return view;
}

// Updated in place on every event, so the bar's animation runs on undisturbed.
function fillProgress(view, progress) {
  const bar = view.querySelector(".progress-bar");
  const known = progress.fraction !== null;
  bar.classList.toggle("indeterminate", !known);
  bar.firstChild.style.width = known ? progress.fraction * 100 + "%" : "";
  if (known) bar.setAttribute("aria-valuenow", String(progress.percent));
  else bar.removeAttribute("aria-valuenow");
  view.querySelector(".progress-text").textContent = progress.text;
}

function findRow(slug) {
  for (const row of byId("plugin-list").children) {
    if (row.dataset.slug === slug) return row;
  }
  return null;
}

// Brings a drawn row's status and Cancel button up to date without drawing the row again, so the
// buttons a user is on stay where they are.
function paintRow(slug) {
  const row = findRow(slug);
  if (!row) return;
  const entry = state.rows.get(slug);
  row.querySelector(".row-status")?.remove();
  const status = statusBlock(entry);
  if (status) row.querySelector(".meta").after(status);
  const cancel = row.querySelector(".cancel");
  if (!entry?.installing) cancel?.remove();
  else if (cancel) cancel.disabled = entry.cancelSent;
  else row.querySelector(".actions").prepend(cancelButton(slug, entry));
}

function redrawRow(slug) {
  const row = findRow(slug);
  const plugin = state.plugins.find((entry) => entry.slug === slug);
  if (row && plugin) row.replaceWith(renderRow(plugin));
}

function rowState(slug) {
  let entry = state.rows.get(slug);
  if (!entry) {
    entry = { installing: false, progress: null, cancelSent: false, removing: false, failure: null, failureShown: false };
    state.rows.set(slug, entry);
  }
  return entry;
}

// The next action on a row clears the row's failure.
function startRowAction(slug, kind) {
  const entry = rowState(slug);
  entry.failure = null;
  if (kind === "install") {
    entry.installing = true;
    entry.progress = null;
    entry.cancelSent = false;
  } else {
    entry.removing = true;
  }
}

function endRowAction(slug, kind, failure) {
  const entry = rowState(slug);
  if (kind === "install") {
    entry.installing = false;
    entry.progress = null;
    entry.cancelSent = false;
  } else {
    entry.removing = false;
  }
  if (failure !== null) {
    entry.failure = failure;
    entry.failureShown = false;
  }
  if (!entry.installing && !entry.removing && entry.failure === null) state.rows.delete(slug);
}

// A refresh of the list by the user drops the rows' failures; running actions keep showing.
function forgetFailures() {
  for (const [slug, entry] of state.rows) {
    entry.failure = null;
    if (!entry.installing && !entry.removing) state.rows.delete(slug);
  }
}

// Events of installs this page is not running (or no longer runs) have no row to show on.
function onInstallProgress(event) {
  const entry = state.rows.get(event.slug);
  if (!entry?.installing) return;
  entry.progress = nextProgress(entry.progress, event, performance.now());
  const view = findRow(event.slug)?.querySelector(".progress");
  if (view && entry.progress) fillProgress(view, entry.progress);
  else paintRow(event.slug);
}

// The row's progress after `event`: the status line, how much of the phase is done as a
// fraction and in whole percent (both null when the size is unknown), and during the download the
// recent byte counts the speed comes from. "done" fills the bar and leaves the line as it was; a
// phase this page does not know changes nothing.
function nextProgress(previous, { phase, done, total }, now) {
  if (phase === "done") return previous && { ...previous, fraction: 1, percent: 100 };
  const known = typeof total === "number" && total > 0;
  const fraction = known ? Math.min(Math.max(done / total, 0), 1) : null;
  // Worked out from the byte counts, so 29 of 100 reads 29 and not 28.
  const percent = known ? Math.min(Math.max(Math.floor((done * 100) / total), 0), 100) : null;
  if (phase === "download") {
    const samples = speedSamples(previous, done, now);
    const speed = speedOf(samples);
    let text = "Downloading " + (known ? mebibytes(done) + " of " + fmtSize(total) : fmtSize(done));
    if (speed !== null) text += " · " + fmtSize(speed) + "/s";
    return { phase, text, fraction, percent, samples };
  }
  if (phase === "verify") return { phase, text: "Verifying…", fraction, percent };
  if (phase === "extract") return { phase, text: known ? `Unpacking ${percent}%` : "Unpacking…", fraction, percent };
  if (phase === "place") return { phase, text: "Moving into place…", fraction, percent };
  return previous;
}

// The download's byte counts with their times, back to the last one at least speedWindowMs old.
// A download that starts over is measured afresh.
function speedSamples(previous, done, now) {
  const last = previous?.phase === "download" ? previous.samples[previous.samples.length - 1] : null;
  const samples = last !== null && done >= last.done ? previous.samples : [];
  samples.push({ at: now, done });
  while (samples.length > 2 && now - samples[1].at >= speedWindowMs) samples.shift();
  return samples;
}

// Bytes a second, or null while the samples span less than speedMinSpanMs.
function speedOf(samples) {
  const first = samples[0];
  const last = samples[samples.length - 1];
  const span = last.at - first.at;
  return span >= speedMinSpanMs ? ((last.done - first.done) * 1000) / span : null;
}

// Asks the native side to stop the row's install; the install's own answer then shows how it
// ended. Cancel stays off once sent, unless nothing was cancelled.
async function cancelInstall(slug) {
  const entry = state.rows.get(slug);
  if (!entry?.installing || entry.cancelSent) return;
  entry.cancelSent = true;
  paintRow(slug);
  let cancelled = false;
  try {
    cancelled = await invoke("cancel_install", { slug });
  } catch (error) {
    reportFailure("Cancel failed: " + errorText(error));
  }
  if (cancelled === true || state.rows.get(slug) !== entry || !entry.installing) return;
  entry.cancelSent = false;
  paintRow(slug);
}

// The plug-in argument of install and removal: the service's own fields, nothing the page added.
function stripView(plugin) {
  return { slug: plugin.slug, name: plugin.name, product: plugin.product, latest: plugin.latest };
}

// Disables `button` and shows `busyLabel` on it, or a spinner without one.
function showBusy(button, busyLabel) {
  button.disabled = true;
  if (busyLabel) button.textContent = busyLabel;
  else button.replaceChildren(el("span", "spinner"));
}

// Runs a row's command (`kind` "install" or "remove") on `plugin` with `button` busy. A failure
// gives the button `idleLabel` back, shows the text on the row and reports it; a success reloads
// the list. Returns whether the command succeeded.
async function runRowAction(button, plugin, { kind, command, busyLabel, idleLabel, failure }) {
  const slug = plugin.slug;
  startRowAction(slug, kind);
  showBusy(button, busyLabel);
  paintRow(slug);
  try {
    await invoke(command, { plugin: stripView(plugin) });
  } catch (error) {
    const message = errorText(error);
    endRowAction(slug, kind, message);
    button.disabled = false;
    button.textContent = idleLabel;
    // A row drawn again since the click has a busy button of its own, so it is drawn anew.
    if (button.isConnected) paintRow(slug);
    else redrawRow(slug);
    reportFailure(failure + ": " + message);
    return false;
  }
  endRowAction(slug, kind, null);
  await loadCatalog();
  return true;
}

function doInstall(plugin, button) {
  const action = { kind: "install", command: "install_plugin", idleLabel: button.textContent, failure: "Install failed" };
  return runRowAction(button, plugin, action);
}

// The first click only asks; a second click within three seconds removes.
async function doUninstall(plugin, button) {
  if (button.dataset.confirm !== "1") {
    askToConfirm(button);
    return;
  }
  clearTimeout(state.confirmTimers.get(button));
  state.confirmTimers.delete(button);
  const action = { kind: "remove", command: "uninstall_plugin", busyLabel: "Removing…", idleLabel: "Remove", failure: "Remove failed" };
  if (!(await runRowAction(button, plugin, action))) button.dataset.confirm = "";
}

function askToConfirm(button) {
  button.dataset.confirm = "1";
  button.textContent = "Sure?";
  const timer = setTimeout(() => {
    state.confirmTimers.delete(button);
    button.dataset.confirm = "";
    button.textContent = "Remove";
  }, 3000);
  state.confirmTimers.set(button, timer);
}

// A failed check shows nothing, and a check that finds no release leaves an earlier banner alone.
async function checkForUpdate() {
  let info;
  try {
    info = await invoke("check_for_update");
  } catch {
    return;
  }
  if (info != null) showUpdateBanner(info);
}

function showUpdateBanner(info) {
  state.updateUrl = info.download_url;
  let text = "VARN Hub " + info.version + " is available";
  if (isSet(info.notes)) text += " — " + info.notes;
  byId("update-text").textContent = text;
  byId("update-banner").hidden = false;
}

function hideUpdateBanner() {
  byId("update-banner").hidden = true;
}

async function onSignIn(event) {
  event.preventDefault();
  const button = byId("signin-btn");
  const error = byId("signin-error");
  const password = byId("password");
  error.hidden = true;
  button.disabled = true;
  button.textContent = "Signing in…";
  try {
    let account;
    try {
      account = await invoke("sign_in", { email: byId("email").value.trim(), password: password.value });
    } catch (failure) {
      error.textContent = errorText(failure);
      error.hidden = false;
      return;
    }
    password.value = "";
    await enterPlugins(account);
  } finally {
    button.disabled = false;
    button.textContent = "Sign in";
  }
}

async function onSignOut() {
  try {
    await invoke("sign_out");
  } catch {
    // Signing out does not fail on the native side; should it, the user stays signed in.
    return;
  }
  state.plugins = [];
  state.filter = "all";
  state.updateUrl = null;
  forgetFailures();
  setActiveTab("all");
  hideUpdateBanner();
  show("signin");
}

function onFilter(event) {
  state.filter = event.currentTarget.dataset.filter;
  setActiveTab(state.filter);
  renderList();
}

function onDownloadUpdate() {
  if (!state.updateUrl) return;
  // The browser opens on its own; a failure has nothing to tell the user.
  invoke("open_url", { url: state.updateUrl }).catch(() => {});
}

function onRefresh() {
  forgetFailures();
  loadCatalog();
  checkForUpdate();
}

async function start() {
  // The page lives as long as the window, so the handler is never removed.
  window.hubShell.listen("install_progress", onInstallProgress);
  byId("signin-form").addEventListener("submit", onSignIn);
  byId("signout-btn").addEventListener("click", onSignOut);
  byId("refresh-btn").addEventListener("click", onRefresh);
  byId("update-download-btn").addEventListener("click", onDownloadUpdate);
  byId("update-dismiss-btn").addEventListener("click", hideUpdateBanner);
  for (const tab of document.querySelectorAll(".filter-tab")) tab.addEventListener("click", onFilter);

  let account = null;
  try {
    account = await invoke("restore_session");
  } catch {
    account = null;
  }
  if (account != null) {
    await enterPlugins(account);
  } else {
    show("signin");
  }
}

start();
