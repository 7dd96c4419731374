#!/usr/bin/env python3
# Writes the seed model files of the model reader's fuzz target into seeds/model: a mesh with
# every vertex array and properties, a two-bone skinned mesh with named animations, and a mesh
# of 1-byte indices.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "seeds", "model")
os.makedirs(out, exist_ok=True)


def chunk(cid, payload=b"", kids=()):
    return struct.pack("<iii", cid, len(kids), len(payload)) + payload + b"".join(kids)


def matrix(x=0.0, y=0.0, z=0.0, alpha=1.0):
    return struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, alpha)


def array(kind, code, elements, data, count):
    return chunk(5, struct.pack("<iiii", count, kind, code, elements) + data)


def floats(values):
    return struct.pack("<%df" % len(values), *values)


def quad(extra=(), code=4, size=2):
    positions = [0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0]
    fmt = {1: "B", 2: "H", 4: "I"}[size]
    indices = struct.pack("<iii", 6, 0, code) + struct.pack("<6" + fmt, 0, 1, 2, 0, 2, 3)
    kids = [array(1, 8, 3, floats(positions), 4), array(2, 8, 3, floats([0, 0, -1] * 4), 4),
            chunk(6, indices)] + list(extra)
    return chunk(10, b"", kids)


def properties(pairs):
    return chunk(7, struct.pack("<i", len(pairs)) + b"".join(k + b"\n" + v + b"\n" for k, v in pairs))


plain = quad([array(3, 8, 2, floats([0, 0, 0, 1, 1, 1, 1, 0]), 4),
              array(3, 8, 2, floats([0] * 8), 4),
              array(4, 2, 4, bytes([0, 0, 0, 255] * 4), 4),
              array(5, 8, 3, floats([1, 0, 0] * 4), 4),
              array(6, 8, 3, floats([0, 1, 0] * 4), 4),
              properties([(b"material", b"wood.mat")])])
with open(os.path.join(out, "mesh.mdl"), "wb") as f:
    f.write(chunk(1, struct.pack("<i", 1), [chunk(2, matrix(), [properties([(b"name", b"box")]), plain])]))

skinned = quad([array(7, 2, 4, bytes([0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0]), 4),
                array(8, 2, 4, bytes([255, 0, 0, 0] * 4), 4)])
keys = struct.pack("<i", 3) + matrix() + matrix(0, 0.5) + matrix(0, 1) + b"walk\0"
bones = chunk(4, matrix() + struct.pack("<i", 0),
              [chunk(8, keys), chunk(4, matrix(0, 1) + struct.pack("<i", 1), [chunk(8, keys)])])
with open(os.path.join(out, "skinned.mdl"), "wb") as f:
    f.write(chunk(1, struct.pack("<i", 2), [chunk(2, matrix(), [skinned, bones])]))

with open(os.path.join(out, "byteindices.mdl"), "wb") as f:
    f.write(chunk(1, struct.pack("<i", 1), [chunk(3, matrix(), [quad(code=2, size=1)])]))
