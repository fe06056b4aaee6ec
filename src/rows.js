// The rows of the list and their buttons, each row drawn from its catalogue entry and what goes
// on in it (state.rows). buildRow makes a row element, paintRow updates the running parts of a
// drawn row in place (so the buttons under a pointer or the focus stay), redrawRow draws a drawn
// row anew from its entry in the same element, and drawRows brings the list's rows to a catalogue
// that way. A row stays where it is through every drawing, so nothing moves under the pointer.
import { el, fmtSize, findRow, isSet, updateInPlace } from "./dom.js";
import { rowBusy, state } from "./state.js";
import { keepFocus, returnFocus } from "./focus.js";
import { cancelInstall, progressView } from "./progress.js";
import { failureLine } from "./failure.js";
import { changedFiles, checkNote, isModified } from "./check.js";
import { doInstall, doRepair, doRollback, doUninstall, doUnpin, doVerify } from "./actions.js";

// The main button's labels, each with what its install is called while it runs and once done.
export const installWords = {
  Install: { running: "Installing", finished: "installed" },
  Update: { running: "Updating", finished: "updated" },
  Reinstall: { running: "Reinstalling", finished: "reinstalled" },
};

// The busy labels of the tasks that run from the upkeep buttons under a row.
export const toolBusyLabels = { verify: "Checking…", rollback: "Rolling back…", unpin: "Unpinning…" };

// What the Roll back button and its task are called: going to a kept version newer than the
// installed one (as the native side compares them) is a restore.
export const rollbackWords = {
  back: { label: "Roll back to ", busy: toolBusyLabels.rollback, running: "Rolling back", finished: "rolled back", failure: "Roll back failed" },
  forward: { label: "Restore ", busy: "Restoring…", running: "Restoring", finished: "restored", failure: "Restore failed" },
};

// The plug-in name of each row button, for its accessible name.
const buttonPlugins = new WeakMap();

// The name of the plug-in whose row `button` is on.
export function pluginNameOf(button) {
  return buttonPlugins.get(button);
}

// A row button's accessible name: its visible text with the plug-in's name, so that a list of
// buttons reads "Install Drift Chorus", "Remove Drift Chorus" and so on, and the visible text
// still leads for those who speak it to their computer.
function rowButtonName(text, name) {
  if (text === "Sure?") return `Sure? Remove ${name}`;
  if (text === "—") return `Install ${name}`;
  if (text.startsWith("Roll back to ") || text.startsWith("Restore ")) return `${text} for ${name}`;
  if (text.endsWith("…")) return `${text.slice(0, -1)} ${name}…`;
  return `${text} ${name}`;
}

// Sets a row button's visible text and its accessible name together.
export function setRowText(button, text) {
  button.textContent = text;
  button.setAttribute("aria-label", rowButtonName(text, buttonPlugins.get(button)));
}

export function rowButton(className, text, pluginName) {
  const button = el("button", className);
  button.type = "button";
  buttonPlugins.set(button, pluginName);
  setRowText(button, text);
  return button;
}

// Disables `button` and shows `busyLabel` on it, or a spinner without one.
export function showBusy(button, busyLabel) {
  button.disabled = true;
  if (busyLabel) {
    setRowText(button, busyLabel);
    return;
  }
  const name = `${(installWords[button.textContent] ?? installWords.Install).running} ${buttonPlugins.get(button)}…`;
  const spinner = el("span", "spinner");
  spinner.setAttribute("aria-hidden", "true");
  button.replaceChildren(spinner);
  button.setAttribute("aria-label", name);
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
  // A click handler by property, so a redraw that keeps the button hands it the new one; the
  // button comes from the event for the same reason.
  button.onclick = (event) => doInstall(plugin, event.currentTarget);
  // The kept catalogue cannot be installed from.
  button.disabled = state.offline !== null;
  if (state.rows.get(plugin.slug)?.installing) showBusy(button);
  return button;
}

// Makes a new row element for `plugin` from state; puts nothing on the page.
export function buildRow(plugin) {
  const name = el("h2", "name");
  name.append(document.createTextNode(plugin.name));
  name.append(plugin.is_free === true ? badge("free", "Free") : badge("paid", "Paid"));
  if (plugin.state === "current") name.append(badge("current", "Installed"));
  if (plugin.state === "update") name.append(badge("update", "Update"));
  const entry = state.rows.get(plugin.slug);
  if (isModified(entry?.check)) name.append(badge("modified", "Modified"));

  const info = el("div", "info");
  info.append(name, el("div", "meta", metaLine(plugin)));
  const status = statusBlock(entry, plugin.slug);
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
  button.onclick = (event) => doUninstall(plugin, event.currentTarget);
  if (state.rows.get(plugin.slug)?.task === "remove") showBusy(button, "Removing…");
  return button;
}

// An installed row's upkeep, in a line of small buttons at the foot of the row's text, so that the
// main actions keep their place and size: Repair once a verify found changes, Verify, and Roll back
// when a previous version is kept. What the last verify found follows the buttons.
function toolsLine(plugin, entry) {
  const line = el("div", "row-tools");
  // A pinned plug-in says so first, since Update all passes it by.
  if (plugin.pinned === true) {
    line.append(el("span", "row-note pinned", "Pinned at " + plugin.installed));
    line.append(toolButton(plugin, "unpin", "Unpin", (button) => doUnpin(plugin, button)));
  }
  if (isModified(entry?.check) && plugin.latest != null) {
    // A repair is a reinstall, so it shows on the main button as one.
    const repair = toolButton(plugin, "repair", "Repair", (button) => doRepair(plugin, button.closest(".row").querySelector(".actions .action")));
    line.append(repair);
  }
  line.append(toolButton(plugin, "verify", "Verify", (button) => doVerify(plugin, button)));
  const details = state.details.get(plugin.slug);
  if (isSet(details?.previous)) {
    const words = details.previous_is_newer === true ? rollbackWords.forward : rollbackWords.back;
    const rollback = toolButton(plugin, "rollback", words.label + details.previous, (button) => doRollback(plugin, button));
    rollback.dataset.busyLabel = words.busy;
    if (words === rollbackWords.forward) rollback.dataset.restore = "1";
    line.append(rollback);
  } else if (isSet(details?.kept_bundle)) {
    // The bundle that this plug-in's install found in its place and kept, as the hub had not
    // installed it: a roll-back puts it back.
    line.append(toolButton(plugin, "rollback", "Put back the replaced bundle", (button) => doRollback(plugin, button)));
  }
  paintTools(line, entry);
  const note = checkNote(entry);
  if (note) line.append(note);
  const files = changedFiles(entry);
  if (files) line.append(files);
  return line;
}

function toolButton(plugin, kind, label, onClick) {
  const button = rowButton(kind === "repair" ? "tool" : "tool secondary", label, plugin.name);
  button.dataset.tool = kind;
  button.dataset.label = label;
  button.onclick = (event) => onClick(event.currentTarget);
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
    setRowText(button, entry?.task === kind ? (button.dataset.busyLabel ?? toolBusyLabels[kind]) : button.dataset.label);
  }
}

function cancelButton(slug, entry) {
  const plugin = state.plugins.find((candidate) => candidate.slug === slug);
  const button = rowButton("secondary cancel", "Cancel", plugin?.name ?? slug);
  button.dataset.action = "cancel";
  button.disabled = entry.cancelSent;
  button.onclick = () => cancelInstall(slug);
  return button;
}

// What shows under a row's meta line: a running install's progress once it has reported, else
// the row's last failure.
function statusBlock(entry, slug) {
  if (!entry) return null;
  if (entry.installing) return entry.progress ? progressView(entry.progress) : null;
  return failureLine(entry, slug);
}

// Updates a drawn row's status line, Cancel and upkeep buttons in place; its other nodes stay.
export function paintRow(slug) {
  const row = findRow(slug);
  if (!row) return;
  const entry = state.rows.get(slug);
  row.querySelector(".row-status")?.remove();
  const status = statusBlock(entry, slug);
  if (status) row.querySelector(".meta").after(status);
  const cancel = row.querySelector(".cancel");
  if (!entry?.installing) cancel?.remove();
  else if (cancel) cancel.disabled = entry.cancelSent;
  else row.querySelector(".actions").prepend(cancelButton(slug, entry));
  paintTools(row.querySelector(".row-tools"), entry);
  returnFocus();
}

// Draws a drawn row anew from its entry, the focus kept; for what paintRow does not update.
export function redrawRow(slug) {
  const row = findRow(slug);
  const plugin = state.plugins.find((entry) => entry.slug === slug);
  if (!row || !plugin) return;
  keepFocus();
  drawOver(row, plugin);
  returnFocus();
}

// Brings the rows of `container` to `plugins`, in their order: a slug's drawn row is drawn anew
// in place, a slug without one gets a new row where it belongs, and the rows of slugs no longer
// there go. The caller keeps the focus.
export function drawRows(container, plugins) {
  const drawn = new Map();
  for (const row of [...container.children]) {
    if (drawn.has(row.dataset.slug)) row.remove();
    else drawn.set(row.dataset.slug, row);
  }
  let next = container.firstElementChild;
  for (const plugin of plugins) {
    let row = drawn.get(plugin.slug);
    drawn.delete(plugin.slug);
    if (row) drawOver(row, plugin);
    else row = buildRow(plugin);
    if (row === next) next = row.nextElementSibling;
    else container.insertBefore(row, next);
  }
  for (const row of drawn.values()) row.remove();
}

// Draws `row` anew from `plugin` in the same element, keeping each of its parts that is still of
// the same kind, so that the button under the pointer or with the focus stays.
function drawOver(row, plugin) {
  updateInPlace(row, buildRow(plugin), sameKind, adoptBuilt);
}

// Parts of a row are of one kind when they are the same element with the same classes, role
// and button key. A role marks a line announced when it shows, so such a line is always new. A
// Remove button asking "Sure?" is a kind of its own: a redraw takes the question back, as the
// button's timer expects.
function sameKind(drawn, built) {
  const asking = (node) => node.dataset.confirm === "1" && !node.disabled;
  return (
    drawn.tagName === built.tagName &&
    drawn.className === built.className &&
    drawn.getAttribute("role") === built.getAttribute("role") &&
    drawn.dataset.action === built.dataset.action &&
    drawn.dataset.tool === built.dataset.tool &&
    asking(drawn) === asking(built)
  );
}

// What a kept part takes over from the part built for its place besides its attributes.
function adoptBuilt(kept, built) {
  if (!(built instanceof HTMLButtonElement)) return;
  kept.onclick = built.onclick;
  buttonPlugins.set(kept, buttonPlugins.get(built));
}
