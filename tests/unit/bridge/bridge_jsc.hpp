#pragma once
// A bare JavaScriptCore context for running the bridge's scripts in a real engine: a global
// `window` (the global object itself), crypto.getRandomValues and a console that records
// what it is given. No web view and no network.
#include <jsc/jsc.h>

#include <string>
#include <string_view>

namespace talvo::bridge::testing {

class Jsc {
 public:
  Jsc() : ctx_(jsc_context_new()) {
    run(R"js(
      var window = globalThis;
      var __logged = [];
      var console = {
        warn: (...a) => __logged.push(['warn', a.map(String).join(' ')]),
        error: (...a) => __logged.push(['error', a.map(String).join(' ')]),
        log: (...a) => __logged.push(['log', a.map(String).join(' ')]),
      };
      var __seed = 7;
      window.crypto = { getRandomValues(a) { for (let i = 0; i < a.length; i++) a[i] = (__seed = (__seed * 1103515245 + 12345) >>> 0); return a; } };
    )js");
  }
  ~Jsc() { g_object_unref(ctx_); }
  Jsc(const Jsc&) = delete;
  Jsc& operator=(const Jsc&) = delete;

  // Runs code; returns the result as text, or "exception: <message>".
  std::string run(std::string_view code) {
    jsc_context_clear_exception(ctx_);
    JSCValue* v = jsc_context_evaluate(ctx_, code.data(), static_cast<gssize>(code.size()));
    std::string out;
    if (JSCException* e = jsc_context_get_exception(ctx_)) {
      out = std::string("exception: ") + jsc_exception_get_message(e);
    } else {
      char* s = jsc_value_to_string(v);
      out = s ? s : "";
      g_free(s);
    }
    if (v) g_object_unref(v);
    return out;
  }

  // Whether the code parses as a script.
  bool parses(std::string_view code) {
    JSCException* e = nullptr;
    auto r = jsc_context_check_syntax(ctx_, code.data(), static_cast<gssize>(code.size()), JSC_CHECK_SYNTAX_MODE_SCRIPT,
                                      "test.js", 1, &e);
    if (e) g_object_unref(e);
    return r == JSC_CHECK_SYNTAX_RESULT_SUCCESS;
  }

 private:
  JSCContext* ctx_;
};

}  // namespace talvo::bridge::testing
