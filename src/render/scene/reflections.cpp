// The floors' local reflections: the reflection map (screen-space march or
// ray-traced), then the direct blend into the scene colour or, while
// upscaling, the layer and temporal resolve passes.
#include "render/scene/reflections.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv {

// An unset variable gives 0. Any set value lands in 1 to 7: "3" gives 3, "9" gives 7, and "0" or
// text without digits, which strtol reads as 0, gives 1.
std::int32_t RtReflectionDebugMode(const char* value) {
  if (value == nullptr) return 0;
  const long n = std::strtol(value, nullptr, 10);
  return static_cast<std::int32_t>(std::clamp(n, 1L, 7L));
}

// The environment is read once, at the first call, so later changes to it have no effect. Apart
// from the debug mode only the presence of a variable counts: HV_REFLECT_TEMPORAL_OFF=0 turns the
// temporal path off too.
const ReflectionSwitches& GetReflectionSwitches() {
  static const ReflectionSwitches switches = [] {
    ReflectionSwitches s;
    s.depthLegacy = std::getenv("HV_REFLECT_DEPTH_LEGACY") != nullptr;
    s.marchShiftFirst = std::getenv("HV_REFLECT_MARCH_SHIFT_FIRST") != nullptr;
    s.marchFixed = std::getenv("HV_REFLECT_MARCH_FIXED") != nullptr;
    s.temporalOff = std::getenv("HV_REFLECT_TEMPORAL_OFF") != nullptr;
    s.preUpscale = std::getenv("HV_REFLECT_PRE_UPSCALE") != nullptr;
    s.rtDebug = RtReflectionDebugMode(std::getenv("HV_RT_REFLECTION_DEBUG"));
    return s;
  }();
  return switches;
}

namespace {

// The push block is an array of 32-bit words, so floats go in by bit pattern, not by conversion:
// 1.0f is stored as 0x3F800000, not as 1. The memcpy avoids the undefined behaviour of a pointer
// cast.
std::uint32_t Bits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

// The matrix takes words 16 to 31, the second 64 bytes of the block.
void PutMatrix(ReflectionBlock& block, const glm::mat4& m) { std::memcpy(block.data() + 16, &m, 64); }

}  // namespace

// Column 1 of the view matrix is the world's Y axis seen in view space. A degenerate matrix gives
// the zero vector instead of the NaNs a division by zero length would spread.
glm::vec3 ReflectionFloorNormal(const glm::mat4& view) {
  const glm::vec3 up(view[1]);
  const float length = glm::length(up);
  return length > 0.0f ? up / length : glm::vec3(0.0f);
}

// Words 1 to 3 stay zero here. The ray-traced path of RecordReflectionMap fills them in afterwards
// and replaces the matrix words as well.
ReflectionBlock ReflectionMapBlock(const ReflectionMapInputs& in) {
  ReflectionBlock b{};
  b[0] = in.viewIndex;
  b[4] = Bits(in.floorNormal.x);
  b[5] = Bits(in.floorNormal.y);
  b[6] = Bits(in.floorNormal.z);
  b[7] = Bits(1999.99f);
  // A zero height is taken as 1 so that the aspect below never divides by zero.
  const float h = in.renderHeight != 0 ? static_cast<float>(in.renderHeight) : 1.0f;
  // The render size scaled to a height of 1080 with its aspect kept: 2560 x 1440 becomes 1920 x
  // 1080.
  b[8] = Bits(static_cast<float>(in.renderWidth) / h * 1080.0f);
  b[9] = Bits(1080.0f);
  b[10] = Bits(in.depthLegacy ? 1.0f : 0.0f);
  b[11] = Bits(in.marchShiftFirst ? 1.0f : 0.0f);
  b[12] = Bits(1.0f / static_cast<float>(std::max(1u, in.mapWidth)));
  b[13] = Bits(1.0f / static_cast<float>(std::max(1u, in.mapHeight)));
  b[14] = Bits(in.temporalJitter ? 1.0f : 0.0f);
  // The jitter phase repeats every 64 frames, so frame 130 gives 2. It is held at 0 without
  // jitter, which keeps the block the same from frame to frame.
  b[15] = Bits(in.temporalJitter ? static_cast<float>(in.frameCounter % 64) : 0.0f);
  PutMatrix(b, glm::mat4(1.0f));
  return b;
}

// Serves both the direct blend and the layer pass. RecordReflectionTemporal overwrites the
// identity matrix with the previous frame's view-projection and takes the HDR flag for its resolve
// from word 1.
ReflectionBlock ReflectionBlendBlock(const ReflectionBlendInputs& in) {
  ReflectionBlock b{};
  b[0] = in.viewIndex;
  b[1] = in.hdr ? 1u : 0u;
  b[2] = in.glossy ? 1u : 0u;
  b[4] = Bits(in.floorNormal.x);
  b[5] = Bits(in.floorNormal.y);
  b[6] = Bits(in.floorNormal.z);
  b[7] = Bits(in.depthLegacy ? 1.0f : 0.0f);
  b[8] = b[9] = Bits(1.0f);
  b[10] = Bits(in.params[0]);
  b[11] = Bits(in.params[1]);
  b[12] = Bits(in.cameraDirection.x);
  b[13] = Bits(in.cameraDirection.y);
  b[14] = Bits(in.cameraDirection.z);
  b[15] = Bits(in.secondFlag ? 1.0f : 0.0f);
  PutMatrix(b, glm::mat4(1.0f));
  return b;
}

// The history must come from exactly the frame before: one written in frame 10 serves frame 11 but
// not frame 12, so a single frame without a resolve drops it.
bool ReflectionHistoryUsable(const ReflectionState& state, bool upscalerReset, std::uint64_t frameCounter) {
  return state.historyValid && !upscalerReset && state.historyFrame + 1 == frameCounter;
}

// ------------------------------------------------------------------ recording

void SceneRenderer::SetRayTracing(std::unique_ptr<RayTracing> tracer) {
  // Frames still in flight may use the old tracer's resources, so the device has to be idle before
  // Shutdown releases them.
  if (device_ != nullptr) device_->WaitIdle();
  if (rayTracing_ != nullptr) rayTracing_->Shutdown();
  rayTracing_ = std::move(tracer);
}

// A result of 0 means there is no such pipeline, which ReflectionTemporalReady takes as not ready.
std::uint64_t SceneRenderer::ReflectionLayerPipeline() const {
  return rtReflections ? rtReflectionPipelines.layer : pipelines_[kReflectLayer];
}

// Asked twice in a frame: by RecordReflectionMap to decide on jitter and by RecordReflections to
// choose the resolve. Both need the same answer, or a jittered map would be blended without being
// accumulated.
bool SceneRenderer::ReflectionTemporalReady() const {
  return upscaling && !targets_[static_cast<std::size_t>(TargetId::Reflection)].Empty() &&
         !targets_[static_cast<std::size_t>(TargetId::ReflectionHistoryA)].Empty() &&
         pipelines_[kReflectTemporal] != 0 && ReflectionLayerPipeline() != 0;
}

// DrawRayTraced uses rayTracing_ without a check, so this has to hold before it is called. When it
// is false the map and the blend fall back to the screen-space pipelines.
bool SceneRenderer::RayTracedReflectionsReady() const {
  return rtReflections && rayTracing_ != nullptr && rtReflectionPipelines.map != 0 &&
         rtReflectionPipelines.blend != 0 && !targets_[static_cast<std::size_t>(TargetId::RtReflection)].Empty();
}

// Must be called inside a pass the caller has begun, with kScenePushBytes readable at block128. It
// binds its sets with the tracer's pipeline layout, not the scene's, which is why callers run
// BindSceneSets once the pass has ended.
void SceneRenderer::DrawRayTraced(gpu::CommandList& cmd, std::uint64_t pipeline, const void* block128,
                                  std::optional<PassSet> pass) const {
  const std::uint32_t index = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  const FrameSlot& slot = slots_[index];
  const std::uint64_t layout = rayTracing_->PipelineLayout();
  // The position in the array is the set number: textures at 0, the pass's own set or else the
  // slot's render set at 1, the tracer's set for this frame slot at 2.
  const std::array<std::uint64_t, 3> sets{textures_ != nullptr ? textures_->Set() : 0,
                                          pass ? slot.passSets[*pass] : slot.renderSet,
                                          rayTracing_->DescriptorSet(index)};
  cmd.BindPipeline(0, pipeline);
  cmd.BindSets(0, layout, 0, sets);
  cmd.PushConstants(layout, kScenePushStages, 0, kScenePushBytes, block128);
  cmd.Draw(3, 1, 0, 0);
}

void SceneRenderer::RecordReflectionMap(gpu::CommandList& cmd, const ViewSetup& view, const glm::vec3& floorNormal) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& refmap = image(TargetId::Refmap);
  if (refmap.Empty()) return;
  const ReflectionSwitches& sw = GetReflectionSwitches();
  // The march reads the scene colour as the compose step left it.
  const std::array<gpu::ImageTransition, 4> to{{{&image(TargetId::Normal), kImageLayoutShaderRead},
                                                {&image(TargetId::Depth), kImageLayoutDepthReadOnly},
                                                {&image(TargetId::Hdr), kImageLayoutShaderRead},
                                                {&refmap, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  ReflectionMapInputs in;
  in.viewIndex = view.viewIndex;
  in.floorNormal = floorNormal;
  in.renderWidth = renderExtent_.width;
  in.renderHeight = renderExtent_.height;
  in.mapWidth = refmap.width;
  in.mapHeight = refmap.height;
  // The jitter changes the march from frame to frame and relies on the temporal resolve to average
  // it out. Without that resolve it would show as flicker, so it is off whenever the resolve will
  // not run.
  in.temporalJitter = !sw.temporalOff && !sw.marchFixed && ReflectionTemporalReady();
  in.frameCounter = frameCounter;
  in.depthLegacy = sw.depthLegacy;
  in.marchShiftFirst = sw.marchShiftFirst;
  ReflectionBlock block = ReflectionMapBlock(in);

  if (!RayTracedReflectionsReady()) {
    if (pipelines_[kReflectMake] == 0) return;
    DrawToTarget(cmd, refmap, pipelines_[kReflectMake], block.data());
    return;
  }
  gpu::RenderTarget& traced = image(TargetId::RtReflection);
  gpu::ImageTransition tracedTo{&traced, kImageLayoutColorAttachment};
  cmd.TransitionImages(std::span(&tracedTo, 1));
  // Both targets are drawn in one pass, the reflection map first and the traced image second.
  const std::array<gpu::PassColorTarget, 2> colours{{{&refmap, gpu::kLoadOpLoad, {}}, {&traced, gpu::kLoadOpLoad, {}}}};
  cmd.BeginPass({0, 0, refmap.width, refmap.height}, colours, nullptr, false, gpu::kLoadOpLoad);
  const std::size_t lights = culledLights_.lights.size();
  // From here the block takes the traced layout: words 1 to 3 hold the light count, the probe
  // count and the debug mode, and the matrix words become a light mask.
  block[1] = static_cast<std::uint32_t>(lights);
  block[2] = static_cast<std::uint32_t>(probeList_.size());
  block[3] = static_cast<std::uint32_t>(sw.rtDebug);
  // The identity matrix left the bits of 1.0f in words 16, 21, 26 and 31. Uncleared, those in the
  // mask words would mark lights as seen that may not exist. Word 31 is left out because it is
  // assigned below.
  for (std::size_t i = 16; i < 31; ++i) block[i] = 0;
  // Culled lights carry no view hide mask of their own: every one of the
  // first 256 lights is seen by the view.
  for (std::size_t i = 0; i < std::min<std::size_t>(lights, 256); ++i) block[16 + i / 32] |= 1u << (i % 32);
  block[31] = rtGlossyReflections ? Bits(1.0f) : 0u;
  DrawRayTraced(cmd, rtReflectionPipelines.map, block.data(), kRefmapPassSet);
  cmd.EndRendering();
  // The traced draw bound its sets with another layout, so the scene's sets are bound again for
  // the draws that follow.
  BindSceneSets(cmd, 0);
  const std::array<gpu::ImageTransition, 2> done{{{&refmap, kImageLayoutShaderRead}, {&traced, kImageLayoutShaderRead}}};
  cmd.TransitionImages(done);
}

// Makes the map early and sets mapMade, so that RecordReflections uses this map instead of
// recording a second one over it.
void SceneRenderer::RecordReflectionMapBeforeForward(gpu::CommandList& cmd, const ViewSetup& view) {
  RecordReflectionMap(cmd, view, ReflectionFloorNormal(view.view));
  reflections_.mapMade = true;
  // The forward phase goes on drawing into the scene colour.
  gpu::ImageTransition back{&targets_[static_cast<std::size_t>(TargetId::Hdr)], kImageLayoutColorAttachment};
  cmd.TransitionImages(std::span(&back, 1));
}

void SceneRenderer::RecordReflections(gpu::CommandList& cmd, const ViewSetup& view, const SceneLighting& lighting) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& hdr = image(TargetId::Hdr);
  gpu::RenderTarget& copy = image(TargetId::SceneCopy);
  gpu::RenderTarget& refmap = image(TargetId::Refmap);
  if (hdr.Empty() || copy.Empty() || refmap.Empty()) return;
  const ReflectionSwitches& sw = GetReflectionSwitches();
  const glm::vec3 floor = ReflectionFloorNormal(view.view);
  // With w = 0 only the rotation of the view matrix acts on the camera direction, not its
  // translation.
  glm::vec3 direction = glm::vec3(view.view * glm::vec4(camera_.Forward(), 0.0f));
  // Written as a negated comparison so that a NaN length also ends in the zero vector.
  if (!(glm::length(direction) > 0.000001f)) direction = glm::vec3(0.0f);

  if (!reflections_.mapMade) RecordReflectionMap(cmd, view, floor);
  // Cleared once used, so the next frame makes its own map.
  reflections_.mapMade = false;

  // The passes below write into the scene colour, and an image cannot be sampled plainly while it
  // is being drawn to, so they read the scene from this copy.
  CopyIntoSceneCopy(cmd, hdr);
  const std::array<gpu::ImageTransition, 3> back{{{&hdr, kImageLayoutShaderRead},
                                                  {&copy, kImageLayoutShaderRead},
                                                  {&refmap, kImageLayoutShaderRead}}};
  cmd.TransitionImages(back);

  const bool traced = RayTracedReflectionsReady();
  ReflectionBlendInputs in;
  in.viewIndex = view.viewIndex;
  // The conditional binds last: with enhanced_ set, enhancedHdr_ alone decides. Otherwise the flag
  // needs ray tracing as well as an output in an HDR mode, so the plain screen-space path gets
  // false.
  in.hdr = enhanced_ ? enhancedHdr_ : traced && output_ != nullptr && output_->hdrMode != 0;
  in.glossy = rtGlossyReflections;
  in.floorNormal = floor;
  in.depthLegacy = sw.depthLegacy;
  in.params = lighting.localReflectionParams;
  in.cameraDirection = direction;
  in.secondFlag = lighting.localReflectionsSecond != 0;
  ReflectionBlock blend = ReflectionBlendBlock(in);

  if (!sw.temporalOff && ReflectionTemporalReady()) {
    RecordReflectionTemporal(cmd, view, blend, traced);
    return;
  }

  // This path writes no history. Marking it invalid keeps a later switch to the temporal path from
  // resolving against an old image.
  reflections_.historyValid = false;
  reflections_.afterUpscale = false;
  const std::uint64_t pipeline = traced ? rtReflectionPipelines.blend : pipelines_[kReflectBlend];
  if (pipeline == 0) return;
  const std::array<gpu::ImageTransition, 2> reads{{{&image(TargetId::Material), kImageLayoutShaderRead},
                                                   {&hdr, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(reads);
  if (!traced) {
    DrawToTarget(cmd, hdr, pipeline, blend.data());
    return;
  }
  // The load operation keeps the scene colour already in the target, which the reflection is
  // blended over.
  gpu::PassColorTarget colour{&hdr, gpu::kLoadOpLoad, {}};
  cmd.BeginPass({0, 0, renderExtent_.width, renderExtent_.height}, std::span(&colour, 1), nullptr, false,
                gpu::kLoadOpLoad);
  DrawRayTraced(cmd, pipeline, blend.data(), kColourPassSet);
  cmd.EndRendering();
  BindSceneSets(cmd, 0);
  gpu::ImageTransition done{&hdr, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&done, 1));
}

// The block is passed by value because its matrix is replaced here. The layer pass must come
// first, since the resolve reads both of its targets.
void SceneRenderer::RecordReflectionTemporal(gpu::CommandList& cmd, const ViewSetup& view, ReflectionBlock blend,
                                             bool traced) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  const ReflectionSwitches& sw = GetReflectionSwitches();
  const float e = frameExposure_;
  const bool usable = ReflectionHistoryUsable(reflections_, UpscalerHistoryReset(), frameCounter);
  // Logs the first three calls and after that the frames whose number is a multiple of 600.
  const std::uint64_t call = reflections_.traceCalls++;
  if (call < 3 || frameCounter % 600 == 0) {
    LogInfo("reflection temporal: frame {} history {} exposure {:.4g}", frameCounter, usable ? 1 : 0, e);
  }

  // Layer pass: the reflection and, for the resolve, where each pixel's
  // history lies: its surface (from the depth) reprojected with the previous
  // frame's view-projection.
  gpu::RenderTarget& layer = image(TargetId::Reflection);
  gpu::RenderTarget& layerHistory = image(TargetId::ReflectionHistoryA);
  gpu::RenderTarget* layerInputs[2] = {&image(TargetId::SceneCopy), &image(TargetId::Material)};
  std::memcpy(blend.data() + 16, &motion_.previousViewProjection, 64);
  gpu::ImageTransition depthRead{&image(TargetId::Depth), kImageLayoutDepthReadOnly};
  cmd.TransitionImages(std::span(&depthRead, 1));
  // The traced branch opens its own pass and so moves the inputs and targets to their layouts
  // itself; the other branch hands them to DrawToTwoTargets.
  if (traced) {
    for (gpu::RenderTarget* input : layerInputs) {
      gpu::ImageTransition read{input, kImageLayoutShaderRead};
      cmd.TransitionImages(std::span(&read, 1));
    }
    std::array<gpu::ImageTransition, 2> to{{{&layer, kImageLayoutColorAttachment},
                                            {&layerHistory, kImageLayoutColorAttachment}}};
    cmd.TransitionImages(to);
    const std::array<gpu::PassColorTarget, 2> colours{
        {{&layer, gpu::kLoadOpLoad, {}}, {&layerHistory, gpu::kLoadOpLoad, {}}}};
    cmd.BeginPass({0, 0, layer.width, layer.height}, colours, nullptr, false, gpu::kLoadOpLoad);
    DrawRayTraced(cmd, rtReflectionPipelines.layer, blend.data(), kReflectionLayerPassSet);
    cmd.EndRendering();
    BindSceneSets(cmd, 0);
    // The same array is used again with new target layouts, so that the resolve can sample both
    // images.
    to[0].newLayout = to[1].newLayout = kImageLayoutShaderRead;
    cmd.TransitionImages(to);
  } else {
    DrawToTwoTargets(cmd, pipelines_[kReflectLayer], layer, layerHistory, blend.data(), layerInputs,
                     kReflectionLayerPassSet);
  }

  // Resolve: history i and the layers into history 1 - i and the scene
  // colour.
  const std::uint32_t i = reflections_.historyIndex;
  gpu::RenderTarget* histories[2] = {&image(TargetId::ReflectionHistoryB), &image(TargetId::ReflectionSpare)};
  ReflectionBlock resolve{};
  resolve[0] = view.viewIndex;
  resolve[1] = usable ? 1u : 0u;
  // Follows histories[i]: 52 when ReflectionHistoryB is read, 53 when ReflectionSpare is.
  resolve[2] = 52 + i;
  resolve[3] = blend[1];
  resolve[4] = Bits(e / std::max(1e-12f, reflections_.historyExposure));
  // The ratio of this frame's exposure to the one the history was written at: 0.5 then and 1.0 now
  // gives 2. The lower bound keeps a zero exposure from dividing by zero.
  resolve[5] = Bits(0.9f);
  resolve[6] = Bits(1.25f);
  resolve[7] = Bits(sw.preUpscale ? 0.0f : 1.0f);
  PutMatrix(resolve, glm::mat4(1.0f));
  gpu::RenderTarget* resolveInputs[3] = {&layer, &layerHistory, histories[i]};
  // The pass set has to match the swap: it is the one named after the history image being written,
  // the spare one for i = 0.
  DrawToTwoTargets(cmd, pipelines_[kReflectTemporal], *histories[1 - i], image(TargetId::Hdr), resolve.data(),
                   resolveInputs, i == 0 ? kReflectionSparePassSet : kReflectionHistoryBPassSet);

  // The state is updated last because the steps above need the old values. Storing the exposure
  // earlier, for example, would make the ratio 1 in every frame.
  reflections_.afterUpscale = !sw.preUpscale;
  reflections_.historyIndex = 1 - i;
  reflections_.historyFrame = frameCounter;
  reflections_.historyExposure = e;
  reflections_.historyValid = true;
}

}  // namespace hv
