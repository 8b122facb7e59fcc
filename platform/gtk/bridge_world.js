// Page-command bridge, isolated half. Runs in the platform's own script world of the top frame
// only, so it alone can reach the native message handler; page scripts and frames cannot.
// It serves the main-world half through DOM events on the document. Every event name carries a
// per-page secret that the main-world half chose before any page script ran, so page scripts
// can neither forge requests on another caller's behalf nor read or fake the replies.
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.tarp;
  if (!handler) return;
  const doc = document;
  let secret = null;

  function reply(id, ok, payload) {
    const detail = JSON.stringify(ok ? {id: id, ok: true, value: payload}
                                     : {id: id, ok: false, error: String(payload)});
    doc.dispatchEvent(new CustomEvent('tarp-reply-' + secret, {detail: detail}));
  }

  function onRequest(event) {
    // Taken: the page half learns from this that its call reached the native side's way.
    event.preventDefault();
    let request;
    try {
      request = JSON.parse(String(event.detail));
    } catch (_) {
      return;
    }
    if (!request || typeof request.id !== 'number' || typeof request.cmd !== 'string') return;
    const id = request.id;
    // One message, the arguments a value inside it: the native side parses it once. The
    // request is parsed JSON, so it always has a JSON form again.
    const args = request.args === undefined ? {} : request.args;
    handler.postMessage(JSON.stringify({cmd: request.cmd, args: args, href: String(location.href)}))
        .then(function (value) {
          let parsed = null;
          try {
            parsed = value === undefined || value === null || value === '' ? null
                                                                          : JSON.parse(value);
          } catch (_) {
            parsed = null;
          }
          reply(id, true, parsed);
        }, function (error) {
          reply(id, false, error && error.message !== undefined ? error.message : error);
        });
  }

  // The first greeting comes from the main-world half, which runs before any page script.
  function onHello(event) {
    if (secret !== null) return;
    const offered = String(event.detail);
    if (!/^[0-9a-f]{32}$/.test(offered)) return;
    secret = offered;
    doc.removeEventListener('tarp-hello', onHello, true);
    doc.addEventListener('tarp-invoke-' + secret, onRequest, true);
    doc.dispatchEvent(new CustomEvent('tarp-welcome-' + secret));
  }
  doc.addEventListener('tarp-hello', onHello, true);
  // In case the main-world half ran first, ask it to greet again.
  doc.dispatchEvent(new CustomEvent('tarp-ready'));
})();
