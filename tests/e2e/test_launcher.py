"""The application image's launcher, run for real.

AppRun, its GTK hook and the compiled AppRun.wrapped are copied into temporary image
roots whose usr/bin/talvo-wallet is a stand-in that records its arguments, working
directory and environment. The last tests read the real image root that the `appdir`
target assembled in the packaging tree and start the real program from it under Xvfb.

Environment (set by ctest): TALVO_BUILD_DIR (the launcher program is
$TALVO_BUILD_DIR/packaging/AppRun.wrapped), TALVO_PACKAGING_TREE (holds AppDir).
"""

import filecmp
import os
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness

HERE = Path(__file__).resolve().parent
PACKAGING = HERE.parent.parent / "packaging"
HOOK = Path("apprun-hooks") / "linuxdeploy-plugin-gtk.sh"
# The build's library folder, which the image's assembly writes into the hook.
MULTIARCH = harness.multiarch()
WINDOW_TITLE = "TALVO Wallet"


def build_dir():
    value = os.environ.get("TALVO_BUILD_DIR")
    if not value:
        raise unittest.SkipTest("TALVO_BUILD_DIR is not set (run through ctest)")
    return Path(value)


def packaging_tree():
    """The tree the e2e.packaging_tree test built the image root in (appdir)."""
    value = os.environ.get("TALVO_PACKAGING_TREE")
    return Path(value) if value else build_dir() / "packaging-tree"


def launcher_program():
    path = build_dir() / "packaging" / "AppRun.wrapped"
    if not path.is_file():
        raise unittest.SkipTest(f"{path} is not built")
    return path


# The stand-in reads its own /proc environ: that is exactly what execvp handed over,
# untouched by the shell. Only absolute tools, since PATH is what is under test.
STAND_IN = """#!/bin/sh
printf '%s\\0' "$0" "$@" > "$LAUNCHER_TEST_RECORD.argv"
pwd -P > "$LAUNCHER_TEST_RECORD.cwd"
/bin/cat /proc/$$/environ > "$LAUNCHER_TEST_RECORD.env"
"""

# Found later on PATH than the image's own program; must never be the one started.
DECOY = """#!/bin/sh
printf 'DECOY\\0' > "$LAUNCHER_TEST_RECORD.argv"
"""


def write_executable(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(0o755)


class Record:
    """What the stand-in program saw, or None fields when it never ran."""

    def __init__(self, base):
        argv = Path(f"{base}.argv")
        self.started = argv.exists()
        self.argv = None
        if self.started:
            self.argv = [a.decode() for a in argv.read_bytes().split(b"\0")[:-1]]
        cwd = Path(f"{base}.cwd")
        self.cwd = cwd.read_text().rstrip("\n") if cwd.exists() else None
        env = Path(f"{base}.env")
        self.env = None
        if env.exists():
            self.env = {}
            for item in env.read_bytes().split(b"\0"):
                if item:
                    name, _, value = item.decode().partition("=")
                    self.env[name] = value


class LauncherCase(unittest.TestCase):
    """Builds image roots and runs them with a small, fully known environment."""

    def setUp(self):
        self.launcher = launcher_program()
        self.tmp = Path(tempfile.mkdtemp(prefix="talvo-launcher-")).resolve()
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        # PATH for the scripts: wrappers for the few tools they use, so that a fake
        # gsettings (or none) is all the desktop there is.
        self.tools = self.tmp / "tools"
        for tool in ("bash", "readlink", "dirname"):
            real = shutil.which(tool)
            write_executable(self.tools / tool, f'#!/bin/sh\nexec {real} "$@"\n')
        write_executable(self.tools / "talvo-wallet", DECOY)
        self.runs = 0

    def fake_gsettings(self, stdout, status=0, stderr=""):
        # Answers only the exact query the hook should make.
        write_executable(
            self.tools / "gsettings",
            "#!/bin/sh\n"
            '[ "$*" = "get org.gnome.desktop.interface gtk-theme" ] || exit 3\n'
            f"printf '%s\\n' {shlex.quote(stdout)}\n"
            f"printf '%s\\n' {shlex.quote(stderr)} >&2\n"
            f"exit {status}\n",
        )

    def make_image(self, root=None, exec_line="talvo-wallet", entry_text=None,
                   entry_name="talvo-wallet.desktop", usr=True):
        root = Path(root) if root else self.tmp / "AppDir"
        (root / HOOK).parent.mkdir(parents=True)
        shutil.copy2(PACKAGING / "AppRun", root / "AppRun")
        (root / HOOK).write_text((PACKAGING / HOOK).read_text().replace("@TALVO_MULTIARCH@", MULTIARCH))
        (root / HOOK).chmod(0o755)
        shutil.copy2(self.launcher, root / "AppRun.wrapped")
        if entry_text is None:
            entry_text = f"[Desktop Entry]\nType=Application\nName=TALVO Wallet\nExec={exec_line}\n"
        if entry_name is not None:
            (root / entry_name).write_text(entry_text, newline="")
        if usr:
            write_executable(root / "usr" / "bin" / "talvo-wallet", STAND_IN)
        return root

    def run_image(self, root, args=(), env=None, entry="AppRun"):
        self.runs += 1
        base = self.tmp / f"record{self.runs}"
        full_env = {"PATH": str(self.tools), "LAUNCHER_TEST_RECORD": str(base)}
        full_env.update(env or {})
        full_env = {k: v for k, v in full_env.items() if v is not None}
        proc = subprocess.run([str(root / entry), *args], env=full_env, cwd=self.tmp,
                              capture_output=True, text=True, timeout=60)
        return proc, Record(base)

    def assertStarted(self, proc, record, root):
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(record.started, proc.stderr)
        # Found through the first PATH entry, R/usr/bin/ (execvp adds its own "/").
        self.assertEqual(record.argv[0], f"{root}/usr/bin//talvo-wallet")


def hook_env(appdir, theme, old_xdg=""):
    a = str(appdir)
    return {
        "APPDIR": a,
        "GTK_DATA_PREFIX": a,
        "GTK_THEME": theme,
        "GDK_BACKEND": "x11",
        "GTK_EXE_PREFIX": a + "//usr",
        "GTK_PATH": a + "//usr/lib/%s/gtk-3.0:/usr/lib64/gtk-3.0:/usr/lib/%s/gtk-3.0" % (MULTIARCH, MULTIARCH),
        "GTK_IM_MODULE_FILE": a + "//usr/lib/%s/gtk-3.0/3.0.0/immodules.cache" % MULTIARCH,
        "GDK_PIXBUF_MODULE_FILE": a + "//usr/lib/%s/gdk-pixbuf-2.0/2.10.0/loaders.cache" % MULTIARCH,
        "GIO_EXTRA_MODULES": a + "/usr/lib/%s/gio/modules" % MULTIARCH,
    }


def launcher_env(root, old):
    """The launcher program's variables for image root `root`; `old` maps names to
    previous values (missing: unset)."""
    r = str(root)
    lib = ["/usr/lib/", "/usr/lib/i386-linux-gnu/", "/usr/lib/%s/" % MULTIARCH,
           "/usr/lib32/", "/usr/lib64/"]
    qt = [r + d + "qt4/plugins/" for d in lib] + [r + d + "qt5/plugins/" for d in lib]
    return {
        "PYTHONHOME": r + "/usr/",
        "PATH": ":".join([r + "/usr/bin/", r + "/usr/sbin/", r + "/usr/games/", r + "/bin/",
                          r + "/sbin/", old.get("PATH", "")]),
        "LD_LIBRARY_PATH": ":".join([r + d for d in lib]
                                    + [r + "/lib/", r + "/lib/i386-linux-gnu/",
                                       r + "/lib/%s/" % MULTIARCH, r + "/lib32/",
                                       r + "/lib64/", old.get("LD_LIBRARY_PATH", "")]),
        "PYTHONPATH": r + "/usr/share/pyshared/:" + old.get("PYTHONPATH", ""),
        "XDG_DATA_DIRS": r + "/usr/share/:"
                         + old.get("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/"),
        "PERLLIB": r + "/usr/share/perl5/:" + r + "/usr/lib/perl5/:" + old.get("PERLLIB", ""),
        "GSETTINGS_SCHEMA_DIR": r + "/usr/share/glib-2.0/schemas/:"
                                + old.get("GSETTINGS_SCHEMA_DIR", ""),
        "QT_PLUGIN_PATH": ":".join(qt + [old.get("QT_PLUGIN_PATH", "")]),
        "GST_PLUGIN_SYSTEM_PATH": r + "/usr/lib/gstreamer:" + old.get("GST_PLUGIN_SYSTEM_PATH", ""),
        "GST_PLUGIN_SYSTEM_PATH_1_0":
            r + "/usr/lib/gstreamer-1.0:" + old.get("GST_PLUGIN_SYSTEM_PATH_1_0", ""),
        "PYTHONDONTWRITEBYTECODE": "1",
    }


class ThemeTest(LauncherCase):
    def test_theme_follows_the_desktop_unless_overridden(self):
        # (gsettings stdout, stderr, status; None: no gsettings), exported override, theme
        cases = [
            (("'Adwaita-dark'", "", 0), None, "Adwaita:dark"),
            (("'Yaru'", "", 0), None, "Adwaita:light"),
            (("'Materia-DARK-compact'", "", 0), None, "Adwaita:dark"),
            (("'Yaru'", "warning: dark", 0), None, "Adwaita:light"),
            (("'Adwaita-dark'", "", 1), None, "Adwaita:light"),
            (None, None, "Adwaita:light"),
            (("'Adwaita-dark'", "", 0), "Adwaita:light", "Adwaita:light"),
            (("'Yaru'", "", 0), "Adwaita:dark", "Adwaita:dark"),
            (("'Adwaita-dark'", "", 0), "", "Adwaita:dark"),
        ]
        for gsettings, override, theme in cases:
            with self.subTest(gsettings=gsettings, override=override):
                (self.tools / "gsettings").unlink(missing_ok=True)
                if gsettings:
                    self.fake_gsettings(gsettings[0], stderr=gsettings[1], status=gsettings[2])
                root = self.make_image(self.tmp / f"img{self.runs}")
                proc, record = self.run_image(root, env={"APPIMAGE_GTK_THEME": override})
                self.assertStarted(proc, record, root)
                self.assertEqual(proc.stderr, "")
                self.assertEqual(record.env["GTK_THEME"], theme)
                # The override is read, never set: present only when the user exported it.
                self.assertEqual(record.env.get("APPIMAGE_GTK_THEME"), override)


class EnvironmentTest(LauncherCase):
    def test_exact_values_with_nothing_set_before(self):
        self.fake_gsettings("'Adwaita-dark'")
        root = self.make_image()
        proc, record = self.run_image(root)
        self.assertStarted(proc, record, root)
        expected = {**hook_env(root, "Adwaita:dark"), **launcher_env(root, {"PATH": str(self.tools)})}
        # The hook's values are the launcher's OLD for the two variables both set.
        expected["XDG_DATA_DIRS"] = f"{root}/usr/share/:{root}/usr/share:/usr/share:"
        expected["GSETTINGS_SCHEMA_DIR"] = (f"{root}/usr/share/glib-2.0/schemas/:"
                                            f"{root}//usr/share/glib-2.0/schemas")
        for name, value in expected.items():
            self.assertEqual(record.env.get(name), value, name)
        self.assertTrue(record.env["LD_LIBRARY_PATH"].endswith("/lib64/:"))
        self.assertEqual(record.cwd, f"{root}/usr")

    def test_previous_values_follow_the_image_entries(self):
        old = {
            "PATH": str(self.tools),
            "LD_LIBRARY_PATH": "/old/lib:/old/lib2",
            "PYTHONPATH": "/old/py",
            "XDG_DATA_DIRS": "/old/share",
            "PERLLIB": "/old/perl",
            "GSETTINGS_SCHEMA_DIR": "/old/schemas",
            "QT_PLUGIN_PATH": "/old/qt",
            "GST_PLUGIN_SYSTEM_PATH": "/old/gst",
            "GST_PLUGIN_SYSTEM_PATH_1_0": "/old/gst1",
        }
        root = self.make_image()
        # The launcher program alone: every OLD is the caller's own value.
        proc, record = self.run_image(root, env=old, entry="AppRun.wrapped")
        self.assertStarted(proc, record, root)
        for name, value in launcher_env(root, old).items():
            self.assertEqual(record.env.get(name), value, name)
        self.assertNotIn("GTK_THEME", record.env)
        # Through AppRun the hook puts the image's data and schemas in front first.
        proc, record = self.run_image(root, env=old)
        self.assertStarted(proc, record, root)
        self.assertEqual(record.env["XDG_DATA_DIRS"],
                         f"{root}/usr/share/:{root}/usr/share:/usr/share:/old/share")
        self.assertEqual(record.env["GSETTINGS_SCHEMA_DIR"],
                         f"{root}/usr/share/glib-2.0/schemas/:{root}//usr/share/glib-2.0/schemas")
        self.assertEqual(record.env["LD_LIBRARY_PATH"], launcher_env(root, old)["LD_LIBRARY_PATH"])

    def test_launcher_alone_defaults_xdg_data_dirs(self):
        root = self.make_image()
        proc, record = self.run_image(root, entry="AppRun.wrapped")
        self.assertStarted(proc, record, root)
        self.assertEqual(record.env["XDG_DATA_DIRS"],
                         f"{root}/usr/share/:/usr/local/share/:/usr/share/")

    def test_exported_appdir_is_kept_but_the_launcher_uses_its_own_root(self):
        root = self.make_image()
        proc, record = self.run_image(root, env={"APPDIR": "/opt/mounted-image"})
        self.assertStarted(proc, record, root)
        for name, value in hook_env("/opt/mounted-image", "Adwaita:light").items():
            self.assertEqual(record.env.get(name), value, name)
        self.assertEqual(record.env["PATH"], launcher_env(root, {"PATH": str(self.tools)})["PATH"])
        self.assertEqual(record.cwd, f"{root}/usr")

    def test_started_through_a_symlink_the_root_is_the_real_directory(self):
        root = self.make_image()
        link = self.tmp / "elsewhere" / "talvo"
        link.parent.mkdir()
        link.symlink_to(root / "AppRun.wrapped")
        proc, record = self.run_image(link.parent, entry="talvo")
        self.assertStarted(proc, record, root)
        self.assertEqual(record.cwd, f"{root}/usr")
        self.assertTrue(record.env["LD_LIBRARY_PATH"].startswith(f"{root}/usr/lib/:"))


class ExecLineTest(LauncherCase):
    def test_field_codes_and_tokens(self):
        unsupported = "WARNING: Desktop file field code %{} is not currently supported"
        invalid = "WARNING: Invalid desktop file field code %{}"
        # (Exec text, launcher arguments, arguments the program gets, warnings)
        cases = [
            ("talvo-wallet %U", ["one", "two words"], ["one", "two words"], []),
            ("talvo-wallet %U", [], [], []),
            ("talvo-wallet %F --x", ["a", "b"], ["a", "b", "--x"], []),
            ("talvo-wallet %f", ["a", "b"], ["a", "b"], []),
            ("talvo-wallet --before %u --after", ["a", "b"], ["--before", "a", "--after", "b"], []),
            ("talvo-wallet %f %u %f", ["a"], ["a"], []),
            ("talvo-wallet %F %f", ["a", "b"], ["a", "b"], []),
            ("talvo-wallet --flag", ["a", "-b"], ["--flag", "a", "-b"], []),
            ("talvo-wallet %k --x", ["a"], ["--x", "a"], [unsupported.format("k")]),
            ("talvo-wallet %c %i", [], [], [unsupported.format("c"), unsupported.format("i")]),
            ("talvo-wallet %z %%", ["a"], ["a"], [invalid.format("z"), invalid.format("%")]),
            ("talvo-wallet %", [], [], ["WARNING: Invalid desktop file field code %"]),
            ('talvo-wallet "--title=TALVO Wallet" plain', [],
             ['"--title=TALVO Wallet"', "plain"], []),
            ('talvo-wallet "%f"', ["a"], ["a"], []),
            ('talvo-wallet a"b c"d', [], ['a"b c"d'], []),
            ("talvo-wallet --a  --b", ["x"], ["--a", "x"], []),
            ("talvo-wallet %U ", ["x"], ["x"], []),
            ("talvo-wallet --a\r", [], ["--a"], []),
        ]
        for exec_line, args, passed, warnings in cases:
            with self.subTest(exec_line=exec_line, args=args):
                root = self.make_image(self.tmp / f"img{self.runs}", exec_line=exec_line)
                proc, record = self.run_image(root, args, entry="AppRun.wrapped")
                self.assertStarted(proc, record, root)
                self.assertEqual(record.argv[1:], passed)
                self.assertEqual(proc.stderr.splitlines(), warnings)

    def test_first_line_starting_with_exec_is_the_command(self):
        entry = ("[Desktop Entry]\nTryExec=talvo-wallet --try\n Exec=talvo-wallet --indented\n"
                 "X-Exec=talvo-wallet --other\nExec=talvo-wallet --first %U\n"
                 "[Desktop Action window]\nExec=talvo-wallet --second\n")
        root = self.make_image(entry_text=entry)
        proc, record = self.run_image(root, ["file"])
        self.assertStarted(proc, record, root)
        self.assertEqual(record.argv[1:], ["--first", "file"])

    def test_long_image_root_and_long_exec_line(self):
        # Each component fits a file name; together the root is far beyond 255 bytes,
        # and so is the entry's path and the Exec line.
        root = self.tmp.joinpath(*(["r" * 60 + "-image root"] * 6))
        root.parent.mkdir(parents=True)
        self.assertGreater(len(str(root).encode()), 300)
        options = [f"--option-{i:03}=value-{i:03}" for i in range(60)]
        long_token = "--long=" + "x" * 400
        exec_line = " ".join(["talvo-wallet", *options, long_token, "%U", "--tail"])
        self.assertGreater(len(exec_line), 1000)
        root = self.make_image(root, exec_line=exec_line, entry_name="e" * 200 + ".desktop")
        for entry in ("AppRun", "AppRun.wrapped"):
            with self.subTest(entry=entry):
                proc, record = self.run_image(root, ["one", "two"], entry=entry)
                self.assertStarted(proc, record, root)
                self.assertEqual(record.argv[1:], [*options, long_token, "one", "two", "--tail"])
                self.assertEqual(record.cwd, f"{root}/usr")
                self.assertEqual(record.env["PATH"].split(":")[0], f"{root}/usr/bin/")


class ErrorTest(LauncherCase):
    def test_each_error_is_one_line_and_status_1(self):
        no_exec = "Error: Executable not found, make sure there is a line starting with 'Exec='"

        def no_entry(root):
            (root / "talvo-wallet.desktop").rename(root / "talvo-wallet.desktop.bak")
            (root / "desktop").write_text("Exec=talvo-wallet\n")

        def dangling_entry(root):
            (root / "talvo-wallet.desktop").unlink()
            (root / "talvo-wallet.desktop").symlink_to(root / "gone")

        # (name, image settings, change after building, expected line; R is the root)
        cases = [
            ("no entry", {}, no_entry, "Error: No .desktop files found"),
            ("no Exec line", {"entry_text": "[Desktop Entry]\nTryExec=talvo-wallet\n Exec=x\n"},
             None, no_exec),
            ("empty Exec", {"exec_line": ""}, None,
             "Error: The Exec line of R/talvo-wallet.desktop names no program"),
            ("unreadable entry", {}, dangling_entry,
             "Error: Could not open R/talvo-wallet.desktop: No such file or directory"),
            ("no usr", {"usr": False}, None, "Error: Could not cd into R/usr"),
            ("unknown program", {"exec_line": "no-such-program %U"}, None,
             "Error: Error executing 'no-such-program': No such file or directory"),
        ]
        for name, settings, change, line in cases:
            with self.subTest(name):
                root = self.make_image(self.tmp / f"img{self.runs}", **settings)
                if change:
                    change(root)
                for entry in ("AppRun", "AppRun.wrapped"):
                    proc, record = self.run_image(root, ["arg"], entry=entry)
                    self.assertEqual(proc.returncode, 1, entry)
                    self.assertEqual(proc.stderr, line.replace("R/", f"{root}/") + "\n", entry)
                    self.assertFalse(record.started, entry)


def start_xvfb():
    """Xvfb on a display number it picks itself; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                stop_group(proc)
                raise RuntimeError("Xvfb did not report a display")
            number += chunk
    finally:
        os.close(read_end)
    return proc, ":" + number.decode().strip()


def start_session_bus():
    """A private session bus, so the program neither autolaunches one that outlives
    the test nor talks to anyone else's; returns (process, address)."""
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    ready, _, _ = select.select([proc.stdout], [], [], 30)
    address = proc.stdout.readline().decode().strip() if ready else ""
    if not address:
        stop_group(proc)
        raise RuntimeError("dbus-daemon did not report its address")
    return proc, address


def stop_group(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait(timeout=30)
    if proc.stdout:
        proc.stdout.close()


def png_size(path):
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


class AppDirTest(unittest.TestCase):
    """`make appdir` output: the tree, and the real program started from it."""

    @classmethod
    def setUpClass(cls):
        cls.build = packaging_tree()
        cls.appdir = cls.build / "AppDir"

    def test_tree(self):
        d = self.appdir
        for name in ("AppRun", "AppRun.wrapped", str(HOOK), "usr/bin/talvo-wallet"):
            self.assertTrue(os.access(d / name, os.X_OK), name)
        # The hook names this build's library folder.
        hook = (d / HOOK).read_text()
        self.assertNotIn("@TALVO_MULTIARCH@", hook)
        self.assertIn('GIO_EXTRA_MODULES="$APPDIR/usr/lib/%s/gio/modules"' % MULTIARCH, hook)
        self.assertTrue(filecmp.cmp(d / "AppRun.wrapped", self.build / "packaging/AppRun.wrapped",
                                    shallow=False))
        self.assertTrue(filecmp.cmp(d / "usr/bin/talvo-wallet", self.build / "talvo-wallet", shallow=False))
        self.assertTrue((d / "usr/lib/talvo-wallet").is_dir(), "resource directory")
        # The entry the launcher reads, the same one where desktop integration looks for it.
        self.assertEqual([p.name for p in d.glob("*.desktop")], ["com.talvo.wallet.desktop"])
        entry_path = d / "com.talvo.wallet.desktop"
        self.assertTrue(filecmp.cmp(entry_path, PACKAGING / "com.talvo.wallet.desktop", shallow=False))
        self.assertTrue(filecmp.cmp(d / "usr/share/applications/com.talvo.wallet.desktop", entry_path,
                                    shallow=False))
        entry = entry_path.read_text().splitlines()
        self.assertEqual(entry[0], "[Desktop Entry]")
        for line in ("Type=Application", "Name=TALVO Wallet", "Exec=talvo-wallet %U",
                     "Icon=com.talvo.wallet", "Categories=Office;Finance;"):
            self.assertIn(line, entry)
        metainfo = d / "usr/share/metainfo/com.talvo.wallet.appdata.xml"
        self.assertTrue(filecmp.cmp(metainfo, PACKAGING / "com.talvo.wallet.metainfo.xml", shallow=False))
        checked = subprocess.run(["appstreamcli", "validate", "--no-net", str(metainfo)],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        # The image's icon at the root (under the entry's Icon name, and as .DirIcon) and
        # the icon theme's sizes, the same files as the build's.
        icon = self.build / "icons" / "icon.png"
        for placed in (d / "com.talvo.wallet.png", d / ".DirIcon"):
            self.assertTrue(placed.is_file(), placed)
            self.assertTrue(filecmp.cmp(placed, icon, shallow=False), placed)
        theme = sorted(p.relative_to(self.build / "icons/hicolor")
                       for p in (self.build / "icons/hicolor").glob("*/apps/com.talvo.wallet.png"))
        self.assertEqual(len(theme), 8)
        for name in theme:
            placed = d / "usr/share/icons/hicolor" / name
            self.assertTrue(filecmp.cmp(placed, self.build / "icons/hicolor" / name, shallow=False), placed)
            size = int(name.parts[0].split("x")[0])
            self.assertEqual(png_size(placed), (size, size), placed)
        # The translation catalogues, where the program looks for them beside itself.
        built = sorted(p.relative_to(self.build / "locale") for p in (self.build / "locale").glob("*/LC_MESSAGES/*.mo"))
        self.assertGreaterEqual(len(built), 8)
        self.assertEqual(sorted(p.relative_to(d / "usr/share/locale") for p in (d / "usr/share/locale").glob("**/*.mo")),
                         built)
        for name in built:
            self.assertTrue(filecmp.cmp(d / "usr/share/locale" / name, self.build / "locale" / name, shallow=False), name)

    def test_apprun_starts_the_program_with_its_window(self):
        xvfb, display = start_xvfb()
        self.addCleanup(stop_group, xvfb)
        home = Path(tempfile.mkdtemp(prefix="talvo-appdir-home-"))
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        bus, bus_address = start_session_bus()
        self.addCleanup(stop_group, bus)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "NO_AT_BRIDGE": "1",
            "HOME": str(home),
            "XDG_DATA_HOME": str(home / "data"),
            "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_CACHE_HOME": str(home / "cache"),
            "XDG_RUNTIME_DIR": str(home / "runtime"),
            "LC_ALL": "de_DE.UTF-8",
        }
        (home / "runtime").mkdir(mode=0o700)
        log = open(home / "program.log", "w+")
        self.addCleanup(log.close)
        app = subprocess.Popen([str(self.appdir / "AppRun")], env=env, cwd=home,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
        self.addCleanup(stop_group, app)

        windows = []
        deadline = time.monotonic() + 30
        while not windows and time.monotonic() < deadline and app.poll() is None:
            found = subprocess.run(["xdotool", "search", "--name", WINDOW_TITLE],
                                   env=env, capture_output=True, text=True)
            windows = found.stdout.split()
            if not windows:
                time.sleep(0.25)
        log.seek(0)
        self.assertTrue(windows, f"no window titled {WINDOW_TITLE!r} within 30 s "
                                 f"(exit status {app.poll()}); output:\n{log.read()}")
        # Both launcher stages exec, so the window belongs to the process we started.
        pids = [subprocess.run(["xdotool", "getwindowpid", w], env=env, capture_output=True,
                               text=True).stdout.strip() for w in windows]
        self.assertIn(str(app.pid), pids)
        # Inside the image the program's resource directory is the image's.
        probe = subprocess.run([str(build_dir() / "tests/e2e/tools/resource_probe"), str(app.pid)],
                               capture_output=True, text=True, timeout=30)
        self.assertEqual((probe.returncode, probe.stdout.strip()),
                         (0, str(self.appdir.resolve() / "usr/lib/talvo-wallet")), probe.stderr)
        # So are its translations: German from the image's own catalogue.
        with open("/proc/%d/maps" % app.pid) as f:
            catalogues = sorted({l.split()[-1] for l in f if l.rstrip().endswith("/talvo-wallet.mo")})
        self.assertEqual(catalogues, [str(self.appdir.resolve() / "usr/share/locale/de/LC_MESSAGES/talvo-wallet.mo")])


if __name__ == "__main__":
    unittest.main()
