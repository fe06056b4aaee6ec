// Page controller: session, catalogue list, installs and removals, and the hub's update banner.
// Every action is a command of the native side; the page keeps only what it last received and
// redraws the list as a whole after every change. Texts that come from the service or from a
// command are always inserted as text, never as markup.
"use strict";

// The shell's command function, taken once. It resolves with the parsed result or rejects with
// the command's error text.
const invoke = window.hubShell.invoke.bind(window.hubShell);

let allPlugins = [];
let activeFilter = "all";
let pendingUpdateUrl = null;

const views = {
  signin: document.getElementById("signin"),
  plugins: document.getElementById("plugins"),
};

// Pending "Sure?" timers of Remove buttons, so a confirmed removal is not reset under way.
const confirmTimers = new WeakMap();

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
  const line = el("div", null, "Loading…");
  line.style.color = "var(--text-dim)";
  line.style.padding = "16px";
  return line;
}

function catalogErrorBlock(message) {
  const block = el("div");
  block.style.padding = "24px";
  const title = el("div", "error", "Could not load plugins");
  title.style.fontSize = "14px";
  title.style.marginBottom = "8px";
  const detail = el("div", null, message);
  detail.style.color = "var(--text-dim)";
  detail.style.fontSize = "12px";
  detail.style.overflowWrap = "anywhere";
  const retry = el("button", null, "Retry");
  retry.type = "button";
  retry.style.marginTop = "16px";
  retry.style.minWidth = "80px";
  retry.addEventListener("click", () => loadCatalog());
  block.append(title, detail, retry);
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
  allPlugins = catalog.plugins;
  renderList();
}

function filteredPlugins() {
  if (activeFilter === "free") return allPlugins.filter((plugin) => plugin.is_free === true);
  if (activeFilter === "paid") return allPlugins.filter((plugin) => plugin.is_free !== true);
  return allPlugins;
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
  if (isSet(plugin.installed)) {
    const remove = el("button", "action secondary", "Remove");
    remove.type = "button";
    remove.style.minWidth = "0";
    remove.addEventListener("click", () => doUninstall(plugin, remove));
    actions.append(remove);
  }

  const row = el("div", "row");
  row.append(info, actions);
  return row;
}

// The plug-in argument of install and removal: the service's own fields, nothing the page added.
function stripView(plugin) {
  return { slug: plugin.slug, name: plugin.name, product: plugin.product, latest: plugin.latest };
}

async function doInstall(plugin, button) {
  const label = button.textContent;
  button.disabled = true;
  button.replaceChildren(el("span", "spinner"));
  try {
    await invoke("install_plugin", { plugin: stripView(plugin) });
  } catch (error) {
    button.disabled = false;
    button.textContent = label;
    reportFailure("Install failed: " + errorText(error));
    return;
  }
  await loadCatalog();
}

async function doUninstall(plugin, button) {
  if (button.dataset.confirm !== "1") {
    button.dataset.confirm = "1";
    button.textContent = "Sure?";
    const timer = setTimeout(() => {
      confirmTimers.delete(button);
      button.dataset.confirm = "";
      button.textContent = "Remove";
    }, 3000);
    confirmTimers.set(button, timer);
    return;
  }
  clearTimeout(confirmTimers.get(button));
  confirmTimers.delete(button);
  button.disabled = true;
  button.textContent = "Removing…";
  try {
    await invoke("uninstall_plugin", { plugin: stripView(plugin) });
  } catch (error) {
    button.disabled = false;
    button.textContent = "Remove";
    button.dataset.confirm = "";
    reportFailure("Remove failed: " + errorText(error));
    return;
  }
  await loadCatalog();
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
  pendingUpdateUrl = info.download_url;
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
  allPlugins = [];
  activeFilter = "all";
  setActiveTab("all");
  pendingUpdateUrl = null;
  hideUpdateBanner();
  show("signin");
}

function onFilter(event) {
  activeFilter = event.currentTarget.dataset.filter;
  setActiveTab(activeFilter);
  renderList();
}

function onDownloadUpdate() {
  if (!pendingUpdateUrl) return;
  // The browser opens on its own; a failure has nothing to tell the user.
  invoke("open_url", { url: pendingUpdateUrl }).catch(() => {});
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
