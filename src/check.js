// What the last verify found, as a row shows it: a sentence, and for a bundle that differs from
// its install, the files that differ, so that the user sees what Repair would put right.
import { el } from "./dom.js";

// How many differing files a row lists before it says how many more there are.
const listedFiles = 10;

export function isModified(check) {
  return check?.status === "modified" || check?.status === "missing";
}

// The row's note for the last verify, announced when it first shows; null when there is none.
export function checkNote(entry) {
  const check = entry?.check;
  if (!check) return null;
  let note;
  if (check.status === "ok") note = el("span", "row-note passed", "Verified — all files match.");
  else if (check.status === "unrecorded") note = el("span", "row-note", "Installed before file records were kept; nothing to compare.");
  else if (isModified(check)) note = el("span", "row-note changed", changesText(check));
  else if (check.status === "repaired") note = el("span", "row-note passed", repairedText(check.kept));
  else return null;
  if (!entry.checkShown) note.setAttribute("role", "status");
  entry.checkShown = true;
  return note;
}

// The files that differ, "changed: PATH", "missing: PATH" and "added: PATH", the first ten over
// the three lists, then "and N more"; null when the verify found none.
export function changedFiles(entry) {
  const check = entry?.check;
  if (check?.status !== "modified") return null;
  const lines = [];
  for (const kind of ["changed", "missing", "added"]) {
    const list = Array.isArray(check[kind]) ? check[kind] : [];
    for (const path of list) lines.push(`${kind}: ${path}`);
  }
  if (lines.length === 0) return null;
  const shown = el("ul", "changed-files");
  shown.setAttribute("aria-label", "Files that differ from the install");
  for (const line of lines.slice(0, listedFiles)) shown.append(el("li", null, line));
  if (lines.length > listedFiles) shown.append(el("li", "more", `and ${lines.length - listedFiles} more`));
  return shown;
}

// What a repair did: it always puts the installed files right, and keeps the ones the user added.
function repairedText(kept) {
  if (!(kept > 0)) return "Repaired — all files match the install.";
  const files = kept === 1 ? "the file you added is" : `the ${kept} files you added are`;
  return `Repaired — all files match the install, and ${files} kept.`;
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
