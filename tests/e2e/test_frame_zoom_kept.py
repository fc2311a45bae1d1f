"""The zoom the user chose is kept per site in the data directory: pressed for real
(xdotool) in the program started directly, 120 % is there again at the next start (as the
page's width in CSS pixels shows), and Ctrl+0 forgets it. A damaged or foreign file under the
zoom file's name gives 100 % and one line on standard error, and the program runs on."""

import os

import frame_support
import harness

PAGE = """<!doctype html><title>zoom</title><body style="margin:0"><script>
const report = (what) => fetch('/report?' + new URLSearchParams({ what, width: innerWidth }), { cache: 'no-store' });
addEventListener('pageshow', () => report('show'));
addEventListener('resize', () => report('width'));
</script>"""
ZOOM_FILE = "zoom"


class FrameZoomKeptTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.reports = frame_support.Reports()
        self.wallet = self.wallet_server({"/report": self.reports.handler})
        self.wallet.set_root(harness.html(PAGE))
        self.zoom_file = os.path.join(self.home.data_directory(), ZOOM_FILE)
        self.site = harness.e2e_wallet_url().rstrip("/")

    def start(self):
        """A start; the page's width as it first shows."""
        mark = self.reports.count()
        self.app = frame_support.launch_trusting_wallet(self, self.wallet)
        self.window = frame_support.wait_for_window(self.x, self.app)
        return int(self.reports.wait_for(lambda r: r["what"] == "show", "the page shown", mark)["width"])

    def close(self):
        frame_support.keys(self.x, self.window, "ctrl+q")
        self.assertEqual(self.app.wait(timeout=30), 0, self.app.stderr())

    def wait_for_width(self, width, mark):
        return self.reports.wait_for(lambda r: r["what"] == "width" and abs(int(r["width"]) - width) <= 1,
                                     "the width %d" % width, mark)

    def zoom_lines(self):
        return [line for line in self.app.stderr().splitlines() if "zoom" in line]

    def test_the_chosen_zoom_comes_back_at_the_next_start_and_ctrl_0_forgets_it(self):
        full = self.start()
        self.assertGreater(full, 1000)
        mark = self.reports.count()
        frame_support.keys(self.x, self.window, "ctrl+plus", "ctrl+plus")
        self.wait_for_width(round(full / 1.2), mark)
        self.close()
        with open(self.zoom_file) as f:
            self.assertEqual(f.read(), "talvo-zoom 1\n120 %s\n" % self.site)

        self.assertLessEqual(abs(self.start() - full / 1.2), 1, "the kept 120 %%: %r" % self.reports.items)
        self.assertEqual(self.zoom_lines(), [])
        mark = self.reports.count()
        frame_support.keys(self.x, self.window, "ctrl+0")
        self.wait_for_width(full, mark)
        self.close()
        with open(self.zoom_file) as f:
            self.assertEqual(f.read(), "talvo-zoom 1\n")
        self.assertEqual(self.start(), full, "forgotten: 100 %")

    def test_a_damaged_or_foreign_zoom_file_gives_100_percent_and_one_line(self):
        os.makedirs(self.home.data_directory(), exist_ok=True)
        elsewhere = self.home.path("elsewhere")
        with open(elsewhere, "w") as f:
            f.write("talvo-zoom 1\n200 %s\n" % self.site)
        cases = [
            ("garbage", lambda: open(self.zoom_file, "wb").write(os.urandom(4096) + b"\n")),
            ("a level out of bounds", lambda: open(self.zoom_file, "w").write("talvo-zoom 1\n999 %s\n" % self.site)),
            ("a symbolic link", lambda: os.symlink(elsewhere, self.zoom_file)),
        ]
        full = None
        for what, make in cases:
            with self.subTest(what):
                if os.path.lexists(self.zoom_file):
                    os.remove(self.zoom_file)
                make()
                width = self.start()
                full = full or width
                self.assertEqual(width, full)
                self.assertGreater(width, 1000)
                self.assertEqual(len(self.zoom_lines()), 1, self.app.stderr())
                self.assertIn(self.zoom_file, self.zoom_lines()[0])
                self.assertTrue(self.app.running())
                self.close()
        with open(elsewhere) as f:
            self.assertEqual(f.read(), "talvo-zoom 1\n200 %s\n" % self.site, "the link's target is untouched")


if __name__ == "__main__":
    harness.main()
