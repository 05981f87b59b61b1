#!/usr/bin/env python3
"""install-deps.sh --test-driver puts the tests' Vulkan driver into
.deps/mesa-vulkan only when every step of the fetch worked: a step that
fails ends the script with a failure and leaves no driver folder (a later
run would take one for a driver and never fetch again), nor the scratch
folder. A rerun keeps a driver only when it was fetched for the version
the script wants now, and the ICD file it writes carries the API version of
the package's own ICD file. The script runs on a copy of itself in a
scratch tree, with stub programs first on the path in place of dpkg, apt
and npm: no network, no package database."""
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "install-deps.sh"
LIBRARY_SIZE = 64 * 1024
LIBRARY = bytes(i % 251 for i in range(LIBRARY_SIZE))

# Every package is installed; npm does nothing.
DPKG_QUERY = """#!/bin/bash
for p in "$@"; do
  case "$p" in -*) ;; *) printf '%s\\tinstall ok installed\\n' "$p" ;; esac
done
"""
NPM = "#!/bin/bash\nexit 0\n"
# update brings the package list into the lists folder it is given,
# download brings the package file into the working folder; anything else
# (an install) fails.
APT_GET = """#!/bin/bash
lists=""
for a in "$@"; do
  case "$a" in Dir::State::Lists=*) lists="${a#Dir::State::Lists=}" ;; esac
done
case " $* " in
  *" update "*) : > "$lists/deb.debian.org_debian_dists_bookworm-backports_main_binary-amd64_Packages" ;;
  *" download "*) : > "mesa-vulkan-drivers_25.0.7-2~bpo12+1_amd64.deb" ;;
  *) exit 100 ;;
esac
"""
APT_CACHE = "#!/bin/bash\nexit 0\n"
# Unpacks the driver library (the fixture beside the stubs) and its ICD file,
# named after the architecture as Debian's package names it, with an API
# version that no default of the script holds.
DPKG_DEB = """#!/bin/bash
[ "$1" = "-x" ] || exit 2
mkdir -p "$3/usr/lib/x86_64-linux-gnu" "$3/usr/share/vulkan/icd.d" || exit 1
cat "$(dirname "$0")/library.fixture" > "$3/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so" || exit 1
echo '{"ICD": {"library_path": "libvulkan_lvp.so", "api_version": "1.4.999"}}' > "$3/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
"""
# Any apt-get call fails: a run that keeps its driver never fetches.
APT_GET_FAILS = "#!/bin/bash\nexit 100\n"
WANTED = "25.0.7-2~bpo12+1"
OLD_LIBRARY = b"an older driver library"
# A copy of the driver library that stops half way, as on a full disk.
CP_HALF = """#!/bin/bash
for last in "$@"; do :; done
case "$last" in
  */libvulkan_lvp.so) head -c {half} "${{@: -2:1}}" > "$last"; echo "cp: error writing '$last': No space left on device" >&2; exit 1 ;;
esac
exec {real} "$@"
"""
MV_FAILS = "#!/bin/bash\necho \"mv: cannot move: Input/output error\" >&2\nexit 1\n"


def write_stub(folder, name, text):
    path = folder / name
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)


class TestDriverFetch(unittest.TestCase):
    def fetch(self, extra_stubs, driver=None):
        """Runs the script with --test-driver in a scratch tree, whose
        .deps/mesa-vulkan first holds the files of `driver` (name: text) when
        given: (exit code, standard output, standard error, the tree's .deps
        folder)."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tree = pathlib.Path(folder.name)
        (tree / "scripts").mkdir()
        if driver is not None:
            (tree / ".deps" / "mesa-vulkan").mkdir(parents=True)
            (tree / ".deps" / "mesa-vulkan" / "libvulkan_lvp.so").write_bytes(OLD_LIBRARY)
            for name, text in driver.items():
                (tree / ".deps" / "mesa-vulkan" / name).write_text(text)
        shutil.copy(SCRIPT, tree / "scripts" / "install-deps.sh")
        stubs = tree / "stubs"
        stubs.mkdir()
        (stubs / "library.fixture").write_bytes(LIBRARY)
        for name, text in {"dpkg-query": DPKG_QUERY, "npm": NPM, "apt-get": APT_GET, "apt-cache": APT_CACHE,
                           "dpkg-deb": DPKG_DEB, **extra_stubs}.items():
            write_stub(stubs, name, text)
        env = dict(os.environ, PATH=f"{stubs}:{os.environ['PATH']}")
        run = subprocess.run(["bash", str(tree / "scripts" / "install-deps.sh"), "--test-driver"], env=env,
                             capture_output=True, text=True)
        return run.returncode, run.stdout, run.stderr, tree / ".deps"

    def assert_fetched(self, driver):
        """The driver folder holds the package's library, an ICD file with the
        package's API version, and the version fetched for the wanted one."""
        self.assertEqual((driver / "libvulkan_lvp.so").read_bytes(), LIBRARY)
        self.assertIn('"api_version": "1.4.999"', (driver / "lvp_icd.json").read_text())
        self.assertEqual((driver / "version").read_text(), f"{WANTED}\n")
        self.assertEqual((driver / "wanted").read_text(), f"{WANTED}\n")

    def test_every_step_works(self):
        code, out, err, deps = self.fetch({})
        self.assertEqual(code, 0, err)
        driver = deps / "mesa-vulkan"
        self.assert_fetched(driver)
        self.assertIn(f'"library_path": "{driver}/libvulkan_lvp.so"', (driver / "lvp_icd.json").read_text())
        self.assertIn("the tests' Vulkan driver is lavapipe", out)
        self.assertEqual(sorted(p.name for p in deps.iterdir()), ["font-packages", "mesa-vulkan"])

    def test_a_failed_step_leaves_no_driver(self):
        cases = [
            ("the library's copy stops half way",
             {"cp": CP_HALF.format(half=LIBRARY_SIZE // 2, real=shutil.which("cp"))},
             "the driver library could not be copied"),
            ("the move into place fails", {"mv": MV_FAILS}, "the driver could not be moved into"),
        ]
        for what, stubs, message in cases:
            with self.subTest(what):
                code, out, err, deps = self.fetch(stubs)
                self.assertNotEqual(code, 0, out)
                self.assertIn(message, err)
                self.assertNotIn("the tests' Vulkan driver is lavapipe", out)
                # Neither a driver nor the scratch folder stays behind.
                self.assertEqual(sorted(p.name for p in deps.iterdir()), ["font-packages"])

    def test_a_rerun_keeps_only_a_driver_fetched_for_the_wanted_version(self):
        icd = '{"ICD": {"library_path": "old/libvulkan_lvp.so", "api_version": "1.3.289"}}'
        # (what, the driver folder's files, whether the run keeps it)
        cases = [
            ("fetched for an older version", {"version": "24.2.8-1~bpo12+1\n", "wanted": "24.2.8-1~bpo12+1\n"}, False),
            ("an older folder without a wanted file", {"version": "24.2.8-1~bpo12+1\n"}, False),
            ("wanted now, though the archive gave a newer one",
             {"version": "25.2.4-1~bpo12+1\n", "wanted": f"{WANTED}\n"}, True),
            ("an earlier script's folder of the wanted version", {"version": f"{WANTED}\n"}, True),
        ]
        for what, files, kept in cases:
            with self.subTest(what):
                # A kept driver is left as it is: no apt-get runs, so a
                # failing one cannot fail the run.
                stubs = {"apt-get": APT_GET_FAILS} if kept else {}
                code, out, err, deps = self.fetch(stubs, driver={"lvp_icd.json": icd, **files})
                self.assertEqual(code, 0, err)
                driver = deps / "mesa-vulkan"
                if kept:
                    self.assertEqual((driver / "libvulkan_lvp.so").read_bytes(), OLD_LIBRARY)
                    self.assertEqual((driver / "lvp_icd.json").read_text(), icd)
                    self.assertEqual(sorted(p.name for p in driver.iterdir()),
                                     sorted(["libvulkan_lvp.so", "lvp_icd.json", *files]))
                    self.assertNotIn("fetching", out)
                else:
                    self.assertIn(f"fetching {WANTED}", out)
                    self.assert_fetched(driver)


if __name__ == "__main__":
    unittest.main()
