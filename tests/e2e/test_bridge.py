"""The page bridge in the real program: refusals through invoke from remote and local pages,
raw requests to the ipc: scheme, the invoke-key check (a wrong key is refused at once), the bridge globals in top frames and
iframes, the fallback to the script message handler, and malformed script messages."""

import unittest

import harness

INVOKE = """
const [cmd, payload, done] = arguments;
window.__SHELL_INTERNALS__.invoke(cmd, payload === null ? undefined : payload).then(
  (value) => done({ ok: value }),
  (error) => done({ error: String(error) }));
"""

# A raw request from the page; resolves with what the page can read of the answer.
FETCH = """
const [url, init, done] = arguments;
fetch(url, init).then(async (r) => done({
  status: r.status,
  type: r.headers.get('Content-Type'),
  response: r.headers.get('Shell-Response'),
  text: await r.text(),
}), (e) => done({ failed: String(e) }));
"""

# Records what the page sees before any script of its own, and what the console is given.
PAGE = """<!doctype html><html><head><title>bridge</title><script>
  window.early = { internals: typeof window.__SHELL_INTERNALS__, isShell: window.isShell };
  window.logged = [];
  for (const level of ['warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...args) => { logged.push([level, args.map(String).join(' ')]); original(...args); };
  }
</script></head><body><p>bridge test page</p></body></html>"""

FRAME_PAGE = """<!doctype html><title>outer</title>
<iframe id="f" src="/inner"></iframe>"""
INNER_PAGE = """<!doctype html><title>inner</title><script>
  window.early = { internals: typeof window.__SHELL_INTERNALS__, isShell: typeof window.isShell };
</script>"""

ZOOM = "plugin:webview|set_webview_zoom"


def not_allowed(cmd):
    return {"error": "Command %s not allowed by ACL" % cmd}


def not_found(cmd):
    return {"error": "Command %s not found" % cmd}


# The command names whose answers depend on the kind of page, and those that do not.
# (name, answer from a remote page, answer from a local page)
EDGE_NAMES = [
    (ZOOM, not_allowed(ZOOM), not_allowed(ZOOM)),
    ("plugin:window|internal_toggle_maximize", not_allowed("plugin:window|internal_toggle_maximize"),
     not_allowed("plugin:window|internal_toggle_maximize")),
    ("version", not_allowed("version"), not_found("version")),
    ("Plugin:window|close", not_allowed("Plugin:window|close"), not_found("Plugin:window|close")),
    ("plugin:tray|new", not_allowed("plugin:tray|new"), not_allowed("plugin:tray|new")),
    ("plugin:", not_allowed("plugin:"), not_allowed("plugin:")),
    ("plugin:window", not_allowed("plugin:window"), not_allowed("plugin:window")),
    ("plugin:__SHELL_CHANNEL__|Fetch", not_allowed("plugin:__SHELL_CHANNEL__|Fetch"),
     not_allowed("plugin:__SHELL_CHANNEL__|Fetch")),
    ("plugin:__SHELL_CHANNEL__|other", not_allowed("plugin:__SHELL_CHANNEL__|other"),
     not_allowed("plugin:__SHELL_CHANNEL__|other")),
    # The channel-fetch command passes and reaches its group, which wants its header.
    ("plugin:__SHELL_CHANNEL__|fetch", {"error": "missing channel id header"},
     {"error": "missing channel id header"}),
]


class BridgeCase(harness.E2ETestCase):
    def invoke(self, cmd, payload=None):
        return self.session.execute_async(INVOKE, cmd, payload, timeout=30)

    def fetch(self, path, init):
        return self.session.execute_async(FETCH, "ipc://localhost/" + path, init, timeout=30)

    def zoom_state(self):
        return self.session.execute("return [window.innerWidth, window.devicePixelRatio];")

    def check_edge_names(self, column):
        before = self.zoom_state()
        for entry in EDGE_NAMES:
            with self.subTest(cmd=entry[0]):
                self.assertEqual(self.invoke(entry[0]), entry[column])
        self.assertEqual(self.invoke(ZOOM, {"value": 2}), not_allowed(ZOOM))
        # A zoom would reach the page before the answer to a later command, and show in the
        # layout viewport after the next frames.
        self.session.later_command()
        self.session.painted_frames()
        self.assertEqual(self.zoom_state(), before)


class RemotePageTest(BridgeCase):
    def setUp(self):
        super().setUp()
        self.pages = self.page_server({
            "/": harness.html(PAGE),
            "/frames": harness.html(FRAME_PAGE),
            "/inner": harness.html(INNER_PAGE),
            "/csp": harness.html(PAGE, headers={"Content-Security-Policy": "connect-src 'self'"}),
        })
        self.session = self.webdriver_session()
        self.open("/")

    def open(self, path):
        self.session.navigate(self.pages.url(path))
        self.session.wait_for_script("return document.readyState === 'complete'", message=path)

    def test_edge_names_are_answered_with_their_texts(self):
        self.check_edge_names(1)

    def test_raw_requests_to_the_scheme(self):
        keyed = {"Shell-Invoke-Key": "not the key", "Shell-Error": "1"}
        cases = [
            ("GET", {"method": "GET"},
             {"status": 405, "type": "text/plain", "response": None,
              "text": "only POST and OPTIONS are allowed"}),
            ("OPTIONS", {"method": "OPTIONS"},
             {"status": 200, "type": None, "response": None, "text": ""}),
            ("POST without Shell-Callback", {"method": "POST", "headers": keyed},
             {"status": 500, "type": "text/plain", "response": None, "text": "missing Shell-Callback header"}),
            # Sound headers with a wrong key: finished at once, its body unread (so the parser's
            # message for it never comes; test_hostile_load shows it with the real key).
            ("unparsable JSON", {"method": "POST", "body": "{\"a\":\n tru}",
                                 "headers": dict(keyed, **{"Content-Type": "application/json",
                                                           "Shell-Callback": "2"})},
             {"failed": "TypeError: Load failed"}),
            ("other media type", {"method": "POST", "headers": dict(keyed, **{"Content-Type": "text/plain",
                                                                               "Shell-Callback": "2"})},
             {"status": 500, "type": "text/plain", "response": None,
              "text": "content type text/plain is not implemented"}),
        ]
        for what, init, answer in cases:
            with self.subTest(what):
                # A readable answer from this page's origin is what Access-Control-Allow-Origin
                # "*" allows; the preflight let the page's own header names through.
                self.assertEqual(self.fetch("plugin%3Awindow%7Cclose", init), answer)

    def test_callback_header_forms(self):
        # With Shell-Error deliberately broken, an accepted Shell-Callback shows as the
        # complaint moving on to Shell-Error. (The engine trims header values, so a leading
        # space never reaches us from a page; the unit tests cover that form.)
        error_text = "Shell-Error header value must be a numeric string"
        callback_text = "Shell-Callback header value must be a numeric string"
        for value, text in [("+12", error_text), ("4294967295", error_text), ("-1", callback_text),
                            ("1 2", callback_text), ("4294967296", callback_text), ("12a", callback_text)]:
            with self.subTest(value=value):
                answer = self.fetch("version", {"method": "POST", "headers": {
                    "Shell-Invoke-Key": "k", "Shell-Callback": value, "Shell-Error": "-1"}})
                self.assertEqual((answer["status"], answer["text"]), (500, text))

    def test_a_wrong_invoke_key_is_refused_with_no_answer(self):
        sent_key = "0000000000notTheKey0"
        self.session.execute("""
          window.settled = 'pending';
          fetch('ipc://localhost/version', { method: 'POST', body: '{}', headers: {
            'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
            'Shell-Invoke-Key': arguments[0] } }).then(() => { settled = 'answered'; },
                                                        (e) => { settled = 'failed: ' + String(e); });
        """, sent_key)
        log_path = self.session.driver._log.name  # the program's standard error goes here

        def log():
            with open(log_path, errors="replace") as f:
                return f.read()

        harness.wait_until(lambda: "invoke key" in log(), timeout=20, message="the invoke-key line on standard error")
        # The request is finished at once, with nothing for the page to read: it fails.
        self.assertEqual(self.session.wait_for_script("return settled !== 'pending' && settled;"),
                         "failed: TypeError: Load failed")
        lines = [l for l in log().splitlines() if "invoke key" in l]
        self.assertEqual(lines, ["TALVO Wallet: dropped a page command whose invoke key does not match "
                                 "this process's key"])
        self.assertNotIn(sent_key, log())
        # The page's other commands are unaffected.
        self.assertEqual(self.invoke("version"), not_allowed("version"))

    def test_globals_exist_early_in_the_top_frame_only_and_stay(self):
        self.assertEqual(self.session.execute("return window.early;"), {"internals": "object", "isShell": True})
        self.assertEqual(self.session.execute("""
            window.isShell = false;
            try { window.__SHELL_INTERNALS__ = null; } catch (e) {}
            return [window.isShell, typeof window.__SHELL_INTERNALS__, delete window.isShell,
                    Object.keys(window).includes('isShell'), Object.keys(window).includes('__SHELL_INTERNALS__')];"""),
            [True, "object", False, False, False])
        self.open("/frames")
        self.session.wait_for_script(
            "const w = document.getElementById('f').contentWindow; return w && w.early;", message="the iframe")
        self.assertEqual(self.session.execute("""
            const w = document.getElementById('f').contentWindow;
            return [w.early, typeof w.__SHELL_INTERNALS__, typeof w.isShell];"""),
            [{"internals": "undefined", "isShell": "undefined"}, "undefined", "undefined"])

    def test_page_hooks_on_built_ins_never_see_the_key(self):
        # A page replaces what a command request passes through after the bridge has started:
        # Function.prototype.call, getters for every request-option name on Object.prototype,
        # and the Headers iterators. None of them may meet the invoke key header.
        self.session.execute("""
          window.seen = [];
          const apply = Reflect.apply, has = Headers.prototype.has, keys = Object.keys;
          const carriesKey = (v) => {
            if (v instanceof Headers) return apply(has, v, ['shell-invoke-key']);
            if (typeof v === 'string') return /shell-invoke-key/i.test(v);
            return !!v && typeof v === 'object' &&
              keys(v).some((k) => /shell-invoke-key/i.test(k) || carriesKey(v[k]));
          };
          const call = Function.prototype.call;
          Function.prototype.call = function (...args) {
            if (args.some(carriesKey)) seen.push('Function.prototype.call');
            return apply(call, this, args);
          };
          for (const name of ['signal', 'credentials', 'cache', 'redirect', 'referrer', 'referrerPolicy',
                              'integrity', 'keepalive', 'mode', 'priority', 'duplex']) {
            Object.defineProperty(Object.prototype, name, { configurable: true, get() {
              if (carriesKey(this)) seen.push('Object.prototype.' + name);
              return undefined;
            } });
          }
          for (const name of [Symbol.iterator, 'entries']) {
            const original = Headers.prototype[name];
            Headers.prototype[name] = function (...args) {
              if (carriesKey(this)) seen.push('Headers iterator');
              return apply(original, this, args);
            };
          }""")
        self.assertEqual(self.invoke("version", {"a": 1}), not_allowed("version"))
        self.assertEqual(self.session.execute("return seen;"), [])

    def test_a_message_from_an_iframe_is_never_answered(self):
        # The engine offers the message handler to subframes too, and reports their messages
        # with the top page's address; only the invoke key, which frames never see, keeps
        # their commands out.
        self.open("/frames")
        self.session.wait_for_script(
            "const w = document.getElementById('f').contentWindow; return w && w.early;", message="the iframe")
        callback = self.session.execute("""
            window.hits = [];
            return window.__SHELL_INTERNALS__.transformCallback((v) => hits.push(v));""")
        self.session.execute("""
            const w = document.getElementById('f').contentWindow;
            w.webkit.messageHandlers.ipc.postMessage(JSON.stringify({
              cmd: 'version', callback: arguments[0], error: arguments[0], payload: {},
              __SHELL_INVOKE_KEY__: 'guessedKey0123456789' }));""", callback)
        log_path = self.session.driver._log.name

        def log():
            with open(log_path, errors="replace") as f:
                return f.read()

        harness.wait_until(lambda: "invoke key does not match" in log(), timeout=20,
                           message="the invoke-key line on standard error")
        # An answer, had one been sent, would have reached the page before the answer to a
        # later command of the top frame.
        self.assertEqual(self.session.later_command(), not_allowed("version"))
        self.assertEqual(self.session.execute("return hits;"), [])

    def test_a_blocked_scheme_falls_back_to_the_message_handler(self):
        self.open("/csp")
        self.assertEqual(self.invoke(ZOOM, {"value": 2}), not_allowed(ZOOM))
        warnings = self.session.execute("return logged.filter((l) => l[0] === 'warn').map((l) => l[1]);")
        self.assertEqual(len(warnings), 1, warnings)
        self.assertIn("script message handler", warnings[0])
        # Later commands of the document go the same way, and still get their answers.
        self.assertEqual(self.invoke("version"), not_allowed("version"))
        self.assertEqual(self.invoke("plugin:__SHELL_CHANNEL__|fetch"), {"error": "missing channel id header"})
        self.assertEqual(len(self.session.execute("return logged.filter((l) => l[0] === 'warn');")), 1)

    def test_a_message_that_is_not_json_shows_the_parser_message(self):
        self.session.execute("window.ipc.postMessage('not json');")
        errors = self.session.wait_for_script(
            "const e = logged.filter((l) => l[0] === 'error').map((l) => l[1]); return e.length ? e : null;",
            message="console.error")
        self.assertEqual(errors, ["expected value at line 1 column 1"])
        # A JSON text that is no command message is reported the same way.
        self.session.execute("window.ipc.postMessage('{\"cmd\":1}');")
        errors = self.session.wait_for_script(
            "const e = logged.filter((l) => l[0] === 'error').map((l) => l[1]); return e.length > 1 ? e : null;",
            message="second console.error")
        self.assertEqual(errors[1], "invalid command message: `cmd` must be a string")

    def test_window_ipc_and_bridge_members_are_fixed(self):
        self.assertEqual(self.session.execute("""
            const i = window.__SHELL_INTERNALS__;
            return [Object.isFrozen(window.ipc), typeof i.ipc, Object.isFrozen(i.ipc),
                    i.__SHELL_PATTERN__.pattern, Object.isFrozen(i.__SHELL_PATTERN__),
                    i.metadata.currentWindow.label, i.metadata.currentWebview.label,
                    i.plugins.path.sep, i.plugins.path.delimiter,
                    typeof window['__internal_unstable_listeners_function_id__']];"""),
            [True, "function", True, "brownfield", True, "main", "main", "/", ":", "function"])


class LocalPageTest(BridgeCase):
    """The fallback page of shell://localhost, kept from forwarding (see test_shell_scheme)."""

    def setUp(self):
        super().setUp()
        self.wallet, self.session = self.held_wallet_session()
        self.session.stay_on_shell_document("shell://localhost/", "!!window.__SHELL_INTERNALS__")

    def test_edge_names_are_answered_with_their_texts(self):
        self.check_edge_names(2)

    def test_raw_requests_are_readable_from_the_local_origin_too(self):
        self.assertEqual(self.fetch("version", {"method": "GET"})["status"], 405)
        answer = self.fetch("version", {"method": "POST", "headers": {"Shell-Invoke-Key": "k"}})
        self.assertEqual((answer["status"], answer["text"]), (500, "missing Shell-Callback header"))


if __name__ == "__main__":
    unittest.main()
