#pragma once
// A bare JavaScriptCore context (the engine WebKitGTK runs pages in) standing in for a page:
// `window` is the global object, and a recording bridge object replaces the real
// __SHELL_INTERNALS__ unless a test installs the real bridge scripts itself.
#include <jsc/jsc.h>

#include <string>
#include <string_view>

namespace talvo::bridge::testing {

// The recording bridge: runCallback and unregisterCallback calls land in `runs` and
// `unregistered`; invoke() records {cmd, payload, options} in `invokes` and returns a
// promise that the test settles with settleInvoke(index, ok, value).
inline constexpr std::string_view kRecordingBridge = R"js(
var window = globalThis;
var runs = [];
var unregistered = [];
var invokes = [];
var errors = [];
var console = { error: function (e) { errors.push(String(e)); }, warn: function () {}, log: function () {} };
window.__SHELL_INTERNALS__ = {
  runCallback: function (id, value) { runs.push({ id: id, value: value }); },
  unregisterCallback: function (id) { unregistered.push(id); },
  invoke: function (cmd, payload, options) {
    return new Promise(function (resolve, reject) {
      invokes.push({ cmd: cmd, payload: payload, options: options, resolve: resolve, reject: reject });
    });
  },
};
function settleInvoke(index, ok, value) {
  var call = invokes[index];
  if (ok) call.resolve(value); else call.reject(value);
}
// ArrayBuffers show as {bytes: [...]} so results compare as JSON.
function show(value) {
  return JSON.stringify(value, function (k, v) {
    return v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v;
  });
}
)js";

class JsPage {
 public:
  explicit JsPage(bool recording_bridge = true) : ctx_(jsc_context_new()) {
    if (recording_bridge) run(kRecordingBridge);
  }
  ~JsPage() { g_object_unref(ctx_); }
  JsPage(const JsPage&) = delete;
  JsPage& operator=(const JsPage&) = delete;

  // Evaluates a script; returns the completion value as a string, or "EXCEPTION: <message>".
  // Promise reactions queued by the script have run by the time this returns.
  std::string run(std::string_view script) {
    JSCValue* value = jsc_context_evaluate(ctx_, script.data(), static_cast<gssize>(script.size()));
    std::string out;
    if (JSCException* exception = jsc_context_get_exception(ctx_)) {
      out = std::string("EXCEPTION: ") + jsc_exception_get_message(exception);
      jsc_context_clear_exception(ctx_);
    } else if (value) {
      char* text = jsc_value_to_string(value);
      out = text ? text : "";
      g_free(text);
    }
    if (value) g_object_unref(value);
    return out;
  }

  // JSON (ArrayBuffers as {bytes:[...]}) of an expression's value.
  std::string show(std::string_view expression) { return run("show(" + std::string(expression) + ")"); }

 private:
  JSCContext* ctx_;
};

}  // namespace talvo::bridge::testing
