// One view of the scene into a colour target: G-buffer, occlusion,
// lighting, luminance, compose, the mirror-surface pass and the forward
// phase. The camera view writes the frame's timing points between them.
#include "render/scene/view_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "gpu/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/draw_recording.h"
#include "render/scene/gbuffer_pass.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

// Records the GPU commands of one view; RecordView drives the order, and the other functions here
// supply its compose constants, environment switches and object velocity. Two tests shape the
// path: mainView admits the timing points, occlusion, ray tracing and resolves, and sceneColour
// admits the steps tied to the HDR target. Results travel forward as flags, such as occlusionRan
// and rtFrame.fullTierRecorded, which later steps read. Depth changes between read-only and
// writable along the way, so a step that moves must take its image transitions with it.
ComposeConstants MakeComposeConstants(const ComposeInputs& in) {
  ComposeConstants out;
  // Word 1 tells the shader to use the screen-space occlusion, so it is 1 only when that pass ran
  // and no traced occlusion replaces it.
  std::array<std::uint32_t, 4> words{in.viewIndex, in.occlusionRan && !in.tracedOcclusion ? 1u : 0u, 0, 0};
  std::array<float, 4> terms{};
  if (in.atmosphere) words[2] |= 1u;
  // The bits are 1 for atmosphere, 2 for roll-off and 4 for sky, so the three together give 7. Sky
  // without atmosphere sets nothing.
  if (in.atmosphere && in.sky) words[2] |= 4u;
  if (in.rollOff) {
    words[2] |= 2u;
    // The cap at 0.99 keeps 1 - o above zero, so that u and x stay positive and the division by x
    // * x below holds.
    const float o = std::clamp(in.rollOffStart, 0.0f, 0.99f);
    const float t = std::max(0.001f, in.rollOffEnd - o);
    // With start 0.6 and end 1.4, t is 0.8 and u = 0.4 * 0.8 / 0.4 = 0.8. An end of 1 or less
    // would make the divisor zero or negative, so it is held at 0.001.
    const float u = (1.0f - o) * t / std::max(0.001f, t + o - 1.0f);
    float x = u;
    if (in.hdr) {
      const float w = std::isfinite(in.peakToWhite) ? std::clamp(in.peakToWhite, 1.0f, 64.0f) : 1.0f;
      const float b = std::max(0.0f, std::pow(w, 1.0f / 2.2f));
      const float c = b <= 0.04045f ? b / 12.92f : std::pow((b + 0.055f) / 1.055f, 2.4f);
      // The peak can only raise x. Continuing with o = 0.6 and u = 0.8: a peak of 1 gives c = 1
      // and c - o = 0.4, so x stays 0.8; a peak of 4 gives c of about 4.28 and x of about 3.68.
      x = std::max(c - o, u);
      out.rollOffRecord = {x, u, o, 1.0f};
    }
    // The first term is the inverse square of x: 1 / 0.64 = 1.5625 for x = 0.8.
    terms = {1.0f / (x * x), o, x, 0.0f};
  }
  // Block layout in bytes: words at 0 to 15, terms at 16 to 31, the identity matrix at 64 to 127.
  // Bytes 32 to 63 keep the block's initial content.
  std::memcpy(out.block.data(), words.data(), sizeof words);
  std::memcpy(out.block.data() + 16, terms.data(), sizeof terms);
  const glm::mat4 identity(1.0f);
  std::memcpy(out.block.data() + 64, &identity, sizeof identity);
  return out;
}

bool SkyAllowed(const char* value) { return value == nullptr || std::strcmp(value, "0") != 0; }

// Looks at the first character alone, unlike SkyAllowed, which compares the whole text: "00" turns
// subsurface off but leaves the sky on.
bool SubsurfaceAllowed(const char* value) { return value == nullptr || value[0] != '0'; }

void SceneRenderer::RecordObjectVelocity(gpu::CommandList& cmd, const ViewSetup& view) {
  const std::uint64_t pipeline = pipelines_[kVelocity];
  gpu::RenderTarget& velocity = targets_[static_cast<std::size_t>(TargetId::Velocity)];
  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  // Returns before any transition or clear, so the velocity image then keeps its earlier content
  // and layout.
  if (pipeline == 0 || velocity.Empty() || depth.Empty()) return;
  const std::array<gpu::ImageTransition, 2> to{{{&velocity, kImageLayoutColorAttachment},
                                                {&depth, kImageLayoutDepthReadOnly}}};
  cmd.TransitionImages(to);
  gpu::PassColorTarget colour{&velocity, gpu::kLoadOpClear, {}};
  // Loads the G-buffer's depth read-only, so moving objects are tested against the finished scene.
  // Velocity is cleared instead, which leaves the clear value wherever no moving object is drawn.
  cmd.BeginPass({0, 0, renderExtent_.width, renderExtent_.height}, std::span(&colour, 1), &depth, true,
                gpu::kLoadOpLoad);
  cmd.BindPipeline(0, pipeline);
  // The scene push block carries the previous view record in its draw
  // word; the extra block the previous matrix, the previous bone offset and
  // the camera-motion-blur switch.
  const float cameraMotion = options.graphics.camera_motion_blur ? 1.0f : 0.0f;
  DrawRecordingState state;
  for (const GatheredDraw& d : drawList_.Draws()) {
    // A negative index means the draw has no previous transform to compare with, so it adds no
    // velocity.
    if (d.previousTransform < 0 || !IsGbufferDraw(d) || !IsVisibleInView(d, view)) continue;
    std::array<std::int32_t, 8> extra{};
    extra[0] = d.previousTransform;
    extra[1] = PreviousSkinPaletteOffset(d);
    // Copies the float's bits into an integer slot; a plain assignment would store the integer 1
    // instead of the bits of 1.0f.
    std::memcpy(&extra[2], &cameraMotion, sizeof cameraMotion);
    constexpr std::int32_t kCullBack = 2;
    RecordDraw(cmd, state, d, view.viewIndex, motionView_, 0, extra.data(), kCullBack, 0);
  }
  cmd.EndRendering();
  // Left ready for sampling by later passes.
  gpu::ImageTransition done{&velocity, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&done, 1));
}

void SceneRenderer::RecordView(gpu::CommandList& cmd, const ViewSetup& view, gpu::RenderTarget& target,
                               bool mainView) {
  // Both variables are read when the first view is recorded and then hold for the life of the
  // process.
  static const bool sky = SkyAllowed(std::getenv("HV_SKY"));
  static const bool subsurfaceAllowed = SubsurfaceAllowed(std::getenv("HV_SUBSURFACE"));
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& depth = image(TargetId::Depth);
  const bool active = lightingActive_;
  const RendererToggles& toggles = renderOptions.toggles;
  // Mirror views write no points, so they cannot overwrite the camera view's times.
  const auto point = [&](std::uint32_t n) {
    if (mainView) WriteTimingPoint(cmd, n);
  };

  cmd.BeginLabel(mainView ? "gbuffer" : "mirror gbuffer");
  RecordGbuffer(cmd, view);
  cmd.EndLabel();

  point(3);
  // Must follow the G-buffer, whose depth the velocity pass loads. Point 12 is written even when
  // this is skipped, so the interval stays defined.
  if (mainView && MotionBlurWanted()) {
    cmd.BeginLabel("object velocity");
    RecordObjectVelocity(cmd, view);
    cmd.EndLabel();
  }
  point(12);

  bool occlusionRan = false;
  // Path tracing and mirror views go without this pass, and occlusionRan then stays false for
  // compose.
  if (drawOcclusionToggle && toggles.occlusion != 0 && active && mainView && !pathTracing) {
    cmd.BeginLabel("occlusion");
    RecordOcclusion(cmd, view);
    cmd.EndLabel();
    occlusionRan = true;
  }

  // The traced ambient occlusion and the Full tier; the Full tier's points
  // read zero when it does not run.
  rtFrame.ambientOcclusionDrawn = false;
  if (mainView) {
    WriteTimingPoint(cmd, 13);
    if (rtFrame.ambientOcclusion && active) {
      cmd.BeginLabel("ray traced ambient occlusion");
      RecordRayTracedAo(cmd, view);
      cmd.EndLabel();
    }
    WriteTimingPoint(cmd, 17);
    if ((rtFrame.AnyFull() || pathTracing) && active) {
      cmd.BeginLabel("ray traced full tier");
      RecordFullTier(cmd, view);
      cmd.EndLabel();
    } else {
      for (std::uint32_t n : {18u, 25u, 26u, 27u, 28u, 19u, 20u}) WriteTimingPoint(cmd, n);
    }
    WriteTimingPoint(cmd, 14);
  }

  cmd.BeginLabel(mainView ? "lighting" : "mirror lighting");
  RecordLighting(cmd, view);
  cmd.EndLabel();

  // Stands between lighting and compose because it works on the diffuse image, which lighting must
  // have filled and compose has yet to use.
  if (mainView && subsurfaceAvailable_ && !subsurface_.CopyImage().Empty() && !subsurface_.BlurImage().Empty() &&
      subsurfaceAllowed && active && lightingSubsurface_ && options.subsurface) {
    cmd.BeginLabel("subsurface scattering");
    subsurface_.Record(cmd, image(TargetId::Diffuse), view.viewIndex,
                       [this](gpu::CommandList& list) { BindPassSets(list, kLightPassSet); });
    // The callback above bound the light pass's sets, so the scene's are put back for what
    // follows.
    BindSceneSets(cmd, 0);
    cmd.EndLabel();
  }
  if (mainView) {
    WriteTimingPoint(cmd, 4);
    // The indirect resolve goes before the luminance measurement and is timed with it between
    // points 4 and 23; the two resolves further down fall between 23 and 24.
    if (pathTracing && rtFrame.fullTierRecorded && active) RecordPathIndirectResolve(cmd, view);
    cmd.BeginLabel("luminance");
    MeasureLuminance(cmd);
    cmd.EndLabel();
    WriteTimingPoint(cmd, 23);
    if (rtFrame.fullTierRecorded && active) RecordFullTierResolve(cmd, view);
    if (pathTracing && rtFrame.fullTierRecorded && active) RecordPathResolve(cmd, view);
    WriteTimingPoint(cmd, 24);
  }

  cmd.BeginLabel(mainView ? "compose and forward" : "mirror compose and forward");
  const std::array<gpu::ImageTransition, 3> to{{{&target, kImageLayoutColorAttachment},
                                                {&image(TargetId::Albedo), kImageLayoutShaderRead},
                                                {&depth, kImageLayoutDepthReadOnly}}};
  cmd.TransitionImages(to);
  // A view that gives no size of its own takes the render size. The area built from it bounds each
  // pass below.
  const std::uint32_t width = view.width != 0 ? view.width : renderExtent_.width;
  const std::uint32_t height = view.height != 0 ? view.height : renderExtent_.height;
  const gpu::Rect2D area{0, 0, width, height};
  gpu::PassColorTarget colour{&target, gpu::kLoadOpLoad, {}};

  // Passes into the scene colour (or the mirror image) bind the table that
  // does not show it.
  const bool sceneColour = &target == &image(TargetId::Hdr);
  const std::optional<PassSet> targetSet = PassSetOf(target);
  if (targetSet) BindPassSets(cmd, *targetSet);
  const std::uint64_t compose = pipelines_[kCompose];
  // Without a compose pipeline just this pass is skipped; mirror surfaces and the forward phase
  // still draw over what the target holds.
  if (compose != 0) {
    cmd.BeginPass(area, std::span(&colour, 1), &depth, true, gpu::kLoadOpLoad);
    ComposeInputs in;
    in.viewIndex = view.viewIndex;
    in.occlusionRan = occlusionRan;
    in.tracedOcclusion = TracedProbeOcclusion(mainView);
    in.atmosphere = lightingAtmosphere_ && toggles.quon != 0;
    in.sky = lightingSky_ && sky;
    in.rollOff = lightingRollOff_ && toggles.quon != 0;
    in.rollOffStart = rollOffStart_;
    in.rollOffEnd = rollOffEnd_;
    in.hdr = hdrPostChain_;
    in.peakToWhite = peakToWhite_;
    const ComposeConstants constants = MakeComposeConstants(in);
    // Kept from the camera view alone, so a mirror view does not replace it.
    if (mainView) rollOffRecord = constants.rollOffRecord;
    DrawFullscreen(cmd, compose, constants.block.data());
    if (mainView && pathTracing && rtFrame.fullTierRecorded && active) {
      if (ReferenceActive()) {
        RecordReferenceOutput(cmd, view);
      } else {
        RecordPathLayerOutput(cmd, view);
      }
    }
    cmd.EndRendering();
  }
  // The reflection map, when frame rendering builds it before the forward
  // phase.
  if (mainView && sceneColour && reflections_.mapBeforeForward) {
    RecordReflectionMapBeforeForward(cmd, view);
    // Building the map may have bound other sets, so the target's table is bound again.
    if (targetSet) BindPassSets(cmd, *targetSet);
  }
  // One dump takes the same target three times: after compose, after the mirror surfaces and at
  // the end of the view. Only the last readback's result sets targetDumpComplete.
  const bool dumped = mainView && sceneColour && targetDumpPending;
  if (dumped) (void)RecordTargetReadback(cmd, target, composeDump_);

  // The filter callback's depth: a copy that the post chain's phases test
  // against after forward drawing has changed the scene's.
  gpu::RenderTarget& filterDepth = image(TargetId::VfxDepth);
  // An unset effectsPhase counts as consent; when set, it is asked about phase 3.
  if (sceneColour && !filterDepth.Empty() && vrEye < 0 && filterEffects && (!effectsPhase || effectsPhase(3))) {
    const std::array<gpu::ImageTransition, 2> copyTo{{{&depth, kImageLayoutTransferSrc},
                                                      {&filterDepth, kImageLayoutTransferDst}}};
    cmd.TransitionImages(copyTo);
    gpu::ImageCopy region;
    region.srcSubresource = {kImageAspectDepth, 0, 0, 1};
    region.dstSubresource = {kImageAspectDepth, 0, 0, 1};
    // The smaller of both sizes keeps the copy inside either image: 1920x1080 into 1280x720 copies
    // 1280x720.
    region.extent = {std::min(renderExtent_.width, filterDepth.width), std::min(renderExtent_.height, filterDepth.height),
                     1};
    cmd.CopyImage(depth, kImageLayoutTransferSrc, filterDepth, kImageLayoutTransferDst, std::span(&region, 1));
    const std::array<gpu::ImageTransition, 2> copyDone{{{&depth, kImageLayoutDepthReadOnly},
                                                        {&filterDepth, kImageLayoutDepthReadOnly}}};
    cmd.TransitionImages(copyDone);
  }

  // Mirror surfaces draw with writable depth; then the forward phase over
  // read-only depth.
  gpu::ImageTransition depthTo{&depth, kImageLayoutDepthAttachment};
  cmd.TransitionImages(std::span(&depthTo, 1));
  cmd.BeginPass(area, std::span(&colour, 1), &depth, false, gpu::kLoadOpLoad);
  RecordMirrorSurfaces(cmd, view, target, area);
  cmd.EndRendering();
  if (dumped) (void)RecordTargetReadback(cmd, target, forwardDump_);
  depthTo.newLayout = kImageLayoutDepthReadOnly;
  cmd.TransitionImages(std::span(&depthTo, 1));
  // The upscaler's opaque colour: the scene before the forward effects.
  if (mainView && sceneColour && upscaling) CopyOpaqueColour(cmd, target);
  point(7);

  // The forward phase: the frame loop's effects over read-only depth.
  cmd.BeginPass(area, std::span(&colour, 1), &depth, true, gpu::kLoadOpLoad);
  bool depthPhase = false;
  SceneVfxContext context;
  if (forwardEffects) {
    context.commandList = &cmd;
    context.view = view.view;
    context.projection = view.projection;
    // The view matrix applies first, then the projection.
    context.viewProjection = view.projection * view.view;
    context.eye = view.eye;
    context.width = renderExtent_.width;
    context.height = renderExtent_.height;
    context.depthView = depth.view;
    context.exposure = frameExposure_;
    context.frameSlot = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
    // Reads as (not the main view, or the view is mirrored) ? 1 : 0, so anything but the camera's
    // own view counts as mirrored.
    context.mirrored = !mainView || view.mirrored != 0 ? 1 : 0;
    context.sceneCopyView = image(TargetId::SceneCopy).view;
    // The size test keeps the copy from reading past the end of the frame constants. When it
    // fails, atmosphereValid is not set here.
    if (lightingAtmosphere_ && toggles.quon != 0 && frameConstants_.size() >= kAtmosphereOffset + kAtmosphereBytes) {
      std::memcpy(context.atmosphere.data(), frameConstants_.data() + kAtmosphereOffset, kAtmosphereBytes);
      context.atmosphereValid = 1;
    }
    context.enhancedHdr = enhancedHdr_ ? 1 : 0;
    if (sceneColour) {
      context.phase = 1;
      // Copies the scene drawn so far while the forward phase is under way. The copy needs the
      // pass closed, so it ends the pass, copies, restores the layouts and reopens with load,
      // which keeps what was drawn. It refers to locals of RecordView and must not be called after
      // that returns.
      context.grabScene = [this, &cmd, &target, &depth, &colour, area] {
        gpu::RenderTarget& copy = targets_[static_cast<std::size_t>(TargetId::SceneCopy)];
        // Returns before the pass is ended, so the caller carries on inside the pass still open.
        if (copy.Empty()) return;
        cmd.EndRendering();
        CopyIntoSceneCopy(cmd, target);
        const std::array<gpu::ImageTransition, 3> back{{{&target, kImageLayoutColorAttachment},
                                                        {&copy, kImageLayoutShaderRead},
                                                        {&depth, kImageLayoutDepthReadOnly}}};
        cmd.TransitionImages(back);
        cmd.BeginPass(area, std::span(&colour, 1), &depth, true, gpu::kLoadOpLoad);
      };
    }
    forwardEffects(context);
    if (sceneColour) {
      // The callback may have bound its own sets, so the colour pass's table is bound again before
      // RecordEffects draws in the same pass.
      BindPassSets(cmd, kColourPassSet);
      RecordEffects(cmd, target, context);
    } else {
      BindSceneSets(cmd, 0);
    }
    // Lies inside the forwardEffects branch, so the depth phase runs only with a context that has
    // been filled.
    depthPhase = sceneColour && mainView && context.mirrored == 0 && static_cast<bool>(depthEffects);
  }
  cmd.EndRendering();
  if (sceneColour) BindSceneSets(cmd, 0);
  if (depthPhase) {
    gpu::RenderTarget& copy = image(TargetId::SceneCopy);
    std::array<gpu::ImageTransition, 2> to2{{{&depth, kImageLayoutDepthAttachment}, {&copy, kImageLayoutShaderRead}}};
    cmd.TransitionImages(to2);
    // No colour target and writable depth: this phase changes depth alone, after the forward
    // effects have tested against the unchanged one.
    cmd.BeginPass(area, {}, &depth, false, gpu::kLoadOpLoad);
    depthEffects(context);
    cmd.EndRendering();
    gpu::ImageTransition back{&depth, kImageLayoutDepthReadOnly};
    cmd.TransitionImages(std::span(&back, 1));
    BindSceneSets(cmd, 0);
  }

  // Taken before the target changes to the shader-read layout that the view leaves it in.
  if (dumped) targetDumpComplete = RecordTargetReadback(cmd, target, sceneDump_);
  gpu::ImageTransition done{&target, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&done, 1));
  cmd.EndLabel();
  point(5);
}

}  // namespace hv
