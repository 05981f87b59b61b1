// The survival ragdoll's pose writers beside Skeleton::ComputeBoneMatrices of
// the same skeleton: the 45-bone enemy rig, and the rig with 200 more bones
// hanging below the chest in chains of five (Arg: the extra bones). Read
// t(WritePose)/t(ComputeBoneMatrices), at most 2, and
// t(WriteLocalPose)/t(ComputeBoneMatrices), at most 3. Every timed call
// checks its result: the left hand's model-space place (and, for the local
// writer, the pelvis offset) against the value computed before the loop.
//
// The step: one Step at 1/60 s of a ragdoll lying on the ground (3 sub-steps
// with its contacts), at most 3x, and of a tumbling one high in the air (no
// contacts), at most 2.5x, a plain loop here doing the same number of
// point-constraint solves (3 x (6 + 4) x 10: K from two cross matrices and
// two world inertia tensors, closed-form inverse, impulse applied) on the
// same bodies. Each timed step starts from the same saved state and checks
// where the pelvis ends.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <glm/matrix.hpp>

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

// A ragdoll of the 45-bone rig: dropped onto flat ground and stepped 4 s
// (lying), or thrown up spinning from 20 m (tumbling, stepped 0.2 s).
hv::game::SurvivalRagdoll Stepped(bool lying) {
  Rig rig = MakeRig(0);
  hv::game::SurvivalRagdoll r;
  glm::mat4 model = rig.model;
  model[3].y = lying ? 0.05f : 20.0f;
  if (!r.Build(rig.skeleton, rig.pose, model, 1.0f, glm::vec3(0.5f, lying ? 0.0f : 3.0f, 0.2f))) return r;
  r.SetFall(glm::vec3(0, 0, 1), false);
  if (!lying) r.ApplyImpulse(1, glm::vec3(0.0f), glm::vec3(4.0f, 1.0f, 2.0f));
  const hv::game::SurvivalRagdoll::GroundHeightFn flat = [](const glm::vec3&) { return 0.0f; };
  for (int i = 0; i < (lying ? 240 : 12); ++i) r.Step(1.0f / 60.0f, flat, nullptr);
  r.asleep = 0;  // keep it stepping
  return r;
}

void StepBench(benchmark::State& state, bool lying) {
  const hv::game::SurvivalRagdoll saved = Stepped(lying);
  if (saved.active == 0) state.SkipWithError("the ragdoll did not build");
  if (lying && saved.bodies[0].position.y > 0.5f) state.SkipWithError("not lying");
  hv::game::SurvivalRagdoll r = saved;
  const hv::game::SurvivalRagdoll::GroundHeightFn flat = [](const glm::vec3&) { return 0.0f; };
  std::size_t contacts = 0;
  for (auto _ : state) {
    r = saved;
    r.Step(1.0f / 60.0f, flat, nullptr);
    const float y = r.bodies[0].position.y;
    if (!(lying ? y < 0.5f && y > 0.0f : y > 5.0f)) state.SkipWithError("the pelvis went astray");
    contacts += r.contacts.size();
    benchmark::DoNotOptimize(r.bodies.data());
  }
  if (lying == (contacts == 0)) state.SkipWithError(lying ? "no contacts while lying" : "contacts while tumbling");
}
void BM_StepLying(benchmark::State& state) { StepBench(state, true); }
void BM_StepTumbling(benchmark::State& state) { StepBench(state, false); }
BENCHMARK(BM_StepLying);
BENCHMARK(BM_StepTumbling);

glm::mat3 Cross(const glm::vec3& v) {
  return glm::mat3(glm::vec3(0.0f, v.z, -v.y), glm::vec3(-v.z, 0.0f, v.x), glm::vec3(v.y, -v.x, 0.0f));
}

// The reference: 3 x (6 + 4) visits of the ten joints' point constraint.
void BM_PointSolvesReference(benchmark::State& state) {
  const hv::game::SurvivalRagdoll saved = Stepped(true);
  if (saved.active == 0) state.SkipWithError("the ragdoll did not build");
  hv::game::SurvivalRagdoll r = saved;
  const float beta = 0.25f * 180.0f;
  for (auto _ : state) {
    r.bodies = saved.bodies;
    for (int visit = 0; visit < 3 * (6 + 4); ++visit) {
      for (const hv::game::SurvivalRagdoll::Joint& j : r.joints) {
        auto& a = r.bodies[j.child];
        auto& b = r.bodies[j.parent];
        const glm::mat3 iA = r.WorldInverseInertia(static_cast<int>(j.child));
        const glm::mat3 iB = r.WorldInverseInertia(static_cast<int>(j.parent));
        const glm::vec3 rA = a.orientation * j.anchorChild, rB = b.orientation * j.anchorParent;
        const glm::vec3 e = (a.position + rA) - (b.position + rB);
        const glm::vec3 u =
            (a.velocity + glm::cross(a.angularVelocity, rA)) - (b.velocity + glm::cross(b.angularVelocity, rB));
        const glm::mat3 cA = Cross(rA), cB = Cross(rB);
        const glm::mat3 k = glm::mat3(a.inverseMass + b.inverseMass) - cA * iA * cA - cB * iB * cB;
        const glm::vec3 lambda = -(glm::inverse(k) * (u + beta * e));
        a.velocity += a.inverseMass * lambda;
        a.angularVelocity += iA * glm::cross(rA, lambda);
        b.velocity -= b.inverseMass * lambda;
        b.angularVelocity -= iB * glm::cross(rB, lambda);
      }
    }
    if (!std::isfinite(r.bodies[4].velocity.x)) state.SkipWithError("the reference went astray");
    benchmark::DoNotOptimize(r.bodies.data());
  }
}
BENCHMARK(BM_PointSolvesReference);

}  // namespace
