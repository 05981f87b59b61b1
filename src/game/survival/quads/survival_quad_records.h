// What the night's quad steps share (survival_quads.h): the texture slots,
// the quad record they all write, the smoke puff's drift and the blood
// mist's heading. Internal to the quads library and its tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/survival/quads/survival_quads.h"
#include "game/survival/draws/night_street_things.h"
#include "render/effects/render_list.h"

namespace hv::game {

// The night's effect textures (ArmoryModels::effect_textures), by slot.
inline constexpr std::size_t kSmokeTextureSlot = 0;
inline constexpr std::size_t kGlowTextureSlot = 1;
inline constexpr std::size_t kPersonShadowTextureSlot = 2;
inline constexpr std::size_t kCarShadowTextureSlot = 3;

inline float SmoothStep01(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

// The record every quad of the night starts from: the whole texture in both
// rectangles, soft against the scene, no second texture.
inline constexpr vfx::Quad kBlankQuad = [] {
  vfx::Quad q;
  q.uv[1] = q.uv[3] = glm::vec2(1.0f, 1.0f);
  q.flags = vfx::kQuadSoft;
  q.secondTexture = vfx::kNoTexture;
  return q;
}();

// Appends one quad with the corners centre + s * along + t * across for
// (s, t) = (1, 1), (1, -1), (-1, 1), (-1, -1), made from kBlankQuad with p0
// `soft` and the step's texture; `depthAt` is where its depth along the view
// is taken. Always inlined: the steps append hundreds a frame, and a call
// would pass the vectors through memory.
[[gnu::always_inline]] inline void PutQuad(SurvivalQuads::Step& step, const glm::vec3& centre, const glm::vec3& along,
                    const glm::vec3& across, const glm::vec4& colour, float soft, const glm::vec3& depthAt) {
  vfx::Quad& q = step.list.quads.emplace_back(kBlankQuad);
  const glm::vec3 ahead = centre + along, behind = centre - along;
  q.corners[0] = glm::vec4(ahead + across, 1.0f);
  q.corners[1] = glm::vec4(ahead - across, 1.0f);
  q.corners[2] = glm::vec4(behind + across, 1.0f);
  q.corners[3] = glm::vec4(behind - across, 1.0f);
  q.colour = colour;
  q.softFactor = soft;
  q.texture = step.texture;
  step.farthest = std::max(step.farthest, glm::dot(depthAt - step.eye, step.forward));
}

// The level direction away from a camera whose right is `right` (zero when
// the right runs straight up or down).
inline glm::vec3 LevelAway(const glm::vec3& right) {
  const glm::vec3 away(right.z, 0.0f, -right.x);  // up crossed with right
  const float length = glm::length(away);
  return length > 1e-4f ? away * (1.0f / length) : glm::vec3(0.0f);
}

// Where a smoke puff at phase `p` sits above its flare's source: risen
// 0.14 + 3.65 p^0.85 m (`rise85` is p^0.85), drifted along the camera's
// right by 0.45 p cos(drift angle) and leant by -0.22 p, drifted along the
// level direction `away` from the camera by 0.5 p sin(depth angle), leant up
// the camera's up by 0.48 p; `driftCos` and `depthSin` are those cosine and
// sine (the angles are 1.3 seed + 1.9 p and seed + 2.3 p).
inline glm::vec3 SmokePuffOffset(float p, float rise85, float driftCos, float depthSin, const glm::vec3& away,
                                 const glm::vec3& right, const glm::vec3& up) {
  const float drift = 0.45f * p * driftCos;
  const float depth = 0.5f * p * depthSin;
  return glm::vec3(0.0f, 0.14f + 3.65f * rise85, 0.0f) + (drift - 0.22f * p) * right + depth * away +
         (0.48f * p) * up;
}

// The blood mist's own heading on the ground: the level part of the
// direction it was sprayed in, +z when it went straight up or down.
inline glm::vec3 MistHeading(const Bit& bit) {
  const glm::vec3 level(bit.spin.x, 0.0f, bit.spin.z);
  const float length = glm::length(level);
  if (!(length > 1e-4f)) return {0.0f, 0.0f, 1.0f};
  return level * (1.0f / length);
}

}  // namespace hv::game
