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

// Brings the drawn element `node` to match `fresh`, an element built anew for its place: `node`
// takes the attributes of `fresh`, and of its children each one for which `same(drawn, built)`
// holds (text nodes always match) is kept and brought to match in turn, while the others give
// way to the built ones. So an element that stays keeps its focus, the pointer's hover and its
// running animations. `adopt(kept, built)` hands each kept element what the document does not
// hold of the built one, such as its click handler.
export function updateInPlace(node, fresh, same, adopt) {
  copyAttributes(node, fresh);
  adopt(node, fresh);
  const drawn = [...node.childNodes];
  let next = 0;
  for (const built of [...fresh.childNodes]) {
    const match = drawn.findIndex((child, index) => index >= next && sameNode(child, built, same));
    if (match === -1) {
      node.insertBefore(built, drawn[next] ?? null);
      continue;
    }
    for (const passed of drawn.slice(next, match)) passed.remove();
    const kept = drawn[match];
    next = match + 1;
    if (kept.nodeType === Node.ELEMENT_NODE) updateInPlace(kept, built, same, adopt);
    else if (kept.nodeValue !== built.nodeValue) kept.nodeValue = built.nodeValue;
  }
  for (const left of drawn.slice(next)) left.remove();
}

function sameNode(drawn, built, same) {
  if (drawn.nodeType !== built.nodeType) return false;
  return drawn.nodeType !== Node.ELEMENT_NODE || same(drawn, built);
}

function copyAttributes(node, fresh) {
  for (const name of node.getAttributeNames()) if (!fresh.hasAttribute(name)) node.removeAttribute(name);
  for (const name of fresh.getAttributeNames()) {
    const value = fresh.getAttribute(name);
    if (node.getAttribute(name) !== value) node.setAttribute(name, value);
  }
}
