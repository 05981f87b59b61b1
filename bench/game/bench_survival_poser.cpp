// Enemies posed and skinned by the survival enemy poser (the walk sampler
// seam copies a stored pose), beside one Skeleton::ScaledSkinMatrices of the
// same skeleton and pose. Read, each over t(BM_ScaledSkinMatrices):
// t(BM_PoseAndSkinDoll), a doll in its attack branch, at most 12;
// t(BM_PoseAndSkinCrawler), a crawler (four limb solves, six bone aims), at
// most 14; t(BM_PoseAndSkinStretched), a stretched in its wind-up with the
// push lean, at most 12. Every timed call checks its result: a hand's
// skinning translation against the value computed before the loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "formats/anim/skeleton.h"
#include "game/survival/poser/survival_poser.h"
#include "support/anim/player_body.h"

namespace {

hv::anim::Skeleton MakeRig() {
  hv::anim::Skeleton s;
  const auto bones = hv::test::player::HumanoidBones();
  for (const auto& d : bones) {
    s.names.push_back(d.name);
    s.parents.push_back(static_cast<std::int16_t>(d.parent));
    s.bindPositions.push_back(d.position);
    s.bindOffsets.push_back(d.parent < 0 ? d.position : d.position - bones[static_cast<std::size_t>(d.parent)].position);
  }
  return s;
}

hv::anim::Pose MakeWalk(const hv::anim::Skeleton& s) {
  hv::anim::Pose p;
  p.Reset(s.BoneCount());
  for (std::size_t i = 0; i < s.BoneCount(); ++i)
    p.rotations[i] = glm::angleAxis(0.05f * static_cast<float>(i % 7), glm::normalize(glm::vec3(1, 0.5f, 0.2f)));
  return p;
}

bool CopyWalk(const void* context, double, const hv::anim::Skeleton&, hv::anim::Pose& out) {
  const auto& walk = *static_cast<const hv::anim::Pose*>(context);
  std::copy(walk.rotations.begin(), walk.rotations.end(), out.rotations.begin());
  std::copy(walk.translations.begin(), walk.translations.end(), out.translations.begin());
  return true;
}

bool Near(const glm::vec4& a, const glm::vec4& b) { return glm::length(a - b) < 1e-4f; }

const glm::vec3 kTarget(0.1f, 1.2f, 0.9f);

void Pose(hv::game::SurvivalPoser& poser) {
  poser.PoseWalker(3.0, 0.0f, kTarget, glm::vec2(0.2f, -0.1f), 0.8f, 0.4f, 0.0f);
}

void BM_ScaledSkinMatrices(benchmark::State& state) {
  const hv::anim::Skeleton rig = MakeRig();
  const hv::anim::Pose walk = MakeWalk(rig);
  const std::vector<glm::vec3> scales(rig.BoneCount(), glm::vec3(1.0f));
  const std::size_t hand = static_cast<std::size_t>(rig.FindBone("SKL_013_LHAND"));
  std::vector<glm::mat4> out;
  rig.ScaledSkinMatrices(walk, scales, out);
  const glm::vec4 expected = out[hand][3];
  for (auto _ : state) {
    rig.ScaledSkinMatrices(walk, scales, out);
    if (!Near(out[hand][3], expected)) state.SkipWithError("wrong matrices");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaledSkinMatrices);

void BM_PoseAndSkinDoll(benchmark::State& state) {
  const hv::anim::Skeleton rig = MakeRig();
  const hv::anim::Pose walk = MakeWalk(rig);
  hv::game::SurvivalPoser poser(rig);
  poser.SetWalkSampler(&CopyWalk, &walk);
  const std::size_t hand = static_cast<std::size_t>(rig.FindBone("SKL_013_LHAND"));
  std::vector<glm::mat4> out;
  Pose(poser);
  poser.SkinMatrices(out);
  const glm::vec4 expected = out[hand][3];
  // The attack must have moved the hand off the plain walk's place.
  std::vector<glm::mat4> plain;
  rig.ScaledSkinMatrices(walk, std::vector<glm::vec3>(rig.BoneCount(), glm::vec3(1.0f)), plain);
  if (!poser.valid || Near(plain[hand][3], expected)) state.SkipWithError("the doll did not take its attack pose");
  for (auto _ : state) {
    Pose(poser);
    poser.SkinMatrices(out);
    if (!Near(out[hand][3], expected)) state.SkipWithError("wrong pose");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PoseAndSkinDoll);

// Poses with `pose` and checks, each timed round, the given hand's skinning
// translation against the first round's, which must differ from the plain
// walk's.
template <typename PoseFn>
void PoseAndSkin(benchmark::State& state, const char* handName, PoseFn pose) {
  const hv::anim::Skeleton rig = MakeRig();
  const hv::anim::Pose walk = MakeWalk(rig);
  hv::game::SurvivalPoser poser(rig);
  poser.SetWalkSampler(&CopyWalk, &walk);
  const std::size_t hand = static_cast<std::size_t>(rig.FindBone(handName));
  std::vector<glm::mat4> out;
  pose(poser);
  poser.SkinMatrices(out);
  const glm::vec4 expected = out[hand][3];
  std::vector<glm::mat4> plain;
  rig.ScaledSkinMatrices(walk, std::vector<glm::vec3>(rig.BoneCount(), glm::vec3(1.0f)), plain);
  if (!poser.valid || Near(plain[hand][3], expected)) state.SkipWithError("the enemy did not take its pose");
  for (auto _ : state) {
    pose(poser);
    poser.SkinMatrices(out);
    if (!Near(out[hand][3], expected)) state.SkipWithError("wrong pose");
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PoseAndSkinCrawler(benchmark::State& state) {
  PoseAndSkin(state, "SKL_023_RHAND", [](hv::game::SurvivalPoser& poser) {
    poser.PoseCrawler(0.35f, 0.3f, 0.2f, 0.0f, glm::vec2(0.2f, -0.1f), 12.5f, 0.0f);
  });
}
BENCHMARK(BM_PoseAndSkinCrawler);

void BM_PoseAndSkinStretched(benchmark::State& state) {
  PoseAndSkin(state, "SKL_023_RHAND", [](hv::game::SurvivalPoser& poser) {
    poser.PoseStretched(3.0, 0.8f, 0.0f, kTarget, glm::vec2(0.2f, -0.1f));
    poser.ApplyLean(glm::vec2(0.15f, -0.1f), 0.2f);
  });
}
BENCHMARK(BM_PoseAndSkinStretched);

}  // namespace
