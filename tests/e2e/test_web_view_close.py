"""A page that closes its window takes away the web view only; the window stays until the
user closes it. Uses the WalletServer stand-in: a script may close only a view whose
history holds one page, which is the wallet page the view loads first."""

import unittest

import harness


class PageCloseTest(harness.E2ETestCase):
    def test_window_close_destroys_the_web_view_and_keeps_the_window(self):
        self.wallet_server({"/": harness.html("<!doctype html><title>wallet</title>")})
        session = self.webdriver_session(harness.e2e_binary(), accept_insecure_certs=True)
        window = self.program_window(session)
        self.assertEqual(session.title(), "wallet")
        self.assertEqual(session.execute("return history.length;"), 1)
        try:
            session.execute("window.close();")
        except harness.WebDriverError:
            pass  # the view may go away before the script's answer is read

        # The session's browsing context, which is the web view, is gone...
        def view_gone():
            try:
                session.title()
                return False
            except harness.WebDriverError as e:
                return e.error == "no such window"
        harness.wait_until(view_gone, message="the web view to be destroyed")
        # ...while the program and its window are still there. Whatever the program does once
        # its view is gone runs on its main loop, which answers the driver's question for its
        # windows after that (the driver answers "no such window" by itself); the X server is
        # asked after that.
        self.assertEqual(session.window_handles(), [])
        (pid,) = session.browser_pids()
        self.assertEqual(self.x.search(pid=pid), [window])
        self.assertEqual(self.x.geometry(window)["map_state"], "IsViewable")
        self.assertEqual(self.x.wm_name(window), harness.WINDOW_TITLE)

        # Closing the window as the user would still ends the program normally.
        self.x.send_wm_delete(window)
        harness.wait_until(lambda: not harness.children_of(session.driver.proc.pid) or
                           harness.exe_of(pid) is None, message="the program to exit")


if __name__ == "__main__":
    unittest.main(verbosity=2)
