"""The web view hands itself to an automation session only when SHELL_WEBVIEW_AUTOMATION is
exactly "true"."""

import threading
import unittest

import harness


class AutomationSwitchTest(harness.E2ETestCase):
    def test_only_exactly_true_gives_a_session(self):
        # Each value gets its own driver and its own data directory (one profile holds one
        # program); they wait in parallel.
        results = {}

        def attempt(value):
            driver = harness.WebDriver(self.base_env({"SHELL_WEBVIEW_AUTOMATION": value,
                                                      "XDG_DATA_HOME": self.home.path("data-" + value)}),
                                       cwd=self.home.root)
            self.addCleanup(driver.close)
            try:
                session = driver.new_session(harness.binary(), timeout=25)
                self.addCleanup(session.delete)
                results[value] = "session"
            except Exception as e:  # no session: refused or never answered
                results[value] = "none: %r" % e

        values = ["true", "TRUE", "1", "yes"]
        threads = [threading.Thread(target=attempt, args=(v,)) for v in values]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results["true"], "session")
        for value in values[1:]:
            self.assertTrue(results[value].startswith("none"), "%s: %s" % (value, results[value]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
