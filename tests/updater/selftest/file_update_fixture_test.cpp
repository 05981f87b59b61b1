// The file update fixture read back by the installer's own readers: the older
// installation through the folder inspection, the request through a real
// transaction, and the tree listing and its filter on small folders.
#include "updater/selftest/file_update_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "updater/selftest/fixtures.h"
#include "updater/setup/install_folder.h"
#include "updater/update/file_hash.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

std::string Hash(const fs::path& file) { return HashWholeFile(file); }

TEST(WriteFileUpdateOldInstall, TheRecordReadsBackAsVersionOneZeroThreeWithItsFiveFilesInOrder) {
  test::ScratchDir dir;
  WriteFileUpdateOldInstall(dir / "HV", true, MinimalTextureArchive());
  const InstallFolderInfo info = InspectInstallFolder(dir / "HV");
  EXPECT_TRUE(info.isInstall);
  EXPECT_TRUE(info.hasRecord);
  EXPECT_EQ(info.version, "1.0.3");
  EXPECT_EQ(info.source, "");
  const std::string zero(64, '0');
  const std::vector<std::pair<std::string, std::string>> expected = {{"hv", zero},
                                                                     {"shaders/same.spv", zero},
                                                                     {"shaders/changed.spv", zero},
                                                                     {"fonts/Case.ttf", zero},
                                                                     {"loop-previews/pipeline-cache/old.bin", zero}};
  EXPECT_EQ(info.recordFiles, expected);
  EXPECT_EQ(ReadTestFile(dir / "HV/loop-previews/pipeline-cache/old.bin"), "a cache an old package shipped");
}

TEST(WriteFileUpdateOldInstall, WithoutTheRecordNoRecordAndNoCacheButEveryOtherFile) {
  test::ScratchDir dir;
  WriteFileUpdateOldInstall(dir / "HV", false, "texture body");
  EXPECT_FALSE(fs::exists(dir / "HV/hv-install-manifest.txt"));
  EXPECT_FALSE(fs::exists(dir / "HV/loop-previews"));
  const std::string chunk = ReadTestFile(dir / "HV/CUSA58203/chunk1.psarc");
  EXPECT_EQ(chunk, "PSAR" + std::string(60, '\0'));
  EXPECT_EQ(chunk.size(), 64u);
  EXPECT_EQ(ReadTestFile(dir / "HV/CUSA58203/texture.qar"), "texture body");
  EXPECT_EQ(ReadTestFile(dir / "HV/CUSA58203/pathid_list_ps4.bin"),
            "/Assets/qorv/level/hv14_hallway/" + std::string(40, 'x'));
  EXPECT_EQ(SnapshotFolderEntries(dir / "HV", [](const std::string& p) { return p.back() == '/'; }).size(), 16u);
  const InstallFolderInfo info = InspectInstallFolder(dir / "HV");
  EXPECT_TRUE(info.isInstall);
  EXPECT_FALSE(info.hasRecord);
}

TEST(SnapshotFolderEntries, MissingAndEmptyFoldersGiveNothing) {
  test::ScratchDir dir;
  EXPECT_TRUE(SnapshotFolderEntries(dir / "missing", {}).empty());
  fs::create_directories(dir / "empty");
  EXPECT_TRUE(SnapshotFolderEntries(dir / "empty", {}).empty());
}

TEST(SnapshotFolderEntries, FilesWithTheirBytesFoldersWithASlashSorted) {
  test::ScratchDir dir;
  fs::create_directories(dir / "f/sub");
  WriteTestFile(dir / "f/a.txt", "x");
  EXPECT_EQ(SnapshotFolderEntries(dir / "f", {}), (FolderSnapshot{{"a.txt", "x"}, {"sub/", ""}}));
  WriteTestFile(dir / "f/sub/b", std::string("\0\xFF", 2));
  EXPECT_EQ(SnapshotFolderEntries(dir / "f", {}),
            (FolderSnapshot{{"a.txt", "x"}, {"sub/", ""}, {"sub/b", std::string("\0\xFF", 2)}}));
  // The filter sees each entry's own text; a skipped folder's files are still asked about.
  EXPECT_EQ(SnapshotFolderEntries(dir / "f", [](const std::string& p) { return p == "sub/"; }),
            (FolderSnapshot{{"a.txt", "x"}, {"sub/b", std::string("\0\xFF", 2)}}));
}

TEST(SnapshotFolderEntries, ALinkIsListedWithoutContentAndNotEntered) {
  test::ScratchDir dir;
  WriteTestFile(dir / "target/inside", "secret");
  fs::create_directories(dir / "f");
  fs::create_directory_symlink(dir / "target", dir / "f/link");
  EXPECT_EQ(SnapshotFolderEntries(dir / "f", {}), (FolderSnapshot{{"link", ""}}));
}

TEST(FileUpdateSkipFilter, PlayerGameDataAndRecordsOutProgramFilesIn) {
  for (const char* skipped : {"Mods/", "CUSA58203/chunk1.psarc", "cusa58203-copy/x", "HV-INSTALL-MANIFEST.TXT", "data/",
                              "notes-of-the-player.txt", "Install-Notes.txt", "enhanced-textures/", "hv.ini",
                              "hv-update.log", "CUSA58214/texture.qar"}) {
    EXPECT_TRUE(FileUpdateSkipFilter(skipped)) << skipped;
  }
  for (const char* kept : {"hv", "shaders/", "README.md", "hv-files.json", "fonts/Case.ttf", "voice/"}) {
    EXPECT_FALSE(FileUpdateSkipFilter(kept)) << kept;
  }
}

TEST(NoProcessRunning, FalseForEveryId) {
  for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4242}, ~std::uint64_t{0}}) {
    EXPECT_FALSE(NoProcessRunning(id)) << id;
  }
}

TEST(MakeFileUpdatePlatform, ThePackageHookRefusesAndAPackageSourceFailsTheTransaction) {
  test::ScratchDir dir;
  const std::string payload = BuildTestPayload(dir / "p", {{"hv", "new exe"}}, Hash);
  const InstallRequest request = MakeFileUpdatePlatform("pkg", payload, Hash);
  EXPECT_EQ(request.version, "9.9.9");
  EXPECT_EQ(request.token, "pkg");
  EXPECT_EQ(request.payloadBytes(), 7u);
  ASSERT_EQ(request.payloadEntries().size(), 1u);
  EXPECT_TRUE(request.searchFolders().empty());
  // The smallest file the source check takes for a package: its magic.
  WriteTestFile(dir / "game.pkg", std::string("\x7F"
                                              "CNT",
                                              4) +
                                      std::string(60, '\0'));
  try {
    (void)RunInstallTransaction(dir / "game.pkg", dir / "new/HV", false, request);
    FAIL() << "the transaction returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "no package in this test");
  }
  EXPECT_FALSE(fs::exists(dir / "new/.hv-install-pkg"));
}

TEST(MakeFileUpdatePlatform, ExtractEntriesWritesOnlyTheEntriesAskedFor) {
  test::ScratchDir dir;
  const std::string payload = BuildTestPayload(dir / "p", {{"hv", "new exe"}, {"shaders/a.spv", "a"}}, Hash);
  const InstallRequest request = MakeFileUpdatePlatform("x", payload, Hash);
  const std::vector<InstalledFile> written = request.extractEntries(dir / "out", {{"shaders/a.spv", 1, ""}});
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].path, "shaders/a.spv");
  EXPECT_FALSE(fs::exists(dir / "out/hv"));
  EXPECT_EQ(request.extractPayload(dir / "all").size(), 2u);
}

}  // namespace
}  // namespace hv::setup
