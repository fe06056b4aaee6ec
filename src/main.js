// The page: session, catalogue list, installs, updates and removals, the upkeep of what is
// installed (verify, repair, roll back), the kept catalogue when the service cannot be reached, and
// the hub's update banner. This module starts it; the others each hold one concern.
// Every action is a command of the native side; the page keeps only what it last received and
// redraws the list after every change, drawing each row from the catalogue entry and what goes on
// in that row over its earlier drawing. Texts that come from the service or from a command are
// always inserted as text, never as markup.
import { byId } from "./dom.js";
import { invoke } from "./state.js";
import { onFocusIn, onKeyDown } from "./focus.js";
import { onInstallProgress } from "./progress.js";
import { loadCatalog, onFilter } from "./catalogue.js";
import { updateAll } from "./actions.js";
import { forgetFailures } from "./failure.js";
import { checkForUpdate, enterPlugins, hideUpdateBanner, onCancelSignIn, onDownloadUpdate, onSignIn, onSignOut, show, signInFields } from "./session.js";

// How long the start waits for the stored session before it shows the sign-in view anyway.
const sessionWaitMs = 400;

function onRefresh() {
  forgetFailures();
  loadCatalog();
  checkForUpdate();
}

async function start() {
  // The page lives as long as the window, so the handler is never removed.
  window.hubShell.listen("install_progress", onInstallProgress);
  byId("signin-form").addEventListener("submit", onSignIn);
  byId("signin-cancel-btn").addEventListener("click", onCancelSignIn);
  byId("signout-btn").addEventListener("click", onSignOut);
  byId("refresh-btn").addEventListener("click", onRefresh);
  byId("update-download-btn").addEventListener("click", onDownloadUpdate);
  byId("update-dismiss-btn").addEventListener("click", hideUpdateBanner);
  byId("update-all-btn").addEventListener("click", updateAll);
  byId("offline-retry-btn").addEventListener("click", () => {
    forgetFailures();
    loadCatalog();
  });
  for (const tab of document.querySelectorAll(".filter-tab")) tab.addEventListener("click", onFilter);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("focusin", onFocusIn);
  // The browser's own checks of the fields stop a sign-in before it starts; they mark the field too.
  for (const field of signInFields()) {
    field.addEventListener("invalid", () => field.setAttribute("aria-invalid", "true"));
    field.addEventListener("input", () => field.removeAttribute("aria-invalid"));
  }

  // A keyring that is slow to answer (one asking to be unlocked, say) must not leave the window
  // empty: the sign-in view shows after a moment, and the catalogue replaces it if a session comes.
  const reveal = () => document.documentElement.classList.remove("starting");
  const slowSession = setTimeout(reveal, sessionWaitMs);
  let account = null;
  try {
    account = await invoke("restore_session");
  } catch {
    account = null;
  }
  clearTimeout(slowSession);
  if (account != null) {
    enterPlugins(account);
  } else {
    show("signin");
  }
  reveal();
}

start();
