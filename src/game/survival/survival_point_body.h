// The physical body of a living posed enemy: point masses that follow the
// enemy's animated bones and give way to pushes. This is the body's least
// form until its point masses and links are built: it keeps one node per
// main bone (and one above the head), places every node on its target and
// shifts it by what pushes and the test seam leave in `offsets`, and records
// the calls the night makes, so that the night's use of it (build, targets,
// steps, the follow-back test on `maxOffset`) is whole and testable.
//
// Main thread only (the survival night's tick); no locking.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {

struct SurvivalPointBody {
  struct Node {
    std::int32_t bone = -1;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 previousTarget{0.0f};
    float inverseMass = 1.0f;
    float radius = 0.05f;
    float frequency = 3.0f;
  };

  std::vector<Node> nodes;
  std::vector<std::int32_t> nodeOfBone;  // per skeleton bone, -1 none
  std::int32_t headNode = -1, crownNode = -1, rootNode = -1;
  float maxOffset = 0.0f;  // m, the largest node distance from its target after the last step
  float scale = 1.0f;
  bool ready = false;  // targets have been set at least once
  // What the night asked of the body.
  std::int32_t builds = 0, steps = 0;
  float lastDt = 0.0f;
  glm::quat lastRotation{1.0f, 0.0f, 0.0f, 0.0f};
  // Per node: how far it stands off its target (pushes add to it).
  std::vector<glm::vec3> offsets;

  // The nodes of the main bones the skeleton has (the crown above the head);
  // false, nothing built, for a skeleton without the waist or the head.
  bool Build(const anim::Skeleton& skeleton, float bodyScale) {
    ++builds;
    static constexpr std::array<std::string_view, 19> kBones = {
        "SKL_000_WAIST", "SKL_001_SPINE",  "SKL_002_CHEST", "SKL_003_NECK",   "SKL_004_HEAD",
        "SKL_011_LUARM", "SKL_012_LFARM",  "SKL_013_LHAND", "SKL_030_LTHIGH", "SKL_031_LLEG",
        "SKL_032_LFOOT", "SKL_033_LTOE",   "SKL_021_RUARM", "SKL_022_RFARM",  "SKL_023_RHAND",
        "SKL_040_RTHIGH", "SKL_041_RLEG",  "SKL_042_RFOOT", "SKL_043_RTOE"};
    if (skeleton.FindBone("SKL_000_WAIST") < 0 || skeleton.FindBone("SKL_004_HEAD") < 0) return false;
    nodes.clear();
    nodeOfBone.assign(skeleton.BoneCount(), -1);
    scale = bodyScale;
    for (std::string_view name : kBones) {
      const std::int32_t bone = skeleton.FindBone(name);
      if (bone < 0) continue;
      nodeOfBone[static_cast<std::size_t>(bone)] = static_cast<std::int32_t>(nodes.size());
      if (name == "SKL_004_HEAD") headNode = static_cast<std::int32_t>(nodes.size());
      nodes.push_back({.bone = bone});
    }
    crownNode = static_cast<std::int32_t>(nodes.size());
    nodes.push_back({});
    rootNode = 0;
    offsets.assign(nodes.size(), glm::vec3(0.0f));
    return true;
  }

  // Every bone's world position (one per skeleton bone) and the enemy's rotation.
  void SetTargets(const std::vector<glm::vec3>& bonePositions, const glm::quat& rotation) {
    lastRotation = rotation;
    for (Node& n : nodes) {
      n.previousTarget = n.target;
      if (n.bone >= 0 && static_cast<std::size_t>(n.bone) < bonePositions.size())
        n.target = bonePositions[static_cast<std::size_t>(n.bone)];
    }
    if (headNode >= 0 && crownNode >= 0)
      nodes[static_cast<std::size_t>(crownNode)].target =
          nodes[static_cast<std::size_t>(headNode)].target + rotation * glm::vec3(0.0f, 0.14f * scale, 0.0f);
    ready = true;
  }

  // Pushes the nodes within `radius` of `centre` off their targets by the
  // velocity change over one 60 Hz tick.
  void Blast(const glm::vec3& centre, const glm::vec3& velocityChange, float radius) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (glm::distance(nodes[i].position, centre) <= radius) offsets[i] += velocityChange / 60.0f;
  }

  void Step(float dt, const SurvivalRagdoll::GroundHeightFn& /*groundHeight*/) {
    ++steps;
    lastDt = dt;
    maxOffset = 0.0f;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      nodes[i].position = nodes[i].target + offsets[i];
      maxOffset = std::max(maxOffset, glm::length(offsets[i]));
    }
  }

  std::int32_t NodeOfBone(std::int32_t bone) const {
    return bone < 0 || static_cast<std::size_t>(bone) >= nodeOfBone.size() ? -1
                                                                            : nodeOfBone[static_cast<std::size_t>(bone)];
  }
  bool BonePosition(std::int32_t bone, glm::vec3& out) const {
    const std::int32_t n = NodeOfBone(bone);
    if (n < 0) return false;
    out = nodes[static_cast<std::size_t>(n)].position;
    return true;
  }
  glm::vec3 CrownPosition() const {
    return crownNode < 0 ? glm::vec3(0.0f) : nodes[static_cast<std::size_t>(crownNode)].position;
  }
  glm::vec3 RootPosition() const {
    return rootNode < 0 ? glm::vec3(0.0f) : nodes[static_cast<std::size_t>(rootNode)].position;
  }
};

}  // namespace hv::game
