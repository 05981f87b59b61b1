// The renderer's ray-traced side: the instance lists handed to the ray
// tracer each frame (one instance per gathered draw that some kind of ray
// sees, with a ray mask saying which), the effect triangle soup, the
// ray-traced ambient occlusion and the Full tier (every light's traced
// shadow, bounce light and glossy reflections) with their images, history
// and constant blocks.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gpu/types.h"
#include "render/rt/rt_records.h"
#include "render/scene/ray_regeneration.h"
#include "render/scene/scene_lighting.h"

namespace hv {

struct GpuMesh;
struct GatheredDraw;
struct SceneLight;
struct MaterialRecord;
namespace vfx {
struct RenderList;
}

// Ray mask bits of an instance: which rays see it.
inline constexpr std::uint8_t kRayShadowCamera = 0x01;  // shadow rays of the camera view
inline constexpr std::uint8_t kRayShadowMirror = 0x02;  // shadow rays of the mirror view
inline constexpr std::uint8_t kRayReflect = 0x04;       // reflection rays (opaque and seen)
inline constexpr std::uint8_t kRayOcclusion = 0x08;     // ambient occlusion rays
inline constexpr std::uint8_t kRayContact = 0x10;       // contact shadow rays
inline constexpr std::uint8_t kRayMirrorCaster = 0x20;  // shadow rays of mirror lights
inline constexpr std::uint8_t kRayReflectLayer = 0x40;  // reflection rays (layer surfaces)
inline constexpr std::uint8_t kRayOccluder = 0x80;      // light occluders of the Full tier and path tracing

// At most this many effect quads are traced in a frame.
inline constexpr std::uint32_t kMaxRtEffectQuads = 8192;

// The instance lists' environment switches.
struct RtListSettings {
  bool skinned = true;              // HV_RT_SKINNED
  bool shadowExcludeSet = false;    // HV_SHADOW_EXCLUDE
  std::string shadowExclude;
  bool skinOnly = false;            // HV_SHADOW_SKIN_ONLY
  bool noSkin = false;              // HV_SHADOW_NO_SKIN
  bool reflectLayersOpaque = false; // HV_RT_REFLECT_LAYERS_OPAQUE
  bool glowCasters = true;          // HV_RT_GLOW_CASTERS
  bool pathFitting = true;          // HV_PATH_FITTING
  bool occluderExcludeSet = false;  // HV_PATH_OCCLUDER_EXCLUDE
  std::string occluderExclude;
  bool fittingLog = false;          // HV_RT_FITTING_LOG
  bool log = false;                 // HV_RT_LOG
  bool mirrorCastersAll = false;    // HV_MIRROR_CASTERS_ALL
  std::string mirrorSkip = ",2,10,";  // "," + HV_MIRROR_SKIP_SUB + ","
  bool effects = true;              // HV_RT_EFFECTS
  float effectMinAlpha = 0.08f;     // HV_RT_EFFECT_MIN_ALPHA
  float effectMinArea = 2.5e-5f;    // HV_RT_EFFECT_MIN_AREA
};
// Reads the switches through `get` (null for unset).
RtListSettings ReadRtListSettings(const std::function<const char*(const char*)>& get);
// The process's switches, read once.
const RtListSettings& GetRtListSettings();

// Whether a submesh stays out of the mirror lights' shadow casters.
bool MirrorCasterExcluded(const GpuMesh& mesh, std::uint32_t submesh);
bool MirrorCasterExcluded(std::string_view meshName, std::uint32_t submesh, const RtListSettings& settings);

// The ray-traced features of the frame the lists serve.
struct RtListFeatures {
  bool pathTracing = false;
  bool reflections = false;   // ray-traced reflections
  bool ambientOcclusion = false;
  bool contactShadows = false;
  bool fullShadows = false;   // the Full tier's every light's shadow (its light pass)
  bool fullBounce = false;
  bool fullGlossy = false;
  bool AnyFull() const { return fullShadows || fullBounce || fullGlossy; }
};

// The instances of the frame's draws, in draw order, into `out` (cleared
// first). `lights` are the culled lights; `materials` the material table.
void BuildRtInstances(std::span<const GatheredDraw> draws, std::span<const SceneLight* const> lights,
                      const MaterialRecord* materials, std::size_t materialCount, const RtListFeatures& features,
                      const RtListSettings& settings, std::vector<RtInstance>& out);

// The effect triangle soup of the list's traceable quads (cleared first);
// returns the quads taken, at most kMaxRtEffectQuads.
std::uint32_t BuildRtEffectGeometry(const vfx::RenderList& list, float exposure, const RtListSettings& settings,
                                    std::vector<RtEffectVertex>& vertices, std::vector<std::uint32_t>& indices);

// Rays per pixel of the ambient occlusion: the override when set, else
// 2, 4 or 8 by the ray quality.
std::uint32_t AoRayCount(bool overrideSet, std::int32_t override, std::int32_t rayQuality);
// Groups of 8 x 8 over an extent.
gpu::Extent2D ComputeGroups(gpu::Extent2D extent);
// The Full tier's bounce and glossy extent.
gpu::Extent2D FullTierBounceExtent(gpu::Extent2D render, bool atRenderExtent);
// HV_RT_FULL_STRENGTH's rule: exactly "authored" (null: unset).
bool FullTierStrengthAuthoredFrom(const char* text);
// The process's value, read once.
bool FullTierStrengthAuthored();

// Image counts of the Full tier (its light tags are scene_lighting.h's).
inline constexpr std::uint32_t kFullTierImages = 17;
inline constexpr std::uint32_t kAoImages = 5;

// The Full tier's eight pipelines, in the order they are made.
enum FullTierPipeline : std::uint32_t {
  kFullLight, kFullClassify, kFullBounce, kFullGlossy, kFullFilter, kFullResolveLight, kFullResolveGlossy,
  kFullResolveBounce, kFullPipelineCount
};

// The path-traced lighting's environment switches (see ReadPathSettings).
struct PathSettings {
  float restir = 0.0f;            // HV_PATH_RESTIR, 0..3: above 0 the direct pass runs again as reuse
  float directSamples = 4.0f;     // HV_PATH_DIRECT_SAMPLES, 1..16, floored
  float foliageTransmission = 1.0f;  // HV_PATH_FOLIAGE_TRANSMISSION, 0..1 (pushed; no surface is marked foliage yet)
  bool fill = false;              // HV_PATH_FILL exactly "unshadowed"
  float reach = 30.0f;            // HV_PATH_REACH, 0.5..200
  float bounces = 4.0f;           // HV_PATH_BOUNCES, 0..8, floored
  float clamp = 8.0f;             // HV_PATH_CLAMP, 0.1..1e6, the radiance clamp
  float frames = 32.0f;           // HV_PATH_FRAMES, 1..256
  float specularFrames = 16.0f;   // HV_PATH_SPECULAR_FRAMES, 1..256
  float sigma = 4.0f;             // HV_PATH_SIGMA, 0.1..1000
  bool fullFilter = false;        // HV_PATH_FILTER exactly "full"
  float layerBounces = 3.0f;      // HV_PATH_LAYER_BOUNCES, 1..8, floored
  bool mirrorLinear = false;      // HV_PATH_MIRROR_LINEAR set
  float rrPaths = 1.0f;           // HV_RR_PATHS, 1..2
  bool layerDiagnostics = false;  // HV_LAYER_DIAG set
  long reference = 0;             // HV_PATHTRACE_REFERENCE, a whole number
  float referenceSpp = 4.0f;      // HV_PATHTRACE_REFERENCE_SPP, 1..64
  float referenceBounces = 8.0f;  // HV_PATHTRACE_REFERENCE_BOUNCES, 0..16, floored
  float referenceDebug = 0.0f;    // HV_PATHTRACE_REFERENCE_DEBUG, 0..3
  bool log = false;               // HV_RT_LOG set
  // What the indirect pass of ray reconstruction pushes for HV_RR_PATHS.
  float RrPathsWord() const { return rrPaths < 1.5f ? 1.0f : 0.0f; }
  bool IndirectOn() const { return bounces >= 1.0f; }
};
// Reads the switches through `get` (null for unset); numbers are decimal,
// text that is none parses as 0, and every value is clamped to its range.
PathSettings ReadPathSettings(const std::function<const char*(const char*)>& get);
// The process's switches, read once.
const PathSettings& GetPathSettings();

// The path-traced pipelines, in the order they are made: the required set
// (up to kPathLayerOut), the reference pair, the guide passes and the
// denoiser-fed variants, and the FSR Ray Regeneration input passes that only
// the DirectX 12 device makes.
enum PathPipeline : std::uint32_t {
  kPathDirect, kPathIndirect, kPathFilter, kPathLayer, kPathResolveA, kPathResolveB, kPathLayerOut,
  kPathReference, kPathReferenceOut, kPathRrGuides, kPathRtRrGuides, kPathIndirectRr, kPathResolveRr,
  kPathFsrResolve, kPathFsrPrepare, kPathFsrMotion, kPathFsrVelocity, kPathPipelineCount
};
// Whether FSR Ray Regeneration's input step follows the path-traced guide
// pass: with FSR 4 (kind 5), or while its input check runs.
bool RayRegenerationFollowsGuides(int upscalerKind, bool inputCheck);
// The ray-reconstruction guides: diffuse albedo, specular albedo, normal
// with roughness (RGBA16F each) and the specular hit distance (R16F).
inline constexpr std::uint32_t kGuideImages = 4;
inline constexpr std::uint32_t kPathImagesFirst = 4;
inline constexpr std::uint32_t kPathImagesSecond = 11;
inline constexpr std::uint32_t kPathLightRemapEntries = 256;

// The 32 bytes of a light's record that UpdateLightRemap rewrites: the
// path tracer's factor (-1 excluded) and its packed word.
float PathLightFactor(const SceneLight& light);
std::uint32_t PathLightWord(const SceneLight& light);
// The light's id across frames (its tag and name).
std::uint64_t PathLightId(const SceneLight& light);
// Entry j: this frame's index of the light at index j of the previous
// frame, -1 when gone or beyond the previous list.
std::array<std::int32_t, kPathLightRemapEntries> PathLightRemap(std::span<const std::uint64_t> previous,
                                                                std::span<const std::uint64_t> now);
// The layer flags of the layer passes for diagnostic value `x`.
struct PathLayerInputs {
  int x = 0;
  bool layerCondition = false;
  bool rayReconstruction = false;
  int upscalerKind = 0;
  bool fsrInputCheck = false;
  bool mirrorLinear = false;
};
std::uint32_t PathLayerFlags(const PathLayerInputs& in);
// Whether layer `layer` (0-2) runs for diagnostic value `x`.
bool PathLayerRuns(std::uint32_t layer, int x);

// What the ray-traced passes run this frame (from the frame's decided
// flags) and what they did.
struct RtFrameState {
  bool contactShadows = false;
  bool ambientOcclusion = false;
  bool fullShadows = false;
  bool fullBounce = false;
  bool fullGlossy = false;
  bool pathDenoising = false;
  bool fullTierRecorded = false;   // RecordFullTier ran this frame
  bool ambientOcclusionDrawn = false;  // the traced ambient occlusion ran for the main view
  bool AnyFull() const { return fullShadows || fullBounce || fullGlossy; }
};

// Everything the ray-traced side keeps between frames.
struct RtPassState {
  // Instance lists: the frame counter of each slot's last build, and the
  // rendered-frame count it was made in (a VR eye that could not begin
  // leaves the counter where it was while the slots go on alternating).
  std::array<std::uint64_t, 2> buildStamp{~std::uint64_t{0}, ~std::uint64_t{0}};
  std::array<std::uint64_t, 2> buildRender{~std::uint64_t{0}, ~std::uint64_t{0}};
  // The output's frame (frames begun) of each slot's last Build.
  std::array<std::uint64_t, 2> buildFrame{~std::uint64_t{0}, ~std::uint64_t{0}};
  std::vector<RtInstance> instances;
  std::vector<RtEffectVertex> effectVertices;
  std::vector<std::uint32_t> effectIndices;
  std::uint32_t effectQuads = 0;

  // Pipelines with the ray tracer's layout.
  std::uint64_t lightRt = 0;       // light_rt.frag
  std::uint64_t lightContact = 0;  // light_contact.frag
  std::uint64_t reflectMake = 0, reflectBlend = 0, reflectLayer = 0;
  std::uint64_t ao = 0, aoFilter = 0, probeAo = 0;
  std::array<std::uint64_t, kFullPipelineCount> full{};

  // Ambient occlusion.
  std::array<gpu::RenderTarget, kAoImages> aoImages{};
  gpu::Extent2D aoFailedExtent{};
  std::int64_t aoFailedTime = 0;
  bool aoHistoryValid = false;
  std::uint32_t aoPingPong = 0;
  glm::mat4 aoPreviousMatrix{1.0f};
  glm::vec3 aoPreviousEye{0.0f};

  // Full tier.
  std::array<gpu::RenderTarget, kFullTierImages> fullImages{};
  bool bounceAtRenderExtent = false;
  gpu::Extent2D fullFailedExtent{};
  std::int64_t fullFailedTime = 0;
  std::uint32_t historyIndex = 0;
  bool fullHistoryValid = false;
  glm::mat4 previousViewProjection{1.0f};
  glm::vec2 previousJitter{0.0f};
  glm::vec3 previousEye{0.0f};
  float bounceStrength = 1.0f;
  float staticStrength = 0.6f;
  float glossyStrength = 1.0f;
  float handyFill = 0.35f;
  // The group counts and history word of the RecordFullTier in progress.
  gpu::Extent2D groups{};
  std::uint32_t historyWord = 0;

  // Path-traced lighting.
  std::array<std::uint64_t, kPathPipelineCount> path{};
  std::array<gpu::RenderTarget, kPathImagesFirst> pathFirst{};
  std::array<gpu::RenderTarget, kPathImagesSecond> pathSecond{};
  gpu::Extent2D pathFailedExtent{};
  std::int64_t pathFailedTime = 0;
  bool pathHistoryValid = false;
  bool indirectActive = false;
  std::uint32_t referenceCount = 0;
  std::array<float, 16> referenceMatrix{};
  bool referenceMatrixStored = false;
  std::vector<std::uint64_t> previousLightIds;
  int layerDiagnostic = -1;
  std::uint32_t pathHistoryWord = 0;  // of the RecordPathLighting in progress
  glm::vec2 viewFloats{0.0f};         // the jitter the passes are told (pixels)
  glm::vec2 layerValue{0.0f};         // the layer passes' value (local reflections, layer quads)
  bool layerCondition = false;        // the layer surfaces are traced (local reflections on)
  // Ray-reconstruction guides at the render size.
  std::array<gpu::RenderTarget, kGuideImages> guides{};

  // FSR Ray Regeneration: its seven inputs at the render size, the passes
  // that reached the compose step, and the input check's read-back samples
  // with the passes counted since they were copied and their size.
  std::array<gpu::RenderTarget, kRayRegenerationInputs> regenerationInputs{};
  std::uint32_t regenerationDispatches = 0;
  struct RegenerationSample {
    const char* label = "";
    gpu::BufferResource buffer;
    gpu::Format format = gpu::Format::UNDEFINED;
  };
  std::vector<RegenerationSample> regenerationSamples;
  std::uint32_t sampleWait = 0;
  gpu::Extent2D sampleSize{};

  // Light timing labels per frame slot.
  std::array<std::vector<std::string>, 2> lightLabels;
  std::array<std::uint8_t, 2> labelsWritten{};
  // Their statistics: label -> (total milliseconds, frames), and the frames
  // since the last report.
  std::map<std::string, std::pair<double, int>> lightTimingTotals;
  std::uint32_t lightTimingFrames = 0;
};

}  // namespace hv
