// Drag regions: a main-button press on an element marked data-shell-drag-region moves the
// window (double press: toggles maximize) instead of reaching the page.
// The same walk serves every platform; Linux needs no platform branch.
var DRAG_ATTRIBUTE = 'data-shell-drag-region';
var CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
var CLICKABLE_ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

function isClickable(element) {
  var tag = String(element.tagName).toUpperCase();
  if (CLICKABLE_TAGS.indexOf(tag) !== -1) {
    return true;
  }
  if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') {
    return true;
  }
  if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') {
    return true;
  }
  return element.hasAttribute('role') && CLICKABLE_ROLES.indexOf(element.getAttribute('role')) !== -1;
}

// The walk over the composed path, target first.
function isDragRegion(path) {
  for (var i = 0; i < path.length; i++) {
    var entry = path[i];
    if (!(entry instanceof HTMLElement)) {
      continue;
    }
    if (!entry.hasAttribute(DRAG_ATTRIBUTE)) {
      if (isClickable(entry)) {
        return false;
      }
      continue;
    }
    var value = entry.getAttribute(DRAG_ATTRIBUTE);
    if (value === 'false') {
      return false;
    }
    if (value === 'deep') {
      return true;
    }
    if (value === '' || value === 'true') {
      return i === 0;
    }
  }
  return false;
}

document.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
    return;
  }
  if (!isDragRegion(event.composedPath())) {
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  var command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
  window.__SHELL_INTERNALS__.invoke(command);
});
