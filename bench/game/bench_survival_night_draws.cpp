// The night's whole draw list (AddNightDraws) over a crowded night: 36
// enemies with three wounds each, 4,096 pieces of debris, 48 decals, two
// phantoms, a lantern task and six thrown flares, beside copying the same
// number of draw records into a vector of the same capacity; read
// t(night draws)/t(copy), at most 1.5. Every timed call checks the number of
// items it appended. (Today about 1.7: writing the 4,305 records alone
// takes some 0.6 of the copy's time, the debris' matrices from their
// rotations some 0.2, the enemies' palettes and wounds most of the rest.)
// The street is the tests' night street; the models are bare meshes of our
// own (nothing here is drawn).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "support/survival/night_street.h"

namespace {

using hv::game::SurvivalNight;

constexpr std::size_t kEnemies = 36, kWounds = 3, kBones = 24, kBits = 4096, kDecals = 48, kPhantoms = 2,
                      kFlares = 6;

struct Night {
  hv::test::NightStreet street;
  SurvivalNight& night = street.Night();
  hv::ModelEntry doll, ghost;
  std::vector<std::unique_ptr<hv::GpuMesh>> meshes;
  hv::Camera camera;
  std::size_t appended = 0;  // the items one call appends

  hv::GpuMesh* Mesh() { return meshes.emplace_back(std::make_unique<hv::GpuMesh>()).get(); }
  std::unique_ptr<hv::GpuMesh> Owned() { return std::make_unique<hv::GpuMesh>(); }

  Night() {
    hv::SetLogSilenced(true);
    SurvivalNight& n = night;
    n.Start(0, 1, hv::game::NightStart::FirstWave);
    doll.mesh = Owned();
    ghost.mesh = Owned();
    n.dollModel = &doll;
    n.ghostBody = &ghost;
    n.armory.wound_mesh = Owned();
    n.armory.casing = Mesh();
    n.armory.blood_meshes[0] = Owned();
    n.armory.bullet_hole_mesh = Owned();
    n.armory.flare = Mesh();
    n.armory.flare_tip_mesh = Owned();
    n.armory.lantern_mesh[0] = Owned();
    n.armory.lantern_mesh[1] = Owned();
    n.armory.props_built = 1;
    camera.position = glm::vec3(0.0f, 1.6f, 30.0f);

    n.enemies.clear();
    for (std::size_t i = 0; i < kEnemies; ++i) {
      SurvivalNight::Enemy e;
      e.id = static_cast<std::uint32_t>(n.nextId++) + 21760u;
      e.kind = static_cast<std::uint8_t>(i % 6);
      e.state = 1;
      e.position = {-8.0f + 0.45f * static_cast<float>(i), 0.0f, 40.0f + static_cast<float>(i % 5)};
      e.yaw = 0.1f * static_cast<float>(i);
      e.sink = 0.0f;
      e.hp = e.maxHp = 10.0f;
      e.poseSlot = i;
      n.poseSlots[i].clear();
      for (std::size_t b = 0; b < kBones; ++b)
        n.poseSlots[i].push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.07f * static_cast<float>(b), 0.0f)));
      for (std::size_t w = 0; w < kWounds; ++w) {
        SurvivalNight::Wound wound;
        wound.bone = static_cast<std::int32_t>(w * 5);
        wound.offset = {0.0f, 0.0f, 0.1f};
        wound.spread = {0.0f, 0.3f, 1.0f, 0.1f};
        wound.age = 0.2f;
        e.wounds.push_back(wound);
      }
      n.enemies.push_back(e);
    }
    for (std::size_t i = 0; i < kPhantoms; ++i) {
      hv::game::SurvivalPhantom p;
      p.id = static_cast<std::uint32_t>(n.nextId++);
      p.enemyId = static_cast<std::int32_t>(n.enemies[i].id);
      p.position = {-4.0f + 3.0f * static_cast<float>(i), 0.0f, 70.0f};
      p.lifetime = 5.0f;
      n.fearState.Phantoms().push_back(p);
    }
    hv::game::SurvivalTask& task = n.tasks.task;
    task = hv::game::SurvivalTask{};
    task.kind = hv::game::TaskKind::Lamps;
    task.things = {{1.0f, 0.0f, 50.0f}, {2.0f, 0.0f, 52.0f}, {3.0f, 0.0f, 54.0f}};
    task.taken.assign(task.things.size(), false);
    task.facing = {0.0f, 0.0f, 1.0f};

    n.bits.clear();
    for (std::size_t i = 0; i < kBits; ++i) {
      hv::game::Bit b;
      b.kind = 0;
      b.id = n.nextId++;
      b.position = {0.003f * static_cast<float>(i % 1000), 0.02f, 33.0f + 0.001f * static_cast<float>(i)};
      b.orientation = glm::angleAxis(0.01f * static_cast<float>(i), glm::vec3(0.0f, 1.0f, 0.0f));
      n.bits.push_back(b);
    }
    n.marks.clear();
    for (std::size_t i = 0; i < kDecals; ++i) {
      hv::game::Mark m;
      m.kind = i % 2 == 0 ? 0 : 1;
      m.id = n.nextId++;
      m.size = 0.3f;
      m.age = 0.5f;
      m.angle = 0.2f * static_cast<float>(i);
      m.normal = i % 2 == 0 ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
      m.position = {0.05f * static_cast<float>(i), 0.01f, 32.0f};
      n.marks.push_back(m);
    }
    n.litFlares.Clear();
    for (std::size_t i = 0; i < kFlares; ++i) {
      hv::game::Flare f;
      f.id = n.nextId++;
      f.position = {-1.0f + 0.4f * static_cast<float>(i), 0.015f, 36.0f};
      f.orientation = glm::angleAxis(0.5f * static_cast<float>(i), glm::vec3(0.0f, 1.0f, 0.0f));
      f.age = 2.0f * static_cast<float>(i);
      n.litFlares.Place(f);
    }
    // Every enemy with its body and wounds, the phantoms, one lantern each,
    // the debris, the decals and each flare with its tip.
    appended = kEnemies * (1 + kWounds) + kPhantoms + task.things.size() + kBits + kDecals + 2 * kFlares;
  }
};

Night& Shared() {
  static const std::unique_ptr<Night> n = std::make_unique<Night>();
  return *n;
}

// The night's items past the street's own (the street shell is not built here).
void BM_AddNightDraws(benchmark::State& state) {
  Night& n = Shared();
  std::vector<hv::DrawItem> out;
  for (auto _ : state) {
    out.clear();
    n.night.AddNightDraws(out, n.camera);
    if (out.size() != n.appended) {
      state.SkipWithError("the night drew another number of items");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["items"] = static_cast<double>(out.size());
}
BENCHMARK(BM_AddNightDraws)->Unit(benchmark::kMicrosecond);

// The same number of records, made once, copied one by one into a vector.
void BM_Reference_CopyDrawItems(benchmark::State& state) {
  Night& n = Shared();
  std::vector<hv::DrawItem> records;
  n.night.AddNightDraws(records, n.camera);
  if (records.size() != n.appended) {
    state.SkipWithError("the night drew another number of items");
    return;
  }
  std::vector<hv::DrawItem> out;
  for (auto _ : state) {
    out.clear();
    for (const hv::DrawItem& d : records) out.push_back(d);
    if (out.size() != records.size()) {
      state.SkipWithError("the copy lost items");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["items"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Reference_CopyDrawItems)->Unit(benchmark::kMicrosecond);

}  // namespace
