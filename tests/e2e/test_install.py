"""`cmake --install <build> --prefix P`: the installed tree, its validators, and the program
started from P/bin under Xvfb."""

import shutil
import subprocess
import tempfile

import harness
import install_checks


class PrefixInstallTest(install_checks.InstalledTreeChecks, harness.E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp(prefix="talvo-prefix-")
        r = subprocess.run(["cmake", "--install", harness.build_dir(), "--prefix", cls.tree],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            shutil.rmtree(cls.tree, ignore_errors=True)
            raise AssertionError("cmake --install failed:\n" + r.stdout + r.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def test_layout_and_validators(self):
        self.check_layout()
        self.check_validators()

    def test_icons(self):
        self.check_icons()

    def test_installed_program_opens_its_window(self):
        # As a launcher runs it for the entry's %U: with an address to open, which the
        # program leaves unused.
        app, window = self.check_program_runs(args=["https://example.invalid/"])
        self.x.send_wm_delete(window)
        self.assertEqual(app.wait(timeout=30), 0, app.stderr())


if __name__ == "__main__":
    harness.main()
