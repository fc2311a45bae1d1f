// Which frame the user's input went to, for the question before a link leaves the program.
// The engine says only that a click or a key started a navigation, not in which frame nor
// whether that frame is sandboxed; this script, in a world of the program's own in every
// frame, tells it. The page's scripts cannot reach this world: they cannot post a report,
// and events they make up (isTrusted false) report nothing.
//
// A report is one text: "<top 0|1> <depth> <frame elements read upward> <sandboxed 0|1> <origin>".
// From inside a frame only the same-origin part of its ancestry can be read; the top
// document reads the rest downward along the focus, where the user's click or key went.
(function () {
  var handler = __TEMPLATE_handler__;
  // A sandbox that lets a frame neither open windows nor navigate the top document keeps
  // it from sending the user anywhere else, so it asks nothing either.
  function confines(element) {
    if (!element || element.localName !== 'iframe' || !element.hasAttribute('sandbox')) {
      return false;
    }
    var tokens = element.sandbox;
    return !tokens.contains('allow-popups') && !tokens.contains('allow-top-navigation') &&
      !tokens.contains('allow-top-navigation-by-user-activation');
  }
  function isFrameElement(element) {
    return !!element && ['iframe', 'frame', 'object', 'embed'].indexOf(element.localName) !== -1;
  }
  function report() {
    var depth = 0;
    for (var w = window; w !== w.top; w = w.parent) {
      depth++;
    }
    var sandboxed = self.origin === 'null';
    var read = 0;
    for (var v = window; v !== v.top; v = v.parent) {
      var element = null;
      try {
        element = v.frameElement;
      } catch (e) {
        element = null;
      }
      if (!element) {
        break;
      }
      read++;
      if (confines(element)) {
        sandboxed = true;
      }
    }
    return (depth === 0 ? '1 ' : '0 ') + depth + ' ' + read + ' ' + (sandboxed ? '1 ' : '0 ') + self.origin;
  }
  // "<frame elements read> <complete 0|1> <sandboxed 0|1>": from this document down along
  // the focused frame elements, as far as they are of the same origin.
  Object.defineProperty(globalThis, __TEMPLATE_focus_path__, {
    value: function () {
      var doc = document;
      var read = 0;
      var sandboxed = false;
      for (;;) {
        var element = doc.activeElement;
        if (!isFrameElement(element)) {
          return read + ' 1 ' + (sandboxed ? 1 : 0);
        }
        read++;
        if (confines(element)) {
          sandboxed = true;
        }
        var inner = null;
        try {
          inner = element.contentDocument;
        } catch (e) {
          inner = null;
        }
        if (!inner) {
          return read + ' 0 ' + (sandboxed ? 1 : 0);
        }
        doc = inner;
      }
    },
  });
  var post = window.webkit.messageHandlers[handler];
  // The events that give a page the user's activation, and the click that follows them.
  ['keydown', 'mousedown', 'pointerdown', 'pointerup', 'touchend', 'click', 'contextmenu'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.isTrusted) {
        post.postMessage(report());
      }
    }, true);
  });
})();
