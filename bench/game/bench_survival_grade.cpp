// The night's grade of one view's lighting with every step on (red light,
// fog, warm shift, a focus pull, the street half dark with all lamps out):
// 256 named lights (stage spots and points, street lamps, character spots,
// the flashlight and its reflections) and 64 probes. BM_Grade is at most 3x
// BM_Reference_ScaleAll, one pass scaling every light's intensity and every
// probe coefficient by a constant. Each checks what it leaves: the graded
// record equal to the one graded before timing, every scaled value scaled.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include <glm/vec3.hpp>

#include "game/survival/grade/survival_grade.h"
#include "render/scene/scene_lighting.h"

namespace {

using hv::SceneLight;
using hv::SceneLighting;
using Grade = hv::game::SurvivalGrade;

SceneLighting Lighting() {
  SceneLighting l;
  const char* names[] = {"StageSpot", "StagePoint", "SurvivalLamp", "ChrSpot_body", "Lamp"};
  for (std::size_t i = 0; i < 256; ++i) {
    SceneLight light;
    // The street lamps share one name; the others are numbered.
    light.name = i % 5 == 2 ? std::string(names[2]) : names[i % 5] + std::to_string(i);
    light.spot = i % 2 == 0 ? 1 : 0;
    light.castShadow = i % 3 == 0 ? 1 : 0;
    light.position = glm::vec3(0.1f * static_cast<float>(i), 1.0f + 0.03f * static_cast<float>(i), 0.0f);
    light.direction = glm::vec3(0.98f, -0.2f, 0.0f);
    light.colour = glm::vec3(100.0f + static_cast<float>(i), 90.0f, 80.0f);
    light.outerRange = 8.0f + 0.05f * static_cast<float>(i);
    if (i == 7) light.tag = hv::kHandyLightTag;
    if (i >= 8 && i < 12) light.tag = hv::kReflectLightTag + (i - 8);
    l.lights.push_back(light);
  }
  l.probes.resize(64);
  for (std::size_t p = 0; p < l.probes.size(); ++p)
    for (std::size_t k = 0; k < 9; ++k) l.probes[p].sh[k] = glm::vec3(0.1f, 0.2f, 0.3f) * static_cast<float>(k + p + 1);
  l.fogSelfIllumination = {0.1f, 0.2f, 0.3f};
  l.fogDensity = 0.05f;
  l.moonRadiance = {0.5f, 0.6f, 0.7f};
  return l;
}

Grade::Inputs Night() {
  Grade::Inputs in;
  in.active = true;
  in.redLight = 0.6f;
  in.fogLevel = 0.5f;
  in.warmLevel = 0.4f;
  in.clock = 12.0f;
  in.lampsOut = 5;
  in.torchCharge = 0.1f;
  in.focusPull = 1;
  in.focusPullIn = 0.2f;
  in.focusWeight = 0.3f;
  in.focusDistance = 4.0f;
  in.streetLevel = 0.5f;
  in.outageLevel = 0.5f;
  in.lampsOnFraction = 0.0f;
  in.streetLampTint = {1.4f, 0.6f, 0.5f};
  return in;
}

bool SameLights(const SceneLighting& a, const SceneLighting& b) {
  if (a.lights.size() != b.lights.size() || a.probes.size() != b.probes.size()) return false;
  for (std::size_t i = 0; i < a.lights.size(); ++i) {
    const SceneLight& x = a.lights[i];
    const SceneLight& y = b.lights[i];
    if (x.colour != y.colour || x.innerRange != y.innerRange || x.outerRange != y.outerRange ||
        x.specular != y.specular || x.castShadow != y.castShadow || x.classFlag != y.classFlag)
      return false;
  }
  for (std::size_t p = 0; p < a.probes.size(); ++p)
    if (a.probes[p].sh != b.probes[p].sh) return false;
  return a.fogSelfIllumination == b.fogSelfIllumination && a.moonRadiance == b.moonRadiance &&
         a.focusDistance == b.focusDistance && a.streetLampScale == b.streetLampScale;
}

void BM_Grade(benchmark::State& state) {
  const SceneLighting fixture = Lighting();
  const Grade::Inputs night = Night();
  SceneLighting want = fixture;
  Grade::Apply(night, want);
  if (SameLights(want, fixture)) {
    state.SkipWithError("the grade changed nothing");
    return;
  }
  SceneLighting l = fixture;
  for (auto _ : state) {
    state.PauseTiming();
    l = fixture;
    state.ResumeTiming();
    Grade::Apply(night, l);
    benchmark::DoNotOptimize(l.lights.data());
    state.PauseTiming();
    if (!SameLights(l, want)) {
      state.SkipWithError("a grade left another record");
      return;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Grade);

void BM_Reference_ScaleAll(benchmark::State& state) {
  const SceneLighting fixture = Lighting();
  SceneLighting l = fixture;
  const float k = 0.75f;
  for (auto _ : state) {
    state.PauseTiming();
    l = fixture;
    state.ResumeTiming();
    for (SceneLight& light : l.lights) light.colour *= k;
    for (hv::SceneProbe& p : l.probes)
      for (glm::vec3& c : p.sh) c *= k;
    benchmark::DoNotOptimize(l.lights.data());
    state.PauseTiming();
    for (std::size_t i = 0; i < l.lights.size(); ++i)
      if (l.lights[i].colour != fixture.lights[i].colour * k) {
        state.SkipWithError("a light was not scaled");
        return;
      }
    for (std::size_t p = 0; p < l.probes.size(); ++p)
      for (std::size_t c = 0; c < 9; ++c)
        if (l.probes[p].sh[c] != fixture.probes[p].sh[c] * k) {
          state.SkipWithError("a probe was not scaled");
          return;
        }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Reference_ScaleAll);

}  // namespace
