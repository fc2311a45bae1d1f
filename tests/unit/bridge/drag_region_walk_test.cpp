// The window group's drag-region script run in JavaScriptCore with a small fake DOM:
// composed paths (target first) go to its document mousedown listener.
#include <gtest/gtest.h>

#include <string>

#include "bridge/groups/window_group.hpp"
#include "bridge/page_js_sandbox.hpp"
#include "bridge/scripts/bridge_scripts.hpp"

namespace talvo::bridge {
namespace {

using testing::JsPage;

// Both node types share the same attribute methods, so only the prototype tells an HTML element
// from another entry. The invoke stub records the command and returns a promise that never
// settles, so nothing chained to it runs. walk() reports 'inconsistent', which matches no expected
// result, when sending a command, preventing the default and stopping propagation do not all
// happen together.
constexpr std::string_view kFakeDom = R"js(
var window = globalThis;
function HTMLElement(tag, attrs) { this.tagName = tag; this.attrs = attrs || {}; }
HTMLElement.prototype.hasAttribute = function (n) { return Object.prototype.hasOwnProperty.call(this.attrs, n); };
HTMLElement.prototype.getAttribute = function (n) { return this.hasAttribute(n) ? this.attrs[n] : null; };
// Entries of a composed path that are not HTML elements: an SVG element, the document, window.
function OtherNode(attrs) { this.attrs = attrs || {}; }
OtherNode.prototype.hasAttribute = HTMLElement.prototype.hasAttribute;
OtherNode.prototype.getAttribute = HTMLElement.prototype.getAttribute;
function el(tag, attrs) { return new HTMLElement(tag, attrs); }
var R = 'data-shell-drag-region';
function region(value, tag) { var a = {}; a[R] = value; return el(tag || 'DIV', a); }
var listeners = [];
var document = new OtherNode();
document.addEventListener = function (type, fn, options) { listeners.push({ type: type, fn: fn, options: options }); };
var invokes = [];
window.__SHELL_INTERNALS__ = { invoke: function (cmd) { invokes.push(cmd); return new Promise(function () {}); } };
function press(path, button, detail) {
  var ev = {
    button: button, detail: detail, prevented: false, stopped: false,
    composedPath: function () { return path; },
    preventDefault: function () { this.prevented = true; },
    stopImmediatePropagation: function () { this.stopped = true; },
  };
  listeners.forEach(function (l) { if (l.type === 'mousedown') l.fn(ev); });
  return ev;
}
// What one single left press on the path did: 'drag' or 'none'.
function walk(path) {
  var before = invokes.length;
  var ev = press(path.concat([el('BODY'), el('HTML'), document, window]), 0, 1);
  var sent = invokes.length > before;
  if (sent !== ev.prevented || sent !== ev.stopped) return 'inconsistent';
  return sent ? 'drag' : 'none';
}
)js";

// The fake DOM has to run first, because the group script registers its mousedown listener on that
// document as it loads. The page keeps its state between run() calls, so later snippets see the
// same listeners and invokes.
struct DragPage {
  JsPage page{false};
  DragPage() {
    page.run(kFakeDom);
    std::string r = page.run(wrap_group_script(render_window_group_script()));
    // Searching backwards from position 0 is a prefix test: an error in the script comes back as
    // text starting with EXCEPTION.
    EXPECT_EQ(r.rfind("EXCEPTION", 0), std::string::npos) << r;
  }
};

TEST(DragRegion, WalkOverComposedPaths) {
  DragPage p;
  // press() calls each mousedown listener, so a second registration would send commands twice.
  ASSERT_EQ(p.page.run("listeners.length"), "1");
  EXPECT_EQ(p.page.run("listeners[0].type"), "mousedown");

  // An empty or 'true' region drags only when it is the target itself, while 'deep' also takes
  // presses on descendants. The walk stops without a drag at a clickable element or at 'false',
  // but passes an unknown value: 'maybe' inside 'deep' drags, 'maybe' alone does not. A button
  // that carries the attribute itself still drags. The values contenteditable 'false', tabindex
  // '-1' and role 'presentation' do not make an element clickable.
  const struct {
    const char* path;  // target first; BODY, HTML, document and window follow
    const char* result;
  } cases[] = {
      {"[region('')]", "drag"},
      {"[region('true')]", "drag"},
      {"[region('deep')]", "drag"},
      {"[el('SPAN'), region('')]", "none"},
      {"[el('SPAN'), region('true')]", "none"},
      {"[el('SPAN'), el('DIV'), region('deep')]", "drag"},
      {"[el('BUTTON'), region('deep')]", "none"},
      {"[el('SPAN'), el('BUTTON'), region('deep')]", "none"},
      {"[el('IMG'), el('A'), region('deep')]", "none"},
      {"[el('SPAN'), region('false'), region('deep')]", "none"},
      {"[region('maybe'), region('deep')]", "drag"},
      {"[region('maybe')]", "none"},
      {"[region('', 'BUTTON')]", "drag"},
      {"[el('DIV', {contenteditable: ''}), region('deep')]", "none"},
      {"[el('DIV', {contenteditable: 'false'}), region('deep')]", "drag"},
      {"[el('DIV', {tabindex: '0'}), region('deep')]", "none"},
      {"[el('DIV', {tabindex: '-1'}), region('deep')]", "drag"},
      {"[el('DIV', {role: 'switch'}), region('deep')]", "none"},
      {"[el('DIV', {role: 'presentation'}), region('deep')]", "drag"},
      {"[el('INPUT'), region('deep')]", "none"},
      {"[el('SELECT'), region('deep')]", "none"},
      {"[el('TEXTAREA'), region('deep')]", "none"},
      {"[el('LABEL'), region('deep')]", "none"},
      {"[el('SUMMARY'), region('deep')]", "none"},
      // Entries that are not HTML elements are passed over, attribute or not.
      {"[new OtherNode({'data-shell-drag-region': ''}), region('')]", "none"},
      {"[new OtherNode(), region('deep')]", "drag"},
      {"[]", "none"},
  };
  // The cases share one page; walk() compares the number of invokes before and after its own
  // press, so earlier drags do not count.
  for (const auto& c : cases)
    EXPECT_EQ(p.page.run(std::string("walk(") + c.path + ")"), c.result) << c.path;
}

TEST(DragRegion, ButtonAndClickCountPickTheCommand) {
  DragPage p;
  const struct {
    int button, detail;
    const char* sent;  // command, or "" for none
  } cases[] = {
      {0, 1, "plugin:window|start_dragging"},
      {0, 2, "plugin:window|internal_toggle_maximize"},
      {0, 3, ""},
      {0, 0, ""},
      {1, 1, ""},
      {2, 1, ""},
  };
  for (const auto& c : cases) {
    // The invoke stub looks up the global by name at each call, so assigning a new array is enough
    // to start the case empty.
    p.page.run("invokes = [];");
    const std::string ev = "press([region('')], " + std::to_string(c.button) + ", " + std::to_string(c.detail) + ")";
    const bool sent = *c.sent != '\0';
    // Creating the event and reading its flags happen in one function expression, so the event
    // leaves no global behind. Both flags must be set when a command is sent, and both clear
    // otherwise.
    EXPECT_EQ(p.page.run("(function () { var e = " + ev + "; return [e.prevented, e.stopped].join(); })()"),
              sent ? "true,true" : "false,false")
        << c.button << "/" << c.detail;
    // join() gives an empty string for no command and a comma-separated list for several, so this
    // also catches a press that sends two.
    EXPECT_EQ(p.page.run("invokes.join()"), c.sent) << c.button << "/" << c.detail;
  }
}

TEST(DragRegion, ScriptDefinesNoPageGlobals) {
  DragPage p;
  // typeof yields "undefined" for an undeclared name instead of throwing, so a helper leaking out
  // of the wrapped script shows up as another type.
  for (const char* name : {"isDragRegion", "isClickable", "DRAG_ATTRIBUTE"})
    EXPECT_EQ(p.page.run(std::string("typeof ") + name), "undefined") << name;
}

}  // namespace
}  // namespace talvo::bridge
