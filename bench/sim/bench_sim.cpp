// SimRigid::Step of a 30-body rig (one keyframed body, six chains of five
// simulated bodies hanging from it, each colliding with it). Read
// BM_StepLongFrame (dt 1/15: four sub-steps) as a ratio to BM_StepShortFrame
// (dt 1/60: one sub-step), the same rig and bones; the ratio stays at or
// below 4.5 when the per-step work outside the sub-steps is small. Every
// timed step is checked, and no step may allocate once the first has run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/sim/sim_rigid.h"
#include "support/alloc/alloc_counter.h"

namespace {

using hv::anim::SimBody;
using hv::anim::SimConstraint;

struct Scene {
  hv::anim::Skeleton skeleton;
  hv::anim::SimRig rig;
  std::vector<glm::mat4> bind, bones;

  Scene() {
    skeleton.names.push_back("ROOT");
    skeleton.parents.push_back(-1);
    skeleton.bindPositions.push_back(glm::vec3(0, 1.5f, 0));
    SimBody root;
    root.boneName = "ROOT";
    root.shapeType = 5;
    root.shapeSize = glm::vec3(0.15f, 0.3f, 0.0f);
    root.defaultPosition = glm::vec3(0, 1.5f, 0);
    root.collisionId = 1;
    rig.bodies.push_back(root);
    for (int chain = 0; chain < 6; ++chain) {
      const float angle = chain * 1.0471976f;
      const glm::vec3 out(std::cos(angle) * 0.2f, 0.0f, std::sin(angle) * 0.2f);
      for (int link = 0; link < 5; ++link) {
        const int index = static_cast<int>(rig.bodies.size());
        const glm::vec3 at = glm::vec3(0, 1.4f - 0.08f * link, 0) + out;
        skeleton.names.push_back("B" + std::to_string(index));
        skeleton.parents.push_back(static_cast<std::int16_t>(link == 0 ? 0 : index - 1));
        skeleton.bindPositions.push_back(at);
        SimBody b;
        b.boneName = skeleton.names.back();
        b.dynamic = true;
        b.shapeSize = glm::vec3(0.03f, 0.0f, 0.0f);
        b.defaultPosition = at;
        b.parent = link == 0 ? 0 : index - 1;
        b.constraint = static_cast<std::int32_t>(rig.constraints.size());
        b.linearDamping = 0.5f;
        b.maxAngularSpeed = 1000.0f;
        b.wind = true;
        rig.bodies.push_back(b);
        SimConstraint c;
        c.bodyA = index;
        c.bodyB = b.parent;
        c.pivot = at + glm::vec3(0, 0.04f, 0);
        c.limited = true;
        c.limit = 40.0f;
        rig.constraints.push_back(c);
        rig.order.push_back(index);
      }
    }
    for (std::size_t i = 0; i < skeleton.names.size(); ++i) {
      const std::int16_t p = skeleton.parents[i];
      skeleton.bindOffsets.push_back(skeleton.bindPositions[i] - (p < 0 ? glm::vec3(0.0f) : skeleton.bindPositions[static_cast<std::size_t>(p)]));
      bind.push_back(glm::translate(glm::mat4(1.0f), skeleton.bindPositions[i]));
    }
  }
};

void StepBenchmark(benchmark::State& state, float dt) {
  Scene scene;
  hv::anim::SimRigid sim;
  sim.delay = hv::anim::kSimTwoFrameDelay;
  scene.bones = scene.bind;
  float turn = 0.0f;
  if (!sim.Step(scene.rig, scene.skeleton, scene.bones, glm::mat4(1.0f), dt, glm::vec3(0.0f))) {
    state.SkipWithError("the first step gave no result");
    return;
  }
  hv::test::StartCountingAllocations();
  for (auto _ : state) {
    // The body sways at the same pace per simulated second in both runs, so
    // the chains keep moving and touching it alike.
    turn += 0.6f * dt;
    scene.bones = scene.bind;
    scene.bones[0] = glm::rotate(scene.bind[0], 0.3f * std::sin(turn), glm::vec3(0, 0, 1));
    const bool stepped = sim.Step(scene.rig, scene.skeleton, scene.bones, glm::mat4(1.0f), dt, glm::vec3(1.0f, 0, 0));
    benchmark::DoNotOptimize(scene.bones.data());
    if (!stepped || !std::isfinite(scene.bones.back()[3][1]) || sim.LastSubSteps().empty()) {
      state.SkipWithError("a step gave no simulated pose");
      break;
    }
  }
  if (hv::test::StopCountingAllocations() != 0) state.SkipWithError("a step allocated after the first one");
}

void BM_StepShortFrame(benchmark::State& state) { StepBenchmark(state, 1.0f / 60); }
void BM_StepLongFrame(benchmark::State& state) { StepBenchmark(state, 1.0f / 15); }
BENCHMARK(BM_StepShortFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepLongFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
