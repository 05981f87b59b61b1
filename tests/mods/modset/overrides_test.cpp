// Override keys, the file index with its winner and size limit, and the
// run-time registry with its lock-free path and its readers on threads.
#include "mods/modset/overrides.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mods/modset/mod_set.h"
#include "mods/modset/override_file.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::mods {
namespace {

using test::ScratchDir;
using test::WriteFileText;

// Follows a game path from its override key through the file index to the bytes that replace the
// game's file. The Index tests write mod files, load a set and make it current, after which
// FindOverride answers from disk. The Registry tests add files at run time, which are asked before
// the index. That registry lasts as long as the process, so paths registered in one test are still
// there in the next.
std::vector<std::uint8_t> B(std::string_view s) { return {s.begin(), s.end()}; }

TEST(OverrideKey, Table) {
  // One leading "Assets" or "as" folder is required and removed, with either kind of slash and in
  // any letter case. It must be a whole path part, so "/asx/y" has no key, and a second "assets"
  // stays in the key. Empty parts and "." vanish, but ".." is kept as text and not resolved. An
  // empty key means that the path cannot be overridden.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Assets/qorv/chara/x.ftex", "qorv/chara/x.ftex"},
      {"assets\\QORV\\chara\\X.FTEX", "qorv/chara/x.ftex"},
      {"as/qorv/./chara//x.ftex", "qorv/chara/x.ftex"},
      {"//as/qorv/chara/x.ftex", "qorv/chara/x.ftex"},
      {"qorv/chara/x.ftex", ""},
      {"/Assets/../x.ftex", "../x.ftex"},
      {"/Assets/assets/qorv/x.ftex", "assets/qorv/x.ftex"},
      {"/assets", ""},
      {"as/", ""},
      {"/asx/y", ""},
      {"", ""},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(OverrideKey(path), key) << path;
}

class Index : public testing::Test {
 protected:
  void TearDown() override { SetCurrentModSet(nullptr); }
  void ModFile(const std::string& mod, const std::string& rel, std::string_view text) {
    WriteFileText(dir_ / mod / rel, text);
  }
  // Loads and makes the set current in one step. The caller must hold on to the returned pointer,
  // since the current set is only borrowed from it.
  std::unique_ptr<ModSet> Load(const std::map<std::string, bool>& switches = {}) {
    auto set = LoadModSet(dir_.path(), switches, nullptr);
    SetCurrentModSet(set.get());
    return set;
  }
  ScratchDir dir_;
};

TEST_F(Index, StrongerModWinsUntilSwitchedOffAndLetterCaseOfTheModFileDoesNotMatter) {
  ModFile("alpha", "assets/qorv/x.ftex", "alpha");
  ModFile("beta", "assets/qorv/x.ftex", "beta");
  ModFile("alpha", "assets/Qorv/Y.FTEX", "alpha y");
  // Its key is "assets/qorv/z.ftex", while the game path "/Assets/qorv/z.ftex" asks for
  // "qorv/z.ftex". The two never meet, so the file is indexed without effect on that path.
  ModFile("alpha", "assets/assets/qorv/z.ftex", "never asked for");
  auto set = Load();
  EXPECT_EQ(FindOverride("/Assets/qorv/x.ftex"), B("beta"));
  EXPECT_EQ(FindOverride("/Assets/qorv/y.ftex"), B("alpha y"));
  EXPECT_EQ(FindOverride("/Assets/qorv/z.ftex"), std::nullopt);
  EXPECT_EQ(FindOverride("/Assets/qorv/missing.ftex"), std::nullopt);
  EXPECT_EQ(FindOverride("qorv/x.ftex"), std::nullopt);
  // The new set is made current inside Load, before the assignment destroys the old one, so the
  // current pointer does not dangle in between.
  set = Load({{"beta", false}});
  EXPECT_EQ(FindOverride("/Assets/qorv/x.ftex"), B("alpha"));
  // Every look-up reads the file again: nothing is cached.
  ModFile("alpha", "assets/qorv/x.ftex", "changed");
  EXPECT_EQ(FindOverride("/Assets/qorv/x.ftex"), B("changed"));
  // A file gone after the scan gives no replacement: the game's file is used.
  std::filesystem::remove(dir_ / "alpha" / "assets" / "qorv" / "x.ftex");
  EXPECT_EQ(FindOverride("/Assets/qorv/x.ftex"), std::nullopt);
}

// By name alone "zeta" would win, as in the test above. Priority 1 lifts "Alpha" over it, and
// modIndex must point at that mod in the sorted list, not in the order of the scan.
TEST_F(Index, EqualPriorityAndHigherPriorityPickTheWinnerByTheModOrder) {
  ModFile("zeta", "assets/qorv/x.ftex", "zeta");
  ModFile("Alpha", "assets/qorv/x.ftex", "alpha");
  ModFile("Alpha", "mod.json", R"({"priority": 1})");
  const auto set = Load();
  const IndexedFile* file = set->FindFile("as/qorv/x.ftex");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(set->mods[static_cast<std::size_t>(file->modIndex)].folderName, "Alpha");
  EXPECT_EQ(file->path, dir_ / "Alpha" / "assets" / "qorv" / "x.ftex");
}

TEST_F(Index, ZeroByteFileReplacesWithEmptyBytes) {
  ModFile("m", "assets/qorv/empty.bin", "");
  const auto set = Load();
  const auto bytes = FindOverride("/Assets/qorv/empty.bin");
  // An optional holding no bytes is a real replacement by an empty file. Code that tests for
  // emptiness in place of has_value would fall back to the game's file.
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->empty());
}

#ifndef _WIN32
// On POSIX "\" may be part of a file name (archive tools that keep Windows
// separators as characters make such names). The list and the keys show it
// as "/", but what is read is the file that was found: not the path the "/"
// text names, and never a file outside the assets folder.
TEST_F(Index, NameHoldingABackslashIsReadFromTheFileFound) {
  struct Case {
    std::string name;  // below the assets folder, as on disk
    std::string gamePath;
    std::string text;
  };
  // On disk "..\secret.bin" is a single file name inside the assets folder, although its key reads
  // "../secret.bin". The texts "IN" and "OUT" tell that file from the one really lying beside the
  // folder.
  const std::vector<Case> cases = {
      {"qorv\\x.ftex", "/Assets/qorv/x.ftex", "MOD"},
      {"..\\secret.bin", "/Assets/../secret.bin", "IN"},
  };
  for (const Case& c : cases) ModFile("a", "assets/" + c.name, c.text);
  ModFile("a", "secret.bin", "OUT");  // beside the assets folder: never listed, never read
  const auto set = Load();
  ASSERT_EQ(set->mods.size(), 1u);
  EXPECT_EQ(set->mods[0].assetFiles, (std::vector<std::string>{"../secret.bin", "qorv/x.ftex"}));
  for (const Case& c : cases) {
    const IndexedFile* file = set->FindFile(c.gamePath);
    ASSERT_NE(file, nullptr) << c.name;
    // The index keeps the path as found on disk, backslash included. Rebuilding it from the key
    // would lead to another file.
    EXPECT_EQ(file->path, dir_ / "a" / "assets" / c.name);
    EXPECT_EQ(FindOverride(c.gamePath), B(c.text)) << c.name;
    EXPECT_EQ(FindModOverride(0, c.gamePath), B(c.text)) << c.name;
  }
}
#endif

TEST(ReadOverrideFile, SizeLimitIsInclusiveAndALargerFileIsRefusedWithoutAllocating) {
  ScratchDir dir;
  WriteFileText(dir / "four", "abcd");
  EXPECT_EQ(ReadOverrideFile(dir / "four", 4), B("abcd"));
  {
    // Each capture lives only in its own block, so the lines compared come from that one call.
    test::LogCapture log;
    EXPECT_EQ(ReadOverrideFile(dir / "four", 3), std::nullopt);
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"error mods: " + (dir / "four").string() +
                                                         " is 4 bytes, more than the 3 an override may have; the "
                                                         "game's own file is used"});
  }
  // A sparse file one byte over the real limit: refused before any read.
  {
    std::ofstream(dir / "big").put('x');
    // Growing the file sets its length without writing the bytes. The limit is 1073741824, which
    // is 1024 * 1024 * 1024, and one byte more must be refused.
    std::filesystem::resize_file(dir / "big", kMaxOverrideBytes + 1);
    test::LogCapture log;
    EXPECT_EQ(ReadOverrideFile(dir / "big"), std::nullopt);
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"error mods: " + (dir / "big").string() +
                                                         " is 1073741825 bytes, more than the 1073741824 an override "
                                                         "may have; the game's own file is used"});
  }
  test::LogCapture log;
  // A missing file and a folder give no result and no log line; only a file that is too large is
  // reported.
  EXPECT_EQ(ReadOverrideFile(dir / "missing"), std::nullopt);
  EXPECT_EQ(ReadOverrideFile(dir.path()), std::nullopt);  // a folder
  EXPECT_TRUE(log.LevelLines().empty());
}

// The registry is process-wide and never forgets, so its tests run in this
// order within one program: the lock-free path first.
TEST(Registry, NoLockUntilTheFirstRegistrationThenLoweredPathsAnswerWithoutASet) {
  ASSERT_EQ(CurrentModSet(), nullptr);
  // The count is compared with this starting value and not with zero. Look-ups made before
  // anything is registered must leave it unchanged, through the free function and through
  // ModOverrides() alike.
  const std::uint64_t before = RegistryLockCount();
  for (const char* path : {"/Assets/qorv/gen/t.png", "as/x", ""}) EXPECT_EQ(FindOverride(path), std::nullopt);
  EXPECT_EQ(RegistryLockCount(), before);
  EXPECT_EQ(ModOverrides().FindOverride("/Assets/qorv/gen/t.png"), std::nullopt);
  EXPECT_EQ(RegistryLockCount(), before);

  RegisterOverride("/Assets/qorv/gen/t.png", B("first"));
  // Registered paths are compared after lower-casing only. Unlike index keys they keep their
  // prefix and slashes, so the "as/" and backslash spellings below find nothing.
  EXPECT_EQ(FindOverride("/ASSETS/QORV/GEN/T.PNG"), B("first"));
  EXPECT_EQ(FindOverride("as/qorv/gen/t.png"), std::nullopt);
  EXPECT_EQ(FindOverride("/Assets/qorv/gen\\t.png"), std::nullopt);
  // Registering the same path again, letter case aside, replaces the earlier bytes.
  RegisterOverride("/assets/QORV/gen/t.png", B("second"));
  EXPECT_EQ(ModOverrides().FindOverride("/Assets/qorv/gen/t.png"), B("second"));
  EXPECT_GT(RegistryLockCount(), before);
}

TEST(Registry, RegisteredFileComesBeforeTheModsFile) {
  ScratchDir dir;
  WriteFileText(dir / "m" / "assets" / "qorv" / "r.bin", "mod");
  const auto set = LoadModSet(dir.path(), {}, nullptr);
  SetCurrentModSet(set.get());
  EXPECT_EQ(FindOverride("/Assets/qorv/r.bin"), B("mod"));
  RegisterOverride("/Assets/qorv/r.bin", B("registered"));
  EXPECT_EQ(FindOverride("/Assets/qorv/r.bin"), B("registered"));
  EXPECT_EQ(FindOverride("as/qorv/r.bin"), B("mod"));  // another spelling: the index answers
  // This test has no fixture to clean up after it, so the pointer is cleared before the local set
  // goes away.
  SetCurrentModSet(nullptr);
}

// The first source file to claim a generated path keeps it, and claiming again from the same
// source succeeds. Ownership is per path: lamp.glb holds the c0 image and lamp.gltf the c1 image,
// and each is refused the other's. This keeps two models with the same base name from overwriting
// each other's images.
TEST(Registry, AGeneratedPathStaysItsFirstOwners) {
  EXPECT_TRUE(ClaimGeneratedPath("/Assets/qorv/gen/lamp_c0.png", "/Assets/qorv/gen/lamp.glb"));
  EXPECT_TRUE(ClaimGeneratedPath("/Assets/qorv/gen/lamp_c0.png", "/Assets/qorv/gen/lamp.glb"));  // again
  EXPECT_TRUE(ClaimGeneratedPath("/ASSETS/qorv/gen/Lamp_c0.png", "/Assets/QORV/gen/lamp.GLB"));  // letter case aside
  EXPECT_FALSE(ClaimGeneratedPath("/Assets/qorv/gen/lamp_c0.png", "/Assets/qorv/gen/lamp.gltf"));
  EXPECT_TRUE(ClaimGeneratedPath("/Assets/qorv/gen/lamp_c1.png", "/Assets/qorv/gen/lamp.gltf"));
  EXPECT_FALSE(ClaimGeneratedPath("/Assets/qorv/gen/lamp_c1.png", "/Assets/qorv/gen/lamp.glb"));
}

TEST(Registry, EightThreadsAskWhileOneRegisters) {
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // The writer cycles through eight paths and always registers the same 64 bytes of value 7, so a
  // reader has only two right answers: nothing yet, or exactly those bytes.
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i)
      RegisterOverride("/Assets/qorv/gen/race" + std::to_string(i % 8) + ".png", std::vector<std::uint8_t>(64, 7));
  });
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, since the loop changes its own variable while the
    // threads run. It also shifts the starting path: thread 3 begins with race3, thread 7 with
    // race7.
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kRounds; ++i) {
        const auto bytes = FindOverride("/Assets/qorv/gen/RACE" + std::to_string((t + i) % 8) + ".png");
        // No result is fine here, as the path may not be registered yet. Only bytes that differ,
        // such as a half-replaced entry, count as wrong.
        if (bytes && *bytes != std::vector<std::uint8_t>(64, 7)) ++wrong;
      }
    });
  }
  // Joining must come before the counter is read and before the vector is destroyed, because
  // destroying a thread that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The writer has finished its 200 rounds by now, so every one of the eight paths is registered
  // and an empty answer would be an error.
  EXPECT_EQ(FindOverride("/assets/qorv/gen/race7.png"), std::vector<std::uint8_t>(64, 7));
}

}  // namespace
}  // namespace hv::mods
