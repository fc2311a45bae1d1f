"""The application image's runtime, on this machine and with no display at all: the format's
magic and sections, each runtime option answered without starting the program, an
extraction pattern, TARGET_APPIMAGE, arguments passed through, a signal in the middle of an
unpack, a TMPDIR that does not exist and a payload that fails to read.

The e2e build's image is built into a private folder; a small image of the same runtime
around a stand-in AppRun (which prints its arguments and environment) answers the questions
that need no real program. Mounting needs FUSE (root here); those cases are skipped without.
"""

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from image_support import build_e2e_image, build_image, clean_env, gone, small_image

IMAGE = {}
STAND_IN = """#!/bin/sh
echo "args:$*"
echo "APPDIR=$APPDIR"
echo "APPIMAGE=$APPIMAGE"
echo "OWD=$OWD"
"""
ASKER = """#!/bin/sh
echo "$APPDIR"
exec python3 -c 'import os, sys
print("asking", flush=True)
while True:
    os.statvfs(sys.argv[1])' "$APPDIR"
"""
DAMAGED = "Error: %s is damaged or incomplete (no intact image payload); download it again"


def setUpModule():
    if not shutil.which("mksquashfs"):
        raise unittest.SkipTest("mksquashfs is missing (debian-packages.txt lists squashfs-tools)")
    tmp = tempfile.mkdtemp(prefix="talvo-image-runtime-")
    IMAGE["tmp"] = tmp
    IMAGE.update(build_e2e_image(tmp))
    IMAGE["small"] = small_image(tmp, "small", {"AppRun": (0o755, STAND_IN), "share/a.txt": (0o644, "a"),
                                                "share/doc/b.md": (0o644, "b"), "top.desktop": (0o644, "x")},
                                 sections={".upd_info": "zsync|https://example.invalid/small.zsync"})
    IMAGE["sleeper"] = small_image(tmp, "sleeper", {"AppRun": (0o755, "#!/bin/sh\necho \"$APPDIR\"\nexec sleep 60\n")})
    # A program that asks its mount something all the time: statfs always reaches the runtime.
    IMAGE["asker"] = small_image(tmp, "asker", {"AppRun": (0o755, ASKER)})


def tearDownModule():
    if IMAGE.get("tmp"):
        shutil.rmtree(IMAGE["tmp"], ignore_errors=True)


def run(argv, timeout=60, **kwargs):
    kwargs.setdefault("env", clean_env())
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL,
                          **kwargs)


def tree(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder)
                  for d, dirs, files in os.walk(folder) for n in dirs + files)


def fuse_usable():
    return os.access("/dev/fuse", os.R_OK | os.W_OK) and (os.geteuid() == 0 or os.path.exists("/etc/mtab"))


class RuntimeTest(unittest.TestCase):
    def setUp(self):
        self.image, self.small = IMAGE["file"], IMAGE["small"]
        self.work = tempfile.mkdtemp(prefix="case-", dir=IMAGE["tmp"])

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def sections(self, path):
        with open(path, "rb") as f:
            return build_image.elf_sections(f.read())

    def test_magic_and_sections_of_the_format(self):
        with open(self.image, "rb") as f:
            head = f.read(16)
        self.assertEqual(head[:4], b"\x7fELF")
        self.assertEqual(head[8:11], b"AI\x02")
        sizes = {name: size for name, (offset, size) in self.sections(self.image).items()}
        self.assertEqual((sizes.get(".upd_info"), sizes.get(".sha256_sig"), sizes.get(".sig_key")),
                         (1024, 1024, 8192))
        readelf = run(["readelf", "-SW", self.image]).stdout
        for name in (".upd_info", ".sha256_sig", ".sig_key"):
            self.assertIn(name, readelf)

    def test_each_option_answers_without_starting_the_program(self):
        with open(self.image, "rb") as f:
            data = f.read()

        def section_text(name):
            text = build_image.section_text(data, name)
            return text + "\n" if text else ""

        cases = {
            "--appimage-help": lambda out: self.assertIn("--appimage-extract [PATTERN]", out),
            "--appimage-version": lambda out: self.assertRegex(out, r"^TALVO Wallet image runtime \d+\.\d+\.\d+\n$"),
            "--appimage-offset": lambda out: self.assertEqual(data[int(out):int(out) + 4], b"hsqs"),
            "--appimage-updateinformation": lambda out: self.assertEqual(out, section_text(".upd_info")),
            "--appimage-signature": lambda out: self.assertEqual(out, section_text(".sha256_sig")),
            "--appimage-verify": lambda out: self.assertEqual(out, "%s: the payload matches its digest\n" % self.image),
        }
        for option, check in cases.items():
            with self.subTest(option):
                r = run([self.image, option], cwd=self.work)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")  # the program, started without a display, would say so
                check(r.stdout)
        # The small image's update information is its own section's text.
        r = run([self.small, "--appimage-updateinformation"])
        self.assertEqual((r.returncode, r.stdout), (0, "zsync|https://example.invalid/small.zsync\n"))

    def test_extract_whole_or_by_pattern(self):
        whole = tree(IMAGE["root"])

        def with_folders(paths):
            return sorted({"/".join(p.split("/")[:i + 1]) for p in paths for i in range(p.count("/") + 1)})

        cases = [
            (None, whole),
            ("*.desktop", with_folders(p for p in whole if p.endswith(".desktop"))),
            ("usr/share/metainfo", with_folders(p for p in whole if p.startswith("usr/share/metainfo/"))),
            ("no-such-*", []),
        ]
        self.assertIn("com.talvo.wallet.desktop", cases[1][1])
        self.assertTrue(cases[2][1])
        for pattern, expected in cases:
            with self.subTest(pattern):
                folder = tempfile.mkdtemp(dir=self.work)
                r = run([self.image, "--appimage-extract"] + ([pattern] if pattern else []), cwd=folder)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "squashfs-root\n", ""))
                self.assertEqual(tree(os.path.join(folder, "squashfs-root")), expected)
        # Run again where squashfs-root is: nothing is written into what is already there.
        r = run([self.small, "--appimage-extract"], cwd=folder)
        self.assertEqual(r.returncode, 1)
        self.assertIn("squashfs-root already exists", r.stderr)
        self.assertEqual(tree(os.path.join(folder, "squashfs-root")), expected)

    def test_target_appimage_picks_the_file_read(self):
        env = clean_env(TARGET_APPIMAGE=self.small, TMPDIR=self.work)
        r = run([self.image, "--appimage-updateinformation"], env=env)
        self.assertEqual(r.stdout, "zsync|https://example.invalid/small.zsync\n")
        r = run([self.image, "--appimage-extract"], env=env, cwd=self.work)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree(os.path.join(self.work, "squashfs-root")),
                         ["AppRun", "share", "share/a.txt", "share/doc", "share/doc/b.md", "top.desktop"])
        # Run: the small image's AppRun, told which file it came from.
        r = run([self.image, "--appimage-extract-and-run", "x"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("APPIMAGE=%s\n" % self.small, r.stdout)
        self.assertIn("args:x\n", r.stdout)
        r = run([self.image], env=clean_env(TARGET_APPIMAGE=os.path.join(self.work, "none")))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertIn("TARGET_APPIMAGE", r.stderr)

    def test_arguments_reach_the_program_and_nothing_stays(self):
        runs = [([self.small, "--appimage-extract-and-run", "--flag", "two words"], {}, "args:--flag two words"),
                ([self.small, "--appimage-extractx", "-v"], {"APPIMAGE_EXTRACT_AND_RUN": "1"},
                 "args:--appimage-extractx -v")]
        if fuse_usable():
            runs.append(([self.small, "--flag", "--appimage-help"], {}, "args:--flag --appimage-help"))
        for argv, extra, expected in runs:
            with self.subTest(argv[1:]):
                r = run(argv, env=clean_env(TMPDIR=self.work, **extra), cwd="/")
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.splitlines()
                self.assertEqual(lines[0], expected)
                self.assertIn("OWD=/", lines)
                appdir = lines[1].split("=", 1)[1]
                self.assertTrue(os.path.basename(os.path.dirname(appdir)).startswith(".talvo-wallet-")
                                or os.path.basename(appdir).startswith(".mount_talvo-"), appdir)
                self.assertEqual(os.listdir(self.work), [])

    def test_mount_option_prints_the_mount_point_and_keeps_it_until_interrupted(self):
        if not fuse_usable():
            self.skipTest("FUSE cannot be used here")
        proc = subprocess.Popen([self.small, "--appimage-mount"], env=clean_env(TMPDIR=self.work),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
        self.addCleanup(harness.kill_group, proc)
        mount_point = proc.stdout.readline().rstrip("\n")
        self.assertTrue(os.path.basename(mount_point).startswith(".mount_talvo-"), mount_point)
        time.sleep(0.5)
        self.assertIsNone(proc.poll())
        with open(os.path.join(mount_point, "share", "doc", "b.md")) as f:
            self.assertEqual(f.read(), "b")
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=30), 0, proc.stderr.read())
        with open("/proc/self/mountinfo") as f:
            self.assertNotIn(mount_point, f.read())
        self.assertEqual(os.listdir(self.work), [])

    def test_signal_during_the_unpack_leaves_no_tree(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal.Signals(sig).name):
                proc = subprocess.Popen([self.image], env=clean_env(TMPDIR=self.work, APPIMAGE_EXTRACT_AND_RUN="1"),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
                self.addCleanup(harness.kill_group, proc)
                # Stopped as soon as the tree has begun, so the signal is sure to meet the unpack.
                harness.wait_until(lambda: glob.glob(os.path.join(self.work, ".talvo-wallet-*", "root", "usr")),
                                   timeout=30, interval=0.002, message="the unpack begun")
                os.kill(proc.pid, signal.SIGSTOP)
                self.assertFalse(glob.glob(os.path.join(self.work, ".talvo-wallet-*", "root", "usr", "share")),
                                 "the unpack was nearly done before the test could stop it")
                os.kill(proc.pid, sig)
                os.kill(proc.pid, signal.SIGCONT)
                self.assertEqual(proc.wait(timeout=30), 128 + sig)
                self.assertEqual(os.listdir(self.work), [])

    def test_killed_unpacked_run_is_removed_by_the_next_start_and_a_running_one_kept(self):
        env = clean_env(TMPDIR=self.work, APPIMAGE_EXTRACT_AND_RUN="1")

        def start():
            proc = subprocess.Popen([IMAGE["sleeper"]], env=env, stdout=subprocess.PIPE, text=True,
                                    start_new_session=True)
            self.addCleanup(harness.kill_group, proc)
            appdir = proc.stdout.readline().strip()
            program = harness.wait_until(lambda: harness.children_of(proc.pid), message="AppRun")[0]
            return proc, os.path.dirname(appdir), program

        killed, killed_tree, killed_program = start()
        running, running_tree, _ = start()
        killed.send_signal(signal.SIGKILL)
        killed.wait(timeout=10)
        # Its program goes with it, so nothing uses the tree it leaves.
        harness.wait_until(lambda: gone(killed_program), timeout=10, message="the killed run's program gone")
        self.assertTrue(os.path.isdir(killed_tree))
        r = run([self.small], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(killed_tree))
        self.assertTrue(os.path.isdir(os.path.join(running_tree, "root")))  # another run's, in use
        running.send_signal(signal.SIGTERM)
        self.assertEqual(running.wait(timeout=30), 128 + signal.SIGTERM)
        self.assertEqual(os.listdir(self.work), [])

    def test_signal_at_any_moment_of_a_start_leaves_nothing(self):
        # From before the mount to the program's run: each start is interrupted a little later
        # than the one before, so that some meet the mount, some the moment before AppRun.
        modes = [("unpacked", {"APPIMAGE_EXTRACT_AND_RUN": "1"})] + ([("mounted", {})] if fuse_usable() else [])
        for name, extra in modes:
            with self.subTest(name):
                for step in range(60):
                    proc = subprocess.Popen([IMAGE["sleeper"]], env=clean_env(TMPDIR=self.work, **extra),
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
                    time.sleep(step * 0.0002)
                    proc.send_signal(signal.SIGTERM)
                    proc.wait(timeout=30)
                    self.assertIn(proc.returncode, (128 + signal.SIGTERM, -signal.SIGTERM), proc.stderr.read())
                    proc.stderr.close()
                    self.assertEqual(os.listdir(self.work), [], "after %.1f ms" % (step * 0.2))
                    with open("/proc/self/mountinfo") as f:
                        self.assertNotIn(self.work, f.read())

    def test_signal_while_the_program_waits_on_the_mount_ends_the_run(self):
        # The race a loaded machine makes, made sure: the runtime, under strace, waits 2 ms
        # before each poll (so a request of the program and the signal are reported together)
        # and gets back from the kill that forwards the signal 100 ms late (so the program has
        # met the signal, withdrawn its unread request and ended before the runtime reads it).
        # A runtime that then waits for that request never ends.
        if not fuse_usable():
            self.skipTest("FUSE cannot be used here")
        if not shutil.which("strace"):
            self.skipTest("strace is missing (debian-packages.txt lists it)")
        if run(["strace", "-o", "/dev/null", "true"]).returncode != 0:
            self.skipTest("strace cannot trace here")
        slowed = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=?poll,ppoll,kill",
                  "-e", "inject=?poll,ppoll:delay_enter=2000", "-e", "inject=kill:delay_exit=100000"]
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                proc = subprocess.Popen(slowed + [IMAGE["asker"]], env=clean_env(TMPDIR=self.work),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)
                self.addCleanup(harness.kill_group, proc)
                self.assertIn("/.mount_talvo-", proc.stdout.readline())
                self.assertEqual(proc.stdout.readline(), "asking\n")
                runtime = harness.children_of(proc.pid)
                self.assertEqual(len(runtime), 1, runtime)
                time.sleep(0.1)
                os.kill(runtime[0], signal.SIGTERM)
                self.assertEqual(proc.wait(timeout=30), 128 + signal.SIGTERM, proc.stderr.read())
                proc.stdout.close()
                proc.stderr.close()
                self.assertEqual(os.listdir(self.work), [])
                with open("/proc/self/mountinfo") as f:
                    self.assertNotIn(self.work, f.read())

    def test_signal_after_the_mount_was_removed_from_outside_reaches_the_program(self):
        if not fuse_usable():
            self.skipTest("FUSE cannot be used here")
        proc = subprocess.Popen([IMAGE["sleeper"]], env=clean_env(TMPDIR=self.work), stdout=subprocess.PIPE,
                                text=True, start_new_session=True)
        self.addCleanup(harness.kill_group, proc)
        mount_point = proc.stdout.readline().strip()
        harness.wait_until(lambda: harness.children_of(proc.pid), message="AppRun")
        remove = ["umount", "-l"] if os.geteuid() == 0 else ["fusermount3", "-u", "-z"]
        self.assertEqual(run(remove + [mount_point]).returncode, 0)
        # Its program runs on (from the host's files); the runtime goes on waiting for it.
        harness.wait_until(lambda: not os.path.exists(mount_point), timeout=10, message="the folder removed")
        self.assertIsNone(proc.poll())
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 128 + signal.SIGTERM)
        proc.stdout.close()
        self.assertEqual(os.listdir(self.work), [])

    def test_tmpdir_that_does_not_exist(self):
        missing = os.path.join(self.work, "missing")
        modes = [("unpacked", {"APPIMAGE_EXTRACT_AND_RUN": "1"}, "/tmp/.talvo-wallet-")]
        if fuse_usable():
            modes.append(("mounted", {}, "/tmp/.mount_talvo-"))
        for name, extra, place in modes:
            with self.subTest(name):
                r = run([self.small], env=clean_env(TMPDIR=missing, **extra))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.splitlines(),
                                 ["talvo-wallet: TMPDIR names %s, which is not a folder; using /tmp" % missing])
                self.assertIn("APPDIR=" + place, r.stdout)

    def damaged_copy(self, name, spoil):
        with open(self.image, "rb") as f:
            data = bytearray(f.read())
        offset = int(run([self.image, "--appimage-offset"]).stdout)
        spoil(data, offset)
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, 0o755)
        return path

    def test_payload_that_fails_to_read(self):
        # Blocks spoiled all through the file data (between the superblock and the tables at
        # the end); most of them are compressed, and those fail to read.
        def spoil(data, offset):
            for i in range(1, 13):
                at = offset + (len(data) - offset) * i // 14
                data[at:at + 64] = bytes(b ^ 0xFF for b in data[at:at + 64])
        damaged = self.damaged_copy("damaged.AppImage", spoil)
        unpack_to = os.path.join(self.work, "tmp")
        os.mkdir(unpack_to)
        r = run([damaged], env=clean_env(TMPDIR=unpack_to, APPIMAGE_EXTRACT_AND_RUN="1"))
        self.assertEqual((r.returncode, r.stderr.splitlines()), (1, [DAMAGED % damaged]))
        self.assertEqual(os.listdir(unpack_to), [])
        if not fuse_usable():
            return
        # Mounted, the runtime says so as soon as a read meets the damage, whoever reads.
        proc = subprocess.Popen([damaged, "--appimage-mount"], env=clean_env(TMPDIR=unpack_to),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(harness.kill_group, proc)
        mount_point = proc.stdout.readline().rstrip("\n")
        failed = []
        for d, dirs, files in os.walk(mount_point):
            for n in files:
                try:
                    with open(os.path.join(d, n), "rb") as f:
                        while f.read(1 << 20):
                            pass
                except OSError:
                    failed.append(n)
        self.assertTrue(failed)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 0)
        self.assertEqual(proc.stderr.read().splitlines(), [DAMAGED % damaged])

    def test_damage_no_read_notices_is_found_by_the_digest(self):
        # One byte changed in the middle of the file data: whether or not a read would fail,
        # the digest differs.
        def spoil(data, offset):
            data[(offset + len(data)) // 2] ^= 0x01
        damaged = self.damaged_copy("flipped.AppImage", spoil)
        r = run([damaged, "--appimage-verify"])
        self.assertEqual((r.returncode, r.stdout, r.stderr.splitlines()), (1, "", [DAMAGED % damaged]))
        # A start that then fails (here: no display, so the toolkit gives up) ends with the line
        # and status 1; the intact image fails the same way without it.
        modes = [{"APPIMAGE_EXTRACT_AND_RUN": "1"}] + ([{}] if fuse_usable() else [])
        for extra in modes:
            with self.subTest(extra):
                r = run([damaged], env=clean_env(TMPDIR=self.work, **extra))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.splitlines()[-1], DAMAGED % damaged)
                self.assertEqual(r.stderr.count("damaged"), 1, r.stderr)
                r = run([self.image], env=clean_env(TMPDIR=self.work, **extra))
                self.assertNotEqual(r.returncode, 0)
                self.assertNotIn("damaged", r.stderr)
                self.assertEqual(os.listdir(self.work), [os.path.basename(damaged)])
        r = run([self.small, "--appimage-verify"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("carries no digest", r.stderr)

if __name__ == "__main__":
    unittest.main()
