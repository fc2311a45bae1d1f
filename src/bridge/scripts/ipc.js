// ipc(message): how the bundle hands a command message to the transport. Pages here talk to
// the native side directly, so there is no isolation frame in between.
(function () {
  const internals = window.__SHELL_INTERNALS__;
  function ipc(message) {
    internals.postMessage(message);
  }
  Object.defineProperty(internals, 'ipc', { value: Object.freeze(ipc) });
})();
