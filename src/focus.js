// Focus and keyboard: where the focus goes when what it was on is drawn anew or goes away, and
// what Escape does.
import { byId, findRow } from "./dom.js";
import { rowBusy, state } from "./state.js";
import { pluginNameOf } from "./rows.js";
import { dropQuestion, openQuestions } from "./actions.js";
import { hideUpdateBanner, views } from "./session.js";

// Whether the focus was lost: on the page's body, as after the focused element went away, or on
// a disabled element, which the browser takes the focus from only at its next rendering.
export function focusLost() {
  const active = document.activeElement;
  return active === null || active === document.body || active.disabled === true;
}

// Whether the focus is on `node` and shown as the keyboard's (not a pointer's).
export function keyboardFocusOn(node) {
  return node !== null && document.activeElement === node && node.matches(":focus-visible");
}

// Moves the focus for the keyboard. A pointer's focus moves too, for screen readers, but without
// scrolling what the pointer is on.
export function moveFocus(node, keyboard) {
  node.focus({ preventScroll: !keyboard });
}

// The key of a row button, the same in every drawing of the row: "main", "remove", "cancel" or
// the kind of an upkeep button.
function focusKey(button) {
  return button.dataset.action ?? button.dataset.tool ?? null;
}

// Notes the row button (or row) that has the focus, before the row is drawn again or the list
// reloads. Once the focus has moved to a busy row's Cancel or to the row itself, the button it
// came from stays noted.
export function keepFocus() {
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
export function returnFocus() {
  const kept = state.focusReturn;
  if (!kept) return;
  const active = document.activeElement;
  const onKeptRow = active?.classList.contains("row") && active.dataset.slug === kept.slug;
  if (!focusLost() && !onKeptRow) {
    // The focus outlived the drawing (a row drawn in place keeps its buttons), so once the row
    // is idle nothing waits to go back to it.
    if (!rowBusy(state.rows.get(kept.slug))) state.focusReturn = null;
    return;
  }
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
  // A redraw of the row in place takes its tabindex away, so the row gets it back even when it
  // still has the focus.
  row.tabIndex = -1;
  if (!onKeptRow) moveFocus(row, kept.keyboard);
}

// A focus the user moves away from a row no longer waits to go back to it.
export function onFocusIn(event) {
  const kept = state.focusReturn;
  if (kept && event.target.closest?.(".row")?.dataset.slug !== kept.slug) state.focusReturn = null;
}

// Escape takes back every open "Sure?", or else hides the update banner; within the banner it
// hides the banner first.
export function onKeyDown(event) {
  if (event.key !== "Escape" || views.plugins.hidden) return;
  const banner = byId("update-banner");
  const questions = openQuestions();
  if (questions.length > 0 && !banner.contains(document.activeElement)) {
    for (const button of questions) dropQuestion(button, `Removal of ${pluginNameOf(button)} cancelled.`);
  } else if (!banner.hidden) {
    hideUpdateBanner();
  } else {
    return;
  }
  event.preventDefault();
}
