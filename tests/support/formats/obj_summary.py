#!/usr/bin/env python3
"""Reads a Wavefront OBJ file on its own terms and prints what the tests
compare: the objects in order, the vertex and face counts, how many face
corners lie outside the vertex list, then every vertex.

    objects right left
    vertices 8
    faces 4
    outside 0
    vertex 0 0.10000 0.20000 0.30000
"""
import sys


def main(path):
    objects, vertices, faces = [], [], []
    with open(path, encoding="ascii") as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "o":
                objects.append(" ".join(words[1:]))
            elif words[0] == "v":
                vertices.append(tuple(float(w) for w in words[1:4]))
            elif words[0] == "f":
                # "f a b c", each corner "v", "v/t" or "v/t/n", counted from 1
                faces.append([int(w.split("/")[0]) for w in words[1:]])
    outside = sum(1 for face in faces for i in face if not 1 <= i <= len(vertices))
    print("objects", " ".join(objects))
    print("vertices", len(vertices))
    print("faces", len(faces))
    print("outside", outside)
    for n, v in enumerate(vertices):
        print("vertex", n, " ".join("%.5f" % c for c in v))


if __name__ == "__main__":
    main(sys.argv[1])
