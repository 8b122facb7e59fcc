// Page-command bridge, page half: defines window.__TARP__.invoke(command, args) -> Promise.
// It runs before the page's own scripts, keeps its own references to every built-in it uses,
// and talks to the isolated half of the bridge through events named with a per-page secret.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__TARP__')) return;
  const doc = document;
  const addListener = EventTarget.prototype.addEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const apply = Reflect.apply;
  const CustomEventCtor = CustomEvent;
  const detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const PromiseCtor = Promise;
  const ErrorCtor = Error;
  const MapCtor = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const mapForEach = Map.prototype.forEach;
  const mapClear = Map.prototype.clear;
  const preventDefault = Event.prototype.preventDefault;
  const setTimer = window.setTimeout;
  // document.open() removes every listener of the document, this script's and the isolated
  // half's: calls under way then can no longer be answered, and later ones reach no one.
  const GONE = 'the page-command bridge of this document is gone (the document was replaced)';

  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  let secret = '';
  for (let i = 0; i < bytes.length; i++) secret += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);

  const pending = new MapCtor();
  let pendingCount = 0;
  let nextId = 1;
  let watching = false;

  // Whether a listener took the event (it cancels what it takes).
  function send(type, detail) {
    return !apply(dispatch, doc, [new CustomEventCtor(type, {detail: detail, cancelable: true})]);
  }

  function alive() {
    return send('tarp-alive-' + secret, null);
  }

  function rejectAll() {
    apply(mapForEach, pending, [function (entry) { entry.reject(new ErrorCtor(GONE)); }]);
    apply(mapClear, pending, []);
    pendingCount = 0;
  }

  // While calls are under way, checks now and then that their answers can still arrive.
  function watch() {
    if (watching) return;
    watching = true;
    apply(setTimer, window, [function () {
      watching = false;
      if (pendingCount === 0) return;
      if (!alive()) {
        rejectAll();
        return;
      }
      watch();
    }, 500]);
  }

  apply(addListener, doc, ['tarp-reply-' + secret, function (event) {
    let message;
    try {
      message = parse(String(apply(detailOf, event, [])));
    } catch (_) {
      return;
    }
    const entry = apply(mapGet, pending, [message.id]);
    if (!entry) return;
    apply(mapDelete, pending, [message.id]);
    pendingCount--;
    if (message.ok) {
      entry.resolve(message.value);
    } else {
      entry.reject(new ErrorCtor(String(message.error)));
    }
  }, true]);
  // Greet the isolated half until it confirms; it does so before any page script runs, after
  // which a page can no longer make this script announce the secret.
  let welcomed = false;
  apply(addListener, doc, ['tarp-welcome-' + secret, function () { welcomed = true; }, true]);
  apply(addListener, doc, ['tarp-alive-' + secret, function (event) {
    apply(preventDefault, event, []);
  }, true]);
  apply(addListener, doc, ['tarp-ready', function () {
    if (!welcomed) send('tarp-hello', secret);
  }, true]);
  send('tarp-hello', secret);

  function invoke(command, args) {
    return new PromiseCtor(function (resolve, reject) {
      const id = nextId++;
      let detail;
      try {
        detail = stringify({id: id, cmd: String(command), args: args === undefined ? {} : args});
      } catch (error) {
        reject(new ErrorCtor('invalid arguments for ' + String(command) + ': ' + error));
        return;
      }
      if (!alive()) {
        reject(new ErrorCtor(GONE));
        return;
      }
      apply(mapSet, pending, [id, {resolve: resolve, reject: reject}]);
      pendingCount++;
      if (!send('tarp-invoke-' + secret, detail)) {
        apply(mapDelete, pending, [id]);
        pendingCount--;
        reject(new ErrorCtor(GONE));
        return;
      }
      watch();
    });
  }

  Object.defineProperty(window, '__TARP__', {
    value: Object.freeze({invoke: invoke}),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
