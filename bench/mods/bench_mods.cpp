// The question every reader of game files asks first, beside the read it
// precedes, measured in the same run:
//  - reference: Vfs::Read of a 64 KiB file of the mounted synthetic game
//    (stored in chunk1.psarc, in the page cache after the first read);
//  - FindOverride with no mod set current and nothing registered;
//  - FindOverride missing against a current set of 10,000 indexed files.
// Read as ratios to the reference. Every timed call's result is checked.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/scratch_folder.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace {

constexpr const char* kPath = "/Assets/qorv/bench/read64k.bin";

struct GameFixture {
  hv::bench::ScratchFolder scratch{"hv-bench-mods"};
  std::filesystem::path dir = scratch / "game";
  hv::Vfs vfs;
  bool ok = false;
  GameFixture() {
    hv::test::SyntheticGame game = hv::test::DefaultSyntheticGame();
    game.archiveFiles.push_back({kPath, hv::test::Bytes(64 << 10, 0x5a)});
    ok = hv::test::WriteSyntheticGame(game, dir, nullptr) && vfs.MountGame(dir);
  }
};

GameFixture& Game() {
  static GameFixture fixture;
  return fixture;
}

void BM_VfsRead64K(benchmark::State& state) {
  GameFixture& g = Game();
  if (!g.ok) {
    state.SkipWithError("the synthetic game could not be written or mounted");
    return;
  }
  for (auto _ : state) {
    const auto bytes = g.vfs.Read(kPath);
    if (!bytes || bytes->size() != (64u << 10)) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_VfsRead64K);

void BM_FindOverrideNoSetNothingRegistered(benchmark::State& state) {
  hv::mods::SetCurrentModSet(nullptr);
  for (auto _ : state) {
    const auto bytes = hv::mods::FindOverride(kPath);
    if (bytes) {
      state.SkipWithError("a replacement appeared");
      return;
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_FindOverrideNoSetNothingRegistered);

void BM_FindOverrideMissAmong10000(benchmark::State& state) {
  hv::mods::ModSet set;
  set.mods.push_back({.folderName = "m"});
  for (int i = 0; i < 10000; ++i)
    set.fileIndex["qorv/chara/p" + std::to_string(i) + "/model.fmdl"] = {"/nowhere", 0};
  hv::mods::SetCurrentModSet(&set);
  for (auto _ : state) {
    const auto bytes = hv::mods::FindOverride(kPath);
    if (bytes) {
      state.SkipWithError("a replacement appeared");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  hv::mods::SetCurrentModSet(nullptr);
}
BENCHMARK(BM_FindOverrideMissAmong10000);

}  // namespace
