#!/usr/bin/env python3
"""Checks a downloaded application image against its publisher's signature.

    verify_image.py FILE            gpg's verdict on FILE's signature, with your own keyring
    verify_image.py --digest FILE   the digest the signature covers (compare a rebuilt image)

The signature inside the file covers the SHA-256 of the whole file with its signature and key
sections read as zeros. The public key carried beside it is shown, but only a key you already
trust (imported from the publisher's own page, its fingerprint checked) makes the verdict
mean anything: gpg reports a good signature from an unknown key as such."""

import struct
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from build_image import KEY_SECTION, SIGNATURE_SECTION, elf_sections, section_text, signed_digest  # noqa: E402


def main(argv):
    if len(argv) == 3 and argv[1] == "--digest":
        print(signed_digest(Path(argv[2]).read_bytes()))
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        data = Path(argv[1]).read_bytes()
        sections = elf_sections(data)
    except (OSError, ValueError, KeyError, IndexError, struct.error) as e:
        print(f"{argv[1]}: not an application image ({e})", file=sys.stderr)
        return 1
    if SIGNATURE_SECTION not in sections or KEY_SECTION not in sections:
        print(f"{argv[1]}: no signature sections; not an image of this program", file=sys.stderr)
        return 1
    signature = section_text(data, SIGNATURE_SECTION)
    if not signature:
        print(f"{argv[1]}: not signed", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as work:
        digest = Path(work) / "digest"
        digest.write_text(signed_digest(data))
        sig = Path(work) / "digest.asc"
        sig.write_text(signature)
        key = section_text(data, KEY_SECTION)
        if key:
            shown = subprocess.run(["gpg", "--batch", "--show-keys", "--with-fingerprint"], input=key,
                                   capture_output=True, text=True)
            print("The image names this key:\n" + shown.stdout.strip())
        return subprocess.run(["gpg", "--batch", "--verify", str(sig), str(digest)]).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
