"""`make deb`: the Debian package's fields and lintian's verdict, and the program unpacked
from it (dpkg-deb -x into a throwaway root) running under Xvfb. The package is the one the
packaging tree's `deb` target built (harness.packaging_tree())."""

import glob
import os
import re
import shutil
import subprocess
import tempfile

import harness
import install_checks

# Lintian tags that stay, each for a reason; anything else at warning level or above fails.
ACCEPTED_TAGS = {
}


def run(argv, timeout=280):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)


class DebianPackageTest(install_checks.InstalledTreeChecks, harness.E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = harness.packaging_tree()
        cls.deb = os.path.join(cls.build, "talvo-wallet_1.0.0_%s.deb" % harness.deb_arch())
        cls.root = tempfile.mkdtemp(prefix="talvo-deb-root-")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if r.returncode != 0:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise AssertionError("dpkg-deb -x failed: " + r.stderr)
        cls.tree = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def field(self, name):
        r = run(["dpkg-deb", "-f", self.deb, name])
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.strip()

    def test_control_fields(self):
        self.assertEqual([self.field(n) for n in ("Package", "Version", "Architecture", "Section", "Priority")],
                         ["talvo-wallet", "1.0.0", harness.deb_arch(), "utils", "optional"])
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        description = self.field("Description").splitlines()
        self.assertEqual(description[0], "TALVO web wallet in its own window")
        self.assertGreater(len(description), 3, "an extended description")
        # Depends comes from the binary's libraries, with the versions their symbols need.
        depends = {re.match(r"[\w.+-]+", d.strip()).group(0): d.strip() for d in self.field("Depends").split(",")}
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0", "libglib2.0-0",
                        "libbrotli1", "libgdk-pixbuf-2.0-0"):
            self.assertIn(library, depends)
        self.assertRegex(depends["libgtk-3-0"], r"^libgtk-3-0 \(>= [\d.]+\)$")

    def test_lintian(self):
        r = run(["lintian", "--allow-root", "--display-info", "--pedantic", self.deb])
        tags = [l for l in r.stdout.splitlines() if re.match(r"[EWIPX]: ", l)]
        errors = [l for l in tags if l.startswith(("E:", "X:"))]
        self.assertEqual(errors, [], r.stdout + r.stderr)
        warnings = {l.split()[2] for l in tags if l.startswith("W:")}
        self.assertEqual(warnings - set(ACCEPTED_TAGS), set(), r.stdout)
        self.assertIn(r.returncode, (0, 1), r.stderr)

    def test_unpacked_tree(self):
        self.check_layout()
        self.check_validators()
        self.check_icons()
        self.assertEqual(sorted(os.listdir(self.root)), ["usr"])

    def test_unpacked_program_runs_inside_its_root(self):
        app, window = self.check_program_runs()
        self.assertTrue(install_checks.resource_directory(app.pid).startswith(self.root + "/"))


if __name__ == "__main__":
    harness.main()
