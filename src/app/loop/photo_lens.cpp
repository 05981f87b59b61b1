/*
 * Turns the photo panel's choices into values of the frame's SceneLighting. ApplyPhotoLens is the
 * entry point: it looks fixed choices up in the tables and, for automatic focus, has
 * AutoFocusDistance cast a ray at the player's spheres and the stage. A lookup that gives 0 or a
 * ray that finds nothing means "no value", and the lighting's own setting then stands where it is
 * usable.
 */
#include "app/loop/photo_lens.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

namespace hv {
namespace {

// Choice n reads entry n - 1, as choice 0 is left for automatic. The length must agree with the
// bound in PhotoFocusDistance and with the value count of the panel's focus row.
constexpr std::array<float, 14> kFocusDistances = {0.3f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f,
                                                   2.5f, 3.0f, 4.0f,  5.0f,  7.0f, 10.0f, 15.0f};
constexpr std::array<float, 8> kFNumbers = {1.4f, 2.0f, 2.8f, 4.0f, 5.6f, 8.0f, 11.0f, 16.0f};
constexpr float kFocusReach = 30.0f;

// A tag of eight letters, the first in the most significant byte.
constexpr std::uint64_t Tag(const char (&name)[9]) {
  // The parameter type fixes the literal at eight characters plus its terminator. The last
  // character lands in the low byte, so the four REFLECT tags differ only there.
  std::uint64_t tag = 0;
  for (int i = 0; i < 8; ++i) tag = (tag << 8) | static_cast<std::uint8_t>(name[i]);
  return tag;
}

constexpr std::array<std::uint64_t, 6> kFlashlightTags = {Tag("HANDYLIT"), Tag("MIRRORLT"), Tag("REFLECT0"),
                                                          Tag("REFLECT1"), Tag("REFLECT2"), Tag("REFLECT3")};

// The distance along the unit ray to the sphere's near surface (0 when the
// ray starts inside it); empty for a miss.
std::optional<float> RaySphere(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& centre,
                               float radius) {
  const glm::vec3 toCentre = centre - origin;
  const float along = glm::dot(toCentre, direction);
  if (!(along > 0.0f)) return std::nullopt;  // the sphere's centre is behind the camera
  // Pythagoras gives the squared distance from the centre to the ray, which holds only for a unit
  // direction. With a centre 2 ahead and 0.1 aside and radius 0.18, squaredMiss is 0.01, half
  // about 0.15 and the hit about 1.85.
  const float squaredMiss = glm::dot(toCentre, toCentre) - along * along;
  const float r2 = radius * radius;
  if (squaredMiss > r2) return std::nullopt;
  const float half = std::sqrt(r2 - squaredMiss);
  return std::max(along - half, 0.0f);
}

}  // namespace

float PhotoFocusDistance(std::int32_t choice) {
  return choice >= 1 && choice <= 14 ? kFocusDistances[static_cast<std::size_t>(choice - 1)] : 0.0f;
}

float PhotoFNumber(std::int32_t choice) {
  return choice >= 1 && choice <= 8 ? kFNumbers[static_cast<std::size_t>(choice - 1)] : 0.0f;
}

std::optional<float> AutoFocusDistance(const Camera& camera, const glm::vec3& player, const LensRaycast& raycast) {
  const float cp = std::cos(camera.pitch);
  // Yaw 0 and pitch 0 look along -Z, and a positive pitch looks up.
  const glm::vec3 f = glm::normalize(
      glm::vec3(-cp * std::sin(camera.yaw), std::sin(camera.pitch), -cp * std::cos(camera.yaw)));
  // Holds the nearest hit so far and also the reach passed to the stage ray. If it is still 30 at
  // the end, nothing was hit.
  float limit = kFocusReach;
  const std::array<std::pair<glm::vec3, float>, 3> spheres = {
      std::pair{player, 0.18f}, std::pair{player - glm::vec3(0.0f, 0.55f, 0.0f), 0.3f},
      std::pair{player - glm::vec3(0.0f, 1.1f, 0.0f), 0.3f}};
  for (const auto& [centre, radius] : spheres) {
    if (const std::optional<float> hit = RaySphere(camera.position, f, centre, radius); hit && *hit < limit)
      limit = *hit;
  }
  if (raycast) {
    if (const std::optional<float> hit = raycast(camera.position, f, limit); hit && *hit < limit) limit = *hit;
  }
  if (!(limit < kFocusReach)) return std::nullopt;
  // The lower bound also covers a camera inside one of the spheres, where RaySphere returns 0.
  return std::max(limit, 0.1f);
}

bool IsFlashlightTag(std::uint64_t tag) {
  return std::find(kFlashlightTags.begin(), kFlashlightTags.end(), tag) != kFlashlightTags.end();
}

void ApplyPhotoLens(const PhotoSettings& photo, const Camera& camera, const glm::vec3& player,
                    const LensRaycast& raycast, SceneLighting& lighting) {
  lighting.focalLength = photo.focalLength;
  if (photo.depthOfField == 1) {
    // Starts from the lighting's own distance, which survives when the automatic focus misses.
    float focus = lighting.focusDistance;
    if (photo.focus != 0) {
      focus = PhotoFocusDistance(photo.focus);
    } else if (const std::optional<float> measured = AutoFocusDistance(camera, player, raycast)) {
      focus = *measured;
    }
    if (focus > 0.0f) lighting.focusDistance = focus;
    if (const float f = PhotoFNumber(photo.aperture); f > 0.0f) {
      lighting.aperture = f;
    } else if (!(lighting.aperture > 0.0f && lighting.aperture < 100.0f)) {
      lighting.aperture = 4.0f;
    }
    lighting.depthOfField = 1;
  }
  // Choice 6 is neutral, 8 adds 1.0 and 0 takes off 3.0. The bias is added to what is there, so a
  // second call on the same record would apply it twice.
  lighting.exposureCompensation += static_cast<float>(photo.exposure - 6) * 0.5f;
  if (photo.flashlight == 0) {
    std::erase_if(lighting.lights, [](const SceneLight& light) { return IsFlashlightTag(light.tag); });
  }
}

}  // namespace hv
