// Page controller: session, catalogue list, installs, updates and removals, the upkeep of what is
// installed (verify, repair, roll back), the kept catalogue when the service cannot be reached, and
// the hub's update banner.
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

// How long the start waits for the stored session before it shows the sign-in view anyway.
const sessionWaitMs = 400;

// Everything the page remembers between events.
const state = {
  plugins: [], // the entries of the last catalogue loaded
  filter: "all", // the filter tab in use
  updateUrl: null, // where the release the banner announces is downloaded
  // Pending "Sure?" timers of Remove buttons, so a confirmed removal is not reset under way.
  confirmTimers: new WeakMap(),
  // What goes on in a row, by slug, so that a redraw of the list keeps it: a running install
  // (with its progress and whether Cancel was sent), another running task (removal, roll back,
  // verify), the last failure, and what the last verify found.
  rows: new Map(),
  // installed_details by slug, from the last catalogue load: the bundle folder and its size (what
  // Remove deletes) and the version kept for Roll back.
  details: new Map(),
  // The time text of the kept catalogue while the list shows it because the service could not be
  // reached; null while the list is the service's own answer.
  offline: null,
  // Whether update_all runs.
  updatingAll: false,
  // Where the focus goes back to once a row is drawn again: the row's slug, the key of the button
  // that had it (see focusKey) and whether it was the keyboard's. Null when the focus is not
  // waiting for a row.
  focusReturn: null,
};

// The busy labels of the tasks that run from the upkeep buttons under a row.
const toolBusyLabels = { verify: "Checking…", rollback: "Rolling back…" };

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

// Says `text` to screen readers through the page's polite live region, or the assertive one when
// `urgent`. Called only where a state changes, never from drawing, so a redraw says nothing.
function announce(text, urgent = false) {
  byId(urgent ? "announce-alert" : "announce-status").textContent = text;
}

// The plug-in name of each row button, for its accessible name.
const buttonPlugins = new WeakMap();

// A row button's accessible name: its visible text with the plug-in's name, so that a list of
// buttons reads "Install Drift Chorus", "Remove Drift Chorus" and so on, and the visible text
// still leads for those who speak it to their computer.
function rowButtonName(text, name) {
  if (text === "Sure?") return `Sure? Remove ${name}`;
  if (text === "—") return `Install ${name}`;
  if (text.startsWith("Roll back to ")) return `${text} for ${name}`;
  if (text.endsWith("…")) return `${text.slice(0, -1)} ${name}…`;
  return `${text} ${name}`;
}

// What a main button busy with its spinner is called, by its label before.
const busyNames = { Install: "Installing", Update: "Updating", Reinstall: "Reinstalling" };

// Sets a row button's visible text and its accessible name together.
function setRowText(button, text) {
  button.textContent = text;
  button.setAttribute("aria-label", rowButtonName(text, buttonPlugins.get(button)));
}

function rowButton(className, text, pluginName) {
  const button = el("button", className);
  button.type = "button";
  buttonPlugins.set(button, pluginName);
  setRowText(button, text);
  return button;
}

function show(name) {
  views.signin.hidden = name !== "signin";
  views.plugins.hidden = name !== "plugins";
}

// Whether the focus was lost: on the page's body, as after the focused element went away, or on
// a disabled element, which the browser takes the focus from only at its next rendering.
function focusLost() {
  const active = document.activeElement;
  return active === null || active === document.body || active.disabled === true;
}

// Whether the focus is on `node` and shown as the keyboard's (not a pointer's).
function keyboardFocusOn(node) {
  return node !== null && document.activeElement === node && node.matches(":focus-visible");
}

// Moves the focus for the keyboard. A pointer's focus moves too, for screen readers, but without
// scrolling what the pointer is on.
function moveFocus(node, keyboard) {
  node.focus({ preventScroll: !keyboard });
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

// "3 plugins shown." for the rows the filter in use lets through.
function shownSummary() {
  const count = filteredPlugins().length;
  if (count === 0) return "No plugins in this category.";
  return count === 1 ? "1 plugin shown." : `${count} plugins shown.`;
}

function loadingLine() {
  return el("div", "loading", "Loading…");
}

function catalogErrorBlock(message) {
  const block = el("div", "load-error");
  const retry = el("button", null, "Retry");
  retry.type = "button";
  retry.setAttribute("aria-label", "Retry loading plugins");
  retry.addEventListener("click", () => {
    forgetFailures();
    loadCatalog();
  });
  block.append(el("div", "error", "Could not load plugins"), el("div", null, message), retry);
  return block;
}

// A request that never got an answer from the service: the transport's "error sending request for
// url (…)". A status or the service's own error text means the service is there.
function isConnectionFailure(message) {
  return message.startsWith("error sending request");
}

// Every load draws its own result when it completes, so the last load to finish decides the list.
// When the service cannot be reached the list shows the catalogue kept from the last load that
// reached it, if there is one. A `quiet` load (after a row's action, which has said how it ended)
// announces only a failure or a change to or from the kept catalogue.
async function loadCatalog({ quiet = false } = {}) {
  const list = byId("plugin-list");
  keepFocus();
  list.replaceChildren(loadingLine());
  if (!quiet) announce("Loading plugins…");
  let catalog;
  let offline = null;
  try {
    catalog = await invoke("fetch_catalog");
  } catch (error) {
    const message = errorText(error);
    console.error("fetch_catalog failed:", message);
    const kept = isConnectionFailure(message) ? await keptCatalog() : null;
    if (kept === null) {
      showOffline(null);
      byId("update-all-btn").hidden = true;
      list.replaceChildren(catalogErrorBlock(message));
      announce("Could not load plugins. " + message, true);
      returnFocus();
      return;
    }
    catalog = kept.catalog;
    offline = kept.fetched_at;
  }
  const details = await installedDetails();
  // Nothing awaits from here on, so the rows, their details and the notice come from one load.
  state.details = details;
  const wasOffline = state.offline !== null;
  showOffline(offline);
  byId("vst3-path").textContent = "Installs to: " + catalog.vst3_dir;
  state.plugins = catalog.plugins;
  renderList();
  const offlineChanged = wasOffline !== (offline !== null);
  if (offline !== null && (offlineChanged || !quiet)) announce(byId("offline-text").textContent + " " + shownSummary());
  else if (!quiet) announce(shownSummary());
  else if (offlineChanged) announce("Back online.");
}

// The catalogue kept for offline use, or null when there is none.
async function keptCatalog() {
  let kept;
  try {
    kept = await invoke("cached_catalog");
  } catch (error) {
    console.error("cached_catalog failed:", errorText(error));
    return null;
  }
  return kept != null && kept.catalog != null ? kept : null;
}

// Without details the rows simply offer no Roll back and name no folder on Remove.
async function installedDetails() {
  try {
    const details = await invoke("installed_details");
    return new Map(details.map((entry) => [entry.slug, entry]));
  } catch (error) {
    console.error("installed_details failed:", errorText(error));
    return new Map();
  }
}

// "14:02" for the local time of a UTC time text, or null when the text is no time.
function localClock(utcText) {
  const at = new Date(utcText);
  if (Number.isNaN(at.getTime())) return null;
  const twoDigits = (number) => String(number).padStart(2, "0");
  return twoDigits(at.getHours()) + ":" + twoDigits(at.getMinutes());
}

// Shows the offline notice for the kept catalogue fetched at `fetchedAt`, or hides it for null.
function showOffline(fetchedAt) {
  state.offline = fetchedAt;
  byId("offline-notice").hidden = fetchedAt === null;
  if (fetchedAt === null) return;
  const clock = localClock(fetchedAt);
  byId("offline-text").textContent = clock === null ? "Offline — showing the last catalogue kept." : `Offline — showing the catalogue from ${clock}.`;
}

function filteredPlugins() {
  if (state.filter === "free") return state.plugins.filter((plugin) => plugin.is_free === true);
  if (state.filter === "paid") return state.plugins.filter((plugin) => plugin.is_free !== true);
  return state.plugins;
}

function setActiveTab(filter) {
  for (const tab of document.querySelectorAll(".filter-tab")) {
    tab.classList.toggle("active", tab.dataset.filter === filter);
    tab.setAttribute("aria-pressed", String(tab.dataset.filter === filter));
  }
}

function renderList() {
  paintUpdateAll();
  const list = byId("plugin-list");
  keepFocus();
  list.replaceChildren();
  const shown = filteredPlugins();
  if (shown.length === 0) {
    const empty = el("div", "empty-state");
    const icon = el("div", "empty-icon", "—");
    icon.setAttribute("aria-hidden", "true");
    empty.append(icon, el("p", null, "No plugins in this category."));
    list.append(empty);
    return;
  }
  const rows = el("ul", "rows");
  rows.setAttribute("aria-label", "Plugins");
  for (const plugin of shown) rows.append(renderRow(plugin));
  list.append(rows);
  returnFocus();
}

function updatablePlugins() {
  return state.plugins.filter((plugin) => plugin.state === "update");
}

// Counts the updates of the whole catalogue, whichever filter is in use.
function paintUpdateAll() {
  const button = byId("update-all-btn");
  const count = updatablePlugins().length;
  button.hidden = count === 0;
  button.textContent = `Update all (${count})`;
  button.disabled = state.updatingAll || state.offline !== null;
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
  const button = rowButton("action", "—", plugin.name);
  button.dataset.action = "main";
  if (plugin.state === "unavailable") {
    button.disabled = true;
    return button;
  }
  if (plugin.state === "current") {
    setRowText(button, "Reinstall");
    button.classList.add("secondary");
  } else {
    setRowText(button, plugin.state === "update" ? "Update" : "Install");
  }
  button.addEventListener("click", () => doInstall(plugin, button));
  // The kept catalogue cannot be installed from.
  button.disabled = state.offline !== null;
  if (state.rows.get(plugin.slug)?.installing) showBusy(button);
  return button;
}

function renderRow(plugin) {
  const name = el("h2", "name");
  name.append(document.createTextNode(plugin.name));
  name.append(plugin.is_free === true ? badge("free", "Free") : badge("paid", "Paid"));
  if (plugin.state === "current") name.append(badge("current", "Installed"));
  if (plugin.state === "update") name.append(badge("update", "Update"));
  const entry = state.rows.get(plugin.slug);
  if (isModified(entry?.check)) name.append(badge("modified", "Modified"));

  const info = el("div", "info");
  info.append(name, el("div", "meta", metaLine(plugin)));
  const status = statusBlock(entry);
  if (status) info.append(status);
  if (plugin.latest != null && isSet(plugin.latest.release_notes)) {
    info.append(el("div", "notes", plugin.latest.release_notes));
  }
  if (isSet(plugin.installed)) info.append(toolsLine(plugin, entry));

  // Cancel goes before the busy button, so nothing moves under a pointer that clicked Install.
  const actions = el("div", "actions");
  if (entry?.installing) actions.append(cancelButton(plugin.slug, entry));
  actions.append(mainButton(plugin));
  if (isSet(plugin.installed)) actions.append(removeButton(plugin));

  const row = el("li", "row");
  row.dataset.slug = plugin.slug;
  row.append(info, actions);
  return row;
}

function removeButton(plugin) {
  const button = rowButton("action secondary", "Remove", plugin.name);
  button.dataset.action = "remove";
  button.addEventListener("click", () => doUninstall(plugin, button));
  if (state.rows.get(plugin.slug)?.task === "remove") showBusy(button, "Removing…");
  return button;
}

function isModified(check) {
  return check?.status === "modified" || check?.status === "missing";
}

// An installed row's upkeep, in a line of small buttons at the foot of the row's text, so that the
// main actions keep their place and size: Repair once a verify found changes, Verify, and Roll back
// when a previous version is kept. What the last verify found follows the buttons.
function toolsLine(plugin, entry) {
  const line = el("div", "row-tools");
  if (isModified(entry?.check) && plugin.latest != null) {
    // A repair is a reinstall, so it shows on the main button as one.
    const repair = toolButton(plugin, "repair", "Repair", () => doInstall(plugin, line.closest(".row").querySelector(".actions .action")));
    line.append(repair);
  }
  line.append(toolButton(plugin, "verify", "Verify", (button) => doVerify(plugin, button)));
  const previous = state.details.get(plugin.slug)?.previous;
  if (isSet(previous)) line.append(toolButton(plugin, "rollback", "Roll back to " + previous, (button) => doRollback(plugin, button)));
  paintTools(line, entry);
  const note = checkNote(entry);
  if (note) line.append(note);
  return line;
}

function toolButton(plugin, kind, label, onClick) {
  const button = rowButton(kind === "repair" ? "tool" : "tool secondary", label, plugin.name);
  button.dataset.tool = kind;
  button.dataset.label = label;
  button.addEventListener("click", () => onClick(button));
  return button;
}

// The upkeep buttons wait while anything runs on the row; Repair, an install, waits for the
// service too.
function paintTools(line, entry) {
  if (!line) return;
  const busy = rowBusy(entry);
  for (const button of line.querySelectorAll("button")) {
    const kind = button.dataset.tool;
    button.disabled = busy || (kind === "repair" && state.offline !== null);
    setRowText(button, entry?.task === kind ? toolBusyLabels[kind] : button.dataset.label);
  }
}

function rowBusy(entry) {
  return entry !== undefined && (entry.installing || entry.task !== null);
}

// What the last verify found, announced when it first shows.
function checkNote(entry) {
  const check = entry?.check;
  if (!check) return null;
  let note;
  if (check.status === "ok") note = el("span", "row-note passed", "Verified — all files match.");
  else if (check.status === "unrecorded") note = el("span", "row-note", "Installed before file records were kept; nothing to compare.");
  else if (isModified(check)) note = el("span", "row-note changed", changesText(check));
  else return null;
  if (!entry.checkShown) note.setAttribute("role", "status");
  entry.checkShown = true;
  return note;
}

// "Files differ from the install: 1 changed, 2 missing." from the verify answer's lists; a folder
// gone as a whole says so.
function changesText({ status, changed, missing, added }) {
  if (status === "missing") return "The plug-in's folder is missing.";
  const parts = [];
  for (const [list, word] of [[changed, "changed"], [missing, "missing"], [added, "added"]]) {
    if (Array.isArray(list) && list.length > 0) parts.push(list.length + " " + word);
  }
  return parts.length === 0 ? "Files differ from the install." : "Files differ from the install: " + parts.join(", ") + ".";
}

function cancelButton(slug, entry) {
  const plugin = state.plugins.find((candidate) => candidate.slug === slug);
  const button = rowButton("secondary cancel", "Cancel", plugin?.name ?? slug);
  button.dataset.action = "cancel";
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
  for (const row of byId("plugin-list").querySelector(".rows")?.children ?? []) {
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
  paintTools(row.querySelector(".row-tools"), entry);
  returnFocus();
}

function redrawRow(slug) {
  const row = findRow(slug);
  const plugin = state.plugins.find((entry) => entry.slug === slug);
  if (!row || !plugin) return;
  keepFocus();
  row.replaceWith(renderRow(plugin));
  returnFocus();
}

// The key of a row button, the same in every drawing of the row: "main", "remove", "cancel" or
// the kind of an upkeep button.
function focusKey(button) {
  return button.dataset.action ?? button.dataset.tool ?? null;
}

// Notes the row button (or row) that has the focus, before the row is drawn again or the list
// reloads. Once the focus has moved to a busy row's Cancel or to the row itself, the button it
// came from stays noted.
function keepFocus() {
  const active = document.activeElement;
  if (!active || !byId("plugin-list").contains(active)) return;
  const row = active.closest(".row");
  if (!row) {
    // The load error's Retry: the focus goes to the list's first action once it is drawn.
    state.focusReturn = { slug: null, key: null, keyboard: keyboardFocusOn(active) };
    return;
  }
  const key = active === row ? null : focusKey(active);
  const kept = state.focusReturn;
  if (kept?.slug === row.dataset.slug && (key === null || key === "cancel")) return;
  state.focusReturn = { slug: row.dataset.slug, key, keyboard: keyboardFocusOn(active) };
}

// Gives the focus back to the noted row once it is drawn, unless the user has put it somewhere
// else meanwhile: to the button it had when that is open, else to the row's next sensible action.
// While the row is busy that is Cancel, or the row itself when nothing on it can be pressed.
function returnFocus() {
  const kept = state.focusReturn;
  if (!kept) return;
  const active = document.activeElement;
  const onKeptRow = active?.classList.contains("row") && active.dataset.slug === kept.slug;
  if (!focusLost() && !onKeptRow) return;
  if (kept.slug === null) {
    const first = byId("plugin-list").querySelector("button:not(:disabled)");
    if (first) {
      state.focusReturn = null;
      moveFocus(first, kept.keyboard);
    }
    return;
  }
  const row = findRow(kept.slug);
  if (!row) return;
  const busy = rowBusy(state.rows.get(kept.slug));
  const keys = busy ? [kept.key, "cancel"] : [kept.key, "main", "remove", "verify"];
  const buttons = [...row.querySelectorAll("button:not(:disabled)")];
  for (const key of keys) {
    const button = buttons.find((candidate) => focusKey(candidate) === key);
    if (!button) continue;
    if (!busy) state.focusReturn = null;
    moveFocus(button, kept.keyboard);
    return;
  }
  if (onKeptRow) return;
  row.tabIndex = -1;
  moveFocus(row, kept.keyboard);
}

function rowState(slug) {
  let entry = state.rows.get(slug);
  if (!entry) {
    entry = {
      installing: false,
      progress: null,
      cancelSent: false,
      task: null,
      failure: null,
      failureShown: false,
      check: null,
      checkShown: false,
    };
    state.rows.set(slug, entry);
  }
  return entry;
}

// A row with nothing left to show needs no entry.
function dropIfIdle(slug, entry) {
  if (!rowBusy(entry) && entry.failure === null && entry.check === null) state.rows.delete(slug);
}

// The next action on a row clears the row's failure. `kind` is "install", or the task of another
// command: "remove", "rollback" or "verify".
function startRowAction(slug, kind) {
  const entry = rowState(slug);
  entry.failure = null;
  if (kind === "install") {
    entry.installing = true;
    entry.progress = null;
    entry.cancelSent = false;
  } else {
    entry.task = kind;
  }
}

// What a verify found holds until an action that changes the files succeeds; a verify's own
// answer is put in place by its caller.
function endRowAction(slug, kind, failure) {
  const entry = rowState(slug);
  if (kind === "install") {
    entry.installing = false;
    entry.progress = null;
    entry.cancelSent = false;
  } else {
    entry.task = null;
  }
  if (failure !== null) {
    entry.failure = failure;
    entry.failureShown = false;
  } else if (kind !== "verify") {
    entry.check = null;
  }
  dropIfIdle(slug, entry);
}

// A refresh of the list by the user drops the rows' failures; running actions and what verifies
// found keep showing.
function forgetFailures() {
  for (const [slug, entry] of state.rows) {
    entry.failure = null;
    dropIfIdle(slug, entry);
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
  if (busyLabel) {
    setRowText(button, busyLabel);
    return;
  }
  const name = `${busyNames[button.textContent] ?? "Installing"} ${buttonPlugins.get(button)}…`;
  const spinner = el("span", "spinner");
  spinner.setAttribute("aria-hidden", "true");
  button.replaceChildren(spinner);
  button.setAttribute("aria-label", name);
}

// Runs a row's command (`kind` as startRowAction takes it) on `plugin` with `button` busy. A
// failure gives the button `idleLabel` back, shows the text on the row and reports it; a success
// reloads the list, except a verify, whose answer goes on the row. `started` and `done` (given
// the command's result) are announced; a failure is announced by its row. Returns whether the
// command succeeded.
async function runRowAction(button, plugin, { kind, command, busyLabel, idleLabel, failure, started, done }) {
  const slug = plugin.slug;
  keepFocus();
  startRowAction(slug, kind);
  showBusy(button, busyLabel);
  paintRow(slug);
  announce(started);
  let result;
  try {
    result = await invoke(command, { plugin: stripView(plugin) });
  } catch (error) {
    const message = errorText(error);
    endRowAction(slug, kind, message);
    button.disabled = false;
    setRowText(button, idleLabel);
    // A row drawn again since the click has a busy button of its own, so it is drawn anew.
    if (button.isConnected) paintRow(slug);
    else redrawRow(slug);
    reportFailure(failure + ": " + message);
    return false;
  }
  if (kind === "verify") {
    const entry = rowState(slug);
    entry.check = result;
    entry.checkShown = false;
    endRowAction(slug, kind, null);
    redrawRow(slug);
    return true;
  }
  endRowAction(slug, kind, null);
  const said = done?.(result);
  if (said) announce(said);
  await loadCatalog({ quiet: Boolean(said) });
  return true;
}

// What an install from the main button says when it starts and ends, by the button's label.
const installWords = {
  Install: ["Installing", "installed"],
  Update: ["Updating", "updated"],
  Reinstall: ["Reinstalling", "reinstalled"],
};

function doInstall(plugin, button) {
  const [starts, ends] = installWords[button.textContent] ?? installWords.Install;
  const action = {
    kind: "install",
    command: "install_plugin",
    idleLabel: button.textContent,
    failure: "Install failed",
    started: `${starts} ${plugin.name}…`,
    done: () => `${plugin.name} ${ends}.`,
  };
  return runRowAction(button, plugin, action);
}

function doVerify(plugin, button) {
  const action = {
    kind: "verify",
    command: "verify_plugin",
    busyLabel: toolBusyLabels.verify,
    idleLabel: button.dataset.label,
    failure: "Verify failed",
    started: `Checking ${plugin.name}…`,
  };
  return runRowAction(button, plugin, action);
}

function doRollback(plugin, button) {
  const action = {
    kind: "rollback",
    command: "rollback_plugin",
    busyLabel: toolBusyLabels.rollback,
    idleLabel: button.dataset.label,
    failure: "Roll back failed",
    started: `Rolling back ${plugin.name}…`,
    done: (version) => (isSet(version) ? `${plugin.name} rolled back to ${version}.` : `${plugin.name} rolled back.`),
  };
  return runRowAction(button, plugin, action);
}

// Every "update" row shows its install as if its own Update had been clicked, while the native
// side installs them one after the other; rows already busy go on with what they do. The list
// reloads once all are done, each failure shown on its row.
async function updateAll() {
  if (state.updatingAll || state.offline !== null) return;
  const slugs = updatablePlugins()
    .map((plugin) => plugin.slug)
    .filter((slug) => !rowBusy(state.rows.get(slug)));
  state.updatingAll = true;
  paintUpdateAll();
  for (const slug of slugs) {
    startRowAction(slug, "install");
    redrawRow(slug);
  }
  announce(slugs.length === 1 ? "Updating 1 plugin…" : `Updating ${slugs.length} plugins…`);
  let results;
  try {
    results = await invoke("update_all");
  } catch (error) {
    const message = errorText(error);
    state.updatingAll = false;
    paintUpdateAll();
    for (const slug of slugs) {
      endRowAction(slug, "install", message);
      redrawRow(slug);
    }
    reportFailure("Update all failed: " + message);
    return;
  }
  const errors = new Map();
  for (const result of Array.isArray(results) ? results : []) {
    if (isSet(result?.error)) errors.set(result.slug, result.error);
  }
  for (const slug of slugs) endRowAction(slug, "install", errors.get(slug) ?? null);
  for (const [slug, message] of errors) {
    // A row the page did not mark (its catalogue was older than the native side's) still shows
    // its failure, unless an action of its own runs there.
    if (!slugs.includes(slug) && !rowBusy(state.rows.get(slug))) {
      const entry = rowState(slug);
      entry.failure = message;
      entry.failureShown = false;
    }
    reportFailure(`Update of ${slug} failed: ${message}`);
  }
  state.updatingAll = false;
  announce(errors.size === 0 ? "Updates done." : "Updates done; some failed.");
  await loadCatalog({ quiet: true });
}

// The first click only asks, and says what the removal deletes; a second click within three
// seconds removes.
async function doUninstall(plugin, button) {
  if (button.dataset.confirm !== "1") {
    askToConfirm(button, plugin.slug);
    return;
  }
  clearTimeout(state.confirmTimers.get(button));
  state.confirmTimers.delete(button);
  hideDeletes(button);
  const action = {
    kind: "remove",
    command: "uninstall_plugin",
    busyLabel: "Removing…",
    idleLabel: "Remove",
    failure: "Remove failed",
    started: `Removing ${plugin.name}…`,
    done: () => `${plugin.name} removed.`,
  };
  if (!(await runRowAction(button, plugin, action))) button.dataset.confirm = "";
}

function askToConfirm(button, slug) {
  button.dataset.confirm = "1";
  setRowText(button, "Sure?");
  const deletes = showDeletes(button, slug);
  const name = buttonPlugins.get(button);
  announce(`Remove ${name}? Press again within 3 seconds to confirm.` + (deletes ? " " + deletes : ""));
  const timer = setTimeout(() => dropQuestion(button, `Removal of ${name} not confirmed.`), 3000);
  state.confirmTimers.set(button, timer);
}

// Takes a removal's "Sure?" back, when it expires or the user presses Escape, and says `why`.
function dropQuestion(button, why) {
  clearTimeout(state.confirmTimers.get(button));
  state.confirmTimers.delete(button);
  button.dataset.confirm = "";
  setRowText(button, "Remove");
  hideDeletes(button);
  // A question whose row has been drawn anew since is gone already.
  if (button.isConnected) announce(why);
}

// The Remove buttons that ask "Sure?" and have not been answered.
function openQuestions() {
  return [...byId("plugin-list").querySelectorAll('button[data-confirm="1"]:not(:disabled)')];
}

// "Deletes 312.4 MB at <folder>" on the row of `button`, when the bundle's folder is known. It
// stands in the upkeep line in place of its buttons, so the row keeps its height and the button
// asking "Sure?" stays under the pointer. Returns the line's text, or null.
function showDeletes(button, slug) {
  const details = state.details.get(slug);
  const tools = button.closest(".row")?.querySelector(".row-tools");
  if (!tools || !isSet(details?.path)) return null;
  const size = typeof details.size_bytes === "number" ? details.size_bytes : 0;
  const text = `Deletes ${fmtSize(size)} at ${details.path}`;
  tools.querySelector(".deletes")?.remove();
  tools.classList.add("confirming");
  tools.append(el("span", "row-note deletes", text));
  return text;
}

function hideDeletes(button) {
  const tools = button.closest(".row")?.querySelector(".row-tools");
  tools?.classList.remove("confirming");
  tools?.querySelector(".deletes")?.remove();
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

// The banner is announced when it appears or its release changes.
function showUpdateBanner(info) {
  state.updateUrl = info.download_url;
  let text = "VARN Hub " + info.version + " is available";
  if (isSet(info.notes)) text += " — " + info.notes;
  const banner = byId("update-banner");
  const news = banner.hidden || byId("update-text").textContent !== text;
  byId("update-text").textContent = text;
  banner.hidden = false;
  if (news) announce(text);
}

// A focus inside the banner moves on to the filter in use, the next thing after it.
function hideUpdateBanner() {
  const banner = byId("update-banner");
  const hadFocus = banner.contains(document.activeElement);
  const keyboard = keyboardFocusOn(document.activeElement);
  banner.hidden = true;
  if (hadFocus) moveFocus(document.querySelector(".filter-tab.active"), keyboard);
}

const signInFields = () => [byId("email"), byId("password")];

// Ties the sign-in error to both fields while it shows. A refusal marks them invalid; a request
// that never reached the service says nothing about what was typed.
function markSignInFields(message) {
  for (const field of signInFields()) {
    if (message === null) {
      field.removeAttribute("aria-describedby");
      field.removeAttribute("aria-invalid");
      continue;
    }
    field.setAttribute("aria-describedby", "signin-error");
    if (!isConnectionFailure(message)) field.setAttribute("aria-invalid", "true");
  }
}

async function onSignIn(event) {
  event.preventDefault();
  const button = byId("signin-btn");
  const error = byId("signin-error");
  const password = byId("password");
  const keyboard = keyboardFocusOn(document.activeElement);
  error.hidden = true;
  markSignInFields(null);
  button.disabled = true;
  button.textContent = "Signing in…";
  announce("Signing in…");
  try {
    let account;
    try {
      account = await invoke("sign_in", { email: byId("email").value.trim(), password: password.value });
    } catch (failure) {
      const message = errorText(failure);
      error.textContent = message;
      error.hidden = false;
      markSignInFields(message);
      announce(message, true);
      // The disabled button lost the keyboard's focus; the fields are where to go on.
      if (keyboard && focusLost()) byId("email").focus();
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
  const keyboard = keyboardFocusOn(document.activeElement);
  try {
    await invoke("sign_out");
  } catch {
    // Signing out does not fail on the native side; should it, the user stays signed in.
    return;
  }
  state.plugins = [];
  state.filter = "all";
  state.updateUrl = null;
  state.details = new Map();
  forgetFailures();
  setActiveTab("all");
  showOffline(null);
  paintUpdateAll();
  hideUpdateBanner();
  show("signin");
  announce("Signed out.");
  // The button pressed is gone with its view.
  if (keyboard) byId("email").focus();
}

function onFilter(event) {
  state.filter = event.currentTarget.dataset.filter;
  setActiveTab(state.filter);
  renderList();
  announce(shownSummary());
}

// Escape takes back every open "Sure?", or else hides the update banner; within the banner it
// hides the banner first.
function onKeyDown(event) {
  if (event.key !== "Escape" || views.plugins.hidden) return;
  const banner = byId("update-banner");
  const questions = openQuestions();
  if (questions.length > 0 && !banner.contains(document.activeElement)) {
    for (const button of questions) dropQuestion(button, `Removal of ${buttonPlugins.get(button)} cancelled.`);
  } else if (!banner.hidden) {
    hideUpdateBanner();
  } else {
    return;
  }
  event.preventDefault();
}

// A focus the user moves away from a row no longer waits to go back to it.
function onFocusIn(event) {
  const kept = state.focusReturn;
  if (kept && event.target.closest?.(".row")?.dataset.slug !== kept.slug) state.focusReturn = null;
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
  byId("update-all-btn").addEventListener("click", updateAll);
  byId("offline-retry-btn").addEventListener("click", () => {
    forgetFailures();
    loadCatalog();
  });
  for (const tab of document.querySelectorAll(".filter-tab")) tab.addEventListener("click", onFilter);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("focusin", onFocusIn);
  // The browser's own checks of the fields stop a sign-in before it starts; they mark the field too.
  for (const field of signInFields()) {
    field.addEventListener("invalid", () => field.setAttribute("aria-invalid", "true"));
    field.addEventListener("input", () => field.removeAttribute("aria-invalid"));
  }

  // A keyring that is slow to answer (one asking to be unlocked, say) must not leave the window
  // empty: the sign-in view shows after a moment, and the catalogue replaces it if a session comes.
  const reveal = () => document.documentElement.classList.remove("starting");
  const slowSession = setTimeout(reveal, sessionWaitMs);
  let account = null;
  try {
    account = await invoke("restore_session");
  } catch {
    account = null;
  }
  clearTimeout(slowSession);
  if (account != null) {
    enterPlugins(account);
  } else {
    show("signin");
  }
  reveal();
}

start();
