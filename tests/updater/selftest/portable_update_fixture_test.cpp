// The portable update fixture read back by the readers the updater uses: the
// files list through the game's own list reader, the older copy through the
// portable-copy inspection, and the tree filter.
#include "updater/selftest/portable_update_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "update/check/install_files.h"
#include "updater/selftest/fixtures.h"
#include "updater/setup/install_folder.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Fixes the text of the files list and the contents of the older portable copy, since the update
// case is only as good as the folder it starts from. The list is checked first as text, then
// through a reader, and after that the copy is checked to contain that same text. The last two
// tests cover what goes with the copy: the filter that picks paths out of a tree comparison and
// the request that drives the update.
const std::string kZeros(64, '0');

// The size is the content's byte count, so "old exe" gives 7 and "" gives 0. Entries are joined by
// a comma and a space, and the text ends in one line feed.
TEST(BuildPortableFilesList, TheExactTexts) {
  EXPECT_EQ(BuildPortableFilesList({}), "{\"format\": 1, \"files\": []}\n");
  EXPECT_EQ(BuildPortableFilesList({}).size(), 27u);
  EXPECT_EQ(BuildPortableFilesList({{"hv", "old exe"}}),
            "{\"format\": 1, \"files\": [{\"path\": \"hv\", \"size\": 7, \"sha256\": \"" + kZeros + "\"}]}\n");
  EXPECT_EQ(BuildPortableFilesList({{"a", ""}, {"b/c", "xyz"}}),
            "{\"format\": 1, \"files\": [{\"path\": \"a\", \"size\": 0, \"sha256\": \"" + kZeros +
                "\"}, {\"path\": \"b/c\", \"size\": 3, \"sha256\": \"" + kZeros + "\"}]}\n");
}

// An entry of size 0 must survive the reading too, and the order of the list is kept.
TEST(BuildPortableFilesList, TheGamesListReaderTakesItInOrder) {
  test::ScratchDir dir;
  WriteTestFile(dir / "hv-files.json", BuildPortableFilesList({{"hv", "old exe"}, {"shaders/a.spv", ""}}));
  const std::vector<update::FileEntry> entries = update::ReadFileList(dir / "hv-files.json");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "hv");
  EXPECT_EQ(entries[0].size, 7u);
  EXPECT_EQ(entries[0].sha256, kZeros);
  EXPECT_EQ(entries[1].path, "shaders/a.spv");
  EXPECT_EQ(entries[1].size, 0u);
}

TEST(WritePortableOldCopy, NoRecordAndAListOfExactlyTheOldProgramFiles) {
  test::ScratchDir dir;
  const std::vector<TestFile> old = {
      {"hv", "old exe"}, {"shaders/same.spv", "same shader"}, {"licenses/OLD.txt", "an old licence"}};
  // The archive and the title picture are written below extractor but do not appear in the list,
  // which names the three program files and nothing else, not even itself.
  WritePortableOldCopy(dir / "HV", old, MinimalTextureArchive());
  EXPECT_FALSE(fs::exists(dir / "HV/hv-install-manifest.txt"));
  EXPECT_EQ(ReadTestFile(dir / "HV/hv-files.json"), BuildPortableFilesList(old));
  EXPECT_EQ(ReadTestFile(dir / "HV/extractor/texture.qar"), MinimalTextureArchive());
  EXPECT_EQ(ReadTestFile(dir / "HV/extractor/sce_sys/pic1.png"), "the player's title picture");
  EXPECT_EQ(ReadTestFile(dir / "HV/shaders/same.spv"), "same shader");
  const InstallFolderInfo info = InspectPortableFolder(dir / "HV", {});
  EXPECT_TRUE(info.isInstall);
  EXPECT_TRUE(info.portable);
  EXPECT_FALSE(info.hasRecord);
  ASSERT_EQ(info.listedFiles.size(), 3u);
  // The size assertion above keeps this index in range, and comparing by position shows that the
  // inspection keeps the list's order.
  for (std::size_t i = 0; i < old.size(); ++i) EXPECT_EQ(info.listedFiles[i].path, old[i].name);
}

// True means that a path is left out. Letter case does not matter, as "Extractor/" and "Mods/"
// show, but the closing slash does: "extractor/" is skipped while a plain "extractor" is kept.
TEST(PortableUpdateSkipFilter, PlayerFilesAndGameDataOutProgramFilesIn) {
  for (const char* skipped : {"Extractor/sce_sys/pic1.png", "Mods/", "NOTES-OF-THE-PLAYER.TXT", "data/",
                              "enhanced-textures/", "extractor/", "hv.ini", "mods/mine/init.lua"}) {
    EXPECT_TRUE(PortableUpdateSkipFilter(skipped)) << skipped;
  }
  for (const char* kept : {"hv", "hv-files.json", "README.md", "licenses/OLD.txt", "licenses/", "extractor"}) {
    EXPECT_FALSE(PortableUpdateSkipFilter(kept)) << kept;
  }
}

TEST(MakePortableUpdatePlatform, TheFileUpdateRequestTakingAPortableCopy) {
  test::ScratchDir dir;
  // The hasher returns a fixed digest because this test reads the request's fields and the number
  // of entries, not the digests.
  const std::string payload = BuildTestPayload(dir / "p", {{"hv", "new exe"}}, [](const fs::path&) { return kZeros; });
  const InstallRequest request = MakePortableUpdatePlatform("p", payload, [](const fs::path&) { return kZeros; });
  EXPECT_EQ(request.portable, 1);
  // The old label is one step below the new version, so the request describes a real step upwards.
  EXPECT_EQ(request.oldVersionLabel, "9.9.8");
  EXPECT_EQ(request.version, "9.9.9");
  EXPECT_EQ(request.token, "p");
  EXPECT_EQ(request.payloadEntries().size(), 1u);
}

}  // namespace
}  // namespace hv::setup
