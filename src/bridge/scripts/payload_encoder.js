// Turns a command payload into a request body: binary values travel as they are, everything
// else as JSON. The built-ins are taken now, before any page script could replace them.
(function () {
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const arrayFrom = Array.from;
  const fromEntries = Object.fromEntries;
  function replacer(_key, value) {
    if (value instanceof Map) return fromEntries(value.entries());
    if (value instanceof Uint8Array) return arrayFrom(value);
    if (value instanceof ArrayBuffer) return arrayFrom(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && '__SHELL_TO_IPC_KEY__' in value) {
      return value['__SHELL_TO_IPC_KEY__']();
    }
    return value;
  }
  return function encodePayload(value) {
    if (value instanceof ArrayBuffer || isView(value) || isArray(value)) {
      return { contentType: 'application/octet-stream', data: value };
    }
    return { contentType: 'application/json', data: stringify(value, replacer) };
  };
})()
