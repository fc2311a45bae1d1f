"""The arm64 application image, started under qemu-user's emulation where GTK and WebKitGTK are
not installed; run by `make test-arm64` (not part of `make test`: emulated, a start takes
about ten times as long).

The browser-test build's arm64 image (TALVO_ARM64_E2E_IMAGE, built in the arm64 build root by
packaging/arm64/emulated.py) runs in a clean arm64 Debian 12 root, minbase with only
ca-certificates, FUSE and Mesa, cached under /var/cache, exactly as test_image runs the x86-64
one: its window, the stand-in's page over verified HTTPS, the program's own page drawn, and
the mapped files of the program and of the engine's page process, all of GTK and the engine
from the image. The product image (TALVO_ARM64_IMAGE, `make image-arm64`) is checked as a
file: an AArch64 program whose payload carries the arm64 engine.

Needs root (mounts, chroot, device nodes) and the aarch64 binfmt handler; skipped otherwise.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness
import test_image
from image_support import (DESKTOP_PACKAGES, IMAGE_IN_ROOT, HeldRoot, build_image, clean_root, emulated, need_root,
                           prepare_roots, root_env)

MULTIARCH = "aarch64-linux-gnu"
EM_AARCH64 = 183


def arm64_root():
    return clean_root("bookworm", DESKTOP_PACKAGES, arch="arm64")


def prepare_with_network():
    """Run before the suite, outside its loopback-only network: the root comes from the mirror."""
    prepare_roots(arm64_root)


def image_from(variable):
    path = os.environ.get(variable)
    if not path or not os.path.isfile(path):
        raise unittest.SkipTest("%s names no image (make test-arm64 builds it)" % variable)
    return path


def elf_machine(path):
    with open(path, "rb") as f:
        head = f.read(20)
    return int.from_bytes(head[18:20], "little") if head[:4] == b"\x7fELF" else None


# binfmt's aarch64 pattern wants zeros in the ELF header's padding, where a type-2 image has
# its magic: the image's runtime is started through the emulator by name. (The programs it
# starts are plain ELF files, which binfmt hands to the emulator itself.)
EMULATOR = "/usr/bin/qemu-aarch64-static"


def payload_offset(image):
    # The image's own runtime answers.
    return subprocess.run([EMULATOR, image, "--appimage-offset"], capture_output=True, text=True, timeout=120,
                          check=True).stdout.strip()


def payload_files(image):
    listing = subprocess.run(["unsquashfs", "-o", payload_offset(image), "-l", "-d", "", image],
                             capture_output=True, text=True, timeout=120, check=True).stdout
    return {line.strip().lstrip("/") for line in listing.splitlines() if line.strip()}


def payload_file(image, path):
    return subprocess.run(["unsquashfs", "-o", payload_offset(image), "-cat", image, path], capture_output=True,
                          timeout=120, check=True).stdout


class Arm64ImageTest(test_image.ImageTest):
    slowdown = 6
    starter = ("/opt/qemu-aarch64-static",)

    @classmethod
    def setUpClass(cls):
        need_root()
        emulated.need_emulation()
        cls.root = arm64_root()
        cls.image = image_from("TALVO_ARM64_E2E_IMAGE")
        cls.tmp = tempfile.mkdtemp(prefix="talvo-arm64-image-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def prepare_run(self, bundle_at):
        run, jail = super().prepare_run(bundle_at)
        shutil.copy2(EMULATOR, os.path.join(run, "upper", self.starter[0].lstrip("/")))
        return run, jail

    # As a user the image cannot mount its payload here: binfmt (registered without its
    # credentials flag) runs the set-user-ID fusermount3 with the user's own rights, so the
    # runtime unpacks instead. The window runs unpacked; the mount is proven as root below.
    test_mounted_through_fuse = None

    def test_payload_served_through_fuse(self):
        """As root the runtime mounts without fusermount3: what it serves is the payload."""
        run = tempfile.mkdtemp(prefix="mount-", dir=self.tmp)
        held = HeldRoot(self.root, run, self.image,
                        before=lambda upper: shutil.copy2(EMULATOR, os.path.join(upper, self.starter[0].lstrip("/"))))
        self.addCleanup(held.close)
        enter = ["nsenter", "--mount=/proc/%d/ns/mnt" % held.holder.pid, "chroot", held.merged]
        log = open(os.path.join(run, "mount.log"), "w+")
        self.addCleanup(log.close)
        server = subprocess.Popen(enter + ["/usr/bin/env", "-i", *root_env(), *self.starter, IMAGE_IN_ROOT,
                                           "--appimage-mount"],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
        self.addCleanup(harness.kill_group, server)

        def point():
            log.seek(0)
            line = log.readline()
            return line.strip() if line.endswith("\n") else None
        mounted = harness.wait_until(lambda: point() or server.poll() is not None, timeout=60,
                                     message="the mount point")
        self.assertIsNone(server.poll(), "the runtime ended: " + str(mounted))
        self.assertTrue(mounted.startswith("/tmp/.mount_talvo-"), mounted)
        self.assertEqual(held.image_mounts(), [held.merged + mounted])
        for path in ("AppRun", "usr/lib/%s/libwebkit2gtk-4.1.so.0" % MULTIARCH):
            served = subprocess.run(enter + ["/bin/cat", mounted + "/" + path], capture_output=True, timeout=120,
                                    check=True).stdout
            self.assertEqual(served, payload_file(self.image, path), path)
        # Interrupted, it unmounts and ends.
        server.send_signal(signal.SIGINT)
        self.assertEqual(server.wait(timeout=60), 0)
        self.assertEqual(held.image_mounts(), [])

    def program_name(self, pid):
        # Emulated, every process's executable is qemu; binfmt's P handler is started with the
        # program's file name second on its command line.
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            return ""
        if len(words) > 1 and os.path.basename(words[0].decode()).endswith("-binfmt-P"):
            return os.path.basename(words[1].decode())
        return super().program_name(pid)

    def check_maps(self, pids, image_root, merged):
        super().check_maps(pids, image_root, merged)
        # The carried libraries are the arm64 ones, from the image's own folder.
        maps = set()
        for pid in pids:
            maps |= test_image.mapped_files(pid)
        carried = image_root + "/usr/lib/%s/" % MULTIARCH
        for library in ("libwebkit2gtk-4.1.so.0", "libgtk-3.so.0", "libglib-2.0.so.0", "libsoup-3.0.so.0"):
            self.assertTrue(any(p.startswith(carried + library) for p in maps), library)


class Arm64ImageFileTest(unittest.TestCase):
    """`make image-arm64`'s file: an AArch64 program whose payload carries the arm64 engine."""

    @classmethod
    def setUpClass(cls):
        cls.image = image_from("TALVO_ARM64_IMAGE")

    def test_aarch64_program_carrying_the_arm64_engine(self):
        self.assertTrue(self.image.endswith("-aarch64.AppImage"), self.image)
        self.assertEqual(elf_machine(self.image), EM_AARCH64)
        files = payload_files(self.image)
        for path in ("usr/lib/%s/libwebkit2gtk-4.1.so.0" % MULTIARCH,
                     "usr/lib/%s/webkit2gtk-4.1/WebKitWebProcess" % MULTIARCH, "usr/bin/talvo-wallet"):
            self.assertIn(path, files)
        self.assertEqual([p for p in files if "x86_64" in p or "x86-64" in p], [])
        for binary in ("usr/bin/talvo-wallet", "AppRun.wrapped"):
            head = payload_file(self.image, binary)[:20]
            self.assertEqual(int.from_bytes(head[18:20], "little"), EM_AARCH64, binary)

    def test_update_information_and_signature_sections(self):
        """The x86-64 image's conventions: its update information names the aarch64 .zsync, which
        lies beside it and names the image; the signature sections are there to fill."""
        info = subprocess.run([EMULATOR, self.image, "--appimage-updateinformation"], capture_output=True,
                              text=True, timeout=120, check=True).stdout.strip()
        self.assertRegex(info, r"^zsync\|https://\S+-aarch64\.AppImage\.zsync$")
        with open(self.image + ".zsync", "rb") as f:
            header = f.read(4096).split(b"\n\n", 1)[0].decode()
        self.assertIn("Filename: " + os.path.basename(self.image), header.splitlines())
        with open(self.image, "rb") as f:
            sections = build_image.elf_sections(f.read(int(payload_offset(self.image))))
        for name in (build_image.UPDATE_SECTION, build_image.SIGNATURE_SECTION, build_image.KEY_SECTION):
            self.assertIn(name, sections)

    def test_launcher_and_hooks_name_the_arm64_folder(self):
        launcher = payload_file(self.image, "AppRun.wrapped")
        self.assertIn(b"/usr/lib/%s/" % MULTIARCH.encode(), launcher)
        self.assertNotIn(b"x86_64-linux-gnu", launcher)
        hook = payload_file(self.image, "apprun-hooks/linuxdeploy-plugin-gtk.sh").decode()
        self.assertIn('GIO_EXTRA_MODULES="$APPDIR/usr/lib/%s/gio/modules"' % MULTIARCH, hook)
        self.assertIn('talvo_lib="$APPDIR/usr/lib/%s"' % MULTIARCH, hook)
        self.assertNotIn("x86_64", hook)
        self.assertNotIn("@TALVO_MULTIARCH@", hook)


if __name__ == "__main__":
    harness.main()
