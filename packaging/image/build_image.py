#!/usr/bin/env python3
"""Builds the application image: the image root from `make appdir`, the carried tree (the
libraries, modules and data the program and the engine's helpers need, taken from this
Debian system), the engine's helper-path rewrite, then a zstd squashfs of that root joined
to the project's runtime.

    build_image.py --inputs BUILD/packaging/image-inputs.json --output FILE
                   [--program EXE] [--work DIR] [--update-url URL] [--sign-key KEY]

--inputs is written by the build (the launcher, runtime and preload library built there and
the arguments of the image root's assembly); --program replaces the main executable (the
browser tests put the e2e build in an image of its own); --work keeps the image root in DIR
(default: next to the output); --update-url puts "zsync|URL" in the image's update
information and writes FILE.zsync beside it; --sign-key (default: $TALVO_SIGN_KEY) signs the
image with that GnuPG key. FILE, its .zsync and SHA256SUMS beside them are the same bytes for
the same sources and SOURCE_DATE_EPOCH (else the time of the sources' last commit).
Prints the carried-library count and the sizes at the end.
"""

import argparse
import fnmatch
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

from release_files import ReleaseError, run, source_date_epoch, write_checksums

HERE = Path(__file__).resolve().parent
# The Debian library folder of the build's machine (x86_64-linux-gnu, aarch64-linux-gnu) comes
# from the build's inputs; use_machine() sets these from it before anything is carried.
MULTIARCH = HOST_LIB = LIB = HELPER_PATH = HELPER_REWRITTEN = None


def use_machine(multiarch):
    global MULTIARCH, HOST_LIB, LIB, HELPER_PATH, HELPER_REWRITTEN
    MULTIARCH = multiarch
    HOST_LIB = Path("/usr/lib") / MULTIARCH
    LIB = Path("usr/lib") / MULTIARCH  # in the image root
    # The engine's helper folder is compiled into its library. "/usr" becomes "././": the same
    # length, and relative to the working directory, which the launcher makes the image's usr/.
    HELPER_PATH = b"/usr/lib/" + MULTIARCH.encode() + b"/webkit2gtk-4.1"
    HELPER_REWRITTEN = b"././" + HELPER_PATH[len(b"/usr"):]

HELPER_PLACES = 2  # the helper folder and its injected-bundle/ below it

# Opened by libepoxy with dlopen, so no ldd shows them: glvnd's dispatchers only.
DLOPENED = ["libEGL.so.1", "libGLESv2.so.2", "libGL.so.1", "libGLX.so.0", "libGLdispatch.so.0"]

GST_SCANNER = "gstreamer1.0/gstreamer-1.0/gst-plugin-scanner"
GIO_LAUNCH_DESKTOP = "glib-2.0/gio-launch-desktop"
FONTS = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf",
         "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"]
ICON_SIZES = ["scalable", "16x16", "24x24", "32x32", "48x48"]
SCHEMAS = "org.gtk.Settings.*.gschema.xml"

# Bytes 8..10 of the image file, in the ELF identification's padding: how the tools around
# the format tell an image of its second type from any other executable.
TYPE2_MAGIC = b"AI\x02"
# The runtime's section for the oldest glibc the carried binaries accept, checked on the
# host before anything is mounted.
GLIBC_FLOOR_SECTION = ".talvo_glibc"
# And for the payload's SHA-256 (hex), checked by --appimage-verify and after a failed run.
DIGEST_SECTION = ".talvo_digest"
# What an updater and a verifier read: "zsync|<URL>", and a detached signature of the image's
# digest with the public key that made it.
UPDATE_SECTION = ".upd_info"
SIGNATURE_SECTION = ".sha256_sig"
KEY_SECTION = ".sig_key"


class BuildError(ReleaseError):
    pass


def read_excludes(path):
    """{kind: [(pattern, reason)]}; a line without a reason is an error."""
    excludes = {"lib": [], "module": [], "helper": []}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 2)
        if len(parts) < 3 or parts[0] not in excludes:
            raise BuildError(f"{path}:{number}: want 'KIND PATTERN REASON', got {line!r}")
        excludes[parts[0]].append((parts[1], parts[2]))
    return excludes


def excluded(name, entries):
    return any(fnmatch.fnmatchcase(name, pattern) for pattern, _ in entries)


def package_files(package):
    return run(["dpkg-query", "-L", package]).split("\n")


def copy_file(src, dest, mode=None):
    dest.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(src, dest)  # the content; a host symlink becomes the file it names
    os.chmod(dest, mode if mode is not None else (os.stat(src).st_mode & 0o777))


def copy_tree(src, dest, keep=lambda path: True):
    for path in sorted(Path(src).rglob("*")):
        rel = path.relative_to(src)
        if path.is_dir() or not keep(rel):
            continue
        target = dest / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        if path.is_symlink():
            if target.is_symlink() or target.exists():
                target.unlink()
            os.symlink(os.readlink(path), target)
        else:
            copy_file(path, target)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


LDD_LINE = re.compile(r"^\s*(\S+) => (\S+) \(0x")


def closure(elves):
    """{file name: host path} of every library the given ELF files load (ldd's full
    closure, with the host's own search path)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LD_")}
    found = {}
    for elf in elves:
        out = run(["ldd", elf], env=env)
        for line in out.splitlines():
            if "not found" in line:
                raise BuildError(f"{elf}: {line.strip()}")
            m = LDD_LINE.match(line)
            if m:
                found[m.group(1)] = m.group(2)
    return found


def carry_modules(root, excludes):
    """The loadable modules: GTK input methods and print backends, GDK-Pixbuf loaders,
    GIO's TLS backend, GStreamer's base plug-ins and its scanner, and the engine's helpers.
    Returns the ELF files placed."""
    placed = []

    def module(rel):
        if excluded(rel, excludes["module"]):
            return
        copy_file(HOST_LIB / rel, root / LIB / rel)
        placed.append(root / LIB / rel)

    for pattern in ("gtk-3.0/3.0.0/immodules/*.so", "gtk-3.0/3.0.0/printbackends/*.so",
                    "gdk-pixbuf-2.0/2.10.0/loaders/*.so", "gio/modules/*.so"):
        for path in sorted(HOST_LIB.glob(pattern)):
            module(str(path.relative_to(HOST_LIB)))
    # Base plug-ins in the folder the launcher names, and the core elements beside them.
    gst = [f for f in package_files("gstreamer1.0-plugins-base") + package_files("libgstreamer1.0-0")
           if re.search(r"/gstreamer-1\.0/libgst[^/]*\.so$", f)]
    for f in gst:
        copy_file(f, root / "usr/lib/gstreamer-1.0" / Path(f).name)
        placed.append(root / "usr/lib/gstreamer-1.0" / Path(f).name)
    copy_file(HOST_LIB / GST_SCANNER, root / LIB / GST_SCANNER)
    placed.append(root / LIB / GST_SCANNER)
    # GIO starts every program it launches through this helper, at its Debian path unless
    # told otherwise: a host without GLib has none there.
    copy_file(HOST_LIB / GIO_LAUNCH_DESKTOP, root / LIB / GIO_LAUNCH_DESKTOP)
    placed.append(root / LIB / GIO_LAUNCH_DESKTOP)

    helpers = HOST_LIB / "webkit2gtk-4.1"
    for path in sorted(helpers.rglob("*")):
        rel = path.relative_to(helpers)
        if path.is_file() and not excluded(str(rel), excludes["helper"]):
            copy_file(path, root / LIB / "webkit2gtk-4.1" / rel)
            placed.append(root / LIB / "webkit2gtk-4.1" / rel)
    return placed


def carry_libraries(root, elves, excludes):
    libs = closure(elves)
    for name in DLOPENED:
        libs.setdefault(name, str(HOST_LIB / name))
    libs.update(closure([libs[n] for n in DLOPENED]))
    carried = {}
    for name, path in sorted(libs.items()):
        if excluded(name, excludes["lib"]):
            continue
        copy_file(path, root / LIB / name, 0o755)
        carried[name] = path
    return carried


def rewrite_helper_path(library):
    data = library.read_bytes()
    places = data.count(HELPER_PATH)
    if places != HELPER_PLACES:
        raise BuildError(f"{library}: the helper folder {HELPER_PATH.decode()} appears {places} times, "
                         f"not {HELPER_PLACES}; the engine changed, check the rewrite")
    rewritten = data.replace(HELPER_PATH, HELPER_REWRITTEN)
    if len(rewritten) != len(data):
        raise BuildError("the helper-path rewrite must keep the library's size")
    library.write_bytes(rewritten)


def relative_cache(text, root):
    """Module caches name their modules relative to usr/, the launcher's working folder."""
    return text.replace(str(root / "usr") + "/", "././")


def write_caches(root):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LD_", "GDK_PIXBUF", "GTK_", "GIO_"))}
    loaders = sorted((root / LIB / "gdk-pixbuf-2.0/2.10.0/loaders").glob("*.so"))
    out = run([HOST_LIB / "gdk-pixbuf-2.0/gdk-pixbuf-query-loaders", *loaders], env=env)
    (root / LIB / "gdk-pixbuf-2.0/2.10.0/loaders.cache").write_text(relative_cache(out, root))
    ims = sorted((root / LIB / "gtk-3.0/3.0.0/immodules").glob("*.so"))
    out = run([HOST_LIB / "libgtk-3-0/gtk-query-immodules-3.0", *ims], env=env)
    (root / LIB / "gtk-3.0/3.0.0/immodules.cache").write_text(relative_cache(out, root))
    run(["gio-querymodules", root / LIB / "gio/modules"], env=env)
    schemas = root / "usr/share/glib-2.0/schemas"
    schemas.mkdir(parents=True, exist_ok=True)
    for path in sorted(Path("/usr/share/glib-2.0/schemas").glob(SCHEMAS)):
        copy_file(path, schemas / path.name)
    run(["glib-compile-schemas", schemas])


def carry_data(root):
    share = root / "usr/share"
    # The MIME database as update-mime-database leaves it; its package sources stay behind.
    for path in sorted(Path("/usr/share/mime").iterdir()):
        if path.is_file():
            copy_file(path, share / "mime" / path.name)
    for name in FONTS:
        copy_file(Path("/usr/share/fonts/truetype/dejavu") / name, share / "fonts/truetype/dejavu" / name)
    copy_file(HERE / "fonts.conf", root / "usr/etc/fonts/fonts.conf")
    adwaita = Path("/usr/share/icons/Adwaita")
    copy_file(adwaita / "index.theme", share / "icons/Adwaita/index.theme")
    for size in ICON_SIZES:
        copy_tree(adwaita / size, share / "icons/Adwaita" / size)
    copy_file("/usr/share/icons/hicolor/index.theme", share / "icons/hicolor/index.theme")
    for theme in ("Adwaita", "hicolor"):
        run(["gtk-update-icon-cache", "--force", "--quiet", share / "icons" / theme])


def elf_sections(data):
    """{name: (file offset, size)} of the sections of a little-endian ELF64 file."""
    (shoff,) = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def header(i):  # sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, ...
        return struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)

    names = header(shstrndx)[4]
    sections = {}
    for i in range(shnum):
        h = header(i)
        start = names + h[0]
        sections[data[start:data.index(b"\0", start)].decode()] = (h[4], h[5])
    return sections


def section_text(data, name):
    """The text of the named NUL-padded section (what fill_section wrote)."""
    offset, size = elf_sections(data)[name]
    return data[offset:offset + size].split(b"\0", 1)[0].decode("ascii", "replace")


def fill_section(head, name, value):
    """Writes value (text or bytes) into the named zero-filled section of the bytearray
    `head`, NUL-padded to the section's size; the text must leave room for one NUL."""
    offset, size = elf_sections(head)[name]
    value = value.encode() if isinstance(value, str) else bytes(value)
    if len(value) >= size:
        raise BuildError(f"{len(value)} bytes do not fit the {size}-byte section {name}")
    head[offset:offset + size] = value + b"\0" * (size - len(value))


GLIBC_NEED = re.compile(r"Name: GLIBC_(\d+(?:\.\d+)+)\b")


def glibc_floor(root):
    """The newest glibc symbol version any ELF file of the image root needs ("2.36")."""
    elves = sorted(p for p in root.rglob("*") if p.is_file() and not p.is_symlink() and is_elf(p))
    versions = {tuple(int(x) for x in v.split(".")) for v in GLIBC_NEED.findall(run(["readelf", "-V", "-W", *elves]))}
    if not versions:
        raise BuildError("no carried binary names a glibc version; readelf's output changed?")
    return ".".join(map(str, max(versions)))


def runtime_head(runtime, floor, payload_digest=""):
    """The runtime's bytes as the image file starts: the format's magic, the glibc floor and
    the payload's digest."""
    head = bytearray(Path(runtime).read_bytes())
    head[8:11] = TYPE2_MAGIC
    fill_section(head, GLIBC_FLOOR_SECTION, floor)
    fill_section(head, DIGEST_SECTION, payload_digest)
    return head


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def signed_digest(data):
    """The hex SHA-256 a signature covers: the whole image with its signature and key sections
    read as zeros, so the signature can sit inside the file it signs. A rebuilt image has the
    same digest as the published one, whether either is signed or not."""
    sections = elf_sections(data)
    digest = hashlib.sha256()
    pos = 0
    for offset, size in sorted(sections[name] for name in (SIGNATURE_SECTION, KEY_SECTION)):
        digest.update(memoryview(data)[pos:offset])
        digest.update(bytes(size))
        pos = offset + size
    digest.update(memoryview(data)[pos:])
    return digest.hexdigest()


def sign(image, key):
    """Fills the signature and key sections of the image file in place; gpg's own agent and
    keyring ($GNUPGHOME) hold the secret key."""
    data = bytearray(image.read_bytes())
    digest = signed_digest(data)
    signature = run(["gpg", "--batch", "--yes", "--armor", "--detach-sign", "--local-user", key, "--output", "-"],
                    input=digest)
    public = run(["gpg", "--batch", "--armor", "--export", "--export-options", "export-minimal", key])
    if "BEGIN PGP PUBLIC KEY BLOCK" not in public:
        raise BuildError(f"gpg exported no public key for {key!r}")
    fill_section(data, SIGNATURE_SECTION, signature)
    fill_section(data, KEY_SECTION, public)
    if signed_digest(data) != digest:
        raise BuildError("signing changed the signed bytes")
    image.write_bytes(data)


def write_zsync(image):
    """IMAGE.zsync beside the image: the block checksums an updater compares its old file with,
    so that it fetches only the blocks that changed. It names the image by its file name, so it
    is found beside the .zsync wherever a release puts the two."""
    zsync = image.with_name(image.name + ".zsync")
    part = zsync.with_name(zsync.name + ".part")
    run(["zsyncmake", "-u", image.name, "-o", part, image])
    os.replace(part, zsync)
    return zsync


def normalise_modes(root):
    """Modes as the tree's meaning has them, not as the build's umask left them."""
    for path in [root, *root.rglob("*")]:
        if path.is_symlink():
            continue
        if path.is_dir():
            os.chmod(path, 0o755)
        else:
            os.chmod(path, 0o755 if os.stat(path).st_mode & 0o100 else 0o644)


def du(path):
    return sum(p.lstat().st_size for p in Path(path).rglob("*") if p.is_file() and not p.is_symlink())


def build(inputs, output, program=None, work=None, update_url=None, sign_key=None):
    epoch = source_date_epoch()
    use_machine(inputs["multiarch"])
    excludes = read_excludes(HERE / "excludes.txt")
    work = Path(work) if work else output.parent / (output.name + ".d")
    root = work / "root"
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)

    # The image root of `make appdir`, laid out afresh by the same script.
    assembly = inputs["appdir"]
    run(["cmake", f"-DAPPDIR={root}", *[f"-D{k}={v}" for k, v in assembly["defines"].items()],
         "-P", assembly["script"]])
    # The image's GTK hook carries the tree's variables too.
    hook = root / "apprun-hooks/linuxdeploy-plugin-gtk.sh"
    hook.write_text(hook.read_text() + (HERE / "hook.sh").read_text().replace("@TALVO_MULTIARCH@", MULTIARCH))
    run(["strip", "--strip-all", "-o", root / "usr/bin/talvo-wallet", program or assembly["defines"]["PROGRAM"]])
    copy_file(inputs["host_trust"], root / "usr/lib/talvo-wallet/libhost-trust.so", 0o755)

    modules = carry_modules(root, excludes)
    elves = [root / "usr/bin/talvo-wallet"] + [m for m in modules if is_elf(m)]
    carried = carry_libraries(root, elves, excludes)
    rewrite_helper_path(root / LIB / "libwebkit2gtk-4.1.so.0")
    write_caches(root)
    carry_data(root)
    normalise_modes(root)

    # 128 KiB blocks: the engine's libraries are read in scattered pages, and every page read
    # through the mount decompresses its whole block (1 MiB blocks start the program 2.4 times
    # slower for 7 % less size).
    payload = work / "payload.squashfs"
    # mksquashfs dates every entry and the file system itself by SOURCE_DATE_EPOCH and orders
    # each folder by name, so the payload depends on the tree alone.
    run(["mksquashfs", root, payload, "-comp", "zstd", "-Xcompression-level", "19", "-b", "128K",
         "-root-owned", "-noappend", "-no-progress", "-quiet", "-no-xattrs"],
        env={**os.environ, "SOURCE_DATE_EPOCH": str(epoch)})
    floor = glibc_floor(root)
    head = runtime_head(inputs["runtime"], floor, sha256_file(payload))
    if update_url:
        fill_section(head, UPDATE_SECTION, "zsync|" + update_url)
    tmp = output.with_name(output.name + ".part")
    with open(tmp, "wb") as out:
        out.write(head)
        with open(payload, "rb") as f:
            shutil.copyfileobj(f, out, 1 << 20)
    if sign_key:
        sign(tmp, sign_key)
    os.chmod(tmp, 0o755)
    os.utime(tmp, (epoch, epoch))  # the .zsync file records it
    os.replace(tmp, output)
    payload.unlink()
    write_checksums([output, write_zsync(output)] if update_url else [output])
    return {"libraries": len(carried), "modules": len(modules), "root_bytes": du(root), "glibc": floor,
            "image_bytes": output.stat().st_size, "root": str(root)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--inputs", required=True, type=Path)
    parser.add_argument("--output", required=True, type=Path)
    parser.add_argument("--program", type=Path)
    parser.add_argument("--work", type=Path)
    parser.add_argument("--update-url")
    parser.add_argument("--sign-key", default=os.environ.get("TALVO_SIGN_KEY") or None)
    args = parser.parse_args()
    try:
        inputs = json.loads(args.inputs.read_text())
        figures = build(inputs, args.output.resolve(), args.program, args.work, args.update_url, args.sign_key)
    except (BuildError, ReleaseError, OSError, KeyError) as e:
        print(f"build_image: {e}", file=sys.stderr)
        return 1
    mib = 1 << 20
    print(f"{args.output}: {figures['image_bytes'] / mib:.1f} MiB; carried {figures['libraries']} libraries "
          f"and {figures['modules']} modules, {figures['root_bytes'] / mib:.1f} MiB unpacked; needs glibc "
          f"{figures['glibc']} or later")
    return 0


if __name__ == "__main__":
    sys.exit(main())
