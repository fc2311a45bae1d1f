Object.defineProperty(window, '__SHELL_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({ unregisterListener: __TEMPLATE_unregister_listener__ }),
});
