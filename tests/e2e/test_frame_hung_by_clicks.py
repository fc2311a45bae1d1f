"""A page that loops while the user only clicks (the engine's own flag never rises: it waits
on input for that), in the program started directly with real clicks (xdotool): the window
notices that the page's thread no longer answers and offers "The page is not responding"
within 10 s of the click; Wait hides the offer until the page still does not answer a while
later; Reload brings the page back. While the page's own dialog (alert) is up, its thread
waits by design: no offer however long the user takes."""

import time

import frame_support
import harness

# A click anywhere runs the page's thread in a loop for ever, or opens an alert, as the
# stand-in's /mode says.
PAGE = """<!doctype html><title>hung</title><body style="margin:0;height:100vh;background:#22aa66"><script>
const load = Math.random().toString(36).slice(2);
const report = (what) => fetch('/report?' + new URLSearchParams({ what, load }), { cache: 'no-store' });
addEventListener('pageshow', () => report('show'));
addEventListener('click', async () => {
  const mode = await (await fetch('/mode', { cache: 'no-store' })).text();
  if (mode === 'alert') { alert('a dialog of the page'); report('alert closed'); return; }
  report('looping');
  setTimeout(() => { for (;;) {} }, 100);  // the report first
});
</script>"""
OFFER_WITHIN = 10  # seconds from the click


class FrameHungByClicksTest(harness.E2ETestCase):
    def start(self, mode="loop"):
        self.reports = frame_support.Reports()
        self.wallet = self.wallet_server({"/report": self.reports.handler,
                                          "/mode": lambda req: (200, {"Content-Type": "text/plain"}, mode)})
        self.wallet.set_root(harness.html(PAGE))
        self.a11y = self.accessibility()
        self.app = frame_support.launch_trusting_wallet(self, self.wallet, env=self.a11y.env())
        self.window = frame_support.wait_for_window(self.x, self.app)
        self.geometry = self.x.geometry(self.window)
        return self.reports.wait_for(lambda r: r["what"] == "show", "the page")

    def offered(self):
        """The offer's text is showing, by the program's own accessibility tree (not the page's:
        a looping page answers no one; and the page's dialog darkens the whole view, so pixels
        would not tell)."""
        return any(n["showing"] and (n["role"], n["name"]) == ("label", "The page is not responding")
                   for n in self.a11y.tree(self.app.pid, own=True))

    def click(self):
        self.x.mouse_move(self.geometry["width"] // 2, self.geometry["height"] // 2, window=self.window)
        self.x.click(1)

    def test_a_page_looping_after_a_click_gets_the_offer_and_reload_brings_it_back(self):
        first = self.start()
        mark = self.reports.count()
        self.click()
        clicked = time.monotonic()
        self.reports.wait_for(lambda r: r["what"] == "looping", "the page in its loop", mark)
        harness.wait_until(self.offered, timeout=OFFER_WITHIN - (time.monotonic() - clicked), interval=0.2,
                           message="the offer within %d s of the click" % OFFER_WITHIN)

        # Wait: the offer goes, and comes back while the page still loops.
        frame_support.keys(self.x, self.window, "alt+w")
        harness.wait_until(lambda: not self.offered(), timeout=10, message="the offer to go on Wait")
        harness.wait_until(self.offered, timeout=30, message="the offer back")

        mark = self.reports.count()
        frame_support.keys(self.x, self.window, "alt+r")  # Reload
        shown = self.reports.wait_for(lambda r: r["what"] == "show", "the page again", mark)
        self.assertNotEqual(shown["load"], first["load"])
        harness.wait_until(lambda: not self.offered(), timeout=30, message="the offer gone after Reload")
        self.assertEqual(len(self.wallet.requests_for("/")), 2)

    def test_no_offer_while_the_pages_own_dialog_is_up(self):
        self.start(mode="alert")
        # The page opens an alert on the click; its thread waits until it is closed.
        self.click()
        deadline = time.monotonic() + OFFER_WITHIN + 2
        while time.monotonic() < deadline:
            self.assertFalse(self.offered(), "an offer over the page's own dialog")
            time.sleep(0.5)
        mark = self.reports.count()
        frame_support.keys(self.x, self.window, "Return")  # the alert's OK
        self.reports.wait_for(lambda r: r["what"] == "alert closed", "the dialog closed", mark)
        self.assertFalse(self.offered())


if __name__ == "__main__":
    harness.main()
