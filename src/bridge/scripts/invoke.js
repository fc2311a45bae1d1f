// The command transport. Commands go to the ipc: scheme as POST requests; when the engine
// refuses such a request (a page's Content-Security-Policy, for one) the document switches
// to the "ipc" script message handler for good. The invoke key lives only in this closure.
//
// Page scripts run after this one and may replace any built-in, prototype member or global
// they like. So every function the transport calls later is taken here, at document start,
// and called through Reflect.apply (also taken here) or bound now: a later `fn.call(...)`,
// `obj.method(...)` or array destructuring would consult the page's replacements, and the
// ones that see a request would see the key. Strict mode keeps the legacy `caller` and
// `arguments` of these functions from being read by a page function further down the stack.
(function () {
  'use strict';
  const encodePayload = __TEMPLATE_payload_encoder__;
  const invokeKey = __TEMPLATE_invoke_key__;
  const callbackHeader = __TEMPLATE_callback_header__;
  const errorHeader = __TEMPLATE_error_header__;
  const keyHeader = __TEMPLATE_invoke_key_header__;
  const responseHeader = __TEMPLATE_response_header__;
  const keyMember = __TEMPLATE_invoke_key_member__;
  const ipcBlockedOption = __TEMPLATE_ipc_blocked_option__;
  // Lower case, as Headers gives names: the option headers that ours replace.
  const ownHeaders = __TEMPLATE_own_headers__;

  const apply = Reflect.apply;
  const ownDescriptor = Object.getOwnPropertyDescriptor;
  const assign = Object.assign;
  const NativeString = String;
  const encodeComponent = encodeURIComponent;
  const promiseThen = Promise.prototype.then;
  const includes = Array.prototype.includes;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const headersForEach = NativeHeaders.prototype.forEach;
  const headerValue = NativeHeaders.prototype.get;
  const responsePrototype = window.Response.prototype;
  const responseHeaders = ownDescriptor(responsePrototype, 'headers').get;
  const readJson = responsePrototype.json;
  const readText = responsePrototype.text;
  const readBytes = responsePrototype.arrayBuffer;
  const toBytes = Uint8Array.from.bind(Uint8Array);
  const isArray = Array.isArray;
  // The handler's own postMessage, bound to it now: the page may replace the prototype's
  // (and window.ipc keeps going through that one, for the page's own texts).
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const postToHandler = handler ? handler.postMessage.bind(handler) : null;
  const internals = window.__SHELL_INTERNALS__;

  const commandBase = 'ipc://localhost/';
  let schemeFailed = false;
  // A page sends the same few commands over and over: the last one's address is kept.
  let lastCommand;
  let lastAddress;

  function bodyOf(data) {
    // A plain array means bytes; fetch would otherwise send its comma-separated text.
    return isArray(data) ? toBytes(data) : data;
  }

  function beforeComma(text) {
    const comma = apply(indexOf, text, [',']);
    return comma < 0 ? text : apply(slice, text, [0, comma]);
  }

  // The scheme failed this command (the request, or reading its answer): the page keeps
  // working through the message handler from now on.
  function schemeFailure(message, failure) {
    console.warn(
      'The ipc: command scheme failed; this page now sends its commands through the script message handler.',
      failure,
    );
    schemeFailed = true;
    postMessage(message);
  }

  // The answer's value goes to the callback its result header names. A failure to read it
  // is the scheme's; what the callback itself throws is not (it stays the page's own).
  function readAnswer(message, response) {
    let callbackId;
    let read;
    try {
      const headers = apply(responseHeaders, response, []);
      callbackId = apply(headerValue, headers, [responseHeader]) === 'ok' ? message.callback : message.error;
      const contentType = beforeComma(apply(headerValue, headers, ['Content-Type']) || '');
      let reader = readBytes;
      if (contentType === 'application/json') reader = readJson;
      else if (contentType === 'text/plain') reader = readText;
      read = apply(reader, response, []);
    } catch (failure) {
      schemeFailure(message, failure);
      return;
    }
    apply(promiseThen, read, [
      (value) => internals.runCallback(callbackId, value),
      (failure) => schemeFailure(message, failure),
    ]);
  }

  // The option headers (any form Headers accepts), then ours in place of same-named ones.
  // Objects without a prototype: the engine reads only their own members, so no getter or
  // iterator a page puts on Object.prototype or Headers.prototype meets the key.
  function requestHeaders(message, contentType) {
    const headers = { __proto__: null };
    const given = message.options && message.options.headers;
    if (given) {
      apply(headersForEach, new NativeHeaders(given), [
        (value, name) => {
          if (!apply(includes, ownHeaders, [name])) headers[name] = value;
        },
      ]);
    }
    // The native side reads neither, and the engine copies every header of every command on
    // its way to us, the User-Agent the longest of them: both go empty unless the options
    // name them.
    if (!('user-agent' in headers)) headers['User-Agent'] = '';
    if (!('accept' in headers)) headers['Accept'] = '';
    headers['Content-Type'] = contentType;
    headers[callbackHeader] = NativeString(message.callback);
    headers[errorHeader] = NativeString(message.error);
    headers[keyHeader] = invokeKey;
    return headers;
  }

  function sendToScheme(message) {
    const { contentType, data } = encodePayload(message.payload);
    // Only a text is kept: anything else is turned into one again each time, as it may
    // say something else the next time.
    const command = message.cmd;
    if (typeof command !== 'string' || command !== lastCommand) {
      lastAddress = commandBase + encodeComponent(command);
      lastCommand = typeof command === 'string' ? command : undefined;
    }
    const sent = nativeFetch(lastAddress, {
      __proto__: null,
      method: 'POST',
      body: bodyOf(data),
      headers: requestHeaders(message, contentType),
      // No Referer: the native side reads the page's Origin alone, and the page's address
      // is one header fewer for the engine to copy on every command.
      referrerPolicy: 'no-referrer',
    });
    apply(promiseThen, sent, [
      (response) => readAnswer(message, response),
      (failure) => schemeFailure(message, failure),
    ]);
  }

  function sendToHandler(message) {
    // Without a prototype, so the encoder's check for a page's own serialiser cannot find
    // one on Object.prototype and hand it the message with the key.
    const { data } = encodePayload({
      __proto__: null,
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: assign({ __proto__: null }, message.options, { [ipcBlockedOption]: schemeFailed }),
      payload: message.payload,
      [keyMember]: invokeKey,
    });
    if (postToHandler) postToHandler(data);
  }

  function postMessage(message) {
    if (schemeFailed) sendToHandler(message);
    else sendToScheme(message);
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage });
})();
