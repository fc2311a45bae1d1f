"""The application image as safe as the installed program, on this machine, started by an
unprivileged user: its page processes run in the engine's sandbox (a mount namespace of their
own, with the image's files but not the user's ~/.ssh), and the programs it opens ("Open
Folder" after a download, a link's handler where there is no portal) get the environment the
image was started with, none of the image's variables.

The image of the e2e build is built into a private folder. It runs as nobody, in a mount
namespace of the test's own (entered by download_checks): /dev/fuse usable, so the image
mounts itself; Debian's CA bundle hidden and SSL_CERT_FILE naming one with the stand-in's
certificate, so the image's hook adds its CA preload (LD_PRELOAD); and GLib's own
gio-launch-desktop hidden, as on a host without GLib, so the image's own must start them. The
stand-in handler is a desktop entry of the test's own, the user's default for folders and for
web+wallet: links; it writes down its environment. Needs root; skipped otherwise.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import download_checks
import frame_support
import harness
import image_support
import page_processes

NOBODY = 65534
IMAGE = {}
SYSTEM_CERTS = "/etc/ssl/certs"
GIO_LAUNCH_DESKTOP = "/usr/lib/%s/glib-2.0" % harness.multiarch()
NO_SANDBOX_LINE = "TALVO Wallet: pages run without a sandbox"
LINK = "web+wallet:pay?to=alice"
# The top half links to another application, the bottom half downloads; both white and
# without text, so the notices over the page are all there is to read at its top.
PAGE = """<!doctype html><title>wallet</title><body style="margin:0;background:#fff">
<a href="%s" style="position:fixed;left:0;top:0;width:100%%;height:50%%;display:block"></a>
<a href="/file" style="position:fixed;left:0;top:50%%;width:100%%;height:50%%;display:block"></a>
<p style="position:fixed;left:0;top:40%%;margin:0;font:40px sans-serif;color:#fff">fonts</p>
<script>requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch('/report', { method: 'POST', body: 'shown' })));</script>""" % LINK
# Variables the image sets for itself; none may reach a program it opens.
IMAGE_VARIABLES = [
    "LD_LIBRARY_PATH", "LD_PRELOAD", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES", "GIO_LAUNCH_DESKTOP", "GTK_PATH",
    "GTK_EXE_PREFIX", "GTK_DATA_PREFIX", "GTK_IM_MODULE_FILE", "GTK_THEME", "GDK_BACKEND",
    "GDK_PIXBUF_MODULE_FILE", "GSETTINGS_SCHEMA_DIR", "FONTCONFIG_FILE", "WEBKIT_INJECTED_BUNDLE_PATH",
    "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SCANNER_1_0", "GST_REGISTRY_1_0", "TALVO_CA_BUNDLE",
    "PYTHONHOME", "PYTHONPATH", "PERLLIB", "QT_PLUGIN_PATH", "PYTHONDONTWRITEBYTECODE", "APPDIR", "APPIMAGE",
    "ARGV0", "TALVO_STARTED_ENVIRONMENT",
]
# What GIO itself adds for the program it starts.
LAUNCH_ADDS = {"GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID", "DESKTOP_STARTUP_ID"}
# Writes its arguments and its environment (as the kernel handed it over) to a file of its own.
HANDLER = """#!/bin/sh
out="%s/$$"
printf '%%s\\n' "$@" > "$out.args"
cat /proc/$$/environ > "$out.env.part" && mv "$out.env.part" "$out.env"
"""
DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Stand-in
Exec=%s %%u
MimeType=inode/directory;x-scheme-handler/web+wallet;
NoDisplay=true
"""


def as_nobody(argv):
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", *argv]


def mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True, timeout=30)


def setUpModule():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: the image runs as nobody in a mount namespace of the test's own")
    if download_checks.mount_namespace_error():
        raise unittest.SkipTest("no mount namespace: " + download_checks.mount_namespace_error())
    probe = subprocess.run(as_nobody(["/usr/bin/bwrap", "--unshare-all", "--ro-bind", "/", "/", "true"]),
                           capture_output=True, text=True, timeout=30)
    if probe.returncode != 0:
        raise unittest.SkipTest("bubblewrap cannot make its namespaces for an unprivileged user here: "
                                + probe.stderr.strip())
    if not shutil.which("mksquashfs"):
        raise unittest.SkipTest("mksquashfs is missing (debian-packages.txt lists squashfs-tools)")
    IMAGE["tmp"] = tempfile.mkdtemp(prefix="talvo-image-")
    os.chmod(IMAGE["tmp"], 0o755)  # the image is nobody's to start
    IMAGE.update(image_support.build_e2e_image(IMAGE["tmp"]))
    # This namespace's own mounts: a /dev/fuse its users may open, no Debian CA bundle and no
    # gio-launch-desktop of GLib's.
    fuse = os.path.join(IMAGE["tmp"], "fuse")
    os.mknod(fuse, 0o20666, os.makedev(10, 229))
    os.chmod(fuse, 0o666)
    mount("--bind", fuse, "/dev/fuse")
    mount("-t", "tmpfs", "-o", "mode=755", "tmpfs", SYSTEM_CERTS)
    mount("-t", "tmpfs", "-o", "mode=755", "tmpfs", GIO_LAUNCH_DESKTOP)
    IMAGE["mounts"] = [GIO_LAUNCH_DESKTOP, SYSTEM_CERTS, "/dev/fuse"]


def tearDownModule():
    for point in IMAGE.get("mounts", []):
        subprocess.run(["umount", "-l", point], capture_output=True, timeout=30)
    if IMAGE:
        shutil.rmtree(IMAGE["tmp"], ignore_errors=True)


class ImageSandboxTest(harness.E2ETestCase):
    def setUp(self):
        super().setUp()
        h = self.home
        self.handled = os.path.join(h.home, "handled")
        self.downloads = os.path.join(h.home, "Downloads")
        self.key = os.path.join(h.home, ".ssh", "id_ed25519")
        for d in (self.handled, self.downloads, os.path.dirname(self.key), os.path.join(h.data, "applications"),
                  h.config):
            os.makedirs(d)
        with open(self.key, "w") as f:
            f.write("-----BEGIN OPENSSH PRIVATE KEY-----\n")
        with open(os.path.join(h.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        handler = h.path("handler")
        with open(handler, "w") as f:
            f.write(HANDLER % self.handled)
        os.chmod(handler, 0o755)
        with open(os.path.join(h.data, "applications", "talvo-test-handler.desktop"), "w") as f:
            f.write(DESKTOP_ENTRY % handler)
        with open(os.path.join(h.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ninode/directory=talvo-test-handler.desktop\n"
                    "x-scheme-handler/web+wallet=talvo-test-handler.desktop\n")
        self.wallet = self.wallet_server({"/report": self.on_report, "/file": self.on_file})
        self.wallet.set_root(harness.html(PAGE))
        # The host's trust for the image: the stand-in's certificate where SSL_CERT_FILE says.
        self.bundle = h.path("bundle.pem")
        shutil.copyfile(self.wallet._cert, self.bundle)
        for d, _, names in os.walk(h.root):
            for name in [d] + [os.path.join(d, n) for n in names]:
                os.chown(name, NOBODY, NOBODY)
        self.reports = 0

    def on_report(self, request):
        self.reports += 1
        return 200, {"Content-Type": "text/plain"}, "ok"

    def on_file(self, request):
        return 200, {"Content-Type": "application/octet-stream",
                     "Content-Disposition": "attachment; filename=report.txt"}, b"saved\n"

    def host_env(self):
        """The environment the image is started with: the host's values, one with a line
        break and backslashes in it, one whose name no shell holds (the kept form carries
        both)."""
        h = self.home
        return {"PATH": "/usr/bin:/bin", "HOME": h.home, "XDG_RUNTIME_DIR": h.runtime, "LANG": "C.UTF-8",
                "DISPLAY": self.x.display, "NO_AT_BRIDGE": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + h.path("no-bus"),
                "XDG_DATA_DIRS": "/usr/local/share:/usr/share", "SSL_CERT_FILE": self.bundle,
                "TALVO_TEST_HOST_VALUE": "the host's\nown \\value\\n", "talvo.test-odd name": "kept too"}

    def start(self, extra=None):
        env = dict(self.host_env(), **(extra or {}))
        self.log = open(self.home.path("image.log"), "w+")
        self.addCleanup(self.log.close)
        proc = subprocess.Popen(as_nobody(["env", "-i", *("%s=%s" % kv for kv in env.items()), IMAGE["file"]]),
                                cwd=self.home.home, stdin=subprocess.DEVNULL, stdout=self.log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(harness.kill_group, proc)
        self.runtime = proc
        found = harness.wait_until(lambda: self.x.search(name=harness.WINDOW_TITLE) or proc.poll() is not None,
                                   timeout=120, message="the window")
        self.assertIsNone(proc.poll(), "the image ended before its window came:\n" + self.output())
        self.window = found[0]
        harness.wait_until(lambda: self.reports or proc.poll() is not None, timeout=60, message="the page shown")
        self.assertTrue(self.reports, "the image ended before its page was shown:\n" + self.output())
        self.program = harness.wait_until(lambda: page_processes.named(proc.pid, "talvo-wallet"),
                                          message="the program")[0]
        self.pages = harness.wait_until(lambda: page_processes.web_processes(self.program), message="a page process")
        with open("/proc/%d/environ" % self.program, "rb") as f:
            environ = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
        self.appdir = environ[b"APPDIR"].decode()
        self.assertIn(b"LD_PRELOAD", environ, "the image's CA preload is not in use: the test shows less")

    def close(self):
        """Closed as a window manager does: status 0 through the runtime."""
        self.x.send_wm_delete(self.window)
        self.assertEqual(self.runtime.wait(timeout=60), 0, self.output())

    def output(self):
        self.log.seek(0)
        return self.log.read()

    def keys(self, window, *names):
        self.x.run(["xdotool", "windowfocus", "--sync", str(window)])
        self.x.run(["xdotool", "key", "--clearmodifiers", *names])

    def notice_shown(self):
        """Something other than the page's white across the window's top rows."""
        width = self.x.geometry(self.window)["width"]
        out = self.x.run([harness.tool("window_pixels"), str(self.window), "0", "0", str(width), "8"])
        return any(w != "ffffff" for w in out.split())

    def handler_runs(self, count):
        def done():
            names = sorted(n for n in os.listdir(self.handled) if n.endswith(".env"))
            return names if len(names) >= count else None
        names = harness.wait_until(done, timeout=30, message="the stand-in handler to run")
        runs = []
        for name in names:
            with open(os.path.join(self.handled, name), "rb") as f:
                env = dict(e.decode().split("=", 1) for e in f.read().split(b"\0") if b"=" in e)
            with open(os.path.join(self.handled, name[:-len(".env")] + ".args")) as f:
                runs.append((f.read().split("\n")[0], env))
        return runs

    def assert_host_environment(self, env, what):
        host = self.host_env()
        for name in IMAGE_VARIABLES:
            self.assertNotIn(name, env, "%s got the image's %s" % (what, name))
        self.assertEqual({k: v for k, v in env.items() if k not in LAUNCH_ADDS}, host, what)

    def test_pages_are_sandboxed_and_opened_programs_get_the_host_environment(self):
        self.start()
        self.assertTrue(self.appdir.startswith("/tmp/.mount_talvo-"), "not mounted: %s" % self.appdir)
        self.assertNotIn(NO_SANDBOX_LINE, self.output())
        # The page process: the image's, in a mount namespace of its own, with the image's
        # files and without the user's key.
        for pid in self.pages:
            with open("/proc/%d/maps" % pid) as f:
                maps = f.read()
            self.assertIn(self.appdir + "/usr/lib/%s/libwebkit2gtk-4.1.so.0" % harness.multiarch(), maps)
            # It laid out the page's text: fontconfig found a font in there.
            self.assertRegex(maps, r"/fonts/.*\.(ttf|otf)", "no font in the page process")
            self.assertNotEqual(os.readlink("/proc/%d/ns/mnt" % pid), os.readlink("/proc/%d/ns/mnt" % self.program))
            self.assertTrue(os.path.exists(self.key))
            self.assertFalse(os.path.lexists("/proc/%d/root%s" % (pid, self.key)), "the page process reaches ~/.ssh")
            self.assertFalse(os.path.lexists("/proc/%d/root%s" % (pid, os.path.dirname(self.key))))
            # The image's usr/ folder is there, and nothing of the image is writable. (Read from
            # the mount table: a FUSE mount is its user's alone, root's lookups fail in it.)
            with open("/proc/%d/mountinfo" % pid) as f:
                image_mounts = [l.split() for l in f if l.split()[4].startswith(self.appdir)]
            self.assertIn(self.appdir + "/usr", [fields[4] for fields in image_mounts])
            for fields in image_mounts:
                self.assertIn("ro", fields[5].split(","), fields)

        # The link, where there is no portal: the stand-in handler gets it.
        g = self.x.geometry(self.window)
        self.x.mouse_move(g["width"] // 2, g["height"] // 4, window=self.window)
        self.x.click(1)
        dialog = harness.wait_until(lambda: self.x.search(name=frame_support.LINK_QUESTION), timeout=30,
                                    message="the link question")[0]
        # Its buttons answer only a while after it has the focus.
        self.x.run(["xdotool", "windowfocus", "--sync", str(dialog)])
        time.sleep(frame_support.LINK_QUESTION_ARMED)
        self.keys(dialog, "alt+o")
        [(uri, env)] = self.handler_runs(1)
        self.assertEqual(uri, LINK)
        self.assert_host_environment(env, "the link's handler")

        # A download, then its notice's Open Folder: the same stand-in, for the folder.
        self.x.mouse_move(g["width"] // 2, g["height"] * 3 // 4, window=self.window)
        self.x.click(1)
        def save_dialog():
            out = self.x.run(["xdotool", "search", "--onlyvisible", "--name", "^" + download_checks.DIALOG_PREFIX],
                             check=False)
            return [int(w) for w in out.split()]
        save = harness.wait_until(save_dialog, timeout=60, message="the save dialog")[0]
        self.keys(save, "Return")
        harness.wait_until(lambda: os.path.exists(os.path.join(self.downloads, "report.txt")), timeout=30,
                           message="the download saved")
        # Its notice, over the top of the white page; its Open Folder comes first in the
        # window's focus chain after the page's two links.
        harness.wait_until(lambda: self.notice_shown(), timeout=30, message="the download's notice")
        for _ in range(3):
            self.keys(self.window, "Tab")
        self.keys(self.window, "space")
        runs = self.handler_runs(2)
        folder = [(u, e) for u, e in runs if u != LINK]
        self.assertEqual([u for u, _ in folder], [self.downloads])
        self.assert_host_environment(folder[0][1], "the folder's handler")
        self.close()

    def test_unpacked_the_pages_are_sandboxed_too(self):
        self.start({"APPIMAGE_EXTRACT_AND_RUN": "1"})
        self.assertTrue(self.appdir.startswith("/tmp/.talvo-wallet-"), self.appdir)
        self.assertNotIn(NO_SANDBOX_LINE, self.output())
        for pid in self.pages:
            self.assertNotEqual(os.readlink("/proc/%d/ns/mnt" % pid), os.readlink("/proc/%d/ns/mnt" % self.program))
            self.assertFalse(os.path.lexists("/proc/%d/root%s" % (pid, self.key)))
            self.assertTrue(os.path.exists("/proc/%d/root%s/usr/bin/talvo-wallet" % (pid, self.appdir)))
        self.close()


    def test_a_proxy_that_cannot_run_with_the_images_libraries_gets_the_line(self):
        # The host's proxy runs with the image's library path; one that cannot load there
        # would end the program at its first page process.
        stand_in = self.home.path("failing-proxy")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\necho 'xdg-dbus-proxy: symbol lookup error: undefined symbol: g_new_thing' >&2\nexit 127\n")
        os.chmod(stand_in, 0o755)
        mount("--bind", stand_in, "/usr/bin/xdg-dbus-proxy")
        self.addCleanup(subprocess.run, ["umount", "/usr/bin/xdg-dbus-proxy"], capture_output=True, timeout=30)
        self.start({"APPIMAGE_EXTRACT_AND_RUN": "1"})
        lines = [l for l in self.output().splitlines() if NO_SANDBOX_LINE in l]
        self.assertEqual(lines, ["TALVO Wallet: pages run without a sandbox, as it cannot start here "
                                 "(xdg-dbus-proxy: symbol lookup error: undefined symbol: g_new_thing)"])
        for pid in self.pages:
            self.assertEqual(os.readlink("/proc/%d/ns/mnt" % pid), os.readlink("/proc/%d/ns/mnt" % self.program))
        self.close()


class KeptEnvironmentFormTest(unittest.TestCase):
    """The carried program, started in its image's usr/ folder without a display, reads the
    kept form before it needs one: a text that is not a kept form gets one line."""

    def test_a_text_that_is_not_a_kept_form_gets_one_line(self):
        usr = os.path.join(IMAGE["root"], "usr")
        home = tempfile.mkdtemp(prefix="talvo-kept-")
        self.addCleanup(shutil.rmtree, home, True)
        base = {"PATH": "/usr/bin:/bin", "HOME": home, "LD_LIBRARY_PATH": os.path.join(usr, "lib", harness.multiarch())}
        for text, refused in (("HOME=/home/u\nA=cut", True), ("HOME=/home/u\n", False)):
            with self.subTest(text=text):
                r = subprocess.run([os.path.join(usr, "bin", "talvo-wallet")], cwd=usr, capture_output=True,
                                   text=True, timeout=60, env=dict(base, TALVO_STARTED_ENVIRONMENT=text))
                lines = [l for l in r.stderr.splitlines() if "TALVO_STARTED_ENVIRONMENT" in l]
                self.assertEqual(len(lines), 1 if refused else 0, r.stderr)
                self.assertIn("gtk", r.stderr)  # it went on, to the display it lacks

