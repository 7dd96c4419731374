#!/usr/bin/env python3
# Writes the soft round particle texture of the effect materials: 32x32 RGBA8, white, with an
# alpha that falls from 1 at the centre to 0 at the edge. Usage: particletexture.py OUTPUT.tex
import math
import struct
import sys

size = 32
pixels = bytearray()
for y in range(size):
    for x in range(size):
        dx = (x + 0.5) / size * 2 - 1
        dy = (y + 0.5) / size * 2 - 1
        d = min(1.0, math.sqrt(dx * dx + dy * dy))
        alpha = int(round(255 * (1 - d * d)))
        pixels += bytes((255, 255, 255, alpha))

# Header: magic, version 1, format RGBA8, 2D, width, height, depth 1, linear filter, no clamping,
# reserved, one level; then the level's width, height and byte count, and its pixels.
header = b"TEX\0" + struct.pack("<12i", 1, 1, 2, size, size, 1, 1, 0, 0, 0, 0, 1)
level = struct.pack("<3i", size, size, len(pixels))
with open(sys.argv[1], "wb") as out:
    out.write(header + level + bytes(pixels))
