// The synthetic game folder's writer: chunk1.psarc holds each name once (the
// archive reader keeps the first of two entries of one name), so a name
// written twice is refused, and the folder that make_synthetic_game writes
// holds the packages and the model its additions put in.
#include "support/vfs/synthetic_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_nerith.h"
#include "vfs/archive_name.h"
#include "vfs/psarc_archive.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using test::SyntheticGame;

constexpr char kPath[] = "/Assets/qorv/synthetic/twice.txt";

TEST(WriteSyntheticGame, RefusesANameWrittenTwice) {
  struct Case {
    const char* name;
    void (*add)(SyntheticGame&);
  };
  const Case cases[] = {
      {"two files",
       [](SyntheticGame& g) {
         g.archiveFiles.push_back({kPath, test::ToBytes("first")});
         g.archiveFiles.push_back({kPath, test::ToBytes("second")});
       }},
      {"a package and a file",
       [](SyntheticGame& g) {
         g.packages.push_back({kPath, {}});
         g.archiveFiles.push_back({kPath, test::ToBytes("second")});
       }},
      {"two packages",
       [](SyntheticGame& g) {
         g.packages.push_back({kPath, {}});
         g.packages.push_back({kPath, {}});
       }},
      // Both spellings are one archive name.
      {"one name in two spellings",
       [](SyntheticGame& g) {
         g.archiveFiles.push_back({kPath, test::ToBytes("first")});
         g.archiveFiles.push_back({ArchiveName(kPath), test::ToBytes("second")});
       }},
  };
  for (const Case& c : cases) {
    test::ScratchDir dir;
    SyntheticGame game;
    c.add(game);
    std::string error;
    EXPECT_FALSE(test::WriteSyntheticGame(game, dir.path(), &error)) << c.name;
    EXPECT_NE(error.find("twice.txt twice"), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "chunk1.psarc")) << c.name;
  }
}

TEST(PutPackageImage, TakesThePlaceOfTheCorePlaceholder) {
  // A core package that the base content leaves as its placeholder.
  constexpr char kPackage[] = "/Assets/qorv/level/promotion/hv_2014/maze1/hv14_maze1.fpk";
  SyntheticGame game = test::DefaultSyntheticGame();
  const auto count = [&] {
    std::size_t packages = 0, files = 0;
    for (const SyntheticGame::Package& p : game.packages) packages += p.path == kPackage ? 1 : 0;
    for (const SyntheticGame::File& f : game.archiveFiles) files += f.path == kPackage ? 1 : 0;
    return std::pair(packages, files);
  };
  using Counts = std::pair<std::size_t, std::size_t>;  // packages, files
  ASSERT_EQ(count(), Counts(1, 0));
  test::PutPackageImage(game, kPackage, test::ToBytes("image"));
  EXPECT_EQ(count(), Counts(0, 1));
  test::ScratchDir dir;
  std::string error;
  EXPECT_TRUE(test::WriteSyntheticGame(game, dir.path(), &error)) << error;
}

// The folder the tool writes (the base content, the player's body, the
// animation self-test's data, the survival tasks' things and the title).
class SyntheticGameTool : public testing::Test {
 protected:
  void SetUp() override {
    test::RunOptions options;
    options.workDir = dir_.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const auto made = test::RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  test::ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "game";
};

// Options are answered, never taken for the folder to write.
TEST(SyntheticGameToolUsage, OptionsWriteNoFolder) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    bool usageOnStdout;
  };
  const Case cases[] = {
      {{"--help"}, 0, true}, {{"-h"}, 0, true}, {{"--folder"}, 2, false}, {{}, 2, false}, {{"a", "b"}, 2, false},
      {{""}, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    test::ScratchDir dir;
    test::RunOptions options;
    options.workDir = dir.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const auto run = test::RunProgram(c.args, options);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE((c.usageOnStdout ? run.out : run.err).find("usage: make_synthetic_game <folder>"), std::string::npos)
        << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a folder was written";
  }
}

TEST_F(SyntheticGameTool, WritesEveryNameOnce) {
  std::string error;
  const auto archive = PsarcArchive::Open(game_ / "chunk1.psarc", &error);
  ASSERT_NE(archive, nullptr) << error;
  std::set<std::string> seen;
  for (std::size_t i = 1; i < archive->Names().size(); ++i)
    EXPECT_TRUE(seen.insert(ArchiveName(archive->Names()[i])).second) << archive->Names()[i];
  EXPECT_EQ(seen.size(), archive->Names().size() - 1);
}

TEST_F(SyntheticGameTool, TheAdditionsPackagesAndNerithAreWhatIsRead) {
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(game_));
  // The packages of the wake-up demo, the cutscene's player parts and the
  // player's motions, each in place of its core package's placeholder.
  struct Case {
    const char* package;
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"/Assets/qorv/level/promotion/hv_2014/start/hv14_start.fpk",
       "/Assets/qorv/level/promotion/hv_2014/start/readme.txt", "the wake-up demo"},
      {"/Assets/qorv/level_asset/chara/player/game_object/plparts_normal.fpk",
       "/Assets/qorv/level_asset/chara/player/game_object/readme.txt", "player parts"},
      {"/Assets/qorv/level_asset/chara/player/game_object/player2_common_motion.fpk",
       "/Assets/qorv/level_asset/chara/player/game_object/readme.txt", "player motions\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(vfs.LoadPackage(c.package)) << c.package;
    EXPECT_EQ(vfs.Read(c.file), test::ToBytes(c.text)) << c.package;
    vfs.ForgetPackage(c.package);
  }
  // och0 is Nerith's rig, which the Game+ arm, her date and the skeleton
  // check all read.
  EXPECT_EQ(vfs.MainArchive()->Read(test::kSyntheticNerithPath), test::WriteSkinRig(test::SyntheticNerithRig()));
}

}  // namespace
}  // namespace hv
