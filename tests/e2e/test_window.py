"""The main window and the process around it: geometry, hints, closing, standard
descriptors, SIGPIPE, the missing-display failure and independent instances on two profiles."""

import os
import signal

import harness


class MainWindow(harness.E2ETestCase):
    def test_title_size_position_and_limits(self):
        app = self.launch()
        win = app.wait_for_window()
        self.assertEqual(self.x.wm_name(win), "TALVO Wallet")
        geo = harness.wait_until(
            lambda: (lambda g: g if (g["width"], g["height"]) == (1280, 800) else None)(self.x.geometry(win)),
            message="the 1280x800 window")
        # Centred on the 1920x1080 screen (no window manager, so no panel).
        self.assertEqual((geo["x"], geo["y"]), (320, 140))
        self.assertEqual(geo["map_state"], "IsViewable")
        hints = self.x.normal_hints(win)
        self.assertEqual(hints.get("minimum size"), (360, 600))
        self.assertNotIn("maximum size", hints)

    def test_gtk_display_option_takes_effect(self):
        app = self.launch(args=["--display", self.x.display], env={"DISPLAY": None})
        win = app.wait_for_window()
        self.assertEqual(self.x.wm_name(win), "TALVO Wallet")

    def test_gtk_display_option_reaches_the_page_process(self):
        # The page runs in the engine's own process, which finds the X server through the
        # environment alone: a page that answers shows it got the display given with --display.
        pages = self.page_server({"/": harness.html("<!doctype html><title>shown</title>")})
        session = self.webdriver_session(env={"DISPLAY": None}, args=["--display", self.x.display])
        session.navigate(pages.url("/"))
        self.assertEqual(session.execute("return document.title"), "shown")

    def test_wm_delete_window_ends_the_process_with_status_0(self):
        app = self.launch()
        win = app.wait_for_window()
        self.x.send_wm_delete(win)
        self.assertEqual(app.wait(timeout=30), 0, app.stderr())

    def test_two_starts_on_two_data_directories_are_independent_instances(self):
        # One profile holds one program (test_profile_instance.py); two profiles hold two.
        first = self.launch(env={"XDG_DATA_HOME": self.home.path("first")})
        second = self.launch(env={"XDG_DATA_HOME": self.home.path("second")})
        w1 = first.wait_for_window()
        w2 = second.wait_for_window()
        self.assertNotEqual(first.pid, second.pid)
        self.assertNotEqual(w1, w2)
        self.x.send_wm_delete(w1)
        self.assertEqual(first.wait(timeout=30), 0)
        self.assertTrue(second.running())
        self.assertEqual(self.x.search(pid=second.pid, name=harness.WINDOW_TITLE), [w2])


class Process(harness.E2ETestCase):
    def test_runs_with_standard_descriptors_closed(self):
        app = self.launch(closed_fds=(0, 1, 2))
        app.wait_for_window()
        for fd in (0, 1, 2):
            self.assertEqual(os.readlink("/proc/%d/fd/%d" % (app.pid, fd)), "/dev/null")
        self.assertTrue(app.running())

    def test_sigpipe_is_ignored(self):
        app = self.launch()
        app.wait_for_window()
        with open("/proc/%d/status" % app.pid) as f:
            ignored = next(int(line.split()[1], 16) for line in f if line.startswith("SigIgn:"))
        self.assertTrue(ignored & (1 << (signal.SIGPIPE - 1)), hex(ignored))

    def test_without_a_display_it_aborts_with_the_gtk_message(self):
        app = self.launch(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
        status = app.wait(timeout=30)
        self.assertEqual(status, -signal.SIGABRT)
        err = app.stderr()
        self.assertIn("Failed to initialize gtk backend!: ", err)
        self.assertEqual(len([l for l in err.splitlines() if "fatal error" in l]), 1, err)
        self.assertEqual(self.x.search(name=harness.WINDOW_TITLE), [])


if __name__ == "__main__":
    harness.main()
