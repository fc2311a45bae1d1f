"""Links to other applications, clicked for real (xdotool) in the program started directly:
the wallet stays where it is and the program's own dialog asks; yes hands the link to the
desktop's OpenURI portal (a stand-in on a private session bus), no keeps the wallet, and a
navigation without the user's gesture or to a local file asks nothing and opens nothing."""

import frame_support
import harness

DIALOG_TITLE = frame_support.LINK_QUESTION
# Four links, each a quarter of the view high. The document reports its id (one per load)
# when shown and for every key, and navigates by script, without a gesture, once loaded.
LINKS = ["mailto:support@talvo.example?subject=Hello", "bitcoin:bc1qexample?amount=0.5",
         "web+wallet:pay?to=alice", "file:///etc/hostname"]
SCRIPTED = "bitcoin:scripted-without-a-click"
PAGE = """<!doctype html><title>links</title><body style="margin:0">%s<script>
const load = Math.random().toString(36).slice(2);
const report = (what) => fetch('/report?what=' + what + '&load=' + load, { cache: 'no-store' });
addEventListener('pageshow', () => report('show'));
addEventListener('keydown', (e) => report('key-' + e.key));
addEventListener('load', () => { location.href = '%s'; report('scripted'); });
</script>""" % ("".join('<a href="%s" style="position:fixed;left:0;width:100%%;top:%d%%;height:25%%">%s</a>'
                        % (href, 25 * i, href) for i, href in enumerate(LINKS)), SCRIPTED)


class FrameLinksTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.reports = frame_support.Reports()
        self.wallet = self.wallet_server({"/report": self.reports.handler})
        self.wallet.set_root(harness.html(PAGE))
        bus = self.session_bus()
        self.portal = frame_support.OpenUriPortal(self, bus)
        self.app = frame_support.launch_trusting_wallet(self, self.wallet, env=bus.env())
        self.window = frame_support.wait_for_window(self.x, self.app)
        self.geometry = self.x.geometry(self.window)
        self.load = self.wait_for_report("scripted")["load"]

    def wait_for_report(self, what):
        return self.reports.wait_for(lambda r: r["what"] == what, "the page's report %r" % what)

    def click_link(self, index):
        height = self.geometry["height"]
        self.x.mouse_move(self.geometry["width"] // 2, height * index // 4 + height // 8, window=self.window)
        self.x.click(1)

    def answer(self, keys):
        frame_support.answer_link_question(self.x, self.app, [keys])
        frame_support.wait_for_no_link_question(self.x)

    def assert_wallet_stayed(self, key):
        """A key typed into the page reaches the document that was there from the start."""
        frame_support.keys(self.x, self.window, key)
        self.assertEqual(self.wait_for_report("key-" + key)["load"], self.load)
        self.assertEqual(len(self.wallet.requests_for("/")), 1)

    def test_yes_opens_the_link_with_the_desktop_and_no_keeps_the_wallet(self):
        cases = [  # link, answer, whether it is opened
            (0, "alt+o", True),    # "Open Link"
            (1, "Escape", False),  # the dialog closed
            (2, "Return", False),  # the default answer is no
            (2, "alt+o", True)]
        expected = []
        for index, keys, opened in cases:
            with self.subTest(link=LINKS[index], answer=keys):
                self.click_link(index)
                self.answer(keys)
                if opened:
                    expected.append(LINKS[index])
                    harness.wait_until(lambda: self.portal.opened() == expected, timeout=30,
                                       message="the portal to get %r (got %r)" % (expected, self.portal.opened()))
        self.assertEqual(self.portal.opened(), expected)
        self.assert_wallet_stayed("q")

    def test_a_scripted_navigation_and_a_file_link_ask_nothing(self):
        # The page's own navigation at load (no gesture) was reported before setUp ended; the
        # file link is clicked. Then a click on a mail link: had either asked, a dialog would
        # be open and this one refused (one at a time), or the first answer would open it.
        self.click_link(3)
        self.click_link(0)
        self.answer("alt+o")
        harness.wait_until(lambda: self.portal.opened(), timeout=30, message="the portal to be asked")
        self.assertEqual(self.portal.opened(), [LINKS[0]])
        self.assertEqual(self.x.search(name=DIALOG_TITLE), [])
        self.assert_wallet_stayed("w")


if __name__ == "__main__":
    harness.main()
