"""What the application-image tests share: the e2e build's image built into a private folder,
a small image of the same runtime around a stand-in AppRun, clean Debian roots made with
mmdebstrap (cached under /var/cache between runs), and a run's root in a mount namespace
that outlives one start (so that what a start leaves mounted can be looked at, and the next
start can meet it).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD_IMAGE = os.path.join(SOURCE, "packaging", "image", "build_image.py")
CACHE = "/var/cache/talvo-wallet-image-test"
# What a desktop has: the CA bundle, FUSE, and the graphics driver (glvnd, Mesa).
DESKTOP_PACKAGES = ["ca-certificates", "fuse3", "libegl1", "libgl1", "libgles2", "libegl-mesa0",
                    "libglx-mesa0", "libgl1-mesa-dri", "libgbm1"]
IMAGE_IN_ROOT = "/opt/talvo-wallet.AppImage"
NOBODY = 65534

sys.path.insert(0, os.path.dirname(BUILD_IMAGE))
sys.path.insert(0, os.path.join(SOURCE, "packaging", "arm64"))
import build_image  # noqa: E402  (the image build's own ELF and runtime-head helpers)
import emulated  # noqa: E402  (the cached Debian roots, made with mmdebstrap)


def build_e2e_image(folder):
    """Builds the e2e build's image into folder; returns {file, root (the image root)}."""
    image = os.path.join(folder, "TALVO_Wallet-e2e.AppImage")
    work = os.path.join(folder, "work")
    r = subprocess.run([sys.executable, BUILD_IMAGE,
                        "--inputs", os.path.join(harness.build_dir(), "packaging", "image-inputs.json"),
                        "--program", harness.e2e_binary(), "--output", image, "--work", work],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=280)
    if r.returncode != 0:
        raise AssertionError("building the image failed:\n" + r.stdout + r.stderr)
    return {"file": image, "root": os.path.join(work, "root")}


def runtime_file():
    with open(os.path.join(harness.build_dir(), "packaging", "image-inputs.json")) as f:
        return json.load(f)["runtime"]


def small_image(folder, name, files, sections=None, glibc=""):
    """An image of the project's runtime around a squashfs of `files` ({path: (mode, text)}),
    its sections filled from `sections` ({name: text})."""
    root = os.path.join(folder, name + ".root")
    shutil.rmtree(root, ignore_errors=True)
    for rel, (mode, text) in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
    payload = os.path.join(folder, name + ".squashfs")
    subprocess.run(["mksquashfs", root, payload, "-comp", "zstd", "-root-owned", "-noappend", "-no-progress",
                    "-quiet", "-no-xattrs"], check=True, stdin=subprocess.DEVNULL, timeout=60)
    head = build_image.runtime_head(runtime_file(), glibc)  # and no digest
    for section, text in (sections or {}).items():
        build_image.fill_section(head, section, text)
    image = os.path.join(folder, name + ".AppImage")
    with open(image, "wb") as out, open(payload, "rb") as f:
        out.write(head)
        out.write(f.read())
    os.chmod(image, 0o755)
    return image


def clean_env(**extra):
    """An environment with no display at all: nothing the runtime answers may need one."""
    env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/root"), "LANG": "C.UTF-8"}
    env.update(extra)
    return env


# -- clean roots


def need_root():
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: the image runs in a clean Debian root under chroot "
                                "(overlay mounts and device nodes)")
    for tool in ("mmdebstrap", "mksquashfs", "unshare", "nsenter", "chroot"):
        if not shutil.which(tool):
            raise unittest.SkipTest("%s is missing (debian-packages.txt lists its package)" % tool)


def clean_root(suite="bookworm", packages=DESKTOP_PACKAGES, arch=None):
    """The cached minbase root of `suite` with `packages` (for `arch`, else this machine's),
    made once (under a lock)."""
    # Emulated (another arch), each package's scripts run about ten times slower.
    return emulated.cached_root(CACHE, suite, packages, arch=arch, timeout=3600 if arch else 600)


def prepare_roots(*makers):
    """For a suite's prepare_with_network(), which ctest runs outside the suite's loopback-only
    network: each maker (clean_root, or a function calling it) makes its root from the mirror."""
    try:
        need_root()
    except unittest.SkipTest as e:
        print("no clean root made: %s" % e)
        return
    for make in makers:
        print("clean root: %s" % make())


# The run's root: an overlay over the cached one, a /dev of its own (a desktop's /dev/fuse is
# open to its users), the X server's sockets and the image bound in; then chroot as nobody.
JAIL = r"""set -e
lower=$1 run=$2 image=$3; shift 3
m=$run/merged
mkdir -p $run/work $m
mount -t overlay overlay -o lowerdir=$lower,upperdir=$run/upper,workdir=$run/work $m
mount -t proc proc $m/proc
mount -t tmpfs -o mode=755,nosuid dev $m/dev
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0 fuse:10:229; do
  IFS=: read -r name major minor <<EOF
$node
EOF
  mknod -m 666 $m/dev/$name c $major $minor
done
mkdir -m 1777 $m/dev/shm
mkdir -p $m/tmp/.X11-unix
mount --bind /tmp/.X11-unix $m/tmp/.X11-unix
mount --bind $image $m%(image)s
if [ "${TALVO_HOLD_NAMESPACE:-}" = 1 ]; then exec sleep 3600; fi
exec chroot --userspec=%(uid)d:%(uid)d $m /usr/bin/env -i "$@"
""" % {"image": IMAGE_IN_ROOT, "uid": NOBODY}


def prepare_upper(run, mtab=True):
    """A run folder's overlay upper layer: a home for nobody (with its runtime folder), the
    image's place, and /etc/mtab as an installed system has it (unless mtab is False)."""
    upper = os.path.join(run, "upper")
    home = os.path.join(upper, "tmp", "home")
    os.makedirs(os.path.join(home, "runtime"))
    os.makedirs(os.path.join(upper, "opt"), exist_ok=True)
    open(os.path.join(upper, IMAGE_IN_ROOT.lstrip("/")), "w").close()
    os.chmod(os.path.join(upper, "tmp"), 0o1777)
    for d in (home, os.path.join(home, "runtime")):
        os.chown(d, NOBODY, NOBODY)
    os.chmod(os.path.join(home, "runtime"), 0o700)
    if mtab:
        os.makedirs(os.path.join(upper, "etc"), exist_ok=True)
        if not os.path.lexists(os.path.join(upper, "etc", "mtab")):
            os.symlink("../proc/self/mounts", os.path.join(upper, "etc", "mtab"))
    return upper


def whiteout(upper, rel):
    """Hides rel (a path in the root) from the merged root."""
    path = os.path.join(upper, rel.lstrip("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.mknod(path, 0o20600, os.makedev(0, 0))


def root_env(display=None, extra=()):
    env = ["PATH=/usr/bin:/bin", "HOME=/tmp/home", "XDG_RUNTIME_DIR=/tmp/home/runtime", "LANG=C.UTF-8",
           "NO_AT_BRIDGE=1", "LIBGL_ALWAYS_SOFTWARE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
           "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/home/no-bus"]
    if display:
        env.append("DISPLAY=" + display)
    return env + list(extra)


def gone(pid):
    """True once pid has ended (a zombie nobody reaped counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class HeldRoot:
    """A run's root in a mount namespace held by a sleeping process, so that mounts made by
    one start stay visible (to /proc/HOLDER/mountinfo) after it ends and the next start in
    the same root meets them. Starts go in with nsenter and chroot, as nobody. `before(upper)`
    may change the upper layer before the root is mounted (whiteouts)."""

    def __init__(self, lower, run, image, mtab=True, before=None):
        self.run, self.merged = run, os.path.join(run, "merged")
        self.upper = prepare_upper(run, mtab)
        if before:
            before(self.upper)
        jail = os.path.join(run, "jail.sh")
        with open(jail, "w") as f:
            f.write(JAIL)
        self.holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", jail, lower, run,
                                        image], env=dict(os.environ, TALVO_HOLD_NAMESPACE="1"),
                                       stdin=subprocess.DEVNULL, start_new_session=True)
        harness.wait_until(lambda: (self.merged + IMAGE_IN_ROOT) in (self.mountinfo() or ""), timeout=30,
                           message="the held root")
        self.logs = []

    def mountinfo(self):
        try:
            with open("/proc/%d/mountinfo" % self.holder.pid) as f:
                return f.read()
        except OSError:
            return None

    def image_mounts(self):
        """Mount points of the image's runtime in the held namespace."""
        return [line.split()[4] for line in (self.mountinfo() or "").splitlines()
                if "/.mount_talvo-" in line.split()[4]]

    def sh(self, command):
        """Runs a shell command (as root) in the held namespace; {m} is the merged root."""
        subprocess.run(["nsenter", "--mount=/proc/%d/ns/mnt" % self.holder.pid, "sh", "-ec",
                        command.format(m=self.merged)], check=True, stdin=subprocess.DEVNULL, timeout=30)

    def start(self, env, args=()):
        """Starts the image in the root as nobody; returns (the process, which is the runtime
        itself, and a function giving its output so far)."""
        log = open(os.path.join(self.run, "start-%d.log" % (len(self.logs) + 1)), "w+")
        self.logs.append(log)
        proc = subprocess.Popen(["nsenter", "--mount=/proc/%d/ns/mnt" % self.holder.pid, "chroot",
                                 "--userspec=%d:%d" % (NOBODY, NOBODY), self.merged, "/usr/bin/env", "-i", *env,
                                 IMAGE_IN_ROOT, *args],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)

        def output():
            log.seek(0)
            return log.read()
        return proc, output

    def close(self):
        harness.kill_group(self.holder)
        for log in self.logs:
            log.close()
