#!/usr/bin/env python3
"""Writes content/Materials/Common/bfn.tex, the best-fit normal cube map the renderer binds to
texture unit 15 for every frame.

A normal stored in an 8-bit-per-channel target as n * 0.5 + 0.5 loses direction to rounding. For
each direction n the cube map holds the factor f (0..1, as value / 255) for the vector
m = n / max(|n.x|, |n.y|, |n.z|) (largest component +-1): of the 128 factors that put the largest
component of f * m on a whole 8-bit step, the one whose rounded vector points closest to n. A
shader that wants it writes (n / maxcomponent * texture(texture15, n).r) * 0.5 + 0.5 and
normalises on reading.

The file is generated once and checked in; run this again (python3 tools/bfn.py [size]) only to
change it. Format: TEX version 1, intensity (one byte a texel), cube map, pixel filter, clamped,
one level of size x size (64 by default) per face in the order +X, -X, +Y, -Y, +Z, -Z."""
import math
import os
import struct
import sys

INTENSITY = 19
CUBEMAP = 4


def direction(face, s, t):
    # The cube-map face conventions of OpenGL.
    return [(1, -t, -s), (-1, -t, s), (s, 1, t), (s, -1, -t), (s, -t, 1), (-s, -t, -1)][face]


def best_scale(d):
    largest = max(abs(c) for c in d)
    best, bestcosine = 1.0, -2.0
    for k in range(128):
        factor = (k + 0.5) / 127.5
        q = [math.floor(c / largest * factor * 127.5 + 127.5 + 0.5) / 127.5 - 1 for c in d]
        length = math.sqrt(sum(c * c for c in q))
        if length == 0:
            continue
        cosine = sum(a * b for a, b in zip(q, d)) / length
        if cosine > bestcosine:
            best, bestcosine = factor, cosine
    return best


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 64
    faces = []
    for face in range(6):
        texels = bytearray()
        for y in range(size):
            t = 2 * (y + 0.5) / size - 1
            for x in range(size):
                s = 2 * (x + 0.5) / size - 1
                d = direction(face, s, t)
                n = math.sqrt(sum(c * c for c in d))
                d = [c / n for c in d]
                texels.append(max(1, min(255, int(math.floor(best_scale(d) * 255 + 0.5)))))
        faces.append(bytes(texels))
    out = bytearray(b"TEX\0")
    # version, format, target, width, height, depth, filter, clamp u, v, w, reserved, levels
    out += struct.pack("<12i", 1, INTENSITY, CUBEMAP, size, size, 1, 0, 1, 1, 1, 0, 1)
    out += struct.pack("<3i", size, size, size * size)
    for data in faces:
        out += data
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "content", "Materials", "Common", "bfn.tex")
    with open(path, "wb") as f:
        f.write(out)
    print("wrote %s (%d bytes)" % (path, len(out)))


if __name__ == "__main__":
    main()
