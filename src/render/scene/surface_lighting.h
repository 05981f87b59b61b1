// CPU lighting choice for surfaces drawn in the forward phase (mirror
// surfaces): the three most important culled lights that reach the surface
// and the blended ambient light of up to three probes that contain it.
//
// Packed light indices: culled-list indices in bits 0-7, 8-15, 16-23, 0xFF
// for an empty place (0xFFFFFF when none). Packed weights: each chosen
// light's spot factor x 1023, rounded, in bits 0-9, 10-19, 20-29.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/light_cull.h"
#include "render/scene/scene_lighting.h"

namespace hv {

struct SurfaceLighting {
  glm::vec3 ambientHalfDifference{0.0f};
  std::uint32_t lightWeights = 0;
  glm::vec3 ambientMean{0.0f};
  std::uint32_t reflectionTexture = 0;
};
static_assert(sizeof(SurfaceLighting) == 32, "SurfaceLighting is a shader block");

struct Obb {
  glm::vec3 centre{0.0f};
  std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};
  glm::vec3 half{0.0f};
};

Obb ObbFromMatrix(const glm::mat4& unitCubeToWorld);
bool ObbOverlap(const Obb& a, const Obb& b);
bool PointInObb(const glm::vec3& point, const Obb& box);
float LightImportance(const SceneLight& light, const glm::vec3& point, float radius, float& spotFactor);

// Chooses the surface's lights and probes. `lights` and `bounds` are the
// frame's culled lights and their boxes (same index).
std::uint32_t SelectSurfaceLighting(const glm::vec3& localMin, const glm::vec3& localMax, const glm::mat4& world,
                                    std::uint8_t viewMask, const std::vector<const SceneLight*>& lights,
                                    const std::vector<LightBounds>& bounds, const std::vector<SceneProbe>& probes,
                                    std::uint32_t reflectionTexture, SurfaceLighting& out);

}  // namespace hv
