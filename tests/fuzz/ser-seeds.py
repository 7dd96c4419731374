#!/usr/bin/env python3
# Writes the seed ".ser" model files of the serialized-model fuzz target into seeds/ser: a model with
# a quad surface (positions, normals, texture coordinates, colours, 2- and 4-byte indices) and kids
# of every kind, and a chain of nested models.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "seeds", "ser")
os.makedirs(out, exist_ok=True)

PIVOT, MODEL, CAMERA = 1, 2, 3


def placement(x=0.0, y=0.0, z=0.0):
    matrix = struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1)
    box = struct.pack("<6f", -0.5, -0.5, -0.5, 0.5, 0.5, 0.5)
    return matrix + box


def bank(data):
    return struct.pack("<i", len(data)) + data


def array(index, components, kind, data):
    return struct.pack("<iii", index, components, kind) + bank(data)


def quad(wide):
    positions = struct.pack("<12f", 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0)
    normals = struct.pack("<12f", *([0, 0, 1] * 4))
    coords = struct.pack("<8f", 0, 0, 0, 1, 1, 1, 1, 0)
    colors = bytes([255, 0, 0, 255] * 4)
    arrays = [array(0, 3, 8, positions), array(1, 3, 8, normals), array(2, 2, 8, coords), array(5, 4, 2, colors)]
    surface = struct.pack("<i", len(arrays)) + b"".join(arrays)
    if wide:
        return surface + struct.pack("<i", 4) + bank(struct.pack("<6i", 0, 1, 2, 0, 2, 3))
    return surface + struct.pack("<i", 1) + bank(struct.pack("<6H", 0, 1, 2, 0, 2, 3))


def record(kind, surfaces=(), kids=(), x=0.0):
    data = struct.pack("<i", kind) + placement(x)
    if kind == MODEL:
        data += struct.pack("<i", len(surfaces)) + b"".join(surfaces)
        data += struct.pack("<i", len(kids)) + b"".join(kids)
    return data


def ser(top):
    return struct.pack("<ii", 0, 1) + top


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


write("kinds.ser", ser(record(MODEL, [quad(False), quad(True)],
                              [record(PIVOT, x=1), record(CAMERA, x=2), record(MODEL, [quad(False)], [record(PIVOT)])])))
nested = record(PIVOT)
for depth in range(8):
    nested = record(MODEL, [quad(depth % 2 == 0)] if depth % 3 == 0 else [], [nested], x=depth)
write("nested.ser", ser(nested))
write("pivot.ser", ser(record(PIVOT)))
