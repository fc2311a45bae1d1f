// The bridge pattern, frozen all the way down so that no page script can change it.
(function () {
  function deepFreeze(value) {
    for (const key of Object.getOwnPropertyNames(value)) {
      const member = value[key];
      if (member !== null && typeof member === 'object') deepFreeze(member);
    }
    return Object.freeze(value);
  }
  Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__),
  });
})();
