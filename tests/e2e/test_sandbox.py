"""The page process runs in the engine's sandbox: a mount namespace of its own, holding the
system's libraries and data but none of the user's files (a key in ~/.ssh, the site data and
cookies in the data directory; of that directory only what the engine keeps for a page
process, its media keys). Where the sandbox cannot start, the program says so once on
standard error and runs without it.

What a process can reach is read from outside, through /proc/PID/root: the file system as
that process sees it."""

import os
import shutil
import stat
import unittest

import harness
import page_processes

NO_SANDBOX_LINE = "TALVO Wallet: pages run without a sandbox"
# The engine's own part of the data directory, bound into the sandbox for a page process.
ENGINE_PART = "mediakeys"
# Stores site data and a lasting cookie, then says it is done.
WALLET_PAGE = """<!doctype html><title>wallet</title><script>
localStorage.setItem('sandbox', 'site data');
document.cookie = 'sandbox=kept; Max-Age=3600; Path=/; Secure';
window.stored = true;
</script>"""

# Stands in for bubblewrap where the kernel allows no user namespaces to this user.
NO_NAMESPACES = """#!/bin/sh
echo "bwrap: No permissions to creating new namespace, likely because the kernel does not allow non-privileged user namespaces." >&2
exit 1
"""
# Starts the program in a mount namespace of its own with one file bound over another.
BOUND_OVER = """#!/bin/sh
exec unshare -m --propagation private sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' %s %s %s "$@"
"""


class SandboxTest(harness.E2ETestCase):
    def start(self, binary):
        self.wallet = self.wallet_server({"/": harness.html(WALLET_PAGE)})
        self.session = None
        self.session = self.webdriver_session(binary, accept_insecure_certs=True)
        self.session.navigate(self.wallet.url("/"))
        self.session.wait_for_script("return window.stored === true && !!window.__SHELL_INTERNALS__",
                                     message="the wallet page with its bridge")
        self.program, self.pages = page_processes.session_program(self, self.session)

    def log_lines(self, text):
        return page_processes.log_lines(self.session, text)

    def mount_namespace(self, pid):
        return os.readlink("/proc/%d/ns/mnt" % pid)

    def reaches(self, pid, path):
        return os.path.lexists("/proc/%d/root%s" % (pid, path))

    def test_the_page_process_reaches_none_of_the_users_files(self):
        home = self.home.env()["HOME"]
        key = os.path.join(home, ".ssh", "id_ed25519")
        os.makedirs(os.path.dirname(key), mode=0o700)
        with open(key, "w") as f:
            f.write("-----BEGIN OPENSSH PRIVATE KEY-----\n")
        self.start(harness.e2e_binary())
        data = self.home.data_directory()
        site_files = [os.path.join(d, name) for d, _, names in os.walk(data) for name in names
                      if ENGINE_PART not in os.path.relpath(d, data).split(os.sep)]
        self.assertTrue(site_files, "the page stored nothing in %s" % data)

        # The program itself sees all of it: the paths are right.
        for path in [key] + site_files:
            self.assertTrue(self.reaches(self.program, path), path)
        for pid in self.pages:
            self.assertNotEqual(self.mount_namespace(pid), self.mount_namespace(self.program))
            self.assertTrue(self.reaches(pid, "/usr/lib"), "the page process's view is not readable")
            for path in [key, os.path.join(home, ".ssh")] + site_files:
                self.assertFalse(self.reaches(pid, path), "the page process reaches %s" % path)
        self.assertEqual(self.log_lines(NO_SANDBOX_LINE), [])

    @unittest.skipUnless(os.geteuid() == 0, "binds a stand-in over a helper in a mount namespace (root only)")
    def test_where_the_sandbox_cannot_start_the_program_says_so_once_and_runs(self):
        cases = [
            # (what, the helper replaced, its stand-in's text and mode, the reason named)
            ("no user namespaces", "/usr/bin/bwrap", NO_NAMESPACES, 0o755, "No permissions to creating new namespace"),
            ("no bubblewrap", "/usr/bin/bwrap", "", 0o644, "/usr/bin/bwrap"),
            ("no D-Bus proxy", "/usr/bin/xdg-dbus-proxy", "", 0o644, "/usr/bin/xdg-dbus-proxy"),
        ]
        for what, helper, text, mode, reason in cases:
            with self.subTest(what):
                stand_in = self.home.path("stand-in-%s" % os.path.basename(helper))
                with open(stand_in, "w") as f:
                    f.write(text)
                os.chmod(stand_in, mode)
                wrapper = self.home.path("start-%s" % what.replace(" ", "-"))
                with open(wrapper, "w") as f:
                    f.write(BOUND_OVER % (stand_in, helper, harness.e2e_binary()))
                os.chmod(wrapper, 0o755)

                try:
                    self.start(wrapper)
                    lines = self.log_lines(NO_SANDBOX_LINE)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(reason, lines[0])
                    for pid in self.pages:
                        self.assertEqual(self.mount_namespace(pid), self.mount_namespace(self.program))
                finally:
                    # The next case needs the wallet's port and the data directory back.
                    self.wallet.close()
                    if self.session:
                        self.session.delete()
                        harness.wait_until(lambda: not self.session.browser_pids(), message="the program to end")


if __name__ == "__main__":
    harness.main()
