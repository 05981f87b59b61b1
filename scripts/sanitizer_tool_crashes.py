#!/usr/bin/env python3
"""Tells a crash of LeakSanitizer itself from a failed test.

LeakSanitizer checks for leaks when a test program exits, from a tracer
thread that stops the others and reads their stacks. Now and then that
tracer faults on its own ("Tracer caught signal 11", then "LeakSanitizer has
encountered a fatal error") after every test of the program has passed: the
run failed, but no test and no leak check gave a verdict. The test command
runs such a program once more; any other failure stands as it is.

Usage: sanitizer_tool_crashes.py <build folder>
Reads the folder's last ctest run. When every failed test is such a crash,
prints a ctest -R expression matching exactly those tests and exits 0;
otherwise (no failure, or one failure of another kind) exits 1.
"""
import pathlib
import sys

import ctest_log

# The tracer's own fault and the fatal error it ends in.
TOOL_CRASH = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")
# Any of these means the program gave a verdict of its own: a failed test, a
# leak report, a memory error or undefined behaviour. Such a run stands.
VERDICTS = ("[  FAILED  ]", "ERROR: LeakSanitizer: detected memory leaks", "ERROR: AddressSanitizer",
            "runtime error:", "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer")


def is_tool_crash(lines):
    text = "\n".join(lines)
    if not all(mark in text for mark in TOOL_CRASH):
        return False
    if any(mark in text for mark in VERDICTS):
        return False
    # The program's tests all ran and passed before the exit's leak check.
    return "[  PASSED  ]" in text


def ctest_expression(names):
    """An anchored ctest -R expression matching exactly these test names."""
    special = set("^$.[]*+?()|\\")
    escaped = ["".join("\\" + c if c in special else c for c in name) for name in names]
    return "^(" + "|".join(escaped) + ")$"


def tool_crashes(build):
    """The failed tests of the last run when all are tool crashes, else None."""
    run = ctest_log.last_run(build)
    if run is None:
        return None
    failed, outputs = run
    if all(name in outputs and is_tool_crash(outputs[name]) for name in failed):
        return failed
    return None


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    crashed = tool_crashes(pathlib.Path(sys.argv[1]))
    if crashed is None:
        return 1
    print(ctest_expression(crashed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
