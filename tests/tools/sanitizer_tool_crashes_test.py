#!/usr/bin/env python3
"""The test command runs a program again only when LeakSanitizer's tracer
crashed after all its tests passed; every other failure stands."""
import pathlib
import re
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
import sanitizer_tool_crashes as crashes  # noqa: E402

PASSED = "[==========] 1 test from 1 test suite ran. (6399 ms total)\n[  PASSED  ] 1 test.\n"
TRACER = ("Tracer caught signal 11: addr=0x100001818 pc=0x7f005e2e80f0 sp=0x7f004c3f8d10\n"
          "==17090==LeakSanitizer has encountered a fatal error.\n"
          "==17090==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1\n")
LEAK = "==9==ERROR: LeakSanitizer: detected memory leaks\nDirect leak of 64 byte(s) in 1 object(s) allocated from:\n"
FAILED = "[  FAILED  ] 1 test, listed below:\n[  FAILED  ] A.B\n"
UB = "src/core/x.cpp:3:5: runtime error: signed integer overflow\n"


def write_run(folder, tests):
    """A ctest log of these (name, output, failed) tests."""
    temporary = folder / "Testing" / "Temporary"
    temporary.mkdir(parents=True)
    log = []
    failed = []
    for number, (name, output, did_fail) in enumerate(tests, start=1):
        log.append(f"{number}/{len(tests)} Testing: {name}\n{number}/{len(tests)} Test: {name}\n"
                   f"Command: \"/x\" \"--gtest_filter={name}\"\nDirectory: /x\n\"{name}\" start time: Dec 31 22:00 UTC\n"
                   f"Output:\n----------------------------------------------------------\n{output}<end of output>\n"
                   f"Test time =   6.40 sec\n")
        if did_fail:
            failed.append(f"{number}:{name}")
    (temporary / "LastTest.log").write_text("".join(log))
    (temporary / "LastTestsFailed.log").write_text("\n".join(failed) + ("\n" if failed else ""))


class ToolCrashes(unittest.TestCase):
    def verdict(self, tests):
        with tempfile.TemporaryDirectory() as folder:
            write_run(pathlib.Path(folder), tests)
            return crashes.tool_crashes(pathlib.Path(folder))

    def test_failures_of_each_kind(self):
        ok = ("Ok.Test", PASSED, False)
        cases = [
            ("the tracer crashed after every test passed", [ok, ("U.Spatial", PASSED + TRACER, True)], ["U.Spatial"]),
            ("two programs whose tracers crashed", [("A.One", PASSED + TRACER, True), ("B.Two", PASSED + TRACER, True)],
             ["A.One", "B.Two"]),
            ("a leak report", [("L.Leaks", PASSED + LEAK, True)], None),
            ("a leak report beside a tracer crash", [("L.Leaks", PASSED + LEAK + TRACER, True)], None),
            ("a failed test, then the tracer crashed", [("A.B", FAILED + TRACER, True)], None),
            ("undefined behaviour, then the tracer crashed", [("A.B", UB + PASSED + TRACER, True)], None),
            ("the tracer crashed before the tests were through", [("A.B", TRACER, True)], None),
            ("one tracer crash and one real failure", [("A.One", PASSED + TRACER, True), ("A.B", FAILED, True)], None),
            ("a failure without any sanitizer output", [("A.B", "Segmentation fault\n", True)], None),
            ("no failure at all", [ok], None),
        ]
        for what, tests, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.verdict(tests), expected)

    def test_a_failed_test_missing_from_the_log_stands(self):
        with tempfile.TemporaryDirectory() as folder:
            write_run(pathlib.Path(folder), [("U.Spatial", PASSED + TRACER, True)])
            failed_log = pathlib.Path(folder) / "Testing" / "Temporary" / "LastTestsFailed.log"
            failed_log.write_text("1:U.Spatial\n2:Not.InTheLog\n")
            self.assertIsNone(crashes.tool_crashes(pathlib.Path(folder)))

    def test_the_expression_matches_exactly_the_named_tests(self):
        names = ["UpscaleVulkan.SpatialUpscaleAtPerformanceRendersAPicture", "Copies/a_layer+off(1).x[2]"]
        expression = re.compile(crashes.ctest_expression(names))
        for name in names:
            self.assertIsNotNone(expression.fullmatch(name), name)
        for other in ["UpscaleVulkanXSpatialUpscaleAtPerformanceRendersAPicture",
                      "UpscaleVulkan.SpatialUpscaleAtPerformanceRendersAPictureTwice", "Copies/a_layeroff(1).x[2]",
                      "XCopies/a_layer+off(1).x[2]"]:
            self.assertIsNone(expression.search(other), other)


if __name__ == "__main__":
    unittest.main()
