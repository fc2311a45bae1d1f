"""The question before a link leaves the program cannot be clicked through, with real input
(xdotool) on the program started directly: a press or key that comes before its buttons
answer (one second after it has the focus) opens nothing, arrows and Tab move the focus, but
space and Return act only after that second, and Escape and Return before it cancel; a frame
of another site is named as an embedded frame, a sandboxed frame without popups or top
navigation gets no question; a 3,000-character scheme leaves the question inside the screen.
What the question says and where its buttons are is read from its accessibility tree."""

import time

import frame_support
import harness

TITLE = frame_support.LINK_QUESTION
MAIL = "mailto:guard@talvo.example"
FRAME_MAIL = "mailto:frame@talvo.example"
FRAME_WEB = "https://explorer.talvo.example/tx/from-frame"
LONG_SCHEME = "x" * 3000
LONG = LONG_SCHEME + ":payload"
# Another site's frame: the wallet stand-in under the other name its certificate has.
FRAME_URL = "https://localhost:48443/frame"
FRAME_ORIGIN = "https://localhost:48443"
FRAME = """<!doctype html><body style="margin:0">
<a href="%s" style="position:fixed;left:0;top:0;width:100%%;height:50%%">mail</a>
<a href="%s" target="_blank" style="position:fixed;left:0;top:50%%;width:100%%;height:50%%">web</a>
<script>addEventListener('load', () => fetch('/frame-shown'))</script>""" % (FRAME_MAIL, FRAME_WEB)
# The page's own link over the top three quarters, under where the question shows its buttons;
# below it another site's frame, the same frame sandboxed, and a link with a long scheme.
PAGE = """<!doctype html><title>guard</title><body style="margin:0">
<a href="%s" style="position:fixed;left:0;top:0;width:100%%;height:75%%">mail</a>
<iframe src="%s" style="position:fixed;left:0;top:75%%;width:33%%;height:25%%;border:0"></iframe>
<iframe sandbox="allow-scripts" src="%s"
        style="position:fixed;left:33%%;top:75%%;width:33%%;height:25%%;border:0"></iframe>
<a href="%s" style="position:fixed;left:66%%;top:75%%;width:34%%;height:25%%">long</a>
<script>
const load = Math.random().toString(36).slice(2);
addEventListener('keydown', (e) => fetch('/report?what=key-' + e.key + '&load=' + load, { cache: 'no-store' }));
</script>""" % (MAIL, FRAME_URL, FRAME_URL, LONG)
NOT_OFFERED = "TALVO Wallet: a link was not offered"
# The test's X screen (harness.Xvfb's default size).
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080


class FrameLinksGuardTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.wallet = self.wallet_server({"/frame": harness.html(FRAME),
                                          "/frame-shown": lambda req: (200, {"Content-Type": "text/plain"}, "ok"),
                                          "/report": lambda req: (200, {"Content-Type": "text/plain"}, "ok")})
        self.wallet.set_root(harness.html(PAGE))
        self.bus = self.session_bus()
        self.a11y = self.accessibility(self.bus)
        self.portal = frame_support.OpenUriPortal(self, self.bus)
        self.app = frame_support.launch_trusting_wallet(self, self.wallet, env=self.a11y.env())
        self.window = frame_support.wait_for_window(self.x, self.app)
        self.geometry = self.x.geometry(self.window)
        # Both frames are shown (the sandboxed one runs scripts too) before anything is clicked.
        self.wallet.wait_for_request("/frame-shown", count=2, timeout=30)

    # -- input

    def click_at(self, left, top):
        """A click at a share of the view's width and height."""
        self.x.mouse_move(int(self.geometry["width"] * left), int(self.geometry["height"] * top), window=self.window)
        self.x.click(1)

    def question(self):
        try:
            return frame_support.wait_for_window(self.x, self.app, TITLE)
        except TimeoutError as e:
            raise AssertionError("%s; the program's standard error:\n%s" % (e, self.app.stderr()))

    def node(self, what, contains=None, **match):
        """The first of the program's own objects that matches (and whose text holds `contains`)."""
        def find():
            return next((n for n in self.a11y.tree(self.app.proc.pid, own=True)
                         if self.a11y.matches(n, **match) and (contains is None or contains in (n.get("text") or ""))),
                        None)
        return harness.wait_until(find, timeout=30, interval=0.5, message=what)

    def open_button(self):
        return self.node("the question's Open Link button", role="push button", name="Open Link")

    def assert_still_asking(self):
        """The question is there after its buttons answer, and nothing was opened."""
        time.sleep(frame_support.LINK_QUESTION_ARMED)
        self.assertTrue(self.x.search(name=TITLE), "the question closed")
        self.assertEqual(self.portal.opened(), [])

    def wait_opened(self, expected):
        harness.wait_until(lambda: self.portal.opened() == expected, timeout=30,
                           message="the portal to get %r (got %r)" % (expected, self.portal.opened()))

    # -- the tests

    def test_a_press_before_the_buttons_answer_opens_nothing(self):
        self.click_at(0.5, 0.3)
        self.question()
        button = self.open_button()
        spot = (button["x"] + button["width"] // 2, button["y"] + button["height"] // 2)
        # The spot is over the page's own link, as a page that wants the question clicked
        # through would place it.
        self.assertLess(spot[1] - self.geometry["y"], self.geometry["height"] * 0.75)
        frame_support.answer_link_question(self.x, self.app, ["Escape"], early=True)
        frame_support.wait_for_no_link_question(self.x)

        # A double-click: the first click asks, the second press comes on the question's button.
        self.x.mouse_move(*spot)
        self.x.run(["xdotool", "click", "--repeat", "2", "--delay", "350", "1"])
        self.question()
        self.assert_still_asking()
        frame_support.answer_link_question(self.x, self.app, ["Escape"])
        frame_support.wait_for_no_link_question(self.x)

        # A press as soon as the question shows, then one after the wait on the same spot.
        self.x.click(1)
        self.question()
        self.x.click(1)
        self.assert_still_asking()
        self.x.click(1)
        self.wait_opened([MAIL])
        frame_support.wait_for_no_link_question(self.x)

    def test_keys_move_the_focus_but_answer_only_after_the_wait(self):
        cases = [  # keys before the buttons answer, keys after, whether the link opens
            (["Tab", "space"], ["Escape"], False),
            (["Right", "space"], ["Return"], True),   # the focus moved to Open before, Return after
            (["Right", "Return"], [], False),          # Return before the wait is Cancel
            (["Escape"], [], False),
            ([], ["Tab", "space"], True),
            ([], ["Return"], False),                   # the default answer is no
        ]
        expected = []
        for early, late, opens in cases:
            with self.subTest(early=early, late=late):
                self.click_at(0.5, 0.3)
                frame_support.answer_link_question(self.x, self.app, early, early=True)
                if late:
                    self.assertTrue(self.x.search(name=TITLE), "the question closed early")
                    frame_support.answer_link_question(self.x, self.app, late)
                frame_support.wait_for_no_link_question(self.x)
                if opens:
                    expected.append(MAIL)
                    self.wait_opened(expected)
                self.assertEqual(self.portal.opened(), expected)

    def test_another_sites_frame_is_named_and_a_sandboxed_frame_asks_nothing(self):
        for top, link, words in ((0.8, FRAME_MAIL, "another application"), (0.95, FRAME_WEB, "web browser")):
            with self.subTest(link=link):
                self.click_at(0.16, top)
                self.question()
                self.node("the question naming the frame", contains="embedded frame (%s)" % FRAME_ORIGIN)
                self.node("the question saying where it opens", contains=words)
                frame_support.answer_link_question(self.x, self.app, ["alt+o"])
                frame_support.wait_for_no_link_question(self.x)
        self.wait_opened([FRAME_MAIL, FRAME_WEB])

        # The sandboxed frame's mail link: the program says it offered nothing.
        self.click_at(0.5, 0.8)
        harness.wait_until(lambda: NOT_OFFERED in self.app.stderr(), timeout=30, message="the line of the refusal")
        self.assertEqual(self.x.search(name=TITLE), [])
        # Its link to a new window: the engine keeps it from asking for one. Then the page's
        # own link asks, as the page: no question was open and none asked for the frame.
        self.click_at(0.5, 0.95)
        self.click_at(0.5, 0.3)
        self.question()
        self.node("the question of the page", contains="The page links to a “mailto” address")
        frame_support.answer_link_question(self.x, self.app, ["Escape"])
        frame_support.wait_for_no_link_question(self.x)
        self.assertEqual(self.portal.opened(), [FRAME_MAIL, FRAME_WEB])
        self.assertEqual(self.app.stderr().count(NOT_OFFERED), 1)

    def test_a_long_scheme_leaves_the_question_inside_the_screen(self):
        self.click_at(0.83, 0.9)
        dialog = self.question()
        self.node("the shortened address", contains="\u2026")
        box = self.x.geometry(dialog)
        button = self.open_button()
        for what, b in (("question", box), ("Open button", button)):
            self.assertGreaterEqual(b["x"], 0, what)
            self.assertGreaterEqual(b["y"], 0, what)
            self.assertLessEqual(b["x"] + b["width"], SCREEN_WIDTH, what)
            self.assertLessEqual(b["y"] + b["height"], SCREEN_HEIGHT, what)
        self.assertLess(box["width"], SCREEN_WIDTH // 2)
        frame_support.answer_link_question(self.x, self.app, ["alt+o"])
        self.wait_opened([LONG])


if __name__ == "__main__":
    harness.main()
