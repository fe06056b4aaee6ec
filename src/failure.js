// What the page does when an install fails, and any other command run on a row (removal, verify,
// roll back, update_all): the row's action ends and the row keeps the command's error text; its
// status line shows the text, said as an alert the first time it is drawn, until the row's next
// action or a refresh of the list; the console gets "<what failed>: <text>". A failure to reach
// the service shows its headline before the text, and a Retry that starts the action again.
import { el, findRow } from "./dom.js";
import { dropIfIdle, finishAction, rowState, state } from "./state.js";
import { paintRow, redrawRow, rowButton, setRowText } from "./rows.js";
import { doInstall, doRepair, doRollback, doUninstall, doUnpin, doVerify } from "./actions.js";
import { headlineFor } from "./connection.js";

// The shell offers no message dialog, so failures of row actions go to the console.
export function reportFailure(message) {
  console.error(message);
}

// The command named by `whatFailed` failed with `message` on the rows of `slugs`, where an action
// of `kind` (as startRowAction takes it) ran. `button`, the one pressed, gets `idleLabel` back in
// place. The rows are drawn at once, unless `listReloads` says the list is drawn anew next. The
// failure's Retry starts the action of `kind` again, or the one `retryAs` names (a repair runs as
// an install, but must be retried as a repair).
export function actionFailed(slugs, kind, message, whatFailed, { button = null, idleLabel, listReloads = false, retryAs = kind } = {}) {
  if (button) {
    button.disabled = false;
    setRowText(button, idleLabel);
  }
  for (const slug of slugs) {
    const entry = rowState(slug);
    finishAction(entry, kind);
    entry.failure = message;
    entry.failedKind = retryAs;
    entry.failureShown = false;
    if (listReloads) continue;
    // A row drawn again since the click has a busy button of its own, so it is drawn anew.
    if (button?.isConnected) paintRow(slug);
    else redrawRow(slug);
  }
  reportFailure(whatFailed + ": " + message);
}

// The row's failure as its status line shows it, or null. Later drawings show it without
// announcing it again. A failure to reach the service is said with its headline; its Retry, on
// the line, is not part of what is said.
export function failureLine(entry, slug) {
  if (entry.failure === null) return null;
  const headline = headlineFor(entry.failure);
  if (headline === null) {
    const line = el("div", "row-status error", entry.failure);
    announceOnce(line, entry);
    return line;
  }
  const said = el("div", "failure-text");
  said.append(el("div", "failure-headline", headline), el("div", "failure-detail", entry.failure));
  announceOnce(said, entry);
  const line = el("div", "row-status error unreachable");
  line.append(said, retryButton(slug, entry.failedKind));
  return line;
}

function announceOnce(node, entry) {
  if (!entry.failureShown) node.setAttribute("role", "alert");
  entry.failureShown = true;
}

// The row's own buttons that each kind of action starts from, and the action they start.
const retries = {
  install: { button: '.actions [data-action="main"]', run: doInstall },
  repair: { button: '.actions [data-action="main"]', run: doRepair },
  remove: { button: '.actions [data-action="remove"]', run: doUninstall },
  verify: { button: '[data-tool="verify"]', run: doVerify },
  rollback: { button: '[data-tool="rollback"]', run: doRollback },
  unpin: { button: '[data-tool="unpin"]', run: doUnpin },
};

// Starts the failed action again as its own button would, so it runs (or, for a removal, asks)
// just as it did; nothing happens while that button is off, as when installs wait for the service.
function retryButton(slug, kind) {
  const plugin = state.plugins.find((candidate) => candidate.slug === slug);
  const button = rowButton("tool secondary retry", "Retry", plugin?.name ?? slug);
  button.dataset.action = "retry";
  const retry = retries[kind];
  button.disabled = retry === undefined || ((kind === "install" || kind === "repair") && state.offline !== null);
  button.onclick = () => {
    const from = findRow(slug)?.querySelector(retry.button);
    if (plugin && from && !from.disabled) retry.run(plugin, from);
  };
  return button;
}

// A refresh of the list by the user drops the rows' failures; running actions and what verifies
// found keep showing.
export function forgetFailures() {
  for (const [slug, entry] of state.rows) {
    entry.failure = null;
    dropIfIdle(slug, entry);
  }
}
