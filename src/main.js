// Page controller: session, catalogue list, installs and removals, and the hub's update banner.
// Every action is a command of the native side; the page keeps only what it last received and
// redraws the list as a whole after every change. Texts that come from the service or from a
// command are always inserted as text, never as markup.
"use strict";

// The shell's command function, taken once. It resolves with the parsed result or rejects with
// the command's error text.
const invoke = window.hubShell.invoke.bind(window.hubShell);

// Everything the page remembers between events.
const state = {
  plugins: [], // the entries of the last catalogue loaded
  filter: "all", // the filter tab in use
  updateUrl: null, // where the release the banner announces is downloaded
  // Pending "Sure?" timers of Remove buttons, so a confirmed removal is not reset under way.
  confirmTimers: new WeakMap(),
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
  return (bytes / 1048576).toFixed(1) + " MB";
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
  retry.addEventListener("click", () => loadCatalog());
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
  return button;
}

function renderRow(plugin) {
  const name = el("div", "name");
  name.append(document.createTextNode(plugin.name));
  name.append(plugin.is_free === true ? badge("free", "Free") : badge("paid", "Paid"));
  if (plugin.state === "current") name.append(badge("current", "Installed"));
  if (plugin.state === "update") name.append(badge("update", "Update"));

  const info = el("div", "info");
  info.append(name, el("div", "meta", metaLine(plugin)));
  if (plugin.latest != null && isSet(plugin.latest.release_notes)) {
    info.append(el("div", "notes", plugin.latest.release_notes));
  }

  const actions = el("div", "actions");
  actions.append(mainButton(plugin));
  if (isSet(plugin.installed)) actions.append(removeButton(plugin));

  const row = el("div", "row");
  row.append(info, actions);
  return row;
}

function removeButton(plugin) {
  const button = el("button", "action secondary", "Remove");
  button.type = "button";
  button.addEventListener("click", () => doUninstall(plugin, button));
  return button;
}

// The plug-in argument of install and removal: the service's own fields, nothing the page added.
function stripView(plugin) {
  return { slug: plugin.slug, name: plugin.name, product: plugin.product, latest: plugin.latest };
}

// Runs a row's command on `plugin` with `button` disabled and showing `busyLabel` (a spinner
// without one). A failure gives the button `idleLabel` back and is reported; a success reloads
// the list. Returns whether the command succeeded.
async function runRowAction(button, plugin, { command, busyLabel, idleLabel, failure }) {
  button.disabled = true;
  if (busyLabel) button.textContent = busyLabel;
  else button.replaceChildren(el("span", "spinner"));
  try {
    await invoke(command, { plugin: stripView(plugin) });
  } catch (error) {
    button.disabled = false;
    button.textContent = idleLabel;
    reportFailure(failure + ": " + errorText(error));
    return false;
  }
  await loadCatalog();
  return true;
}

function doInstall(plugin, button) {
  const action = { command: "install_plugin", idleLabel: button.textContent, failure: "Install failed" };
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
  const action = { command: "uninstall_plugin", busyLabel: "Removing…", idleLabel: "Remove", failure: "Remove failed" };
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
  loadCatalog();
  checkForUpdate();
}

async function start() {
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
