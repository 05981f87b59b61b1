// Photo mode's lens on the frame: the panel's focal length, depth of field
// (a fixed or measured focus distance and an aperture), exposure bias in
// half stops and the flashlight's lights, written into the frame's lighting
// record after the scene builder made it and before the effects read it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <glm/vec3.hpp>

#include "app/loop/photo_panel.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// The stage collision's nearest hit along a unit direction within a
// distance (back faces count); empty for none.
using LensRaycast = std::function<std::optional<float>(const glm::vec3& origin, const glm::vec3& direction,
                                                       float maxDistance)>;

// The focus distance of a choice 1..14 in metres; 0 for any other.
float PhotoFocusDistance(std::int32_t choice);
// The f-number of an aperture choice 1..8; 0 for any other.
float PhotoFNumber(std::int32_t choice);

// The automatic focus: the nearest of the three spheres on the player (the
// head at `player`, 0.18; 0.55 and 1.1 below it, 0.3 each; only those whose
// centre lies ahead) and the stage along the camera's view within 30 units,
// at least 0.1; empty when nothing is hit.
std::optional<float> AutoFocusDistance(const Camera& camera, const glm::vec3& player, const LensRaycast& raycast);

// The tags of the flashlight's lights: "HANDYLIT", "MIRRORLT", "REFLECT0"..3.
bool IsFlashlightTag(std::uint64_t tag);

// Writes the panel's lens into `lighting`: the focal length always; with
// depth of field on, the focus (fixed or automatic; a miss keeps the
// builder's), the aperture (or f/4 when the builder's is out of 0..100) and
// the switch; the exposure bias; and without the flashlight its six lights
// removed, the others in order.
void ApplyPhotoLens(const PhotoSettings& photo, const Camera& camera, const glm::vec3& player,
                    const LensRaycast& raycast, SceneLighting& lighting);

}  // namespace hv
