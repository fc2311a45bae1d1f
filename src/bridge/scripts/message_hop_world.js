// The other end of message_hop_page.js, in the program's own world of every frame, where the
// engine's "ipc" handler is. Only this world posts to it, and only a text no longer than the
// command limit; anything else the page's world handed on becomes a number the native side
// reads as such (0: no text, 1: a text over the limit), so no value a page makes is ever
// rebuilt in the program's process. It listens first, on the window, and the page's own
// listeners never see the event (its name is not theirs to know either).
(function () {
  'use strict';
  const hopEvent = __TEMPLATE_hop_event__;
  const limit = __TEMPLATE_message_limit__;
  const handler = window.webkit.messageHandlers.ipc;
  // One listener per window, however often the engine runs this script in it.
  if (!window.talvoMessageHop) {
    Object.defineProperty(window, 'talvoMessageHop', {
      value: (event) => {
        event.stopImmediatePropagation();
        const text = event.detail;
        handler.postMessage(typeof text !== 'string' ? __TEMPLATE_not_a_text__
                            : text.length > limit ? __TEMPLATE_too_large__ : text);
      },
    });
  }
  window.addEventListener(hopEvent, window.talvoMessageHop, true);
})();
