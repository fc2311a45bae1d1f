"""Web links that ask for a new window go to the user's web browser, after the question, with
real input (xdotool) on the program started directly: a link with a new-window target,
window.open from a click and the context menu's "Open Link in New Window" each reach a
stand-in browser (a desktop file of the test's own, the default handler of http and https
addresses; there is no portal) with exactly the address, only once the user said yes; the
wallet stays on its document and no window of the program's opens. A window.open of the
page's script alone opens nothing and asks nothing."""

import os
import stat
import frame_support
import harness

BLANK = "https://explorer.talvo.example/tx/0x1f?a=1&b=%C3%A4"
OPENED = "https://explorer.talvo.example/address/0x2e"
MENU = "https://explorer.talvo.example/block/3#top"
SCRIPTED = "https://explorer.talvo.example/scripted"
# Three quarters of the page: the link with a target, the button that opens a window, the
# link for the context menu. The document reports its id (one per load) for every key and
# what window.open gave it.
PAGE = """<!doctype html><title>web links</title><body style="margin:0">
<a href="%s" target="_blank" style="position:fixed;left:0;top:0;width:50%%;height:50%%">explorer</a>
<button style="position:fixed;left:50%%;top:0;width:50%%;height:50%%"
        onclick="report('clicked-open-' + (window.open('%s') === null))">open</button>
<a href="%s" style="position:fixed;left:0;top:50%%;width:50%%;height:50%%">menu</a>
<script>
const load = Math.random().toString(36).slice(2);
const report = (what) => fetch('/report?what=' + what + '&load=' + load, { cache: 'no-store' });
addEventListener('keydown', (e) => report('key-' + e.key));
addEventListener('load', () => setTimeout(() => report('scripted-open-' + (window.open('%s') === null)), 200));
</script>""" % (BLANK, OPENED, MENU, SCRIPTED)
BROWSER_DESKTOP = "talvo-test-browser.desktop"


class FrameWebLinksTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.opened_file = self.home.path("browser-opened")
        self.install_stand_in_browser()
        self.reports = frame_support.Reports()
        self.wallet = self.wallet_server({"/report": self.reports.handler})
        self.wallet.set_root(harness.html(PAGE))
        self.app = frame_support.launch_trusting_wallet(self, self.wallet)
        self.window = frame_support.wait_for_window(self.x, self.app)
        self.geometry = self.x.geometry(self.window)
        self.load = self.wait_for_report("scripted-open-true")["load"]

    def install_stand_in_browser(self):
        script = self.home.path("browser.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened_file)
        os.chmod(script, stat.S_IRWXU)
        applications = os.path.join(self.home.data, "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, BROWSER_DESKTOP), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Stand-in Browser\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
        os.makedirs(self.home.config)
        with open(os.path.join(self.home.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=%s\nx-scheme-handler/https=%s\n"
                    % (BROWSER_DESKTOP, BROWSER_DESKTOP))

    def browser_opened(self):
        try:
            with open(self.opened_file) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_report(self, what):
        return self.reports.wait_for(lambda r: r["what"] == what, "the page's report %r" % what)

    def point(self, left, top):
        self.x.mouse_move(int(self.geometry["width"] * left), int(self.geometry["height"] * top), window=self.window)

    def click_link(self):
        self.point(0.25, 0.25)
        self.x.click(1)

    def click_open_button(self):
        self.point(0.75, 0.25)
        self.x.click(1)

    def choose_from_context_menu(self):
        # The engine's menu for a link: "Open Link", then "Open Link in New Window".
        self.point(0.25, 0.75)
        self.x.click(3)
        harness.wait_until(lambda: len(self.visible_windows()) > len(self.windows_before), timeout=30,
                           message="the context menu")
        self.x.run(["xdotool", "key", "Down", "Down", "Return"])

    def visible_windows(self):
        """Every mapped window with a class, the menu's too (it has no name)."""
        out = self.x.run(["xdotool", "search", "--onlyvisible", "--class", "."], check=False)
        return out.split()

    def test_each_way_reaches_the_browser_after_the_question_and_the_wallet_stays(self):
        # The page's own window.open at load asked nothing and opened nothing.
        self.assertEqual(self.x.search(name=frame_support.LINK_QUESTION), [])
        ways = [("a link with a new-window target", self.click_link, BLANK, "alt+o"),
                ("window.open from a click", self.click_open_button, OPENED, "alt+o"),
                ("the same, answered no", self.click_open_button, None, "Escape"),
                ("the context menu's Open Link in New Window", self.choose_from_context_menu, MENU, "alt+o")]
        expected = []
        for what, act, address, answer in ways:
            with self.subTest(what):
                self.windows_before = self.visible_windows()
                act()
                frame_support.wait_for_window(self.x, self.app, frame_support.LINK_QUESTION)
                self.assertEqual(self.browser_opened(), expected, "opened before the answer")
                frame_support.answer_link_question(self.x, self.app, [answer])
                frame_support.wait_for_no_link_question(self.x)
                if address:
                    expected.append(address)
                harness.wait_until(lambda: self.browser_opened() == expected, timeout=30,
                                   message="the browser to get %r (got %r)" % (expected, self.browser_opened()))
        self.assertEqual(self.wait_for_report("clicked-open-true")["load"], self.load)
        # The wallet is still on its first document, and typing reaches it.
        frame_support.keys(self.x, self.window, "q")
        self.assertEqual(self.wait_for_report("key-q")["load"], self.load)
        self.assertEqual(len(self.wallet.requests_for("/")), 1)
        self.assertEqual(self.browser_opened(), [BLANK, OPENED, MENU])
        self.assertNotIn(SCRIPTED, self.browser_opened())


if __name__ == "__main__":
    harness.main()
