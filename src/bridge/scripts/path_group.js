// Path conventions of this system, for pages that build paths themselves.
Object.defineProperty(window.__SHELL_INTERNALS__.plugins, 'path', {
  value: { sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ },
});
