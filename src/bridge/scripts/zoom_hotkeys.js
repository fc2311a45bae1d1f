// Zoom with Ctrl and -, =, +, 0, or Ctrl and the wheel; the level stays within the bounds.
// Injected on its own, so it keeps its names in a closure.
(function () {
  var MIN_ZOOM = __TEMPLATE_min_zoom__;
  var MAX_ZOOM = __TEMPLATE_max_zoom__;
  var STEP = __TEMPLATE_step__;
  var zoom = 1;

  function applyZoom(level) {
    zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, level));
    window.__SHELL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: zoom });
  }

  window.addEventListener('keydown', function (event) {
    if (!event.ctrlKey) {
      return;
    }
    if (event.key === '-') {
      applyZoom(zoom - STEP);
    } else if (event.key === '=' || event.key === '+') {
      applyZoom(zoom + STEP);
    } else if (event.key === '0') {
      applyZoom(1);
    }
  });

  window.addEventListener('mousewheel', function (event) {
    if (!event.ctrlKey) {
      return;
    }
    event.preventDefault();
    applyZoom(event.deltaY < 0 ? zoom + STEP : zoom - STEP);
  }, { passive: false });
})();
