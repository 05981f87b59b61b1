// The street's glowing materials on a full material table: 16,384 records of
// a texture manager on the fake device, 400 of them glowing, the rest plain.
// BM_FirstDimming scans the whole table and rewrites the 400 (the first tick
// of an outage): at most 3x BM_Reference_CopyTable, one pass copying every
// record of the table. BM_SteadyDimming is a dimmed street whose level and
// tint did not move (every later tick of the outage): at most 1 % of the
// same pass. Each checks what it leaves: the dimmed glow of every glowing
// record, the plain ones as they were, the copy equal to the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "core/log.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/survival_night.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"
#include "support/survival/night_street.h"

namespace {

using hv::MaterialRecord;
using hv::TextureManager;

constexpr std::uint32_t kGlowing = 400;
constexpr float kDark = 0.02f;

struct Table {
  hv::test::NightStreet street;
  hv::game::SurvivalNight& night = street.Night();
  hv::test::FakeDevice device;
  TextureManager textures;
  std::vector<MaterialRecord> undimmed;  // the table before any dimming
  std::vector<std::uint32_t> glowing;
  bool ready = false;
  Table() {
    hv::SetLogSilenced(true);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    if (!textures.Init(&device)) return;
    const std::uint32_t size = TextureManager::kMaxMaterials;
    const std::uint32_t every = (size - textures.MaterialsInUse()) / kGlowing;
    for (std::uint32_t i = textures.MaterialsInUse(); i < size; ++i) {
      MaterialRecord r;
      r.baseTexture = i % 97;
      r.color = {0.5f, 0.4f, 0.3f, 1.0f};
      if (glowing.size() < kGlowing && i % every == 0) {
        r.shadingKind = 1;
        r.selfIntensity = 4.0f + static_cast<float>(i % 7);
      }
      const std::uint32_t at = textures.AddMaterial(r);
      if (r.shadingKind == 1) glowing.push_back(at);
    }
    undimmed = textures.Materials();
    night.blackoutClock = 3.0f;  // the outage's dark
    ready = textures.MaterialsInUse() == size && glowing.size() == kGlowing;
  }
  // The table as the street left it: the glowing records dimmed, the rest kept.
  bool Dimmed() const {
    const std::vector<MaterialRecord>& now = textures.Materials();
    if (now.size() != undimmed.size()) return false;
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < now.size(); ++i) {
      if (next < glowing.size() && glowing[next] == i) {
        ++next;
        if (now[i].selfIntensity != undimmed[i].selfIntensity * kDark) return false;
      } else if (std::memcmp(&now[i], &undimmed[i], sizeof(MaterialRecord)) != 0) {
        return false;
      }
    }
    return next == glowing.size();
  }
  // The glowing records back as they were, for a first dimming again.
  void Undim() {
    for (const std::uint32_t i : glowing) textures.SetMaterial(i, undimmed[i]);
  }
};

Table& Shared() {
  static Table t;
  return t;
}

void BM_FirstDimming(benchmark::State& state) {
  Table& t = Shared();
  if (!t.ready) {
    state.SkipWithError("the table was not built");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    t.Undim();
    auto lamps =
        std::make_unique<hv::game::StreetLamps>(t.night, t.night.boss, t.night.litFlares, t.night, t.night.tickSteps);
    state.ResumeTiming();
    lamps->DimMaterials(&t.textures, -1, kDark, glm::vec3(1.0f));
    state.PauseTiming();
    if (lamps->GlowSaves().size() != kGlowing || !t.Dimmed()) {
      state.SkipWithError("the first dimming left another table");
      return;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstDimming);

void BM_SteadyDimming(benchmark::State& state) {
  Table& t = Shared();
  if (!t.ready) {
    state.SkipWithError("the table was not built");
    return;
  }
  t.Undim();
  hv::game::StreetLamps lamps(t.night, t.night.boss, t.night.litFlares, t.night, t.night.tickSteps);
  lamps.DimMaterials(&t.textures, -1, kDark, glm::vec3(1.0f));
  if (lamps.GlowSaves().size() != kGlowing || !t.Dimmed()) {
    state.SkipWithError("the first dimming left another table");
    return;
  }
  for (auto _ : state) {
    lamps.DimMaterials(&t.textures, -1, kDark + 0.0004f, glm::vec3(1.0f));
    benchmark::DoNotOptimize(lamps.LastGlowLevel());
  }
  if (lamps.GlowScanned() != t.textures.MaterialsInUse() || !t.Dimmed())
    state.SkipWithError("a steady street rewrote its table");
}
BENCHMARK(BM_SteadyDimming);

void BM_Reference_CopyTable(benchmark::State& state) {
  Table& t = Shared();
  if (!t.ready) {
    state.SkipWithError("the table was not built");
    return;
  }
  const std::vector<MaterialRecord>& table = t.textures.Materials();
  std::vector<MaterialRecord> copy(table.size());
  for (auto _ : state) {
    std::memcpy(static_cast<void*>(copy.data()), table.data(), table.size() * sizeof(MaterialRecord));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  if (std::memcmp(copy.data(), table.data(), table.size() * sizeof(MaterialRecord)) != 0)
    state.SkipWithError("the copy differs from the table");
}
BENCHMARK(BM_Reference_CopyTable);

}  // namespace
