// The title picture and icon of an installation: where they are looked for,
// in which order, what the search records, and what a refused write or a
// portable copy leaves out.
#include "updater/setup/title_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/updater/game_source_files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The installation D/games/HV with its staging folder beside it, and dump
// folders the picture may come from: D/sources/plain (no pictures),
// D/sources/pic64 and D/sources/pic72 (a title picture of 64 or 72 bytes
// and an icon of 90), D/elsewhere/copy (a title picture of 80) and, when
// asked for, D/games/near (one of 96, beside the installation).
struct Scene {
  // Declared first because the two paths below are built from it, and members are initialised in
  // declaration order.
  test::ScratchDir dir;
  fs::path installation = dir / "games/HV";
  fs::path staging = dir / "games/.hv-install-T";
  // Counts the calls of the search callback, so a test can tell a search that found nothing from
  // one that did not run.
  int searches = 0;

  // Each source gets its own picture size, so the size of the staged file alone tells which folder
  // it was copied from. The checks are EXPECT because a constructor cannot hold gtest's ASSERT
  // macros.
  Scene() {
    fs::create_directories(installation);
    fs::create_directories(staging);
    test::GameSourceFiles files(dir.path());
    EXPECT_TRUE(files.TitleInfo("sources/plain", "CUSA58203")
                    .TitleInfo("sources/pic64", "CUSA58203")
                    .File("sources/pic64/sce_sys/pic1.png", "png:64")
                    .File("sources/pic64/sce_sys/icon0.png", "png:90")
                    .TitleInfo("sources/pic72", "CUSA58203")
                    .File("sources/pic72/sce_sys/pic1.png", "png:72")
                    .File("sources/pic72/sce_sys/icon0.png", "png:90")
                    .TitleInfo("elsewhere/copy", "CUSA58203")
                    .File("elsewhere/copy/sce_sys/pic1.png", "png:80")
                    .Write());
  }
  // Kept out of the constructor because this copy lies in the installation's parent, where a
  // search finds it first; cases about the other search folders must run without it.
  void NearCopy() {
    test::GameSourceFiles files(dir.path());
    EXPECT_TRUE(files.TitleInfo("games/near", "CUSA58203").File("games/near/sce_sys/pic1.png", "png:96").Write());
  }
  GamePictureRequest Request(std::vector<fs::path> candidates, std::vector<fs::path> search = {}) {
    GamePictureRequest request;
    request.installation = installation;
    request.staging = staging;
    request.titleFolder = "CUSA58203";
    request.candidates = std::move(candidates);
    // The list is captured by value because the parameter is gone when the callback runs. The
    // scene is captured by pointer, so it must outlive the request.
    request.searchFolders = [this, search] {
      ++searches;
      return search;
    };
    return request;
  }
  // Any error, such as no staged file, reads as nothing; the overload with an error code keeps
  // file_size from throwing.
  std::optional<std::uintmax_t> StagedPictureSize() const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(staging / "CUSA58203/sce_sys/pic1.png", ec);
    if (ec) return std::nullopt;
    return size;
  }
};

TEST(TitlePicture, WhereItComesFrom) {
  struct Case {
    const char* name;
    bool installed;
    std::vector<std::string> candidates;  // below the scratch folder
    bool nearCopy;                        // a copy in the installation's parent
    std::vector<std::string> search;
    std::optional<std::uintmax_t> size;   // of the staged picture
    bool missing;
    std::string foundBySearch;            // below the scratch folder; empty for none
    int searches;
  };
  // In FirstCandidateWithIt, sources/plain has no picture and is passed over, sources/pic72
  // supplies 72 bytes, and sources/pic64 is not used. The near copy would give 96, so 72 with zero
  // searches shows that a candidate spares the search.
  const std::vector<Case> cases = {
      {"AlreadyInstalled", true, {"sources/plain"}, true, {"elsewhere"}, std::nullopt, false, "", 0},
      {"FirstCandidateWithIt", false, {"sources/plain", "sources/pic72", "sources/pic64"}, true, {}, 72, false, "", 0},
      {"TheParentFirst", false, {"sources/plain"}, true, {"elsewhere"}, 96, false, "games/near", 1},
      {"ThenTheSearchFolders", false, {"sources/plain"}, false, {"elsewhere"}, 80, false, "elsewhere/copy", 1},
      {"Nowhere", false, {"sources/plain"}, false, {"sources/plain"}, std::nullopt, true, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each case keeps staged files and the search count from carrying over.
    Scene s;
    // The same relative path that the staged picture would take, but in the installation itself; a
    // picture there means nothing is staged and nothing is reported missing.
    if (c.installed) test::WriteFileText(s.installation / "CUSA58203/sce_sys/pic1.png", "old");
    if (c.nearCopy) s.NearCopy();
    std::vector<fs::path> candidates;
    for (const std::string& name : c.candidates) candidates.push_back(s.dir / name);
    std::vector<fs::path> search;
    for (const std::string& name : c.search) search.push_back(s.dir / name);
    const GamePictureResult result = CopyGamePictures(s.Request(candidates, search));
    EXPECT_EQ(s.StagedPictureSize(), c.size);
    EXPECT_EQ(result.pictureMissing, c.missing);
    // A recorded name is relative to the staging folder, and it is expected exactly when a picture
    // was staged.
    EXPECT_EQ(result.extraNames,
              c.size ? std::vector<std::string>{"CUSA58203/sce_sys/pic1.png"} : std::vector<std::string>{});
    // An absent result becomes an empty path here, so the table can write "no search hit" as an
    // empty string.
    EXPECT_EQ(result.foundBySearch.value_or(fs::path()),
              c.foundBySearch.empty() ? fs::path() : s.dir / c.foundBySearch);
    EXPECT_EQ(s.searches, c.searches);
  }
}

TEST(TitlePicture, CopiesInsideTheInstallationOrTheStagingDoNotCount) {
  Scene s;
  test::GameSourceFiles files(s.dir.path());
  // Both copies have valid title information and a picture, and both folders are passed as search
  // folders, so only their location can rule them out.
  ASSERT_TRUE(files.TitleInfo("games/HV/old", "CUSA58203")
                  .File("games/HV/old/sce_sys/pic1.png", "png:64")
                  .TitleInfo("games/.hv-install-T/CUSA58203", "CUSA58203")
                  .File("games/.hv-install-T/CUSA58203/sce_sys/pic1.png", "png:64")
                  .Write());
  const GamePictureResult result = CopyGamePictures(s.Request({}, {s.installation, s.staging}));
  EXPECT_TRUE(result.pictureMissing);
  EXPECT_FALSE(result.foundBySearch);
}

TEST(TitlePicture, AWriteRefusedLeavesItOutButNotMissing) {
  Scene s;
  // The target folder is made beforehand and then set to read-only, so it is the write of the
  // picture that fails. Root would ignore the mode, which is why the copy runs through
  // RunUnprivileged.
  fs::create_directories(s.staging / "CUSA58203/sce_sys");
  ::chmod((s.staging / "CUSA58203/sce_sys").c_str(), 0555);
  const GamePictureRequest request = s.Request({s.dir / "sources/pic64"});
  test::RunUnprivileged(
      [&request] {
        const GamePictureResult result = CopyGamePictures(request);
        EXPECT_TRUE(result.extraNames.empty());
        // Missing means that no source was found; here sources/pic64 had the picture and only the
        // write failed.
        EXPECT_FALSE(result.pictureMissing);
      },
      {s.dir.path()});
}

TEST(GameIcon, OnlyTheFirstCandidateWithTheShortcut) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    bool wantIcon;
    bool portable;
    std::vector<std::string> extra;
  };
  // NotTheSecond separates the two rules: the picture may come from the second candidate, since
  // the first has none, but the icon is not taken from there.
  const std::vector<Case> cases = {
      {"First", {"sources/pic64", "sources/plain"}, true, false, {"CUSA58203/sce_sys/pic1.png", "icon0.png"}},
      {"NotTheSecond", {"sources/plain", "sources/pic64"}, true, false, {"CUSA58203/sce_sys/pic1.png"}},
      {"NoShortcut", {"sources/pic64"}, false, false, {"CUSA58203/sce_sys/pic1.png"}},
      {"NoCandidate", {}, true, false, {}},
      {"PortableGetsOnlyTheIcon", {"sources/pic64"}, true, true, {"icon0.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    std::vector<fs::path> candidates;
    for (const std::string& name : c.candidates) candidates.push_back(s.dir / name);
    GamePictureRequest request = s.Request(candidates);
    request.wantIcon = c.wantIcon;
    request.portable = c.portable;
    const GamePictureResult result = CopyGamePictures(request);
    EXPECT_EQ(result.extraNames, c.extra);
    // The expected list also decides whether the file must exist, so the recorded names and the
    // staging folder are held to the same answer.
    const bool icon = std::find(c.extra.begin(), c.extra.end(), "icon0.png") != c.extra.end();
    EXPECT_EQ(fs::exists(s.staging / "icon0.png"), icon);
    if (icon) { EXPECT_EQ(fs::file_size(s.staging / "icon0.png"), 90u); }
    // A portable copy goes without the title picture by design, so its absence is not reported.
    if (c.portable) { EXPECT_FALSE(result.pictureMissing); }
  }
}

}  // namespace
}  // namespace hv::setup
