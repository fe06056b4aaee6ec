// The session and the hub's update banner: sign in and out, the two views, and the banner that
// offers a newer release of the hub.
import { announce, byId, el, errorText, isSet } from "./dom.js";
import { invoke, state } from "./state.js";
import { focusLost, keyboardFocusOn, moveFocus } from "./focus.js";
import { loadCatalog, paintUpdateAll, setActiveTab, showOffline } from "./catalogue.js";
import { forgetFailures } from "./failure.js";
import { connectionFailure, headlineFor } from "./connection.js";

export const views = {
  signin: document.getElementById("signin"),
  plugins: document.getElementById("plugins"),
};

export function show(name) {
  views.signin.hidden = name !== "signin";
  views.plugins.hidden = name !== "plugins";
}

export async function enterPlugins(account) {
  byId("account-email").textContent = isSet(account.display_name) ? account.display_name : account.email;
  // The rows an earlier session left are not this one's, so its list starts with "Loading…".
  byId("plugin-list").replaceChildren();
  show("plugins");
  await loadCatalog();
  checkForUpdate();
}

export const signInFields = () => [byId("email"), byId("password")];

// Ties the sign-in error to both fields while it shows. A refusal marks them invalid; a request
// that never reached the service says nothing about what was typed.
function markSignInFields(message) {
  for (const field of signInFields()) {
    if (message === null) {
      field.removeAttribute("aria-describedby");
      field.removeAttribute("aria-invalid");
      continue;
    }
    field.setAttribute("aria-describedby", "signin-error");
    if (connectionFailure(message) !== "no answer") field.setAttribute("aria-invalid", "true");
  }
}

// Shows a failed sign-in's text, after the headline of a failure to reach the service when it is
// one, and says both.
function showSignInError(message) {
  const error = byId("signin-error");
  const headline = headlineFor(message);
  if (headline === null) error.textContent = message;
  else error.replaceChildren(el("span", "failure-headline", headline), el("span", "failure-detail", message));
  error.hidden = false;
  markSignInFields(message);
  announce(headline === null ? message : headline + " " + message, true);
}

// Counts the sign-ins started; a cancel counts too, so the answer of the attempt it ended no
// longer matches and is ignored.
let signInAttempt = 0;

function showSignInBusy(busy) {
  const button = byId("signin-btn");
  button.disabled = busy;
  button.textContent = busy ? "Signing in…" : "Sign in";
}

export async function onSignIn(event) {
  event.preventDefault();
  const password = byId("password");
  const cancel = byId("signin-cancel-btn");
  const keyboard = keyboardFocusOn(document.activeElement);
  const attempt = ++signInAttempt;
  byId("signin-error").hidden = true;
  markSignInFields(null);
  showSignInBusy(true);
  cancel.hidden = false;
  announce("Signing in…");
  let account;
  try {
    account = await invoke("sign_in", { email: byId("email").value.trim(), password: password.value });
  } catch (failure) {
    if (attempt !== signInAttempt) return;
    // Cancel goes with the wait, and a focus on it with it.
    const onCancel = document.activeElement === cancel;
    const cancelKeyboard = keyboardFocusOn(cancel);
    cancel.hidden = true;
    showSignInBusy(false);
    showSignInError(errorText(failure));
    // The disabled button lost the keyboard's focus; the fields are where to go on.
    if (keyboard && focusLost()) byId("email").focus();
    else if (onCancel) moveFocus(byId("email"), cancelKeyboard);
    return;
  }
  // A cancelled sign-in that went through anyway leaves the form as the cancel left it. Its
  // session is stored like that of any sign-in: the next sign-in or sign-out replaces it.
  if (attempt !== signInAttempt) return;
  cancel.hidden = true;
  password.value = "";
  try {
    await enterPlugins(account);
  } finally {
    showSignInBusy(false);
  }
}

// Gives the form back while sign_in waits for the service; its answer, when it comes, is ignored.
export function onCancelSignIn() {
  const cancel = byId("signin-cancel-btn");
  if (cancel.hidden) return;
  const hadFocus = document.activeElement === cancel;
  const keyboard = keyboardFocusOn(cancel);
  signInAttempt++;
  cancel.hidden = true;
  showSignInBusy(false);
  announce("Sign-in cancelled.");
  // The pressed button is gone; Sign in is next to where it stood.
  if (hadFocus) moveFocus(byId("signin-btn"), keyboard);
}

export async function onSignOut() {
  const keyboard = keyboardFocusOn(document.activeElement);
  try {
    await invoke("sign_out");
  } catch {
    // Signing out does not fail on the native side; should it, the user stays signed in.
    return;
  }
  state.plugins = [];
  state.filter = "all";
  state.updateUrl = null;
  state.details = new Map();
  forgetFailures();
  setActiveTab("all");
  showOffline(null);
  paintUpdateAll();
  hideUpdateBanner();
  show("signin");
  announce("Signed out.");
  // The button pressed is gone with its view.
  if (keyboard) byId("email").focus();
}

// A failed check shows nothing, and a check that finds no release leaves an earlier banner alone.
export async function checkForUpdate() {
  let info;
  try {
    info = await invoke("check_for_update");
  } catch {
    return;
  }
  if (info != null) showUpdateBanner(info);
}

// The banner is announced when it appears or its release changes.
function showUpdateBanner(info) {
  state.updateUrl = info.download_url;
  let text = "VARN Hub " + info.version + " is available";
  if (isSet(info.notes)) text += " — " + info.notes;
  const banner = byId("update-banner");
  const news = banner.hidden || byId("update-text").textContent !== text;
  byId("update-text").textContent = text;
  banner.hidden = false;
  if (news) announce(text);
}

// A focus inside the banner moves on to the filter in use, the next thing after it.
export function hideUpdateBanner() {
  const banner = byId("update-banner");
  const hadFocus = banner.contains(document.activeElement);
  const keyboard = keyboardFocusOn(document.activeElement);
  banner.hidden = true;
  if (hadFocus) moveFocus(document.querySelector(".filter-tab.active"), keyboard);
}

export function onDownloadUpdate() {
  if (!state.updateUrl) return;
  // The browser opens on its own; a failure has nothing to tell the user.
  invoke("open_url", { url: state.updateUrl }).catch(() => {});
}

