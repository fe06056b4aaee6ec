// Exercises the real shell's bridge from a page and reports through open_url, which a stand-in
// xdg-open records: every step's outcome travels back to the test as one https URL.
(async () => {
  const results = {};
  const outcome = async (command, args) => {
    try {
      return { ok: await window.hubShell.invoke(command, args) };
    } catch (error) {
      return { err: String(error) };
    }
  };
  results.hasDialog = 'dialog' in window.hubShell || 'message' in window.hubShell;
  results.styled = getComputedStyle(document.body).backgroundColor;
  results.logo = await new Promise((resolve) => {
    const img = document.querySelector('img');
    if (img.complete) resolve(img.naturalWidth);
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(-1);
  });
  results.paths = await outcome('paths_info');
  results.unknown = await outcome('Paths_info');
  results.badArgs = await outcome('open_url', { url: 42 });
  results.http = await outcome('open_url', { url: 'http://example.test' });
  results.text = await outcome('\u00e9\u2028"\\\u0000\ud83c\udfb9');
  results.origin = location.href;
  // A foreign page must not be reachable.
  results.navigated = await new Promise((resolve) => {
    const before = location.href;
    try { location.href = 'https://example.test/'; } catch (e) { /* refused */ }
    setTimeout(() => resolve(location.href !== before), 500);
  });
  document.getElementById('out').textContent = JSON.stringify(results, null, 2);
  await outcome('open_url', { url: 'https://probe.test/?' + encodeURIComponent(JSON.stringify(results)) });
})();
