"""One program per profile. A second start on the same session bus hands over to the running
program, which presents its window; without a bus the data-directory lock ends the second start
with one line. A program killed outright leaves no lock behind. A hand-over that reaches no
program of ours that brings its window forward (a squatter on the bus name, a program that does
not answer, one on another profile) ends the start with one line and status 1.

The first program runs under WebDriver so its page can be read; every second start is started
directly, as a launcher or a terminal would."""

import os
import signal
import subprocess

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

    def test_a_lock_that_is_not_a_file_of_the_users_ends_the_start(self):
        # The running program holds its lock; a local process puts something else in its
        # place, which a second start would lock on its own.
        session, load, window = self.start_first()
        lock = os.path.join(self.home.data_directory(), "lock")
        decoy = self.home.path("decoy")
        open(decoy, "w").close()
        for what, make, reason in (("a link", lambda: os.symlink(decoy, lock), "symbolic link"),
                                   ("a directory", lambda: os.mkdir(lock), "is a directory")):
            with self.subTest(what):
                os.rename(lock, lock + ".held")
                make()
                second = self.launch()
                self.assertEqual(second.wait(timeout=60), 1, second.stderr())
                lines = second.stderr().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(lock, lines[0])
                self.assertIn(reason, lines[0])
                self.assert_first_untouched(session, load, window)
                (os.rmdir if os.path.isdir(lock) and not os.path.islink(lock) else os.unlink)(lock)
                os.rename(lock + ".held", lock)
        self.assertEqual(os.path.getsize(decoy), 0)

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


class Squatter:
    """tools/bus_squatter on a bus: owns the program's name first and answers as it is told."""

    def __init__(self, bus, mode):
        env = dict(os.environ)
        env.update(bus.env())
        self.proc = subprocess.Popen([harness.tool("bus_squatter"), "com.talvo.wallet", mode], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     start_new_session=True)
        line = self.proc.stdout.readline().strip()
        if line != "ready":
            self.proc.kill()
            raise RuntimeError("bus_squatter did not start (%r)" % line)

    def calls(self):
        """Ends the squatter; the calls it got."""
        out, _ = self.proc.communicate(input="", timeout=10)
        return [l for l in out.splitlines() if l.startswith("called ")]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class HandOverRefusedTest(harness.E2ETestCase):
    def assert_refused(self, start, *words):
        self.assertEqual(start.wait(timeout=60), 1, start.stderr())
        lines = start.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        for word in words:
            self.assertIn(word, lines[0])
        return lines[0]

    def test_a_process_squatting_on_the_bus_name_gets_no_hand_over(self):
        # One answers the toolkit's Activate alone (the start used to abort on it), one
        # imitates everything a running program answers, this program's own method too.
        for mode in ("activate", "imitate"):
            with self.subTest(mode):
                bus = self.session_bus()
                squatter = Squatter(bus, mode)
                self.addCleanup(squatter.close)
                start = self.launch(env=bus.env())
                self.assert_refused(start, "process %d" % squatter.proc.pid, "not TALVO Wallet")
                # Nothing was asked of it: whatever it would answer counts for nothing.
                self.assertEqual(squatter.calls(), [])
                self.assertEqual(self.x.search(name=harness.WINDOW_TITLE), [])

    def test_a_program_that_does_not_answer_ends_the_start(self):
        bus = self.session_bus()
        first = self.launch(env=bus.env())
        window = first.wait_for_window()
        os.kill(first.pid, signal.SIGSTOP)
        self.addCleanup(lambda: first.running() and os.kill(first.pid, signal.SIGCONT))
        second = self.launch(env=bus.env())
        self.assert_refused(second, "process %d" % first.pid, "did not answer in time")
        os.kill(first.pid, signal.SIGCONT)
        # The running program goes on as it was, and still takes a hand-over.
        third = self.launch(env=bus.env())
        self.assertEqual(third.wait(timeout=60), 0, third.stderr())
        self.assertEqual(third.stderr(), "")
        self.assertEqual(self.x.search(name=harness.WINDOW_TITLE), [window])

    def test_only_this_program_may_bring_the_window_forward(self):
        # Another local process asks the running program, by its own method and by the
        # toolkit's activation: the window stays where it is (out of sight here).
        bus = self.session_bus()
        first = self.launch(env=bus.env())
        window = first.wait_for_window()
        self.x.run(["xdotool", "windowunmap", "--sync", str(window)])
        env = dict(os.environ, **bus.env())

        def gdbus(*args):
            return subprocess.run(["gdbus", "call", "--session", "--timeout", "10"] + list(args), env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
        present = gdbus("--dest", "com.talvo.wallet", "--object-path", "/com/talvo/wallet/instance",
                        "--method", "com.talvo.wallet.Instance.Present", self.home.data_directory())
        self.assertNotEqual(present.returncode, 0, present.stdout)
        self.assertIn("AccessDenied", present.stderr)
        # The toolkit answers its activation once its handler has run.
        activate = gdbus("--dest", "com.talvo.wallet", "--object-path", "/com/talvo/wallet",
                         "--method", "org.gtk.Application.Activate", "{}")
        self.assertEqual(activate.returncode, 0, activate.stderr)
        self.assertEqual(self.x.geometry(window)["map_state"], "IsUnMapped")
        # A start of the program itself still does.
        second = self.launch(env=bus.env())
        self.assertEqual(second.wait(timeout=60), 0, second.stderr())
        harness.wait_until(lambda: self.x.geometry(window)["map_state"] == "IsViewable", message="the window shown")

    def test_a_program_on_another_profile_is_not_handed_over_to(self):
        bus = self.session_bus()
        other = self.home.path("other-data")
        first = self.launch(env=dict(bus.env(), XDG_DATA_HOME=other))
        window = first.wait_for_window()
        second = self.launch(env=bus.env())
        self.assert_refused(second, "process %d" % first.pid, "another data directory")
        self.assertEqual(self.x.search(name=harness.WINDOW_TITLE), [window])
        self.assertFalse(os.path.exists(os.path.join(self.home.data_directory(), "lock")))


if __name__ == "__main__":
    harness.main()
