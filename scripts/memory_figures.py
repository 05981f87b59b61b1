#!/usr/bin/env python3
"""Makes a build's table of memory figures from a test run's peak log:
tests/memory_figures.txt from a run of the test build (AddressSanitizer),
tests/memory_figures_tsan.txt from a run of the ThreadSanitizer build.

Usage: memory_figures.py <build folder> <peak log> [<out file>]
       memory_figures.py --above <build folder> <peak log>
The peak log is what a ctest run with HV_TEST_PEAK_LOG=<file> wrote (a line
per test process: "<program> <test filter> <own peak MB> <largest child's
peak MB>"). Every test takes its kind's share of the memory pool (see
cmake/HvBuild.cmake); a test whose measured peak (its process and its
largest child together) with a fifth to spare is above that share is
listed with its own figure, rounded up to 100 MB, so that ctest starts no
more of them together than the memory holds. Without an out file the table
goes to standard output. An out file that exists is updated: a test that
the log does not have keeps its line (so a run of some tests measures
those again), and one that it has takes the larger of the two peaks. With
--above it prints instead a line for each
test whose measured peak was above all its shares together (the figure it
was given): the test command does that after each run.
"""
import json
import math
import re
import subprocess
import sys


def shares(build, whole=False):
    """Each test's share of the pool now: ctest's own list of the build's
    tests, the first "memory" group of each (its kind's share), or with
    `whole` all its groups together."""
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
    result = {}
    for test in json.loads(out.stdout)["tests"]:
        for prop in test.get("properties", []):
            if prop["name"] != "RESOURCE_GROUPS":
                continue
            for group in prop["value"] if whole else prop["value"][:1]:
                for need in group["requirements"]:
                    if need[".type"] == "memory":
                        result[test["name"]] = result.get(test["name"], 0) + need["slots"]
    return result


def read_peaks(log):
    """The largest peak of each (program, test) in the log, in MB."""
    peaks = {}
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 4:
                continue
            program, name, own, child = parts[0], parts[1], int(parts[2]), int(parts[3])
            key = (program, name)
            peaks[key] = max(peaks.get(key, 0), own + child)
    return peaks


def read_table(path):
    """The peaks that an existing table records, by (program, test): each
    line's "# measured N MB", or its figure where the line has none."""
    peaks = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) < 3 or line.startswith("#"):
                    continue
                measured = re.search(r"# measured (\d+) MB", line)
                peaks[(parts[0], parts[1])] = int(measured.group(1)) if measured else int(parts[2])
    except FileNotFoundError:
        pass
    return peaks


def main():
    args = sys.argv[1:]
    above = bool(args) and args[0] == "--above"
    if above:
        args = args[1:]
    if len(args) not in (2, 3) or (above and len(args) != 2):
        print(__doc__, file=sys.stderr)
        return 2
    build, log = args[0], args[1]
    peaks = read_peaks(log)
    if above:
        given = shares(build, whole=True)
        for (program, name), peak in sorted(peaks.items()):
            figure = max((given.get(n, 0) for n in (name, "no_indexing:" + name)), default=0)
            if figure and peak > figure:
                print(f"{program} {name}: measured {peak} MB, its figure {figure} MB")
        return 0
    share = shares(build)
    if len(args) == 3:
        for key, peak in read_table(args[2]).items():
            peaks[key] = max(peaks.get(key, 0), peak)
    lines = []
    for (program, name), peak in sorted(peaks.items()):
        base = max((share.get(n, 0) for n in (name, "no_indexing:" + name)), default=0)
        if base == 0:
            continue
        figure = int(math.ceil(peak * 1.2 / 100.0)) * 100
        if figure > base:
            lines.append(f"{program} {name} {figure}  # measured {peak} MB\n")
    text = (
        "# Tests whose measured memory peak is above their kind's share of the\n"
        "# pool (cmake/HvBuild.cmake): <executable> <test> <megabytes>, made by\n"
        "# scripts/memory_figures.py from a run of the build with\n"
        "# HV_TEST_PEAK_LOG set. That build gives each its figure.\n"
    ) + "".join(lines)
    if len(args) == 3:
        with open(args[2], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
