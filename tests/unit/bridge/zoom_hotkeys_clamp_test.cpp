// The zoom-hotkey script in JavaScriptCore with a fake window: key and wheel steps, the
// bounds 0.2 and 10, and what it sends.
#include <gtest/gtest.h>

#include <string>

#include "bridge/groups/zoom_hotkeys.hpp"
#include "bridge/page_js_sandbox.hpp"

namespace talvo::bridge {
namespace {

using testing::JsPage;

// Listeners are stored by event type so that key() and wheel() can call them directly. Ctrl counts
// as held unless `false` is passed. The promise from invoke never settles, so the script's zoom
// level cannot depend on a reply.
constexpr std::string_view kFakeWindow = R"js(
var window = globalThis;
var handlers = {};
window.addEventListener = function (type, fn) { (handlers[type] = handlers[type] || []).push(fn); };
var sent = [];
window.__SHELL_INTERNALS__ = {
  invoke: function (cmd, payload) { sent.push({ cmd: cmd, value: payload.value }); return new Promise(function () {}); },
};
function key(k, ctrl) { handlers.keydown.forEach(function (f) { f({ key: k, ctrlKey: ctrl !== false }); }); }
function wheel(deltaY, ctrl) {
  var ev = { deltaY: deltaY, ctrlKey: ctrl !== false, prevented: false, preventDefault: function () { this.prevented = true; } };
  handlers.mousewheel.forEach(function (f) { f(ev); });
  return ev.prevented;
}
function repeat(n, f) { for (var i = 0; i < n; i++) f(); }
function last() { return sent.length ? sent[sent.length - 1].value : 'none'; }
)js";

struct ZoomPage {
  // Starts without the recording bridge, because the fake window supplies its own `window` and
  // __SHELL_INTERNALS__. It has to run before the hotkey script, which registers its listeners
  // while loading.
  JsPage page{false};
  ZoomPage() {
    page.run(kFakeWindow);
    std::string r = page.run(render_zoom_hotkeys_script());
    EXPECT_EQ(r.rfind("EXCEPTION", 0), std::string::npos) << r;
  }
  // std::stod throws on text that is not a number, so 'none' from last() or an exception message
  // fails the test.
  double number(const std::string& expr) { return std::stod(page.run(expr)); }
};

TEST(ZoomHotkeys, StepsAreClampedToTheBounds) {
  ZoomPage z;
  z.page.run("key('=')");
  EXPECT_NEAR(z.number("last()"), 1.2, 1e-9);
  EXPECT_EQ(z.page.run("sent[0].cmd"), "plugin:webview|set_webview_zoom");
  z.page.run("key('+')");
  EXPECT_NEAR(z.number("last()"), 1.4, 1e-9);

  // Sixty steps of 0.2 from 1.4 would reach 13.4 without a bound. The maximum over everything sent
  // shows that no intermediate value overshot either.
  z.page.run("repeat(60, function () { key('='); })");
  EXPECT_EQ(z.number("last()"), kZoomMax);
  EXPECT_EQ(z.number("Math.max.apply(null, sent.map(function (s) { return s.value; }))"), kZoomMax);

  z.page.run("key('0')");
  EXPECT_EQ(z.number("last()"), 1.0);

  // Ten steps down from 1.0 would end at -1.0 if unbounded.
  z.page.run("repeat(10, function () { key('-'); })");
  EXPECT_EQ(z.number("last()"), kZoomMin);
  EXPECT_EQ(z.number("Math.min.apply(null, sent.map(function (s) { return s.value; }))"), kZoomMin);
  // From the lower bound one step up is 0.4, not a step above a value below the bound.
  z.page.run("key('=')");
  EXPECT_NEAR(z.number("last()"), 0.4, 1e-9);
}

TEST(ZoomHotkeys, OnlyControlChordsCount) {
  ZoomPage z;
  z.page.run("key('=', false); key('-', false); key('a'); key('1'); key('Enter');");
  EXPECT_EQ(z.page.run("sent.length"), "0");
  EXPECT_EQ(z.page.run("wheel(-1, false)"), "false");
  EXPECT_EQ(z.page.run("sent.length"), "0");

  // Only the sign of the delta counts: -120 is one step up, and 0 is treated as a step down, from
  // 1.2 back to 1.0. A handled wheel event is also prevented, unlike the one without Ctrl above.
  EXPECT_EQ(z.page.run("wheel(-120)"), "true");
  EXPECT_NEAR(z.number("last()"), 1.2, 1e-9);
  EXPECT_EQ(z.page.run("wheel(0)"), "true");
  EXPECT_NEAR(z.number("last()"), 1.0, 1e-9);
  z.page.run("repeat(20, function () { wheel(3); })");
  EXPECT_EQ(z.number("last()"), kZoomMin);
  z.page.run("repeat(80, function () { wheel(-3); })");
  EXPECT_EQ(z.number("last()"), kZoomMax);
}

// `typeof` yields "undefined" for an undeclared name where a plain read would throw, so a leaked
// global shows up as another type.
TEST(ZoomHotkeys, ScriptDefinesNoPageGlobals) {
  ZoomPage z;
  for (const char* name : {"applyZoom", "zoom", "MIN_ZOOM", "STEP"})
    EXPECT_EQ(z.page.run(std::string("typeof ") + name), "undefined") << name;
}

}  // namespace
}  // namespace talvo::bridge
