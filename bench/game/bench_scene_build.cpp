// Building the lighting record of a view, beside its own cold build:
//   BM_BuildCold / BM_BuildWarm: 4 stages of 250 lights, 25 probes and 12 or
//     13 occluders each (1,000 lights, 100 probes, 50 occluders); the cold
//     build starts from a new builder (probe file read, every probe and
//     polygon made), the warm one reuses the caches. The warm build is
//     expected at most a tenth of the cold one.
//   BM_BuildLights/100 and /1000: the warm build by total light count; the
//     time per light (the "per_light" rate) should stay within 1.2x. Both
//     also put the same 100 probes and 50 occluders into their records
//     (kept from the last build of the same record, as in the game);
//     BM_BuildLights/0 is that fixed part alone, so (t(n) - t(0)) / n is
//     what one more light costs.
// Every build's record is checked; a warm build that allocates more than one
// block per light (the light's name) plus a constant fails the benchmark.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "game/scene_build/render_scene_builder.h"
#include "support/alloc/alloc_counter.h"
#include "support/formats/probe_file_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace {

constexpr char kProbePath[] = "/Assets/qorv/bench/probes.lpsh";
constexpr int kStages = 4;
constexpr int kProbesPerStage = 25;
constexpr long kAllocationAllowance = 64;

hv::test::Zelk2Entity& Placed(hv::test::Zelk2Writer& w, std::string_view cls, std::uint64_t address,
                              const std::string& name, std::array<float, 4> at) {
  hv::test::Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
  tr.staticProperties.push_back(w.Vectors("transform_translation", {at}));
  tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
  tr.staticProperties.push_back(w.Vectors("transform_scale", {{2, 2, 2, 0}}));
  hv::test::Zelk2Entity& e = w.AddEntity(cls, address);
  e.staticProperties.push_back(w.Strings("name", {name}));
  e.staticProperties.push_back(w.Refs("transform", {address + 1}));
  return e;
}

// One stage's data set: `lights` lights (every other one a spot), probes and
// occluders, spread along the stage.
std::shared_ptr<hv::zelk2::DataSetFile> StageData(int stage, int lights, int occluders) {
  hv::test::Zelk2Writer w;
  std::uint64_t address = 0x1000;
  for (int i = 0; i < lights; ++i, address += 0x10) {
    auto& light = Placed(w, i % 2 ? "SpotLight" : "PointLight", address, "room|lamp_" + std::to_string(i),
                         {static_cast<float>(i % 20), 2.5f, static_cast<float>(i / 20)});
    light.staticProperties.push_back(w.Vectors("color", {{1, 0.9f, 0.8f, 1}}, hv::zelk2::kColor));
    light.staticProperties.push_back(w.Values<float>("lumen", hv::zelk2::kF32, {400.0f}));
    light.staticProperties.push_back(w.Values<float>("outerRange", hv::zelk2::kF32, {6.0f}));
    light.staticProperties.push_back(w.Values<float>("umbraAngle", hv::zelk2::kF32, {60.0f}));
  }
  const std::uint64_t data = address;
  w.AddEntity("QorvShCoefficientsData", data).staticProperties.push_back(w.Strings("filePath", {kProbePath}, 12));
  address += 0x10;
  for (int i = 0; i < kProbesPerStage; ++i, address += 0x20) {
    Placed(w, "Locator", address + 0x10, "area", {static_cast<float>(i), 1.0f, 0.0f});
    auto& probe = Placed(w, "QorvLightProbe", address, "room|probe_" + std::to_string(i), {0, 0, 0, 0});
    probe.staticProperties.push_back(w.Refs("lightArea", {address + 0x10}));
    probe.staticProperties.push_back(w.Refs("shCoefficientsData", {data}));
  }
  for (int i = 0; i < occluders; ++i, address += 0x10) {
    auto& occluder = Placed(w, "OccluderEx", address, "wall_" + std::to_string(i), {0, 0, static_cast<float>(i), 0});
    occluder.staticProperties.push_back(
        w.Vectors("positions", {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}, hv::zelk2::kVec3));
  }
  (void)stage;
  auto set = std::make_shared<hv::zelk2::DataSetFile>();
  set->Load("bench.zelk2", w.Write().bytes);
  return set;
}

// The game's stages for a build with `totalLights` lights over four stages.
struct Stages {
  hv::Vfs vfs;
  hv::game::StageManager manager{vfs, nullptr};

  explicit Stages(int totalLights) {
    std::vector<hv::test::ProbeFileEntry> entries;
    for (int i = 0; i < kProbesPerStage; ++i) {
      hv::test::ProbeFileEntry entry;
      entry.name = "probe_" + std::to_string(i);
      for (auto& rgb : entry.coefficients) rgb = {0.5f, 0.25f, 0.125f};
      entries.push_back(entry);
    }
    auto files = std::make_shared<hv::test::FakeOverrides>();
    files->Set(kProbePath, hv::test::WriteProbeFile(entries));
    vfs.SetOverrides(files);
    for (int s = 0; s < kStages; ++s) {
      auto stage = std::make_unique<hv::game::Stage>();
      stage->id = manager.nextStageId++;
      stage->label = "stage" + std::to_string(s);
      stage->contents.push_back(
          hv::game::BuildStageContent(StageData(s, totalLights / kStages, s < 2 ? 12 : 13), stage->label));
      ++manager.loadCount;
      manager.stages[stage->label] = std::move(stage);
    }
  }
};

bool Complete(const hv::SceneLighting& lighting, int lights) {
  return lighting.lights.size() == static_cast<std::size_t>(lights) &&
         lighting.probes.size() == kStages * kProbesPerStage && lighting.occluders.size() == 50;
}

hv::game::RenderSceneBuilder QuietBuilder() {
  hv::game::RenderSceneBuilder builder;
  builder.lightOptions = {};
  builder.forceLightsText.clear();
  return builder;
}

void BM_BuildCold(benchmark::State& state) {
  hv::SetLogSilenced(true);  // the probe file line of every cold build
  Stages stages(1000);
  hv::Camera camera;
  hv::SceneLighting lighting;
  for (auto _ : state) {
    hv::game::RenderSceneBuilder builder = QuietBuilder();
    builder.Build(stages.manager, hv::game::SceneBuildInputs{&camera}, lighting);
    if (!Complete(lighting, 1000)) state.SkipWithError("the cold build lost lights, probes or occluders");
    benchmark::DoNotOptimize(lighting.lights.data());
  }
}
BENCHMARK(BM_BuildCold);

void BuildWarm(benchmark::State& state, int lights) {
  Stages stages(lights);
  hv::Camera camera;
  hv::SceneLighting lighting;
  hv::game::RenderSceneBuilder builder = QuietBuilder();
  builder.Build(stages.manager, hv::game::SceneBuildInputs{&camera}, lighting);
  hv::test::StartCountingAllocations();
  builder.Build(stages.manager, hv::game::SceneBuildInputs{&camera}, lighting);
  const long allocations = hv::test::StopCountingAllocations();
  if (allocations > lights + kAllocationAllowance) state.SkipWithError("the warm build allocated beyond its lights");
  for (auto _ : state) {
    builder.Build(stages.manager, hv::game::SceneBuildInputs{&camera}, lighting);
    if (!Complete(lighting, lights)) state.SkipWithError("the warm build lost lights, probes or occluders");
    benchmark::DoNotOptimize(lighting.lights.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  if (lights > 0) {
    state.counters["per_light"] = benchmark::Counter(static_cast<double>(state.iterations()) * lights,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
}

void BM_BuildWarm(benchmark::State& state) { BuildWarm(state, 1000); }
BENCHMARK(BM_BuildWarm);

void BM_BuildLights(benchmark::State& state) { BuildWarm(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_BuildLights)->Arg(0)->Arg(100)->Arg(1000);

}  // namespace
