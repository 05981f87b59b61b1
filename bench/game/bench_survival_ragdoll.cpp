// The survival ragdoll's pose writers beside Skeleton::ComputeBoneMatrices of
// the same skeleton: the 45-bone enemy rig, and the rig with 200 more bones
// hanging below the chest in chains of five (Arg: the extra bones). Read
// t(WritePose)/t(ComputeBoneMatrices), at most 2, and
// t(WriteLocalPose)/t(ComputeBoneMatrices), at most 3. Every timed call
// checks its result: the left hand's model-space place (and, for the local
// writer, the pelvis offset) against the value computed before the loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "formats/anim/skeleton.h"
#include "game/survival/ragdoll/survival_ragdoll.h"
#include "support/anim/player_body.h"

namespace {

struct Rig {
  hv::anim::Skeleton skeleton;
  hv::anim::Pose local;
  std::vector<glm::mat4> pose;
  glm::mat4 model{1.0f};
  hv::game::SurvivalRagdoll ragdoll;
  std::size_t hand = 0, waist = 0;
};

Rig MakeRig(int extra) {
  Rig r;
  std::vector<hv::test::player::BoneDef> bones = hv::test::player::HumanoidBones();
  for (int i = 0; i < extra; ++i) {
    const int parent = i % 5 == 0 ? 2 : static_cast<int>(bones.size()) - 1;
    bones.push_back({"SKL_STRAND_" + std::to_string(i), parent,
                     {0.01f * static_cast<float>(i / 5), 1.3f - 0.05f * static_cast<float>(i % 5), -0.1f}});
  }
  for (const auto& d : bones) {
    r.skeleton.names.push_back(d.name);
    r.skeleton.parents.push_back(static_cast<std::int16_t>(d.parent));
    r.skeleton.bindPositions.push_back(d.position);
    r.skeleton.bindOffsets.push_back(d.parent < 0 ? d.position : d.position - bones[static_cast<std::size_t>(d.parent)].position);
  }
  r.local.Reset(r.skeleton.BoneCount());
  for (std::size_t i = 0; i < r.skeleton.BoneCount(); ++i)
    r.local.rotations[i] = glm::angleAxis(0.05f * static_cast<float>(i % 7), glm::normalize(glm::vec3(1, 0.5f, 0.2f)));
  r.skeleton.ComputeBoneMatrices(r.local, r.pose);
  r.model = glm::translate(glm::mat4(1.0f), glm::vec3(3, 0, -5)) *
            glm::mat4_cast(glm::angleAxis(0.7f, glm::vec3(0, 1, 0)));
  r.hand = static_cast<std::size_t>(r.skeleton.FindBone("SKL_013_LHAND"));
  r.waist = static_cast<std::size_t>(r.skeleton.FindBone("SKL_000_WAIST"));
  if (!r.ragdoll.Build(r.skeleton, r.pose, r.model, 1.0f, glm::vec3(0.0f))) r.skeleton = {};
  return r;
}

bool Near(const glm::vec3& a, const glm::vec3& b) { return glm::length(a - b) < 1e-4f; }

void BM_ComputeBoneMatrices(benchmark::State& state) {
  const Rig rig = MakeRig(static_cast<int>(state.range(0)));
  const glm::vec3 hand(rig.pose[rig.hand][3]);
  std::vector<glm::mat4> out;
  for (auto _ : state) {
    rig.skeleton.ComputeBoneMatrices(rig.local, out);
    if (out.size() != rig.pose.size() || !Near(glm::vec3(out[rig.hand][3]), hand)) state.SkipWithError("wrong matrices");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ComputeBoneMatrices)->Arg(0)->Arg(200);

void BM_WritePose(benchmark::State& state) {
  const Rig rig = MakeRig(static_cast<int>(state.range(0)));
  if (rig.skeleton.BoneCount() == 0) state.SkipWithError("the ragdoll did not build");
  const glm::vec3 hand(rig.pose[rig.hand][3]);
  std::vector<glm::mat4> out(rig.pose.size(), glm::mat4(0.0f));
  for (auto _ : state) {
    rig.ragdoll.WritePose(rig.skeleton, rig.model, out);
    if (!Near(glm::vec3(out[rig.hand][3]), hand)) state.SkipWithError("wrong pose");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WritePose)->Arg(0)->Arg(200);

void BM_WriteLocalPose(benchmark::State& state) {
  const Rig rig = MakeRig(static_cast<int>(state.range(0)));
  if (rig.skeleton.BoneCount() == 0) state.SkipWithError("the ragdoll did not build");
  hv::anim::Pose local = rig.local;
  const glm::vec3 offset = rig.local.translations[rig.waist];
  for (auto _ : state) {
    rig.ragdoll.WriteLocalPose(rig.skeleton, rig.model, {}, local);
    if (!Near(local.translations[rig.waist], offset)) state.SkipWithError("wrong pelvis");
    benchmark::DoNotOptimize(local.rotations.data());
  }
}
BENCHMARK(BM_WriteLocalPose)->Arg(0)->Arg(200);

}  // namespace
