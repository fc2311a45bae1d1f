// The listen, emit and unregister scripts running in JavaScriptCore on top of the real
// bridge scripts (base, bundle with its emit function, the event group script).
#include <gtest/gtest.h>

#include <string>

#include "bridge/events/event_hub.hpp"
#include "bridge/events/events_group.hpp"
#include "bridge/page_js_sandbox.hpp"
#include "bridge/scripts/bridge_scripts.hpp"

namespace talvo::bridge {
namespace {

namespace json = support::json;
using testing::JsPage;

// A page with the bridge a top-frame document gets, minus the transport.
struct BridgedPage {
  JsPage page{false};
  BridgedPage() {
    page.run(R"js(
      var window = globalThis;
      var console = { warn: function () {}, error: function () {}, log: function () {} };
      var crypto = { getRandomValues: function (a) { for (var i = 0; i < a.length; i++) a[i] = Math.floor(Math.random() * 4294967296); return a; } };
      window.crypto = crypto;
      var received = [];
    )js");
    for (const std::string& s : {std::string(scripts::base), render_bundle_script(),
                                 wrap_group_script(render_event_group_script())}) {
      std::string r = page.run(s);
      EXPECT_EQ(r.rfind("EXCEPTION", 0), std::string::npos) << r;
    }
  }
  // Registers a page handler, returning its id. The emit function hands every listener the
  // same record (only its id changes), so the handler keeps a copy as it was at the call.
  std::string handler() {
    return page.run("window.__SHELL_INTERNALS__.transformCallback(function (e) { received.push(JSON.parse(JSON.stringify(e))); })");
  }
  std::string run(const std::string& s) { return page.run(s); }
};

TEST(EventsInPage, ListenThenEmitCallsTheHandlerWithTheRecord) {
  BridgedPage p;
  const std::uint32_t handler = std::stoul(p.handler());
  EXPECT_EQ(p.run(listen_script("wallet:update", 7, EventTarget::window("main"), handler)), "undefined");

  const std::string registry = "window['__internal_unstable_listeners_object_id__']";
  EXPECT_EQ(p.run("Object.getPrototypeOf(" + registry + ")"), "null");
  EXPECT_EQ(p.run("Object.keys(window).indexOf('__internal_unstable_listeners_object_id__')"), "-1");
  EXPECT_EQ(p.run(registry + " = 1; typeof " + registry), "object") << "read-only";
  EXPECT_EQ(p.run("JSON.stringify(" + registry + "['wallet:update'][7])"),
            "{\"target\":{\"kind\":\"Window\",\"label\":\"main\"},\"handlerId\":" + std::to_string(handler) + "}");

  // Identifiers the page does not know are passed over.
  p.run(emit_script("wallet:update", *json::parse(R"({"balance":"12.5"})"), {3, 7}));
  EXPECT_EQ(p.run("JSON.stringify(received)"),
            "[{\"event\":\"wallet:update\",\"payload\":{\"balance\":\"12.5\"},\"id\":7}]");
  p.run(emit_script("unknown-event", json::Value(), {7}));
  EXPECT_EQ(p.run("received.length"), "1");

  // The payload arrives as the value of its JSON: a "__proto__" member stays a member.
  p.run(emit_script("wallet:update", *json::parse(R"({"__proto__":{"polluted":1},"k":[{"__proto__":2}]})"), {7}));
  EXPECT_EQ(p.run("JSON.stringify(received[1].payload)"), R"({"__proto__":{"polluted":1},"k":[{"__proto__":2}]})");
  p.run("received.pop()");

  // A second listener for the same event keeps the first.
  const std::uint32_t second = std::stoul(p.handler());
  p.run(listen_script("wallet:update", 8, EventTarget::any(), second));
  p.run(emit_script("wallet:update", json::Value(2), {7, 8}));
  EXPECT_EQ(p.run("received.map(function (e) { return e.id; }).join()"), "7,7,8");
}

TEST(EventsInPage, UnregisterListenerDropsTheHandlerCallback) {
  BridgedPage p;
  const std::string handler = p.handler();
  p.run(listen_script("tick", 1, EventTarget::any(), std::stoul(handler)));
  EXPECT_EQ(p.run("window.__SHELL_INTERNALS__.callbacks.has(" + handler + ")"), "true");
  EXPECT_EQ(p.run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('tick', 1)"), "undefined");
  EXPECT_EQ(p.run("window.__SHELL_INTERNALS__.callbacks.has(" + handler + ")"), "false");
  // Unknown events and identifiers are no error.
  EXPECT_EQ(p.run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('never', 1)"), "undefined");
  EXPECT_EQ(p.run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('tick', 99)"), "undefined");
  EXPECT_EQ(p.run("Object.keys(window).indexOf('__SHELL_EVENT_PLUGIN_INTERNALS__')"), "-1");
}

TEST(EventsInPage, PageControlledTextStaysData) {
  BridgedPage p;
  const std::string handler = p.handler();
  // A label and a payload built to end a literal, and an event name that looks like a
  // template placeholder.
  const std::string label = "x')}); received.push('injected'); ('";
  const std::string event = "__TEMPLATE_payload__";
  std::string r = p.run(listen_script(event, 0, EventTarget::window(label), std::stoul(handler)));
  EXPECT_EQ(r, "undefined");
  const json::Value payload("'); received.push('injected'); //__TEMPLATE_event__\u2028");
  r = p.run(emit_script(event, payload, {0}));
  EXPECT_EQ(r, "undefined");
  ASSERT_EQ(p.run("received.length"), "1");
  EXPECT_EQ(p.run("received[0].event"), event);
  EXPECT_EQ(p.run("received[0].payload"), payload.as_string());
  EXPECT_EQ(p.run("window['__internal_unstable_listeners_object_id__'][" + json::quote(event) + "][0].target.label"),
            label);
}

}  // namespace
}  // namespace talvo::bridge
