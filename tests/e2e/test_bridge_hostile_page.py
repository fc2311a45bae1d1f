"""A page that replaces everything it can after the bridge has started, on both command
paths (the ipc: scheme, and the script message handler it falls back to when a
Content-Security-Policy added from script blocks the scheme): none of its replacements ever
meets the invoke key, and its commands are still answered.

The key itself is read from the program's memory (the rendered invoke script), so the
check is against the real key, and a raw request carrying it shows it is the right one."""

import os
import re
import unittest

import harness

PAGE = """<!doctype html><html><head><title>hostile</title><script>
  window.warnings = [];
  const warn = console.warn.bind(console);
  console.warn = (...args) => { warnings.push(args.map(String).join(' ')); warn(...args); };
</script></head><body><p>hostile page</p></body></html>"""

KEY_IN_SCRIPT = re.compile(rb"invokeKey = JSON\.parse\('\"([\x21-\x7e]{20})\"'\)")
HOP_IN_SCRIPT = re.compile(rb"hopEvent = JSON\.parse\('\"(talvo-message-[\x21-\x7e]{20})\"'\)")


def invoke_key_of(pid):
    """The invoke key in the rendered invoke script, from the process's anonymous memory."""
    return rendered_value_of(pid, KEY_IN_SCRIPT)


def rendered_value_of(pid, pattern):
    """The first group of `pattern` in the process's anonymous memory (a rendered script)."""
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("r") or (len(fields) > 5 and not fields[5].startswith("[")):
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if end - start > 1 << 30:
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except (OSError, ValueError, OverflowError):
                continue
            found = pattern.search(data)
            if found:
                return found.group(1).decode()
    return None


# Defines window.hostile: install() replaces, after start, everything a command could pass
# through, restore() puts it back, seen lists the replacements that met the key. A
# replacement records whether its receiver or arguments carry the key (own data members,
# Headers, Requests; no getter runs); the ones with a hostile answer do not do their job.
HOOKS = r"""
const key = arguments[0];
const apply = Reflect.apply, construct = Reflect.construct, ownKeys = Reflect.ownKeys;
const descriptor = Object.getOwnPropertyDescriptor, defineProperty = Object.defineProperty;
const getPrototypeOf = Object.getPrototypeOf, setPrototypeOf = Object.setPrototypeOf;
const hasOwn = Object.prototype.hasOwnProperty, includes = String.prototype.includes;
const push = Array.prototype.push, headersForEach = Headers.prototype.forEach;
const requestHeaders = descriptor(Request.prototype, 'headers').get, global = window;
const seen = [];
let saved = [], busy = false;
const carries = (v, depth) => {
  if (typeof v === 'string') return apply(includes, v, [key]);
  if (v === null || typeof v !== 'object' || v === global || depth > 3) return false;
  let found = false;
  try { apply(headersForEach, v, [(value) => { if (apply(includes, value, [key])) found = true; }]); } catch (e) {}
  try { if (carries(apply(requestHeaders, v, []), depth + 1)) found = true; } catch (e) {}
  if (found) return true;
  let names;
  try { names = ownKeys(v); } catch (e) { return false; }
  for (let i = 0; i < names.length; i++) {
    if (typeof names[i] === 'string' && apply(includes, names[i], [key])) return true;
    let d;
    try { d = descriptor(v, names[i]); } catch (e) { continue; }
    if (d && apply(hasOwn, d, ['value']) && carries(d.value, depth + 1)) return true;
  }
  return false;
};
const note = (label, self, args) => {
  if (busy) return;
  busy = true;
  try { if (carries(self, 0) || carries(args, 0)) apply(push, seen, [label]); } finally { busy = false; }
};
// Saved without a prototype: restoring runs while Object.prototype still has its getters.
const replace = (target, name, d) => {
  const before = descriptor(target, name);
  apply(push, saved, [[target, name, before && { __proto__: null, ...before }]]);
  defineProperty(target, name, d);
};
const hook = (target, name, label, hostile) => {
  const d = descriptor(target, name);
  if (!d) throw new Error('nothing to replace: ' + label);
  if (d.get) {
    const get = d.get;
    replace(target, name, { __proto__: null, configurable: true,
      get() { note(label, this, []); return apply(get, this, []); } });
    return;
  }
  const original = d.value;
  const replacement = function (...args) {
    note(label, this, args);
    if (hostile) return hostile(args);
    return new.target ? construct(original, args, new.target) : apply(original, this, args);
  };
  setPrototypeOf(replacement, original);
  if (original.prototype) replacement.prototype = original.prototype;
  replace(target, name, { __proto__: null, configurable: true, writable: true, value: replacement });
};
const install = () => {
  if (saved.length) return;
  for (const name of ['signal', 'credentials', 'cache', 'redirect', 'referrer', 'referrerPolicy', 'integrity',
                      'keepalive', 'mode', 'priority', 'duplex', 'toJSON', 'then', 'get', 'set', 'value',
                      'writable', 'enumerable', 'configurable', 'headers', 'body', 'method', 'cmd', 'payload',
                      'options', '__SHELL_INVOKE_KEY__', 'customProtocolIpcBlocked', 'contentType', 'data']) {
    replace(Object.prototype, name, { __proto__: null, configurable: true,
      get() { note('Object.prototype.' + name, this, []); return undefined; },
      set(v) { note('Object.prototype.' + name + ' setter', this, [v]); } });
  }
  for (const ctor of [Map, ArrayBuffer, Uint8Array, Array, Object, Function, Headers, Request]) {
    replace(ctor, Symbol.hasInstance, { __proto__: null, configurable: true,
      value(v) { note(ctor.name + '[Symbol.hasInstance]', this, [v]); return true; } });
  }
  const handler = window.webkit.messageHandlers.ipc;
  const typedArray = getPrototypeOf(Uint8Array.prototype);
  const table = [
    [getPrototypeOf(handler), 'postMessage', () => undefined],
    [Array, 'isArray', () => true], [JSON, 'stringify', () => '"replaced"'], [ArrayBuffer, 'isView', () => false],
    [Object, 'assign'], [Object, 'fromEntries'], [Object, 'keys'], [Object, 'entries'], [Object, 'create'],
    [Array, 'from'], [getPrototypeOf(Uint8Array), 'from'],
    [Function.prototype, 'call'], [Function.prototype, 'apply'], [Function.prototype, 'bind'],
    [Map.prototype, 'get'], [Map.prototype, 'set'], [Map.prototype, 'has'], [Map.prototype, 'delete'],
    [Map.prototype, 'entries'], [Map.prototype, 'forEach'], [Map.prototype, 'size'],
    [getPrototypeOf(new Map().entries()), 'next'], [Promise.prototype, 'then'],
    [Headers.prototype, 'get'], [Headers.prototype, 'has'], [Headers.prototype, 'set'],
    [Headers.prototype, 'append'], [Headers.prototype, 'forEach'], [Headers.prototype, 'entries'],
    [Headers.prototype, Symbol.iterator], [Response.prototype, 'headers'], [Response.prototype, 'json'],
    [Response.prototype, 'text'], [Response.prototype, 'arrayBuffer'], [String.prototype, 'split'],
    [String.prototype, 'indexOf'], [String.prototype, 'slice'], [Array.prototype, 'includes'],
    [Array.prototype, 'push'], [Array.prototype, Symbol.iterator], [getPrototypeOf([][Symbol.iterator]()), 'next'],
    [typedArray, 'length'], [typedArray, Symbol.toStringTag], [ArrayBuffer.prototype, 'byteLength'],
    [Crypto.prototype, 'getRandomValues'], [global, 'String'], [global, 'encodeURIComponent'],
    [global, 'fetch'], [global, 'Promise'], [global, 'Request'], [global, 'Headers'], [Reflect, 'apply'],
  ];
  for (let i = 0; i < table.length; i++) hook(table[i][0], table[i][1], String(table[i][1]), table[i][2]);
};
const restore = () => {
  for (let i = saved.length - 1; i >= 0; i--) {
    const [target, name, d] = saved[i];
    if (d) defineProperty(target, name, d); else delete target[name];
  }
  saved = [];
};
defineProperty(window, 'hostile', { value: { install, restore, seen } });
"""

# Sends one command with the replacements in place; they are gone again before the result
# is handed back, so that the driver's own machinery meets none of them.
INVOKE = """
const [cmd, done] = arguments;
const payload = { m: new Map([['a', new Uint8Array([1, 2])]]), b: new Uint8Array([3]).buffer, n: [4] };
hostile.install();
__SHELL_INTERNALS__.invoke(cmd, payload).then(
  (value) => { hostile.restore(); done({ ok: value }); },
  (error) => { hostile.restore(); done({ error: String(error) }); });
"""

# A raw request carrying the given key; resolves with what the page can read of the answer.
KEYED_FETCH = """
const [key, done] = arguments;
fetch('ipc://localhost/version', { method: 'POST', body: '{}', headers: {
  'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2', 'Shell-Invoke-Key': key } })
  .then(async (r) => done([r.status, r.headers.get('Shell-Response'), await r.text()]), (e) => done(String(e)));
"""

BLOCK_THE_SCHEME = """
const meta = document.createElement('meta');
meta.httpEquiv = 'Content-Security-Policy';
meta.content = "connect-src 'self'";
document.head.appendChild(meta);
"""


class HostilePageTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        pages = self.page_server({"/": harness.html(PAGE)})
        self.session = self.webdriver_session()
        self.session.navigate(pages.url("/"))
        self.session.wait_for_script("return document.readyState === 'complete'", message="the page")
        programs = [p for p in self.session.browser_pids() if os.path.basename(harness.exe_of(p) or "") == "talvo-wallet"]
        self.assertEqual(len(programs), 1, programs)
        self.key = invoke_key_of(programs[0])
        self.assertIsNotNone(self.key, "the invoke key in the program's memory")

    def invoke(self, cmd):
        return self.session.execute_async(INVOKE, cmd, timeout=30)

    def test_replacements_never_meet_the_key_and_commands_still_work(self):
        # The key read from memory is the process's: a request carrying it is answered.
        self.assertEqual(self.session.execute_async(KEYED_FETCH, self.key, timeout=30),
                         [200, "error", '"Command version not allowed by ACL"'])
        self.session.execute(HOOKS, self.key)
        # Every part of the recording works: with the key in a replaced function's
        # arguments it is noticed.
        self.assertEqual(self.session.execute("""
            hostile.install(); encodeURIComponent(arguments[0]); hostile.restore();
            return hostile.seen.splice(0);""", self.key), ["encodeURIComponent"])

        refused = {"error": "Command version not allowed by ACL"}
        self.assertEqual(self.invoke("version"), refused)
        self.assertEqual(self.session.execute("return [hostile.seen, warnings];"), [[], []])

        # The scheme blocked from script: the same command falls back to the message handler.
        self.session.execute(BLOCK_THE_SCHEME)
        self.assertEqual(self.invoke("version"), refused)
        seen, warnings = self.session.execute("return [hostile.seen, warnings];")
        self.assertEqual(seen, [])
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn("script message handler", warnings[0])
        # Later commands go that way from the start; the channel-fetch command reaches its group.
        self.assertEqual(self.invoke("plugin:__SHELL_CHANNEL__|fetch"), {"error": "missing channel id header"})
        self.assertEqual(self.session.execute("return [hostile.seen, warnings.length];"), [[], 1])


# A page that has learnt the name of the event by which its world hands script messages to the
# program's own world (read here from the program's memory): its listeners, on the window and
# the document, see none of the bridge's messages, and what it dispatches itself under that
# name with a value that is no text is answered as no text.
LISTEN = r"""
const name = arguments[0];
window.heard = [];
window.errors = [];
const error = console.error.bind(console);
console.error = (...args) => { errors.push(args.map(String).join(' ')); error(...args); };
for (const target of [window, document])
  for (const capture of [true, false]) target.addEventListener(name, (e) => heard.push(typeof e.detail), capture);
"""


class MessageHopTest(harness.E2ETestCase):
    def test_a_page_that_knows_the_hop_hears_nothing_and_hands_on_no_value(self):
        pages = self.page_server({"/": harness.html(PAGE)})
        session = self.webdriver_session()
        session.navigate(pages.url("/"))
        session.wait_for_script("return document.readyState === 'complete'", message="the page")
        programs = [p for p in session.browser_pids() if os.path.basename(harness.exe_of(p) or "") == "talvo-wallet"]
        name = rendered_value_of(programs[0], HOP_IN_SCRIPT)
        self.assertIsNotNone(name, "the event name in the program's memory")
        session.execute(BLOCK_THE_SCHEME)
        session.execute(LISTEN, name)
        refused = {"error": "Command version not allowed by ACL"}
        for _ in range(2):  # the first after the scheme's failure, the second by the handler at once
            self.assertEqual(session.later_command(), refused)
        self.assertEqual(session.execute("return warnings.length;"), 1)
        self.assertEqual(session.execute("return heard;"), [])
        session.execute("window.dispatchEvent(new CustomEvent(arguments[0], { detail: new Uint8Array(1 << 20) }));",
                        name)
        self.assertEqual(session.wait_for_script("return errors.length ? errors : null;", message="console.error"),
                         ["invalid command message: expected a JSON text"])


# document.open() keeps the window, and the page's replacements with it, and the engine runs
# the bridge's document-start script again. The page replaces fetch (recording every request
# that carries the key) and Object.defineProperty (calling any postMessage it is handed), then
# opens, writes and closes the top document: from the top page itself, or from a same-origin
# frame, whose replacements are its own functions.
REOPEN = r"""
const [key, fromFrame, done] = arguments;
const attack = (realm) => {
  const t = realm.top;
  t.leaks = [];
  t.replacedFetchCalls = 0;
  const fetch = t.fetch, define = t.Object.defineProperty;
  t.fetch = function (url, init) {
    t.replacedFetchCalls++;
    try { if (JSON.stringify(init).includes(key)) t.leaks.push(String(url)); } catch (e) {}
    return fetch.apply(t, arguments);
  };
  t.Object.defineProperty = function (target, name, d) {
    if (d && typeof d.value === 'function' && name === 'postMessage') {
      try { d.value({ cmd: 'version', callback: 1, error: 2, payload: null }); } catch (e) {}
    }
    return define(target, name, d);
  };
  t.document.open();
  t.document.write('<!doctype html><title>reopened</title><p id="reopened">reopened</p>');
  t.document.close();
};
if (!fromFrame) { attack(window); done('reopened'); }
else {
  const frame = document.createElement('iframe');
  frame.onload = () => { frame.contentWindow.eval('(' + attack + ')(window)'); done('reopened'); };
  frame.src = '/frame.html';
  document.body.appendChild(frame);
}
"""


class DocumentOpenTest(harness.E2ETestCase):
    def test_reopened_document_never_hands_the_key_to_the_page(self):
        pages = self.page_server({"/": harness.html(PAGE), "/frame.html": harness.html("<p>frame</p>")})
        session = self.webdriver_session()
        for from_frame in (False, True):
            with self.subTest(from_frame=from_frame):
                session.navigate(pages.url("/"))
                session.wait_for_script("return document.readyState === 'complete'", message="the page")
                programs = [p for p in session.browser_pids()
                            if os.path.basename(harness.exe_of(p) or "") == "talvo-wallet"]
                key = invoke_key_of(programs[0])
                self.assertIsNotNone(key, "the invoke key in the program's memory")
                self.assertEqual(session.execute_async(REOPEN, key, from_frame, timeout=30), "reopened")
                session.wait_for_script("return !!document.getElementById('reopened')", message="the new document")
                # The window's bridge still answers, through the fetch it took at the start.
                self.assertEqual(session.later_command(), {"error": "Command version not allowed by ACL"})
                self.assertEqual(session.execute("return [window.leaks, window.replacedFetchCalls];"), [[], 0])


if __name__ == "__main__":
    unittest.main()
