// Every bridge script of a window, in one closure that runs once per window. document.open()
// gives the same window a new document, and the engine runs the document-start scripts again
// in it: a second run would take the page's replacements of built-ins (fetch, defineProperty)
// for the originals and hand them the key. The check reads only the window's own isShell,
// which the first run made read-only and no page script can set before it.
(function () {
  if (window.isShell === true) return;
__TEMPLATE_scripts__
})();
