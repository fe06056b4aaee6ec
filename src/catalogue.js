// The catalogue: loading it, the kept catalogue shown while the service cannot be reached, the
// filter tabs, the list drawn from it and the Update all button.
import { announce, byId, el, errorText } from "./dom.js";
import { invoke, state } from "./state.js";
import { keepFocus, returnFocus } from "./focus.js";
import { drawRows } from "./rows.js";
import { forgetFailures } from "./failure.js";
import { connectionFailure, headlineFor } from "./connection.js";

// "3 plugins shown." for the rows the filter in use lets through.
function shownSummary() {
  const count = filteredPlugins().length;
  if (count === 0) return "No plugins in this category.";
  return count === 1 ? "1 plugin shown." : `${count} plugins shown.`;
}

function loadingLine() {
  return el("div", "loading", "Loading…");
}

// "Could not load plugins", the headline of a failure to reach the service, the command's text and
// Retry.
function catalogErrorBlock(message) {
  const block = el("div", "load-error");
  const retry = el("button", null, "Retry");
  retry.type = "button";
  retry.setAttribute("aria-label", "Retry loading plugins");
  retry.addEventListener("click", () => {
    forgetFailures();
    loadCatalog();
  });
  block.append(el("div", "error", "Could not load plugins"));
  const headline = headlineFor(message);
  if (headline !== null) block.append(el("div", "failure-headline", headline));
  block.append(el("div", null, message), retry);
  return block;
}

// Every load draws its own result when it completes, so the last load to finish decides the list.
// When the service cannot be reached the list shows the catalogue kept from the last load that
// reached it, if there is one. A `quiet` load (after a row's action, which has said how it ended)
// announces only a failure or a change to or from the kept catalogue. Drawn rows stay while the
// catalogue loads, so the list does not move under the pointer or lose its place.
export async function loadCatalog({ quiet = false } = {}) {
  const list = byId("plugin-list");
  keepFocus();
  if (!list.querySelector(".row")) list.replaceChildren(loadingLine());
  if (!quiet) announce("Loading plugins…");
  let catalog;
  let offline = null;
  try {
    catalog = await invoke("fetch_catalog");
  } catch (error) {
    const message = errorText(error);
    console.error("fetch_catalog failed:", message);
    // Only a request that never got an answer falls back; a broken answer came from a service
    // that is there.
    const kept = connectionFailure(message) === "no answer" ? await keptCatalog() : null;
    if (kept === null) {
      showOffline(null);
      byId("update-all-btn").hidden = true;
      list.replaceChildren(catalogErrorBlock(message));
      const headline = headlineFor(message);
      announce("Could not load plugins. " + (headline === null ? "" : headline + " ") + message, true);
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
  redrawList();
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
export function showOffline(fetchedAt) {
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

export function setActiveTab(filter) {
  for (const tab of document.querySelectorAll(".filter-tab")) {
    tab.classList.toggle("active", tab.dataset.filter === filter);
    tab.setAttribute("aria-pressed", String(tab.dataset.filter === filter));
  }
}

// Draws the list from the last catalogue, through the filter in use. Drawn rows are drawn anew
// in place, so the list keeps its scroll position.
function redrawList() {
  paintUpdateAll();
  const list = byId("plugin-list");
  keepFocus();
  const shown = filteredPlugins();
  if (shown.length === 0) {
    const empty = el("div", "empty-state");
    const icon = el("div", "empty-icon", "—");
    icon.setAttribute("aria-hidden", "true");
    empty.append(icon, el("p", null, "No plugins in this category."));
    list.replaceChildren(empty);
    return;
  }
  let rows = list.querySelector(":scope > .rows");
  if (!rows) {
    rows = el("ul", "rows");
    rows.setAttribute("aria-label", "Plugins");
    list.replaceChildren(rows);
  }
  drawRows(rows, shown);
  returnFocus();
}

// Pinned plug-ins are left at their version: Update all passes them by.
export function updatablePlugins() {
  return state.plugins.filter((plugin) => plugin.state === "update" && plugin.pinned !== true);
}

// Counts the updates of the whole catalogue, whichever filter is in use.
export function paintUpdateAll() {
  const button = byId("update-all-btn");
  const count = updatablePlugins().length;
  button.hidden = count === 0;
  button.textContent = `Update all (${count})`;
  button.disabled = state.updatingAll || state.offline !== null;
}

export function onFilter(event) {
  state.filter = event.currentTarget.dataset.filter;
  setActiveTab(state.filter);
  redrawList();
  announce(shownSummary());
}
