// Drag areas: a primary-button press directly on an element that carries the attribute
// data-tarp-drag-region without a value moves the window; the second press of a double click
// toggles between maximised and restored.
(function () {
  'use strict';
  const bridge = window.__TARP__;
  if (!bridge) return;
  const invoke = bridge.invoke;
  const getAttribute = Element.prototype.getAttribute;
  window.addEventListener('mousedown', function (event) {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element)) return;
    if (Reflect.apply(getAttribute, target, ['data-tarp-drag-region']) !== '') return;
    const command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize'
                                       : 'plugin:window|start_dragging';
    invoke(command).catch(function () {});
  }, true);
})();
