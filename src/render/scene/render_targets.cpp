// Render targets, the shadow atlas and the post chain's HDR switch.
#include "render/scene/render_targets.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/device.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

using TF = TargetFormat;
using TE = TargetExtent;
// Each row ORs these usage bits together, and MakeTargetRow hands the result unchanged to the
// image's creation.
constexpr std::uint32_t C = kTargetC, D = kTargetD, S = kTargetS, W = kTargetW, Src = kTargetSrc, Dst = kTargetDst;

// Row order is a contract: TargetInfo and targets_ are both indexed by the TargetId's value, so a
// row and its id must move together. Position also decides when an image exists. EnsureTargets
// makes the rows before kAlwaysTargets every time, the ones after them only while upscaling, and
// the very last row only when rayTracing_ is set. A row added at the end would therefore take over
// the ray tracing condition.
constexpr std::array<TargetRow, kTargetCount> kTargets = {{
    {"albedo", 0, TF::Gbuffer, TE::Render, C | S | Src},
    {"normal", 1, TF::Rgba16f, TE::Render, C | S | Src},
    {"material", 2, TF::Gbuffer, TE::Render, C | S | Src},
    {"depth", 3, TF::D32f, TE::Render, D | S | Src},
    {"vfx_depth", -1, TF::D32f, TE::Render, D | S | Dst},
    {"diffuse", 4, TF::Rgba16f, TE::Render, C | S | Src},
    {"specular", 5, TF::Rgba16f, TE::Render, C | S | Src},
    {"probe_occlusion", 54, TF::Rgba16f, TE::Render, C | S | Src},
    {"hdr", 6, TF::Rgba16f, TE::Render, C | W | S | Src},
    {"scene_copy", 20, TF::Rgba16f, TE::Render, C | S | Dst},
    {"neural_input", 62, TF::Rgba16f, TE::Render, C | S | Src},
    {"neural_output", 63, TF::Rgba16f, TE::Render, C | W | S | Dst},
    {"particles", 46, TF::Rgba16f, TE::Render, C | S | Src},
    {"particles_near", 56, TF::Rgba16f, TE::HalfRender, C | S | Src},
    {"particles_far", 57, TF::Rgba16f, TE::HalfRender, C | S | Src},
    {"near_far_depth", 58, TF::Rg32f, TE::HalfRender, C | S | Src},
    {"near_far_depth_attachment", -1, TF::D32f, TE::HalfRender, D | S | Src},
    {"refmap", 19, TF::Rgba16f, TE::Render, C | S},
    {"mirror", 14, TF::Rgba16f, TE::Render, C | S | Src | Dst},
    {"mirror_cache_small", -1, TF::Rgba16f, TE::Render128, C | S | Src | Dst},
    {"mirror_cache_large", -1, TF::Rgba16f, TE::Render512, C | S | Src | Dst},
    {"bloom_a", 7, TF::Bloom, TE::Bloom, C | S},
    {"bloom_b", 8, TF::Bloom, TE::Bloom, C | S},
    {"bloom_sum", 18, TF::Bloom, TE::Bloom, C | S | Src},  // Src: the lamp diagnostics' stage patches
    {"flare", 47, TF::Rgba16f, TE::Output, C | S | Src},
    {"post_a", 9, TF::Post, TE::Output, C | S | Src},
    {"post_b", 10, TF::Post, TE::Output, C | S | Src},
    {"blur_history", 11, TF::Post, TE::Output, C | S | Dst},
    {"occlusion_raw", 16, TF::R8, TE::Render, C | S},
    {"occlusion", 17, TF::R8, TE::Render, C | S | Src},
    {"dof_a", 12, TF::Rgba16f, TE::DofA, C | S},
    {"dof_b", 13, TF::Rgba16f, TE::DofB, C | S},
    {"dof_c", 21, TF::Rgba16f, TE::DofB, C | S},
    {"dof_d", 22, TF::Rgba16f, TE::DofD, C | S},
    {"dof_e", 23, TF::Rgba16f, TE::DofD, C | S},
    {"motion_a", 32, TF::Rgba16f, TE::Output, C | S},
    {"velocity", 33, TF::Rgba16f, TE::Render, C | S},
    {"accum_a", 41, TF::Rgba16f, TE::Output, C | S},
    {"accum_b", 42, TF::Rgba16f, TE::Output, C | S},
    {"motion_c", 59, TF::Rgba16f, TE::MotionC, C | S},
    {"motion_d", 60, TF::Rgba16f, TE::MotionC, C | S},
    {"motion_e", 61, TF::Rgba16f, TE::MotionC, C | S},
    {"motion_tile_0", 34, TF::Rgba16f, TE::Level0, C | S},
    {"motion_tile_1", 35, TF::Rgba16f, TE::Level1, C | S},
    {"motion_tile_2", 36, TF::Rgba16f, TE::Level2, C | S},
    {"motion_tile_3", 37, TF::Rgba16f, TE::Level3, C | S},
    {"motion_tile_4", 38, TF::Rgba16f, TE::Level4, C | S},
    {"motion_tile_max", 39, TF::Rgba16f, TE::Level4, C | S},
    {"motion_b", 40, TF::Rgba16f, TE::MotionB, C | S},
    {"mirror_history", 48, TF::Rgba16f, TE::Render, C | S | Dst},
    {"mirror_resolve", 49, TF::Rgba16f, TE::Render, C | S | Src},
    {"reflection", 50, TF::Rgba16f, TE::Render, C | S},
    {"reflection_history_a", 51, TF::Rgba16f, TE::Render, C | S},
    {"reflection_history_b", 52, TF::Rgba16f, TE::Render, C | S},
    {"reflection_spare", 53, TF::Rgba16f, TE::Render, C | S},
    {"rt_reflection", -1, TF::Rgba16f, TE::Render, C | S},
}};

// The layout and aspect numbers are Vulkan's own VkImageLayout and VkImageAspectFlagBits values,
// so they must not be renumbered.
constexpr std::uint32_t kLayoutColorAttachment = 2;
constexpr std::uint32_t kLayoutShaderRead = 5;
constexpr std::uint32_t kLayoutDepthAttachment = 1000241000;
constexpr std::uint32_t kLayoutDepthReadOnly = 1000241001;
constexpr std::uint32_t kAspectColour = 1;
constexpr std::uint32_t kAspectDepth = 2;

// An image needs at least one pixel on each axis, and dividing a small size can give zero: a width
// of 5 divided by 8 is 0, which becomes 1 here.
gpu::Extent2D Max1(std::uint32_t w, std::uint32_t h) { return {std::max(1u, w), std::max(1u, h)}; }

gpu::Rect2D Area(gpu::Extent2D e) { return {0, 0, e.width, e.height}; }

// Clears without drawing: beginning a pass with the clear load operation does the work, and the
// pass ends at once. The image is left ready for sampling. An empty record is skipped, so callers
// may pass targets that were not made this time.
void ClearColour(gpu::CommandList& list, gpu::RenderTarget& image) {
  if (image.Empty()) return;
  gpu::ImageTransition to{&image, kLayoutColorAttachment};
  list.TransitionImages(std::span(&to, 1));
  gpu::PassColorTarget colour{&image, gpu::kLoadOpClear, {}};
  list.BeginPass(Area({image.width, image.height}), std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  list.EndRendering();
  to.newLayout = kLayoutShaderRead;
  list.TransitionImages(std::span(&to, 1));
}

// The clear reaches only as far as the area, so it must cover the whole image. The image ends in
// the read-only depth layout, the counterpart of the colour version's shader-read layout.
void ClearDepth(gpu::CommandList& list, gpu::RenderTarget& image, gpu::Extent2D area) {
  if (image.Empty()) return;
  gpu::ImageTransition to{&image, kLayoutDepthAttachment};
  list.TransitionImages(std::span(&to, 1));
  list.BeginPass(Area(area), {}, &image, false, gpu::kLoadOpClear);
  list.EndRendering();
  to.newLayout = kLayoutDepthReadOnly;
  list.TransitionImages(std::span(&to, 1));
}

// Tile size of a shadow quality.
std::uint32_t QualityTile(std::int32_t quality) {
  // Values outside the usual range fall to the nearest end: 0, 1 and negatives give 512, while 3
  // and above give 2048. The atlas is four tiles on a side, so these make 2048, 4096 or 8192
  // pixels.
  if (quality < 2) return 512;
  if (quality == 2) return 1024;
  return 2048;
}

}  // namespace

// There is no bounds check: the id must name a real row, below kTargetCount.
const TargetRow& TargetInfo(TargetId id) { return kTargets[static_cast<std::size_t>(id)]; }

// The width follows the output's aspect ratio for the given number of rows: 1920x1080 with 270
// rows gives 1920 * 270 / 1080 = 480, so 480x270. A zero output height counts as 1 to avoid
// dividing by zero. The row count must not be negative, since the cast to unsigned would turn it
// into a huge height.
gpu::Extent2D BloomExtent(gpu::Extent2D output, int rows) {
  const double width = std::round(static_cast<double>(output.width) * rows / std::max(1u, output.height));
  return Max1(static_cast<std::uint32_t>(std::max(1.0, width)), static_cast<std::uint32_t>(rows));
}

// Bloom never gets more rows than the output has: 1080 rows asked for at an output height of 720
// become 720. The comparison is made in 64 bits so that the signed row count and the unsigned
// height are not mixed.
int BloomRowsForOutput(std::uint32_t outputHeight, int rows) {
  return static_cast<int>(std::min<std::int64_t>(rows, std::max<std::uint32_t>(outputHeight, 1u)));
}

gpu::Extent2D TargetExtentOf(TargetExtent kind, const TargetSizes& s) {
  const gpu::Extent2D r = s.render;
  const gpu::Extent2D o = s.output;
  const gpu::Extent2D half = Max1(o.width / 2, o.height / 2);
  const gpu::Extent2D quarter = Max1(o.width / 4, o.height / 4);
  const gpu::Extent2D eighth = Max1(o.width / 8, o.height / 8);
  // Divides the output by 2, 4, 8, 16 or 32 for levels 0 to 4 and rounds up, so a partly filled
  // block at the edge still gets a pixel. At 1920x1080 level 4 is (1920 + 31) / 32 = 60 by (1080 +
  // 31) / 32 = 34.
  auto level = [&](std::uint32_t i) {
    const std::uint32_t d = 1u << (i + 1);
    return Max1((o.width + d - 1) / d, (o.height + d - 1) / d);
  };
  // Either switch lifts the later depth of field images to half the output: at 1920x1080, DofB
  // grows from 480x270 and DofD from 240x135, both to 960x540.
  const bool wide = s.enhanced || s.hdrPostChain;
  switch (kind) {
    case TE::Render: return Max1(r.width, r.height);
    // An odd render size rounds up here, 1281 becoming 641, while the halves of the output above
    // round down.
    case TE::HalfRender: return Max1((r.width + 1) / 2, (r.height + 1) / 2);
    // Each axis is capped on its own, so the aspect ratio is not kept: 1280x720 becomes 128x128,
    // and 100x720 becomes 100x128.
    case TE::Render128: return Max1(std::min(r.width, 128u), std::min(r.height, 128u));
    case TE::Render512: return Max1(std::min(r.width, 512u), std::min(r.height, 512u));
    case TE::Bloom: return s.bloom;
    case TE::Output: return Max1(o.width, o.height);
    case TE::HalfOutput: return half;
    // In enhanced mode this image shrinks to a single pixel instead of being left out, because
    // EnsureTargets treats a row that cannot be made as a failure of the whole set.
    case TE::DofA: return s.enhanced ? gpu::Extent2D{1, 1} : half;
    case TE::DofB: return wide ? half : quarter;
    case TE::DofD: return wide ? half : eighth;
    case TE::MotionC: return s.enhanced ? Max1(o.width, o.height) : half;
    case TE::Level0: return level(0);
    case TE::Level1: return level(1);
    case TE::Level2: return level(2);
    case TE::Level3: return level(3);
    case TE::Level4: return level(4);
    case TE::MotionB: return s.enhanced ? gpu::Extent2D{1, 1} : Max1(o.width, o.height);
  }
  return {1, 1};
}

// The record is overwritten without freeing what it held, so the caller must have destroyed or
// moved away any earlier image. On failure the record is reset, keeping only its aspect, so no
// half-made image is left in it.
bool SceneRenderer::MakeTarget(gpu::RenderTarget& out, gpu::Format format, gpu::Extent2D extent,
                               std::uint32_t usage, TargetKind kind) {
  out = gpu::RenderTarget{};
  out.aspectMask = kind == TargetKind::Depth ? kAspectDepth : kAspectColour;
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(format);
  desc.width = std::max(1u, extent.width);
  desc.height = std::max(1u, extent.height);
  desc.depth = 1;
  desc.usage = usage;
  desc.mipCount = 1;
  desc.layerCount = 1;
  desc.aspectMask = out.aspectMask;
  if (!device_->CreateImage(desc, out)) {
    out = gpu::RenderTarget{};
    out.aspectMask = kind == TargetKind::Depth ? kAspectDepth : kAspectColour;
    return false;
  }
  return true;
}

// The GPU must be done with these images before this runs; EnsureTargets waits for it first. The
// loop also passes over rows that were never made, whose records are empty. The shadow atlas is
// not touched, as it has its own lifetime.
void SceneRenderer::DestroyTargets() {
  if (device_ == nullptr) return;
  for (gpu::RenderTarget& t : targets_) {
    device_->DestroyImage(t);
    t = gpu::RenderTarget{};
  }
  subsurface_.ReleaseTargets();
  DestroyAoTargets();
  DestroyFullTargets();
  DestroyPathTargets();
  DestroyUpscaleTargets();
  // Zero extents can never match a valid request, so the next EnsureTargets cannot take its early
  // return. They also tell EnsureShadowTarget that there are no scene targets to write frame sets
  // for.
  renderExtent_ = {};
  outputExtent_ = {};
  upscaling_ = false;
}

// Turns one table row into an image. Three of the formats are looked up at this moment rather than
// fixed in the table, so a row keeps its old format until it is made again.
bool SceneRenderer::MakeTargetRow(std::size_t row, gpu::Extent2D render, gpu::Extent2D output,
                                  gpu::Extent2D bloom) {
  const TargetRow& info = kTargets[row];
  gpu::Format format = gpu::Format::R16G16B16A16_SFLOAT;
  switch (info.format) {
    case TF::Gbuffer: format = gbufferFormat_; break;
    case TF::Rgba16f: format = gpu::Format::R16G16B16A16_SFLOAT; break;
    case TF::D32f: format = gpu::Format::D32_SFLOAT; break;
    case TF::Rg32f: format = gpu::Format::R32G32_SFLOAT; break;
    case TF::R8: format = gpu::Format::R8_UNORM; break;
    case TF::Bloom: format = BloomFormat(); break;
    case TF::Post: format = postFormat_; break;
  }
  const TargetSizes sizes{render, output, bloom, enhanced_, hdrPostChain_};
  const TargetKind kind = info.format == TF::D32f ? TargetKind::Depth : TargetKind::Colour;
  return MakeTarget(targets_[row], format, TargetExtentOf(info.extent, sizes), info.usage, kind);
}

// Returns true when a full set of targets for these sizes is in place, whether kept or new. After
// a false, targetsSubmitFailed_ tells a failed clear from a failed creation. A zero size also
// gives false, but returns before anything is destroyed, so the present targets stay.
bool SceneRenderer::EnsureTargets(gpu::Extent2D render, gpu::Extent2D output, bool upscaling) {
  targetsSubmitFailed_ = false;
  if (render.width == 0 || render.height == 0 || output.width == 0 || output.height == 0) return false;
  const gpu::RenderTarget& postA = targets_[static_cast<std::size_t>(TargetId::PostA)];
  // The format test is how an HDR switch reaches the images: SetHdrOutput changes postFormat_ but
  // remakes no target, so post_a still has the old format here and the whole set is rebuilt.
  if (render == renderExtent_ && output == outputExtent_ && upscaling == upscaling_ && !postA.Empty() &&
      postA.format == postFormat_) {
    return true;
  }
  // Frames still running on the GPU may use the old images, so it must be idle before they are
  // destroyed.
  device_->WaitIdle();
  DestroyTargets();
  gpu::AllocationScope scope("scene targets");
  const gpu::Extent2D bloom = BloomExtent(output, BloomRowsForOutput(output.height, BloomRows()));
  bool made = true;
  for (std::size_t row = 0; made && row < kAlwaysTargets; ++row) made = MakeTargetRow(row, render, output, bloom);
  if (made && upscaling) {
    made = CreateUpscaleTargets(render, output);
    // Stops one short of the end, because the last row depends on ray tracing and not on
    // upscaling.
    for (std::size_t row = kAlwaysTargets; made && row < kTargetCount - 1; ++row) {
      made = MakeTargetRow(row, render, output, bloom);
    }
  }
  if (made && rayTracing_ != nullptr) made = MakeTargetRow(kTargetCount - 1, render, output, bloom);
  if (!made) {
    LogError("scene renderer: cannot create render targets {}x{}", render.width, render.height);
    // The part that was made would hold the memory a smaller shadow atlas
    // frees for the next attempt.
    DestroyTargets();
    return false;
  }
  if (const gpu::SubmitOutcome cleared = ClearNewTargets(upscaling); cleared != gpu::SubmitOutcome::Done) {
    // The images were never cleared nor moved to the layouts their records
    // now name: made again on the next try rather than used. A clear that
    // may still run keeps them, never freed, rather than freed under it.
    if (cleared == gpu::SubmitOutcome::Unknown) {
      LogError("scene renderer: render targets {}x{} could not be cleared; the clear may still run, they are never "
               "freed",
               render.width, render.height);
      // Emptying the records first leaves DestroyTargets below nothing to free among them, which
      // is what keeps images alive that the GPU may still be writing.
      for (gpu::RenderTarget& t : targets_) t = gpu::RenderTarget{};
    } else {
      LogError("scene renderer: render targets {}x{} could not be cleared", render.width, render.height);
    }
    targetsSubmitFailed_ = true;
    DestroyTargets();
    return false;
  }
  // Only a warning: the scene can be drawn without subsurface scattering, so its failure does not
  // undo the other targets.
  if (subsurfaceAvailable_ && !subsurface_.CreateTargets(render)) {
    LogWarn("scene renderer: subsurface scattering off at {}x{}: out of video memory", render.width, render.height);
  }
  // The sizes are recorded only after creation and clearing succeeded, so a failed attempt is
  // never mistaken for a finished one by the early return above.
  renderExtent_ = render;
  outputExtent_ = output;
  upscaling_ = upscaling;
  blurHistoryValid_ = false;
  effectsHistoryValid_ = false;
  // The new accumulation images start black: the date's average starts afresh.
  accumulationValid_ = false;
  WriteFrameSets();
  // New images hold no mirror capture and no history.
  mirror_.Reset();
  mirrorHistory_ = {};
  reflections_.historyValid = false;
  ++outputChanges_;
  return true;
}

gpu::SubmitOutcome SceneRenderer::ClearNewTargets(bool upscaling) {
  (void)upscaling;  // the upscaler's own images do not exist on this system
  // The size comes from the new depth image because renderExtent_ is still zero here;
  // EnsureTargets sets it only after this clear succeeds. It also fits vfx_depth, which has the
  // same render extent in the table.
  const gpu::Extent2D render{targets_[static_cast<std::size_t>(TargetId::Depth)].width,
                             targets_[static_cast<std::size_t>(TargetId::Depth)].height};
  return device_->SubmitWithOutcome([&](gpu::CommandList& list) {
    for (std::size_t row = 0; row < kAlwaysTargets; ++row) {
      // Depth rows need another layout and aspect, so they are left to the ClearDepth calls below.
      // A new depth row needs its own call there.
      if (kTargets[row].format != TF::D32f) ClearColour(list, targets_[row]);
    }
    gpu::RenderTarget& nearFar = targets_[static_cast<std::size_t>(TargetId::NearFarDepthAttachment)];
    ClearDepth(list, targets_[static_cast<std::size_t>(TargetId::Depth)], render);
    ClearDepth(list, targets_[static_cast<std::size_t>(TargetId::VfxDepth)], render);
    ClearDepth(list, nearFar, {nearFar.width, nearFar.height});
    // Targets that depend on upscaling or ray tracing may be empty at this point, and ClearColour
    // skips those.
    for (TargetId id : {TargetId::RtReflection, TargetId::MirrorHistory, TargetId::MirrorResolve,
                        TargetId::Reflection, TargetId::ReflectionHistoryA, TargetId::ReflectionHistoryB,
                        TargetId::ReflectionSpare}) {
      ClearColour(list, targets_[static_cast<std::size_t>(id)]);
    }
  });
}

// ------------------------------------------------------------------ shadow atlas

bool SceneRenderer::EnsureShadowTarget() {
  gpu::AllocationScope scope("shadow atlas");
  // The smaller of the two wins: quality 3 asks for 2048, but an atlasTileSize of 1024 gives a
  // tile of 1024 and a side of 4096. Running out of memory lowers atlasTileSize below, and nothing
  // in this method raises it again.
  std::uint32_t tile = std::min(atlasTileSize, QualityTile(options.graphics.shadow_quality));
  std::uint32_t side = 4 * tile;
  if (!shadowAtlas_.Empty() && shadowAtlas_.width == side) return true;
  const auto now = [&] {
    if (steadyNanoseconds != nullptr) return steadyNanoseconds();
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  // While an atlas is held, a new one that could not be made or cleared is
  // tried again a second later, not at every frame (each try waits for the
  // GPU and logs).
  if (!shadowAtlas_.Empty() && now() < shadowAtlasRetryAt_) return true;
  gpu::RenderTarget atlas;
  // The new atlas is made beside the old one, so a failure leaves the old one usable. Both need
  // memory for a moment, and while one is held the size is not lowered.
  while (!MakeTarget(atlas, gpu::Format::D32_SFLOAT, {side, side}, gpu::kUsageSampled | gpu::kUsageDepthAttachment,
                     TargetKind::Depth)) {
    if (!shadowAtlas_.Empty()) {
      shadowAtlasRetryAt_ = now() + 1'000'000'000;
      return true;
    }
    // Reached only when no atlas is held. The tile halves from 2048 to 1024 to 512, and a failure
    // at 512 gives up.
    if (tile <= 512) return false;
    tile /= 2;
    atlasTileSize = tile;
    side = 4 * tile;
    LogWarn("graphics: shadow atlas tile lowered to {} px: out of video memory", tile);
  }
  // Earlier frames may still sample the atlas that is destroyed further down.
  device_->WaitIdle();
  const gpu::SubmitOutcome cleared =
      device_->SubmitWithOutcome([&](gpu::CommandList& list) { ClearDepth(list, atlas, {side, side}); });
  if (cleared != gpu::SubmitOutcome::Done) {
    // Never cleared: its record names a layout it is not in. An atlas still
    // held stays; without one the caller tries again later. A clear that may
    // still run keeps the new atlas, never freed, rather than freed under it.
    if (cleared == gpu::SubmitOutcome::Unknown) {
      LogError("graphics: shadow atlas {}x{} could not be cleared; the clear may still run, the atlas is never freed",
               side, side);
    } else {
      LogError("graphics: shadow atlas {}x{} could not be cleared", side, side);
      device_->DestroyImage(atlas);
    }
    // The delay matters only while an atlas is held. Without one the check above does not look at
    // it, and the false returned here leaves the timing to the caller.
    shadowAtlasRetryAt_ = now() + 1'000'000'000;
    return !shadowAtlas_.Empty();
  }
  device_->DestroyImage(shadowAtlas_);
  shadowAtlas_ = atlas;
  // Before the first scene targets exist there is nothing to write; EnsureTargets writes the sets
  // itself once it has made them.
  if (renderExtent_.width != 0) WriteFrameSets();
  LogInfo("graphics: shadow atlas {}x{}, tile {} px", side, side, tile);
  return true;
}

// ------------------------------------------------------------------ HDR switch

void SceneRenderer::SetHdrOutput(bool hdr) {
  if (hdr == hdrPostChain_) {
    // The same post chain into a scene colour of another format (an HDR
    // switch while a VR frame renders SDR): the pipelines follow, and it is
    // the output's change as any HDR switch is.
    if (ScreenFormat() == screenFormatMade_) return;
    device_->WaitIdle();
    DestroyPipelines();
    if (!CreatePipelines()) LogError("graphics: the screen pipelines could not be made for the new output");
    ++outputChanges_;
    return;
  }
  // The GPU must be idle before the pipelines go, and both fields are set before CreatePipelines
  // so that the new ones are made under the new setting. The images follow at the next
  // EnsureTargets, which sees that the format of post_a no longer matches.
  device_->WaitIdle();
  hdrPostChain_ = hdr;
  postFormat_ = hdr ? gpu::Format::R16G16B16A16_SFLOAT : gpu::Format::R8G8B8A8_UNORM;
  DestroyPipelines();
  if (!CreatePipelines()) LogError("graphics: the {} post chain's pipelines could not be made", hdr ? "HDR" : "SDR");
  // Both histories hold pictures from the previous post chain, which must not be mixed into the
  // new one. The branch above keeps them because its post chain does not change.
  blurHistoryValid_ = false;
  accumulationValid_ = false;
  ++outputChanges_;
  LogInfo("graphics: post chain for {} output ({} targets)", hdr ? "an HDR" : "an SDR", hdr ? "half float" : "8-bit");
}

}  // namespace hv
