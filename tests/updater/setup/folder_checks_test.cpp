/*
 * Runs the setup's folder checks and its package hash against real files in scratch folders. The
 * checks report failure by throwing, so ResultOf turns each outcome into a text that can be
 * compared with the exact message shown to the player. Tests of the write check also list the
 * folder afterwards, since its probe must leave nothing behind. The document folder tests steer
 * the code through HOME and XDG_CONFIG_HOME, and the digests are compared with those of Python's
 * hashlib. The environment, the current folder and CancelHook belong to the whole process, so each
 * test that changes one has to put it back.
 */
#include "updater/setup/folder_checks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/update/signed_package.h"
#include "update/check/install_files.h"
#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The error's text, or "passed".
template <typename Check>
std::string ResultOf(Check&& check) {
  // Catches what derives from std::exception; anything else passes through and fails the test that
  // called it.
  try {
    check();
    return "passed";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The probe name is fixed here because the leftover test builds the probe folder's path from it.
std::string WriteTestResult(const fs::path& folder) {
  return ResultOf([&] { RequireWritableFolder(folder, "updater-7", "game folder"); });
}

// directory_iterator gives no particular order, so comparing the result directly works for folders
// with at most one entry, as in this file.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(RequireWritableFolder, OnlyARealFolderPasses) {
  test::ScratchDir dir;
  fs::create_directories(dir / "game");
  test::WriteFileText(dir / "file", "x");
  // The link leads to a folder that passes by itself, so a refusal can come from nothing but the
  // link.
  fs::create_directory_symlink(dir / "game", dir / "link");
  const std::string notAFolder = "The game folder must be a writable folder.";
  EXPECT_EQ(WriteTestResult(dir / "missing"), notAFolder);
  EXPECT_EQ(WriteTestResult(dir / "file"), notAFolder);
  EXPECT_EQ(WriteTestResult(dir / "link"), notAFolder);
  // Joining an empty path adds a trailing slash, with which the system looks through the link at
  // its target. The check must refuse this spelling too.
  EXPECT_EQ(WriteTestResult(dir.path() / "link" / ""), notAFolder);
  // None of the refused calls may have written through the link into the real folder.
  EXPECT_TRUE(Entries(dir / "game").empty());

  EXPECT_EQ(WriteTestResult(dir / "game"), "passed");
  EXPECT_TRUE(Entries(dir / "game").empty());  // no trace
}

TEST(RequireWritableFolder, ALeftoverProbeFailsTheTestAndStays) {
  test::ScratchDir dir;
  // The probe is a folder named after the probe name with a file write-test inside. One that
  // already exists is neither reused nor removed, because it may belong to somebody else.
  fs::create_directories(dir / ".hv-write-probe-updater-7");
  test::WriteFileText(dir / ".hv-write-probe-updater-7" / "write-test", "old");
  EXPECT_EQ(WriteTestResult(dir.path()), "The game folder is not writable.");
  EXPECT_EQ(test::ReadFileText(dir / ".hv-write-probe-updater-7" / "write-test"), "old");
  // Another probe name is another probe.
  EXPECT_EQ(ResultOf([&] { RequireWritableFolder(dir.path(), "updater-8", "game folder"); }), "passed");
  // The probe of updater-8 has cleaned up after itself, so the old one is the single entry left.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{".hv-write-probe-updater-7"});
}

TEST(RequireWritableFolder, AReadOnlyFolderIsNotWritable) {
  test::ScratchDir dir;
  fs::create_directories(dir / "game");
  // Root may write regardless of permission bits, so under root the refusals below would not
  // happen.
  test::RunUnprivileged(
      [&] {
        // Read and execute still allow listing and entering the folder; what is missing is the
        // right to create the probe in it.
        fs::permissions(dir / "game", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(ResultOf([&] { RequireWritableFolder(dir / "game", "updater-7", "folder above the game"); }),
                  "The folder above the game is not writable.");
        // The game's own test shares the probe step and says the same in its words.
        EXPECT_NE(update::ProbeWritable(dir / "game").find(" is not writable"), std::string::npos);
        // With the write bit back the same folder passes, which shows that the mode alone caused
        // the refusals.
        fs::permissions(dir / "game", fs::perms::owner_all);
        EXPECT_EQ(WriteTestResult(dir / "game"), "passed");
      },
      {dir.path()});
  EXPECT_TRUE(Entries(dir / "game").empty());
}

TEST(RejectLinkedDestination, NoFolderAboveMayBeALink) {
  test::ScratchDir dir;
  fs::create_directories(dir / "games");
  fs::create_directory_symlink(dir / "games", dir / "linked");
  const std::string refused = "Choose a destination without junctions or symbolic links.";
  const auto check = [](const fs::path& destination) {
    return ResultOf([&] { RejectLinkedDestination(destination); });
  };
  EXPECT_EQ(check(dir / "games" / "hv"), "passed");
  // The destination may already exist, as long as neither it nor a folder above it is a link.
  EXPECT_EQ(check(dir / "games"), "passed");
  EXPECT_EQ(check(dir / "linked"), refused);
  EXPECT_EQ(check(dir / "linked" / "new" / "hv"), refused);  // not there yet: judged by its ancestors
  EXPECT_EQ(check(dir.path() / "linked" / ""), refused);

  // A relative destination is judged against the current folder.
  const fs::path before = fs::current_path();
  // The current folder is shared by the whole process. It is restored at the end of the test,
  // before the scratch folder it points into is removed and before later tests use relative paths.
  fs::current_path(dir.path());
  EXPECT_EQ(check("linked/hv"), refused);
  EXPECT_EQ(check("games/hv"), "passed");
  EXPECT_EQ(check("new"), "passed");
  // Entered through the link, the current folder is the real one.
  fs::current_path(dir / "linked");
  // The system reports the current folder by its resolved path, so the name "linked" no longer
  // appears in what is judged.
  EXPECT_EQ(check("hv"), "passed");
  fs::current_path(before);
}

using test::ScopedEnv;

TEST(UserDocumentFolders, NamedFoldersThatExistInOrder) {
  test::ScratchDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home / "Fetched");
  // The quotes in the name make the reader undo the backslash escapes used in user-dirs.dirs.
  fs::create_directories(home / "My \"Papers\"");
  fs::create_directories(home / "Desktop");  // the default, but user-dirs.dirs names another
  fs::create_directories(dir / "config");
  // Documents comes before downloads here, yet the result lists downloads first: the order is the
  // function's own and not the file's. The desktop names a folder that does not exist and is
  // dropped without falling back to ~/Desktop, and the music entry is ignored.
  test::WriteFileText(dir / "config" / "user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Papers\\\"\"\n"
                      "XDG_DESKTOP_DIR=\"" + (dir / "gone").string() + "\"\n"
                      "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                      "XDG_MUSIC_DIR=\"$HOME\"\n");
  const ScopedEnv homeEnv("HOME", home.string());
  const ScopedEnv configEnv("XDG_CONFIG_HOME", (dir / "config").string());
  EXPECT_EQ(UserDocumentFolders(), (std::vector<fs::path>{home / "Fetched", home / "My \"Papers\""}));
}

TEST(UserDocumentFolders, DefaultsUnderHomeAndSwitchedOffFolders) {
  test::ScratchDir dir;
  const fs::path home = dir / "home";
  for (const char* name : {"Downloads", "Desktop", "Documents"}) fs::create_directories(home / name);
  const ScopedEnv homeEnv("HOME", home.string());
  // Without XDG_CONFIG_HOME the settings are looked up under ~/.config, which does not exist yet,
  // so the three default names apply.
  const ScopedEnv configEnv("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(UserDocumentFolders(), (std::vector<fs::path>{home / "Downloads", home / "Desktop", home / "Documents"}));

  // ~/.config/user-dirs.dirs: the desktop set to the home folder is switched off.
  fs::create_directories(home / ".config");
  // The trailing slash must not hide that this is the home folder itself. The two folders the file
  // does not mention keep their defaults.
  test::WriteFileText(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
  EXPECT_EQ(UserDocumentFolders(), (std::vector<fs::path>{home / "Downloads", home / "Documents"}));

  // Declared last and therefore destroyed first, before homeEnv ends its own change of the same
  // variable.
  const ScopedEnv noHome("HOME", std::nullopt);
  EXPECT_TRUE(UserDocumentFolders().empty());
}

// Python's hashlib over the first `limit` bytes of each file, or the whole
// file for a limit of -1.
std::vector<std::string> HashlibDigests(const fs::path& workDir, const std::vector<std::pair<fs::path, long>>& cases) {
  // File names and limits alternate in one flat argument list, which the script splits again by
  // taking every second element.
  std::vector<std::string> args = {"-c",
                                   "import hashlib, sys\n"
                                   "pairs = sys.argv[1:]\n"
                                   "for name, limit in zip(pairs[0::2], pairs[1::2]):\n"
                                   "    data = open(name, 'rb').read()\n"
                                   "    if int(limit) >= 0: data = data[:int(limit)]\n"
                                   "    print(hashlib.sha256(data).hexdigest())\n"};
  for (const auto& [file, limit] : cases) {
    args.push_back(file.string());
    args.push_back(std::to_string(limit));
  }
  test::RunOptions options;
  options.workDir = workDir;
  options.program = "/usr/bin/python3";
  const test::RunResult run = test::RunProgram(args, options);
  // ASSERT cannot be used in a function that returns a value. The caller checks the number of
  // digests before it indexes them.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return test::SplitLines(run.out);
}

TEST(HashSignedPart, SignedPartOrWholeFile) {
  test::ScratchDir dir;
  test::SignedPackageWriter writer(dir.path());
  test::PackageLayout signedPackage;
  signedPackage.name = "signed";
  signedPackage.manifest = R"({"size":@SIZE@,"sha256":"@SHA256@"})";
  signedPackage.contentSize = 3000;
  // Differs from the signed package in its name and a signature length of 63. That is enough for
  // the file to count as unsigned and be hashed whole.
  test::PackageLayout shortSignature = signedPackage;
  shortSignature.name = "signature-63";
  shortSignature.trailerChanges = "signatureLength=63";
  ASSERT_TRUE(writer.WritePackages({signedPackage, shortSignature}));
  test::WriteFileText(dir / "unsigned", std::string(5000, 'u'));
  test::WriteFileText(dir / "empty", "");

  // A limit of 3000 is the signed package's content size, so its expected digest leaves out what
  // follows the content. The other files are hashed to their end.
  const std::vector<std::string> expected = HashlibDigests(
      dir.path(), {{dir / "signed", 3000}, {dir / "signature-63", -1}, {dir / "unsigned", -1}, {dir / "empty", -1}});
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(HashSignedPart(dir / "signed"), expected[0]);
  EXPECT_EQ(HashSignedPart(dir / "signature-63"), expected[1]);
  EXPECT_EQ(HashSignedPart(dir / "unsigned"), expected[2]);
  EXPECT_EQ(HashSignedPart(dir / "empty"), expected[3]);
  // A file that cannot be opened must throw and not return the digest of no bytes, which is a
  // valid result for the empty file above.
  EXPECT_THROW(HashSignedPart(dir / "missing"), std::runtime_error);
}

TEST(HashSignedPart, HonoursTheCancelHook) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "unsigned", std::string(5000, 'u'));
  CancelHook = [] { return true; };
  EXPECT_EQ(ResultOf([&] { HashSignedPart(dir / "unsigned"); }), "Installation cancelled.");
  // The hook has to be cleared before the next call, which would otherwise be cancelled as well.
  // The result is then the digest's 64 hex digits.
  CancelHook = nullptr;
  EXPECT_EQ(HashSignedPart(dir / "unsigned").size(), 64u);
}

}  // namespace
}  // namespace hv::setup
