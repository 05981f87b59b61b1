// The script test and the entity-file test over archives that our own
// writers make: which chunks run and count, and what each entity file logs.
#include "tools/modes/script_modes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/scrambler.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using testing::ElementsAre;

test::Bytes Scrambled(std::string_view text, bool longHeader = false) {
  return test::ScrambleFile(test::ToBytes(text), 0x1234567u, longHeader);
}

// A game folder of these archive files and packages, mounted.
class ModeArchive : public testing::Test {
 protected:
  bool Mount(const test::SyntheticGame& game) {
    std::string error;
    if (!test::WriteSyntheticGame(game, dir_ / "game", &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return vfs_.MountGame(dir_ / "game");
  }

  test::ScratchDir dir_;
  Vfs vfs_;
};

TEST_F(ModeArchive, MarkedChunksAndTheLuaFilesOfDataPackagesRunAndCount) {
  test::SyntheticGame game;
  game.archiveFiles = {
      {"/Assets/qorv/script/a.lua", Scrambled("ScriptTestA = 1")},
      {"/Assets/qorv/script/b.lua", Scrambled("error('b fails on purpose')", true)},
      // Never run: under shaders/, or without the marker, or no ".lua".
      {"shaders/x.lua", Scrambled("error('a shader chunk ran')")},
      {"/Assets/qorv/script/plain.lua", test::ToBytes("error('an unmarked chunk ran')")},
      {"/Assets/qorv/script/c.luac", Scrambled("error('not a .lua file ran')")},
  };
  game.packages = {{"/Assets/qorv/level/x/pack.fpkd",
                    {{"/Assets/qorv/level/x/pack/d.lua", test::ToBytes("local t = {} t.x = 1")},
                     {"/Assets/qorv/level/x/pack/e.zelk2", test::ToBytes("not run")}}}};
  ASSERT_TRUE(Mount(game));
  test::LogCapture log;
  EXPECT_EQ(RunScriptTest(vfs_), 2);
  EXPECT_THAT(log.LinesStartingWith("script test:"), ElementsAre("script test: 2 chunks ran, 1 failed"));
  EXPECT_TRUE(log.Contains("b fails on purpose"));
  for (const char* never : {"a shader chunk ran", "an unmarked chunk ran", "not a .lua file ran"}) {
    EXPECT_FALSE(log.Contains(never)) << never;
  }
}

TEST_F(ModeArchive, AnArchiveWithoutChunksRanNothingAndFailedNothing) {
  test::SyntheticGame game;
  game.archiveFiles = {{"/Assets/qorv/ui/title.uif", test::ToBytes("layout")}};
  ASSERT_TRUE(Mount(game));
  test::LogCapture log;
  EXPECT_EQ(RunScriptTest(vfs_), 0);
  EXPECT_THAT(log.LinesStartingWith("script test:"), ElementsAre("script test: 0 chunks ran, 0 failed"));
}

// A package image whose one ".lua" entry is stored as a zlib stream with
// its middle overwritten, so that it no longer inflates.
test::Bytes PackageWithDamagedEntry() {
  const test::Bytes text = test::ToBytes(std::string(200, '-') + "\nDamagedChunk = 1");
  test::FpkWriter writer("fpd");
  writer.Add("/Assets/qorv/level/x/broken/f.lua", text, true);
  test::Bytes image = writer.Build();
  const test::Bytes stream = test::ZlibCompress(text);
  const auto at = std::search(image.begin(), image.end(), stream.begin(), stream.end());
  if (at == image.end()) {
    ADD_FAILURE() << "the zlib stream is not in the package image";
    return image;
  }
  std::fill(at + 2, at + static_cast<std::ptrdiff_t>(stream.size()) - 4, std::uint8_t{0xFF});
  return image;
}

// Overwrites the middle of the zlib stream that the archive file `archive`
// holds for `data` (one block, compressed at the writer's level), so that
// the entry no longer inflates.
void DamageStoredStream(const std::filesystem::path& archive, const test::Bytes& data) {
  std::vector<unsigned char> image = test::ReadFileBytes(archive);
  const test::Bytes stream = test::ZlibCompress(data);
  const auto at = std::search(image.begin(), image.end(), stream.begin(), stream.end());
  ASSERT_NE(at, image.end()) << "the zlib stream is not in " << archive;
  std::fill(at + 2, at + static_cast<std::ptrdiff_t>(stream.size()) - 4, std::uint8_t{0xFF});
  test::WriteFileBytes(archive, image);
}

// Each kind of broken chunk fails the run on its own; the same archive
// without it passes.
TEST_F(ModeArchive, BrokenPackagesEntriesAndScrambledFilesCountAsFailed) {
  test::Bytes shortScrambled = Scrambled("ShortChunk = 1", true);
  shortScrambled.resize(12);  // a 16-byte header cut short
  // A loose script that compresses, for its stored block to be damaged.
  const test::Bytes looseText = test::ToBytes(std::string(200, '-') + "\nDamagedLooseChunk = 1");
  struct Case {
    const char* name;
    std::vector<test::SyntheticGame::File> broken;
    bool damageStoredBlock = false;  // of the first broken file, once written
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"package", {{"/Assets/qorv/level/x/corrupt.fpkd", test::ToBytes("not a package image at all")}}},
      {"entry", {{"/Assets/qorv/level/x/broken.fpkd", PackageWithDamagedEntry()}}},
      {"scrambled", {{"/Assets/qorv/script/short.lua", shortScrambled}}},
      {"unreadable loose file", {{"/Assets/qorv/script/damaged.lua", looseText}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SyntheticGame game;
    game.archiveFiles = {{"/Assets/qorv/script/a.lua", Scrambled("ScriptTestA = 1")}};
    game.archiveFiles.insert(game.archiveFiles.end(), c.broken.begin(), c.broken.end());
    game.packages = {{"/Assets/qorv/level/x/pack.fpkd", {{"/Assets/qorv/level/x/pack/d.lua", test::ToBytes("x = 1")}}}};
    test::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(game, dir / "game", &error)) << error;
    if (c.damageStoredBlock) {
      ASSERT_NO_FATAL_FAILURE(DamageStoredStream(dir / "game" / "chunk1.psarc", c.broken[0].data));
    }
    Vfs vfs;
    ASSERT_TRUE(vfs.MountGame(dir / "game"));
    test::LogCapture log;
    const bool broken = !c.broken.empty();
    EXPECT_EQ(RunScriptTest(vfs), broken ? 2 : 0);
    EXPECT_THAT(log.LinesStartingWith("script test:"),
                ElementsAre(broken ? "script test: 2 chunks ran, 1 failed" : "script test: 2 chunks ran, 0 failed"));
  }
}

test::Bytes EntityFile(const std::vector<std::string>& classes) {
  test::Zelk2Writer writer;
  std::uint64_t address = 0x1000;
  for (const std::string& name : classes) writer.AddEntity(name, address += 0x100);
  return writer.Write().bytes;
}

TEST_F(ModeArchive, EachEntityFileLogsItsEntitiesAndDistinctClasses) {
  test::SyntheticGame game;
  game.packages = {
      {"/Assets/qorv/level/x/stage.fpkd",
       {{"/Assets/qorv/level/x/a.zelk2", EntityFile({"QorvLight", "QorvLight", "QorvTrap"})},
        {"/Assets/qorv/level/x/notes.lua", test::ToBytes("-- not an entity file")},
        {"/Assets/qorv/level/x/b.zelk2", EntityFile({})}}},
      {"/Assets/qorv/level/x/empty.fpkd", {{"/Assets/qorv/level/x/readme.txt", test::ToBytes("nothing")}}},
      {"/Assets/qorv/level/x/bad.fpkd",
       {{"/Assets/qorv/level/x/bad.zelk2", test::ToBytes("not an entity file at all")},
        {"/Assets/qorv/level/x/good.zelk2", EntityFile({"QorvLight"})}}},
  };
  ASSERT_TRUE(Mount(game));
  {
    test::LogCapture log;
    EXPECT_EQ(RunZelk2Test(vfs_, "/Assets/qorv/level/x/stage.fpkd"), 0);
    EXPECT_THAT(log.LinesStartingWith("/Assets/"),
                ElementsAre("/Assets/qorv/level/x/a.zelk2: 3 entities, 2 classes",
                            "/Assets/qorv/level/x/b.zelk2: 0 entities, 0 classes"));
  }
  {
    test::LogCapture log;
    EXPECT_EQ(RunZelk2Test(vfs_, "/Assets/qorv/level/x/empty.fpkd"), 0);
    EXPECT_TRUE(log.Lines("info").empty()) << log.Text();
  }
  {
    // The first file that does not parse ends the test: the good one after
    // it is not read.
    test::LogCapture log;
    EXPECT_EQ(RunZelk2Test(vfs_, "/Assets/qorv/level/x/bad.fpkd"), 1);
    EXPECT_FALSE(log.Contains("good.zelk2:")) << log.Text();
  }
  test::LogCapture log;
  EXPECT_EQ(RunZelk2Test(vfs_, "/Assets/qorv/level/x/missing.fpkd"), 1);
  EXPECT_TRUE(log.Contains("vfs: package /Assets/qorv/level/x/missing.fpkd not found"));
}

}  // namespace
}  // namespace hv
