#!/usr/bin/env python3
"""Builds and tests the arm64 program, package and image on an x86-64 Debian 12 machine: in an
arm64 Debian 12 root made with mmdebstrap and run through qemu-user's binfmt emulation.

  emulated.py root                  make (or reuse) the cached build root, print its path
  emulated.py build --work DIR TARGET...
                                    build TARGETs of a copy of the tree in the root, in DIR
  emulated.py unit --work DIR       build and run the unit tests there
  emulated.py e2e-image --work DIR  the browser-test build's image there (for the image test)

The root is cached under /var/cache (made once, under a lock) and never written to: a run
mounts it in a mount namespace of its own, with the source copy, the build folder and a
private /tmp bound in.
"""

import argparse
import fcntl
import filecmp
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
CACHE = "/var/cache/talvo-wallet-arm64"
SUITE = "bookworm"
ARCH = "arm64"

# Packages of debian-packages.txt that only the host needs: the emulator and the root maker, the
# browser tests' display servers, drivers and readers, the checkers that read a built package
# whatever its architecture, and the tools of this machine's own tests (they run on the host).
HOST_ONLY = {
    "qemu-user-static", "binfmt-support", "mmdebstrap",
    "xvfb", "xauth", "x11-utils", "xdotool", "iproute2", "dbus", "dbus-x11",
    "webkit2gtk-driver", "bubblewrap", "xdg-dbus-proxy", "at-spi2-core", "python3-gi",
    "gir1.2-atspi-2.0", "weston", "netpbm",
    "clang-14", "libclang-rt-14-dev", "valgrind", "lintian", "diffoscope-minimal", "faketime", "strace", "fuse3",
}


def package_list():
    """What the build root holds: debian-packages.txt without the host's own tools."""
    names = []
    with open(os.path.join(SOURCE, "debian-packages.txt")) as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name and name not in HOST_ONLY:
                names.append(name)
    return sorted(set(names))


def need_emulation():
    """qemu-user's aarch64 handler registered with the kernel (binfmt-support enables it)."""
    status = "/proc/sys/fs/binfmt_misc/qemu-aarch64"

    def handler():
        try:
            with open(status) as f:
                return f.read()
        except OSError:
            return ""
    if not os.path.exists("/proc/sys/fs/binfmt_misc/register"):
        subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", "/proc/sys/fs/binfmt_misc"], check=False)
    if "enabled" not in handler():
        subprocess.run(["update-binfmts", "--enable", "qemu-aarch64"], check=False)
    if "enabled" not in handler():
        sys.exit("emulated.py: no aarch64 emulation: install qemu-user-static and binfmt-support "
                 "(debian-packages.txt), then `update-binfmts --enable qemu-aarch64`")
    # F: the kernel opens the emulator at registration, so it runs inside any root too.
    if "F" not in handler().split("flags:", 1)[-1].split("\n", 1)[0]:
        sys.exit("emulated.py: qemu-aarch64 is registered without the F flag; qemu-user-static's "
                 "registration has it (update-binfmts --import qemu-aarch64)")


def remove_unfinished(part):
    """Removes a root mmdebstrap did not finish. Killed, it may leave the kernel's file systems
    and the machine's /dev/shm mounted inside: those are unmounted first, and nothing is
    removed across a mount point that stays (so no file outside the root can go)."""
    if not os.path.lexists(part):
        return
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4] for line in f]
    for point in sorted((p for p in points if p == part or p.startswith(part + "/")), reverse=True):
        subprocess.run(["umount", "--lazy", point], check=False)
    subprocess.run(["rm", "-rf", "--one-file-system", part], check=False)
    if os.path.lexists(part):
        raise SystemExit("emulated.py: %s could not be removed (something is still mounted there?)" % part)


def cached_root(cache, suite, packages, arch=None, variant="minbase", timeout=600):
    """The cached root of suite with packages (for arch, else the machine's own), made once
    with mmdebstrap under a lock."""
    what = [suite, variant, packages] + ([arch] if arch else [])
    key = hashlib.sha256(json.dumps(what).encode()).hexdigest()[:16]
    root = os.path.join(cache, key)
    os.makedirs(cache, exist_ok=True)
    # One lock a root, so that making one root (minutes, emulated) holds up no user of another.
    with open(root + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(root):
            part = root + ".part"
            remove_unfinished(part)
            include = ["--include=" + ",".join(packages)] if packages else []
            # No mirror given: the machine's own apt sources.
            foreign = ["--arch=" + arch] if arch else []
            r = subprocess.run(["mmdebstrap", *foreign, "--variant=" + variant, *include, suite, part],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
            if r.returncode != 0:
                remove_unfinished(part)
                raise SystemExit("mmdebstrap failed (the first run needs Debian's mirror):\n"
                                 + r.stdout[-3000:] + r.stderr[-3000:])
            os.rename(part, root)
    return root


def build_root():
    need_emulation()
    # Emulated, each package's scripts run about ten times slower than natively.
    return cached_root(CACHE, SUITE, package_list(), arch=ARCH, timeout=3600)



# The unit tests this emulator cannot run, for traits of qemu-user, not of arm64.
EMULATOR_BOUND = {
    "desktop.DataDirectoryLockTest.ProgramsStartedByTheHolderDoNotKeepTheLock":
        "under qemu-user posix_spawn returns before the child has exec'd, so the child still "
        "holds the lock at that moment; an emulator trait, not an arm64 one",
    "host.ProgramIdentityTest.AProgramUpdatedWhileItRanIsStillThisProgram":
        "under qemu-user /proc/PID/exe of another process names the emulator, not the program it "
        "runs; an emulator trait, not an arm64 one",
}

def copy_tree(work):
    """The tree as it is now (committed or not, without what git ignores) in work/src. A file
    whose bytes are those of the copy already there is left alone, so that it builds nothing
    again; any other gets the present time, so that make rebuilds what depends on it whatever
    the objects' times are; a file the tree no longer has goes."""
    src = os.path.join(work, "src")
    names = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           check=True, capture_output=True).stdout.split(b"\0")
    wanted = set()
    for name in (os.fsdecode(n) for n in names if n):
        origin, copy = os.path.join(SOURCE, name), os.path.join(src, name)
        if not os.path.lexists(origin):
            continue  # removed in the checkout, not yet in the index
        wanted.add(name)
        if os.path.islink(origin):
            if not (os.path.islink(copy) and os.readlink(copy) == os.readlink(origin)):
                if os.path.lexists(copy):
                    os.unlink(copy)
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                os.symlink(os.readlink(origin), copy)
            continue
        if (os.path.isfile(copy) and not os.path.islink(copy) and filecmp.cmp(origin, copy, shallow=False)
                and os.stat(origin).st_mode == os.stat(copy).st_mode):
            continue
        if os.path.lexists(copy) and not os.path.isfile(copy):
            shutil.rmtree(copy) if os.path.isdir(copy) and not os.path.islink(copy) else os.unlink(copy)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(origin, copy, follow_symlinks=False)
        shutil.copymode(origin, copy)
    for folder, _, files in os.walk(src):
        for file in files:
            path = os.path.join(folder, file)
            if os.path.relpath(path, src) not in wanted:
                os.unlink(path)


def source_epoch():
    """The sources' time, for a build that gives the same bytes (the copy has no history)."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return os.environ["SOURCE_DATE_EPOCH"]
    r = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else "0"


def in_root(root, work, script, jobs):
    """Runs a shell script in the root, as root, with /mnt/src the copy and /mnt/build the build
    folder. With TALVO_SIGN_KEY set, the caller's GnuPG home ($GNUPGHOME, else ~/.gnupg, and its
    agent's socket there) is bound in as /mnt/gnupg for the image build to sign with."""
    env = ["PATH=/usr/bin:/bin:/usr/sbin:/sbin", "HOME=/tmp", "LANG=C.UTF-8", "TMPDIR=/tmp",
           "SOURCE_DATE_EPOCH=" + source_epoch(), "JOBS=%d" % jobs, "PYTHONDONTWRITEBYTECODE=1"]
    gnupg = ""
    if os.environ.get("TALVO_SIGN_KEY"):
        gnupg = os.environ.get("GNUPGHOME") or os.path.expanduser("~/.gnupg")
        env += ["TALVO_SIGN_KEY=" + os.environ["TALVO_SIGN_KEY"], "GNUPGHOME=/mnt/gnupg"]
    # In a mount namespace of its own: the cached root read-only, a private /tmp and /run, the
    # kernel's file systems, and the source copy and the build folder bound in under /mnt
    # (a tmpfs, since the root is never written to).
    script = "cd /\n" + script
    r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-ec",
                        'root=$1 work=$2 gnupg=$3; shift 3; m=$work/mnt; mkdir -p $m $work/src $work/build; '
                        'mount --bind $root $m; mount -o remount,bind,ro $m; '
                        'mount -t proc proc $m/proc; mount --rbind /dev $m/dev; '
                        'mount -t tmpfs -o mode=1777 tmp $m/tmp; mount -t tmpfs -o mode=755 run $m/run; '
                        'mount -t tmpfs -o mode=755 mnt $m/mnt; mkdir $m/mnt/src $m/mnt/build $m/mnt/gnupg; '
                        'mount --bind $work/src $m/mnt/src; mount --bind $work/build $m/mnt/build; '
                        'if [ -n "$gnupg" ]; then mount --bind "$gnupg" $m/mnt/gnupg; fi; '
                        'exec chroot $m /usr/bin/env -i "$@"',
                        "enter", root, work, gnupg, *env, "/bin/sh", "-ec", script], stdin=subprocess.DEVNULL)
    return r.returncode


CONFIGURE = """
cmake -S /mnt/src -B /mnt/build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /mnt/build/configure.log || {
  cat /mnt/build/configure.log; exit 1; }
grep -e '^-- Building for' /mnt/build/configure.log
"""


def build(work, targets, jobs):
    root = build_root()
    copy_tree(work)
    script = CONFIGURE + "".join("cmake --build /mnt/build -j $JOBS --target %s\n" % t for t in targets)
    return in_root(root, work, script, jobs)


def unit(work, jobs):
    root = build_root()
    copy_tree(work)
    for name, reason in EMULATOR_BOUND.items():
        print("skipped under emulation: %s (%s)" % (name, reason))
    exclude = "|".join("^%s$" % re.escape(name) for name in EMULATOR_BOUND)
    # Everything (the unit-labelled build checks read the whole tree's compile commands), in one
    # parallel build: targets named one by one are built one after the other.
    script = (CONFIGURE + "cmake --build /mnt/build -j $JOBS\n"
              + "cd /mnt/build && ctest --output-on-failure -j $JOBS -L unit --timeout 600 -E '%s'\n" % exclude)
    return in_root(root, work, script, jobs)


def e2e_image(work, jobs):
    """The browser-test build (its wallet address the loopback stand-in's) in an image of its
    own: /mnt/build/e2e-image/TALVO_Wallet-e2e.AppImage."""
    root = build_root()
    copy_tree(work)
    script = (CONFIGURE + "cmake --build /mnt/build -j $JOBS\n"
              + "python3 /mnt/src/packaging/image/build_image.py --inputs /mnt/build/packaging/image-inputs.json "
                "--program /mnt/build/talvo-wallet-e2e --output /mnt/build/e2e-image/TALVO_Wallet-e2e.AppImage "
                "--work /mnt/build/e2e-image/work\n")
    return in_root(root, work, script, jobs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("root")
    for name in ("build", "unit", "e2e-image"):
        p = sub.add_parser(name)
        p.add_argument("--work", required=True)
        p.add_argument("--jobs", type=int, default=6)
        if name == "build":
            p.add_argument("targets", nargs="+")
    args = parser.parse_args()
    if args.command == "root":
        print(build_root())
        return 0
    if os.geteuid() != 0:
        sys.exit("emulated.py: needs root (a mount namespace and chroot into the arm64 root)")
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    if args.command == "build":
        return build(work, args.targets, args.jobs)
    if args.command == "unit":
        return unit(work, args.jobs)
    return e2e_image(work, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
