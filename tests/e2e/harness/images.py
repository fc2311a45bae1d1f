"""Pictures: a strict PNG reader (for the icons the program installs) and screenshots as RGB
pictures."""

import re
import struct
import subprocess
import zlib


def read_png(path):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA PNG. Raises ValueError for anything
    that is not a well-formed PNG: the signature, every chunk's CRC, the header, the chunk
    order, the compressed data and every scanline's filter are checked."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: no PNG signature" % path)
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("%s: truncated chunk at %d" % (path, pos))
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            raise ValueError("%s: bad %r chunk at %d" % (path, kind, pos))
        chunks.append((kind, body))
        pos += 12 + length
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise ValueError("%s: chunks do not start with IHDR and end with IEND" % path)
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 8 or colour not in (2, 6) or (compression, filtering, interlace) != (0, 0, 0):
        raise ValueError("%s: not an 8-bit RGB(A) PNG without interlace" % path)
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError("%s: %d bytes of image data for %dx%d" % (path, len(raw), width, height))
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind > 4:
            raise ValueError("%s: unknown filter %d in row %d" % (path, kind, y))
        for i in range(stride) if kind else ():
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            else:
                corner = previous[i - channels] if i >= channels else 0
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = line
        if channels == 4:
            out += line
        else:
            for i in range(0, stride, 3):
                out += line[i:i + 3] + b"\xff"
    return width, height, bytes(out)


class Image:
    """An RGB picture (from a screenshot): width, height and 3 bytes a pixel, row by row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_png(cls, path):
        """Decoded by netpbm's pngtopnm, which is fast enough for whole screens."""
        ppm = subprocess.run(["pngtopnm", path], check=True, capture_output=True, timeout=30).stdout
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not m:
            raise ValueError("pngtopnm gave no 8-bit PPM for %s" % path)
        width, height = int(m.group(1)), int(m.group(2))
        return cls(width, height, ppm[m.end():m.end() + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, left, top, right, bottom):
        rows = [self.rgb[(y * self.width + left) * 3:(y * self.width + right) * 3] for y in range(top, bottom)]
        return Image(right - left, bottom - top, b"".join(rows))

    def mean(self):
        n = self.width * self.height
        return tuple(sum(self.rgb[c::3]) / n for c in range(3))

    def box_of(self, colour, min_run=100):
        """(left, top, right, bottom) of the rows and columns that hold at least min_run
        pixels of exactly this colour: a filled area of it, such as a page background."""
        target = bytes(colour)
        rows = [y for y in range(self.height)
                if self.rgb[y * self.width * 3:(y + 1) * self.width * 3].count(target) >= min_run]
        if not rows:
            return None
        top, bottom = rows[0], rows[-1] + 1
        columns = [x for x in range(self.width)
                   if sum(self.rgb[(y * self.width + x) * 3:(y * self.width + x) * 3 + 3] == target
                          for y in range(top, bottom, 4)) * 4 >= min_run]
        if not columns:
            return None
        return columns[0], top, columns[-1] + 1, bottom


