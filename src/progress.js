// A running install: its progress events, the bar and line that show them, and Cancel.
import { announce, el, errorText, findRow, fmtSize, mebibytes } from "./dom.js";
import { invoke, state } from "./state.js";
import { paintRow } from "./rows.js";
import { reportFailure } from "./failure.js";

// Download speed is worked out over the progress events of the last few seconds, and shown once
// they span at least a second, so the figure neither jumps about nor appears from one sample.
const speedWindowMs = 3000;
const speedMinSpanMs = 1000;
// The native side repeats a download's progress about once a second while no byte arrives; after
// this long without one the line says the download has stalled, and counts on with the events.
const stallAfterMs = 5000;
// How many times in a row the native side takes a download up again after a lost connection.
const resumeAttempts = 3;

// Events of installs this page is not running (or no longer runs) have no row to show on.
export function onInstallProgress(event) {
  const entry = state.rows.get(event.slug);
  if (!entry?.installing) return;
  const wasStalled = entry.progress?.stalled === true;
  entry.progress = nextProgress(entry.progress, event, performance.now());
  const stalled = entry.progress?.stalled === true;
  if (stalled !== wasStalled && (stalled || entry.progress.phase === "download")) announceStall(event.slug, stalled);
  if (event.phase === "resume") announce(`Download of ${nameOf(event.slug)}: ${entry.progress.text}.`);
  const view = findRow(event.slug)?.querySelector(".progress");
  if (view && entry.progress) fillProgress(view, entry.progress);
  else paintRow(event.slug);
}

// Said once when a download stalls and once when its bytes come again; the counting line is not.
function announceStall(slug, stalled) {
  const name = nameOf(slug);
  announce(stalled ? `Download of ${name} stalled.` : `Download of ${name} resumed.`);
}

function nameOf(slug) {
  return state.plugins.find((plugin) => plugin.slug === slug)?.name ?? slug;
}

// The row's progress after `event`: the status line, how much of the phase is done as a
// fraction and in whole percent (both null when the size is unknown), and during the download the
// recent byte counts the speed comes from, when the byte count last moved and whether it has
// stood still long enough to call the download stalled. A "resume" says the connection was lost
// and which attempt to go on comes. "done" fills the bar and leaves the line as it was; a phase
// this page does not know changes nothing.
function nextProgress(previous, { phase, done, total, attempt }, now) {
  if (phase === "done") return previous && { ...previous, fraction: 1, percent: 100 };
  const known = typeof total === "number" && total > 0;
  const fraction = known ? Math.min(Math.max(done / total, 0), 1) : null;
  // Worked out from the byte counts, so 29 of 100 reads 29 and not 28.
  const percent = known ? Math.min(Math.max(Math.floor((done * 100) / total), 0), 100) : null;
  if (phase === "download") {
    const samples = speedSamples(previous, done, now);
    const movedAt = previous?.phase === "download" && previous.done === done ? previous.movedAt : now;
    const still = now - movedAt;
    if (still >= stallAfterMs) {
      const text = `Stalled — no data for ${Math.floor(still / 1000)} s`;
      return { phase, text, fraction, percent, samples, done, movedAt, stalled: true };
    }
    const speed = speedOf(samples);
    let text = "Downloading " + (known ? mebibytes(done) + " of " + fmtSize(total) : fmtSize(done));
    if (speed !== null) text += " · " + fmtSize(speed) + "/s";
    return { phase, text, fraction, percent, samples, done, movedAt, stalled: false };
  }
  // The download goes on from where it was, so the bar keeps what arrived; download events that
  // follow start a new speed and stall count.
  if (phase === "resume") {
    return { phase, text: `Connection lost — resuming (attempt ${attempt} of ${resumeAttempts})`, fraction, percent };
  }
  if (phase === "verify") return { phase, text: "Verifying…", fraction, percent };
  if (phase === "extract") return { phase, text: known ? `Unpacking ${percent}%` : "Unpacking…", fraction, percent };
  if (phase === "place") return { phase, text: "Moving into place…", fraction, percent };
  return previous;
}

// The download's byte counts with their times, back to the last one at least speedWindowMs old.
// A download that starts over is measured afresh.
function speedSamples(previous, done, now) {
  const last = previous?.phase === "download" ? previous.samples[previous.samples.length - 1] : null;
  const samples = last !== null && done >= last.done ? previous.samples : [];
  samples.push({ at: now, done });
  while (samples.length > 2 && now - samples[1].at >= speedWindowMs) samples.shift();
  return samples;
}

// Bytes a second, or null while the samples span less than speedMinSpanMs.
function speedOf(samples) {
  const first = samples[0];
  const last = samples[samples.length - 1];
  const span = last.at - first.at;
  return span >= speedMinSpanMs ? ((last.done - first.done) * 1000) / span : null;
}

export function progressView(progress) {
  const bar = el("div", "progress-bar");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-label", "Install progress");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  bar.append(el("div", "progress-fill"));
  const view = el("div", "row-status progress");
  view.append(bar, el("div", "progress-text"));
  fillProgress(view, progress);
  return view;
}

// Updated in place on every event, so the bar's animation runs on undisturbed.
function fillProgress(view, progress) {
  const bar = view.querySelector(".progress-bar");
  const known = progress.fraction !== null;
  bar.classList.toggle("indeterminate", !known);
  bar.firstChild.style.width = known ? progress.fraction * 100 + "%" : "";
  if (known) bar.setAttribute("aria-valuenow", String(progress.percent));
  else bar.removeAttribute("aria-valuenow");
  const line = view.querySelector(".progress-text");
  line.textContent = progress.text;
  line.classList.toggle("stalled", progress.stalled === true);
}

// Asks the native side to stop the row's install; the install's own answer then shows how it
// ended. Cancel stays off once sent, unless nothing was cancelled.
export async function cancelInstall(slug) {
  const entry = state.rows.get(slug);
  if (!entry?.installing || entry.cancelSent) return;
  entry.cancelSent = true;
  paintRow(slug);
  let cancelled = false;
  try {
    cancelled = await invoke("cancel_install", { slug });
  } catch (error) {
    reportFailure("Cancel failed: " + errorText(error));
  }
  if (cancelled === true || state.rows.get(slug) !== entry || !entry.installing) return;
  entry.cancelSent = false;
  paintRow(slug);
}
