#!/usr/bin/python3
"""Writes the small sample files the sniffing tests read (run once; outputs are checked in).

Images come from GdkPixbuf's savers, archives and databases from the standard library,
the ELF object from the C compiler; WOFF2 and MP4 are their real headers only.
"""
import gzip, io, os, sqlite3, struct, subprocess, tarfile, wave, zipfile

import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf

here = os.path.dirname(os.path.abspath(__file__))


def out(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


pix = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, 2, 2)
pix.fill(0x00FFD1FF)
for fmt, name in [("png", "sample.png"), ("jpeg", "sample.jpg"), ("bmp", "sample.bmp"), ("ico", "sample.ico"),
                  ("tiff", "sample.tiff")]:
    ok, data = pix.save_to_bufferv(fmt, [], [])
    out(name, data)

# The smallest GIF: one transparent pixel.
out("sample.gif", bytes.fromhex("47494638396101000100800000ffffff00000021f90401000000002c00000000"
                                "010001000002024401003b"))
out("sample.pdf", b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>"
                  b"endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")
out("sample.gz", gzip.compress(b"hello\n", mtime=0))

buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("hello.txt", "hello\n")
out("sample.zip", buf.getvalue())

buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
    z.writestr("META-INF/container.xml", "<container/>")
out("sample.epub", buf.getvalue())

buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", "<Types/>")
    z.writestr("_rels/.rels", "<Relationships/>")
    z.writestr("word/document.xml", "<w:document/>")
out("sample.docx", buf.getvalue())

buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as t:
    info = tarfile.TarInfo("a.txt")
    info.size = 2
    t.addfile(info, io.BytesIO(b"a\n"))
out("sample.tar", buf.getvalue()[:1024])

buf = io.BytesIO()
with wave.open(buf, "wb") as w:
    w.setnchannels(1); w.setsampwidth(1); w.setframerate(8000); w.writeframes(b"\x80" * 8)
out("sample.wav", buf.getvalue())

# An empty module: magic and version only, which is a valid module.
out("sample.wasm", b"\0asm\x01\0\0\0")

path = os.path.join(here, "sample.sqlite")
if os.path.exists(path):
    os.remove(path)
db = sqlite3.connect(path)
db.execute("PRAGMA page_size=512")
db.execute("CREATE TABLE t(x)")
db.commit(); db.close()

subprocess.run(["gcc", "-x", "c", "-c", "-", "-o", os.path.join(here, "sample.o")], input=b"int x;\n", check=True)
subprocess.run(["strip", "--strip-all", os.path.join(here, "sample.o")], check=True)

# WOFF2 header: signature, flavor (TrueType), length, numTables 1, reserved, sizes.
out("sample.woff2", b"wOF2" + struct.pack(">IIHHIHHIIIII", 0x00010000, 48, 1, 0, 60, 1, 0, 0, 0, 0, 0, 0))
# MP4: the file-type box of an ISO base media file.
out("sample.mp4", struct.pack(">I", 24) + b"ftypisom" + struct.pack(">I", 0x200) + b"isomiso2mp41"
    + struct.pack(">I", 8) + b"free")
out("sample.xml", b"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n")
out("sample.sh", b"#!/bin/sh\necho hello\n")
