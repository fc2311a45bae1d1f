// The command transport. Commands go to the ipc: scheme as POST requests; when the engine
// refuses such a request (a page's Content-Security-Policy, for one) the document switches
// to the "ipc" script message handler for good. The invoke key lives only in this closure.
(function () {
  const encodePayload = __TEMPLATE_payload_encoder__;
  // The system name and the channel-fetch name do not change how a command travels here.
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  // Taken before any page script runs, so that a page cannot watch the key go by. Methods
  // are bound now: a later `fn.call(...)` would consult the page's Function.prototype.call.
  const nativeFetch = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const headerEntries = Function.prototype.call.bind(NativeHeaders.prototype.entries);
  const includes = Function.prototype.call.bind(Array.prototype.includes);
  const toBytes = Uint8Array.from.bind(Uint8Array);
  const isArray = Array.isArray;
  const assign = Object.assign;
  const create = Object.create;
  const internals = window.__SHELL_INTERNALS__;
  const ownHeaders = ['content-type', 'shell-callback', 'shell-error', 'shell-invoke-key'];

  const commandBase = 'ipc://localhost/';
  let schemeFailed = false;

  function bodyOf(data) {
    // A plain array means bytes; fetch would otherwise send its comma-separated text.
    return isArray(data) ? toBytes(data) : data;
  }

  function readAnswer(message, response) {
    const callbackId = response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error;
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    let body;
    if (contentType === 'application/json') body = response.json();
    else if (contentType === 'text/plain') body = response.text();
    else body = response.arrayBuffer();
    return body.then((value) => [callbackId, value]);
  }

  // The option headers (any form Headers accepts), then ours in place of same-named ones.
  // Objects without a prototype: the engine reads only their own members, so no getter or
  // iterator a page puts on Object.prototype or Headers.prototype meets the key.
  function requestHeaders(message, contentType) {
    const headers = create(null);
    const given = message.options && message.options.headers;
    if (given) {
      for (const [name, value] of headerEntries(new NativeHeaders(given))) {
        if (!includes(ownHeaders, name)) headers[name] = value;
      }
    }
    headers['Content-Type'] = contentType;
    headers['Shell-Callback'] = String(message.callback);
    headers['Shell-Error'] = String(message.error);
    headers['Shell-Invoke-Key'] = invokeKey;
    return headers;
  }

  function sendToScheme(message) {
    const { contentType, data } = encodePayload(message.payload);
    nativeFetch(commandBase + encodeURIComponent(message.cmd), {
      __proto__: null,
      method: 'POST',
      body: bodyOf(data),
      headers: requestHeaders(message, contentType),
    })
      .then((response) => readAnswer(message, response))
      .then(
        ([callbackId, value]) => internals.runCallback(callbackId, value),
        (failure) => {
          console.warn(
            'The ipc: command scheme failed; this page now sends its commands through the script message handler.',
            failure,
          );
          schemeFailed = true;
          postMessage(message);
        },
      );
  }

  function sendToHandler(message) {
    // Without a prototype, so the encoder's check for a page's own serialiser cannot find
    // one on Object.prototype and hand it the message with the key.
    const { data } = encodePayload({
      __proto__: null,
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: assign({}, message.options, { customProtocolIpcBlocked: schemeFailed }),
      payload: message.payload,
      __SHELL_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  function postMessage(message) {
    if (schemeFailed) sendToHandler(message);
    else sendToScheme(message);
  }

  Object.defineProperty(internals, 'postMessage', { value: postMessage });
})();
