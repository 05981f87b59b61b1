#!/usr/bin/env python3
"""Samples the memory that a process and all its descendants hold.

Usage: memory_peak.py <pid> <out file>
Once a second, until the process ends or this sampler is sent SIGTERM, sums
the resident sizes of the process and every process below it but the
sampler itself (the test command and the test programs ctest starts there,
with their own children; each process counting its proportional share of
the pages it shares with others), then writes the largest sum seen, in
megabytes, to the out file. The test command starts it beside ctest to show
that the tests stay within the memory pool it gave them.
"""
import os
import signal
import sys
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_of(pid):
    """Bytes resident in one process: its proportional share (Pss) of each
    page, so that the libraries' pages that the test programs share are
    counted once across them, not once in each; the whole resident size
    where the kernel gives no share."""
    try:
        with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
            for line in f:
                if line.startswith(b"Pss:"):
                    return int(line.split()[1]) * 1024
    except (OSError, IndexError, ValueError):
        pass
    try:
        with open(f"/proc/{pid}/statm", "rb") as f:
            return int(f.read().split()[1]) * PAGE
    except (OSError, IndexError, ValueError):
        return 0  # ended meanwhile


def resident_of_tree(root, leave_out=None):
    """Bytes resident in `root` and its descendants now, but for the process
    `leave_out` and those below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue  # ended meanwhile
        # The command name, in parentheses, may hold spaces: the fields
        # after its closing parenthesis are state, then the parent's id.
        fields = stat[stat.rfind(b")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    total = 0
    todo = [root]
    while todo:
        pid = todo.pop()
        if pid == leave_out:
            continue
        total += resident_of(pid)
        todo.extend(children.get(pid, ()))
    return total


class Watch:
    """Stopped by stop() (the SIGTERM handler), or when the root ends."""

    def __init__(self):
        self.stopped = False

    def stop(self, *_):
        self.stopped = True

    def run(self, root, wait=lambda: time.sleep(1.0)):
        """The largest resident size of `root`'s tree seen, sampled before
        each `wait`."""
        peak = 0
        while not self.stopped and os.path.exists(f"/proc/{root}"):
            # The sampler's own memory is no test's.
            peak = max(peak, resident_of_tree(root, leave_out=os.getpid()))
            wait()
        return peak


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    watch = Watch()
    signal.signal(signal.SIGTERM, watch.stop)
    peak = watch.run(int(sys.argv[1]))
    with open(sys.argv[2], "w") as f:
        f.write(f"{peak // (1024 * 1024)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
