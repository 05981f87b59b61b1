// The ray-reconstruction guides: when the upscaler's denoiser (DLSS Ray
// Reconstruction or FSR 4 Ray Regeneration) denoises the traced light, it
// reads four guide images beside the noisy colour: the diffuse albedo, the
// specular albedo, the normal with the roughness and the specular hit
// distance. This file makes them, draws them for the path-traced and the
// ray-traced modes, and answers whether the denoiser can run at all.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/frame_flags.h"
#include "render/scene/image_layouts.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

constexpr std::uint32_t kLayoutGeneral = 1;
// Entry i is the format of guide i, which is also colour attachment i of the guide draw, so the
// order must match the shader's outputs. The last guide holds one distance and needs a single
// channel.
constexpr std::array<gpu::Format, kGuideImages> kGuideFormats{
    gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::R16G16B16A16_SFLOAT,
    gpu::Format::R16_SFLOAT};

}  // namespace

// The input check turns the extra pass on for any upscaler, not just FSR 4.
bool RayRegenerationFollowsGuides(int upscalerKind, bool inputCheck) {
  return upscalerKind == kUpscalerFsr4 || inputCheck;
}

// Goes from the cheap tests to the costly one: the pipeline, the user's choice, then the backend,
// which may have to be started. On success the reason is emptied, so text from an earlier failure
// does not linger.
bool SceneRenderer::RayReconstructionAvailable(std::string& reason) const {
  if (rt_.path[kPathRrGuides] == 0) {
    reason = rayTracing_ != nullptr ? "the guide pass is missing" : "needs ray tracing";
    return false;
  }
  const UpscalerKind kind = upscaleSelection.upscaler;
  // This limit applies to FSR 4 alone; DLSS passes on to the backend tests with or without path
  // tracing.
  if (kind == UpscalerKind::Fsr4 && !options.rtFeatures.pathTraced) {
    reason = "FSR Ray Regeneration needs Path traced lighting";
    return false;
  }
  if (kind != UpscalerKind::Dlss && kind != UpscalerKind::Fsr4) {
    reason = "needs DLSS Ray Reconstruction or FSR 4 Ray Regeneration";
    return false;
  }
  UpscaleHost& host = Host();
  if (!host.EnsureBackend(kind, reason, true)) return false;
  UpscaleBackend* backend = host.GetBackend(kind);
  if (backend == nullptr) {
    reason = "backend unavailable";
    return false;
  }
  if (!backend->DenoiserSupported(reason)) return false;
  reason.clear();
  return true;
}

// The images must no longer be in use by the GPU. EnsureGuideTargets waits for idle before
// replacing a set.
void SceneRenderer::DestroyGuideTargets() {
  for (gpu::RenderTarget& image : rt_.guides) {
    if (!image.Empty() && device_ != nullptr) device_->DestroyImage(image);
    image = gpu::RenderTarget{};
    image.aspectMask = kImageAspectColour;
  }
}

bool SceneRenderer::EnsureGuideTargets() {
  if (device_ == nullptr) return false;
  const gpu::Extent2D render = renderExtent_;
  const gpu::RenderTarget& first = rt_.guides[0];
  // Guide 0 answers for the others, as they are made and destroyed together.
  if (!first.Empty() && first.width == render.width && first.height == render.height) return true;
  const gpu::AllocationScope scope("ray tracing");
  device_->WaitIdle();
  DestroyGuideTargets();
  // No storage usage: the guides are written by a draw, then sampled or copied from.
  const std::uint32_t usage = gpu::kUsageTransferSrc | gpu::kUsageSampled | gpu::kUsageColorAttachment;
  bool made = true;
  // Stops at the first failure; the guides made until then are released below.
  for (std::uint32_t i = 0; i < kGuideImages && made; ++i) {
    made = MakeTarget(rt_.guides[i], kGuideFormats[i], render, usage, TargetKind::Colour);
  }
  if (!made) {
    // No pause before the next try: the next frame asks again.
    LogError("ray tracing: DLSS Ray Reconstruction's guide targets could not be made at {}x{}", render.width,
             render.height);
    DestroyGuideTargets();
    return false;
  }
  LogInfo("ray tracing: DLSS Ray Reconstruction guides {}x{}", render.width, render.height);
  return true;
}

// Shared by the path-traced and ray-traced modes, which differ in pipeline, mode word and whether
// path images are read. It draws nothing when the guides are missing or were made for another
// render extent.
void SceneRenderer::RecordGuideDraw(gpu::CommandList& cmd, const ViewSetup& view, std::uint64_t pipeline,
                                    std::uint32_t mode, bool pathImages) {
  const gpu::Extent2D render = renderExtent_;
  const gpu::RenderTarget& first = rt_.guides[0];
  if (rayTracing_ == nullptr || pipeline == 0 || first.Empty() || first.width != render.width ||
      first.height != render.height) {
    return;
  }
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  std::vector<gpu::ImageTransition> to;
  if (pathImages) {
    to.push_back({&rt_.pathSecond[7], kLayoutGeneral});
    to.push_back({&rt_.pathSecond[8], kLayoutGeneral});
    to.push_back({&rt_.fullImages[10], kLayoutGeneral});
  }
  to.push_back({&target(TargetId::Depth), kImageLayoutDepthReadOnly});
  to.push_back({&target(TargetId::Albedo), kImageLayoutShaderRead});
  to.push_back({&target(TargetId::Normal), kImageLayoutShaderRead});
  to.push_back({&target(TargetId::Material), kImageLayoutShaderRead});
  for (gpu::RenderTarget& guide : rt_.guides) to.push_back({&guide, kImageLayoutColorAttachment});
  // Targets that do not exist in the current setup are dropped from the list, so no transition
  // names an empty image.
  std::erase_if(to, [](const gpu::ImageTransition& t) { return t.target->Empty(); });
  cmd.TransitionImages(to);

  BindSceneSets(cmd, 0);
  std::array<gpu::PassColorTarget, kGuideImages> colours{};
  // The old contents are loaded, not cleared, so a pixel the shader does not write keeps its
  // earlier value.
  for (std::uint32_t i = 0; i < kGuideImages; ++i) colours[i] = {&rt_.guides[i], gpu::kLoadOpLoad, {}};
  cmd.BeginPass({0, 0, render.width, render.height}, colours, nullptr, false, gpu::kLoadOpLoad);
  BindRayTracingSet(cmd, 0);
  // Same layout as the Full tier's block: scalars first, the matrix from word 16. The unset words
  // stay 0.
  std::array<std::uint32_t, 32> block{};
  block[0] = view.viewIndex;
  block[1] = mode;
  const glm::mat4 identity(1.0f);
  std::memcpy(&block[16], &identity, 64);
  DrawFullscreen(cmd, pipeline, block.data());
  cmd.EndRendering();
  // The guides end in the shader-read layout, ready to be sampled after this pass.
  std::array<gpu::ImageTransition, kGuideImages> done{};
  for (std::uint32_t i = 0; i < kGuideImages; ++i) done[i] = {&rt_.guides[i], kImageLayoutShaderRead};
  cmd.TransitionImages(done);
}

void SceneRenderer::RecordGuides(gpu::CommandList& cmd, const ViewSetup& view) {
  cmd.BeginLabel("ray reconstruction guides");
  const bool dlss = upscaleSelection.upscaler == UpscalerKind::Dlss;
  // Mode 1 is for DLSS and 0 for any other choice; the final true adds the path tracer's images to
  // the transitions.
  RecordGuideDraw(cmd, view, rt_.path[kPathRrGuides], dlss ? 1u : 0u, true);
  cmd.EndLabel();
  // Comes after the guide draw, so the guides are already filled and readable when it is recorded.
  if (RayRegenerationFollowsGuides(static_cast<int>(upscaleSelection.upscaler), rtFlags.fsrInputCheck)) {
    RecordRayRegeneration(cmd, view);
  }
}

void SceneRenderer::RecordRayTracedGuides(gpu::CommandList& cmd, const ViewSetup& view) {
  cmd.BeginLabel("ray traced guides");
  // Uses its own pipeline with mode 0, and false because the path tracer's images are not read in
  // this mode.
  RecordGuideDraw(cmd, view, rt_.path[kPathRtRrGuides], 0, false);
  cmd.EndLabel();
}

}  // namespace hv
