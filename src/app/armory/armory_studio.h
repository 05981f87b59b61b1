// The studio light rig of the survival armory's showcase: replaces the
// frame's lighting with four studio lights placed around the shown item
// relative to the camera's axes, and one ambient volume around it. Every
// position, range and intensity scales with the item's size, so a small
// and a large item are lit alike; the rig turns with the camera.
//
// Pure; main thread (the armory frame).
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// The armory's light tags: the letters ARMORY, a zero byte and `index`
// (0 to 3 the studio lights, 9 the aura, 0x10 the torch beam).
constexpr std::uint64_t ArmoryLightTag(std::uint8_t index) {
  return (std::uint64_t{'A'} << 56) | (std::uint64_t{'R'} << 48) | (std::uint64_t{'M'} << 40) |
         (std::uint64_t{'O'} << 32) | (std::uint64_t{'R'} << 24) | (std::uint64_t{'Y'} << 16) | index;
}

// The rig's scale: 3.8 x the size, a size below 0.05 counting as 0.05.
float ArmoryStudioScale(float size);

// Resets `lighting` to the type's defaults (active) and adds the rig for an
// item at `centre` of `size` (half its bounds' diagonal) seen by `camera`:
// lights "ArmoryStudio" 0 to 3, the volume "ArmoryAmbient", and the studio's
// exposure and look (a fixed exposure at EV 0, neutral gains; distortion,
// persistence blur, depth of field, motion blur and local reflections off).
//
// The record's fields carry the rig as follows: a light's colour is its
// colour times intensity, its range the outer range, its size pair the
// source size and the inner range, its own value the shadow bias (the rig
// casts no shadows); the volume is a light probe whose box is the volume
// (weight 1, hard faces, the colour as its constant term).
void ArmoryStudioLighting(SceneLighting& lighting, const Camera& camera, const glm::vec3& centre, float size);

}  // namespace hv
