// The survival point body and the poser following it, on the poser tests'
// enemy rig and known walk, placed in the world.
//
// One Step at 1/60 s (4 sub-steps, each a spring update of 20 nodes, four
// relax passes over 45 links and the floor) of a body a blast has set moving,
// beside a plain loop here doing the same spring updates and link
// projections on the same nodes: t(BM_PointBodyStep)/t(BM_PlainSpringLoop),
// at most 2.5. Each timed step starts from the same saved nodes and checks
// where the chest's node ends (the plain loop against the body's result).
//
// FollowBody at weight 1 onto a displaced body beside one UpdateModelSpace
// of the same poser (FollowBody makes about sixteen):
// t(BM_FollowBody)/t(BM_UpdateModelSpace), at most 20. Both put back the
// same saved pose and model space first; each checks the left hand's model place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "formats/anim/skeleton.h"
#include "game/survival/poser/poser_fixture.h"
#include "game/survival/poser/survival_poser.h"
#include "game/survival/ragdoll/survival_point_body.h"

namespace {

using hv::game::SurvivalPointBody;
using hv::game::SurvivalPoser;

const glm::quat kFacing = glm::angleAxis(0.6f, glm::vec3(0, 1, 0));
glm::mat4 World() { return glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, -3)) * glm::mat4_cast(kFacing); }

struct Scene {
  hv::anim::Skeleton rig = hv::game::poser_test::EnemyRig();
  hv::game::poser_test::StoredWalk walk{hv::game::poser_test::KnownWalk(rig)};
  SurvivalPoser poser{rig};
  SurvivalPointBody body;
  std::vector<SurvivalPointBody::Node> saved;  // the blasted nodes
  Scene() {
    poser.SetWalkSampler(&hv::game::poser_test::CopyStoredWalk, &walk);
    poser.PoseWalker(1.0, 0.0f, glm::vec3(0, 1.4f, 2), glm::vec2(0.0f), 0.0f, 0.0f, 0.3f);
    body.Build(rig, 1.0f);
    std::vector<glm::vec3> world;
    for (const glm::vec3& p : poser.modelPositions) world.push_back(glm::vec3(World() * glm::vec4(p, 1.0f)));
    body.SetTargets(world, kFacing);
    body.SetTargets(world, kFacing);
    glm::vec3 chest(0.0f);
    body.BonePosition(poser.chest, chest);
    body.Blast(chest, kFacing * glm::vec3(3, 0, 0), 0.6f);
    body.Step(1.0f / 60.0f, {});
    saved = body.nodes;
  }
};

const hv::game::SurvivalRagdoll::GroundHeightFn kFlat = [](const glm::vec3&) { return 0.0f; };

glm::vec3 StepOnce(SurvivalPointBody& body, const std::vector<SurvivalPointBody::Node>& from) {
  std::copy(from.begin(), from.end(), body.nodes.begin());
  body.Step(1.0f / 60.0f, kFlat);
  return body.nodes[2].position;
}

void BM_PointBodyStep(benchmark::State& state) {
  Scene scene;
  const glm::vec3 expected = StepOnce(scene.body, scene.saved);
  if (!(glm::length(expected - scene.saved[2].target) > 1e-3f)) state.SkipWithError("the blast did not move the chest");
  for (auto _ : state) {
    const glm::vec3 at = StepOnce(scene.body, scene.saved);
    if (at != expected) state.SkipWithError("wrong step");
    benchmark::DoNotOptimize(scene.body.nodes.data());
  }
}
BENCHMARK(BM_PointBodyStep);

// The same step written as a plain loop over flat arrays.
struct Plain {
  std::vector<glm::vec3> position, velocity, target, start;
  std::vector<float> inverseMass, radius, omega, floor;
  std::vector<SurvivalPointBody::Link> links;
};

void PlainStep(Plain& p, float dt) {
  const int n = 4;
  const float h = dt / static_cast<float>(n);
  const std::size_t count = p.position.size();
  for (std::size_t i = 0; i < count; ++i) p.floor[i] = kFlat(p.position[i]);
  const float drag = std::exp(-0.4f * h), slide = std::exp(-14.0f * h);
  for (int s = 0; s < n; ++s) {
    for (std::size_t i = 0; i < count; ++i) {
      p.start[i] = p.position[i];
      const float w = p.omega[i];
      p.velocity[i] = (p.velocity[i] + (-w * w * (p.position[i] - p.target[i]) - 1.1f * w * p.velocity[i]) * h) * drag;
      p.position[i] += p.velocity[i] * h;
    }
    for (int pass = 0; pass < 4; ++pass) {
      for (const auto& l : p.links) {
        const std::size_t a = static_cast<std::size_t>(l.a), b = static_cast<std::size_t>(l.b);
        const glm::vec3 d = p.position[b] - p.position[a];
        const float length = std::sqrt(glm::dot(d, d));
        if (length < 1e-6f || (l.minOnly && length >= l.rest) || (l.maxOnly && length <= l.rest)) continue;
        const float wa = p.inverseMass[a], wb = p.inverseMass[b];
        const float k = ((length - l.rest) / length) * l.stiffness / (wa + wb);
        p.position[a] += wa * k * d;
        p.position[b] -= wb * k * d;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const float floor = std::min(p.floor[i] + p.radius[i], p.target[i].y);
      const bool hit = p.position[i].y < floor;
      if (hit) p.position[i].y = floor;
      p.velocity[i] = (p.position[i] - p.start[i]) / h;
      if (hit) {
        p.velocity[i].y = std::clamp(p.velocity[i].y, 0.0f, 1.5f);
        p.velocity[i].x *= slide;
        p.velocity[i].z *= slide;
      }
    }
  }
}

void Load(Plain& p, const std::vector<SurvivalPointBody::Node>& nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    p.position[i] = nodes[i].position;
    p.velocity[i] = nodes[i].velocity;
  }
}

void BM_PlainSpringLoop(benchmark::State& state) {
  Scene scene;
  const glm::vec3 expected = StepOnce(scene.body, scene.saved);
  const std::size_t count = scene.saved.size();
  Plain p;
  p.position.resize(count);
  p.velocity.resize(count);
  p.start.resize(count);
  p.floor.resize(count);
  for (const auto& node : scene.saved) {
    p.target.push_back(node.target);
    p.inverseMass.push_back(node.inverseMass);
    p.radius.push_back(node.radius);
    p.omega.push_back(glm::two_pi<float>() * node.frequency);
  }
  p.links = scene.body.links;
  Load(p, scene.saved);
  PlainStep(p, 1.0f / 60.0f);
  const glm::vec3 plain = p.position[2];
  if (!(glm::length(plain - expected) < 1e-4f)) state.SkipWithError("the plain loop does not step as the body does");
  for (auto _ : state) {
    Load(p, scene.saved);
    PlainStep(p, 1.0f / 60.0f);
    if (p.position[2] != plain) state.SkipWithError("wrong step");
    benchmark::DoNotOptimize(p.position.data());
  }
}
BENCHMARK(BM_PlainSpringLoop);

// The posed doll's pose and model space, put back without allocating.
struct Saved {
  hv::anim::Pose pose;
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> positions;
  explicit Saved(const SurvivalPoser& p) : pose(p.pose), rotations(p.modelRotations), positions(p.modelPositions) {}
  void Restore(SurvivalPoser& p) const {
    std::copy(pose.rotations.begin(), pose.rotations.end(), p.pose.rotations.begin());
    std::copy(pose.translations.begin(), pose.translations.end(), p.pose.translations.begin());
    std::copy(rotations.begin(), rotations.end(), p.modelRotations.begin());
    std::copy(positions.begin(), positions.end(), p.modelPositions.begin());
  }
};

void BM_FollowBody(benchmark::State& state) {
  Scene scene;
  const Saved posed(scene.poser);
  const glm::mat4 toModel = glm::inverse(World());
  const std::size_t hand = static_cast<std::size_t>(scene.poser.limbs[SurvivalPoser::kHand][0]);
  const glm::vec3 before = scene.poser.modelPositions[hand];
  scene.poser.FollowBody(scene.body, toModel, 1.0f);
  const glm::vec3 expected = scene.poser.modelPositions[hand];
  if (!(glm::length(expected - before) > 1e-4f)) state.SkipWithError("the pose did not follow the body");
  for (auto _ : state) {
    posed.Restore(scene.poser);
    scene.poser.FollowBody(scene.body, toModel, 1.0f);
    if (scene.poser.modelPositions[hand] != expected) state.SkipWithError("wrong pose");
    benchmark::DoNotOptimize(scene.poser.modelPositions.data());
  }
}
BENCHMARK(BM_FollowBody);

void BM_UpdateModelSpace(benchmark::State& state) {
  Scene scene;
  const Saved posed(scene.poser);
  const std::size_t hand = static_cast<std::size_t>(scene.poser.limbs[SurvivalPoser::kHand][0]);
  scene.poser.UpdateModelSpace();
  const glm::vec3 expected = scene.poser.modelPositions[hand];
  for (auto _ : state) {
    posed.Restore(scene.poser);
    scene.poser.UpdateModelSpace();
    if (scene.poser.modelPositions[hand] != expected) state.SkipWithError("wrong pose");
    benchmark::DoNotOptimize(scene.poser.modelPositions.data());
  }
}
BENCHMARK(BM_UpdateModelSpace);

}  // namespace
