"""Ctrl+Q and Ctrl+W, pressed for real (xdotool) in the program started directly, end it as
its close button does (status 0); a page that prevents them keeps them; Ctrl+P opens the
engine's print dialog over the window, and the page goes on once it is closed."""

import json

import frame_support
import harness

# Reports each load and each key it sees; the keys in `keep` it prevents.
PAGE = """<!doctype html><title>close</title><body style="margin:0;height:100vh"><script>
const load = Math.random().toString(36).slice(2);
const keep = %s;
const report = (what, key) => fetch('/report?' + new URLSearchParams({ what, load, key: key || '' }),
                                   { cache: 'no-store' });
addEventListener('pageshow', () => report('show'));
addEventListener('keydown', (e) => {
  const name = (e.ctrlKey ? 'ctrl+' : '') + e.key;
  if (keep.includes(name)) e.preventDefault();
  report('key', name);
});
</script>"""
PRINT_DIALOG_TITLE = "Print"  # GTK's own, in the English the tests run in


class FrameCloseAndPrintTest(harness.E2ETestCase):
    def start(self, keep=()):
        self.reports = frame_support.Reports()
        self.wallet = self.wallet_server({"/report": self.reports.handler})
        self.wallet.set_root(harness.html(PAGE % json.dumps(list(keep))))
        self.app = frame_support.launch_trusting_wallet(self, self.wallet)
        self.window = frame_support.wait_for_window(self.x, self.app)
        self.wait_for(lambda r: r["what"] == "show", "the page")

    def wait_for(self, predicate, what, after=0):
        return self.reports.wait_for(predicate, what, after)

    def closes(self, key):
        self.start()
        frame_support.keys(self.x, self.window, key)
        self.assertEqual(self.app.wait(timeout=30), 0, self.app.stderr())
        self.assertEqual(self.x.search(name=harness.WINDOW_TITLE), [])

    def test_ctrl_q_ends_the_program_with_status_0(self):
        self.closes("ctrl+q")

    def test_ctrl_w_ends_the_program_with_status_0(self):
        self.closes("ctrl+w")

    def test_a_page_that_prevents_ctrl_q_and_ctrl_w_keeps_them(self):
        self.start(keep=["ctrl+q", "ctrl+w"])
        first = self.wait_for(lambda r: r["what"] == "show", "the page")
        mark = self.reports.count()
        frame_support.keys(self.x, self.window, "ctrl+q", "ctrl+w", "F5")
        # F5 is not kept: the reload is the positive sign that both keys before it had their turn.
        self.wait_for(lambda r: r["what"] == "show" and r["load"] != first["load"], "the reload", mark)
        seen = [r["key"] for r in self.reports.items[mark:] if r["what"] == "key" and r["key"] != "ctrl+Control"]
        self.assertEqual(seen[:2], ["ctrl+q", "ctrl+w"])
        self.assertTrue(self.app.running(), self.app.stderr())
        self.assertEqual(len(self.x.search(name=harness.WINDOW_TITLE)), 1)

    def test_ctrl_p_shows_the_print_dialog(self):
        self.start()
        frame_support.keys(self.x, self.window, "ctrl+p")
        dialog = harness.wait_until(lambda: (self.x.search(name=PRINT_DIALOG_TITLE) or [None])[0], timeout=30,
                                    message="the print dialog")
        self.assertTrue(self.app.running())
        self.assertEqual(self.x.wm_name(dialog), PRINT_DIALOG_TITLE)
        # Closed (Escape: Cancel), the page is the same document and still answers keys.
        frame_support.keys(self.x, dialog, "Escape")
        harness.wait_until(lambda: not self.x.search(name=PRINT_DIALOG_TITLE), timeout=30,
                           message="the dialog to close")
        mark = self.reports.count()
        frame_support.keys(self.x, self.window, "x")
        self.wait_for(lambda r: r["what"] == "key" and r["key"] == "x", "a key after the dialog", mark)
        self.assertEqual(len(self.wallet.requests_for("/")), 1)


if __name__ == "__main__":
    harness.main()
