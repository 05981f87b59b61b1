// The inspection of the path the player chose: packages, dump folders found
// within three levels, refusals with their texts, and the folder that
// tools/make_synthetic_game writes.
#include "updater/source/source_survey.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/updater/game_source_files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Builds small file trees in a scratch folder and checks what the inspection says about a path
// inside them. Each tree is described through GameSourceFiles, whose calls chain, and Write puts
// it on disk, so Write has to succeed before the inspection runs. An accepted path is compared by
// kind, path, title and notes, and a refused one by the exact text of the runtime_error it throws.
// Two tables hold the short cases, and single tests cover what needs several steps on one tree.
// The constants here are expected texts and a job fragment used by the cases.
const std::string kTested =
    " release; the port is tested with the US release CUSA58203 (other releases are expected to hold the same data; "
    "the game logs at its start what differs)";
// Expected only when the folder has no path list either. With a list that names no levels, as in
// the case NoTitleAndNoLevels, the folder is refused instead of accepted with this note.
const std::string kNoTitleNote =
    "no path list and no title ID: could not confirm this is Halvane; installed because it has the Zelk Engine "
    "archive pair";
const std::string kMissingListNote =
    "pathid_list_ps4.bin is missing: enhanced textures cannot be generated; the game runs without it";
const std::string kForeign = "This folder holds another game (CUSA99999), not Halvane";
// The middle of a JSON job, without its braces: the cases put the op and the path in front and
// close it with "}".
const char kPackage[] = R"("content_id": "UP1234-CUSA58203_00-HALVANE000000000", "entries": [])";

// Turns a refusal into its text, so that refusals can be compared as strings. Only runtime_error
// is caught; another kind of exception leaves the function and fails the test.
std::string InspectError(const fs::path& chosen) {
  try {
    InspectGameSource(chosen);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // A wrongly accepted path then shows up as a plain text mismatch in the calling test.
  return "(accepted)";
}

struct InspectCase {
  const char* name;
  // Only describes the tree; the test calls Write after it.
  std::function<void(test::GameSourceFiles&)> make;
  const char* chosen;  // relative to the scratch folder
  // Accepted: the kind and the path relative to the scratch folder; refused:
  // the message.
  SourceKind kind;
  // Null in the refused cases, where the kind is just {} as well, so neither may be read before
  // the error has been checked.
  const char* path;
  const char* error;  // null when accepted
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const InspectCase& c, std::ostream* os) { *os << c.name; }

// The table's tests run under the suite name Cases/Inspect, so the plain TEST(Inspect, ...) tests
// below form a suite of their own and need no parameter.
class Inspect : public testing::TestWithParam<InspectCase> {};

TEST_P(Inspect, JudgesTheChoice) {
  const InspectCase& c = GetParam();
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  c.make(files);
  ASSERT_TRUE(files.Write());
  // Refused cases must leave here, since their path is null and cannot be joined to the scratch
  // folder.
  if (c.error) {
    EXPECT_EQ(InspectError(dir / c.chosen), c.error);
    return;
  }
  const GameSourceCheck check = InspectGameSource(dir / c.chosen);
  EXPECT_EQ(check.kind, c.kind);
  EXPECT_EQ(check.path, dir / c.path);
  // A package is reported by its path alone, with no archive path and no notes. For a folder, the
  // archive must lie directly in the reported folder, even when the player chose a file in it or a
  // folder above it.
  if (c.kind == SourceKind::Package) {
    EXPECT_TRUE(check.info.psarcPath.empty());
    EXPECT_TRUE(check.info.notes.empty());
  } else {
    EXPECT_EQ(check.info.psarcPath.parent_path(), dir / c.path);
  }
}

// The last argument makes each case's name part of the test's name, so names must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Inspect,
    testing::Values(
        InspectCase{"MissingPath", [](auto&) {}, "missing", {}, nullptr, kSelectGameText},
        InspectCase{"FileOutsideAGameFolder",
                    [](auto& f) { f.File("notes.txt", "text:hello"); },
                    "notes.txt",
                    {},
                    nullptr,
                    kNotPackageText},
        InspectCase{"ChunkSelectsItsFolder", [](auto& f) { f.Dump("dump").TitleInfo("dump", "CUSA58203"); },
                    "dump/chunk1.psarc", SourceKind::GameFolder, "dump", nullptr},
        InspectCase{"AnyFileInADumpSelectsIt", [](auto& f) { f.Dump("dump").File("dump/readme.txt", "text:x"); },
                    "dump/readme.txt", SourceKind::GameFolder, "dump", nullptr},
        InspectCase{"FileInAForeignDump",
                    [](auto& f) { f.Dump("dump").TitleInfo("dump", "CUSA99999").File("dump/x.txt", "text:x"); },
                    "dump/x.txt",
                    {},
                    nullptr,
                    kForeign.c_str()},
        InspectCase{"PackageByItsMagicAlone",
                    [](auto& f) {
                      // The name says nothing about a package, and there are no entries: the four
                      // bytes 7f434e54 are enough. The next case stops after 7f434e and is refused
                      // despite its .pkg name.
                      f.Job(R"({"op": "pkg", "path": "any.name", "magic": "7f434e54", "size": 4, "entries": []})");
                    },
                    "any.name", SourceKind::Package, "any.name", nullptr},
        InspectCase{"ThreeBytesOfTheMagicAreNoPackage",
                    [](auto& f) { f.File("short.pkg", "hex:7f434e"); },
                    "short.pkg",
                    {},
                    nullptr,
                    kNotPackageText},
        InspectCase{"EncryptedPackagePasses",
                    [](auto& f) {
                      // The only entry is marked as encrypted, which is no ground for refusal at
                      // this step.
                      f.Job(std::string(R"({"op": "pkg", "path": "game.pkg", "content_id": "x", "entries": [)") +
                            R"({"id": 4608, "name": "pic1.png", "data": "fill:64", "encrypted": true}]})");
                    },
                    "game.pkg", SourceKind::Package, "game.pkg", nullptr},
        InspectCase{"TheChosenFolderItself", [](auto& f) { f.Dump("dump"); }, "dump", SourceKind::GameFolder, "dump",
                    nullptr},
        InspectCase{"DumpAtDepthTwo", [](auto& f) { f.Dump("pick/dump/CUSA58203-app"); }, "pick",
                    SourceKind::GameFolder, "pick/dump/CUSA58203-app", nullptr},
        InspectCase{"DumpAtDepthThree", [](auto& f) { f.Dump("pick/a/b/c"); }, "pick", {}, nullptr, kNoGameDataText},
        InspectCase{
            "DumpAtDepthThreeAndAPackage",
            [](auto& f) {
              // The chosen folder counts as the first level, so pick, pick/a and pick/a/b are
              // searched and the dump in pick/a/b/c is out of reach. The package directly in pick
              // is then taken.
              f.Dump("pick/a/b/c").Job(std::string(R"({"op": "pkg", "path": "pick/game.pkg", )") + kPackage + "}");
            },
            "pick", SourceKind::Package, "pick/game.pkg", nullptr},
        InspectCase{"SystemFoldersAreNotEntered",
                    [](auto& f) { f.Dump("pick/sce_sys").Dump("pick/sce_module").Dump("pick/x/sce_sys"); },
                    "pick",
                    {},
                    nullptr,
                    kNoGameDataText},
        InspectCase{"UpperCaseSystemNameIsEntered", [](auto& f) { f.Dump("pick/SCE_SYS"); }, "pick",
                    SourceKind::GameFolder, "pick/SCE_SYS", nullptr},
        InspectCase{"LinksAreNotEntered",
                    [](auto& f) { f.Dump("elsewhere/dump").Folder("pick").Link("pick/link", "elsewhere/dump"); },
                    "pick",
                    {},
                    nullptr,
                    kNoGameDataText},
        InspectCase{"OnePackageOfAnyName",
                    [](auto& f) {
                      // The package has no extension and is still found, and the text file beside
                      // it does not count as a second candidate.
                      f.Job(std::string(R"({"op": "pkg", "path": "pick/anything", )") + kPackage + "}")
                          .File("pick/readme.txt", "text:hello");
                    },
                    "pick", SourceKind::Package, "pick/anything", nullptr},
        InspectCase{"TwoPackages",
                    [](auto& f) {
                      // Neither package is preferred, not even the one that ends in .pkg; the
                      // player has to choose.
                      f.Job(std::string(R"({"op": "pkg", "path": "pick/a.pkg", )") + kPackage + "}")
                          .Job(std::string(R"({"op": "pkg", "path": "pick/b.bin", )") + kPackage + "}");
                    },
                    "pick",
                    {},
                    nullptr,
                    kSeveralPackagesText},
        InspectCase{"PackageInASubfolderIsNotTaken",
                    [](auto& f) { f.Job(std::string(R"({"op": "pkg", "path": "pick/sub/a.pkg", )") + kPackage + "}"); },
                    "pick",
                    {},
                    nullptr,
                    kNoGameDataText},
        InspectCase{
            "ForeignArchivesEndTheSearch",
            [](auto& f) {
              // The foreign dump lies one level down and the right one two levels down. The
              // refusal at the upper level ends the search, so pick/b/c does not rescue the
              // choice.
              f.Dump("pick/a").TitleInfo("pick/a", "CUSA99999").Dump("pick/b/c").TitleInfo("pick/b/c", "CUSA58203");
            },
            "pick",
            {},
            nullptr,
            kForeign.c_str()},
        InspectCase{"NoTitleAndNoLevels",
                    [](auto& f) { f.Dump("pick/dump").File("pick/dump/pathid_list_ps4.bin", "fill:64"); },
                    "pick",
                    {},
                    nullptr,
                    "This folder holds another game (no Halvane levels in its path list), not Halvane"}),
    [](const testing::TestParamInfo<InspectCase>& info) { return std::string(info.param.name); });

TEST(Inspect, EmptyAndMissingPathsGiveTheSameText) {
  test::ScratchDir dir;
  EXPECT_EQ(InspectError(""), kSelectGameText);
  EXPECT_EQ(InspectError(dir / "missing"), kSelectGameText);
  // The parent is missing too, so the text must not depend on finding a folder around the chosen
  // path.
  EXPECT_EQ(InspectError(dir / "missing" / "deeper"), kSelectGameText);
}

TEST(Inspect, FolderHoldsTheFilesTitleAndNotes) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.File("dump/data_ps4.psarc", "psarc:64")
                  .File("dump/texture.qar", "qar:64")
                  .TitleInfo("dump", "CUSA58214", "EP1234-CUSA58214_00-HALVANE000000000")
                  .Write());
  const GameSourceCheck check = InspectGameSource(dir / "dump");
  EXPECT_EQ(check.kind, SourceKind::GameFolder);
  // The path keeps the name found on disk; only the first note speaks of the name it is installed
  // under.
  EXPECT_EQ(check.info.psarcPath, dir / "dump" / "data_ps4.psarc");
  EXPECT_EQ(check.info.qarPath, dir / "dump" / "texture.qar");
  EXPECT_TRUE(check.info.pathListPath.empty());
  EXPECT_EQ(check.info.titleId, "CUSA58214");
  EXPECT_EQ(check.info.contentId, "EP1234-CUSA58214_00-HALVANE000000000");
  // The vectors are compared whole, so the order counts too: the archive's name, then the release,
  // then the missing list.
  const std::vector<std::string> notes = {
      "chunk1.psarc is named data_ps4.psarc in this release; installed as chunk1.psarc",
      "CUSA58214 is the Europe" + kTested,
      kMissingListNote,
  };
  EXPECT_EQ(check.info.notes, notes);
}

struct TitleCase {
  const char* name;
  const char* title;
  const char* content;
  const char* expectedTitle;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleFromContent : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleFromContent, IsTaken) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.Dump("dump").TitleInfo("dump", GetParam().title, GetParam().content).Write());
  // A content ID that yields no title does not refuse the folder: the check must still hold a
  // value, and the content ID is reported unchanged.
  const std::optional<GameSourceCheck> check = CheckGameFolder(dir / "dump");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->info.titleId, GetParam().expectedTitle);
  EXPECT_EQ(check->info.contentId, GetParam().content);
}

// The title is the nine characters after the dash at index 6: UP1234-CUSA58203 has exactly 7 + 9 =
// 16 characters, and one fewer is too short. In UP12345CUSA58203 those nine characters are still
// right, and only the missing dash rejects them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TitleFromContent,
    testing::Values(TitleCase{"FromContentId", "", "UP1234-CUSA58203_00-HALVANE000000000", "CUSA58203"},
                    TitleCase{"SixteenCharacters", "", "UP1234-CUSA58203", "CUSA58203"},
                    TitleCase{"TitleIdWins", "CUSA58214", "UP1234-CUSA58203_00-HALVANE000000000", "CUSA58214"},
                    TitleCase{"FifteenCharacters", "", "UP1234-CUSA5820", ""},
                    TitleCase{"LowerCaseLetters", "", "UP1234-cusa58203_00-HALVANE000000000", ""},
                    TitleCase{"LetterAmongTheDigits", "", "UP1234-CUSA5820X_00-HALVANE000000000", ""},
                    TitleCase{"NoDashAtSix", "", "UP12345CUSA58203_00-HALVANE000000000", ""}),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST(Inspect, ParentTitleInformationIdentifiesADumpBelowIt) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  ASSERT_TRUE(files.TitleInfo("game", "CUSA58298").Dump("game/sub").Write());
  const GameSourceCheck check = InspectGameSource(dir / "game");
  EXPECT_EQ(check.path, dir / "game" / "sub");
  EXPECT_EQ(check.info.titleId, "CUSA58298");
  EXPECT_EQ(check.info.notes,
            (std::vector<std::string>{"CUSA58298 is listed as the Japan" + kTested, kMissingListNote}));
  // With the trailing slash, parent_path() gives game/sub itself rather than game, so the title
  // above is found only if the slash is allowed for.
  EXPECT_EQ(InspectGameSource((dir / "game" / "sub").string() + "/").info.titleId, "CUSA58298");

  // Its own param.sfo, when it gives a value, is the one read.
  ASSERT_TRUE(files.TitleInfo("game/sub", "", "EP1234-CUSA58214_00-HALVANE000000000").Write());
  // The nearer content ID wins over the title ID CUSA58298 in the folder above.
  EXPECT_EQ(InspectGameSource(dir / "game").info.titleId, "CUSA58214");
}

// A level holds at most 256 folders, counted over the whole level.
TEST(Inspect, ALevelOf257FoldersExaminesTheFirst256Listed) {
  test::ScratchDir dir;
  test::GameSourceFiles files(dir.path());
  for (int i = 0; i < 257; ++i) files.Folder("pick/f" + std::to_string(i));
  ASSERT_TRUE(files.Write());
  std::vector<std::string> listed;
  // Directory order is unspecified, so the test reads the real order before it decides which
  // folders get a dump.
  for (const auto& entry : fs::directory_iterator(dir / "pick")) listed.push_back(entry.path().filename().string());
  ASSERT_EQ(listed.size(), 257u);

  // Index 256 is the 257th folder, just past the limit, so its dump goes unseen.
  ASSERT_TRUE(files.Dump("pick/" + listed[256]).Write());
  EXPECT_EQ(InspectError(dir / "pick"), kNoGameDataText);
  // Index 255 is the 256th folder and the last one examined. The dump past the limit is still
  // there and must not matter.
  ASSERT_TRUE(files.Dump("pick/" + listed[255]).Write());
  EXPECT_EQ(InspectGameSource(dir / "pick").path, dir / "pick" / listed[255]);
}

TEST(Inspect, SyntheticGameFolderIsAcceptedWithItsNotes) {
  test::ScratchDir dir;
  const fs::path game = dir / "synthetic";
  test::RunOptions options;
  options.workDir = dir.path();
  // Runs the built program from the build tree, so it must have been built before this test.
  options.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  const test::RunResult run = test::RunProgram({game.string()}, options);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const GameSourceCheck check = InspectGameSource(game);
  EXPECT_EQ(check.kind, SourceKind::GameFolder);
  EXPECT_EQ(check.path, game);
  EXPECT_EQ(check.info.psarcPath, game / "chunk1.psarc");
  EXPECT_EQ(check.info.qarPath, game / "texture.qar");
  // The written folder has neither title information nor a path list, hence both notes and no
  // refusal.
  EXPECT_EQ(check.info.notes, (std::vector<std::string>{kNoTitleNote, kMissingListNote}));

  // Cut to three bytes, the archive keeps its name but not its content, and the folder no longer
  // counts as game data.
  fs::resize_file(game / "chunk1.psarc", 3);
  EXPECT_EQ(InspectError(game), kNoGameDataText);
}

}  // namespace
}  // namespace hv::setup
