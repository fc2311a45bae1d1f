/*
 * Builds a self-contained page script that creates one DOM mouse event and dispatches it.
 */
#include "bridge/scripts/side_button_script.hpp"

namespace talvo::bridge {
namespace {

// The script needs the words; std::to_string would give 1 or 0.
const char* b(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string side_button_script(const SideButtonEvent& e) {
  // Only numbers and fixed words go into the script.
  const std::string x = std::to_string(e.x), y = std::to_string(e.y);
  // With no element at the point, the document's root is the target; without a root the script
  // stops. The position fields are redefined on the event object itself, each in its own try, so
  // one refusal stops neither the rest nor the dispatch.
  return std::string("(function () { var t = document.elementFromPoint(") + x + ", " + y +
         ") || document.documentElement; if (!t) return; var ev = new MouseEvent('" +
         (e.press ? "mousedown" : "mouseup") + "', { view: window, button: " +
         std::to_string(e.dom_button) + ", buttons: " + std::to_string(e.buttons) +
         ", clientX: " + x + ", clientY: " + y + ", screenX: " + std::to_string(e.screen_x) +
         ", screenY: " + std::to_string(e.screen_y) + ", detail: " + std::to_string(e.detail) +
         ", bubbles: true, cancelable: true, composed: true, ctrlKey: " + b(e.ctrl) +
         ", metaKey: " + b(e.meta) + ", shiftKey: " + b(e.shift) + ", altKey: " + b(e.alt) +
         " }); var pos = { x: " + x + ", y: " + y + ", layerX: " + x + ", layerY: " + y +
         ", pageX: " + x + ", pageY: " + y + " }; for (var k in pos) { try { Object.defineProperty(ev, k, "
         "{ value: pos[k] }); } catch (_) {} } ev.cancelBubble = false; t.dispatchEvent(ev); })();";
}

}  // namespace talvo::bridge
