// What the page remembers between events, the shell's command function, and what goes on in each
// row: a row's entry is made when an action starts there and dropped once nothing is left to show.

// The shell's command function, taken once. It resolves with the parsed result or rejects with
// the command's error text.
export const invoke = window.hubShell.invoke.bind(window.hubShell);

export const state = {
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

export function rowState(slug) {
  let entry = state.rows.get(slug);
  if (!entry) {
    entry = {
      installing: false,
      progress: null,
      cancelSent: false,
      task: null,
      failure: null,
      failedKind: null, // the kind of action that failed, which the failure's Retry starts again
      failureShown: false,
      check: null,
      checkShown: false,
    };
    state.rows.set(slug, entry);
  }
  return entry;
}

export function rowBusy(entry) {
  return entry !== undefined && (entry.installing || entry.task !== null);
}

// A row with nothing left to show needs no entry.
export function dropIfIdle(slug, entry) {
  if (!rowBusy(entry) && entry.failure === null && entry.check === null) state.rows.delete(slug);
}

// The next action on a row clears the row's failure. `kind` is "install", or the task of another
// command: "remove", "rollback" or "verify".
export function startRowAction(slug, kind) {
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

// Marks the row's action of `kind` as no longer running, however it ended.
export function finishAction(entry, kind) {
  if (kind === "install") {
    entry.installing = false;
    entry.progress = null;
    entry.cancelSent = false;
  } else {
    entry.task = null;
  }
}

// An action that succeeded. What a verify found holds until an action that changes the files
// succeeds; a verify's own answer is put in place by its caller. A failure ends in actionFailed.
export function endRowAction(slug, kind) {
  const entry = rowState(slug);
  finishAction(entry, kind);
  if (kind !== "verify") entry.check = null;
  dropIfIdle(slug, entry);
}
