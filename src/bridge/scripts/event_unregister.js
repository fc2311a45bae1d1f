function (eventName, eventId) {
  var registry = window[__TEMPLATE_listeners_object_id__];
  var listeners = registry && registry[eventName];
  if (!listeners) {
    return;
  }
  var listener = listeners[eventId];
  if (listener) {
    window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
  }
}
