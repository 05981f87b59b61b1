// Draw-time value evaluation beside a hand-written loop, in the same run:
//  - BM_EvaluateValue: EffectRuntime::EvaluateValue of the position, size
//    and colour ports of 100,000 particles, whose programs are
//      position = const velocity x age + const acceleration x age^2 (kinds 1, 6),
//      size     = time scale (1 -> 3, mask x y) of const x age (kinds 1, 5, 9),
//      colour   = const colour x a keyframe track of the normalised age (kinds 1, 10);
//  - BM_HandWrittenValues: the same formulas written out for the same
//    particles.
// Both fill the particle's times first and compare each result with the one
// computed before the run. Read BM_EvaluateValue against BM_HandWrittenValues.
// The evaluation must not allocate: operator new is counted over the timed
// loop and fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/effects/effect_runtime.h"
#include "render/effects/value_graph.h"
#include "support/alloc/alloc_counter.h"

namespace {

using hv::vfx::VectorProgram;

constexpr std::size_t kParticles = 100000;

struct Scene {
  hv::vfx::EffectDef def;
  hv::vfx::EffectInstance inst;
  hv::vfx::EffectView view;
  std::vector<hv::vfx::Particle> particles;
  std::vector<glm::vec4> expected;  // position, size, colour per particle
  std::int32_t position = 0, size = 0, colour = 0;

  Scene() {
    def.allFrame = 600;
    inst.frameTime = 90;
    auto add = [&](VectorProgram p) {
      def.programs.push_back(p);
      return static_cast<std::int32_t>(def.programs.size() - 1);
    };
    auto constant = [&](glm::vec4 v) {
      VectorProgram p;
      p.opcode = hv::vfx::kOpConst;
      p.a = v;
      return add(p);
    };
    VectorProgram accel;
    accel.opcode = hv::vfx::kOpUniformAccel;
    accel.inputA = constant({1, 2, 3, 0});
    accel.inputB = constant({0, -4.9f, 0, 0});
    position = add(accel);
    VectorProgram grow;
    grow.opcode = hv::vfx::kOpUniformVelocity;
    grow.inputA = constant({2, 2, 2, 2});
    VectorProgram scale;
    scale.opcode = hv::vfx::kOpTimeScale;
    scale.inputA = add(grow);
    scale.a = {0, 0, 1, 1};
    scale.b = {1, 3, 0, 0};
    size = add(scale);
    VectorProgram key;
    key.opcode = hv::vfx::kOpKeyframe;
    key.inputA = constant({1, 0.5f, 0.25f, 1});
    key.mode = 2;
    key.timeMode = 1;
    for (auto& c : key.curves) c = hv::vfx::MakeCurveChannel({0, 0.2f, 0.8f, 1}, {0, 1, 1, 0});
    colour = add(key);
    particles.resize(kParticles);
    for (std::size_t i = 0; i < kParticles; ++i) {
      particles[i].life = 1.0f + static_cast<float>(i % 97) / 32.0f;
      particles[i].age = particles[i].life * static_cast<float>(i % 89) / 89.0f;
    }
  }
};

Scene& Get() {
  static Scene scene;
  return scene;
}

// The track of the scene's colour: 0 -> 0, 0.2 -> 1, 0.8 -> 1, 1 -> 0.
inline float Track(float x) {
  if (x < 0.0f) return 0.0f;
  if (x < 0.2f) return (x - 0.0f) * (1.0f / 0.2f);
  if (x < 0.8f) return 1.0f;
  if (x < 1.0f) return 1.0f + (0.0f - 1.0f) * ((x - 0.8f) * (1.0f / (1.0f - 0.8f)));
  return 0.0f;
}

inline void HandValues(const hv::vfx::Particle& p, glm::vec4 out[3]) {
  const float age = p.age;
  const float nage = std::clamp(age / p.life, 0.0f, 1.0f);
  out[0] = glm::vec4(1, 2, 3, 0) * age + glm::vec4(0, -4.9f, 0, 0) * (age * age);
  const float s = 1.0f + (3.0f - 1.0f) * nage;
  out[1] = glm::vec4(2, 2, 2, 2) * age * (s * (1.0f - glm::vec4(0, 0, 1, 1)) + glm::vec4(0, 0, 1, 1));
  const float t = Track(nage);
  out[2] = glm::vec4(1, 0.5f, 0.25f, 1) * t;
}

bool Near(const glm::vec4& a, const glm::vec4& b) {
  const glm::vec4 d = glm::abs(a - b);
  return d.x <= 1e-4f && d.y <= 1e-4f && d.z <= 1e-4f && d.w <= 1e-4f;
}

void BM_EvaluateValue(benchmark::State& state) {
  Scene& scene = Get();
  hv::vfx::EffectRuntime rt;
  hv::vfx::ValueContext ctx;
  ctx.def = &scene.def;
  ctx.instance = &scene.inst;
  ctx.view = &scene.view;
  if (scene.expected.empty()) {
    for (const auto& p : scene.particles) {
      glm::vec4 v[3];
      HandValues(p, v);
      scene.expected.insert(scene.expected.end(), v, v + 3);
    }
  }
  // The runtime makes room for a definition's values when the effect cache
  // loads it; this runtime was never given the definition, so its first
  // evaluation makes that room, before the count starts.
  {
    ctx.particle = &scene.particles[0];
    hv::vfx::FillValueTimes(ctx);
    glm::vec4 v;
    rt.EvaluateValue(v, ctx, scene.position);
  }
  hv::test::StartCountingAllocations();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kParticles; ++i) {
      ctx.particle = &scene.particles[i];
      hv::vfx::FillValueTimes(ctx);
      glm::vec4 v[3];
      rt.EvaluateValue(v[0], ctx, scene.position);
      rt.EvaluateValue(v[1], ctx, scene.size);
      rt.EvaluateValue(v[2], ctx, scene.colour);
      if (!Near(v[0], scene.expected[3 * i]) || !Near(v[1], scene.expected[3 * i + 1]) ||
          !Near(v[2], scene.expected[3 * i + 2])) {
        hv::test::StopCountingAllocations();
        state.SkipWithError("a value differs from the hand-written formula");
        return;
      }
    }
  }
  if (hv::test::StopCountingAllocations() != 0) {
    state.SkipWithError("the evaluation allocated");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kParticles));
}
BENCHMARK(BM_EvaluateValue)->Unit(benchmark::kMillisecond);

void BM_HandWrittenValues(benchmark::State& state) {
  Scene& scene = Get();
  if (scene.expected.empty()) {
    for (const auto& p : scene.particles) {
      glm::vec4 v[3];
      HandValues(p, v);
      scene.expected.insert(scene.expected.end(), v, v + 3);
    }
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < kParticles; ++i) {
      glm::vec4 v[3];
      HandValues(scene.particles[i], v);
      benchmark::DoNotOptimize(v);
      if (!Near(v[0], scene.expected[3 * i]) || !Near(v[1], scene.expected[3 * i + 1]) ||
          !Near(v[2], scene.expected[3 * i + 2])) {
        state.SkipWithError("a value differs from the first run");
        return;
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kParticles));
}
BENCHMARK(BM_HandWrittenValues)->Unit(benchmark::kMillisecond);

}  // namespace
