// Frame generation's per-frame inputs after the upscaler ran: the chosen
// technique gets the evaluation record's command buffer, depth, motion
// vectors and camera; while the post chain draws its lens distortion the
// depth and motion are first re-rendered through the lens into two
// output-size targets, so the generated frames move what the player sees.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <span>

#include <glm/gtc/type_ptr.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/frame_generation_hooks.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"
#include "upscale/backend/frame_generation_matrices.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

// The static is initialised on the first call and kept for the process, so a later change to the
// environment has no effect. LensConditions consults this only when lensInputsOverride holds no
// value.
bool LensSwitchFromEnvironment() {
  static const bool on = LensInputsSwitch(std::getenv("HV_FG_LENS_INPUTS"));
  return on;
}

}  // namespace

// Both handles are reset even without a device, so the Empty() tests in RecordLensInputs see the
// pair as gone. There is no wait in here: RecordLensInputs calls WaitIdle first, because earlier
// frames may still be using the images on the GPU.
void SceneRenderer::DestroyLensTargets() {
  if (device_ != nullptr) {
    if (!lensMotion_.Empty()) device_->DestroyImage(lensMotion_);
    if (!lensDepth_.Empty()) device_->DestroyImage(lensDepth_);
  }
  lensMotion_ = gpu::RenderTarget{};
  lensDepth_ = gpu::RenderTarget{};
}

// Re-renders depth and motion through the lens into the output-size pair, creating the pair when
// needed. A false return tells the feeding methods to keep the depth and motion they already had.
bool SceneRenderer::RecordLensInputs(gpu::CommandList& cmd) {
  if (device_ == nullptr || output_ == nullptr) return false;
  const gpu::Extent2D output = upscale_.outputSize;
  // The two targets are created and destroyed together, so the motion target's size stands for
  // both. Going from 1920x1080 to 2560x1440, for example, rebuilds the pair.
  if (lensDepth_.Empty() || lensMotion_.width != output.width || lensMotion_.height != output.height) {
    device_->WaitIdle();
    DestroyLensTargets();
    const std::uint32_t usage = gpu::kUsageSampled | gpu::kUsageTransferSrc;
    // The && skips the depth target when the motion target fails. The branch below then destroys
    // whichever one was made, so the pair is either complete or empty.
    const bool made = MakeTarget(lensMotion_, gpu::Format::R16G16_SFLOAT, output,
                                 usage | gpu::kUsageColorAttachment, TargetKind::Colour) &&
                      MakeTarget(lensDepth_, gpu::Format::D32_SFLOAT, output, usage | gpu::kUsageDepthAttachment,
                                 TargetKind::Depth);
    if (!made) {
      LogError("frame generation: the lens inputs could not be created at {}x{}", output.width, output.height);
      DestroyLensTargets();
    }
  }
  if (lensMotion_.Empty() || lensDepth_.Empty()) return false;

  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  gpu::RenderTarget& motion = upscaleTargets_[kUpscaleMotion];
  // The upscaler's output leaves the evaluation's general layout for the one
  // the frame set names it with, as the resolve would: the pass reads
  // through the whole frame set.
  gpu::RenderTarget& upscaled = upscaleTargets_[kUpscaleUpscaled];
  // Last exit before anything is recorded: a false return up to here leaves the command list as it
  // was, with no layout changed and no pass left open.
  if (depth.Empty() || motion.Empty() || upscaled.Empty()) return false;
  BindSceneSets(cmd, 0);
  const std::array<gpu::ImageTransition, 5> to{{{&depth, kImageLayoutDepthReadOnly},
                                                {&motion, kImageLayoutShaderRead},
                                                {&upscaled, kImageLayoutShaderRead},
                                                {&lensMotion_, kImageLayoutColorAttachment},
                                                {&lensDepth_, kImageLayoutDepthAttachment}}};
  cmd.TransitionImages(to);
  // 16 zero bytes, the output and render sizes, 32 zero bytes, an identity
  // matrix: the shader's lens has no warp of its own beyond the block's.
  std::array<std::uint32_t, 16> words{};
  // The block is an array of 32-bit words, so each float goes in as its bit pattern; a numeric
  // conversion would store an integer the shader misreads. A width of 1920 becomes 0x44F00000.
  // Words 4 to 7 land at bytes 16 to 31.
  words[4] = std::bit_cast<std::uint32_t>(static_cast<float>(output.width));
  words[5] = std::bit_cast<std::uint32_t>(static_cast<float>(output.height));
  words[6] = std::bit_cast<std::uint32_t>(static_cast<float>(upscale_.renderSize.width));
  words[7] = std::bit_cast<std::uint32_t>(static_cast<float>(upscale_.renderSize.height));
  const glm::mat4 identity(1.0f);
  // The first 64 bytes are the sixteen words, the last 64 the matrix. DrawFullscreen takes only a
  // pointer, so the size and these offsets have to stay in step with what the shader reads.
  std::array<std::uint8_t, 128> bytes{};
  std::memcpy(bytes.data(), words.data(), 64);
  std::memcpy(bytes.data() + 64, glm::value_ptr(identity), 64);
  lastLensWords_ = words;
  lastLensMatrix_ = identity;
  gpu::PassColorTarget colour{&lensMotion_, gpu::kLoadOpLoad, {}};
  // Both attachments are loaded, not cleared, so the new contents rest on the fullscreen draw
  // writing the whole output area.
  cmd.BeginPass({0, 0, output.width, output.height}, std::span(&colour, 1), &lensDepth_, false, gpu::kLoadOpLoad);
  DrawFullscreen(cmd, upscalePipelines_[kUpscaleLensInputs], bytes.data());
  cmd.EndRendering();
  // Both targets leave in the shader-read layout, ready to be sampled as frame generation inputs.
  // The next call moves them back to attachment layouts before drawing.
  const std::array<gpu::ImageTransition, 2> done{{{&lensMotion_, kImageLayoutShaderRead},
                                                  {&lensDepth_, kImageLayoutShaderRead}}};
  cmd.TransitionImages(done);
  return true;
}

// The image handles, sizes and scales come from the frame, the pose from camera_, so camera_ must
// still hold the camera this frame was drawn with. Sizes and motion scales describe the images
// before any lens substitution, which the callers apply afterwards.
FrameGenerationInputs SceneRenderer::FrameGenerationInputsOf(const UpscaleFrame& frame) const {
  FrameGenerationInputs in;
  in.commandBuffer = frame.commandBuffer;
  in.depth = frame.depth;
  in.motionVectors = frame.motionVectors;
  in.renderWidth = frame.renderWidth;
  in.renderHeight = frame.renderHeight;
  in.jitterX = frame.jitterX;
  in.jitterY = frame.jitterY;
  in.motionScaleX = frame.motionScaleX;
  in.motionScaleY = frame.motionScaleY;
  in.frameTimeMs = frame.frameTimeMs;
  in.nearPlane = frame.nearPlane;
  in.verticalFov = frame.verticalFov;
  in.reset = frame.reset;
  // The cross product of forward and up points right: forward (0,0,-1) and up (0,1,0) give
  // (1,0,0). It is normalised again because the two need not be exactly perpendicular. Neither may
  // be zero, nor may they be parallel, or the division by length gives non-finite values.
  const glm::vec3 forward = glm::normalize(camera_.Forward());
  const glm::vec3 up = glm::normalize(camera_.Up());
  const glm::vec3 right = glm::normalize(glm::cross(forward, up));
  for (int i = 0; i < 3; ++i) {
    in.cameraPosition[i] = camera_.position[i];
    in.cameraUp[i] = up[i];
    in.cameraRight[i] = right[i];
    in.cameraForward[i] = forward[i];
  }
  return in;
}

// Only gathers the state; LensInputsWanted makes the decision. The metalfx argument is the one
// condition that depends on which feeding method asks.
LensInputConditions SceneRenderer::LensConditions(bool metalfx) const {
  LensInputConditions lens;
  lens.distortionSwitch = renderOptions.toggles.distortion != 0;
  lens.sceneRecord = fgSceneFlags.record;
  lens.effectsFlag = fgSceneFlags.effects;
  lens.distortionFlag = fgSceneFlags.distortion;
  // An override wins in both directions: one that holds false turns the lens inputs off even when
  // the environment asks for them.
  lens.envSwitch = lensInputsOverride.has_value() ? *lensInputsOverride : LensSwitchFromEnvironment();
  lens.metalfx = metalfx;
  lens.pipeline = upscalePipelines_[kUpscaleLensInputs] != 0;
  lens.eyeView = vrEye >= 0;
  return lens;
}

// Hands the inputs to the technique object through SetInputs; FeedFrameGenerationD3d12 fills the
// output side's record instead.
void SceneRenderer::FeedFrameGeneration(const UpscaleFrame& frame, bool evaluated) {
  UpscaleHost& host = Host();
  // An unset hook counts as Streamline not loaded, and is never called.
  const bool streamlineLoaded = upscaleHooks.streamlineLoaded && upscaleHooks.streamlineLoaded();
  const FedTechnique technique = FrameGenerationToFeed(upscaleSelection.frameGeneration, streamlineLoaded);
  FrameGeneration* fg = FedObject(host, technique);
  // These exits come before BeginLabel, so each label opened is also closed.
  if (fg == nullptr || !evaluated || !fg->IsActive()) return;
  if (frame.commandList != nullptr) frame.commandList->BeginLabel("frame generation inputs");

  FrameGenerationInputs in = FrameGenerationInputsOf(frame);
  const LensInputConditions lens = LensConditions(technique == FedTechnique::MetalFx);
  // RecordLensInputs stands last because it records GPU work: the conditions and the command list
  // are checked first. If it returns false, the original images and sizes stay in place.
  if (LensInputsWanted(lens) && frame.commandList != nullptr && RecordLensInputs(*frame.commandList)) {
    SubstituteLensInputs(in, UpscaleImageOf(lensDepth_, true), UpscaleImageOf(lensMotion_, true),
                         upscale_.outputSize.width, upscale_.outputSize.height);
  }
  fg->SetInputs(in);
  if (frame.commandList != nullptr) frame.commandList->EndLabel();
}

void SceneRenderer::FeedFrameGenerationD3d12(const UpscaleFrame& frame, bool evaluated) {
  if (!evaluated || output_ == nullptr || !output_->FrameGenerationActive()) return;
  if (frame.commandList != nullptr) frame.commandList->BeginLabel("frame generation inputs");

  FrameGenerationInputs in = FrameGenerationInputsOf(frame);
  in.commandBuffer = 0;
  // The record needs the targets themselves, while SubstituteLensInputs changes only the inputs.
  // The pointers therefore switch in the same branch, which keeps the record's images and its
  // sizes describing the same pair.
  gpu::RenderTarget* depth = &targets_[static_cast<std::size_t>(TargetId::Depth)];
  gpu::RenderTarget* motion = &upscaleTargets_[kUpscaleMotion];
  if (LensInputsWanted(LensConditions(false)) && frame.commandList != nullptr &&
      RecordLensInputs(*frame.commandList)) {
    SubstituteLensInputs(in, UpscaleImageOf(lensDepth_, false), UpscaleImageOf(lensMotion_, false),
                         upscale_.outputSize.width, upscale_.outputSize.height);
    depth = &lensDepth_;
    motion = &lensMotion_;
  }
  // Built after the substitution, so the matrices come from the same inputs that fill the record.
  const FrameGenerationMatrices matrices = BuildFrameGenerationMatrices(in);

  // The device's frame-generation record; the renderer's composite adds
  // its hudless and UI targets.
  gpu::d3d12::FrameConstants& record = output_->fgRecord;
  // Clearing these stops the previous frame's hudless and UI targets from staying in the record
  // until the composite sets new ones.
  output_->fgTargetsForDevice = {};
  record.hudless = nullptr;
  record.ui = nullptr;
  record.depth = depth;
  record.motionVectors = motion;
  record.renderWidth = in.renderWidth;
  record.renderHeight = in.renderHeight;
  std::copy(matrices.view.begin(), matrices.view.end(), record.view);
  std::copy(matrices.projection.begin(), matrices.projection.end(), record.projection);
  record.jitterX = in.jitterX;
  record.jitterY = in.jitterY;
  record.motionScaleX = in.motionScaleX;
  record.motionScaleY = in.motionScaleY;
  record.reset = in.reset;
  record.frameTimeMs = in.frameTimeMs;
  record.presenter[0] = in.nearPlane;
  record.presenter[1] = in.verticalFov;
  // After the near plane and field of view in slots 0 and 1, each vector takes three consecutive
  // slots: position 2 to 4, up 5 to 7, right 8 to 10, forward 11 to 13. With i = 2 the writes go
  // to 4, 7, 10 and 13.
  for (int i = 0; i < 3; ++i) {
    record.presenter[2 + i] = in.cameraPosition[i];
    record.presenter[5 + i] = in.cameraUp[i];
    record.presenter[8 + i] = in.cameraRight[i];
    record.presenter[11 + i] = in.cameraForward[i];
  }
  // Set once the record is completely filled.
  output_->fgInputsRecorded = true;
  if (frame.commandList != nullptr) frame.commandList->EndLabel();
}

}  // namespace hv
