// Alt+Left and Alt+Right go back and forward, unless the page keeps the key (preventDefault).
// The engine takes an arrow key the page left alone for scrolling, so the program never sees
// these two; they are decided here instead, after every listener of the page has run. Runs in
// a world of its own: the page cannot reach this listener, and its own history.back() does
// the same anyway.
(function () {
  window.addEventListener('keydown', function (event) {
    if (!event.altKey || event.ctrlKey || event.shiftKey || event.metaKey || event.isComposing) {
      return;
    }
    var step = event.key === 'ArrowLeft' ? -1 : event.key === 'ArrowRight' ? 1 : 0;
    if (step === 0) {
      return;
    }
    setTimeout(function () {
      if (!event.defaultPrevented) {
        history.go(step);
      }
    }, 0);
  }, true);
})();
