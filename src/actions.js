// What a user does to a row: install, update, repair, verify, roll back and remove (with the
// removal's "Sure?"), and Update all. Each runs one command of the native side.
import { announce, byId, el, errorText, fmtSize, isSet } from "./dom.js";
import { endRowAction, invoke, rowBusy, rowState, startRowAction, state } from "./state.js";
import { keepFocus } from "./focus.js";
import { installWords, paintRow, pluginNameOf, redrawRow, rollbackWords, setRowText, showBusy, toolBusyLabels } from "./rows.js";
import { loadCatalog, paintUpdateAll, updatablePlugins } from "./catalogue.js";
import { actionFailed } from "./failure.js";

// The plug-in argument of install and removal: the service's own fields, nothing the page added.
function stripView(plugin) {
  return { slug: plugin.slug, name: plugin.name, product: plugin.product, latest: plugin.latest };
}

// Runs a row's command (`kind` as startRowAction takes it) on `plugin` with `button` busy. A
// failure goes to actionFailed, which gives the button `idleLabel` back; a success reloads the
// list, except a verify, whose answer goes on the row. `started` and `done` (given the command's
// result) are announced; a failure is announced by its row. The command gets `args`, or else the
// plug-in. `after` (given the result) may leave something on the row once the action has ended.
// Returns whether the command succeeded.
async function runRowAction(button, plugin, { kind, command, args, busyLabel, idleLabel, failure, started, done, after, retryAs }) {
  const slug = plugin.slug;
  keepFocus();
  startRowAction(slug, kind);
  showBusy(button, busyLabel);
  paintRow(slug);
  announce(started);
  let result;
  try {
    result = await invoke(command, args ?? { plugin: stripView(plugin) });
  } catch (error) {
    actionFailed([slug], kind, errorText(error), failure, { button, idleLabel, retryAs });
    return false;
  }
  if (kind === "verify") {
    const entry = rowState(slug);
    entry.check = result;
    entry.checkShown = false;
    endRowAction(slug, kind);
    redrawRow(slug);
    return true;
  }
  endRowAction(slug, kind);
  after?.(result);
  const said = done?.(result);
  if (said) announce(said);
  await loadCatalog({ quiet: Boolean(said) });
  return true;
}

// What the install says when it starts and ends goes by the main button's label.
export function doInstall(plugin, button) {
  const words = installWords[button.textContent] ?? installWords.Install;
  const action = {
    kind: "install",
    command: "install_plugin",
    idleLabel: button.textContent,
    failure: "Install failed",
    started: `${words.running} ${plugin.name}…`,
    done: () => `${plugin.name} ${words.finished}.`,
  };
  return runRowAction(button, plugin, action);
}

// A repair is a reinstall that keeps the files the user added to the bundle (the last verify
// listed them), shown on the main button as a reinstall; the row then says what it kept.
export function doRepair(plugin, button) {
  const added = rowState(plugin.slug).check?.added;
  const kept = Array.isArray(added) ? added.length : 0;
  const action = {
    kind: "install",
    command: "repair_plugin",
    idleLabel: button.textContent,
    failure: "Repair failed",
    retryAs: "repair",
    started: `Repairing ${plugin.name}…`,
    after: () => {
      rowState(plugin.slug).check = { status: "repaired", kept };
    },
    done: () => `${plugin.name} repaired.`,
  };
  return runRowAction(button, plugin, action);
}

export function doVerify(plugin, button) {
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

// A roll-back to a newer kept version, as its button says, is worded as a restore.
export function doRollback(plugin, button) {
  const words = button.dataset.restore === "1" ? rollbackWords.forward : rollbackWords.back;
  const action = {
    kind: "rollback",
    command: "rollback_plugin",
    busyLabel: words.busy,
    idleLabel: button.dataset.label,
    failure: words.failure,
    started: `${words.running} ${plugin.name}…`,
    done: (version) => (isSet(version) ? `${plugin.name} ${words.finished} to ${version}.` : `${plugin.name} ${words.finished}.`),
  };
  return runRowAction(button, plugin, action);
}

export function doUnpin(plugin, button) {
  const action = {
    kind: "unpin",
    command: "pin_plugin",
    args: { slug: plugin.slug, pinned: false },
    busyLabel: toolBusyLabels.unpin,
    idleLabel: button.dataset.label,
    failure: "Unpin failed",
    started: `Unpinning ${plugin.name}…`,
    done: () => `${plugin.name} unpinned.`,
  };
  return runRowAction(button, plugin, action);
}

// Every idle "update" row shows its install as if its own Update had been clicked, while the native
// side installs them one after the other; rows already busy go on with what they do, and the
// native side skips any that are installing already. A waiting row's Cancel takes it out of the
// run. The list reloads once all are done, each failure shown on its row.
export async function updateAll() {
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
    results = await invoke("update_all", { slugs });
  } catch (error) {
    state.updatingAll = false;
    paintUpdateAll();
    actionFailed(slugs, "install", errorText(error), "Update all failed");
    return;
  }
  const errors = new Map();
  for (const result of Array.isArray(results) ? results : []) {
    if (isSet(result?.error)) errors.set(result.slug, result.error);
  }
  for (const slug of slugs) if (!errors.has(slug)) endRowAction(slug, "install");
  for (const [slug, message] of errors) {
    // A row the page did not mark (its catalogue was older than the native side's) still shows
    // its failure, unless an action of its own runs there.
    const shown = slugs.includes(slug) || !rowBusy(state.rows.get(slug));
    actionFailed(shown ? [slug] : [], "install", message, `Update of ${slug} failed`, { listReloads: true });
  }
  state.updatingAll = false;
  announce(errors.size === 0 ? "Updates done." : "Updates done; some failed.");
  await loadCatalog({ quiet: true });
}

// The first click only asks, and says what the removal deletes; a second click within three
// seconds removes.
export async function doUninstall(plugin, button) {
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
  const name = pluginNameOf(button);
  announce(`Remove ${name}? Press again within 3 seconds to confirm.` + (deletes ? " " + deletes : ""));
  const timer = setTimeout(() => dropQuestion(button, `Removal of ${name} not confirmed.`), 3000);
  state.confirmTimers.set(button, timer);
}

// Takes a removal's "Sure?" back, when it expires or the user presses Escape, and says `why`.
export function dropQuestion(button, why) {
  clearTimeout(state.confirmTimers.get(button));
  state.confirmTimers.delete(button);
  button.dataset.confirm = "";
  setRowText(button, "Remove");
  hideDeletes(button);
  // A question whose row has been drawn anew since is gone already.
  if (button.isConnected) announce(why);
}

// The Remove buttons that ask "Sure?" and have not been answered.
export function openQuestions() {
  return [...byId("plugin-list").querySelectorAll('button[data-confirm="1"]:not(:disabled)')];
}

// "Deletes 312.4 MB at <folder>" on the row of `button`, when the bundle's folder is known, and
// " and the kept version 2.4.0 (1.3 MB)" when one is kept, which the removal deletes too. It
// stands in the upkeep line in place of its buttons, so the row keeps its height and the button
// asking "Sure?" stays under the pointer. Returns the line's text, or null.
function showDeletes(button, slug) {
  const details = state.details.get(slug);
  const tools = button.closest(".row")?.querySelector(".row-tools");
  if (!tools || !isSet(details?.path)) return null;
  const size = typeof details.size_bytes === "number" ? details.size_bytes : 0;
  const kept = isSet(details.previous)
    ? ` and the kept version ${details.previous} (${fmtSize(typeof details.previous_size_bytes === "number" ? details.previous_size_bytes : 0)})`
    : "";
  const text = `Deletes ${fmtSize(size)} at ${details.path}${kept}`;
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
