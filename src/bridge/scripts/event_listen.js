(function () {
  var registryName = __TEMPLATE_listeners_object_id__;
  if (window[registryName] === undefined) {
    Object.defineProperty(window, registryName, { value: Object.create(null) });
  }
  var registry = window[registryName];
  var eventName = __TEMPLATE_event__;
  if (registry[eventName] === undefined) {
    Object.defineProperty(registry, eventName, { value: Object.create(null) });
  }
  Object.defineProperty(registry[eventName], __TEMPLATE_event_id__, {
    value: { target: __TEMPLATE_target__, handlerId: __TEMPLATE_handler_id__ },
    configurable: true,
  });
})();
