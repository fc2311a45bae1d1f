"""The application image as a release: the update information `make image` puts in it, a
.zsync that brings an older image up to a newer one from a stand-in download site that answers
range requests, and a signature made with a throwaway key that gpg accepts and that one changed
byte breaks.

The packaging tree's image (built with the build's update address) answers for the sections;
small images of the same runtime, made by the image build's own steps, stand in for two
releases and for a signed one, so that no case waits for a second full image.
"""

import glob
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
from image_support import build_image, clean_env, small_image

VERIFY = os.path.join(os.path.dirname(build_image.__file__), "verify_image.py")
WORK = {}


def setUpModule():
    for tool in ("mksquashfs", "zsync", "zsyncmake", "gpg", "readelf"):
        if not shutil.which(tool):
            raise unittest.SkipTest("%s is missing (debian-packages.txt lists its package)" % tool)
    WORK["tmp"] = tempfile.mkdtemp(prefix="talvo-image-release-")


def tearDownModule():
    if WORK.get("tmp"):
        shutil.rmtree(WORK["tmp"], ignore_errors=True)


def run(argv, **kwargs):
    kwargs.setdefault("env", clean_env())
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL, **kwargs)


def packaging_image():
    found = glob.glob(os.path.join(harness.packaging_tree(), "TALVO_Wallet-*-%s.AppImage" % harness.image_arch()))
    if len(found) != 1:
        raise AssertionError("want the packaging tree's one image, found %r" % found)
    return found[0]


def cache_value(tree, name):
    with open(os.path.join(tree, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise AssertionError("%s is not in %s's cache" % (name, tree))


def serve_ranges(folder):
    """A download site: the files of folder, whole or in the byte ranges asked for (one range as
    206, several as multipart/byteranges, as zsync asks). Returns (server, bytes served)."""
    served = [0]

    def handler(request):
        path = os.path.join(folder, os.path.basename(request.route))
        if not os.path.isfile(path):
            return 404, {"Content-Type": "text/plain"}, "not found"
        with open(path, "rb") as f:
            data = f.read()
        spec = re.fullmatch(r"bytes=([0-9,\s-]+)", request.headers.get("range", ""))
        if not spec:
            served[0] += len(data)
            return 200, {"Content-Type": "application/octet-stream", "Accept-Ranges": "bytes"}, data
        ranges = []
        for part in spec.group(1).split(","):
            first, _, last = part.strip().partition("-")
            ranges.append((int(first), min(int(last), len(data) - 1) if last else len(data) - 1))
        served[0] += sum(last - first + 1 for first, last in ranges)
        if len(ranges) == 1:
            first, last = ranges[0]
            return 206, {"Content-Type": "application/octet-stream",
                         "Content-Range": "bytes %d-%d/%d" % (first, last, len(data))}, data[first:last + 1]
        boundary = "talvo-range-boundary"
        body = b"".join(b"\r\n--%s\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes %d-%d/%d\r\n\r\n"
                        % (boundary.encode(), first, last, len(data)) + data[first:last + 1]
                        for first, last in ranges) + b"\r\n--%s--\r\n" % boundary.encode()
        return 206, {"Content-Type": "multipart/byteranges; boundary=" + boundary}, body

    return harness.PageServer({"*": handler}), served


def section_text(path, name):
    with open(path, "rb") as f:
        return build_image.section_text(f.read(), name)


class ReleaseTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="case-", dir=WORK["tmp"])

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_update_information_is_the_build_setting(self):
        image = packaging_image()
        url = cache_value(harness.packaging_tree(), "TALVO_UPDATE_URL")
        r = run([image, "--appimage-updateinformation"])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "zsync|%s\n" % url, ""))
        sections = run(["readelf", "-SW", image]).stdout
        for name in (".upd_info", ".sha256_sig", ".sig_key"):
            self.assertRegex(sections, r"\s%s\s" % re.escape(name))
        # Beside it: the .zsync naming the image by its file name, and both in SHA256SUMS.
        with open(image + ".zsync", "rb") as f:
            header = f.read(4096).split(b"\n\n", 1)[0].decode()
        self.assertIn("\nURL: %s\n" % os.path.basename(image), header + "\n")
        self.assertIn("Length: %d" % os.path.getsize(image), header)
        r = run(["sha256sum", "--check", "--ignore-missing", "SHA256SUMS"], cwd=os.path.dirname(image))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name in (os.path.basename(image), os.path.basename(image) + ".zsync"):
            self.assertIn("%s: OK" % name, r.stdout)

    def test_zsync_brings_an_older_image_up_to_the_newer(self):
        # Two releases that share most of their payload: a large file both carry, and a
        # small one that changed.
        shared = "".join(random.Random(7).choice("0123456789abcdef") for _ in range(6 << 20))
        files = {"AppRun": (0o755, "#!/bin/sh\necho release\n"), "usr/share/big.txt": (0o644, shared)}
        site = os.path.join(self.work, "site")
        os.makedirs(site)
        older = small_image(self.work, "older", dict(files, **{"usr/share/version": (0o644, "1.0.0\n")}))
        newer = small_image(site, "newer", dict(files, **{"usr/share/version": (0o644, "1.0.1\n")}))
        for suffix in (".root", ".squashfs"):
            shutil.rmtree(newer[:-len(".AppImage")] + suffix, ignore_errors=True)
        with open(older, "rb") as a, open(newer, "rb") as b:
            self.assertNotEqual(a.read(), b.read())
        build_image.write_zsync(build_image.Path(newer))
        server, served = serve_ranges(site)
        try:
            out = os.path.join(self.work, "updated.AppImage")
            r = run(["zsync", "-q", "-i", older, "-o", out, server.url("/newer.AppImage.zsync")], cwd=self.work)
        finally:
            server.close()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(out, "rb") as a, open(newer, "rb") as b:
            self.assertEqual(a.read(), b.read())
        # Only what changed came over the network (the .zsync and a few blocks).
        self.assertLess(served[0], os.path.getsize(newer) // 2)

    def test_signature_verifies_and_one_changed_byte_breaks_it(self):
        home = os.path.join(self.work, "gnupg")
        os.makedirs(home, mode=0o700)
        env = dict(clean_env(), GNUPGHOME=home)
        r = run(["gpg", "--batch", "--passphrase", "", "--quick-generate-key", "Release Test <release@test.invalid>",
                 "ed25519", "sign", "never"], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        image = small_image(self.work, "signed", {"AppRun": (0o755, "#!/bin/sh\necho signed\n")})
        unsigned_digest = build_image.signed_digest(open(image, "rb").read())
        os.environ["GNUPGHOME"] = home
        try:
            build_image.sign(build_image.Path(image), "release@test.invalid")
        finally:
            del os.environ["GNUPGHOME"]
        signature = section_text(image, ".sha256_sig")
        self.assertTrue(signature.startswith("-----BEGIN PGP SIGNATURE-----"), signature)
        self.assertIn("BEGIN PGP PUBLIC KEY BLOCK", section_text(image, ".sig_key"))
        r = run([image, "--appimage-signature"])
        self.assertEqual((r.returncode, r.stdout), (0, signature + "\n"))
        # Signing touches only the two sections the digest reads as zeros.
        self.assertEqual(build_image.signed_digest(open(image, "rb").read()), unsigned_digest)

        r = run([sys.executable, VERIFY, image], env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Good signature", r.stderr)
        with open(image, "rb") as f:
            data = bytearray(f.read())
        payload = int(run([image, "--appimage-offset"]).stdout)
        for where in (payload + 100, 200):  # a byte of the payload, and one of the runtime itself
            with self.subTest(offset=where):
                changed = os.path.join(self.work, "changed.AppImage")
                copy = bytearray(data)
                copy[where] ^= 0x01
                with open(changed, "wb") as f:
                    f.write(copy)
                r = run([sys.executable, VERIFY, changed], env=env)
                self.assertNotEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("BAD signature", r.stderr)
        # Unsigned: said, not taken for a pass.
        r = run([sys.executable, VERIFY, small_image(self.work, "plain", {"AppRun": (0o755, "#!/bin/sh\n")})], env=env)
        self.assertEqual((r.returncode, r.stderr.strip().endswith("not signed")), (1, True), r.stderr)


if __name__ == "__main__":
    unittest.main()
