// Callbacks and invoke(): every command is a promise settled by one of two one-shot callbacks
// that the native side calls by identifier.
(function () {
  'use strict';
  const internals = window.__SHELL_INTERNALS__;
  const callbacks = new Map();
  // Taken before any page script runs: a page that replaces Map's methods, Promise or
  // crypto must not be able to keep its own commands from being answered.
  const apply = Reflect.apply;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;
  const NativePromise = Promise;
  const getRandomValues = window.crypto.getRandomValues.bind(window.crypto);

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  // Identifiers are drawn eight at a time into one pool that no page script can reach: a
  // command takes two, and each call into the engine's generator costs more than the
  // numbers it gives.
  const pool = new Uint32Array(8);
  let drawn = pool.length;

  function drawIdentifier() {
    // An identifier still in use would orphan that command's promise: draw again.
    let identifier;
    do {
      if (drawn === pool.length) {
        getRandomValues(pool);
        drawn = 0;
      }
      identifier = pool[drawn++];
    } while (apply(mapHas, callbacks, [identifier]));
    return identifier;
  }

  function transformCallback(callback, once) {
    const identifier = drawIdentifier();
    apply(mapSet, callbacks, [identifier, (value) => {
      if (once) unregisterCallback(identifier);
      return callback && callback(value);
    }]);
    return identifier;
  }

  function unregisterCallback(identifier) {
    apply(mapDelete, callbacks, [identifier]);
  }

  function runCallback(identifier, value) {
    const callback = apply(mapGet, callbacks, [identifier]);
    if (callback) {
      callback(value);
    } else {
      console.warn(
        `[TALVO Wallet] No callback ${identifier} in this page. ` +
          'This can happen when the page was reloaded while a native operation was still running.',
      );
    }
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  const pending = [];
  let polling = false;

  function invoke(cmd, payload = {}, options) {
    return new NativePromise((resolve, reject) => {
      // Two one-shot callbacks, each taking both away when called (as a pair made with
      // transformCallback would, with two closures fewer).
      const settle = () => {
        apply(mapDelete, callbacks, [callback]);
        apply(mapDelete, callbacks, [error]);
      };
      const callback = drawIdentifier();
      apply(mapSet, callbacks, [callback, (value) => {
        settle();
        resolve(value);
      }]);
      const error = drawIdentifier();
      apply(mapSet, callbacks, [error, (value) => {
        settle();
        reject(value);
      }]);
      const message = { cmd, callback, error, payload, options };
      if (internals.ipc) {
        internals.ipc(message);
        return;
      }
      // The bundle has not defined ipc yet: hold the call and look again every 50 ms.
      pending.push(() => internals.ipc(message));
      if (polling) return;
      polling = true;
      const timer = setInterval(() => {
        if (!internals.ipc) return;
        clearInterval(timer);
        for (const send of pending.splice(0)) send();
      }, 50);
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
