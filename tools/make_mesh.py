#!/usr/bin/env python3
"""Writes a PLY mesh of a rippled torus with at least the asked number of triangles, for demos and
benchmarks: python3 make_mesh.py [--triangles N] [--encoding ascii|binary_little_endian|binary_big_endian]
[--normals] OUT.ply"""
import argparse
import math
import struct
import sys


def torus(triangles, normals):
    """Vertices (x, y, z[, nx, ny, nz]) and quads of a torus whose tube ripples, as a grid of rings."""
    rings = max(3, math.ceil(math.sqrt(triangles / 2 * 4)))  # four times as many rings as sides
    sides = max(3, math.ceil(triangles / 2 / rings))
    big, small = 1.0, 0.35
    vertices = []
    for i in range(rings):
        a = 2 * math.pi * i / rings
        for j in range(sides):
            b = 2 * math.pi * j / sides
            r = small * (1 + 0.15 * math.sin(7 * a) * math.cos(3 * b))
            centre = (big * math.cos(a), 0.0, big * math.sin(a))
            out = (math.cos(b) * math.cos(a), math.sin(b), math.cos(b) * math.sin(a))
            v = tuple(centre[k] + r * out[k] for k in range(3))
            vertices.append(v + out if normals else v)
    quads = []
    for i in range(rings):
        for j in range(sides):
            a, b = i * sides + j, i * sides + (j + 1) % sides
            c, d = ((i + 1) % rings) * sides + (j + 1) % sides, ((i + 1) % rings) * sides + j
            quads.append((a, b, c, d))
    return vertices, quads


def write(path, vertices, quads, encoding, normals):
    names = ["x", "y", "z"] + (["nx", "ny", "nz"] if normals else [])
    header = ["ply", f"format {encoding} 1.0", "comment a rippled torus made by make_mesh.py",
              f"element vertex {len(vertices)}"] + [f"property float {n}" for n in names] + [
              f"element face {len(quads)}", "property list uchar int vertex_indices", "end_header"]
    with open(path, "wb") as out:
        out.write(("\n".join(header) + "\n").encode())
        if encoding == "ascii":
            out.write("".join(" ".join(f"{c:.6g}" for c in v) + "\n" for v in vertices).encode())
            out.write("".join("4 %d %d %d %d\n" % q for q in quads).encode())
            return
        order = "<" if encoding == "binary_little_endian" else ">"
        vertex = struct.Struct(order + "f" * len(names))
        face = struct.Struct(order + "B4i")
        out.write(b"".join(vertex.pack(*v) for v in vertices))
        out.write(b"".join(face.pack(4, *q) for q in quads))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--triangles", type=int, default=200000)
    parser.add_argument("--encoding", default="binary_little_endian",
                        choices=["ascii", "binary_little_endian", "binary_big_endian"])
    parser.add_argument("--normals", action="store_true")
    parser.add_argument("out")
    args = parser.parse_args()
    vertices, quads = torus(args.triangles, args.normals)
    write(args.out, vertices, quads, args.encoding, args.normals)
    print(f"{args.out}: {len(vertices)} vertices, {2 * len(quads)} triangles", file=sys.stderr)


if __name__ == "__main__":
    main()
