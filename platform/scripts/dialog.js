// The page's alert and confirm go to the dialog plugin instead of the web view's own dialogs.
// alert returns at once; confirm returns a promise of the answer.
(function () {
  'use strict';
  const bridge = window.__TARP__;
  if (!bridge) return;
  const invoke = bridge.invoke;

  function text(message) {
    return message === undefined ? '' : String(message);
  }

  window.alert = function alert(message) {
    invoke('plugin:dialog|message', {message: text(message)}).catch(function () {});
  };
  window.confirm = async function confirm(message) {
    return invoke('plugin:dialog|confirm', {message: text(message)});
  };
})();
