/*
 * Simulates a jacket hem on an already posed skeleton, in the model space of its bone matrices. An
 * enabled Step builds the strand data when none is built, and a pending reset first drops the
 * particles onto their body-driven targets. Particles are then pulled, kept near their spacing and
 * pushed out of the torso before any jacket matrix is written, because a bone's direction depends
 * on two finished particles. Between steps the motion lives in the current and previous positions,
 * whose difference serves as velocity.
 */
#include "game/animation/jacket_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/math/quat_math.h"

namespace hv::anim {
namespace {

// A strand uses four consecutive bones from firstBone on, with p listing their rest positions from
// the top down.
struct StrandRow {
  std::int32_t firstBone;
  float p[4][3];
};

// The player model's jacket: rows 0 and 15 are the two edges of the front
// opening.
constexpr StrandRow kStrands[16] = {
    {112, {{0.060f, 0.204f, 0.151f}, {0.064f, 0.120f, 0.158f}, {0.068f, 0.053f, 0.158f}, {0.073f, -0.034f, 0.161f}}},
    {116, {{0.117f, 0.195f, 0.144f}, {0.109f, 0.115f, 0.139f}, {0.109f, 0.041f, 0.139f}, {0.118f, -0.030f, 0.144f}}},
    {120, {{0.157f, 0.187f, 0.100f}, {0.166f, 0.109f, 0.115f}, {0.170f, 0.034f, 0.108f}, {0.181f, -0.034f, 0.103f}}},
    {124, {{0.181f, 0.179f, 0.044f}, {0.181f, 0.103f, 0.051f}, {0.194f, 0.025f, 0.051f}, {0.185f, -0.046f, 0.040f}}},
    {128, {{0.210f, 0.176f, -0.008f}, {0.188f, 0.103f, -0.015f}, {0.173f, 0.023f, -0.009f}, {0.188f, -0.043f, -0.009f}}},
    {132, {{0.176f, 0.183f, -0.082f}, {0.166f, 0.110f, -0.073f}, {0.170f, 0.029f, -0.075f}, {0.168f, -0.039f, -0.072f}}},
    {136, {{0.097f, 0.191f, -0.139f}, {0.090f, 0.115f, -0.128f}, {0.084f, 0.034f, -0.111f}, {0.082f, -0.036f, -0.113f}}},
    {140, {{0.024f, 0.203f, -0.121f}, {0.016f, 0.122f, -0.107f}, {0.006f, 0.030f, -0.122f}, {0.007f, -0.039f, -0.127f}}},
    {144, {{-0.046f, 0.208f, -0.124f}, {-0.053f, 0.126f, -0.128f}, {-0.059f, 0.034f, -0.136f}, {-0.058f, -0.038f, -0.137f}}},
    {148, {{-0.110f, 0.217f, -0.130f}, {-0.114f, 0.137f, -0.133f}, {-0.135f, 0.049f, -0.136f}, {-0.154f, -0.034f, -0.124f}}},
    {152, {{-0.172f, 0.192f, -0.102f}, {-0.150f, 0.120f, -0.081f}, {-0.157f, 0.034f, -0.068f}, {-0.181f, -0.061f, -0.064f}}},
    {156, {{-0.188f, 0.195f, -0.052f}, {-0.170f, 0.133f, -0.036f}, {-0.193f, 0.044f, -0.044f}, {-0.193f, -0.055f, -0.030f}}},
    {160, {{-0.210f, 0.217f, 0.015f}, {-0.206f, 0.140f, 0.020f}, {-0.191f, 0.051f, 0.023f}, {-0.195f, -0.043f, 0.030f}}},
    {164, {{-0.184f, 0.210f, 0.077f}, {-0.169f, 0.138f, 0.074f}, {-0.181f, 0.050f, 0.083f}, {-0.185f, -0.035f, 0.084f}}},
    {168, {{-0.133f, 0.201f, 0.135f}, {-0.128f, 0.125f, 0.133f}, {-0.132f, 0.048f, 0.141f}, {-0.133f, -0.033f, 0.144f}}},
    {172, {{-0.067f, 0.196f, 0.151f}, {-0.068f, 0.125f, 0.156f}, {-0.068f, 0.047f, 0.165f}, {-0.073f, -0.047f, 0.169f}}},
};

// The last strand starts at bone 172 and ends at 175, so a skeleton needs 176 bones.
constexpr std::size_t kJacketBones = 176;

// The shortest-arc rotation from direction `from` to direction `to`.
glm::quat Swing(glm::vec3 from, glm::vec3 to) {
  const float lf = glm::length(from), lt = glm::length(to);
  // Written as a negated comparison so that a length that is not a number also ends in the
  // identity.
  if (!(lf > 0.0f) || !(lt > 0.0f)) return IdentityQuat();
  from /= lf;
  to /= lt;
  const float c = glm::dot(from, to);
  if (c > 0.99999f) return IdentityQuat();
  // Opposite directions have no unique arc: take a half turn about any perpendicular axis. If from
  // lies almost along x, that cross product is too short and y is used instead.
  if (c < -0.99999f) {
    glm::vec3 axis = glm::cross(from, glm::vec3(1.0f, 0.0f, 0.0f));
    if (glm::dot(axis, axis) < 0.01f) axis = glm::cross(from, glm::vec3(0.0f, 1.0f, 0.0f));
    axis = glm::normalize(axis);
    return glm::quat(0.0f, axis.x, axis.y, axis.z);
  }
  const glm::vec3 axis = glm::cross(from, to);
  // Adding 1 to the cosine yields the half-angle quaternion once normalised: for a right angle,
  // (1, axis) becomes w = 0.707, a 90 degree turn.
  return NormalizedOrIdentity(glm::quat(1.0f + c, axis.x, axis.y, axis.z));
}

}  // namespace

bool ParseSimBonesEnabled(const char* value) {
  if (value == nullptr) return true;
  return std::strcmp(value, "1") != 0 && std::strcmp(value, "true") != 0;
}

bool SimBonesEnabled() {
  static const bool on = ParseSimBonesEnabled(std::getenv("HV_SIM_BONES_OFF"));
  return on;
}

void JacketSim::Reset() {
  built = false;
  resetRequest = true;
  for (Strand& s : strands) s.current = s.previous = s.rest;
}

void JacketSim::Build(const Skeleton& skeleton) {
  chest = skeleton.FindBone("SKL_002_CHEST");
  waist = skeleton.FindBone("SKL_000_WAIST");
  const std::int32_t jacket = skeleton.FindBone("SKL_600_JAKET_SIM");
  // Set before the checks, so an unsuitable skeleton is looked up once and not on every step;
  // Reset is what allows another attempt.
  built = true;
  if (chest < 0 || waist < 0 || jacket < 0 || skeleton.BoneCount() < kJacketBones ||
      static_cast<std::size_t>(std::max(chest, waist)) >= skeleton.bindPositions.size()) {
    ready = false;
    return;
  }
  ready = true;
  strands.resize(16);
  const glm::vec3 chestBind = skeleton.bindPositions[static_cast<std::size_t>(chest)];
  const glm::vec3 waistBind = skeleton.bindPositions[static_cast<std::size_t>(waist)];
  const float top = chestBind.y + 0.05f;
  const float span = top - waistBind.y;
  for (std::size_t r = 0; r < 16; ++r) {
    Strand& s = strands[r];
    for (int k = 0; k < 4; ++k) {
      s.bones[k] = kStrands[r].firstBone + k;
      s.rest[k] = glm::vec3(kStrands[r].p[k][0], kStrands[r].p[k][1], kStrands[r].p[k][2]);
      s.restChest[k] = s.rest[k] - chestBind;
      s.restWaist[k] = s.rest[k] - waistBind;
      // With the waist at height 0 and the chest at 0.15, top and span are 0.20, and a particle at
      // 0.05 gets weight 0.75. Anything above top follows the chest alone.
      s.waistWeight[k] = span != 0.0f ? std::clamp((top - s.rest[k].y) / span, 0.0f, 1.0f) : 0.0f;
    }
    for (int k = 0; k < 3; ++k) s.restLength[k] = glm::distance(s.rest[k], s.rest[k + 1]);
    s.current = s.previous = s.rest;
  }
  resetRequest = true;
}

void JacketSim::Step(const Skeleton& skeleton, std::vector<glm::mat4>& bones, float dt) {
  if (!enabled) return;
  if (!built) Build(skeleton);
  if (!ready || static_cast<std::size_t>(chest) >= bones.size() || static_cast<std::size_t>(waist) >= bones.size())
    return;
  const glm::mat4& chestM = bones[static_cast<std::size_t>(chest)];
  const glm::mat4& waistM = bones[static_cast<std::size_t>(waist)];
  const glm::quat chestRotation = glm::quat_cast(glm::mat3(chestM));
  const glm::quat waistRotation = glm::quat_cast(glm::mat3(waistM));

  auto targetOf = [&](const Strand& s, int k) {
    const float w = s.waistWeight[k];
    return (1.0f - w) * glm::vec3(chestM * glm::vec4(s.restChest[k], 1.0f)) +
           w * glm::vec3(waistM * glm::vec4(s.restWaist[k], 1.0f));
  };

  // Setting both positions to the target leaves no velocity, so the cloth does not whip across
  // from its old place.
  if (resetRequest) {
    for (Strand& s : strands)
      for (int k = 0; k < 4; ++k) s.current[k] = s.previous[k] = targetOf(s, k);
    resetRequest = false;
  }

  // A tiny dt skips the motion, but the matrices below are still written from the particles as
  // they stand.
  if (dt > 0.00001f) {
    // The ends of the torso capsule are offset along the bones' own axes, so it leans and turns
    // with the body.
    const glm::vec3 b = glm::vec3(waistM[3]) + 0.0015f * glm::vec3(waistM[1]) + 0.035f * glm::vec3(waistM[2]);
    const glm::vec3 t = glm::vec3(chestM[3]) + 0.18f * glm::vec3(chestM[1]) + 0.02f * glm::vec3(chestM[2]);
    const glm::vec3 a = t - b;
    const float a2 = glm::dot(a, a);
    const float step = std::clamp(dt, 1.0f / 120.0f, 1.0f / 30.0f);
    const float h = step * step;
    for (Strand& s : strands) {
      s.current[0] = s.previous[0] = targetOf(s, 0);
      for (int k = 1; k < 4; ++k) {
        // At a step of 1/60 the pull covers 240 / 3600, about 7 % of the gap to the target. The
        // 0.85 applies per call, whatever the step length.
        const glm::vec3 next =
            s.current[k] + (targetOf(s, k) - s.current[k]) * (240.0f * h) + (s.current[k] - s.previous[k]) * 0.85f;
        s.previous[k] = s.current[k];
        s.current[k] = next;
      }
      // Each pass works downwards and moves just the lower particle, so the top one stays pinned.
      // The torso push can upset the spacing again, hence the repeats; it also has the last word.
      for (int pass = 0; pass < 4; ++pass) {
        for (int k = 1; k < 4; ++k) {
          const glm::vec3 d = s.current[k] - s.current[k - 1];
          const float len = glm::length(d);
          if (len > 0.000001f) {
            const float r = s.restLength[k - 1];
            // For a rest length of 0.08 the allowed range is 0.0672 to 0.0928, so a segment of
            // 0.10 is shortened to 0.0928.
            s.current[k] = s.current[k - 1] + d * (std::clamp(len, 0.84f * r, 1.16f * r) / len);
          }
        }
        if (a2 > 0.000001f) {
          for (int k = 1; k < 4; ++k) {
            glm::vec3& p = s.current[k];
            const float along = std::clamp(glm::dot(p - b, a) / a2, 0.0f, 1.0f);
            const float radius = 0.155f * (1.0f - along) + 0.13f * along;
            const glm::vec3 q = b + a * along;
            const float dist = glm::length(p - q);
            // A particle exactly on the axis has no outward direction and is left alone.
            if (dist > 0.00001f && dist < radius) p = q + (p - q) * (radius / dist);
          }
        }
      }
    }
  }

  // The two front edges stay level in depth.
  Strand& left = strands[0];
  Strand& right = strands[15];
  // Takes the further forward of the two depths. Previous positions are not adjusted, so the shift
  // counts as motion in the next step.
  for (int k = 1; k < 4; ++k) left.current[k].z = right.current[k].z = std::max(left.current[k].z, right.current[k].z);

  for (const Strand& s : strands) {
    for (int j = 0; j < 4; ++j) {
      const std::int32_t bone = s.bones[j];
      if (bone < 0 || static_cast<std::size_t>(bone) >= bones.size()) continue;
      // The lowest particle has no successor, so its bone reuses the direction of the segment
      // above.
      const int from = j < 3 ? j : 2;
      // The body's blended rotation carries the rest segment first; the swing then adds what is
      // left to reach the simulated direction, which keeps the bone's twist with the body.
      const glm::quat body = NormalizedOrIdentity(SlerpShorterArc(chestRotation, waistRotation, s.waistWeight[j]));
      const glm::quat swing = Swing(body * (s.rest[from + 1] - s.rest[from]), s.current[from + 1] - s.current[from]);
      bones[static_cast<std::size_t>(bone)] =
          glm::translate(glm::mat4(1.0f), s.current[j]) * glm::mat4_cast(swing * body);
    }
  }
}

}  // namespace hv::anim
