"""The application image on hosts that fall short, and after a run that was killed.

The e2e build's image runs in clean Debian roots made with mmdebstrap (Debian 12 with what a
desktop has, Debian 11 minbase; cached under /var/cache), each run's root an overlay held in
a mount namespace of its own, entered as nobody. Things a host may lack are hidden from the
run's root: each gets its one line and status 1 before anything starts. A runtime killed with
SIGKILL takes its program with it and the next start removes the mount it left; a root
without /etc/mtab (where fusermount3 cannot unmount) keeps no mount after a normal close.

Needs root (mounts, chroot, device nodes); skipped otherwise.
"""

import os
import shutil
import signal
import tempfile
import unittest

import harness
from image_support import (HeldRoot, build_e2e_image, clean_root, gone, need_root, prepare_roots,
                           root_env, whiteout)
from page_processes import descendants_of

IMAGE = {}
MULTIARCH = "usr/lib/" + harness.multiarch()


def bullseye_root():
    return clean_root("bullseye", [])


def prepare_with_network():
    """Run by ctest before this suite, outside its loopback-only network: the clean roots come
    from the Debian mirror."""
    prepare_roots(clean_root, bullseye_root)


def setUpModule():
    need_root()
    tmp = tempfile.mkdtemp(prefix="talvo-image-hosts-")
    IMAGE["tmp"] = tmp
    IMAGE.update(build_e2e_image(tmp))


def tearDownModule():
    if IMAGE.get("tmp"):
        shutil.rmtree(IMAGE["tmp"], ignore_errors=True)


class HostTest(harness.E2ETestCase):
    def held_root(self, lower, hidden=(), mtab=True):
        run = tempfile.mkdtemp(prefix="run-", dir=IMAGE["tmp"])
        root = HeldRoot(lower, run, IMAGE["file"], mtab=mtab, before=lambda upper: [whiteout(upper, p) for p in hidden])
        self.addCleanup(root.close)
        return root

    def start(self, root, env):
        proc, output = root.start(env)
        self.addCleanup(harness.kill_group, proc)
        return proc, output

    def run_to_end(self, root, env, timeout=60):
        proc, output = self.start(root, env)
        proc.wait(timeout=timeout)
        return proc.returncode, output().splitlines()

    def assert_nothing_left(self, root):
        self.assertEqual(root.image_mounts(), [])
        tmp = os.path.join(root.upper, "tmp")
        self.assertEqual(sorted(n for n in os.listdir(tmp) if n.startswith((".mount_talvo", ".talvo-wallet"))), [])
        runtime_dir = os.path.join(tmp, "home", "runtime")
        self.assertEqual(sorted(n for n in os.listdir(runtime_dir) if n.startswith(".talvo-wallet")), [])

    def test_older_glibc_gets_one_line_naming_what_is_needed(self):
        root = self.held_root(bullseye_root())
        status, lines = self.run_to_end(root, root_env())
        self.assertEqual(status, 1, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("glibc 2.36 or later", lines[0])
        self.assertIn("this system has glibc 2.31", lines[0])
        self.assert_nothing_left(root)

    def test_each_missing_need_gets_its_line(self):
        graphics_help = "install Mesa (Debian, Ubuntu: libgbm1 libegl-mesa0 libgl1-mesa-dri;"
        cases = [
            ("buffer manager", [MULTIARCH + "/libgbm.so.1", MULTIARCH + "/libgbm.so.1.0.0"],
             ["Error: no usable graphics driver: libgbm.so.1 is missing;", graphics_help]),
            ("EGL driver", ["usr/share/glvnd/egl_vendor.d/50_mesa.json"],
             ["Error: no usable graphics driver: no EGL driver is installed", graphics_help]),
            ("CA store", ["etc/ssl/certs/ca-certificates.crt"],
             ["Error: no CA certificate store found (looked at /etc/ssl/certs/ca-certificates.crt, "
              "/etc/pki/tls/certs/ca-bundle.crt,", "ca-certificates package, or set SSL_CERT_FILE"]),
        ]
        lower = clean_root()
        for name, hidden, parts in cases:
            with self.subTest(name):
                root = self.held_root(lower, hidden)
                status, lines = self.run_to_end(root, root_env(self.x.display))
                self.assertEqual(status, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                for part in parts:
                    self.assertIn(part, lines[0])
                self.assertEqual(self.x.search(name=harness.WINDOW_TITLE), [])
                self.assert_nothing_left(root)

    def test_temporary_folder_where_nothing_may_run(self):
        root = self.held_root(clean_root())
        root.sh("mkdir -p {m}/noexec && mount -t tmpfs -o noexec,nosuid,mode=1777 noexec {m}/noexec")
        # Unpacked (as without FUSE) into the runtime folder instead; the program then starts
        # from there and, with no display here, stops at the toolkit.
        status, lines = self.run_to_end(root, root_env(extra=["TMPDIR=/noexec", "APPIMAGE_EXTRACT_AND_RUN=1"]))
        self.assertEqual(lines[0], "talvo-wallet: /noexec does not allow running programs; unpacking into "
                                   "/tmp/home/runtime instead", lines)
        self.assertTrue(any("cannot open display" in line for line in lines), lines)
        self.assertFalse(any("Permission denied" in line for line in lines), lines)
        self.assertNotEqual(status, 0)
        # Nowhere to run: one line, nothing unpacked.
        status, lines = self.run_to_end(root, root_env(extra=[
            "TMPDIR=/noexec", "XDG_RUNTIME_DIR=/noexec", "XDG_CACHE_HOME=/noexec", "APPIMAGE_EXTRACT_AND_RUN=1"]))
        self.assertEqual(status, 1, lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Error: nowhere to unpack the image where programs may run (/noexec"),
                        lines)
        self.assertIn("set TMPDIR", lines[0])
        self.assertEqual(os.listdir("/proc/%d/root%s/noexec" % (root.holder.pid, root.merged)), [])
        self.assert_nothing_left(root)

    def test_killed_runtime_takes_its_program_and_the_next_start_cleans_up(self):
        root = self.held_root(clean_root())
        first, first_output = self.start(root, root_env(self.x.display))
        harness.wait_until(lambda: self.x.search(name=harness.WINDOW_TITLE) or first.poll() is not None,
                           timeout=120, message="the window")
        self.assertIsNone(first.poll(), first_output())
        harness.wait_until(lambda: [p for p in descendants_of(first.pid)
                                    if os.path.basename(harness.exe_of(p) or "").startswith("WebKit")],
                           message="the engine's helpers")
        run = descendants_of(first.pid)
        first.send_signal(signal.SIGKILL)
        first.wait(timeout=10)
        harness.wait_until(lambda: all(gone(p) for p in run), timeout=10,
                           message="every program of the killed run gone")
        self.assertEqual(len(root.image_mounts()), 1, first_output())  # its mount, now without a server

        second, output = self.start(root, root_env(self.x.display))
        window = harness.wait_until(lambda: self.x.search(name=harness.WINDOW_TITLE) or second.poll() is not None,
                                    timeout=120, message="the second window")
        self.assertIsNone(second.poll(), output())
        self.assertEqual(len(root.image_mounts()), 1, output() + root.mountinfo())  # its own only: the stale one went
        self.x.send_wm_delete(window[0])
        self.assertEqual(second.wait(timeout=60), 0, output())
        self.assertIn("left mounted by an earlier run that was killed", output())
        self.assert_nothing_left(root)

    def test_root_without_mtab_keeps_no_mount(self):
        root = self.held_root(clean_root(), mtab=False)
        self.assertFalse(os.path.lexists("/proc/%d/root%s/etc/mtab" % (root.holder.pid, root.merged)))
        proc, output = self.start(root, root_env(self.x.display))
        window = harness.wait_until(lambda: self.x.search(name=harness.WINDOW_TITLE) or proc.poll() is not None,
                                    timeout=120, message="the window")
        self.assertIsNone(proc.poll(), output())
        self.assertEqual(root.image_mounts(), [])
        self.x.send_wm_delete(window[0])
        self.assertEqual(proc.wait(timeout=60), 0, output())
        self.assertIn("talvo-wallet: without /etc/mtab a mount could not be removed after the run; unpacking into a "
                      "temporary folder instead", output())
        self.assert_nothing_left(root)



if __name__ == "__main__":
    harness.main()
