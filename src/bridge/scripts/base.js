// First bridge script of every top-frame document: marks the page as hosted and creates
// the bridge object that the later scripts fill in.
Object.defineProperty(window, 'isShell', { value: true });
if (!window.__SHELL_INTERNALS__) {
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: Object.defineProperty({}, 'plugins', { value: {} }),
  });
}
