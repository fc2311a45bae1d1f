"""The application image, run where GTK and WebKitGTK are not installed.

The image of the e2e build is built into a private folder (nothing of the build tree is
rebuilt), then started in a clean Debian 12 root: mmdebstrap's minbase with only
ca-certificates, FUSE and the graphics driver any desktop has (glvnd, Mesa), cached under
/var/cache between runs. The root is an overlay per run, so the cache stays clean; the
program runs there under chroot as an unprivileged user, once mounted through FUSE and once
unpacked (APPIMAGE_EXTRACT_AND_RUN=1, with the CA bundle moved off Debian's path). Each run
checks the window, the stand-in's page loaded over verified HTTPS with its refused command,
shell://localhost drawn, and the /proc/PID/maps of the program and the engine's helpers.

Needs root (mounts, chroot, device nodes); skipped otherwise.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from image_support import (IMAGE_IN_ROOT, JAIL, build_e2e_image, clean_root, need_root,
                           prepare_roots, prepare_upper, root_env, whiteout)
from page_processes import descendants_of

SIZE_BUDGET = 160 << 20
DEBIAN_BUNDLE = "etc/ssl/certs/ca-certificates.crt"
MOVED_BUNDLE = "etc/pki/tls/certs/ca-bundle.crt"

PROBE = "image_probe"
REFUSAL = "Command %s not allowed by ACL" % PROBE
# Reports the bridge's answer, then shows the program's own page (the stand-in holds the
# forward that page makes, so it stays).
WALLET_PAGE = """<!doctype html><title>wallet</title><script>
(async () => {
  let answer;
  try { await window.__SHELL_INTERNALS__.invoke('%s'); answer = 'resolved'; }
  catch (e) { answer = String(e); }
  await fetch('/report', { method: 'POST', body: JSON.stringify({ answer }) });
  location.assign('shell://localhost/');
})();
</script>""" % PROBE
FALLBACK_BACKGROUND = (0x0A, 0x0A, 0x0A)

# Libraries a process may map from outside the image: glibc, the C++ runtime and the GPU
# driver stack with what Mesa links. Nothing of GTK, GLib, WebKit or libsoup, ever.
HOST_ALLOWED = re.compile(
    r"^(ld-linux-(x86-64\.so\.2|aarch64\.so\.1)|lib(c|m|dl|pthread|rt|resolv|util|anl)\.so\.\d+|libnss_\w+\.so\.\d+"
    r"|libstdc\+\+\.so\.6[\d.]*|libgcc_s\.so\.1"
    r"|lib(EGL|GLX)_mesa\.so[\d.]*|libglapi\.so[\d.]*|libgbm\.so[\d.]*|libdrm(_\w+)?\.so[\d.]*|\w+_dri\.so"
    r"|libLLVM-\d+\.so[\d.]*|libedit\.so[\d.]*|libtinfo\.so[\d.]*|libz3\.so[\d.]*|libsensors\.so[\d.]*"
    r"|libpciaccess\.so[\d.]*|libxcb-(dri2|dri3|glx|present|randr|sync|xfixes)\.so[\d.]*"
    r"|libxshmfence\.so[\d.]*|libXxf86vm\.so[\d.]*)$")
FORBIDDEN = re.compile(r"gtk|gdk|glib|gio-|gobject|gmodule|webkit|javascriptcore|soup", re.I)
LIBRARY = re.compile(r"(\.so(\.[\d.]+)?|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1)$")


def prepare_with_network():
    """Run by ctest before this suite, outside its loopback-only network: the clean root comes
    from the Debian mirror."""
    prepare_roots(clean_root)


def mapped_files(pid):
    files = set()
    try:
        with open("/proc/%d/maps" % pid) as f:
            for line in f:
                parts = line.split(None, 5)
                # Files only: anonymous memory, memfd and SysV segments name none.
                if len(parts) == 6 and parts[5].startswith("/") and not parts[5].startswith(("/memfd:", "/SYSV", "/dev/")):
                    files.add(parts[5].rstrip("\n").replace(" (deleted)", ""))
    except OSError:
        pass
    return files


IMAGE = {}


def setUpModule():
    """The e2e build's image, built once into a private folder."""
    if not shutil.which("mksquashfs"):
        raise unittest.SkipTest("mksquashfs is missing (debian-packages.txt lists squashfs-tools)")
    tmp = tempfile.mkdtemp(prefix="talvo-image-")
    IMAGE["tmp"] = tmp
    try:
        IMAGE.update(build_e2e_image(tmp))
    except AssertionError:
        shutil.rmtree(tmp, ignore_errors=True)
        raise


def tearDownModule():
    if IMAGE:
        shutil.rmtree(IMAGE["tmp"], ignore_errors=True)


class ImageTest(harness.E2ETestCase):
    # How many times longer than natively a start may take (an emulated machine's is slower),
    # and what the image file is started through in the root (an emulator, for another machine's).
    slowdown = 1
    starter = ()

    @classmethod
    def setUpClass(cls):
        need_root()
        cls.root = clean_root()
        cls.image = IMAGE["file"]
        cls.tmp = IMAGE["tmp"]

    # -- one run in the clean root

    def prepare_run(self, bundle_at):
        """An overlay upper layer: a home for nobody, and Debian's CA bundle plus the
        stand-in's certificate at `bundle_at` (Debian's path removed when it is another)."""
        run = tempfile.mkdtemp(prefix="run-", dir=self.tmp)
        # fusermount3 checks its mounts in /etc/mtab; an installed system has the link, minbase not.
        upper = prepare_upper(run)
        with open(os.path.join(self.root, DEBIAN_BUNDLE), "rb") as f:
            bundle = f.read()
        with open(os.path.join(self.home.root, "wallet-cert.pem"), "rb") as f:
            bundle += b"\n" + f.read()
        target = os.path.join(upper, bundle_at)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(bundle)
        if bundle_at != DEBIAN_BUNDLE:
            whiteout(upper, DEBIAN_BUNDLE)
        jail = os.path.join(run, "jail.sh")
        with open(jail, "w") as f:
            f.write(JAIL)
        return run, jail

    def start(self, run, jail, extra_env=()):
        env = root_env(self.x.display, extra_env)
        log = open(os.path.join(run, "program.log"), "w+")
        self.addCleanup(log.close)
        proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", jail, self.root, run,
                                 self.image, *env, *self.starter, IMAGE_IN_ROOT],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        self.addCleanup(harness.kill_group, proc)
        return proc, log

    def run_in_root(self, bundle_at, extra_env=()):
        """Starts the image and checks a full run; returns (runtime process, its log, the
        image root as mapped files name it, the run folder)."""
        wallet = self.wallet_server({"/report": self.on_report})
        wallet.set_root(harness.html(WALLET_PAGE))
        self.wallet = wallet
        run, jail = self.prepare_run(bundle_at)
        proc, log = self.start(run, jail, extra_env)

        def output():
            log.seek(0)
            return log.read()

        found = harness.wait_until(lambda: self.x.search(name=harness.WINDOW_TITLE) or proc.poll() is not None,
                                   timeout=120 * self.slowdown, message="the window")
        self.assertIsNone(proc.poll(), "the image ended before its window came:\n" + output())
        window = found[0]
        # Verified HTTPS to the stand-in, its page's bridge, the refusal coming back.
        report = wallet.wait_for_request("/report", timeout=60 * self.slowdown)
        self.assertEqual(json.loads(report.body.decode()), {"answer": REFUSAL})
        # The program's own page over the application scheme, drawn with the image's fonts.
        try:
            harness.wait_until(lambda: self.shows_fallback_page(window), timeout=60 * self.slowdown,
                               message="shell://localhost/ drawn")
        except TimeoutError as e:
            raise AssertionError("%s; the image's output:\n%s" % (e, output())) from None

        program = [p for p in descendants_of(proc.pid) if self.program_name(p) == "talvo-wallet"]
        self.assertEqual(len(program), 1, output())
        helpers = harness.wait_until(
            lambda: [p for p in descendants_of(program[0]) if self.program_name(p).startswith("WebKit")],
            timeout=20 * self.slowdown, message="the engine's helpers")
        with open("/proc/%d/environ" % program[0], "rb") as f:
            environ = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        appdir = environ[b"APPDIR"].decode()
        image_root = os.path.join(run, "merged") + appdir
        self.check_maps([program[0]] + helpers, image_root, os.path.join(run, "merged"))
        self.assertEqual(os.path.realpath("/proc/%d/cwd" % program[0]), image_root + "/usr")

        # Closed as a window manager does: the program's status 0 comes back through the
        # runtime, which leaves nothing behind.
        self.x.send_wm_delete(window)
        self.assertEqual(proc.wait(timeout=60 * self.slowdown), 0, output())
        self.assertEqual([n for n in os.listdir(os.path.join(run, "upper", "tmp"))
                          if n.startswith((".mount_talvo", ".talvo-wallet"))], [])
        return output(), appdir

    def program_name(self, pid):
        """The file name of the program process pid runs."""
        return os.path.basename(harness.exe_of(pid) or "")

    def on_report(self, request):
        self.wallet.hold_root()  # the fallback page's forward waits, so that page stays
        return 200, {"Content-Type": "text/plain"}, "ok"

    def shows_fallback_page(self, window):
        geometry = self.x.geometry(window)
        cx, cy = geometry["width"] // 2, geometry["height"] // 2
        out = self.x.run([harness.tool("window_pixels"), str(window), str(cx - 150), str(cy - 12), "300", "24"])
        pixels = [tuple(int(w[i:i + 2], 16) for i in (0, 2, 4)) for w in out.split()]
        dark = sum(all(abs(a - b) <= 8 for a, b in zip(p, FALLBACK_BACKGROUND)) for p in pixels)
        light = sum(min(p) >= 160 for p in pixels)
        return dark * 2 >= len(pixels) and light >= 20  # its background, and its text in it

    def check_maps(self, pids, image_root, merged):
        from_image, outside = set(), set()
        for pid in pids:
            for path in mapped_files(pid):
                (from_image if path.startswith(image_root + "/") else outside).add(path)
        self.assertTrue(any(p.endswith("/libwebkit2gtk-4.1.so.0") for p in from_image), sorted(from_image))
        forbidden = sorted(p for p in outside if FORBIDDEN.search(os.path.basename(p)))
        self.assertEqual(forbidden, [], "toolkit files from outside the image")
        strays = sorted(p for p in outside if LIBRARY.search(p) and not HOST_ALLOWED.match(os.path.basename(p)))
        self.assertEqual(strays, [], "host libraries beyond the allow-list")
        # Host libraries come from the root the program runs in, never from this machine's.
        self.assertEqual(sorted(p for p in outside if LIBRARY.search(p) and not p.startswith(merged + "/")), [])

    # -- the tests

    def test_mounted_through_fuse(self):
        out, appdir = self.run_in_root(DEBIAN_BUNDLE)
        self.assertTrue(appdir.startswith("/tmp/.mount_talvo-"), appdir)
        self.assertNotIn("unpacking", out)

    def test_unpacked_with_the_ca_bundle_elsewhere(self):
        out, appdir = self.run_in_root(MOVED_BUNDLE, ["APPIMAGE_EXTRACT_AND_RUN=1"])
        self.assertTrue(appdir.startswith("/tmp/.talvo-wallet-"), appdir)


class ImageFileTest(unittest.TestCase):
    """The image file itself, on this machine: its size, a damaged copy, and the carried
    engine's working-directory guard."""

    @classmethod
    def setUpClass(cls):
        cls.image, cls.image_root, cls.tmp = IMAGE["file"], IMAGE["root"], IMAGE["tmp"]

    def test_size_within_budget(self):
        self.assertLessEqual(os.path.getsize(self.image), SIZE_BUDGET)

    def test_damaged_or_cut_image_says_so_in_one_line(self):
        with open(self.image, "rb") as f:
            data = f.read()
        offset = int(subprocess.run([self.image, "--appimage-offset"], capture_output=True, text=True,
                                    timeout=30).stdout)
        cases = {"cut": data[:offset + (len(data) - offset) // 2],
                 "no payload": data[:offset],
                 "overwritten": data[:offset] + b"\0" * 4096 + data[offset + 4096:]}
        for name, content in cases.items():
            with self.subTest(name):
                path = os.path.join(self.tmp, name.replace(" ", "-"))
                with open(path, "wb") as f:
                    f.write(content)
                os.chmod(path, 0o755)
                r = subprocess.run([path], capture_output=True, text=True, timeout=60,
                                   env={"PATH": "/usr/bin:/bin", "APPIMAGE_EXTRACT_AND_RUN": "1"})
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.splitlines(),
                                 ["Error: %s is damaged or incomplete (no intact image payload); "
                                  "download it again" % path])
                os.unlink(path)

    def test_carried_engine_refuses_another_working_directory(self):
        usr = os.path.join(self.image_root, "usr")
        env = {"PATH": "/usr/bin:/bin", "LD_LIBRARY_PATH": os.path.join(usr, "lib", harness.multiarch())}
        r = subprocess.run([os.path.join(usr, "bin", "talvo-wallet")], cwd=self.tmp, env=env,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(os.path.realpath(usr), r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        # In its usr folder it goes on (and, without a display, stops at the toolkit).
        r = subprocess.run([os.path.join(usr, "bin", "talvo-wallet")], cwd=usr, env=env,
                           capture_output=True, text=True, timeout=60)
        self.assertNotIn(os.path.realpath(usr), r.stderr)
        self.assertIn("gtk", r.stderr)


if __name__ == "__main__":
    harness.main()
