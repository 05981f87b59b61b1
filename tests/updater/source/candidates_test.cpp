// The pictures of a game source, the search for the player's copies of the
// game below some folders, and the test that a path lies outside the
// installation.
#include "updater/source/candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/updater/game_source_files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The pieces are pasted in unescaped: `entries` has to be finished JSON objects separated by
// commas, or empty for a package without entries, and a path must not hold quotes or backslashes.
std::string Package(const std::string& path, const std::string& contentId, const std::string& entries) {
  return R"({"op": "pkg", "path": ")" + path + R"(", "content_id": ")" + contentId + R"(", "entries": [)" + entries +
         "]}";
}
const std::string kUs = "UP1234-CUSA58203_00-HALVANE000000000";
// The number after "png:" is the picture's size in bytes. The tests give competing pictures
// different sizes and so tell by size() which one was found.
const std::string kIcon = R"({"id": 4096, "name": "icon0.png", "data": "png:72"})";
const std::string kPic = R"({"id": 4608, "name": "pic1.png", "data": "png:64"})";

// The order in which a folder's entries are read is not fixed, so both sides are sorted before
// they are compared.
std::vector<fs::path> Sorted(std::vector<fs::path> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FindGamePicture, FromThePackageElseBesideIt) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // Three packages: one with its own icon and another beside it, one without an icon but with one
  // beside it, and one with neither.
  ASSERT_TRUE(files.Job(Package("with/game.pkg", kUs, kIcon))
                  .File("with/sce_sys/icon0.png", "png:90")
                  .Job(Package("without/game.pkg", kUs, kPic))
                  .File("without/sce_sys/icon0.png", "png:90")
                  .Job(Package("alone/game.pkg", kUs, kPic))
                  .Write());
  const auto icon = FindGamePicture(dir / "with" / "game.pkg", "icon0.png");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->size(), 72u);  // the package's own, not the one beside it
  const auto beside = FindGamePicture(dir / "without" / "game.pkg", "icon0.png");
  ASSERT_TRUE(beside.has_value());
  EXPECT_EQ(beside->size(), 90u);
  EXPECT_EQ(FindGamePicture(dir / "without" / "game.pkg", "pic1.png")->size(), 64u);
  // No icon in the package and no sce_sys beside it: the result is empty, although the package
  // does hold another picture.
  EXPECT_FALSE(FindGamePicture(dir / "alone" / "game.pkg", "icon0.png").has_value());
}

TEST(FindGamePicture, FromADumpFolderOrOneLevelDown) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // Sizes 80, 81 and 82 mark the depth of each picture: in the chosen folder, one level below it,
  // and two levels below it.
  ASSERT_TRUE(files.Dump("dump")
                  .File("dump/sce_sys/pic1.png", "png:80")
                  .Dump("games/b/dump")
                  .File("games/a/other.txt", "text:no game")
                  .File("games/b/sce_sys/pic1.png", "png:81")
                  .File("deep/a/b/sce_sys/pic1.png", "png:82")
                  .File("notpng/sce_sys/pic1.png", "jpeg:64")
                  .Write());
  EXPECT_EQ(FindGamePicture(dir / "dump", "pic1.png")->size(), 80u);
  // A file of the dump, not a package, selects the folder that holds it.
  EXPECT_EQ(FindGamePicture(dir / "dump" / "chunk1.psarc", "pic1.png")->size(), 80u);
  // games has no sce_sys of its own and games/a has none either, so the search has to go on to
  // games/b.
  EXPECT_EQ(FindGamePicture(dir / "games", "pic1.png")->size(), 81u);
  EXPECT_FALSE(FindGamePicture(dir / "deep", "pic1.png").has_value());  // two levels down
  // The name ends in .png but the content is a JPEG, so the content decides and the file is turned
  // down.
  EXPECT_FALSE(FindGamePicture(dir / "notpng", "pic1.png").has_value());
  EXPECT_FALSE(FindGamePicture(dir / "dump", "icon0.png").has_value());
  EXPECT_FALSE(FindGamePicture(fs::path(), "pic1.png").has_value());
  EXPECT_FALSE(FindGamePicture(dir / "missing", "pic1.png").has_value());
}

// `count` empty regular files in `folder`.
void PlainFiles(const fs::path& folder, int count) {
  fs::create_directories(folder);
  // The unnamed stream is closed at once, which leaves an empty file and keeps no descriptors open
  // over thousands of rounds.
  for (int i = 0; i < count; ++i) std::ofstream(folder / ("file" + std::to_string(i)));
}

TEST(FindSourceCandidates, OneCountOfExaminedEntriesOverAllRoots) {
  // The limit is 4000 entries for the whole call. After 3999 plain files the package is the 4000th
  // entry and is found; after 4000 nothing is left for the second root. A limit per root would
  // find it both times.
  for (const int plain : {3999, 4000}) {
    test::ScratchDir dir;
    PlainFiles(dir / "first", plain);
    test::GameSourceFiles files(dir.path());
    ASSERT_TRUE(files.Job(Package("second/game.pkg", kUs, kPic)).Write());
    const std::vector<fs::path> found = FindSourceCandidates({dir / "first", dir / "second"});
    if (plain == 3999) {
      EXPECT_EQ(found, std::vector<fs::path>{dir / "second" / "game.pkg"});
    } else {
      EXPECT_TRUE(found.empty()) << found.size();
    }
  }
}

TEST(FindSourceCandidates, KnownTitlesAreOfferedNotEnteredOthersOneLevel) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  // The packages inside.pkg and deeper.pkg lie in folders that are offered themselves and must not
  // appear as well. plain/sub/dump is one level too deep, and the links lead to sources that would
  // qualify if they were followed.
  ASSERT_TRUE(files.TitleInfo("root/known", "CUSA58214")
                  .File("root/known/sce_sys/pic1.png", "png:64")
                  .Job(Package("root/known/inside.pkg", kUs, ""))
                  .TitleInfo("root/foreign", "CUSA99999")
                  .Job(Package("root/foreign/game.pkg", kUs, ""))
                  .TitleInfo("root/plain/dump", "CUSA58203")
                  .File("root/plain/dump/sce_sys/pic1.png", "png:64")
                  .Job(Package("root/plain/dump/deeper.pkg", kUs, ""))
                  .TitleInfo("root/plain/sub/dump", "CUSA58203")
                  .File("root/plain/sub/dump/sce_sys/pic1.png", "png:64")
                  .Job(Package("root/top.pkg", kUs, ""))
                  .Job(Package("elsewhere/linked.pkg", kUs, ""))
                  .TitleInfo("elsewhere/dump", "CUSA58203")
                  .File("elsewhere/dump/sce_sys/pic1.png", "png:64")
                  .Link("root/link", "elsewhere")
                  .Link("root/linkeddump", "elsewhere/dump")
                  .Link("rootlink", "elsewhere")
                  .Write());
  // An empty path, a root that is itself a link and a missing root add nothing, and they do not
  // stop the search of the others.
  EXPECT_EQ(Sorted(FindSourceCandidates({dir / "root", fs::path(), dir / "rootlink", dir / "missing"})),
            Sorted({dir / "root" / "known", dir / "root" / "foreign" / "game.pkg", dir / "root" / "plain" / "dump",
                    dir / "root" / "top.pkg"}));
  EXPECT_TRUE(FindSourceCandidates({}).empty());
}

TEST(IsOutsideFolder, TheInstallationAndWhatIsInItAreInside) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "install" / "CUSA58203" / "chunk1.psarc", "x");
  fs::create_directories(dir / "beside");
  fs::create_directories(dir / "install-other");
  fs::create_directory_symlink(dir / "beside", dir / "install" / "out");
  // The scratch folder's own path may contain links, so the base is resolved first to be
  // comparable with resolved paths.
  const fs::path base = fs::weakly_canonical(dir / "install");
  EXPECT_FALSE(IsOutsideFolder(base, base));
  EXPECT_FALSE(IsOutsideFolder(base, dir / "install" / "CUSA58203" / "chunk1.psarc"));
  EXPECT_FALSE(IsOutsideFolder(base, dir / "install" / "CUSA58203" / ".." / "CUSA58203"));
  // Appending an empty name gives the base a trailing slash, which must not count as a further
  // path component.
  EXPECT_FALSE(IsOutsideFolder(base / "", dir / "install" / "CUSA58203"));
  EXPECT_TRUE(IsOutsideFolder(base, dir.path()));
  EXPECT_TRUE(IsOutsideFolder(base, dir / "beside"));
  EXPECT_TRUE(IsOutsideFolder(base, dir / "install" / "out"));  // a link inside that leads out
  EXPECT_TRUE(IsOutsideFolder(base, dir / "install-other"));    // whole names, not text prefixes
  // A path that does not exist is not reported as outside, and neither is an empty one. A true
  // result therefore means an existing place beyond the installation, while false does not prove
  // that the path is inside.
  EXPECT_FALSE(IsOutsideFolder(base, dir / "missing"));
  EXPECT_FALSE(IsOutsideFolder(base, fs::path()));
}

}  // namespace
}  // namespace hv::setup
