// The night's effect quads for a busy frame: six burning flares, 4,096 bits
// (200 of them blood mist, the rest casings the step passes over) and 36
// standing enemies. BM_AddEffectQuads makes the shadow, mist and glow groups
// into a list kept from frame to frame: at most 2x BM_Reference_FixedQuads,
// which writes the same number of quads of fixed values into such a list.
// Each checks the quads and groups it leaves.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/log.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/quads/survival_quads.h"
#include "game/survival/survival_frame_parts.h"
#include "game/survival/survival_night.h"
#include "render/effects/render_list.h"
#include "render/scene/camera.h"
#include "support/survival/night_street.h"

namespace {

using hv::game::SurvivalNight;

constexpr std::size_t kBits = 4096, kMist = 200, kFlares = 6, kEnemies = 36;
// 8 cars and 36 enemies; 24 puffs a flare and the mist; 3 glows a flare.
constexpr std::size_t kQuads = 8 + kEnemies + kFlares * 24 + kMist + kFlares * 3;

struct Frame {
  hv::test::NightStreet street;
  SurvivalNight& night = street.Night();
  hv::Camera camera;
  hv::vfx::RenderList list;
  Frame() {
    hv::SetLogSilenced(true);
    night.active = true;
    night.armory.effect_textures = {11, 12, 13, 14};
    night.clock = 12.0f;
    for (std::size_t i = 0; i < kFlares; ++i) {
      hv::game::Flare flare;
      flare.id = static_cast<std::int32_t>(i + 1);
      flare.position = {static_cast<float>(i) - 3.0f, 0.015f, 50.0f};
      flare.age = 5.0f + static_cast<float>(i);
      night.litFlares.Place(flare);
    }
    for (std::size_t i = 0; i < kBits; ++i) {
      hv::game::Bit& bit = night.bits.emplace_back();
      bit.kind = i % (kBits / kMist) == 0 && i / (kBits / kMist) < kMist ? 5 : 0;
      bit.position = {0.01f * static_cast<float>(i % 300), 1.0f, 48.0f};
      bit.velocity = {0.5f, 0.3f * static_cast<float>(i % 5), 0.0f};
      bit.spin = {1.0f, 0.0f, 0.0f};
      bit.age = 0.1f;
      bit.lifetime = 1.0f;
      bit.size = 0.3f;
    }
    for (std::size_t i = 0; i < kEnemies; ++i) {
      SurvivalNight::Enemy& e = night.enemies.emplace_back();
      e.kind = static_cast<std::uint8_t>(i % 6);
      e.position = {static_cast<float>(i % 6) - 3.0f, 0.0f, 40.0f + static_cast<float>(i / 6)};
      e.yaw = 0.1f * static_cast<float>(i);
      e.sink = 0.0f;
      e.state = 1;
    }
    camera.position = {0.0f, 1.6f, 60.0f};
    list.quads.reserve(kQuads);
    list.groups.reserve(4);
  }
};

Frame& Shared() {
  static Frame f;
  return f;
}

void BM_AddEffectQuads(benchmark::State& state) {
  Frame& f = Shared();
  const hv::game::SurvivalQuads quads(hv::game::QuadsPartsOf(f.night));
  for (auto _ : state) {
    f.list.quads.clear();
    f.list.groups.clear();
    quads.AddEffectQuads(f.list, f.camera);
    benchmark::DoNotOptimize(f.list.quads.data());
    if (f.list.quads.size() != kQuads || f.list.groups.size() != 3) {
      state.SkipWithError("the step made other quads");
      return;
    }
  }
}
BENCHMARK(BM_AddEffectQuads);

void BM_Reference_FixedQuads(benchmark::State& state) {
  Frame& f = Shared();
  for (auto _ : state) {
    f.list.quads.clear();
    f.list.groups.clear();
    for (std::size_t i = 0; i < kQuads; ++i) {
      hv::vfx::Quad& q = f.list.quads.emplace_back();
      for (int k = 0; k < 4; ++k) q.corners[k] = {static_cast<float>(k), 1.0f, 2.0f, 1.0f};
      q.uv[1] = q.uv[3] = {1.0f, 1.0f};
      q.colour = {0.0f, 0.0f, 0.0f, 0.5f};
      q.softFactor = 50.0f;
      q.texture = 13;
      q.flags = 1;
    }
    for (std::uint8_t kind : {3, 0, 1}) f.list.groups.push_back({0, kind, 0, 1, 0.0f});
    benchmark::DoNotOptimize(f.list.quads.data());
    if (f.list.quads.size() != kQuads) {
      state.SkipWithError("the reference made other quads");
      return;
    }
  }
}
BENCHMARK(BM_Reference_FixedQuads);

}  // namespace
