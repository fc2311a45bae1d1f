"""Checks shared by the install and package tests: what an installed tree (a prefix, or the
usr/ of an unpacked package) must hold, its validators, and the installed program run from it.

A tree passes when its desktop entry and metadata pass desktop-file-validate and
appstreamcli (no errors, no warnings), its icons are valid PNGs of the size their folder
names, each drawn from the window icon's formula, and its program opens the main window
with the icon, X11 class and resource directory that the tree's own files name, and speaks
German from the tree's own catalogue under a German locale."""

import os
import re
import subprocess
import xml.etree.ElementTree as ET

import harness

APP_ID = "com.talvo.wallet"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
TEXT_DOMAIN = "talvo-wallet"


def languages():
    """The languages of po/LINGUAS: each has a catalogue in an installed tree."""
    with open(os.path.join(harness.HERE, "..", "..", "po", "LINGUAS"), encoding="utf-8") as f:
        return [w for line in f for w in line.split("#", 1)[0].split()]


def mapped_catalogues(pid):
    """The program's own translation catalogues the process has loaded (gettext maps them)."""
    with open("/proc/%d/maps" % pid) as f:
        return sorted({line.split()[-1] for line in f
                       if line.rstrip().endswith("/LC_MESSAGES/%s.mo" % TEXT_DOMAIN)})


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line:
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def run(argv, timeout=120):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)


def x11_class(x, window):
    """(instance, class) of the window's WM_CLASS."""
    out = x.xprop(window, "WM_CLASS")
    return tuple(re.findall(r'"([^"]*)"', out))


def resource_directory(pid):
    """Where the running program's directory table puts its resource directory."""
    r = run([harness.tool("resource_probe"), str(pid)], timeout=30)
    if r.returncode != 0:
        raise AssertionError("resource_probe failed: " + r.stderr)
    return r.stdout.strip()


class InstalledTreeChecks:
    """Mixin for harness.E2ETestCase: self.tree is the installed prefix (holding bin/, lib/,
    share/)."""

    tree = None
    build = None  # the build tree the installed files came from (None: harness.build_dir())

    def path(self, *parts):
        return os.path.join(self.tree, *parts)

    def check_layout(self):
        self.assertTrue(os.access(self.path("bin", "talvo-wallet"), os.X_OK))
        self.assertTrue(os.path.isdir(self.path("lib", "talvo-wallet")), "resource directory")
        for name in ("applications/%s.desktop" % APP_ID, "metainfo/%s.metainfo.xml" % APP_ID,
                     "man/man1/talvo-wallet.1.gz", "doc/talvo-wallet/copyright",
                     "doc/talvo-wallet/changelog.gz"):
            self.assertTrue(os.path.isfile(self.path("share", name)), name)
        self.assertEqual(sorted(os.listdir(self.path("share", "icons", "hicolor"))),
                         sorted("%dx%d" % (n, n) for n in ICON_SIZES))
        for lang in languages():
            mo = self.path("share", "locale", lang, "LC_MESSAGES", TEXT_DOMAIN + ".mo")
            with self.subTest(catalogue=lang):
                with open(mo, "rb") as f:
                    self.assertIn(f.read(4), (b"\xde\x12\x04\x95", b"\x95\x04\x12\xde"), mo)

    def check_validators(self):
        entry_path = self.path("share", "applications", APP_ID + ".desktop")
        r = run(["desktop-file-validate", entry_path])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        metainfo = self.path("share", "metainfo", APP_ID + ".metainfo.xml")
        for argv in (["appstreamcli", "validate", "--no-net", "--pedantic", metainfo],
                     ["appstreamcli", "validate-tree", "--no-net", "--pedantic", self.tree]):
            with self.subTest(argv[1]):
                r = run(argv)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                problems = [l for l in r.stdout.splitlines() if re.match(r"\s*[EW]:", l)]
                self.assertEqual(problems, [], r.stdout)

        # The metadata, the entry and the icons name one another.
        component = ET.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.find("launchable").text, APP_ID + ".desktop")
        self.assertEqual([r.get("version") for r in component.iter("release")], ["1.0.0"])
        entry = desktop_entry(entry_path)
        self.assertEqual(entry["Name"], component.findtext("name"))
        self.assertEqual(entry["Icon"], APP_ID)
        program, *codes = entry["Exec"].split()
        self.assertEqual(program, "talvo-wallet")
        self.assertEqual(codes, ["%U"])

    def check_icons(self):
        icons = {}
        for n in ICON_SIZES:
            path = self.path("share", "icons", "hicolor", "%dx%d" % (n, n), "apps", APP_ID + ".png")
            with self.subTest(size=n):
                width, height, rgba = harness.read_png(path)  # raises unless a valid PNG
                self.assertEqual((width, height), (n, n))
                icons[n] = rgba
        big = icons[256]
        with open(os.path.join(self.build or harness.build_dir(), "icons", "icon.png"), "rb") as f:
            packaging_icon = f.read()
        with open(self.path("share", "icons", "hicolor", "256x256", "apps", APP_ID + ".png"), "rb") as f:
            self.assertEqual(f.read(), packaging_icon, "the 256 icon is the packaging icon")
        # Each size is the picture drawn at that size: wherever a pixel of a smaller icon sits
        # on a whole pixel of the 256 one, the two are the same colour. A scaled-down icon
        # averages its neighbours there instead.
        for n, rgba in icons.items():
            with self.subTest(size=n):
                samples = [(x, y) for y in range(n) for x in range(n) if (x * 256) % n == 0 and (y * 256) % n == 0]
                self.assertGreaterEqual(len(samples), 4)
                wrong = []
                for x, y in samples:
                    bx, by = x * 256 // n, y * 256 // n
                    if rgba[(y * n + x) * 4:(y * n + x) * 4 + 4] != big[(by * 256 + bx) * 4:(by * 256 + bx) * 4 + 4]:
                        wrong.append((x, y))
                self.assertEqual(wrong[:5], [], "%d of %d sampled pixels differ" % (len(wrong), len(samples)))
                self.assertNotEqual(rgba[:4], rgba[-4:], "a gradient, not one colour")

    def check_program_runs(self, args=()):
        """Starts the tree's program under Xvfb, in German; returns the window id."""
        app = self.launch(self.path("bin", "talvo-wallet"), args=args, env={"LC_ALL": "de_DE.UTF-8"})
        window = app.wait_for_window()
        self.assertEqual(harness.exe_of(app.pid), os.path.realpath(self.path("bin", "talvo-wallet")))
        entry = desktop_entry(self.path("share", "applications", APP_ID + ".desktop"))
        self.assertEqual(x11_class(self.x, window), (APP_ID, entry["StartupWMClass"]))
        icons = harness.wait_until(lambda: self.x.net_wm_icon(window), message="_NET_WM_ICON")
        shown = next(p for w, h, p in icons if (w, h) == (256, 256))
        _, _, rgba = harness.read_png(self.path("share", "icons", "hicolor", "256x256", "apps", APP_ID + ".png"))
        installed = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                     for i in range(0, len(rgba), 4)]
        self.assertTrue(shown == installed, "the window's icon is the installed 256 x 256 icon")
        resources = resource_directory(app.pid)
        self.assertEqual(resources, os.path.realpath(self.path("lib", "talvo-wallet")))
        self.assertTrue(os.path.isdir(resources))
        # The tree's own catalogue, not the build's nor one elsewhere on the machine.
        self.assertEqual(harness.wait_until(lambda: mapped_catalogues(app.pid), message="a catalogue loaded"),
                         [os.path.realpath(self.path("share", "locale", "de", "LC_MESSAGES", TEXT_DOMAIN + ".mo"))])
        return app, window
