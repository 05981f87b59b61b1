#!/usr/bin/env python3
"""Writes JSON documents and, beside each, what Python's json module reads.

Usage: ref_json_cases.py <folder> <count> <seed>
For each n: <n>.json, and <n>.expect with one line per leaf value:
  <path>\t<kind>\t<value>
where the path is "/"-separated member keys and element indices (keys as
hex bytes), kind is null, bool, num or str, numbers are repr() of the float
and strings hex bytes.
"""
import json
import os
import random
import sys


def make_value(rng, depth):
    choice = rng.random()
    if depth < 4 and choice < 0.35:
        if rng.random() < 0.5:
            return [make_value(rng, depth + 1) for _ in range(rng.randint(0, 5))]
        keys = {make_text(rng) for _ in range(rng.randint(0, 5))}
        return {k: make_value(rng, depth + 1) for k in keys}
    kind = rng.randint(0, 5)
    if kind == 0:
        return None
    if kind == 1:
        return rng.random() < 0.5
    if kind == 2:
        return rng.randint(-10**6, 10**6)
    if kind == 3:
        return rng.uniform(-1e6, 1e6) * 10 ** rng.randint(-30, 30)
    return make_text(rng)


def make_text(rng):
    # Printable ASCII and a few control characters, so escapes occur.
    alphabet = [chr(c) for c in range(32, 127)] + ["\n", "\t", "\r", "\b", "\f", "\x01"]
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))


def leaves(value, path, out):
    if isinstance(value, dict):
        for k, v in value.items():
            leaves(v, path + "/" + k.encode().hex(), out)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            leaves(v, path + "/" + str(i), out)
    elif value is None:
        out.append(f"{path}\tnull\t")
    elif isinstance(value, bool):
        out.append(f"{path}\tbool\t{int(value)}")
    elif isinstance(value, (int, float)):
        out.append(f"{path}\tnum\t{float(value)!r}")
    else:
        out.append(f"{path}\tstr\t{value.encode().hex()}")


def main():
    folder, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    for n in range(count):
        root = make_value(rng, 0) if rng.random() < 0.3 else {make_text(rng): make_value(rng, 1) for _ in range(4)}
        text = json.dumps(root, indent=rng.choice([None, 1, 2]))
        # What the module reads back is the reference, not the value made.
        read = json.loads(text)
        out = []
        leaves(read, "", out)
        with open(os.path.join(folder, f"{n}.json"), "w", encoding="ascii") as f:
            f.write(text)
        with open(os.path.join(folder, f"{n}.expect"), "w", encoding="ascii") as f:
            f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
