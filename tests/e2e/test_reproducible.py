"""The same sources give the same release files: the packaging tree's image, its .zsync, the
Debian package and SHA256SUMS, against a second build of a copy of the sources in another
folder at another time: prepare() builds it while the packaging tree builds, with its clock
400 days on (faketime) and in another time zone, so that no time of the build can pass for
the same. Where they differ, diffoscope's report of the first differing file says why.
"""

import filecmp
import glob
import os
import shutil
import subprocess
import sys
import unittest

import harness
from image_support import SOURCE, build_image

sys.path.insert(0, os.path.dirname(build_image.__file__))
import release_files  # noqa: E402

TREE_SCRIPT = os.path.join(SOURCE, "tests", "cmake", "packaging_tree.cmake")
IMAGE_NAME = "TALVO_Wallet-*-%s.AppImage" % harness.image_arch()
RELEASED = [IMAGE_NAME, IMAGE_NAME + ".zsync", "talvo-wallet_*.deb", "SHA256SUMS"]


def second_build():
    return os.path.join(harness.build_dir(), "reproducible")


def prepare():
    """The second build: a copy of the sources, built in a folder of its own with the main
    tree's settings, 400 days later by its clock."""
    work = second_build()
    shutil.rmtree(work, ignore_errors=True)
    sources, tree = os.path.join(work, "sources"), os.path.join(work, "tree")
    copy_sources(sources)
    # The copy has no history: it is dated as the checkout is. NO_FAKE_STAT: files keep their
    # real times for make, only the clock moves.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(release_files.source_date_epoch()), TZ="Pacific/Kiritimati",
               NO_FAKE_STAT="1")
    clock = ["faketime", "-f", "+400d"] if shutil.which("faketime") else []
    if not clock:
        print("faketime is missing (debian-packages.txt lists it): the second build runs on the real clock")
    settings = os.path.join(harness.build_dir(), "tests", "packaging_tree_settings.cmake")
    r = subprocess.run(clock + ["cmake", "-DSOURCE_DIR=" + sources, "-DTREE=" + tree, "-DTARGETS=image,deb",
                                "-DSETTINGS=" + settings, "-P", TREE_SCRIPT],
                       env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=1400)
    if r.returncode != 0:
        raise SystemExit("the second build failed:\n" + (r.stdout + r.stderr)[-4000:])


def copy_sources(dest):
    """The files of the checkout as a clone would have them (tracked and new, not ignored)."""
    names = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           check=True, capture_output=True).stdout.split(b"\0")
    for name in filter(None, names):
        src = os.path.join(SOURCE, os.fsdecode(name))
        if not os.path.lexists(src):
            continue  # removed in the checkout, not yet in the index
        target = os.path.join(dest, os.fsdecode(name))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(src, target, follow_symlinks=False)


def first_difference(a, b):
    """The first file, in name order, that differs between trees a and b (or is in one only)."""
    cmp = filecmp.dircmp(a, b)
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    here = sorted(cmp.left_only + cmp.right_only + cmp.funny_files + mismatch + errors)
    if here:
        return here[0]
    for name in sorted(cmp.common_dirs):
        found = first_difference(os.path.join(a, name), os.path.join(b, name))
        if found:
            return os.path.join(name, found)
    return None


def diffoscope(a, b):
    r = subprocess.run(["diffoscope", "--text", "-", "--max-report-size", "200000", a, b],
                       capture_output=True, text=True, timeout=600)
    return "\n".join((r.stdout + r.stderr).splitlines()[:300])


class ReproducibleTest(unittest.TestCase):
    def test_two_builds_in_two_folders_give_the_same_files(self):
        first = harness.packaging_tree()
        released = {}
        for pattern in RELEASED:
            found = glob.glob(os.path.join(first, pattern))
            self.assertEqual(len(found), 1, "want one %s in %s, found %r" % (pattern, first, found))
            released[pattern] = found[0]
        tree = os.path.join(second_build(), "tree")
        for pattern, path in released.items():
            other = os.path.join(tree, os.path.basename(path))
            with self.subTest(pattern):
                if filecmp.cmp(path, other, shallow=False):
                    continue
                report = ""
                if pattern.endswith(".AppImage"):
                    # The image roots the two builds left tell more, and faster, than the images.
                    roots = os.path.join(first, "image", "root"), os.path.join(tree, "image", "root")
                    name = first_difference(*roots)
                    if name:
                        report = "first differing file of the image roots: %s\n%s" % (
                            name, diffoscope(*(os.path.join(root, name) for root in roots)))
                    else:
                        report = diffoscope(path, other)
                elif not pattern.endswith("SHA256SUMS"):
                    report = diffoscope(path, other)
                self.fail("%s and %s differ\n%s" % (path, other, report))


if __name__ == "__main__":
    unittest.main()
