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

  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  let secret = '';
  for (let i = 0; i < bytes.length; i++) secret += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);

  const pending = new MapCtor();
  let nextId = 1;

  function send(type, detail) {
    apply(dispatch, doc, [new CustomEventCtor(type, {detail: detail})]);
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
      apply(mapSet, pending, [id, {resolve: resolve, reject: reject}]);
      send('tarp-invoke-' + secret, detail);
    });
  }

  Object.defineProperty(window, '__TARP__', {
    value: Object.freeze({invoke: invoke}),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
