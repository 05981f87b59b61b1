// Effects recording: the forward effects draw at the effects extent into
// two layers with a reduced depth of their own, and the layers are
// composited over the scene colour when the effects drew anything.
#include <algorithm>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "gpu/command_list.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

// Must be called with the forward pass open over `target`, and returns with it open again. In
// between it reduces the depth, lets forwardEffects draw into the near and far layers, and blends
// them over the target if anything was drawn. `context` is a copy, so the fields changed here do
// not reach the caller.
void SceneRenderer::RecordEffects(gpu::CommandList& cmd, gpu::RenderTarget& target, SceneVfxContext context) {
  const auto image = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& depth = image(TargetId::Depth);
  gpu::RenderTarget& copy = image(TargetId::SceneCopy);
  gpu::RenderTarget& near = image(TargetId::ParticlesNear);
  gpu::RenderTarget& far = image(TargetId::ParticlesFar);
  gpu::RenderTarget& reduced = image(TargetId::NearFarDepth);
  gpu::RenderTarget& reducedDepth = image(TargetId::NearFarDepthAttachment);
  // This return comes before the caller's pass is ended, so that pass is still open and nothing
  // has to be restored.
  if (near.Empty() || far.Empty() || reduced.Empty() || reducedDepth.Empty() || copy.Empty()) return;
  const gpu::Rect2D effectsArea{0, 0, near.width, near.height};
  const gpu::Rect2D renderArea{0, 0, renderExtent_.width, renderExtent_.height};
  const glm::mat4 identity(1.0f);

  // Layout transitions and image copies have to be recorded outside a pass, so the caller's one is
  // closed first.
  cmd.EndRendering();

  // Depth down: the scene depth reduced to the effects extent.
  {
    const std::array<gpu::ImageTransition, 3> to{{{&depth, kImageLayoutDepthReadOnly},
                                                  {&reduced, kImageLayoutColorAttachment},
                                                  {&reducedDepth, kImageLayoutDepthAttachment}}};
    cmd.TransitionImages(to);
    gpu::PassColorTarget colour{&reduced, gpu::kLoadOpClear, {}};
    cmd.BeginPass(effectsArea, std::span(&colour, 1), &reducedDepth, false, gpu::kLoadOpClear);
    BindPassSets(cmd, kEffectsDepthPassSet);
    std::array<std::uint8_t, kScenePushBytes> block{};
    // The matrix fills bytes 64 to 127; the bytes before it stay zero.
    std::memcpy(block.data() + 64, &identity, sizeof identity);
    DrawFullscreen(cmd, pipelines_[kVfxDepthDown], block.data());
    cmd.EndRendering();
  }

  // The effects pass: both layers start at (0, 0, 0, 1), nothing drawn and
  // everything behind them let through.
  gpu::ClearColorValue transparent{};
  transparent.float32[3] = 1.0f;
  // Opens the effects pass twice at most: with a clear at the start, and with a load after a scene
  // grab, when clearing would lose the effects drawn so far. The reduced depth is attached read
  // only, so effects test against it without changing it.
  const auto openEffects = [&](std::uint8_t loadOp) {
    const std::array<gpu::ImageTransition, 4> to{{{&reduced, kImageLayoutShaderRead},
                                                  {&reducedDepth, kImageLayoutDepthReadOnly},
                                                  {&near, kImageLayoutColorAttachment},
                                                  {&far, kImageLayoutColorAttachment}}};
    cmd.TransitionImages(to);
    const std::array<gpu::PassColorTarget, 2> layers{{{&near, loadOp, transparent}, {&far, loadOp, transparent}}};
    cmd.BeginPass(effectsArea, layers, &reducedDepth, true, gpu::kLoadOpLoad);
    BindPassSets(cmd, kEffectsPassSet);
  };
  openEffects(gpu::kLoadOpClear);

  std::uint8_t drawn = 0;
  bool grabbed = false;
  context.phase = 2;
  // Points at a local, as grabScene captures locals by reference, so neither may be used after
  // forwardEffects returns.
  context.effectsDrawn = &drawn;
  context.width = near.width;
  context.height = near.height;
  context.depthView = reducedDepth.view;
  context.reducedDepthView = reduced.view;
  if (context.sceneCopyView != 0) {
    context.grabScene = [&] {
      // One grab serves the whole call. The effects draw into the layers and not into `target`, so
      // a second copy would show the same picture.
      if (grabbed) return;
      grabbed = true;
      // The order matters: the copy cannot run inside the pass, and the scene copy must be
      // readable by shaders before the pass opens again.
      cmd.EndRendering();
      CopyIntoSceneCopy(cmd, target);
      gpu::ImageTransition read{&copy, kImageLayoutShaderRead};
      cmd.TransitionImages(std::span(&read, 1));
      openEffects(gpu::kLoadOpLoad);
    };
  } else {
    // Without a view of the scene copy there is nothing to sample, so the effects get an empty
    // function and must test it before a call.
    context.grabScene = nullptr;
  }
  if (forwardEffects) forwardEffects(context);
  BindPassSets(cmd, kEffectsPassSet);
  cmd.EndRendering();

  // Composite over the scene colour, from a copy of it.
  if (drawn != 0) {
    CopyIntoSceneCopy(cmd, target);
    // The composite reads the copy while it writes the target, since one pass should not sample
    // the image it draws into. The target was the source of that copy and needs its attachment
    // layout back.
    const std::array<gpu::ImageTransition, 6> to{{{&target, kImageLayoutColorAttachment},
                                                  {&copy, kImageLayoutShaderRead},
                                                  {&reduced, kImageLayoutShaderRead},
                                                  {&near, kImageLayoutShaderRead},
                                                  {&far, kImageLayoutShaderRead},
                                                  {&depth, kImageLayoutDepthReadOnly}}};
    cmd.TransitionImages(to);
    gpu::PassColorTarget colour{&target, gpu::kLoadOpLoad, {}};
    cmd.BeginPass(renderArea, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    BindPassSets(cmd, kColourPassSet);
    std::array<std::uint8_t, kScenePushBytes> block{};
    // glm indexes the column first, so this is row 2 of column 3. In a reversed projection without
    // a far plane it is the near distance, from which depth gives distance back: with 0.1, a depth
    // of 0.01 lies 10 units away.
    const float nearTerm = context.projection[3][2];
    std::memcpy(block.data() + 16, &nearTerm, sizeof nearTerm);
    std::memcpy(block.data() + 64, &identity, sizeof identity);
    DrawFullscreen(cmd, pipelines_[kVfxComposite], block.data());
    cmd.EndRendering();
  } else {
    // The layers go back to shader-read like every image the table shows.
    const std::array<gpu::ImageTransition, 2> to{{{&near, kImageLayoutShaderRead}, {&far, kImageLayoutShaderRead}}};
    cmd.TransitionImages(to);
  }

  // Reopen the forward pass where view recording left it.
  const std::array<gpu::ImageTransition, 2> reopen{{{&target, kImageLayoutColorAttachment},
                                                    {&depth, kImageLayoutDepthReadOnly}}};
  cmd.TransitionImages(reopen);
  // Loading keeps the composited colour; a clear here would throw away the scene and the effects.
  gpu::PassColorTarget colour{&target, gpu::kLoadOpLoad, {}};
  cmd.BeginPass(renderArea, std::span(&colour, 1), &depth, true, gpu::kLoadOpLoad);
  BindPassSets(cmd, kColourPassSet);
  context.grabScene = nullptr;
}

}  // namespace hv
