// The emit function through which the native side delivers an event to the page's listeners.
(function () {
  const functionName = __TEMPLATE_listeners_function_id__;
  const objectName = __TEMPLATE_listeners_object_id__;
  function emit(eventData, ids) {
    const registry = window[objectName];
    const listeners = registry && registry[eventData.event];
    if (!listeners) return;
    for (const id of ids) {
      const listener = listeners[id];
      if (!listener) continue;
      eventData.id = id;
      window.__SHELL_INTERNALS__.runCallback(listener.handlerId, eventData);
    }
  }
  Object.defineProperty(window, functionName, { value: emit });
})();
