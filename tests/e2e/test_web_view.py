"""The web view: site data on disk, navigation and new windows, side buttons, the context menu,
the command scheme and the engine's load-error page. (The automation switch and the desktop's
colour scheme have suites of their own: test_web_view_automation, test_web_view_colour_scheme.)"""

import os
import signal
import stat
import unittest

import harness

COOKIE_PAGE = """<!doctype html><title>cookie</title>
<script>document.title = 'cookie:' + document.cookie;</script>"""

def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class DataDirectoryTest(harness.E2ETestCase):
    def test_created_with_private_mode_under_xdg_data_home(self):
        data_home = self.home.path("data")  # does not exist yet
        app = self.launch(env={"XDG_DATA_HOME": data_home})
        app.wait_for_window()
        directory = os.path.join(data_home, "com.talvo.wallet")
        harness.wait_until(lambda: os.path.isdir(directory), message=directory)
        # Both the directory and the missing parent made for it are the user's alone.
        self.assertEqual(mode(directory), 0o700)
        self.assertEqual(mode(data_home), 0o700)
        self.assertFalse(os.path.exists(self.home.data_directory()),
                         "nothing under HOME when XDG_DATA_HOME is usable")

    def test_relative_xdg_data_home_falls_back_to_home(self):
        app = self.launch(env={"XDG_DATA_HOME": "data"})  # started in self.home.root
        app.wait_for_window()
        harness.wait_until(lambda: os.path.isdir(self.home.data_directory()),
                           message=self.home.data_directory())
        self.assertEqual(mode(self.home.data_directory()), 0o700)
        self.assertFalse(os.path.exists(self.home.path("data")))

    def test_directory_that_cannot_be_created_stops_start_up(self):
        blocker = self.home.path("plain-file")
        with open(blocker, "w") as f:
            f.write("not a directory")
        app = self.launch(env={"XDG_DATA_HOME": blocker})
        status = app.wait(timeout=60)
        self.assertEqual(status, -signal.SIGABRT, app.stderr())
        self.assertIn("Failed to setup app: ", app.stderr())
        self.assertIn("Not a directory", app.stderr())
        self.assertEqual(self.x.search(pid=app.pid), [])

    def test_cookies_persist_between_starts(self):
        pages = self.page_server({
            "/set": harness.html(COOKIE_PAGE, headers={
                "Set-Cookie": "talvo_session=abc123; Max-Age=3600; Path=/"}),
            "/read": harness.html(COOKIE_PAGE),
        })
        data_home = self.home.path("data")
        env = {"XDG_DATA_HOME": data_home}
        cookie_file = os.path.join(data_home, "com.talvo.wallet", "cookies.sqlite")

        first = self.webdriver_session(env=env)
        first.navigate(pages.url("/set"))
        self.assertIn("talvo_session=abc123", first.title())
        harness.wait_until(lambda: os.path.exists(cookie_file), message=cookie_file)
        first.delete()

        second = self.webdriver_session(env=env)
        second.navigate(pages.url("/read"))
        self.assertEqual(second.title(), "cookie:talvo_session=abc123")
        self.assertEqual(pages.requests_for("/read")[-1].headers.get("cookie"),
                         "talvo_session=abc123")


class NavigationTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        self.other = self.page_server({
            "/elsewhere": harness.html("<!doctype html><title>elsewhere</title>")})
        self.pages = self.page_server({
            "/start": harness.html(
                "<!doctype html><title>start</title><style>a{display:block;font-size:40px}</style>"
                "<a id=blank target=_blank href='/popup'>new window</a>"
                "<a id=away href='%s'>other origin</a>"
                "<script>window.clicked = []; addEventListener('click', (e) => clicked.push(e.target.id));"
                "</script>" % self.other.url("/elsewhere")),
            "/popup": harness.html("<!doctype html><title>popup</title>"),
        })
        self.session = self.webdriver_session()
        self.window = self.program_window(self.session)
        self.session.navigate(self.pages.url("/start"))

    def click_element(self, element_id):
        x, y = self.session.execute(
            "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];", element_id)
        self.x.mouse_move(x, y, window=self.window)
        self.x.click(1)

    def assert_still_alone_on_start(self):
        # Any question to the program about a new window comes while the engine handles the
        # page's action, so it was settled before a later command of the page is answered. A
        # navigation of this view would have begun by then (the driver's URL waits for it to
        # end), and a window would have been mapped (the search asks the X server).
        self.session.later_command()
        self.assertEqual(self.session.current_url(), self.pages.url("/start"))
        self.assertEqual(len(self.session.window_handles()), 1)
        pids = self.session.browser_pids()
        self.assertEqual(sum(len(self.x.search(pid=p)) for p in pids), 1)
        self.assertEqual(self.pages.requests_for("/popup"), [])

    def test_window_open_opens_nothing(self):
        opened = self.session.execute("return window.open(arguments[0]) === null;",
                                      self.pages.url("/popup"))
        self.assertTrue(opened)
        self.assert_still_alone_on_start()

    def test_link_to_new_window_opens_no_window_of_its_own(self):
        self.click_element("blank")
        # (A page that went away took the click with it: the checks then say where it went.)
        self.session.wait_for_script("return location.pathname !== '/start' || clicked.includes('blank');",
                                     message="the click on the link")
        # The user's click asks whether the user's web browser should open it
        # (test_frame_web_links); answered no, nothing else is there.
        question = harness.wait_until(lambda: (self.x.search(name="Open Link") or [None])[0], timeout=30,
                                      message="the question about the link")
        self.x.run(["xdotool", "windowfocus", "--sync", str(question)])
        self.x.run(["xdotool", "key", "--clearmodifiers", "Escape"])
        harness.wait_until(lambda: not self.x.search(name="Open Link"), timeout=30, message="the question to close")
        self.assert_still_alone_on_start()

    def test_link_to_other_origin_navigates_main_window(self):
        self.click_element("away")
        harness.wait_until(lambda: self.session.current_url() == self.other.url("/elsewhere"),
                           message="navigation to the other origin")
        self.assertEqual(self.session.title(), "elsewhere")
        self.assertEqual(len(self.other.requests_for("/elsewhere")), 1)


SIDE_BUTTON_PAGE = """<!doctype html><title>%s</title>
<body style="margin:0;height:100vh"><div id=target style="width:100%%;height:100%%"></div>
<script>
window.seen = [];
for (const type of ['mousedown', 'mouseup']) {
  document.addEventListener(type, e => seen.push({type: e.type, button: e.button,
    buttons: e.buttons, clientX: e.clientX, clientY: e.clientY, pageX: e.pageX,
    target: e.target.id, bubbles: e.bubbles, cancelable: e.cancelable,
    composed: e.composed, detail: e.detail,
    at: [e.x, e.y, e.layerX, e.layerY, e.pageX, e.pageY], screen: [e.screenX, e.screenY],
    keys: {ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey}}));
}
</script>"""


class SideButtonTest(harness.E2ETestCase):
    def test_button_8_reaches_the_page_and_does_not_go_back(self):
        pages = self.page_server({"/one": harness.html(SIDE_BUTTON_PAGE % "one"),
                                  "/two": harness.html(SIDE_BUTTON_PAGE % "two")})
        session = self.webdriver_session()
        window = self.program_window(session)
        session.navigate(pages.url("/one"))
        session.navigate(pages.url("/two"))  # so that "back" would have somewhere to go
        self.x.mouse_move(200, 150, window=window)
        self.x.click(8)
        seen = session.wait_for_script("return seen.length >= 2 && seen;", message="side button events")
        down, up = seen[0], seen[1]
        self.assertEqual(down["type"], "mousedown")
        self.assertEqual(down["button"], 3)
        self.assertTrue(down["buttons"] & 8, down)
        self.assertEqual((down["clientX"], down["clientY"], down["pageX"]), (200, 150, 200))
        self.assertEqual(down["target"], "target")
        self.assertTrue(down["bubbles"] and down["cancelable"] and down["composed"], down)
        self.assertEqual(down["detail"], 1)
        self.assertEqual(up["type"], "mouseup")
        self.assertEqual(up["button"], 3)
        self.assertFalse(up["buttons"] & 8, up)

        # A native back navigation would begin while the engine handles the button. Pointer
        # motion after it reaches the page only once the button is handled, and the driver's
        # URL waits for a navigation that has begun.
        session.execute("window.moved = false; document.addEventListener('mousemove', () => { moved = true; });")
        self.x.mouse_move(220, 160, window=window)
        session.wait_for_script("return window.moved !== false;", message="pointer motion after the button")
        self.assertEqual(session.current_url(), pages.url("/two"))
        self.assertEqual(session.title(), "two")

    def test_button_9_is_dom_button_4_with_positions_and_modifiers(self):
        pages = self.page_server({"/": harness.html(SIDE_BUTTON_PAGE % "page")})
        session = self.webdriver_session()
        window = self.program_window(session)
        session.navigate(pages.url("/"))
        self.x.mouse_move(50, 60, window=window)
        geometry = self.x.geometry(window)
        none = {"ctrl": False, "shift": False, "alt": False, "meta": False}
        for key, flag in ((None, None), ("shift", "shift"), ("ctrl", "ctrl"), ("alt", "alt"),
                          ("super", "meta")):
            with self.subTest(key=key):
                session.execute("seen.length = 0;")
                if key:
                    self.x.run(["xdotool", "keydown", key])
                try:
                    self.x.click(9)
                finally:
                    if key:
                        self.x.run(["xdotool", "keyup", key])
                seen = session.wait_for_script("return seen.length >= 2 && seen;",
                                               message="side button events")
                self.assertEqual([(e["type"], e["button"]) for e in seen],
                                 [("mousedown", 4), ("mouseup", 4)])
                self.assertTrue(seen[0]["buttons"] & 16, seen[0])
                # Every position field is the pointer's place in the view; the screen
                # position adds the window's; exactly the held modifier comes through.
                for e in seen:
                    self.assertEqual(e["at"], [50, 60] * 3, e)
                    self.assertEqual(e["screen"], [geometry["x"] + 50, geometry["y"] + 60], e)
                    self.assertEqual(e["keys"], dict(none, **({flag: True} if flag else {})), e)


class ContextMenuTest(harness.E2ETestCase):
    def test_right_click_menu_ends_with_reload_not_an_inspector_entry(self):
        # The engine's default page menu is Back, Forward, Reload; with developer tools on it
        # would end with "Inspect Element" after them. Up in a freshly opened menu selects
        # its last entry: activating it must reload the page, and open nothing else.
        pages = self.page_server({"/menu": harness.html(
            "<!doctype html><title>menu</title><body style='margin:0;height:100vh'>")})
        session = self.webdriver_session()
        window = self.program_window(session)
        session.navigate(pages.url("/menu"))
        (pid,) = session.browser_pids()
        self.assertEqual(self.x.search(pid=pid), [window])

        self.x.mouse_move(300, 300, window=window)
        self.x.click(3)
        menu = harness.wait_until(lambda: [w for w in self.x.search(pid=pid) if w != window],
                                  message="the context menu")
        self.assertTrue(menu)
        self.x.key("Up")
        self.x.key("Return")
        pages.wait_for_request("/menu", count=2)
        harness.wait_until(lambda: session.execute(
            "return document.readyState === 'complete' && "
            "performance.getEntriesByType('navigation')[0].type;") == "reload",
            message="the page reloaded from the menu")
        self.assertEqual(session.current_url(), pages.url("/menu"))
        harness.wait_until(lambda: self.x.search(pid=pid) == [window],
                           message="the menu closed and no other window opened")
        # The activated entry has done its work (the reload has ended), so whatever the
        # activation opened has been mapped; ask the X server once more after frames of the
        # reloaded page.
        session.painted_frames()
        self.assertEqual(self.x.search(pid=pid), [window])


class CustomSchemeTest(harness.E2ETestCase):
    def test_main_view_reaches_the_command_scheme(self):
        # An unregistered scheme would leave the engine's "can't be shown" page on
        # about:blank instead of the scheme's own answer.
        session = self.webdriver_session()
        session.navigate("ipc://localhost/probe")
        session.wait_for_script("return location.href === 'ipc://localhost/probe';",
                                message="the command scheme's answer")
        self.assertNotIn("can\u2019t be shown",
                         session.execute("return document.documentElement.textContent;"))


class LoadErrorTest(harness.E2ETestCase):
    def test_unreachable_wallet_shows_the_engines_error_page(self):
        # The product build's wallet address cannot be reached from this machine.
        session = self.webdriver_session(binary_path=harness.binary())
        text = session.wait_for_script(
            "return document.body && document.body.textContent.indexOf('wallet.talvo.app') >= 0"
            " && document.body.textContent;", timeout=60, message="the load-error page")
        self.assertEqual(session.current_url(), harness.PRODUCT_WALLET_URL)
        self.assertNotIn("TALVO", text)  # not a page of ours


if __name__ == "__main__":
    unittest.main(verbosity=2)
