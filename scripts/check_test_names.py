#!/usr/bin/env python3
"""Every test that ctest discovered in a gtest program is named as its
--gtest_filter names it (after the discovery's prefix, such as
"no_indexing:").

Usage: check_test_names.py <build folder>
The memory figures (tests/memory_figures*.txt) and the test processes' peak
log name tests as gtest does; a ctest name that differs (a
value-parameterized test named with its value) gets no figure and runs on
its kind's share whatever it takes. Prints each test whose name differs and
exits 1 when there is one.
"""
import json
import subprocess
import sys


def misnamed(tests):
    """(ctest name, gtest name) of each test whose name is not its filter."""
    out = []
    for test in tests:
        filters = [a[len("--gtest_filter="):] for a in test.get("command", []) if a.startswith("--gtest_filter=")]
        if len(filters) != 1:
            continue  # not a discovered gtest
        name, want = test["name"], filters[0]
        prefix = name.split(":", 1)[0] + ":" if ":" in name.split(".", 1)[0] else ""
        if name != prefix + want:
            out.append((name, want))
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    listed = subprocess.run(["ctest", "--show-only=json-v1"], cwd=sys.argv[1], check=True, capture_output=True,
                            text=True)
    bad = misnamed(json.loads(listed.stdout)["tests"])
    for name, want in bad:
        print(f"named {name!r}, its filter {want!r}")
    if bad:
        print(f"{len(bad)} tests are not named as their filters", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
