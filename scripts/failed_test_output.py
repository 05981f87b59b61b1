#!/usr/bin/env python3
"""Prints the end of each failed test's output from a ctest run's log.

ctest's --output-on-failure prints a failed test's output where it ends,
which in a run of thousands of tests lies far above the summary. This prints
it again after the summary, where a reader of the run's tail finds it.

Usage: failed_test_output.py <build folder> [lines per test]
"""
import pathlib
import sys

import ctest_log


def main() -> int:
    build = pathlib.Path(sys.argv[1])
    keep = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    run = ctest_log.last_run(build)
    if run is None:
        return 0
    failed, outputs = run
    for test in failed:
        out = outputs.get(test)
        print(f"==== the end of the output of the failed test {test}")
        if out is None:
            print("(not in the run's log)")
            continue
        body = out[1:] if out and set(out[0]) == {"-"} else out
        for line in body[-keep:]:
            print(line[:2000])
    return 0


if __name__ == "__main__":
    sys.exit(main())
