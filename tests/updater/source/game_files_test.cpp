// The files of a dump folder under their own and other names, and the test
// for candidate game sources of a known release.
#include "updater/source/game_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "support/common/scratch.h"
#include "support/updater/game_source_files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

std::string Renamed(const std::string& standard, const std::string& taken) {
  return standard + " is named " + taken + " in this release; installed as " + standard;
}

// The names of the regular files in a folder, in the system's listing order.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(GameFiles, StandardNamesAreTakenWithoutNotes) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(
      files.Dump("game").File("game/pathid_list_ps4.bin", "fill:32").File("game/bigger.psarc", "psarc:1000").Write());
  const GameSourceInfo info = FindGameFiles(dir / "game");
  EXPECT_EQ(info.psarcPath, dir / "game" / "chunk1.psarc");
  EXPECT_EQ(info.qarPath, dir / "game" / "texture.qar");
  EXPECT_EQ(info.pathListPath, dir / "game" / "pathid_list_ps4.bin");
  EXPECT_TRUE(info.titleId.empty());
  EXPECT_TRUE(info.contentId.empty());
  EXPECT_TRUE(info.notes.empty());
}

TEST(GameFiles, OtherNamesAreTakenWithNotesInOrder) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.File("game/data_ps4.psarc", "psarc:64")
                  .File("game/Textures.QAR", "qar:64")
                  .File("game/pathid_list-\xC4\xB0-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.bin", "fill:100")
                  .Write());
  const GameSourceInfo info = FindGameFiles(dir / "game");
  EXPECT_EQ(info.psarcPath, dir / "game" / "data_ps4.psarc");
  EXPECT_EQ(info.qarPath, dir / "game" / "Textures.QAR");
  EXPECT_EQ(info.pathListPath.filename().string(), "pathid_list-İ-日本語.bin");
  const std::vector<std::string> expected = {
      "chunk1.psarc is named data_ps4.psarc in this release; installed as chunk1.psarc",
      Renamed("texture.qar", "Textures.QAR"),
      "pathid_list_ps4.bin is named pathid_list-İ-日本語.bin in this release; installed as pathid_list_ps4.bin",
  };
  EXPECT_EQ(info.notes, expected);
}

TEST(GameFiles, TheLargerArchiveWinsAndOfEqualSizesTheLaterListed) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.File("sizes/a.psarc", "psarc:64")
                  .File("sizes/b.psarc", "psarc:100")
                  .File("sizes/c.psarc", "psarc:80")
                  .File("sizes/huge.psarc", "fill:5000")
                  .File("equal/x.psarc", "psarc:64")
                  .File("equal/y.psarc", "psarc:64")
                  .File("equal/z.psarc", "psarc:64")
                  .Write());
  EXPECT_EQ(FindGameFiles(dir / "sizes").psarcPath, dir / "sizes" / "b.psarc");
  std::string lastListed;
  for (const std::string& name : Listing(dir / "equal")) lastListed = name;
  const GameSourceInfo equal = FindGameFiles(dir / "equal");
  EXPECT_EQ(equal.psarcPath, dir / "equal" / lastListed);
  EXPECT_EQ(equal.notes, std::vector<std::string>{Renamed("chunk1.psarc", lastListed)});
}

struct LookupCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // name in the folder, data
  const char* psarc;                                       // expected file name, "" for none
  const char* qar;
  const char* pathList;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheFiles) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  files.Folder("game").File("elsewhere/chunk1.psarc", "psarc:64").File("elsewhere/texture.qar", "qar:64");
  for (const auto& [name, data] : GetParam().files) {
    const std::string file = std::string("game/") + name;
    if (std::string(data).starts_with("link:")) {
      files.Link(file, std::string(data).substr(5));
    } else {
      files.File(file, data);
    }
  }
  ASSERT_TRUE(files.Write());
  const GameSourceInfo info = FindGameFiles(dir / "game");
  auto name = [](const fs::path& p) { return p.empty() ? std::string() : p.filename().string(); };
  EXPECT_EQ(name(info.psarcPath), GetParam().psarc);
  EXPECT_EQ(name(info.qarPath), GetParam().qar);
  EXPECT_EQ(name(info.pathListPath), GetParam().pathList);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    testing::Values(
        LookupCase{
            "EncryptedChunkAlone", {{"chunk1.psarc", "fill:64"}, {"texture.qar", "qar:64"}}, "", "texture.qar", ""},
        LookupCase{"EncryptedChunkAndAnUpperCaseOne",
                   {{"chunk1.psarc", "fill:64"}, {"DATA.PSARC", "psarc:40"}, {"texture.qar", "qar:64"}},
                   "DATA.PSARC",
                   "texture.qar",
                   ""},
        LookupCase{"OtherPsarcWithoutMagic", {{"chunk1.psarc", "fill:64"}, {"data.psarc", "fill:64"}}, "", "", ""},
        LookupCase{
            "OtherExtensionIsNoArchive", {{"chunk1.psarc.bak", "psarc:64"}, {"data.psar", "psarc:64"}}, "", "", ""},
        LookupCase{"QarOf35BytesFails", {{"texture.qar", "qar:35"}}, "", "", ""},
        LookupCase{"QarOf36BytesPasses", {{"texture.qar", "qar:36"}}, "", "texture.qar", ""},
        LookupCase{
            "QarWithoutMarkAndAnotherWithIt", {{"texture.qar", "zero:64"}, {"t2.qar", "qar:40"}}, "", "t2.qar", ""},
        LookupCase{"LinksAreNotTaken",
                   {{"chunk1.psarc", "link:elsewhere/chunk1.psarc"},
                    {"other.psarc", "link:elsewhere/chunk1.psarc"},
                    {"texture.qar", "link:elsewhere/texture.qar"}},
                   "",
                   "",
                   ""},
        LookupCase{"PathListOf31Bytes", {{"pathid_list-a.bin", "fill:31"}}, "", "", ""},
        LookupCase{"PathListOf32Bytes", {{"pathid_list-a.bin", "fill:32"}}, "", "", "pathid_list-a.bin"},
        LookupCase{"PathListJustUnder64MiB", {{"pathid_list-a.bin", "zero:67108863"}}, "", "", "pathid_list-a.bin"},
        LookupCase{"PathListOf64MiB", {{"pathid_list-a.bin", "zero:67108864"}}, "", "", ""},
        LookupCase{"StandardPathListTooSmallAnotherTaken",
                   {{"pathid_list_ps4.bin", "fill:31"}, {"My_PATHID_LIST.txt", "fill:40"}},
                   "",
                   "",
                   "My_PATHID_LIST.txt"},
        LookupCase{"PathListNameMustHoldTheWord", {{"pathidlist_ps4.bin", "fill:100"}}, "", "", ""}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// The writer's job list goes where the scratch folders go, so a TMPDIR that
// names no folder does not stop the fixtures from being written.
TEST(GameSourceFixtures, AreWrittenWhenTmpdirNamesNoFolder) {
  test::ScratchDir dir;
  const test::ScopedEnv tmpdir("TMPDIR", (dir / "missing").string());
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.Dump("game").Write());
  EXPECT_TRUE(fs::is_regular_file(dir / "game" / "chunk1.psarc"));
  EXPECT_TRUE(fs::is_regular_file(dir / "game" / "texture.qar"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(GameFiles, MissingFolderGivesNothing) {
  test::ScratchDir dir;
  const GameSourceInfo info = FindGameFiles(dir / "missing");
  EXPECT_TRUE(info.psarcPath.empty());
  EXPECT_TRUE(info.qarPath.empty());
  EXPECT_TRUE(info.pathListPath.empty());
  EXPECT_TRUE(info.notes.empty());
}

std::string Package(const std::string& path, const std::string& contentId) {
  return R"({"op": "pkg", "path": ")" + path + R"(", "content_id": ")" + contentId + R"(", "entries": []})";
}

TEST(KnownReleaseCandidate, PackagesByExtensionAndContentId) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  const std::string us = R"("content_id": "UP1234-CUSA58203_00-HALVANE000000000", "entries": [])";
  ASSERT_TRUE(files.Job(R"({"op": "pkg", "path": "game.PKG", )" + us + "}")
                  .Job(R"({"op": "pkg", "path": "game.bin", )" + us + "}")
                  .Job(Package("jp.pkg", "JP1234-CUSA58298_00-HALVANE000000000"))
                  .Job(Package("other.pkg", "UP1234-CUSA99999_00-HALVANE000000000"))
                  .Job(Package("lower.pkg", "UP1234-cusa58203_00-HALVANE000000000"))
                  .Job(R"({"op": "pkg", "path": "short.pkg", "size": 99, )" + us + "}")
                  .Job(R"({"op": "pkg", "path": "magic.pkg", "magic": "7f434e55", )" + us + "}")
                  .Link("linked.pkg", "game.PKG")
                  .Write());
  std::vector<fs::path> candidates;
  for (const char* name : {"game.PKG", "game.bin", "jp.pkg", "other.pkg", "lower.pkg", "short.pkg", "magic.pkg",
                           "linked.pkg", "missing.pkg"}) {
    AddKnownReleaseCandidate(candidates, dir / name);
  }
  EXPECT_EQ(candidates, (std::vector<fs::path>{dir / "game.PKG", dir / "jp.pkg"}));
}

TEST(KnownReleaseCandidate, FoldersByTitleIdAndTitlePicture) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.TitleInfo("good", "CUSA58214")
                  .File("good/sce_sys/pic1.png", "png:64")
                  .TitleInfo("nopicture", "CUSA58203")
                  .TitleInfo("picturefolder", "CUSA58203")
                  .Folder("picturefolder/sce_sys/pic1.png")
                  .TitleInfo("picturelink", "CUSA58203")
                  .Link("picturelink/sce_sys/pic1.png", "good/sce_sys/pic1.png")
                  .TitleInfo("foreign", "CUSA99999")
                  .File("foreign/sce_sys/pic1.png", "png:64")
                  .TitleInfo("contentonly", "", "UP1234-CUSA58203_00-HALVANE000000000")
                  .File("contentonly/sce_sys/pic1.png", "png:64")
                  .Link("linked", "good")
                  .Write());
  std::vector<fs::path> candidates;
  for (const char* name : {"nopicture", "picturefolder", "picturelink", "foreign", "contentonly", "linked", "good"}) {
    AddKnownReleaseCandidate(candidates, dir / name);
  }
  EXPECT_EQ(candidates, std::vector<fs::path>{dir / "good"});
  // The list is appended to, never replaced.
  AddKnownReleaseCandidate(candidates, dir / "good");
  EXPECT_EQ(candidates, (std::vector<fs::path>{dir / "good", dir / "good"}));
}

}  // namespace
}  // namespace hv::setup
