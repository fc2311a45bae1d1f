// window.webkit.messageHandlers.ipc in the page's own world, in every frame. The engine's real
// handler is registered only in a world of the program's own (message_hop_world.js): whatever
// value reaches an engine handler is rebuilt in this program's process element by element,
// which made a 1 MiB Uint8Array cost it hundreds of MiB. So the page's world keeps the same
// call, and it hands on a text only, as the detail of an event under a name the page never
// sees; the other world checks it again before it posts. Whatever else is posted becomes
// nothing more than the word that it was no text.
//
// Everything it calls is taken now, before any page script runs; its prototype stays open as
// the engine's own is, and the bridge's transport holds its own postMessage, bound now.
(function () {
  'use strict';
  if (Object.getOwnPropertyDescriptor(window, 'webkit')) return;  // a document reopened
  const hopEvent = __TEMPLATE_hop_event__;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const NativeCustomEvent = CustomEvent;
  const target = window;
  const handlerPrototype = {
    postMessage(message) {
      // No prototype: the event's constructor reads its members, and none may be a page's getter.
      const init = { __proto__: null, detail: typeof message === 'string' ? message : null };
      apply(dispatch, target, [new NativeCustomEvent(hopEvent, init)]);
    },
  };
  const handler = Object.freeze(Object.create(handlerPrototype));
  const messageHandlers = Object.freeze({ __proto__: null, ipc: handler });
  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers }) });
})();
