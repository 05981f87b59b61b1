/*
 * Fills the albedo, normal, material and depth targets from the gathered draws, then turns that
 * depth into occlusion with a raw pass and a blur pass. RecordOcclusion samples the depth
 * RecordGbuffer wrote, so it has to be recorded after it. Both methods return before recording
 * anything when a pipeline or target they need is missing. Each changes image layouts outside its
 * rendering passes and ends with the scene's sets bound again. The settings come from the
 * environment and stay fixed once read.
 */
#include "render/scene/gbuffer_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <glm/mat4x4.hpp>

#include "gpu/command_list.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

GbufferSettings ReadGbufferSettings(const char* debugLod, const char* decalBias, const char* decalLayers) {
  GbufferSettings s;
  // Only presence counts for these two: HV_DEBUG_LOD=0 still turns the debug mode on.
  s.debugLod = debugLod != nullptr;
  s.decalBias = decalBias != nullptr;
  // Unlike the two above, the value matters here. Unset means on, "0" means off, and text without
  // a leading number is also off because atoi returns 0 for it.
  s.decalLayers = decalLayers == nullptr || std::atoi(decalLayers) != 0;
  return s;
}

const GbufferSettings& GetGbufferSettings() {
  // The function-local static reads the environment on the first call, so later changes to the
  // variables have no effect.
  static const GbufferSettings settings = ReadGbufferSettings(
      std::getenv("HV_DEBUG_LOD"), std::getenv("HV_DECAL_BIAS"), std::getenv("HV_DECAL_LAYERS"));
  return settings;
}

std::uint32_t GbufferDebugMode(int debugView, bool debugLod) {
  if (debugLod) return 4;
  return debugView == 2 || debugView == 3 ? static_cast<std::uint32_t>(debugView) : 0;
}

// The null test comes first, so a draw without a submesh belongs to neither phase and is skipped
// by both.
bool IsGbufferDraw(const GatheredDraw& d) { return d.submesh != nullptr && d.submesh->pass == 0 && d.submesh->kind == 0; }
bool IsDecalDraw(const GatheredDraw& d) { return d.submesh != nullptr && d.submesh->pass == 1 && d.submesh->kind == 0; }

void SortDecalsByLayer(std::vector<const GatheredDraw*>& decals) {
  // std::sort is not stable, so the address breaks ties within a layer: layers 2, 0, 2 for draws
  // 0, 1, 2 come out as draws 1, 0, 2. Every entry needs a submesh, which IsDecalDraw has already
  // checked for the list RecordGbuffer passes.
  std::sort(decals.begin(), decals.end(), [](const GatheredDraw* a, const GatheredDraw* b) {
    if (a->submesh->layer != b->submesh->layer) return a->submesh->layer < b->submesh->layer;
    return std::less<const GatheredDraw*>()(a, b);
  });
}

std::array<std::uint8_t, 128> OcclusionBlock(std::uint32_t viewIndex, float farDistance, bool blur) {
  std::array<std::uint8_t, 128> block{};
  std::array<float, 16> words{};
  words[4] = blur ? 0.45f : 3.0f;
  words[5] = blur ? 0.0f : 1.0f;
  words[8] = 1.0f;
  words[9] = 4.0f;
  words[10] = 1.0f;
  words[11] = 0.25f;
  words[12] = 0.2f;
  words[13] = 0.85f;
  // Capped at 250: a far distance of 1000 gives 250, one of 100 stays 100.
  words[14] = std::min(250.0f, farDistance);
  words[15] = 0.0066667f;
  std::memcpy(block.data(), words.data(), sizeof words);
  // The view index goes in as integer bits over word 0, so this copy must follow the one of the
  // float words, which would reset it to zero.
  std::memcpy(block.data(), &viewIndex, sizeof viewIndex);
  const glm::mat4 identity(1.0f);
  // The 16 floats take bytes 0 to 63 and the matrix takes 64 to 127, which fills the block
  // exactly.
  std::memcpy(block.data() + 64, &identity, sizeof identity);
  return block;
}

void SceneRenderer::RecordGbuffer(gpu::CommandList& cmd, const ViewSetup& view) {
  const std::uint64_t opaque = pipelines_[kGbuffer];
  const std::uint64_t decal = pipelines_[kGbufferDecal];
  // A failed rebuild leaves no pipeline; nothing is recorded then.
  if (opaque == 0 || decal == 0) return;
  gpu::RenderTarget& albedo = targets_[static_cast<std::size_t>(TargetId::Albedo)];
  gpu::RenderTarget& normal = targets_[static_cast<std::size_t>(TargetId::Normal)];
  gpu::RenderTarget& material = targets_[static_cast<std::size_t>(TargetId::Material)];
  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  if (albedo.Empty() || normal.Empty() || material.Empty() || depth.Empty()) return;

  const std::array<gpu::ImageTransition, 4> to{{{&albedo, kImageLayoutColorAttachment},
                                                {&normal, kImageLayoutColorAttachment},
                                                {&material, kImageLayoutColorAttachment},
                                                {&depth, kImageLayoutDepthAttachment}}};
  cmd.TransitionImages(to);
  // A view size of 0 means the full render extent; width and height fall back separately.
  const std::uint32_t width = view.width != 0 ? view.width : renderExtent_.width;
  const std::uint32_t height = view.height != 0 ? view.height : renderExtent_.height;
  const std::array<gpu::PassColorTarget, 3> colours{{{&albedo, gpu::kLoadOpClear, {}},
                                                     {&normal, gpu::kLoadOpClear, {}},
                                                     {&material, gpu::kLoadOpClear, {}}}};
  cmd.BeginPass({0, 0, width, height}, colours, &depth, false, gpu::kLoadOpClear);
  BindPassSets(cmd, kGbufferPassSet);

  const GbufferSettings& settings = GetGbufferSettings();
  const std::uint32_t mode = GbufferDebugMode(renderOptions.debugView, settings.debugLod);
  std::array<float, 8> extra{};
  extra[7] = static_cast<float>(reflectionCubeIndex_);
  const std::uint8_t frontFace = view.mirrored != 0 ? 1 : 0;
  constexpr std::int32_t kCullBack = 2;

  // Both phases run inside the one rendering pass and share visibleDraws_ as scratch space. It
  // holds pointers into drawList_, so the list must not change until the phase has recorded its
  // draws.
  const auto drawPhase = [&](std::uint64_t pipeline, bool decals) {
    cmd.BindPipeline(0, pipeline);
    if (decals) {
      const float bias = settings.decalBias ? 1.0f : 0.0f;
      cmd.SetDepthBias(bias, 0.0f, bias);
    }
    visibleDraws_.clear();
    for (const GatheredDraw& d : drawList_.Draws()) {
      if ((decals ? IsDecalDraw(d) : IsGbufferDraw(d)) && IsVisibleInView(d, view)) visibleDraws_.push_back(&d);
    }
    // Without this sort the decals keep the order of the draw list.
    if (decals && settings.decalLayers) SortDecalsByLayer(visibleDraws_);
    DrawRecordingState state;
    for (const GatheredDraw* d : visibleDraws_) {
      // The extra array is shared by all draws: slot 6 is rewritten before each one, while slot 7
      // keeps the reflection cube index set above.
      extra[6] = d->emissive;  // the shader's push.extra[1].z
      RecordDraw(cmd, state, *d, view.viewIndex, mode, frontFace, extra.data(), kCullBack, 0);
    }
  };
  drawPhase(opaque, false);
  drawPhase(decal, true);
  cmd.EndRendering();
  // The passes after it sample every slot of the table: no target may stay
  // an attachment.
  const std::array<gpu::ImageTransition, 3> done{{{&albedo, kImageLayoutShaderRead},
                                                  {&normal, kImageLayoutShaderRead},
                                                  {&material, kImageLayoutShaderRead}}};
  cmd.TransitionImages(done);
  BindSceneSets(cmd, 0);
}

void SceneRenderer::RecordOcclusion(gpu::CommandList& cmd, const ViewSetup& view) {
  const std::uint64_t ssao = pipelines_[kSsao];
  const std::uint64_t blur = pipelines_[kSsaoBlur];
  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  gpu::RenderTarget& raw = targets_[static_cast<std::size_t>(TargetId::OcclusionRaw)];
  gpu::RenderTarget& occlusion = targets_[static_cast<std::size_t>(TargetId::Occlusion)];
  if (ssao == 0 || blur == 0 || depth.Empty() || raw.Empty() || occlusion.Empty()) return;
  // The area is always the full render extent; the view's own size, which RecordGbuffer honours,
  // is not used here.
  const gpu::Rect2D area{0, 0, renderExtent_.width, renderExtent_.height};

  // Depth leaves its attachment layout here so that the raw pass can sample it.
  std::array<gpu::ImageTransition, 2> to{{{&depth, kImageLayoutDepthReadOnly}, {&raw, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  gpu::PassColorTarget target{&raw, gpu::kLoadOpLoad, {}};
  cmd.BeginPass(area, std::span(&target, 1), nullptr, false, gpu::kLoadOpLoad);
  const auto occlusionBlock = OcclusionBlock(view.viewIndex, camera_.farPlane, false);
  BindPassSets(cmd, kOcclusionRawPassSet);
  DrawFullscreen(cmd, ssao, occlusionBlock.data());
  cmd.EndRendering();

  // The raw result must become readable before the blur samples it, and this can only happen
  // between the two rendering passes.
  to = {{{&raw, kImageLayoutShaderRead}, {&occlusion, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  // The same target description serves both passes, with only its image swapped.
  target.target = &occlusion;
  cmd.BeginPass(area, std::span(&target, 1), nullptr, false, gpu::kLoadOpLoad);
  const auto blurBlock = OcclusionBlock(view.viewIndex, camera_.farPlane, true);
  BindPassSets(cmd, kOcclusionPassSet);
  DrawFullscreen(cmd, blur, blurBlock.data());
  cmd.EndRendering();
  BindSceneSets(cmd, 0);
  gpu::ImageTransition done{&occlusion, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&done, 1));
}

}  // namespace hv
