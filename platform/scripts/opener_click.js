// Link clicks that would open a new browsing context (target "_blank", or Ctrl or Shift held)
// on web, mail and phone addresses are handed to the opener instead of the web view.
(function () {
  'use strict';
  const bridge = window.__TARP__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOnPath(event) {
    const path = event.composedPath();
    for (let i = 0; i < path.length; i++) {
      const node = path[i];
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) return node;
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    if (event.button !== 0 || event.metaKey || event.altKey || event.defaultPrevented) return;
    const link = linkOnPath(event);
    if (!link || !link.hasAttribute('href') || !link.href) return;
    const newContext = String(link.target).toLowerCase() === '_blank';
    if (!newContext && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (_) {
      return;
    }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', {url: url.href}).catch(function () {});
  });
})();
