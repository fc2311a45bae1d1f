"""One program per profile. A second start on the same session bus hands over to the running
program, which presents its window; without a bus the data-directory lock ends the second start
with one line. A program killed outright leaves no lock behind.

The first program runs under WebDriver so its page can be read; every second start is started
directly, as a launcher or a terminal would."""

import os
import signal

import harness

# Each load of the page gets an id of its own: the same id later is the same document.
PAGE = ("<!doctype html><title>first</title>"
        "<script>window.loadId = Math.random().toString(36).slice(2);</script>")


class SecondStartTest(harness.E2ETestCase):
    def start_first(self, env=None):
        self.pages = self.page_server({"/": harness.html(PAGE)})
        session = self.webdriver_session(env=env)
        session.navigate(self.pages.url("/"))
        return session, session.execute("return window.loadId"), self.program_window(session)

    def assert_first_untouched(self, session, load, window):
        self.assertEqual(self.x.search(name=harness.WINDOW_TITLE), [window])
        self.assertEqual(session.execute("return window.loadId"), load)
        self.assertEqual(len(self.pages.requests_for("/")), 1)

    def test_with_a_session_bus_the_second_start_hands_over(self):
        bus = self.session_bus()
        session, load, window = self.start_first(bus.env())
        # Out of sight and without focus, as a minimised window is.
        self.x.run(["xdotool", "windowunmap", "--sync", str(window)])
        harness.wait_until(lambda: not session.execute("return document.hasFocus()"), message="focus gone")

        second = self.launch(env=bus.env())
        self.assertEqual(second.wait(timeout=30), 0, second.stderr())
        self.assertEqual(second.stderr(), "")
        # The running program shows its window again, with the keyboard focus in its page.
        harness.wait_until(lambda: self.x.geometry(window)["map_state"] == "IsViewable", message="the window shown")
        harness.wait_until(lambda: self.x.run(["xdotool", "getwindowfocus"], check=False).strip() == str(window),
                           message="the window focused")
        self.assertTrue(session.execute("return document.hasFocus()"))
        self.assert_first_untouched(session, load, window)

    def test_without_a_bus_the_second_start_ends_with_its_message(self):
        session, load, window = self.start_first()
        second = self.launch()
        self.assertEqual(second.wait(timeout=60), 1, second.stderr())
        lines = second.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("already running", lines[0])
        self.assertIn(self.home.data_directory(), lines[0])
        self.assert_first_untouched(session, load, window)

    def test_after_sigkill_the_next_start_takes_the_lock(self):
        first = self.launch()
        first.wait_for_window()
        os.kill(first.pid, signal.SIGKILL)
        self.assertEqual(first.wait(timeout=30), -signal.SIGKILL)

        # The next start runs (the kernel dropped the lock with the process) and holds the
        # lock in turn: a start after it is the one refused.
        session, load, window = self.start_first()
        third = self.launch()
        self.assertEqual(third.wait(timeout=60), 1, third.stderr())
        self.assert_first_untouched(session, load, window)


if __name__ == "__main__":
    harness.main()
