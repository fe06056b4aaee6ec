// What the page does when an install fails, and any other command run on a row (removal, verify,
// roll back, update_all): the row's action ends and the row keeps the command's error text; its
// status line shows the text, said as an alert the first time it is drawn, until the row's next
// action or a refresh of the list; the console gets "<what failed>: <text>".
import { el } from "./dom.js";
import { dropIfIdle, finishAction, rowState, state } from "./state.js";
import { paintRow, redrawRow, setRowText } from "./rows.js";

// The shell offers no message dialog, so failures of row actions go to the console.
export function reportFailure(message) {
  console.error(message);
}

// The command named by `whatFailed` failed with `message` on the rows of `slugs`, where an action
// of `kind` (as startRowAction takes it) ran. `button`, the one pressed, gets `idleLabel` back in
// place. The rows are drawn at once, unless `listReloads` says the list is drawn anew next.
export function actionFailed(slugs, kind, message, whatFailed, { button = null, idleLabel, listReloads = false } = {}) {
  if (button) {
    button.disabled = false;
    setRowText(button, idleLabel);
  }
  for (const slug of slugs) {
    const entry = rowState(slug);
    finishAction(entry, kind);
    entry.failure = message;
    entry.failureShown = false;
    if (listReloads) continue;
    // A row drawn again since the click has a busy button of its own, so it is drawn anew.
    if (button?.isConnected) paintRow(slug);
    else redrawRow(slug);
  }
  reportFailure(whatFailed + ": " + message);
}

// The row's failure as its status line shows it, or null. Later drawings show it without
// announcing it again.
export function failureLine(entry) {
  if (entry.failure === null) return null;
  const line = el("div", "row-status error", entry.failure);
  if (!entry.failureShown) line.setAttribute("role", "alert");
  entry.failureShown = true;
  return line;
}

// A refresh of the list by the user drops the rows' failures; running actions and what verifies
// found keep showing.
export function forgetFailures() {
  for (const [slug, entry] of state.rows) {
    entry.failure = null;
    dropIfIdle(slug, entry);
  }
}
