#!/usr/bin/env python3
# Writes seeds/font/tiny.ttf: a TrueType font of five glyphs (a square "M", a triangle "a", a ring
# "o" with a curve, a descending "p", an empty space), small enough for the font fuzzer to mutate
# quickly. The seed is kept in the repository; run this again only to change it.
import os
import struct

def glyph(contours):
    """A simple glyph from contours of (x, y, on-curve) points."""
    if not contours:
        return b""
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    data = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        data += struct.pack(">H", end)
    data += struct.pack(">H", 0)  # no instructions
    data += bytes(1 if p[2] else 0 for p in points)
    last = 0
    for p in points:
        data += struct.pack(">h", p[0] - last)
        last = p[0]
    last = 0
    for p in points:
        data += struct.pack(">h", p[1] - last)
        last = p[1]
    return data

glyphs = [
    [],                                                                     # .notdef
    [[(100, 0, 1), (100, 700, 1), (800, 700, 1), (800, 0, 1)]],             # M
    [[(50, 0, 1), (300, 500, 1), (550, 0, 1)]],                             # a
    [[(50, 250, 1), (50, 500, 0), (300, 500, 1), (550, 500, 0), (550, 250, 1), (550, 0, 0), (300, 0, 1),
      (50, 0, 0)],
     [(150, 250, 1), (300, 100, 1), (450, 250, 1), (300, 400, 1)]],         # o
    [[(50, -200, 1), (50, 500, 1), (500, 500, 1), (500, 200, 1), (150, 200, 1), (150, -200, 1)]],  # p
    [],                                                                     # space
]
mapping = [(32, 5), (77, 1), (97, 2), (111, 3), (112, 4)]
advances = [600, 900, 600, 600, 550, 300]

glyf = b""
loca = []
for g in glyphs:
    loca.append(len(glyf))
    data = glyph(g)
    data += b"\0" * (len(data) % 2)
    glyf += data
loca.append(len(glyf))

def cmap():
    segments = mapping + [(0xFFFF, 0)]
    count = len(segments)
    ends = b"".join(struct.pack(">H", c) for c, _ in segments)
    starts = b"".join(struct.pack(">H", c) for c, _ in segments)
    deltas = b"".join(struct.pack(">H", (g - c) % 65536 if c != 0xFFFF else 1) for c, g in segments)
    offsets = b"\0\0" * count
    search = 2 ** (count.bit_length() - 1)
    body = struct.pack(">HHHH", count * 2, search * 2, search.bit_length() - 1, count * 2 - search * 2)
    body += ends + b"\0\0" + starts + deltas + offsets
    sub = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HH", 0, 1) + struct.pack(">HHI", 3, 1, 12) + sub

tables = {
    b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                         0, -200, 900, 700, 0, 6, 2, 0, 0),
    b"hhea": struct.pack(">Ihhh" + "Hhhh" + "hhh" + "hhhh" + "hH", 0x00010000, 800, -200, 0,
                         900, 0, 0, 900, 1, 0, 0, 0, 0, 0, 0, 0, len(glyphs)),
    b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, len(glyphs), 8, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
    b"cmap": cmap(),
    b"loca": b"".join(struct.pack(">H", o // 2) for o in loca),
    b"glyf": glyf,
    b"hmtx": b"".join(struct.pack(">Hh", a, 0) for a in advances),
}

names = sorted(tables)
search = 2 ** (len(names).bit_length() - 1)
font = struct.pack(">IHHHH", 0x00010000, len(names), search * 16, search.bit_length() - 1,
                   len(names) * 16 - search * 16)
offset = 12 + 16 * len(names)
body = b""
for name in names:
    data = tables[name]
    font += name + struct.pack(">III", 0, offset + len(body), len(data))
    body += data + b"\0" * (-len(data) % 4)
font += body

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "font", "tiny.ttf")
with open(path, "wb") as out:
    out.write(font)
