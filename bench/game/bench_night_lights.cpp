// One view's night lights on the tests' night street with every light on: a
// shot's muzzle flash, an animated skin, the burst, the player under a lamp,
// 20 burning flares (six of them lit), a flare being struck, 200 pickups
// strewn along the street (eight of them lit) and the body seen in part. BM_AddNightLights is at
// most 2x BM_Reference_AppendLights, which appends the same number of light
// records by copy and makes one pass over the pickups' and flares'
// distances. Each checks the lights it appended.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/lights/survival_night_lights.h"
#include "game/survival/survival_frame_parts.h"
#include "game/survival/survival_night.h"
#include "render/scene/scene_lighting.h"
#include "support/survival/night_street.h"

namespace {

using hv::game::SurvivalNight;
using hv::game::SurvivalNightLights;

struct Street {
  hv::test::NightStreet street;
  SurvivalNight& night = street.Night();
  std::size_t lightCount = 0;
  Street() {
    hv::SetLogSilenced(true);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    night.tasks.task = hv::game::SurvivalTask{};
    night.pickups.clear();
    night.litFlares.Clear();
    const hv::game::StreetLamp& lamp = hv::game::StreetLamps::kLamps[0];
    const glm::vec3 feet{lamp.x, 0.0f, lamp.z};
    street.game.player->Warp(feet, 0.0f);
    night.weapon = 1;
    street.game.survivalProfile.skins |= std::uint64_t{1} << 55;
    street.game.survivalProfile.wskins[1] = 55;
    night.muzzleFlashTime = 0.04f;
    night.burstFlash = 0.3f;
    night.flareTimer = 0.3f;
    night.flareHandLightOn = true;
    night.flareHandLight = feet + glm::vec3(0.3f, 1.3f, 0.0f);
    street.game.third.weight = 0.5f;
    for (std::int32_t i = 0; i < 20; ++i) {
      hv::game::Flare f;
      f.id = 500 + i;
      f.position = feet + glm::vec3(0.7f * static_cast<float>(i % 5) - 1.4f, 0.015f, 2.0f + 0.9f * static_cast<float>(i));
      f.age = 3.0f + 0.1f * static_cast<float>(i);
      night.litFlares.Place(f);
    }
    // Strewn along the street as drops fall, from the survival generator.
    std::uint32_t x = 7;
    const auto next = [&x] {
      x = x * 1664525u + 1013904223u;
      return static_cast<float>(x >> 8) / 16777216.0f;
    };
    for (std::int32_t i = 0; i < 200; ++i) {
      hv::game::Pickup p;
      p.id = static_cast<std::uint32_t>(i);
      p.position = feet + glm::vec3(12.0f * next() - 6.0f, 0.1f, 60.0f * next() - 30.0f);
      night.pickups.push_back(p);
    }
    hv::SceneLighting lighting;
    SurvivalNightLights::Add(hv::game::LightsPartsOf(night), lighting);
    lightCount = lighting.lights.size();
  }
};

Street& Shared() {
  static Street s;
  return s;
}

// The six flares' two lights and the eight pickups' lights among the rest.
bool EveryLightThere(const std::vector<hv::SceneLight>& lights, std::size_t want) {
  if (lights.size() != want) return false;
  std::size_t flares = 0, pickups = 0;
  for (const hv::SceneLight& l : lights) {
    const std::uint32_t low = static_cast<std::uint32_t>(l.tag);
    if ((l.tag >> 32) != 0x53555256u) continue;
    // Each of a flare's two lights has its own range of 2^28 tags.
    if (low >= SurvivalNightLights::kFlareLow &&
        low < SurvivalNightLights::kFlareHigh + (1u << SurvivalNightLights::kFlareIdBits)) {
      ++flares;
    }
    if (low >= SurvivalNightLights::kPickup && low < SurvivalNightLights::kPickup + 8) ++pickups;
  }
  return flares == 12 && pickups == 8;
}

void BM_AddNightLights(benchmark::State& state) {
  Street& s = Shared();
  hv::SceneLighting lighting;
  lighting.lights.reserve(64);
  const SurvivalNightLights::Parts parts = hv::game::LightsPartsOf(s.night);
  for (auto _ : state) {
    lighting.lights.clear();
    SurvivalNightLights::Add(parts, lighting);
    benchmark::DoNotOptimize(lighting.lights.data());
  }
  if (!EveryLightThere(lighting.lights, s.lightCount)) state.SkipWithError("the night's lights are not all there");
}
BENCHMARK(BM_AddNightLights);

void BM_Reference_AppendLights(benchmark::State& state) {
  Street& s = Shared();
  hv::SceneLighting lighting;
  lighting.lights.reserve(64);
  hv::SceneLight record;
  record.tag = 0x5355525600000010ull;
  const glm::vec3 feet = s.street.game.player->body.position;
  float sum = 0.0f;
  for (auto _ : state) {
    lighting.lights.clear();
    for (const hv::game::Pickup& p : s.night.pickups) sum += glm::dot(p.position - feet, p.position - feet);
    for (const hv::game::Flare& f : s.night.litFlares) sum += glm::dot(f.position - feet, f.position - feet);
    for (std::size_t i = 0; i < s.lightCount; ++i) lighting.lights.push_back(record);
    benchmark::DoNotOptimize(lighting.lights.data());
    benchmark::DoNotOptimize(sum);
  }
  if (lighting.lights.size() != s.lightCount || !(sum > 0.0f)) state.SkipWithError("the copies are not all there");
}
BENCHMARK(BM_Reference_AppendLights);

}  // namespace
