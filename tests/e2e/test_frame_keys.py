"""The usual keys around the page, pressed for real (xdotool) in the program started
directly: F5 / Ctrl+R reload and Shift+F5 / Ctrl+Shift+R reload from the network (as the
wallet stand-in sees the requests), Alt+Left / Alt+Right go back and forward, Ctrl with
plus, minus and 0 and Ctrl+wheel zoom (as the page's width in CSS pixels shows), a page that
prevents a key keeps it, and F5 reloads the engine's own error page."""

import json
import urllib.parse

import frame_support
import harness

# Every document reports what it sees to the stand-in: its own id (one per load, so a reload
# is a new one), its path, its width, and keys it saw. A key listed in ?keep= it prevents.
PAGE_TEMPLATE = """<!doctype html><title>keys</title><body style="margin:0;height:300vh">
<a href="/second" style="position:fixed;inset:0">a link over the whole page</a><script>
const load = Math.random().toString(36).slice(2);
const keep = %(keep)s;
function report(what, extra) {
  const q = new URLSearchParams(Object.assign({ what, load, path: location.pathname, width: innerWidth }, extra));
  fetch('/report?' + q, { cache: 'no-store' });
}
addEventListener('pageshow', () => report('show'));
addEventListener('resize', () => report('width'));
addEventListener('keydown', (e) => {
  const name = (e.ctrlKey ? 'ctrl+' : '') + (e.shiftKey ? 'shift+' : '') + (e.altKey ? 'alt+' : '') + e.key;
  if (keep.includes(name)) e.preventDefault();
  report('key', { key: name, kept: keep.includes(name) });
});
addEventListener('wheel', (e) => { if (e.ctrlKey) report('wheel'); });
</script>"""
PAGE = PAGE_TEMPLATE % {"keep": "[]"}
KEPT = ["F5", "ctrl+r", "ctrl+shift+R", "alt+ArrowLeft", "ctrl+=", "ctrl+0"]
KEEPING_PAGE = PAGE_TEMPLATE % {"keep": json.dumps(KEPT)}


class FrameKeysTest(harness.E2ETestCase):
    def start(self, root_handler=None, env=None):
        self.reports = frame_support.Reports()
        pages = {"/report": self.reports.handler, "/second": harness.html(PAGE)}
        self.wallet = self.wallet_server(pages)
        self.wallet.set_root(root_handler or harness.html(PAGE))
        self.app = frame_support.launch_trusting_wallet(self, self.wallet, env=env)
        self.window = frame_support.wait_for_window(self.x, self.app)
        geometry = self.x.geometry(self.window)
        self.x.mouse_move(geometry["width"] // 2, geometry["height"] // 2, window=self.window)

    def press(self, *keys):
        frame_support.keys(self.x, self.window, *keys)

    def shown(self, after=0, path="/"):
        return self.reports.wait_for(lambda r: r["what"] == "show" and r["path"] == path,
                                     "a document of %s shown" % path, after)

    def roots(self):
        return self.wallet.requests_for("/")

    def test_reload_keys_load_the_page_again_and_from_the_network(self):
        self.start()
        first = self.shown()
        cases = [  # key, whether the request must bypass caches
            ("F5", False), ("ctrl+r", False), ("shift+F5", True), ("ctrl+shift+r", True)]
        for key, from_network in cases:
            with self.subTest(key=key):
                before, mark = len(self.roots()), self.reports.count()
                self.press(key)
                request = self.wallet.wait_for_request("/", count=before + 1)
                shown = self.shown(after=mark)
                self.assertNotEqual(shown["load"], first["load"])
                cache = request.headers.get("cache-control", "")
                self.assertEqual("no-cache" in cache, from_network, "Cache-Control: %r" % cache)

    def test_alt_left_and_alt_right_go_back_and_forward(self):
        self.start()
        self.shown()
        mark = self.reports.count()
        self.x.click(1)  # the link over the page
        self.shown(after=mark, path="/second")
        for key, path in (("alt+Left", "/"), ("alt+Right", "/second"), ("alt+Left", "/")):
            with self.subTest(key=key):
                mark = self.reports.count()
                self.press(key)
                self.shown(after=mark, path=path)

    def latest_width(self):
        with self.reports._cond:
            widths = [int(r["width"]) for r in self.reports.items if r["what"] in ("width", "show")]
        return widths[-1] if widths else None

    def wait_for_zoom(self, width, zoom):
        """The page's width becomes the view's width over `zoom` percent (the engine rounds
        CSS pixels either way)."""
        harness.wait_until(lambda: abs(self.latest_width() - width * 100 / zoom) <= 1, timeout=30,
                           message="the width at %d %% (last %r)" % (zoom, self.latest_width()))

    def test_zoom_keys_and_ctrl_wheel_change_the_pages_width(self):
        self.start()
        width = int(self.shown()["width"])
        self.assertGreater(width, 1000)
        cases = [  # keys, zoom in percent after them
            (["ctrl+plus"], 110), (["ctrl+equal"], 120), (["ctrl+minus"], 110), (["ctrl+0"], 100),
            (["ctrl+minus"] * 8, 30), (["ctrl+minus", "ctrl+plus"], 40),  # the limit holds
            (["ctrl+plus"] * 30, 300), (["ctrl+0"], 100), (["ctrl+KP_Add"], 110), (["ctrl+KP_0"], 100)]
        for keys, zoom in cases:
            with self.subTest(keys=keys):
                self.press(*keys)
                self.wait_for_zoom(width, zoom)
        # Ctrl+wheel: up zooms in, down out, also where the page could scroll (it is three
        # screens high); the page never gets the turn. The zoom stays on the next page.
        for button, zoom in (("4", 110), ("4", 120), ("5", 110)):
            with self.subTest(wheel=button):
                self.x.run(["xdotool", "keydown", "ctrl", "click", button, "keyup", "ctrl"])
                self.wait_for_zoom(width, zoom)
        self.assertFalse([r for r in self.reports.items if r["what"] == "wheel"], "the page got Ctrl+wheel")
        mark = self.reports.count()
        self.x.click(1)
        self.assertLessEqual(abs(int(self.shown(after=mark, path="/second")["width"]) - width / 1.1), 1)

    def test_a_page_that_prevents_a_key_keeps_it(self):
        self.start(harness.html(KEEPING_PAGE))
        self.wallet.handlers["/second"] = harness.html(KEEPING_PAGE)
        width = int(self.shown()["width"])
        mark = self.reports.count()
        self.x.click(1)  # to a second page, so that back has somewhere to go
        second = self.shown(after=mark, path="/second")
        requests = len(self.wallet.requests_for("/second"))
        mark = self.reports.count()
        self.press("ctrl+plus")  # not kept: zooms, and the page reports the width
        self.wait_for_zoom(width, 110)
        self.press("F5", "ctrl+r", "ctrl+shift+r", "alt+Left", "ctrl+equal", "ctrl+0")
        # Positive signs that every kept key had its chance: a key that is not kept acts
        # (zoom out), and then a plain key still reaches the same document.
        self.press("ctrl+minus")
        self.wait_for_zoom(width, 100)
        self.press("x")
        self.reports.wait_for(lambda r: r["what"] == "key" and r["key"] == "x", "the plain key", mark)
        after = self.reports.items[mark:]
        kept = [r["key"] for r in after if r["what"] == "key" and r["kept"] == "true"]
        self.assertEqual(kept, ["F5", "ctrl+r", "ctrl+shift+R", "alt+ArrowLeft", "ctrl+=", "ctrl+0"])
        self.assertEqual({r["load"] for r in after}, {second["load"]}, "a kept key left the page")
        self.assertEqual(len(self.wallet.requests_for("/second")), requests)
        self.assertEqual(sorted({int(r["width"]) for r in after if r["what"] == "width"}),
                         sorted({width, int(width / 1.1)}), "a kept key zoomed")

    def test_f5_reloads_the_engines_error_page(self):
        failing = {"on": True}

        def root(req):
            if failing["on"]:
                raise ConnectionAbortedError("the service is down")  # no answer at all
            return harness.html(PAGE)(req)

        a11y = self.accessibility()
        self.start(root, env=a11y.env())
        self.wallet.wait_for_request("/")

        # The engine's error page is shown (its document is the engine's, not the stand-in's):
        # a document with text in the window's accessibility tree.
        def error_page():
            nodes = a11y.tree(self.app.pid)
            at = next((i for i, n in enumerate(nodes) if n["role"] == "document web"), None)
            if at is None:
                return False
            for node in nodes[at + 1:]:
                if node["depth"] <= nodes[at]["depth"]:
                    return False  # past the document
                if node.get("text"):
                    return True
            return False
        harness.wait_until(error_page, timeout=30, interval=0.2, message="the engine's error page")
        failing["on"] = False
        before = len(self.roots())
        self.press("F5")
        self.wallet.wait_for_request("/", count=before + 1)
        self.shown()


if __name__ == "__main__":
    harness.main()
