// Tells the test what the page saw: POSTs JSON to /__report on the page's own origin.
(function () {
  function report(kind, data) {
    var body = {kind: kind, href: location.href, title: document.title};
    for (var key in data || {}) body[key] = data[key];
    return fetch('/__report', {
      method: 'POST',
      body: JSON.stringify(body),
      keepalive: true,
      headers: {'Content-Type': 'text/plain'},
    }).catch(function () {});
  }
  window.tolvarenTest = {report: report};

  function loaded() {
    var root = document.documentElement;
    report('load', {
      shell: root.getAttribute('data-shell'),
      os: root.getAttribute('data-os'),
      serviceUrl: window.__TOLVAREN_URL === undefined ? null : window.__TOLVAREN_URL,
      bridge: typeof (window.__TARP__ && window.__TARP__.invoke),
      userAgent: navigator.userAgent,
      width: window.innerWidth,
      height: window.innerHeight,
      hasOpener: !!window.opener,
    });
  }
  // Once the loaded page has been drawn, it says so: a click from then on reaches it.
  function drawn() {
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { report('drawn', {}); });
    });
  }
  if (document.readyState === 'complete') {
    loaded();
    drawn();
  } else {
    window.addEventListener('load', loaded);
    window.addEventListener('load', drawn);
  }
})();
