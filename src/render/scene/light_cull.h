// Light culling of a frame: each light of the lighting is filtered by name,
// bounded by a box, tested against the views, given a level of detail from
// its projected size and, when it still lights something, written as a
// 336-byte light record into the frame constants (from offset 21504) and
// appended to the frame's culled lights. At most 256 lights are culled in;
// the walk stops there. A trace line explains every decision when asked.
//
// The view tests (camera, mirror, legacy) belong to the occluder side and
// come in through LightCullInputs::viewTest.
//
// Light record layout (offsets in bytes):
//   0    position, 1 for a spot / 0 for a point light
//   16   colour, light size
//   32   normalised direction, shadow bias
//   48   dimmer, inner range, 1 / max(1e-12, (outer + dimmer)^4), view bias
//   64   cone: cosine, scale, attenuation exponent, dimmer (point: 0 0 0 -1)
//   80   shadow cone cosine and scale, 0, 0
//   96   specular x lod.x, diffuse x lod.y, shadow draw rate x lod.z, flags
//   112  i32 shadow index (-1), mask index, area kind, mask count
//   128  shadow atlas rectangle (zero here)
//   144  area box inverse (zero without an area box)
//   208  shadow matrix (identity here)
//   272  mask matrix, or the chandelier exclusion box inverse, else identity
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/scene_lighting.h"

namespace hv {

struct LightBounds {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};

inline constexpr std::uint32_t kMaxCulledLights = 256;

inline constexpr std::uint32_t kLightRecordPosition = 0;
inline constexpr std::uint32_t kLightRecordColour = 16;
inline constexpr std::uint32_t kLightRecordDirection = 32;
inline constexpr std::uint32_t kLightRecordRange = 48;
inline constexpr std::uint32_t kLightRecordCone = 64;
inline constexpr std::uint32_t kLightRecordShadowCone = 80;
inline constexpr std::uint32_t kLightRecordScales = 96;
inline constexpr std::uint32_t kLightRecordInfo = 112;
inline constexpr std::uint32_t kLightRecordAtlas = 128;
inline constexpr std::uint32_t kLightRecordArea = 144;
inline constexpr std::uint32_t kLightRecordShadowMatrix = 208;
inline constexpr std::uint32_t kLightRecordMask = 272;

// How far the light shades: the light record's window reaches zero at outer
// range + dimmer; a dimmer below zero leaves the outer range.
float LightReach(const SceneLight& light);

// The light's reach as an axis-aligned box: the reach sphere's box; for a
// spot the box of its cone (an octagon around the axis; the sphere's box for
// a cone 90 degrees or more from its axis), cut by its area box.
LightBounds LightBox(const SceneLight& light);

// Level of detail (specular, diffuse, shadow scales), each in [0, 1].
glm::vec3 LightLod(const SceneLight& light, const glm::vec3& rankPoint, const glm::vec3& cameraPosition,
                   const glm::vec3& cameraForward, float projectionScale);

// Record flags: shadow caster 1 (or 4 for a chandelier exclusion), handy 2,
// record flag x 8, record flag 2 x 16.
std::uint32_t LightRecordFlags(const SceneLight& light, bool chandelierExclusion);

// The projected light mask's matrix: diag(-1, 1, 1, 1) x projection x view
// looking along the light.
glm::mat4 LightMaskMatrix(const SceneLight& light);

// Writes light record `index` (cleared first). False when it does not fit
// in the block or index is 256 or more.
bool WriteLightRecord(std::span<std::uint8_t> frameConstants, std::uint32_t index, const SceneLight& light,
                      const glm::vec3& lod, bool shadowLegacy);

// The light switches of the environment.
struct LightCullSettings {
  bool onlySet = false;   // HV_LIGHT_ONLY
  std::string only;
  bool skipSet = false;   // HV_FRAME_LIGHT_SKIP
  std::string skip;
  bool noViewCull = false;  // HV_LIGHT_NO_VIEW_CULL
  bool changes = false;     // HV_LIGHT_CHANGES
  bool lodLog = false;      // HV_LIGHT_LOD
  bool shadowLegacy = false;  // HV_SHADOW_LEGACY is "1"

  // Whether the name filters leave the light out.
  bool Filtered(const std::string& name) const;
};
LightCullSettings ReadLightCullSettings(const char* only, const char* skip, const char* noViewCull,
                                        const char* changes, const char* lodLog, const char* shadowLegacy);
const LightCullSettings& GetLightCullSettings();

struct LightCullInputs {
  const SceneLighting* lighting = nullptr;
  glm::vec3 cameraPosition{0.0f};
  glm::vec3 cameraForward{0.0f, 0.0f, -1.0f};
  float projectionScale = 1.0f;  // the camera projection's [0][0]
  float exposure = 1.0f;
  std::uint64_t frameCounter = 0;
  bool trace = false;              // light-cull tracing this frame
  bool rtReflections = false;      // ray-traced reflections active this frame
  bool mirrorCaptured = false;     // a mirror capture was made this frame
  bool pathTracing = false;
  // Writes why a light is not visible in a view (0 camera, 1 mirror) into
  // `reason`, or leaves it empty when visible. Unset: every light is visible.
  std::function<void(int view, const SceneLight&, const LightBounds&, std::string& reason)> viewTest;
};

struct CulledLights {
  std::vector<const SceneLight*> lights;
  std::vector<LightBounds> bounds;
  std::map<std::string, std::string> reasons;  // light name -> why it was dropped (HV_LIGHT_CHANGES)
  // Reason texts of the walk, kept so that their storage is reused.
  std::string reason;
  std::string mirrorReason;

  void Clear() {
    lights.clear();
    bounds.clear();
  }
};

// Walks the lighting's lights in order and fills `out` and the light
// records of `frameConstants`.
void CullLights(const LightCullInputs& in, const LightCullSettings& settings, std::span<std::uint8_t> frameConstants,
                CulledLights& out);

}  // namespace hv
