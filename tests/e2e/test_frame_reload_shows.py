"""A reload or a link the user asked for, on a server that answers after 3 s: while nothing of
the new load has shown, the window shows a progress line over the top of the page (read from
the window's pixels, sampled until it shows), the old page still beneath it; the line goes when
the new document commits, or when the load fails. A load the page starts by itself shows none.

The program shows the line 300 ms into such a load (about 0.35 s from the key to the pixels on
a quiet machine, printed by each case); the cases hold it to the time the old page is still
all there is, so that a loaded machine cannot fail them by the clock."""

import time

import frame_support
import harness

PAGE_RGB = (0x22, 0xAA, 0x66)
# A link over the whole page; each load reports itself, and goes to /slow by itself when the
# stand-in says so.
PAGE = """<!doctype html><title>reload</title>
<body style="margin:0;height:100vh;background:#22aa66"><a href="/slow" style="position:fixed;inset:0"></a><script>
const load = Math.random().toString(36).slice(2);
fetch('/report?' + new URLSearchParams({ what: 'show', load, path: location.pathname }), { cache: 'no-store' });
fetch('/go', { cache: 'no-store' }).then((r) => r.text()).then((t) => { if (t === 'yes') location.href = '/slow'; });
</script>"""
SLOW_SECONDS = 3
# The line must show before the slow answer can commit a new document.
SHOWS_WITHIN = SLOW_SECONDS - 0.5
LINE_ROWS = 4


class FrameReloadShowsTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.reports = frame_support.Reports()
        self.slow = set()  # paths answered after SLOW_SECONDS
        self.fail = False
        self.go = False
        self.wallet = self.wallet_server({"/report": self.reports.handler, "/slow": self.serve, "/go": self.serve_go})
        self.wallet.set_root(self.serve)
        self.app = frame_support.launch_trusting_wallet(self, self.wallet)
        self.window = frame_support.wait_for_window(self.x, self.app)
        self.geometry = self.x.geometry(self.window)
        self.first = self.shown(0)

    def serve(self, req):
        if req.route in self.slow:
            time.sleep(SLOW_SECONDS)
            if self.fail:
                raise ConnectionAbortedError("the service went away")
        return harness.html(PAGE)(req)

    def serve_go(self, req):
        go, self.go = self.go, False
        return 200, {"Content-Type": "text/plain"}, "yes" if go else "no"

    def shown(self, after, path=None):
        return self.reports.wait_for(lambda r: r["what"] == "show" and (path is None or r["path"] == path),
                                     "a document shown", after)

    def line_share(self):
        """The share of the window's top rows that differs from the page beneath them (the
        row a few pixels lower), whatever that page is."""
        width = self.geometry["width"]
        band = frame_support.window_pixels(self.x, self.window, 0, 0, width, LINE_ROWS + 6)
        beneath = band[(LINE_ROWS + 5) * width:]
        differs = sum(any(abs(a - b) > 8 for a, b in zip(band[y * width + x], beneath[x]))
                      for y in range(LINE_ROWS) for x in range(width))
        return differs / (LINE_ROWS * width)

    def line_shown(self):
        return self.line_share() > 0.03

    def assert_line_within_bound(self, act):
        self.assertFalse(self.line_shown(), "a line before the load")
        start = time.monotonic()
        act()
        harness.wait_until(self.line_shown, timeout=SHOWS_WITHIN - (time.monotonic() - start), interval=0.02,
                           message="the progress line while the old page is all there is")
        print("progress line after %.2f s" % (time.monotonic() - start))
        # The old page is still there beneath it.
        below = frame_support.window_pixels(self.x, self.window, 0, LINE_ROWS * 3, self.geometry["width"], 40)
        self.assertEqual(frame_support.share_of(below, PAGE_RGB), 1)

    def test_a_slow_reload_shows_the_line_until_the_new_document_commits(self):
        self.slow.add("/")
        mark = self.reports.count()
        # Focused first, so that the time counts from the key itself.
        self.x.run(["xdotool", "windowfocus", "--sync", str(self.window)])
        self.assert_line_within_bound(lambda: self.x.run(["xdotool", "key", "--clearmodifiers", "F5"]))
        self.assertNotEqual(self.shown(mark)["load"], self.first["load"])
        harness.wait_until(lambda: not self.line_shown(), timeout=30, message="the line to go")

    def test_a_slow_link_shows_the_line_and_a_failed_load_takes_it_away(self):
        self.slow.add("/slow")
        self.fail = True
        self.x.mouse_move(self.geometry["width"] // 2, self.geometry["height"] // 2, window=self.window)
        self.assert_line_within_bound(lambda: self.x.click(1))
        self.wallet.wait_for_request("/slow")
        # The service drops the connection: the engine's error page replaces the page, the line goes.
        try:
            harness.wait_until(lambda: not self.line_shown() and self.page_share() < 0.5, timeout=30,
                               message="the line gone with the failed load")
        except TimeoutError:
            raise AssertionError("line %r page %r requests %d" % (self.line_share(), self.page_share(),
                                 len(self.wallet.requests_for("/slow"))))

    def page_share(self):
        band = frame_support.window_pixels(self.x, self.window, 0, 0, self.geometry["width"], 40)
        return frame_support.share_of(band, PAGE_RGB)

    def test_a_load_the_page_starts_by_itself_shows_no_line(self):
        # A quick reload; the new document then goes to /slow by itself, with no input.
        self.slow.add("/slow")
        self.go = True
        mark = self.reports.count()
        frame_support.keys(self.x, self.window, "F5")
        self.shown(mark, "/")
        self.wallet.wait_for_request("/slow")
        deadline = time.monotonic() + SLOW_SECONDS - 1  # the request waits on the stand-in
        while time.monotonic() < deadline:
            self.assertFalse(self.line_shown(), "a line over the page's own navigation")
            time.sleep(0.05)
        self.shown(mark, "/slow")


if __name__ == "__main__":
    harness.main()
