#!/usr/bin/env python3
"""The test command's memory sampler counts a process and everything below
it, and writes the peak when the process ends."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
import memory_peak  # noqa: E402

MB = 1024 * 1024
# A child that touches this many megabytes, says so, and holds them until
# its standard input closes.
HOLDER = ("import sys\nblock = bytearray({mb} * 1024 * 1024)\nfor i in range(0, len(block), 4096): block[i] = 1\n"
          "print('held', flush=True)\nsys.stdin.read()\n")


def hold(mb):
    child = subprocess.Popen([sys.executable, "-c", HOLDER.format(mb=mb)], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "held"
    return child


def release(children):
    """Ends holders and waits for them."""
    for child in children:
        child.stdin.close()
        child.wait()
        child.stdout.close()


class MemoryPeak(unittest.TestCase):
    def test_the_tree_counts_every_descendant(self):
        children = [hold(96), hold(64)]
        try:
            alone = memory_peak.resident_of_tree(children[0].pid)
            tree = memory_peak.resident_of_tree(os.getpid())
            self.assertGreaterEqual(alone, 96 * MB)
            self.assertLess(alone, 160 * MB)  # the other child is not below it
            self.assertGreaterEqual(tree, 160 * MB)
        finally:
            release(children)

    def test_an_ended_process_has_nothing(self):
        child = subprocess.Popen([sys.executable, "-c", "pass"])
        child.wait()
        self.assertEqual(memory_peak.resident_of_tree(child.pid), 0)

    def test_the_watch_ends_with_the_process_and_keeps_its_peak(self):
        holder = hold(80)
        waits = []

        def end_after_the_first_sample():
            waits.append(1)
            if not holder.stdin.closed:
                holder.stdin.close()
                holder.wait()  # reaped: its /proc entry is gone

        peak = memory_peak.Watch().run(holder.pid, end_after_the_first_sample)
        holder.stdout.close()
        self.assertEqual(len(waits), 1)
        self.assertGreaterEqual(peak, 80 * MB)

    def test_a_stopped_watch_ends_while_the_process_lives(self):
        holder = hold(48)
        watch = memory_peak.Watch()
        try:
            # What the SIGTERM handler does, here after the first sample.
            peak = watch.run(holder.pid, watch.stop)
            self.assertGreaterEqual(peak, 48 * MB)
            self.assertIsNone(holder.poll())
        finally:
            release([holder])

    def test_a_process_left_out_is_not_counted(self):
        children = [hold(96), hold(64)]
        try:
            tree = memory_peak.resident_of_tree(os.getpid())
            without = memory_peak.resident_of_tree(os.getpid(), leave_out=children[0].pid)
            self.assertGreaterEqual(tree - without, 96 * MB)
            self.assertGreaterEqual(without, 64 * MB)
        finally:
            release(children)

    def test_the_program_writes_the_peak_in_megabytes(self):
        child = subprocess.Popen([sys.executable, "-c", "pass"])
        child.wait()
        with tempfile.TemporaryDirectory() as folder:
            out = pathlib.Path(folder) / "peak.txt"
            subprocess.run([sys.executable, memory_peak.__file__, str(child.pid), str(out)], check=True)
            self.assertEqual(out.read_text(), "0\n")

if __name__ == "__main__":
    unittest.main()
