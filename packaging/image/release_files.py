#!/usr/bin/env python3
"""What a release's files share: the time they are dated by, the Debian package packed again
so that its bytes depend on its contents alone, and SHA256SUMS beside them.

    release_files.py deb FILE.deb     pack the package again in place, then add it to SHA256SUMS
    release_files.py sums FILE...     add the files to SHA256SUMS in their folder

SHA256SUMS is in the form `sha256sum -c` reads; the lines of the files named are replaced and
those of other files still there are kept, so the image and the package, built by separate
targets, share one list."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent


class ReleaseError(Exception):
    pass


def source_date_epoch():
    """$SOURCE_DATE_EPOCH, else the time of the sources' last commit, else the newest entry of
    the Debian change log (sources without their history)."""
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not value:
        proc = subprocess.run(["git", "-C", str(SOURCE), "log", "-1", "--format=%ct"],
                              capture_output=True, text=True)
        value = proc.stdout.strip() if proc.returncode == 0 else ""
    if not value:
        date = re.search(r"^ -- .*?  (.+)$", (SOURCE / "packaging/debian/changelog").read_text(), re.M)
        if date:
            value = subprocess.run(["date", "-d", date.group(1), "+%s"], capture_output=True,
                                   text=True).stdout.strip()
    if not value.isdigit():
        raise ReleaseError(f"no time to date the release's files by (SOURCE_DATE_EPOCH={value!r})")
    return int(value)


def write_checksums(files):
    files = [Path(f).resolve() for f in files]
    folder = files[0].parent
    if any(f.parent != folder for f in files):
        raise ReleaseError("the files of one SHA256SUMS sit in one folder")
    sums = folder / "SHA256SUMS"
    lines = {}
    if sums.exists():
        for line in sums.read_text().splitlines():
            digest, _, name = line.partition("  ")
            if name and (folder / name).exists():
                lines[name] = digest
    for path in files:
        with open(path, "rb") as f:
            lines[path.name] = hashlib.file_digest(f, "sha256").hexdigest()
    tmp = sums.with_name(sums.name + ".part")
    tmp.write_text("".join(f"{lines[name]}  {name}\n" for name in sorted(lines)))
    os.replace(tmp, sums)
    return sums


def repack_deb(deb):
    """The package as dpkg-deb packs it from the same tree: members and files dated by the
    release's time, owned by root, in name order. (The packer that made it dates them by the
    clock.)"""
    deb = Path(deb).resolve()
    epoch = source_date_epoch()
    with tempfile.TemporaryDirectory(dir=deb.parent) as work:
        tree = Path(work) / "tree"
        run(["dpkg-deb", "--raw-extract", deb, tree])
        for path in [tree, *tree.rglob("*")]:
            os.utime(path, (epoch, epoch), follow_symlinks=False)
        packed = Path(work) / deb.name
        run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", tree, packed],
            env={**os.environ, "SOURCE_DATE_EPOCH": str(epoch)})
        os.replace(packed, deb)
    return deb


def run(argv, **kwargs):
    proc = subprocess.run([str(a) for a in argv], capture_output=True, text=True, **kwargs)
    if proc.returncode != 0:
        raise ReleaseError(f"{' '.join(map(str, argv))} failed ({proc.returncode}):\n{proc.stdout}{proc.stderr}")
    return proc.stdout


def main(argv):
    if len(argv) < 3 or argv[1] not in ("deb", "sums") or (argv[1] == "deb" and len(argv) != 3):
        sys.exit(__doc__)
    try:
        files = [repack_deb(argv[2])] if argv[1] == "deb" else argv[2:]
        print(write_checksums(files))
    except (OSError, ReleaseError) as e:
        sys.exit(f"release_files: {e}")


if __name__ == "__main__":
    main(sys.argv)
