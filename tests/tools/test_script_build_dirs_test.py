#!/usr/bin/env python3
"""scripts/test.sh builds each kind into its own build/<kind> folder and runs
ctest where that build is, whatever HV_BUILD_DIR the caller's environment
holds (it would otherwise send every build into that one folder while ctest
runs the older binaries of build/test and build/tsan). The script runs on a
copy of itself in a scratch tree, with stubs in place of build.sh,
install-deps.sh, the Python helpers and ctest: nothing is built or run."""
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "test.sh"

# Logs its kind and folder, and leaves there what test.sh reads of a build.
BUILD = """#!/bin/bash
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="$1"
dir="${HV_BUILD_DIR:-$root/build/$kind}"
echo "build $kind $dir" >> "$root/calls.txt"
mkdir -p "$dir"
echo 100 > "$dir/program-run-mb.txt"
"""
NOTHING = "#!/bin/bash\nexit 0\n"
PY_NOTHING = "import sys\nsys.exit(0)\n"
# Logs the folder it runs in.
CTEST = """#!/bin/bash
echo "ctest $(pwd)" >> "{log}"
"""


def write_stub(path, text):
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)


class TestScriptBuildDirs(unittest.TestCase):
    def test_each_build_and_ctest_use_their_own_folder(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tree = pathlib.Path(folder.name).resolve()
        scripts = tree / "scripts"
        scripts.mkdir()
        shutil.copy(SCRIPT, scripts / "test.sh")
        write_stub(scripts / "build.sh", BUILD)
        write_stub(scripts / "install-deps.sh", NOTHING)
        for helper in ("memory_peak.py", "sanitizer_tool_crashes.py", "memory_figures.py", "failed_test_output.py"):
            (scripts / helper).write_text(PY_NOTHING)
        stubs = tree / "stubs"
        stubs.mkdir()
        log = tree / "calls.txt"
        write_stub(stubs / "ctest", CTEST.format(log=log))
        # Earlier builds, whose old binaries a run must not take for its own.
        for kind in ("test", "tsan"):
            (tree / "build" / kind).mkdir(parents=True)
            (tree / "build" / kind / "program-run-mb.txt").write_text("100\n")
        elsewhere = tree / "elsewhere"
        env = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}", HV_BUILD_DIR=str(elsewhere))
        run = subprocess.run(["bash", str(scripts / "test.sh")], env=env, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        build = tree / "build"
        self.assertEqual(log.read_text().splitlines(), [
            f"build test {build / 'test'}",
            f"ctest {build / 'test'}",
            f"build tsan {build / 'tsan'}",
            f"ctest {build / 'tsan'}",
            f"build fuzz-check {build / 'fuzz-check'}",
            f"build release {build / 'release'}",
        ])
        self.assertFalse(elsewhere.exists())


if __name__ == "__main__":
    unittest.main()
