// Player animator speed beside references measured in the same run, on the
// synthetic humanoid grown to 180 bones:
//  - one first-person posing (motion layer, hip turn, torso steadying, view
//    follow, foot planting, knees, skinning) against one motion-layer
//    evaluation of the same body; after its first call a posing must not
//    allocate (checked on every iteration);
//  - turning the root's subtree against n plain mat4 multiplies into a
//    preallocated array.
//  - one full-body posing whose right hand holds a target and whose left
//    hand holds a light in front of the chest, so that both elbow swivel
//    searches run (checked), without allocating after the first call;
//  - one torso push-out query.
// Read the results as ratios: BM_PoseFirstPerson / BM_MotionLayerEvaluate
// (the aim is at most 3), BM_PoseFullBody / BM_MotionLayerEvaluate (at most
// 8), BM_TorsoPushOut / BM_PoseFullBody (at most 1/300) and
// BM_RotateSubtreeRoot / BM_PlainMat4Multiplies (at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "game/animation/player_animator.h"
#include "game/animation/player_body_fixture.h"
#include "support/alloc/alloc_counter.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace {

using hv::anim::PlayerAnimator;

constexpr int kBones = 180;

bool LoadBigBody() {
  static const bool loaded = [] {
    auto overrides = std::make_shared<hv::test::FakeOverrides>();
    overrides->Set(hv::anim::kPlayerRigPath, hv::test::anim::WriteRig(hv::test::player::HumanoidRig()));
    overrides->Set(hv::anim::kPlayerModelPath, hv::test::player::HumanoidFmdl(kBones - 45));
    overrides->Set(hv::anim::kPlayerMotionArchive,
                   hv::test::anim::WriteMotionArchive(hv::test::player::FullMotionSet()));
    hv::Vfs vfs;
    vfs.SetOverrides(overrides);
    return PlayerAnimator::LoadMotionSet(vfs) &&
           hv::anim::PlayerMotionSet::Shared().skeleton.BoneCount() == static_cast<std::size_t>(kBones);
  }();
  return loaded;
}

void Drive(PlayerAnimator& a) {
  a.moving = true;
  a.moveInput = glm::vec2(0.4f, 0.8f);
  a.hipTurn = 0.2f;
  a.torsoSteadyTarget = 1.0f;
  a.viewOffsetTarget = glm::vec2(0.2f, 0.1f);
  a.kneeBend = true;
  a.footContact[0] = a.footContact[1] = 2;
}

// Times posings after a first one; every call must produce the skinning
// matrices without allocating, with at least `minEvaluations` swivel cost
// evaluations.
void TimePosings(benchmark::State& state, PlayerAnimator& a, const glm::mat4* right,
                 const hv::anim::LightProvider& light, float handWeight, std::int32_t minEvaluations) {
  hv::anim::MotionStep step;
  std::vector<glm::mat4> skin;
  glm::mat4 world(1.0f);
  a.Advance(step, 0.5f, 1.0f, false);
  if (!a.Pose(nullptr, skin, false, nullptr, &world, light, right, handWeight, handWeight)) {
    state.SkipWithError("first posing failed");
    return;
  }
  for (auto _ : state) {
    a.Advance(step, 0.5f, 1.0f, false);
    world[3].z += 0.01f;
    a.swivelCostEvaluations = 0;
    hv::test::StartCountingAllocations();
    const bool ok = a.Pose(nullptr, skin, false, nullptr, &world, light, right, handWeight, handWeight);
    const long allocations = hv::test::StopCountingAllocations();
    if (!ok || skin.size() != static_cast<std::size_t>(kBones)) {
      state.SkipWithError("posing failed");
      return;
    }
    if (a.swivelCostEvaluations < minEvaluations) {
      state.SkipWithError("the swivel searches did not both run");
      return;
    }
    if (allocations != 0) {
      state.SkipWithError("a posing allocated");
      return;
    }
    benchmark::DoNotOptimize(skin.data());
  }
}

void BM_MotionLayerEvaluate(benchmark::State& state) {
  if (!LoadBigBody()) {
    state.SkipWithError("body did not load");
    return;
  }
  PlayerAnimator a;
  a.ResetMotion(0);
  Drive(a);
  hv::anim::MotionStep step;
  for (auto _ : state) {
    a.Advance(step, 0.5f, 1.0f, false);
    a.EvaluateMotion();
    if (a.CurrentPose().rotations.size() != static_cast<std::size_t>(kBones)) {
      state.SkipWithError("no pose");
      return;
    }
    benchmark::DoNotOptimize(a.CurrentPose().rotations.data());
  }
}
BENCHMARK(BM_MotionLayerEvaluate);

void BM_PoseFirstPerson(benchmark::State& state) {
  if (!LoadBigBody()) {
    state.SkipWithError("body did not load");
    return;
  }
  PlayerAnimator a;
  a.ResetMotion(0);
  Drive(a);
  TimePosings(state, a, nullptr, {}, 0.0f, 0);
}
BENCHMARK(BM_PoseFirstPerson);

void BM_PoseFullBody(benchmark::State& state) {
  if (!LoadBigBody()) {
    state.SkipWithError("body did not load");
    return;
  }
  PlayerAnimator a;
  a.ResetMotion(0);
  Drive(a);
  a.fullBody = true;
  a.handHoldRate = 10.0f;
  a.snapRequest = true;
  const glm::mat4 right = glm::translate(glm::mat4(1.0f), glm::vec3(-0.05f, 1.25f, 0.3f));
  const hv::anim::LightProvider light = [](const glm::mat4&, glm::mat4& wanted) {
    wanted = glm::translate(glm::mat4(1.0f), glm::vec3(0.05f, 1.25f, 0.3f));
    return true;
  };
  TimePosings(state, a, &right, light, 1.0f, 2 * 38);
}
BENCHMARK(BM_PoseFullBody);

void BM_TorsoPushOut(benchmark::State& state) {
  if (!LoadBigBody()) {
    state.SkipWithError("body did not load");
    return;
  }
  PlayerAnimator a;
  a.ResetMotion(4);
  std::vector<glm::mat4> skin;
  if (!a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0)) {
    state.SkipWithError("posing failed");
    return;
  }
  glm::vec3 out;
  float z = 0.1f;
  for (auto _ : state) {
    z = z > 0.15f ? 0.05f : z + 0.001f;
    a.TorsoPushOut(out, glm::vec3(0.02f, 1.16f, z), 0.01f, 0.0f, 0.0f);
    if (!(out.z > 0.0f)) {
      state.SkipWithError("probe not pushed");
      return;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TorsoPushOut);

void BM_RotateSubtreeRoot(benchmark::State& state) {
  if (!LoadBigBody()) {
    state.SkipWithError("body did not load");
    return;
  }
  PlayerAnimator a;
  a.BoneMatrices().assign(kBones, glm::mat4(1.0f));
  const glm::quat q = hv::anim::RotateY(1e-4f);
  for (auto _ : state) {
    a.RotateSubtree(0, q, glm::vec3(0.0f, 1.0f, 0.0f));
    if (!std::isfinite(a.BoneMatrices()[kBones - 1][0][0])) {
      state.SkipWithError("matrices went non-finite");
      return;
    }
    benchmark::DoNotOptimize(a.BoneMatrices().data());
  }
}
BENCHMARK(BM_RotateSubtreeRoot);

void BM_PlainMat4Multiplies(benchmark::State& state) {
  std::vector<glm::mat4> m(kBones, glm::mat4(1.0f));
  glm::mat4 r = glm::mat4_cast(hv::anim::RotateY(1e-4f));
  r[3] = glm::vec4(glm::vec3(0.0f, 1.0f, 0.0f) - glm::mat3(r) * glm::vec3(0.0f, 1.0f, 0.0f), 1.0f);
  for (auto _ : state) {
    for (glm::mat4& b : m) b = r * b;
    if (!std::isfinite(m[kBones - 1][0][0])) {
      state.SkipWithError("matrices went non-finite");
      return;
    }
    benchmark::DoNotOptimize(m.data());
  }
}
BENCHMARK(BM_PlainMat4Multiplies);

}  // namespace
