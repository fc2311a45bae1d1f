"""The hung-page suites' page and program: a page that runs a loop when clicked (for
`seconds`, or for ever), in the program started directly on the wallet stand-in, with its
accessibility tree readable; the window's top band, where the offer to reload lies."""

import threading

import frame_support
import harness

PAGE_RGB = (0x22, 0xAA, 0x66)
# Reports each load; a click anywhere runs a loop for ?seconds (or for ever) and reports once
# it is out of it.
PAGE = """<!doctype html><title>hung</title><body style="margin:0;height:100vh;background:#22aa66"><script>
const load = Math.random().toString(36).slice(2);
const report = (what) => fetch('/report?what=' + what + '&load=' + load, { cache: 'no-store' });
addEventListener('pageshow', () => report('show'));
addEventListener('click', async () => {
  const seconds = Number(await (await fetch('/seconds', { cache: 'no-store' })).text());
  const end = Date.now() + seconds * 1000;
  while (seconds < 0 || Date.now() < end) {}
  report('out');
});
</script>"""


class HungPageCase(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.reports = []
        self.seconds = -1
        self.lock = threading.Lock()
        self.wallet = self.wallet_server({"/report": self.report, "/seconds": self.serve_seconds})
        self.wallet.set_root(harness.html(PAGE))
        self.a11y = self.accessibility()
        self.app = frame_support.launch_trusting_wallet(self, self.wallet, env=self.a11y.env())
        self.window = frame_support.wait_for_window(self.x, self.app)
        self.geometry = self.x.geometry(self.window)

    def report(self, req):
        with self.lock:
            self.reports.append({k: v[0] for k, v in req.query.items()})
        return 200, {"Content-Type": "text/plain"}, "ok"

    def serve_seconds(self, req):
        return 200, {"Content-Type": "text/plain"}, str(self.seconds)

    def wait_for_report(self, what, count=1):
        def find():
            with self.lock:
                hits = [r for r in self.reports if r["what"] == what]
            return hits[count - 1] if len(hits) >= count else None
        return harness.wait_until(find, timeout=60, message="report %d of %r" % (count, what))

    def top_band(self):
        """The top 40 rows of the window, where the offer lies over the page."""
        return frame_support.window_pixels(self.x, self.window, 0, 0, self.geometry["width"], 40)

    def offered(self):
        return frame_support.share_of(self.top_band(), PAGE_RGB) < 0.5

    def hang(self):
        """A click that starts the loop, then input the engine waits on, so it notices."""
        self.x.mouse_move(self.geometry["width"] // 2, self.geometry["height"] // 2, window=self.window)
        self.x.click(1)
        self.x.click(1)
        harness.wait_until(self.offered, timeout=60, message="the offer")

    def showing(self):
        """What of the program's own the window shows, from its accessibility tree (the program's
        objects only: a hung page process answers no one)."""
        return [(n["role"], n["name"]) for n in self.a11y.tree(self.app.pid, own=True) if n["showing"]]
