"""A page stuck in a loop, in the program started directly: the window offers "The page is not
responding" with Wait and Reload (a bar over the top of the page: the window's pixels, and
the bar's text and buttons in its accessibility tree); Reload (pressed for real) brings the page back, as often as the user asks, without
counting as the crashes that stop the reloading; and a page that comes out of its loop by
itself makes the offer go away."""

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


class FrameHungPageTest(harness.E2ETestCase):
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

    def test_reload_brings_a_hung_page_back_each_time(self):
        loads = [self.wait_for_report("show")["load"]]
        self.assertNotIn(("label", "The page is not responding"), self.showing())
        # As many ends within a minute as would stop the reloading, were they counted as crashes.
        for round in range(1, 4):
            with self.subTest(round=round):
                self.hang()
                shown = self.showing()
                for part in (("label", "The page is not responding"), ("push button", "Reload"),
                             ("push button", "Wait")):
                    self.assertIn(part, shown)
                frame_support.keys(self.x, self.window, "alt+r")  # the offer's "Reload"
                loads.append(self.wait_for_report("show", round + 1)["load"])
                harness.wait_until(lambda: not self.offered(), timeout=30, message="the offer to go")
        self.assertEqual(len(set(loads)), 4, "each Reload is a new document")
        self.assertEqual(len(self.wallet.requests_for("/")), 4)

    def test_the_offer_goes_when_the_page_recovers_by_itself(self):
        load = self.wait_for_report("show")["load"]
        self.seconds = 20  # ample beyond the engine's few seconds and the offer's grace
        self.hang()
        self.assertEqual(self.wait_for_report("out")["load"], load)
        harness.wait_until(lambda: not self.offered(), timeout=30, message="the offer to go")
        self.assertEqual(len(self.wallet.requests_for("/")), 1)


if __name__ == "__main__":
    harness.main()
