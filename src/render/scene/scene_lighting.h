// What a frame hands the scene renderer besides its draw items: the camera
// and the lighting record (atmosphere, lights, light probes, mirrors,
// occluder polygons, exposure, bloom, colour grading and lens values). Scene
// building fills them each frame from their defaults; the renderer's start-up
// keeps a default lighting of its own with one probe over the whole world.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "render/scene/camera.h"
#include "render/scene/color_lut.h"

namespace hv {

struct GpuMesh;

// One light of a frame, with the defaults every producer starts from.
struct SceneLight {
  std::uint8_t lightClass = 0;  // path flag: 1 takes part in the chandelier exclusion
  std::uint8_t classFlag = 0;   // record flag (x 8 into the record's flags)
  std::uint8_t stairs = 0;      // 1 on the stair chandelier lights
  std::uint32_t channelMask = 0;  // low six bits used; the hand-held light 63
  std::uint8_t spot = 0;          // 1 spot, 0 point
  std::uint64_t tag = 0;
  glm::vec3 position{0.0f};
  glm::vec3 direction{0.0f, -1.0f, 0.0f};
  glm::vec3 up{0.0f, 0.0f, 1.0f};
  glm::vec3 colour{0.0f};
  float sourceSize = 0.0f;
  float innerRange = 0.0f;
  float outerRange = 1.0f;  // at least 0.01
  float dimmer = 0.0f;
  float coneCosine = -1.0f;
  float coneScale = 1.0f;
  float attenuationExponent = 1.0f;
  float shadowConeCosine = -1.0f;
  float shadowConeScale = 1.0f;
  float shadowConeAngle = 0.0f;
  float shadowBias = 0.0f;
  float viewBias = 0.0f;
  float specular = 1.0f;
  float diffuse = 1.0f;
  float shadowDrawRate = 1.0f;
  float lodNearSize = 0.0f;
  float lodFarSize = 0.0f;
  float lodRadius = 0.0f;
  float lodFade = 0.0f;
  std::uint8_t castShadow = 0;
  std::uint8_t hasArea = 0;
  std::uint8_t clipKind = 1;  // 1 box, 2 projective clip
  glm::mat4 worldToArea{1.0f};
  glm::mat4 areaToWorld{1.0f};
  std::uint8_t held = 0;     // the light projects a mask
  float coneAngle = 0.0f;    // the mask's cone, radians
  std::int32_t index = -1;   // the mask's index
  std::uint8_t street = 0;   // second record flag (x 16 into the record's flags)
  // Shadow priority: lights sort by it, smallest first; 128 and above (-128
  // as a signed byte) is shadowed without using up the counted limit.
  std::uint8_t shadowPriority = 0x40;
  std::uint8_t viewExclusion = 0;  // hidden-view mask: bit 0 camera view, bit 1 mirror view
  std::string name;
  glm::vec3 irradiationPoint{0.0f};  // rank point for LOD and shadow scores
  std::uint8_t irradiationPointSet = 0;
};

// The light tags the renderer looks for.
inline constexpr std::uint64_t kHandyLightTag = 0x48414e44594c4954ull;
inline constexpr std::uint64_t kMirrorLightTag = 0x4d4952524f524c54ull;
// The hand-held light's reflections: REFLECT0 .. REFLECT3 (+ 2i, +1 spot).
inline constexpr std::uint64_t kReflectLightTag = 0x5245464c45435430ull;

struct SceneProbe {
  glm::mat4 worldToBox{1.0f};
  glm::mat4 box{1.0f};  // maps the unit cube [-1, 1]^3 to world
  std::array<float, 6> fades{};  // +x, +y, +z, -x, -y, -z
  float weight = 0.0f;          // 0 or less: not drawn
  std::int32_t priority = 0;
  std::array<glm::vec3, 9> sh{};  // spherical-harmonics colours
  std::string name;
};

struct SceneMirror {
  const GpuMesh* mesh = nullptr;
  glm::mat4 world{1.0f};
  glm::mat4 lightArea{1.0f};  // identity without a light-area locator
  std::uint8_t hasLightArea = 0;
};

struct OccluderPolygon {
  std::array<glm::vec3, 7> vertices{};
  std::uint32_t count = 0;
  std::uint8_t oneSided = 0;
  std::uint8_t polygonClass = 0;
};

struct SceneLighting {
  std::uint8_t valid = 0;
  std::uint8_t globalFog = 0;
  std::uint8_t tonemapEnable = 0;
  std::uint8_t skyEnabled = 0;
  float tonemapThreshold = 0.3f;
  float tonemapRange = 8.0f;
  glm::vec3 fogSelfIllumination{0.0f};
  float fogDensity = 0.0f;
  float fogFalloff = 0.0f;
  float fogNear = 0.0f;
  float fogFar = 70.0f;
  glm::vec3 mieScattering{0.0f};
  float mieAnisotropy = 0.0f;
  glm::vec3 rayleighScattering{0.0f};
  glm::vec3 exposureOffsetValues{0.0f};
  glm::vec3 exposureOffsetTargets{0.0f};
  glm::vec3 moonRadiance{0.0f};
  glm::vec3 moonDirection{0.0f, 1.0f, 0.0f};
  float directionalLightGain = 0.0f;
  std::uint8_t areaFog = 0;
  glm::vec3 areaFogMin{0.0f};
  glm::vec3 areaFogMax{0.0f};
  glm::vec3 areaFogColour{0.0f};
  float areaFogDensity = 0.0f;
  float areaFogNear = 0.0f;
  float areaFogFalloff = 0.0f;
  std::uint8_t areaFogInverseFalloff = 0;
  std::vector<SceneLight> lights;
  std::vector<SceneProbe> probes;
  // Multiplies the colour of the effects' world and lens-flare quads and of
  // their lights; (1, 1, 1) leaves them as they are.
  glm::vec3 effectTint{1.0f};
  std::vector<SceneMirror> mirrors;
  std::vector<OccluderPolygon> occluders;
  std::uint8_t moreShadows = 0;   // raises the camera's shadow limits
  // The ground's own colour under a survival night (0: none), and the scale
  // of the street lamps' light ((1, 1, 1) leaves it).
  glm::vec3 floorColour{0.0f};
  glm::vec3 streetLampScale{1.0f};
  std::uint8_t dateSuppress = 0;  // no date resolve while motion blur is on
  std::uint8_t mirrorCapture = 0;
  std::uint8_t secondMirror = 0;
  std::string reflectionTexture;
  // The lighting probe: when the flag is 1 the renderer samples the lit
  // scene colour at the four points (world space) after the main view.
  std::uint8_t lightingProbe = 0;
  std::array<glm::vec3, 4> probePoints{};
  float minExposure = -10.0f;
  float maxExposure = 1.0f;
  float exposureCompensation = 0.0f;
  float keyValue = 1.0f;
  std::array<float, 3> addExpComp{-4.8f, -3.8f, -2.4f};
  std::array<float, 3> addExpCompEv{0.0f, -3.0f, -5.0f};
  float tonemapSpeed = 1.6f;     // the eye adaptation's speed
  std::uint8_t fixedExposure = 0;  // 1: the EV is fixedEv
  float fixedEv = 0.0f;
  float bloomWeight = 1.2f;
  float bloomBrightnessExtraction = 3.0f;
  float bloomSize = 2.0f;
  std::uint8_t lookByte = 0;
  std::array<std::uint8_t, 3> residentBytes{};
  float lookValue = 0.0f;
  // Table names, blend, colour scale (gains), lifts and curve slopes.
  ColorGrading grading;
  std::array<float, 3> colourCorrectionExtras{};
  std::uint8_t filmGrain = 1;
  float grainStrength = 1.0f;
  std::uint8_t endingFloor = 0;
  std::array<float, 2> grainValues{};
  std::uint8_t distortion = 1;
  std::uint8_t blur = 0;
  std::uint8_t peephole = 0;
  float blurBlend = 0.85f;
  float blurBand = 2.5f;
  std::uint8_t depthOfField = 1;
  float focusDistance = 1.0f;
  float focalLength = 35.0f;
  float aperture = 100.0f;
  std::uint32_t depthOfFieldFlags = 0;  // 1 no near-field blur, 2 run even with the aperture out of range
  std::uint8_t survivalFlags = 0;
  std::uint8_t motionBlur = 1;
  std::uint8_t motionBlurAfterGrading = 0;  // the pipeline "original" blurs after the grading
  std::uint8_t streetMode = 0;
  std::uint8_t shutter60 = 0;  // the shutter is measured in 60-Hz frames
  std::uint8_t pluginBit7 = 0;
  float shutter = 0.0f;
  float zoom = 1.0f;
  std::uint8_t localReflections = 1;
  std::array<float, 2> localReflectionParams{};  // handed to the reflection blend
  std::uint8_t localReflectionsSecond = 0;
  std::uint8_t banding = 0;     // the post chain's colour banding canceller
  std::uint8_t subsurface = 0;  // subsurface scattering of the diffuse light
  std::uint8_t lookFlag = 0;
  std::array<float, 2> endingLookValues{1.0f, 0.0f};
  std::array<std::uint8_t, 3> endingLookBytes{};
  std::array<float, 3> reservedScales{1.0f, 1.0f, 1.0f};
  // The hand-held light's reflection sample: whether the renderer reads the
  // colour back, and the game's request with its point.
  std::uint8_t reflectReadBack = 0;
  std::uint8_t reflectSampleRequest = 0;
  glm::vec3 reflectSamplePoint{0.0f};
};

// A bone stamp (DrawItem::boneStamp) that no earlier call gave out in this
// process, never 0. Any thread.
inline std::uint64_t NewBoneStamp() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// One drawable of a frame: a whole GPU mesh with its placement.
struct DrawItem {
  std::uint32_t flags = 0;
  const GpuMesh* mesh = nullptr;
  glm::mat4 world{1.0f};
  glm::vec4 tint{1.0f};
  std::int32_t materialOverride = -1;  // below 0: none
  const glm::mat4* bones = nullptr;    // valid until the frame is recorded
  std::uint32_t boneCount = 0;
  // Names the matrices behind `bones`: each write of a palette takes a new
  // stamp from NewBoneStamp, and a copy of a palette keeps its stamp, so two
  // draws with the same stamp (not 0) hold the same matrices wherever they
  // are stored. 0: unknown.
  std::uint64_t boneStamp = 0;
  std::array<std::uint64_t, 4> hiddenSubmeshes{};  // bit i hides submesh i
  // Bit g clear hides the submeshes of the mesh's group g (of its first 256
  // groups); every group shows by default.
  std::array<std::uint64_t, 4> visibleGroups{~0ull, ~0ull, ~0ull, ~0ull};
  // The surface's own light, 0 to 1: added to the lit colour as the albedo
  // times this level (a screen that glows).
  float emissive = 0.0f;
  std::uint8_t hideMask = 0;  // bit 0 camera view, bit 1 mirror view
  bool chase = false;         // the ghost while she chases the player
  std::uint8_t unread = 0;
  std::uint8_t handy = 0;
  std::uint8_t survival = 0;
  // Not 0: a draw of Nerith's skinned mesh that keeps its mesh and gets no
  // Game+ creature side.
  std::uint8_t armExclusion = 0;
  std::uint64_t tag = 0;
  // The draw's identity across ticks: the model key (0: none, never blended
  // between ticks) and a second key that tells instances of one model apart.
  std::uint64_t modelKey = 0;
  std::uint64_t secondKey = 0;
  // 1: the transform hangs on the camera (the hands and what they hold) and
  // follows the camera the frame finally renders with.
  std::uint8_t viewAttached = 0;
  // 1: drawn on the player's body (the body and what its hand holds); a
  // frame that turns the view ahead of the ticks turns these with the body.
  std::uint8_t bodyAttached = 0;
};

}  // namespace hv
