// The installation's path rules: the player's paths, the port's program
// files, the game archives' presence, leftover temporary entries and program
// bundles.
#include "updater/setup/install_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// A row shared by the two path tables below. The path is passed on exactly as written, so the
// letter case and the backslashes of a row are part of what it checks.
struct PathCase {
  const char* path;
  bool expected;
};

// The rows pin three rules. A folder counts only with a separator after its name, in either slash
// and any letter case, so "Mods/x.lua" passes and "mods" does not. A title folder is four letters
// and exactly five digits, with an optional suffix: CUSA12345_dump/x passes, while six digits in
// CUSA123456/x and four in CUSA5820/x fail. hv.ini counts at the top level only, so "sub/hv.ini"
// fails.
TEST(IsPlayerPath, Table) {
  const PathCase cases[] = {
      {"data/saves", true},
      {"DATA\\hv.log", true},  // backslashes are separators
      {"Mods/x.lua", true},
      {"SCREENSHOTS/a.png", true},
      {"photos/", true},
      {"saves/slot0", true},
      {"enhanced-textures/t.dds", true},
      {"CUSA58203/chunk1.psarc", true},
      {"CUSA12345_dump/x", true},
      {"CUSA58214-app/", true},
      {"cusa58298/texture.qar", true},
      {"ABCD00001-x/y", true},
      {"HV.INI", true},
      {"crash.log", true},
      {".log", true},
      {"logs/old.LOG", true},
      {"install-notes.txt", true},
      {"icon0.png", true},
      {"hv.exe", false},
      {"voice/whisper.dll", false},
      {"mods", false},  // a folder is asked about with its "/"
      {"icon1.png", false},
      {"CUSA58214.txt", false},  // no "/": a file, not a title folder
      {"CUSA123456/x", false},
      {"CUSA5820/x", false},
      {"shaders/a.spv", false},
      {"sub/hv.ini", false},
      {"", false},
  };
  for (const PathCase& c : cases) EXPECT_EQ(IsPlayerPath(c.path), c.expected) << c.path;
}

// Unlike the player's paths, these match by exact case: "Shaders/a.spv" and "HV.EXE" fail. Below
// shaders/ the name must end in .spv, so "shaders/a.spv.bak" and the bare "shaders/" fail at any
// depth.
TEST(IsReleaseProgramFile, Table) {
  const PathCase cases[] = {
      {"hv", true},
      {"hv.exe", true},
      {"README-UPDATE.txt", true},
      {"voice/cmudict-en-us.dict", true},
      {"voice/en-us/x", true},
      {"voice/vosk/model/am", true},
      {"nerith_date/script.txt", true},
      {"shaders/a.spv", true},
      {"shaders/sub/a.spv", true},
      {"extractor/a/b", true},
      {"", false},
      {"shaders/", false},
      {"shaders/a.spv.bak", false},
      {"Shaders/a.spv", false},
      {"voice/en-us", false},
      {"HV.EXE", false},
      {"hv.ini", false},
      {"sub/hv.exe", false},
  };
  for (const PathCase& c : cases) EXPECT_EQ(IsReleaseProgramFile(c.path), c.expected) << c.path;
}

TEST(GameArchivesPresent, BothArchivesAsFilesNotLinksNorFolders) {
  test::ScratchDir dir;
  // Builds a complete folder first; each bad case then spoils a single archive, so a wrong answer
  // points to that one change.
  const auto make = [&](const std::string& name) {
    test::WriteFileText(dir / name / "chunk1.psarc", "any");
    test::WriteFileText(dir / name / "texture.qar", "any");
  };
  make("good");
  make("linkedchunk");
  fs::remove(dir / "linkedchunk" / "chunk1.psarc");
  // The link leads to a regular file, so a check that follows links would accept it. The folder
  // below, named texture.qar, likewise rules out a check for mere existence.
  fs::create_symlink(dir / "good" / "chunk1.psarc", dir / "linkedchunk" / "chunk1.psarc");
  make("qarfolder");
  fs::remove(dir / "qarfolder" / "texture.qar");
  fs::create_directory(dir / "qarfolder" / "texture.qar");
  make("noqar");
  fs::remove(dir / "noqar" / "texture.qar");

  EXPECT_TRUE(GameArchivesPresent(dir / "good"));
  EXPECT_FALSE(GameArchivesPresent(dir / "linkedchunk"));
  EXPECT_FALSE(GameArchivesPresent(dir / "qarfolder"));
  EXPECT_FALSE(GameArchivesPresent(dir / "noqar"));
  EXPECT_FALSE(GameArchivesPresent(dir / "missing"));
  EXPECT_FALSE(GameArchivesPresent(fs::path()));
}

TEST(RemoveLeftoverTempEntry, OnlyTemporaryEntriesDirectlyInTheFolderGo) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "sub" / ".hv-install-1", "in a subfolder");
  test::WriteFileText(dir / "target", "the link's target");
  fs::create_symlink(dir / "target", dir / ".hv-install-1");
  test::WriteFileText(dir / ".HV-install-1", "other case");
  test::WriteFileText(dir / ".hv-update-7" / "a" / "b", "deep");
  test::WriteFileText(dir / ".hv-update-7" / "c", "shallow");
  test::WriteFileText(dir / ".hv-install-2", "a file");
  fs::create_directory(dir / ".hv-install-3");
  test::WriteFileText(dir / "hv-install-4", "no leading dot");

  // The last name does not exist, and removing it must end without an exception.
  for (const char* name : {"sub/.hv-install-1", ".hv-install-1", ".HV-install-1", ".hv-update-7", ".hv-install-2",
                           ".hv-install-3", "hv-install-4", ".hv-install-missing"}) {
    RemoveLeftoverTempEntry(dir.path(), dir.path() / name);
  }
  EXPECT_TRUE(fs::exists(dir / "sub" / ".hv-install-1"));
  EXPECT_TRUE(fs::is_symlink(dir / ".hv-install-1"));
  EXPECT_EQ(test::ReadFileText(dir / "target"), "the link's target");
  EXPECT_TRUE(fs::exists(dir / ".HV-install-1"));
  EXPECT_TRUE(fs::exists(dir / "hv-install-4"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".hv-update-7")));
  EXPECT_FALSE(fs::exists(dir / ".hv-install-2"));
  EXPECT_FALSE(fs::exists(dir / ".hv-install-3"));

  // The folder given with a trailing separator is the same folder.
  test::WriteFileText(dir / ".hv-update-8", "x");
  // Appending an empty path adds a separator at the end, so the folder reads "x/" while the
  // entry's parent reads "x". A plain comparison of the two texts would leave the entry behind.
  RemoveLeftoverTempEntry(dir.path() / "", dir.path() / ".hv-update-8");
  EXPECT_FALSE(fs::exists(dir / ".hv-update-8"));
}

// A path belongs to a bundle when it equals the bundle's name or continues it with "/". "voices/x"
// shares the first five letters with "voice" but goes on with "s", so the answer is the empty
// text, which means no bundle.
TEST(BundleOf, FirstBundleThatHoldsThePath) {
  const std::vector<std::string> bundles = {"voice", "extractor"};
  EXPECT_EQ(BundleOf(bundles, "voice/whisper.dll"), "voice");
  EXPECT_EQ(BundleOf(bundles, "voice"), "voice");
  EXPECT_EQ(BundleOf(bundles, "voices/x"), "");
  EXPECT_EQ(BundleOf(bundles, "extractor/a/b"), "extractor");
  EXPECT_EQ(BundleOf(bundles, "Voice/x"), "");
  EXPECT_EQ(BundleOf({}, "voice/x"), "");
}

TEST(MapToBundles, BundlesStandForTheirFilesOnce) {
  const std::vector<std::string> bundles = {"voice"};
  EXPECT_EQ(MapToBundles(bundles, {}, {"voice/a.dll", "voice/b.dll", "hv.exe"}, false),
            (std::vector<std::string>{"voice", "hv.exe"}));
  EXPECT_EQ(MapToBundles(bundles, {"voice"}, {"voice/old.dll", "readme.txt"}, true),
            (std::vector<std::string>{"readme.txt"}));
  // Without the flag, or for a bundle not replaced, nothing is dropped.
  EXPECT_EQ(MapToBundles(bundles, {"voice"}, {"voice/old.dll", "readme.txt"}, false),
            (std::vector<std::string>{"voice", "readme.txt"}));
  EXPECT_EQ(MapToBundles({"voice", "extractor"}, {"extractor"}, {"voice/old.dll", "a", "a"}, true),
            (std::vector<std::string>{"voice", "a"}));
}

}  // namespace
}  // namespace hv::setup
