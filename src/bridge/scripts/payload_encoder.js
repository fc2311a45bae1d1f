// Turns a command payload into a request body: binary values travel as they are, everything
// else as JSON. The message-handler path hands this the object that carries the invoke key,
// so nothing here may consult what a page can replace later: no instanceof (a page's
// Symbol.hasInstance would be given each value, the key among them), no prototype methods
// or getters looked up at call time, no global looked up by name. Kinds are told apart by
// the engine's own internal-slot checks, taken now, before any page script runs.
(function () {
  'use strict';
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const arrayFrom = Array.from;
  const defineProperty = Object.defineProperty;
  const ownDescriptor = Object.getOwnPropertyDescriptor;
  const NativeUint8Array = Uint8Array;
  const typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  // Each throws (or, for the tag, answers undefined) unless its receiver really is one.
  const mapSize = ownDescriptor(Map.prototype, 'size').get;
  const mapForEach = Map.prototype.forEach;
  const bufferByteLength = ownDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const typedArrayTag = ownDescriptor(typedArrayPrototype, Symbol.toStringTag).get;
  const typedArrayLength = ownDescriptor(typedArrayPrototype, 'length').get;
  const getPrototypeOf = Object.getPrototypeOf;
  const objectPrototype = Object.prototype;

  // Plain objects and arrays, the bulk of any payload, cannot hold a Map's or a buffer's
  // internal slot; telling them apart first spares them the checks below, each of which
  // costs a thrown exception. Only a Proxy's own trap can run here, and it is handed the
  // page's own object, never one of ours.
  function isPlain(value) {
    if (isArray(value)) return true;
    const prototype = getPrototypeOf(value);
    return prototype === objectPrototype || prototype === null;
  }

  function isMap(value) {
    try {
      apply(mapSize, value, []);
      return true;
    } catch (_) {
      return false;
    }
  }

  function isArrayBuffer(value) {
    try {
      apply(bufferByteLength, value, []);
      return true;
    } catch (_) {
      return false;
    }
  }

  function isUint8Array(value) {
    return apply(typedArrayTag, value, []) === 'Uint8Array';
  }

  function entriesObject(map) {
    const out = { __proto__: null };
    apply(mapForEach, map, [
      (value, key) => {
        defineProperty(out, key, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
      },
    ]);
    return out;
  }

  // An array-like without a prototype: Array.from then reads neither an iterator nor
  // anything else a page could have put in the way.
  function numbersOf(bytes) {
    const length = apply(typedArrayLength, bytes, []);
    return apply(arrayFrom, undefined, [{ __proto__: null, length }, (_, i) => bytes[i]]);
  }

  function replacer(_key, value) {
    // Strings (the key is one), numbers and the rest go through untouched.
    if (typeof value !== 'object' || value === null) return value;
    if (isPlain(value)) return '__SHELL_TO_IPC_KEY__' in value ? value['__SHELL_TO_IPC_KEY__']() : value;
    if (isMap(value)) return entriesObject(value);
    if (isUint8Array(value)) return numbersOf(value);
    if (isArrayBuffer(value)) return numbersOf(new NativeUint8Array(value));
    if ('__SHELL_TO_IPC_KEY__' in value) return value['__SHELL_TO_IPC_KEY__']();
    return value;
  }

  return function encodePayload(value) {
    if (typeof value === 'object' && value !== null && (isArray(value) || isView(value) || (!isPlain(value) && isArrayBuffer(value)))) {
      return { __proto__: null, contentType: 'application/octet-stream', data: value };
    }
    return { __proto__: null, contentType: 'application/json', data: stringify(value, replacer) };
  };
})()
