/*
 * Writes small synthetic game folders to disk and checks how Vfs mounts them, finds a path in them
 * and caches packages. TestGame puts one path in a package and in chunk1.psarc with different
 * text, and a test adds a third copy as a mod, so the bytes a read returns tell which source
 * answered. MountGame damages a written folder and checks the result together with the log, while
 * the MountedGame tests start from a good mount. Order matters in the package tests: a package's
 * files are found from LoadPackage until ForgetPackage. The last tests share one Vfs among threads
 * and decode a model from overrides alone.
 */
#include "vfs/vfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "formats/model/fmdl.h"
#include "formats/pathcode/path_code.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_model.h"
#include "vfs/core_packages.h"

namespace hv {
namespace {

using test::Bytes;

constexpr const char* kStagePackage = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";
constexpr const char* kShared = "/Assets/qorv/level/promotion/hv_2014/hallway/shared.lua";

// The default synthetic game plus a file that lives both in a package and
// loose in the psarc, and one texture.
test::SyntheticGame TestGame() {
  test::SyntheticGame game = test::DefaultSyntheticGame();
  // The package copy goes into a package the default game already has. Were kStagePackage absent
  // from it, the loop would add nothing and the reads that expect "from package" would fail.
  for (auto& package : game.packages) {
    if (package.path == kStagePackage) package.files.push_back({kShared, test::ToBytes("from package")});
  }
  game.archiveFiles.push_back({kShared, test::ToBytes("from psarc")});
  // The layout has to stay the last archive file added, because MainArchiveNamesAndEntries expects
  // its name at the end of the archive's list.
  game.archiveFiles.push_back({"/Assets/qorv/ui/title.uif", test::ToBytes("title layout")});
  game.textures.push_back({"/Assets/qorv/ui/title.ftex", test::ToBytes("title texture")});
  return game;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, so the
// calling test runs on and its own mount assertion has to stop it.
void WriteGame(const test::SyntheticGame& game, const std::filesystem::path& folder) {
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(game, folder, &error)) << error;
}

TEST(Vfs, EmptyFileSystemFindsNothing) {
  Vfs vfs;
  EXPECT_FALSE(vfs.Read("/Assets/qorv/ui/title.uif"));
  EXPECT_EQ(vfs.MainArchive(), nullptr);
  EXPECT_EQ(vfs.TextureArchive(), nullptr);
  // With nothing mounted each core package counts as missing, which gives the full 12; the count
  // after a complete mount is checked further down.
  EXPECT_EQ(CountMissingCorePackages(vfs), 12);
  std::vector<std::shared_ptr<ZelkPackage>> packages;
  vfs.ListPackages(packages);
  EXPECT_TRUE(packages.empty());
}

// One row of the mount table: damage turns a good folder into the case's input, and mounts is the
// result expected of MountGame and of both archives.
struct MountCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> damage;  // applied to a good game folder
  bool mounts;
  const char* message;  // expected in the log; {} (or {0}) stands for the folder, {1} for the textures
};

class MountGame : public testing::TestWithParam<MountCase> {};

TEST_P(MountGame, ResultAndMessage) {
  test::LogCapture log;
  test::ScratchDir dir;
  const auto folder = dir / "CUSA58203";
  WriteGame(TestGame(), folder);
  GetParam().damage(folder);
  // Another game folder is mounted first: a failed mount leaves no archive,
  // not even those mounted before.
  WriteGame(TestGame(), dir / "before");
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir / "before"));
  // The mount has one outcome for both archives: with texture.qar gone, the intact chunk1.psarc
  // must not stay mounted either, so the checks below compare everything with the same flag.
  EXPECT_EQ(vfs.MountGame(folder), GetParam().mounts);
  EXPECT_EQ(vfs.MainArchive() != nullptr, GetParam().mounts);
  EXPECT_EQ(vfs.TextureArchive() != nullptr, GetParam().mounts);
  EXPECT_EQ(vfs.Read("/Assets/qorv/ui/title.uif").has_value(), GetParam().mounts);
  EXPECT_EQ(vfs.Read("/Assets/qorv/ui/title.ftex").has_value(), GetParam().mounts);
  // The pattern comes from the table at run time, hence fmt::runtime. Arguments a pattern does not
  // name are ignored, so the failure messages can leave the texture count out. One pattern must
  // not mix {} with {0}, which fmt refuses.
  const std::string expected =
      fmt::format(fmt::runtime(GetParam().message), folder.string(), TestGame().textures.size());
  // The log also holds what the mount of "before" wrote. The expected text carries the path of the
  // second folder, so the first mount cannot satisfy the check.
  EXPECT_TRUE(log.Contains(expected)) << "expected: " << expected << "\nlog:\n" << log.Text();
}

void Truncate(const std::filesystem::path& file, std::uintmax_t size) { std::filesystem::resize_file(file, size); }

// Overwrites one byte counted from the end, where 1 is the last byte; fromEnd must lie between 1
// and the file's size. The footer case passes 36 - 22 = 14, which is byte 22 of a 36-byte footer
// that ends the file.
void Patch(const std::filesystem::path& file, std::size_t fromEnd, std::uint8_t value) {
  Bytes bytes = test::ReadFileBytes(file);
  bytes[bytes.size() - fromEnd] = value;
  test::WriteFileBytes(file, bytes);
}

// Case names become part of the test names, so they must be unique and hold only letters and
// digits. A missing psarc and a folder of that name share one message, while a file with the wrong
// content gets a message of its own. The truncated QAR keeps 35 bytes, one fewer than its footer
// needs, to test the edge of the length check.
INSTANTIATE_TEST_SUITE_P(
    Cases, MountGame,
    testing::Values(
        MountCase{"Good", [](const auto&) {}, true, "vfs: mounted {0}/texture.qar ({1} files)"},
        MountCase{"MissingTextureQar", [](const auto& f) { std::filesystem::remove(f / "texture.qar"); }, false,
                  "vfs: {}/texture.qar missing or unreadable"},
        MountCase{"MissingPsarc", [](const auto& f) { std::filesystem::remove(f / "chunk1.psarc"); }, false,
                  "vfs: {}/chunk1.psarc missing or unreadable"},
        MountCase{"PsarcIsAFolder",
                  [](const auto& f) {
                    // The file has to go first, since a directory cannot be created under a name
                    // that a file still holds.
                    std::filesystem::remove(f / "chunk1.psarc");
                    std::filesystem::create_directory(f / "chunk1.psarc");
                  },
                  false, "vfs: {}/chunk1.psarc missing or unreadable"},
        MountCase{
            "PsarcWithoutMagic", [](const auto& f) { test::WriteFileText(f / "chunk1.psarc", "PK\3\4 not psarc"); },
            false,
            "vfs: {}/chunk1.psarc has no \"PSAR\" magic, so it is not a psarc archive, game dir must be the extracted "
            "CUSA58203 folder"},
        MountCase{
            "QarShorterThanFooter", [](const auto& f) { Truncate(f / "texture.qar", 35); }, false,
            "vfs: {}/texture.qar is shorter than its 36-byte QAR footer (35 bytes), game dir must be the extracted "
            "CUSA58203 folder"},
        MountCase{"QarWrongFooterMark", [](const auto& f) { Patch(f / "texture.qar", 36 - 22, 'Q'); }, false,
                  "vfs: {}/texture.qar has no QAR footer mark"}),
    [](const auto& info) { return info.param.name; });

// Members are destroyed in reverse order, so vfs_ goes before the scratch folder it was mounted
// from. Keep dir_ declared first.
class MountedGame : public testing::Test {
 protected:
  void SetUp() override {
    WriteGame(TestGame(), dir_.path());
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use vfs_ without
    // checking the mount again.
    ASSERT_TRUE(vfs_.MountGame(dir_.path()));
  }
  test::ScratchDir dir_;
  Vfs vfs_;
};

// All three sources hold kShared at the start. The test then takes them away from the strongest
// down, and each read must fall through to the next: mod, package, psarc.
TEST_F(MountedGame, ReadPrecedenceOverridePackageArchive) {
  auto overrides = std::make_shared<test::FakeOverrides>();
  overrides->Set(kShared, test::ToBytes("from mod"));
  vfs_.SetOverrides(overrides);
  ASSERT_TRUE(vfs_.LoadPackage(kStagePackage));
  EXPECT_EQ(vfs_.Read(kShared), test::ToBytes("from mod"));

  vfs_.SetOverrides(nullptr);
  EXPECT_EQ(vfs_.Read(kShared), test::ToBytes("from package"));
  // The archive spelling, with "as/" in place of "/Assets/", must find the package's copy too and
  // not go straight to the psarc, which lists its names in that form.
  EXPECT_EQ(vfs_.Read("as/qorv/level/promotion/hv_2014/hallway/shared.lua"), test::ToBytes("from package"));

  vfs_.ForgetPackage(kStagePackage);
  EXPECT_EQ(vfs_.Read(kShared), test::ToBytes("from psarc"));
  EXPECT_FALSE(vfs_.Read("/Assets/qorv/level/absent.lua"));
  EXPECT_FALSE(vfs_.Read("pack:absent.png"));
}

TEST_F(MountedGame, TextureArchiveByPathCode) {
  const Bytes texture = test::ToBytes("title texture");
  // The texture archive is asked by the 64-bit code of the path, not by its text. The next reads
  // go through Vfs, which has to reach the same entry from the plain path and from one with
  // backslashes.
  EXPECT_EQ(vfs_.TextureArchive()->Read(PathCode64("/Assets/qorv/ui/title.ftex")), texture);
  EXPECT_EQ(vfs_.Read("/Assets/qorv/ui/title.ftex"), texture);
  EXPECT_EQ(vfs_.Read("\\Assets\\qorv\\ui\\title.ftex"), texture);
  // One more letter in the extension is another path, and it must not match the .ftex entry.
  EXPECT_FALSE(vfs_.Read("/Assets/qorv/ui/title.ftexs"));
}

TEST_F(MountedGame, MainArchiveNamesAndEntries) {
  const PsarcArchive* archive = vfs_.MainArchive();
  ASSERT_NE(archive, nullptr);
  const auto& names = archive->Names();
  // The manifest, then every package and loose file of the synthetic game
  // (the core packages among them) and the test's two archive files.
  const test::SyntheticGame game = TestGame();
  ASSERT_EQ(names.size(), 1 + game.packages.size() + game.archiveFiles.size());
  EXPECT_GE(game.packages.size(), kCorePackagePaths.size());
  EXPECT_EQ(names[0], "");
  EXPECT_EQ(names[1], "as/qorv/level/common/resident.fpk");
  // Names are listed in the archive spelling although the files were added under "/Assets/" paths;
  // the lookups below still accept the long form.
  EXPECT_EQ(names.back(), "as/qorv/ui/title.uif");
  EXPECT_TRUE(archive->Contains("/Assets/qorv/ui/title.uif"));
  EXPECT_EQ(archive->Read("/Assets/qorv/ui/title.uif"), test::ToBytes("title layout"));
}

TEST_F(MountedGame, LoadPackageKeepsOnePackagePerPath) {
  test::LogCapture log;
  // Watches the package's lifetime without extending it. The inner scope ends the strong pointer
  // first, so what keeps the package alive afterwards can only be the cache.
  std::weak_ptr<ZelkPackage> weak;
  {
    auto first = vfs_.LoadPackage(kStagePackage);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Tag(), "fpk");
    EXPECT_EQ(vfs_.LoadPackage(kStagePackage), first);
    // Other spellings of the same path are the same package.
    EXPECT_EQ(vfs_.LoadPackage("as/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk"), first);
    weak = first;
  }
  // The caller dropped its pointer: the cache keeps the package and its files.
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(vfs_.Read(kShared), test::ToBytes("from package"));

  vfs_.ForgetPackage(kStagePackage);
  // The cache held the last reference, so forgetting the package frees it at once. A second owner
  // left somewhere inside Vfs would show up here.
  EXPECT_TRUE(weak.expired());
  vfs_.ForgetPackage(kStagePackage);  // not loaded: no effect

  EXPECT_FALSE(vfs_.LoadPackage("/Assets/qorv/level/none.fpk"));
  EXPECT_TRUE(log.Contains("vfs: package /Assets/qorv/level/none.fpk not found")) << log.Text();
  // A file that is no package.
  EXPECT_FALSE(vfs_.LoadPackage("/Assets/qorv/ui/title.uif"));
  // A file that exists but does not parse logs two lines, first the reason and then the same "not
  // found" line that an absent package gets.
  EXPECT_TRUE(log.Contains("vfs: /Assets/qorv/ui/title.uif has no \"ZPKG\" magic")) << log.Text();
  EXPECT_TRUE(log.Contains("vfs: package /Assets/qorv/ui/title.uif not found")) << log.Text();
}

TEST_F(MountedGame, PackageFromAModAndPackagesInLoadOrder) {
  auto overrides = std::make_shared<test::FakeOverrides>();
  test::FpkWriter modPackage;
  modPackage.Add("/Assets/qorv/mod/new.lua", test::ToBytes("mod script"));
  modPackage.Add("/Assets/qorv/mod/replaced.lua", test::ToBytes("package copy"));
  // The package exists only as an override, so LoadPackage must fetch the image itself through the
  // mod layer, not just the files inside it.
  overrides->Set("/Assets/qorv/mod/mod.fpk", modPackage.Build());
  overrides->Set("/Assets/qorv/mod/replaced.lua", test::ToBytes("mod copy"));
  vfs_.SetOverrides(overrides);

  auto mod = vfs_.LoadPackage("/Assets/qorv/mod/mod.fpk");
  ASSERT_TRUE(mod);
  EXPECT_EQ(vfs_.Read("/Assets/qorv/mod/new.lua"), test::ToBytes("mod script"));
  // The package's own ReadEntry asks for replacements too.
  EXPECT_EQ(mod->ReadEntry("/Assets/qorv/mod/replaced.lua"), test::ToBytes("mod copy"));

  auto resident = vfs_.LoadPackage(kCorePackagePaths[0]);
  auto stage = vfs_.LoadPackage(kStagePackage);
  std::vector<std::shared_ptr<ZelkPackage>> packages;
  vfs_.ListPackages(packages);
  // The list follows load order, not path order or where a package came from: the mod's package
  // was loaded first and stays first.
  EXPECT_EQ(packages, (std::vector<std::shared_ptr<ZelkPackage>>{mod, resident, stage}));
  vfs_.ForgetPackage(kCorePackagePaths[0]);
  // The vector still holds three packages from the call before. Two are expected now, so
  // ListPackages replaces the contents instead of appending, and removing the middle one keeps the
  // order of the others.
  vfs_.ListPackages(packages);
  EXPECT_EQ(packages, (std::vector<std::shared_ptr<ZelkPackage>>{mod, stage}));
}

TEST(Vfs, CountMissingCorePackages) {
  test::ScratchDir dir;
  test::SyntheticGame game = test::DefaultSyntheticGame();
  WriteGame(game, dir / "complete");
  Vfs complete;
  ASSERT_TRUE(complete.MountGame(dir / "complete"));
  EXPECT_EQ(CountMissingCorePackages(complete), 0);

  // Two packages gone; the synthetic game's resident.fpkd stays, a file of
  // another name that only resembles one.
  std::erase_if(game.packages,
                [](const auto& p) { return p.path == kCorePackagePaths[0] || p.path == kCorePackagePaths[11]; });
  WriteGame(game, dir / "partial");
  Vfs partial;
  ASSERT_TRUE(partial.MountGame(dir / "partial"));
  // The same game was complete above, so the two erased packages alone account for the count.
  EXPECT_EQ(CountMissingCorePackages(partial), 2);
}

TEST_F(MountedGame, ConcurrentReadsFromEightThreads) {
  // Expected bytes of every source, read once on this thread.
  const std::vector<std::string> paths = {kShared, "/Assets/qorv/ui/title.uif", "/Assets/qorv/ui/title.ftex",
                                          std::string(kCorePackagePaths[3])};
  std::vector<Bytes> expected;
  // Runs before a package is loaded, so expected[0] is the psarc's copy of kShared. The package's
  // copy is kept apart in packaged, because a reader may meet either.
  for (const auto& p : paths) expected.push_back(*vfs_.Read(p));
  const Bytes packaged = test::ToBytes("from package");

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread starts at another path and steps through the four: thread 3 reads paths 3,
        // 0, 1, 2 and so on.
        const std::size_t k = static_cast<std::size_t>(t + i) % paths.size();
        // Threads 0 and 4 load and forget; the other six only read.
        if (t % 4 == 0) {
          // Loaders and forgetters race the readers on the package cache.
          auto package = vfs_.LoadPackage(kStagePackage);
          // The shared_ptr keeps this package usable even when the other loader forgets it between
          // the two calls.
          if (!package || package->ReadEntry(kShared) != packaged) ++failures;
          if (i % 10 == 0) vfs_.ForgetPackage(kStagePackage);
          std::vector<std::shared_ptr<ZelkPackage>> snapshot;
          vfs_.ListPackages(snapshot);
          continue;
        }
        auto bytes = vfs_.Read(paths[k]);
        // The shared file comes from the package or the psarc, depending on
        // whether the stage package is loaded at this instant.
        const bool ok = bytes && (*bytes == expected[k] || (k == 0 && *bytes == packaged));
        if (!ok) ++failures;
      }
    });
  }
  // The threads use this function's locals by reference, so they must end before it returns, and
  // the failure count is final only after the last join.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// Nothing is mounted here: the model comes from the overrides alone. A three-byte file and an
// absent path must both make LoadModel return false.
TEST(Vfs, LoadModelDecodesTheFileAndRefusesOthers) {
  Vfs vfs;
  auto overrides = std::make_shared<test::FakeOverrides>();
  overrides->Set(test::kSyntheticModelPath, test::SyntheticSkinnedModel());
  overrides->Set("/Assets/bad.fmdl", {1, 2, 3});
  vfs.SetOverrides(overrides);
  FmdlModel model;
  ASSERT_TRUE(vfs.LoadModel(test::kSyntheticModelPath, model));
  EXPECT_EQ(model.meshes.size(), 3u);
  FmdlModel other;
  EXPECT_FALSE(vfs.LoadModel("/Assets/bad.fmdl", other));
  EXPECT_FALSE(vfs.LoadModel("/Assets/missing.fmdl", other));
}

}  // namespace
}  // namespace hv
