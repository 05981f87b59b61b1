// Shadow caster selection and the shadow views of a frame. The culled
// lights are scored by their brightness at the eye; the best ones within a
// counted and a total limit get a shadow in the camera view, a few more in
// the mirror view (as copies of their light records). Shadows drawn into the
// atlas then get tiles of a 4x4 grid (a spot one tile, a point light two side
// by side), a view record per tile and a shadow view the shadow pass draws;
// ray-traced shadows get only a word in their light record.
//
// Main thread only, inside scene gathering.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/draw_recording.h"
#include "render/scene/light_cull.h"
#include "render/scene/occluders.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// Reverse-depth perspective with a far plane: depth 1 at near, 0 at far.
glm::mat4 PerspectiveReverseZ(float fieldOfView, float nearPlane, float farPlane);

struct ShadowCandidate {
  std::uint32_t light = 0;  // index into the culled lights (or the record of a mirror copy)
  float score = 0.0f;
  std::uint8_t priority = 0;
  std::uint8_t viewMask = 0;  // 2 for a mirror-made light, else the view's mask
};

struct ShadowView {
  std::uint32_t viewIndex = 0;
  std::uint32_t lightIndex = 0;  // light record index
  std::uint8_t casterMask = 0;
  std::int32_t tileX = 0;
  std::int32_t tileY = 0;
  std::uint32_t tileWidth = 0;
  std::uint32_t tileHeight = 0;
  glm::vec3 lightPosition{0.0f};
  float reach = 0.0f;
  Frustum frustum;
  std::uint8_t frustumTest = 0;  // 1 spot view, 0 point view
  float depthBiasConstant = 0.0f;
  float depthBiasSlope = 0.0f;
  std::uint32_t cullMode = 1;
};

// HV_SHADOW_SELECTION's trace period (0 off) and HV_SHADOW_LEGACY.
struct ShadowSettings {
  std::uint32_t tracePeriod = 0;
  bool legacy = false;
};
ShadowSettings ReadShadowSettings(const char* selection, const char* legacy);
const ShadowSettings& GetShadowSettings();

// The counted and total shadow limits of the camera view, and the mirror's.
struct ShadowLimits {
  std::uint32_t normal = 0;
  std::uint32_t total = 0;
};
ShadowLimits CameraShadowLimits(bool moreShadows, bool legacy);
inline constexpr ShadowLimits kMirrorShadowLimits{2, 4};

// One view's side of the choice. `reasons` and `sortedOut` are filled only
// for the camera view (view mask 1).
struct ShadowCasterInputs {
  const CulledLights* lights = nullptr;
  std::span<const std::uint8_t> frameConstants;  // the light records
  const SceneLighting* lighting = nullptr;
  const ViewSetup* view = nullptr;
  const OccluderSelection* occluders = nullptr;  // the view's set
  const LightGridSettings* grid = nullptr;
  glm::mat4 viewProjection{1.0f};  // for the light grid
  bool legacy = false;             // HV_LIGHT_CULL_LEGACY
  const std::vector<std::string>* previousShadowed = nullptr;  // legacy bonus
  std::map<std::string, std::string>* reasons = nullptr;
  std::vector<ShadowCandidate>* sortedOut = nullptr;
};

// Appends the chosen candidates to `selected` (cleared first): sorted by
// score, highest first, then by priority byte, smallest first; priority 128
// and above is taken without counting against `normal`.
void SelectShadowCasters(const ShadowCasterInputs& in, std::uint32_t normal, std::uint32_t total,
                         std::vector<ShadowCandidate>& selected);

// The atlas side of the selection: tiles, view records, shadow views and
// the light record fields. `viewCount` grows with each record made.
// `selected` keeps only the candidates that got their tiles, by score; the
// others (a full atlas, the view record limit) keep the no-shadow record.
struct ShadowAtlasInputs {
  std::span<std::uint8_t> frameConstants;
  const CulledLights* lights = nullptr;
  std::uint32_t atlasSize = 0;  // pixels; the tile is a quarter of it
  bool legacy = false;          // HV_SHADOW_LEGACY
};
void PlaceShadowViews(const ShadowAtlasInputs& in, std::vector<ShadowCandidate>& selected, std::uint32_t& viewCount,
                      std::vector<ShadowView>& views);

// The ray-traced shadow word of a light record's shadow index.
std::int32_t RayTracedShadowWord(std::uint32_t rtCull, std::uint8_t maskByte, bool soft, int softLevel);

}  // namespace hv
