// Small helpers for building the page's elements and writing its texts.

export function byId(id) {
  return document.getElementById(id);
}

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function errorText(error) {
  return String(error);
}

export function isSet(text) {
  return typeof text === "string" && text !== "";
}

// Says `text` to screen readers through the page's polite live region, or the assertive one when
// `urgent`. Called only where a state changes, never from drawing, so a redraw says nothing.
export function announce(text, urgent = false) {
  byId(urgent ? "announce-alert" : "announce-status").textContent = text;
}

// Whole mebibytes with one decimal; an exact tie rounds up.
export function fmtSize(bytes) {
  return mebibytes(bytes) + " MB";
}

// The figure fmtSize writes, without the unit.
export function mebibytes(bytes) {
  return (bytes / 1048576).toFixed(1);
}

// The drawn row of the plug-in `slug`, or null while the list does not show it.
export function findRow(slug) {
  for (const row of byId("plugin-list").querySelector(".rows")?.children ?? []) {
    if (row.dataset.slug === slug) return row;
  }
  return null;
}
