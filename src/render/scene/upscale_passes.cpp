// What runs once the set-up switched upscaling on: the eight upscaling
// pipelines and nine images, the opaque-colour copy, the inputs pass (camera
// and object motion, reactive mask, the neural pass, the hand-held light's
// demodulation), the per-frame upscaler record with Streamline's camera
// constants, the evaluation (or bypass copy), the resolve into the three
// output-size images the post chain reads, and the upscaling GPU times.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "gpu/vulkan/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/draw_recording.h"
#include "render/scene/frame_timing.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/gbuffer_pass.h"
#include "render/scene/view_tests.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

using gpu::Format;

constexpr std::uint32_t kLayoutGeneral = 1;
constexpr std::uint32_t kCompareGreaterOrEqual = 6;
constexpr std::uint32_t kCompareAlways = 7;
constexpr std::uint32_t kD32f = static_cast<std::uint32_t>(Format::D32_SFLOAT);
// RecordUpscaleInputs finds the hand-held light by comparing this value with a light's tag.
constexpr std::uint64_t kHandLightId = 0x48414E44594C4954ull;  // "HANDYLIT"

// A 128-byte full-screen block: sixteen words, then a matrix.
struct Block {
  // The words fill bytes 0-63 and the matrix bytes 64-127. Float values are stored by bit_cast, so
  // the shader must read the same bits as a float at that place.
  std::array<std::uint32_t, 16> words{};
  glm::mat4 matrix{1.0f};
  std::array<std::uint8_t, 128> Bytes() const {
    std::array<std::uint8_t, 128> b{};
    std::memcpy(b.data(), words.data(), 64);
    std::memcpy(b.data() + 64, glm::value_ptr(matrix), 64);
    return b;
  }
};

// Gives 0 on DirectX 12 and for a list that is not the Vulkan class. An upscaler frame carries the
// list pointer as well, so 0 alone does not mean there is nothing to record on.
std::uint64_t NativeBuffer(gpu::CommandList& cmd) {
  if (cmd.IsD3D12()) return 0;
  auto* native = dynamic_cast<gpu::vk::CommandList*>(&cmd);
  return native != nullptr ? reinterpret_cast<std::uint64_t>(native->Native()) : 0;
}

// A render target as the neural backend takes it (Vulkan handles).
NeuralImage NeuralImageOf(const gpu::RenderTarget& target) {
  const UpscaleImage image = UpscaleImageOf(target, true);
  return NeuralImage{image.image, image.view, image.format, image.width, image.height};
}

// Copies from corner to corner without scaling, limited to the smallest of the three sizes: a
// 1280x720 source and a 1920x1080 destination copy 1280x720. The caller names the layouts both
// images end in, destination first.
void CopyWhole(gpu::CommandList& cmd, gpu::RenderTarget& src, gpu::RenderTarget& dst, gpu::Extent2D extent,
               std::uint32_t dstFinal, std::uint32_t srcFinal) {
  const std::array<gpu::ImageTransition, 2> to{{{&src, kImageLayoutTransferSrc}, {&dst, kImageLayoutTransferDst}}};
  cmd.TransitionImages(to);
  gpu::ImageCopy region;
  region.srcSubresource = {kImageAspectColour, 0, 0, 1};
  region.dstSubresource = {kImageAspectColour, 0, 0, 1};
  region.extent = {std::min({extent.width, src.width, dst.width}), std::min({extent.height, src.height, dst.height}), 1};
  cmd.CopyImage(src, kImageLayoutTransferSrc, dst, kImageLayoutTransferDst, std::span(&region, 1));
  const std::array<gpu::ImageTransition, 2> back{{{&src, srcFinal}, {&dst, dstFinal}}};
  cmd.TransitionImages(back);
}

}  // namespace

// Reads every switch through `get`, which may return null for an unset name. Some switches look at
// presence alone, others parse the text.
UpscalePassSwitches ReadUpscalePassSwitches(const char* (*get)(const char* name)) {
  // Decimal text: invalid text reads as 0, unset keeps the default.
  const auto decimal = [](const char* v, float fallback) { return v != nullptr ? ParseUpscaleDecimal(v) : fallback; };
  UpscalePassSwitches w;
  // Presence alone turns this on, so even a value of "0" enables it; HV_NEURAL_PASSTHROUGH and
  // HV_UPSCALE_BYPASS work the same way.
  w.reactiveAll = get("HV_REACTIVE_ALL") != nullptr;
  w.reactiveScale = decimal(get("HV_REACTIVE_SCALE"), 3.0f);
  // sscanf stores the numbers it manages to read, so "0.5" alone changes the first value and
  // leaves the second at its default.
  if (const char* v = get("HV_FLASHLIGHT_REACTIVE")) std::sscanf(v, "%f,%f", &w.lightPair[0], &w.lightPair[1]);
  // Text that does not start with a number reads as 0 and therefore switches the option off.
  if (const char* v = get("HV_HANDY_DEMOD")) w.handDemod = std::strtol(v, nullptr, 10) != 0;
  const float floorValue = decimal(get("HV_HANDY_DEMOD_FLOOR"), 0.02f);
  // Invalid text has become 0 by now, so it falls back to 0.02 here just as a value that is too
  // small does.
  w.demodFloor = floorValue < 0.0001f ? 0.02f : floorValue;
  w.neuralPassthrough = get("HV_NEURAL_PASSTHROUGH") != nullptr;
  // These two numbers are separated by a space, not by a comma as above; PrepareUpscaleFrame
  // multiplies the jitter by them.
  if (const char* v = get("HV_UPSCALER_JITTER")) std::sscanf(v, "%f %f", &w.jitter[0], &w.jitter[1]);
  if (const char* v = get("HV_RR_TRANSPARENCY")) w.rrTransparency = std::strtol(v, nullptr, 10) != 0;
  w.bypass = get("HV_UPSCALE_BYPASS") != nullptr;
  return w;
}

// ------------------------------------------------------------------ pipelines

std::vector<gpu::GraphicsPipelineDesc> SceneRenderer::UpscalePipelineTable() const {
  // The position of a row is its index in upscalePipelines_, so the order here must match the
  // kUpscale... pipeline constants. A row inserted in the middle would shift every later pipeline
  // to a wrong use.
  std::vector<gpu::GraphicsPipelineDesc> rows;
  // Returns a reference into `rows`, which the next push_back may invalidate, so extra settings
  // have to be made before another row is added.
  const auto full = [&](const char* fs, std::vector<Format> colours) -> gpu::GraphicsPipelineDesc& {
    gpu::GraphicsPipelineDesc d;
    d.vertexShader = "fullscreen.vert";
    d.fragmentShader = fs;
    d.layout = sceneLayout_;
    d.colorFormats = std::move(colours);
    d.depthCompareOp = kCompareGreaterOrEqual;
    rows.push_back(std::move(d));
    return rows.back();
  };
  // This shader needs no depth test, but RecordMotionVectors draws it in one pass with the object
  // pipeline and a depth attachment, and a pipeline's depth format must match its pass.
  full("upscale_motion.frag", {Format::R16G16_SFLOAT}).depthFormat = kD32f;
  {
    gpu::GraphicsPipelineDesc d;
    d.vertexShader = "velocity.vert";  // the motion blur's: both clip positions of a vertex
    d.fragmentShader = "upscale_velocity.frag";
    d.layout = sceneLayout_;
    d.colorFormats = {Format::R16G16_SFLOAT};
    d.vertexKind = gpu::kVertexStandard;
    d.depthFormat = kD32f;
    // Tests against the finished scene depth without changing it. Depth is reversed, so "greater
    // or equal" passes the surface that is itself visible and rejects what lies behind it.
    d.depthTest = true;
    d.depthWrite = false;
    d.depthCompareOp = kCompareGreaterOrEqual;
    rows.push_back(std::move(d));
  }
  full("upscale_reactive.frag", {Format::R8_UNORM});
  // The three formats follow the order in which ResolveUpscale attaches its images: colour, depth,
  // extra.
  full("upscale_resolve.frag", {Format::R16G16B16A16_SFLOAT, Format::R32_SFLOAT, Format::R16G16B16A16_SFLOAT});
  full("upscale_demod.frag", {Format::R16G16B16A16_SFLOAT, Format::R16_SFLOAT});
  gpu::GraphicsPipelineDesc& lens = full("fg_lens_inputs.frag", {Format::R16G16_SFLOAT});
  lens.depthFormat = kD32f;
  lens.depthTest = true;
  lens.depthWrite = true;
  // The depth test must be on for depth to be written at all; comparing with "always" then lets
  // every fragment write its own.
  lens.depthCompareOp = kCompareAlways;
  full("neural_encode.frag", {Format::R16G16B16A16_SFLOAT});
  full("neural_decode.frag", {Format::R16G16B16A16_SFLOAT});
  return rows;
}

// Tries every row even after a failure and leaves the ones that were made in the array, where
// DestroyUpscalePipelines can free them.
bool SceneRenderer::CreateUpscalePipelines() {
  if (device_ == nullptr) return false;
  const std::vector<gpu::GraphicsPipelineDesc> rows = UpscalePipelineTable();
  bool all = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    upscalePipelines_[i] = device_->CreateGraphicsPipeline(rows[i]);
    all = all && upscalePipelines_[i] != 0;
  }
  if (!all) {
    LogError("scene renderer: upscale pipeline creation failed");
    return false;
  }
  return true;
}

// Zeroes each handle after freeing it, so a second call does nothing and passes that test for a
// zero handle skip their work.
void SceneRenderer::DestroyUpscalePipelines() {
  for (std::uint64_t& p : upscalePipelines_) {
    if (p != 0 && device_ != nullptr) device_->DestroyPipeline(p);
    p = 0;
  }
}

bool SceneRenderer::UpscalePipelinesMade() const {
  return std::all_of(upscalePipelines_.begin(), upscalePipelines_.end(), [](std::uint64_t p) { return p != 0; });
}

// ------------------------------------------------------------------ targets

bool SceneRenderer::CreateUpscaleTargets(gpu::Extent2D render, gpu::Extent2D output) {
  gpu::AllocationScope scope("upscale targets");
  // One row per image in the order of the UpscaleTarget constants, since the loop below uses the
  // same index for the row and for upscaleTargets_.
  struct Row {
    Format format;
    bool outputSize;
    std::uint32_t usage;
  };
  const std::uint32_t C = gpu::kUsageColorAttachment, S = gpu::kUsageSampled, W = gpu::kUsageStorage,
                      Src = gpu::kUsageTransferSrc, Dst = gpu::kUsageTransferDst;
  const bool diagnostics = frameDiagnosticsAttached;
  // The demodulated colour stands in for the HDR target as the upscaler's
  // colour input and has its uses, a transfer source included.
  const std::array<Row, kUpscaleTargetCount> rows{{
      {Format::R16G16_SFLOAT, false, C | S | Src},
      {Format::R8_UNORM, false, C | S | Src},
      {Format::R16G16B16A16_SFLOAT, false, C | W | S | Src | Dst},
      {Format::R16_SFLOAT, false, C | S},
      {Format::R32_SFLOAT, false, S | Dst | (d3d12_ ? C : 0u)},
      {Format::R16G16B16A16_SFLOAT, true, C | W | S | Dst},
      {Format::R16G16B16A16_SFLOAT, true, C | S | (diagnostics ? Src : 0u)},
      {Format::R32_SFLOAT, true, C | S},
      {Format::R16G16B16A16_SFLOAT, true, C | S},
  }};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The exposure image is a single pixel. The others follow their row: with 1280x720 rendered
    // for 1920x1080, the motion image is 1280x720 and the resolved ones 1920x1080.
    const gpu::Extent2D extent = i == kUpscaleExposure ? gpu::Extent2D{1, 1} : rows[i].outputSize ? output : render;
    if (!MakeTarget(upscaleTargets_[i], rows[i].format, extent, rows[i].usage, TargetKind::Colour)) {
      LogError("scene renderer: cannot create upscale targets {}x{} -> {}x{}", render.width, render.height,
               output.width, output.height);
      // Images made before the failure stay in the array, where DestroyUpscaleTargets finds them.
      return false;
    }
  }
  // Cleared, and in the layout the frame sets name them with.
  const gpu::SubmitOutcome cleared = device_->SubmitWithOutcome([&](gpu::CommandList& list) {
    for (std::size_t i = 0; i < upscaleTargets_.size(); ++i) {
      gpu::RenderTarget& t = upscaleTargets_[i];
      // The exposure image has no colour attachment use on Vulkan, so it is cleared as a transfer.
      // It starts at 1, a neutral exposure until PrepareUpscaleFrame writes the real one.
      if (i == kUpscaleExposure) {
        gpu::ImageTransition to{&t, kImageLayoutTransferDst};
        list.TransitionImages(std::span(&to, 1));
        gpu::ClearColorValue one{};
        one.float32[0] = 1.0f;
        list.ClearColorImage(t, kImageLayoutTransferDst, one, 1, 1);
      } else {
        gpu::ImageTransition to{&t, kImageLayoutColorAttachment};
        list.TransitionImages(std::span(&to, 1));
        // A pass that clears on load and draws nothing is enough to fill the image with zeros.
        gpu::PassColorTarget colour{&t, gpu::kLoadOpClear, {}};
        list.BeginPass({0, 0, t.width, t.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
        list.EndRendering();
      }
      gpu::ImageTransition read{&t, kImageLayoutShaderRead};
      list.TransitionImages(std::span(&read, 1));
    }
  });
  if (cleared == gpu::SubmitOutcome::Unknown) {
    // The clear may still run: the images are forgotten, never freed, rather
    // than freed under it.
    LogError("scene renderer: upscale targets {}x{} -> {}x{} could not be cleared; the clear may still run, they are "
             "never freed",
             render.width, render.height, output.width, output.height);
    for (gpu::RenderTarget& t : upscaleTargets_) t = gpu::RenderTarget{};
    targetsSubmitFailed_ = true;
    return false;
  }
  if (cleared != gpu::SubmitOutcome::Done) {
    // Their records name layouts the images never reached.
    LogError("scene renderer: upscale targets {}x{} -> {}x{} could not be cleared", render.width, render.height,
             output.width, output.height);
    // Set for a failed submission but not for an image that could not be made, so the two failures
    // can be told apart.
    targetsSubmitFailed_ = true;
    return false;
  }
  upscaleTargetsMade_ = true;
  // The new images hold no earlier frame, so the resolve must not choose its warp mode before a
  // frame has been copied into them.
  upscale_.warpHistory = false;
  return true;
}

void SceneRenderer::DestroyUpscaleTargets() {
  // PrepareUpscaleFrame hands this number on with the images, so a changed value shows that
  // earlier image handles are out of date.
  ++upscaleGeneration_;
  if (device_ != nullptr) {
    for (gpu::RenderTarget& t : upscaleTargets_) {
      if (!t.Empty()) device_->DestroyImage(t);
      t = gpu::RenderTarget{};
    }
  }
  DestroyLensTargets();
  upscaleTargetsMade_ = false;
  upscale_.warpHistory = false;
}

// Puts the images into a frame table in the layout they rest in between passes. An image that does
// not exist leaves its slot as it was. The three resolved images are added on request, and then
// only while upscaling is on and its targets were made.
void SceneRenderer::BindUpscaleTargets(FrameTable& table, bool resolved) const {
  const auto put = [&](int slot, UpscaleTarget t) {
    const gpu::RenderTarget& image = upscaleTargets_[t];
    if (!image.Empty()) table[static_cast<std::size_t>(slot)] = {image.view, kImageLayoutShaderRead};
  };
  put(kSlotUpscaled, kUpscaleUpscaled);
  put(kSlotOpaque, kUpscaleOpaque);
  put(kSlotMotionVectors, kUpscaleMotion);
  put(kSlotHandLight, kUpscaleHandLight);
  if (resolved && upscaleTargetsMade_ && upscaling_) {
    put(kSlotResolved, kUpscaleResolved);
    put(kSlotResolvedDepth, kUpscaleResolvedDepth);
    put(kSlotResolvedExtra, kUpscaleResolvedExtra);
  }
}

// ------------------------------------------------------------------ inputs

void SceneRenderer::CopyOpaqueColour(gpu::CommandList& cmd, gpu::RenderTarget& colour) {
  gpu::RenderTarget& opaque = upscaleTargets_[kUpscaleOpaque];
  if (opaque.Empty() || colour.Empty()) return;
  // The colour image goes back to being an attachment because drawing continues on it. The
  // snapshot is taken for the reactive mask, and also serves ray reconstruction as the scene
  // before transparency.
  CopyWhole(cmd, colour, opaque, renderExtent_, kImageLayoutShaderRead, kImageLayoutColorAttachment);
}

// Draws motion in two layers: first the camera's, for the whole image, then moving objects over
// it. Choice 0 fills the upscaler's motion image, 1 the one for ray regeneration, and other values
// do nothing.
void SceneRenderer::RecordMotionVectors(gpu::CommandList& cmd, const ViewSetup& view, int targetChoice) {
  const bool regeneration = targetChoice == 1;
  if (targetChoice != 0 && !regeneration) return;
  gpu::RenderTarget& motion = regeneration ? rt_.regenerationInputs[kRrMotion] : upscaleTargets_[kUpscaleMotion];
  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  const std::uint64_t camera = regeneration ? rt_.path[kPathFsrMotion] : upscalePipelines_[kUpscaleCameraMotion];
  const std::uint64_t objects = regeneration ? rt_.path[kPathFsrVelocity] : upscalePipelines_[kUpscaleObjectVelocity];
  if (motion.Empty() || depth.Empty() || camera == 0) return;
  // In the upscaler's case depth is attached for testing and sampled by the camera shader in the
  // same pass, which is why it takes the read-only layout.
  const std::array<gpu::ImageTransition, 2> to{{{&depth, kImageLayoutDepthReadOnly},
                                                {&motion, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  // The full-screen camera draw covers every pixel, so the old contents need not be loaded.
  gpu::PassColorTarget colour{&motion, gpu::kLoadOpDontCare, {}};
  // Ray regeneration's motion pipelines have no depth attachment: its
  // velocity pass tests against the sampled depth itself, and its image is
  // in no frame table.
  cmd.BeginPass({0, 0, motion.width, motion.height}, std::span(&colour, 1), regeneration ? nullptr : &depth, true,
                gpu::kLoadOpLoad);
  if (regeneration) {
    BindSceneSets(cmd, 0);
  } else {
    BindPassSets(cmd, kUpscaleMotionPassSet);
  }
  // Every pixel's motion from its depth and the camera's change: this
  // frame's clip position carried to last frame's.
  Block block;
  block.words[0] = view.viewIndex;
  // Read right to left: the inverse takes this frame's clip position back to the world, then last
  // frame's matrix projects it. With a still camera both cancel and the motion is zero.
  block.matrix = previousViewProjection * glm::inverse(cameraViewProjection_);
  const auto bytes = block.Bytes();
  DrawFullscreen(cmd, camera, bytes.data());
  // The moving objects over it, where they pass the depth test, each
  // carried to last frame's clip space by last frame's view-projection.
  if (objects != 0) {
    cmd.BindPipeline(0, objects);
    DrawRecordingState state;
    for (const GatheredDraw& d : drawList_.Draws()) {
      // A draw without a previous transform is skipped and keeps the camera motion already
      // written, which is right for something that did not move by itself.
      if (d.previousTransform < 0 || !IsGbufferDraw(d) || !IsVisibleInView(d, view)) continue;
      std::array<std::int32_t, 8> extra{};
      extra[0] = d.previousTransform;
      // Skinned vertices need last frame's bones as well as last frame's transform, or an animated
      // character would get only the motion of its root.
      extra[1] = PreviousSkinPaletteOffset(d);
      extra[2] = static_cast<std::int32_t>(view.viewIndex);
      constexpr std::int32_t kCullNone = 0, kCullBack = 2;
      RecordDraw(cmd, state, d, view.viewIndex, upscaleMotionView_, 0, extra.data(), d.submesh->doubleSided != 0 ? kCullNone : kCullBack, 0);
    }
  }
  cmd.EndRendering();
  // The pass may have replaced the scene's sets with its own; the passes that follow expect the
  // scene's again.
  BindSceneSets(cmd, 0);
}

// Prepares what the upscaler reads, in a fixed order: motion, reactive mask, neural pass, then
// demodulation. The mask needs the untouched opaque copy, which demodulation overwrites, and
// demodulation needs the colour after the neural pass has changed it.
void SceneRenderer::RecordUpscaleInputs(gpu::CommandList& cmd, const ViewSetup& view, const SceneLighting& lighting) {
  const UpscalePassSwitches& sw = upscaleSwitches_;
  // The GPU times are kept per frame slot; without an output the first slot is used.
  FrameSlot& slot = slots_[output_ != nullptr ? output_->slotIndex % kFrameSlots : 0];
  if (slot.upscaleTimestamps != 0) {
    // Resets the queries for the whole frame, including 2 and 3 that RecordUpscale and
    // ResolveUpscale write later, so this must be recorded before them.
    cmd.ResetQueries(slot.upscaleTimestamps, 0, kUpscaleTimestamps);
    cmd.WriteTimestamp(slot.upscaleTimestamps, 0);
  }
  RecordMotionVectors(cmd, view, 0);
  // Whether the post chain draws its lens distortion over this frame, for
  // the frame generation's inputs after the evaluation.
  fgSceneFlags = {true, lighting.valid == 1, lighting.distortion != 0};

  // The reactive mask.
  gpu::RenderTarget& motion = upscaleTargets_[kUpscaleMotion];
  gpu::RenderTarget& reactive = upscaleTargets_[kUpscaleReactive];
  gpu::RenderTarget& opaque = upscaleTargets_[kUpscaleOpaque];
  gpu::RenderTarget& hdr = targets_[static_cast<std::size_t>(TargetId::Hdr)];
  const SceneLight* hand = nullptr;
  // Takes the first tagged light that gives any light at all; a switched-off one with a black
  // colour counts as absent here.
  for (const SceneLight& l : lighting.lights) {
    if (l.tag == kHandLightId && l.colour.x + l.colour.y + l.colour.z > 0.0f) {
      hand = &l;
      break;
    }
  }
  // Without a lit hand light this record is used as it stands: -2 in the range place and zeros
  // elsewhere. It is also remembered, so the next frame can see the light being switched on.
  std::array<float, 8> handNow{0, 0, 0, -2, 0, 0, 0, 0};
  if (hand != nullptr) {
    // Normalising a zero vector would give NaN, so a light without a direction keeps its zeros.
    const glm::vec3 dir = glm::length(hand->direction) > 0.0f ? glm::normalize(hand->direction) : hand->direction;
    handNow = {hand->position.x, hand->position.y, hand->position.z, hand->outerRange,
               dir.x, dir.y, dir.z, hand->coneCosine};
  }
  if (!reactive.Empty() && upscalePipelines_[kUpscaleReactivePipeline] != 0) {
    const std::array<gpu::ImageTransition, 4> to{{{&motion, kImageLayoutShaderRead},
                                                  {&hdr, kImageLayoutShaderRead},
                                                  {&opaque, kImageLayoutShaderRead},
                                                  {&reactive, kImageLayoutColorAttachment}}};
    cmd.TransitionImages(to);
    Block block;
    // Either the environment switch or the run-time flag is enough.
    block.words[0] = sw.reactiveAll || reactiveAll ? 1u : 0u;
    block.words[3] = view.viewIndex;
    block.words[4] = std::bit_cast<std::uint32_t>(sw.reactiveScale);
    block.words[5] = std::bit_cast<std::uint32_t>(0.9f);
    block.words[6] = std::bit_cast<std::uint32_t>(sw.lightPair[0]);
    block.words[7] = std::bit_cast<std::uint32_t>(sw.lightPair[1]);
    // Words 8-15 carry the light as it is now; the first two matrix columns carry last frame's, so
    // the shader can compare them.
    for (int i = 0; i < 8; ++i) block.words[8 + i] = std::bit_cast<std::uint32_t>(handNow[i]);
    // On the first frame there is no earlier light, so the current one stands in and no change is
    // seen.
    const std::array<float, 8>& before = previousHandLightValid_ ? previousHandLight_ : handNow;
    block.matrix[0] = glm::vec4(before[0], before[1], before[2], before[3]);
    block.matrix[1] = glm::vec4(before[4], before[5], before[6], before[7]);
    block.matrix[2] = glm::vec4(0, 0, 1, 0);
    block.matrix[3] = glm::vec4(0, 0, 0, 1);
    gpu::PassColorTarget colour{&reactive, gpu::kLoadOpLoad, {}};
    cmd.BeginPass({0, 0, reactive.width, reactive.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    const auto bytes = block.Bytes();
    DrawFullscreen(cmd, upscalePipelines_[kUpscaleReactivePipeline], bytes.data());
    cmd.EndRendering();
    gpu::ImageTransition done{&reactive, kImageLayoutShaderRead};
    cmd.TransitionImages(std::span(&done, 1));
  }
  // Stored even when the mask was not drawn, so that the next comparison spans one frame and not
  // several.
  previousHandLight_ = handNow;
  previousHandLightValid_ = true;

  RecordNeuralRendering(cmd);

  // Demodulation of the hand-held light.
  demodulated_ = false;
  // The shader takes the light's position in the list, so this search wants an index, and unlike
  // the one above it does not look at the colour.
  std::int32_t handIndex = -1;
  const std::size_t count = lighting.lights.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (lighting.lights[i].tag == kHandLightId) {
      handIndex = static_cast<std::int32_t>(i);
      break;
    }
  }
  gpu::RenderTarget& factor = upscaleTargets_[kUpscaleHandLight];
  gpu::RenderTarget& diffuse = targets_[static_cast<std::size_t>(TargetId::Diffuse)];
  // Ray reconstruction gets the scene as it was drawn, so demodulation is left out while it is
  // active.
  if (handIndex >= 0 && sw.handDemod && lighting.lights[handIndex].street == 0 && !factor.Empty() &&
      !upscale_.rayReconstructionActive && upscalePipelines_[kUpscaleDemodulation] != 0 && !diffuse.Empty()) {
    const SceneLight& light = lighting.lights[handIndex];
    const bool shadow = renderOptions.toggles.shadows != 0 && light.castShadow != 0;
    // The opaque snapshot becomes the target for the demodulated colour, which destroys its old
    // contents. That works because the reactive mask has been drawn by now.
    const std::array<gpu::ImageTransition, 4> to{{{&hdr, kImageLayoutShaderRead},
                                                  {&diffuse, kImageLayoutShaderRead},
                                                  {&opaque, kImageLayoutColorAttachment},
                                                  {&factor, kImageLayoutColorAttachment}}};
    cmd.TransitionImages(to);
    Block block;
    block.words[0] = view.viewIndex;
    block.words[1] = static_cast<std::uint32_t>(handIndex);
    block.words[2] = shadow ? 1u : 0u;
    // A lower limit for the light factor; ReadUpscalePassSwitches keeps it at 0.0001 or more, so
    // it is never zero.
    block.words[4] = std::bit_cast<std::uint32_t>(sw.demodFloor);
    // The order matches the demodulation pipeline's two formats: the colour first, the
    // single-channel factor second.
    const std::array<gpu::PassColorTarget, 2> colours{{{&opaque, gpu::kLoadOpLoad, {}}, {&factor, gpu::kLoadOpLoad, {}}}};
    cmd.BeginPass({0, 0, opaque.width, opaque.height}, colours, nullptr, false, gpu::kLoadOpLoad);
    BindPassSets(cmd, kUpscaleDemodPassSet);
    const auto bytes = block.Bytes();
    DrawFullscreen(cmd, upscalePipelines_[kUpscaleDemodulation], bytes.data());
    cmd.EndRendering();
    BindSceneSets(cmd, 0);
    const std::array<gpu::ImageTransition, 2> done{{{&opaque, kImageLayoutShaderRead},
                                                    {&factor, kImageLayoutShaderRead}}};
    cmd.TransitionImages(done);
    // Makes PrepareUpscaleFrame give the upscaler the opaque image as its colour input instead of
    // the HDR image.
    demodulated_ = true;
  }
  // Written whether or not the optional passes ran, so queries 0 and 1 always form a complete
  // pair.
  if (slot.upscaleTimestamps != 0) cmd.WriteTimestamp(slot.upscaleTimestamps, 1);
}

// Encodes the HDR image into the neural input, lets the backend turn input into output, and
// decodes the output back into the HDR image. Each early return comes before anything is recorded,
// so the HDR image is then left unchanged.
void SceneRenderer::RecordNeuralRendering(gpu::CommandList& cmd) {
  const NeuralOptions& n = neuralOptions;
  gpu::RenderTarget& input = targets_[static_cast<std::size_t>(TargetId::NeuralInput)];
  gpu::RenderTarget& outputImage = targets_[static_cast<std::size_t>(TargetId::NeuralOutput)];
  gpu::RenderTarget& hdr = targets_[static_cast<std::size_t>(TargetId::Hdr)];
  // The backend takes Vulkan handles, hence the exit on DirectX 12; that exit applies to the
  // passthrough too.
  if (n.mode != NeuralMode::Dlss5 || d3d12_ || input.Empty() || outputImage.Empty() ||
      upscalePipelines_[kUpscaleNeuralEncode] == 0 || upscalePipelines_[kUpscaleNeuralDecode] == 0) {
    return;
  }
  const bool passthrough = upscaleSwitches_.neuralPassthrough;
  NeuralBackend* backend = nullptr;
  if (!passthrough) {
    // A backend set on the renderer is preferred to the host's own.
    backend = neuralBackend != nullptr ? neuralBackend : Host().GetNeuralBackend();
    if (backend == nullptr) return;
    const gpu::Extent2D size = renderExtent_;
    // Configure runs on first use and after a change of size or option flag. A refusal is
    // remembered as well, so it is not asked again on every frame. Style and intensity also travel
    // with each evaluation.
    if (!neural_.configured || !(neural_.size == size) || neural_.optionFlag != n.optionFlag) {
      neural_.answer = backend->Configure(NativeBuffer(cmd), size.width, size.height, n.style, n.intensity, 1.0f,
                                          n.optionFlag);
      neural_.configured = true;
      neural_.size = size;
      neural_.optionFlag = n.optionFlag;
    }
    if (!neural_.answer || !backend->IsReady()) return;
  }
  cmd.BeginLabel("neural rendering");
  // Encode and decode share one block, so the scale applied on the way in is the one the way back
  // works with; the lower limit keeps it from being zero.
  const float scale = std::max(0.0001f, n.inputScale);
  Block block;
  block.words[0] = std::bit_cast<std::uint32_t>(scale);
  // The shaders get the intensity within 1 to 3, so 0.5 becomes 1; the backend receives the value
  // as set.
  block.words[1] = std::bit_cast<std::uint32_t>(std::clamp(n.intensity, 1.0f, 3.0f));
  const auto bytes = block.Bytes();
  const std::array<gpu::ImageTransition, 2> to{{{&hdr, kImageLayoutShaderRead}, {&input, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  {
    gpu::PassColorTarget colour{&input, gpu::kLoadOpDontCare, {}};
    cmd.BeginPass({0, 0, input.width, input.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    BindPassSets(cmd, kNeuralInputPassSet);
    DrawFullscreen(cmd, upscalePipelines_[kUpscaleNeuralEncode], bytes.data());
    cmd.EndRendering();
    BindSceneSets(cmd, 0);
  }
  // Transformed by the backend, which records that on this command buffer,
  // or passed through. A backend that records nothing leaves the output as
  // an earlier frame wrote it, so the input is copied then as well.
  bool transformed = false;
  if (backend != nullptr) {
    gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
    gpu::RenderTarget& motion = upscaleTargets_[kUpscaleMotion];
    // The first two entries are always there. Depth and motion are appended when they exist, and
    // `count` keeps the unused entries out of the transition.
    std::array<gpu::ImageTransition, 4> in{{{&input, kImageLayoutShaderRead}, {&outputImage, kLayoutGeneral}}};
    std::size_t count = 2;
    for (gpu::RenderTarget* read : {&depth, &motion}) {
      if (!read->Empty()) in[count++] = {read, kImageLayoutShaderRead};
    }
    cmd.TransitionImages(std::span(in.data(), count));
    NeuralInputs inputs;
    inputs.commandBuffer = NativeBuffer(cmd);
    inputs.colour = NeuralImageOf(input);
    inputs.output = NeuralImageOf(outputImage);
    inputs.depth = NeuralImageOf(depth);
    inputs.motionVectors = NeuralImageOf(motion);
    inputs.depthInverted = true;
    inputs.motionScaleX = static_cast<float>(renderExtent_.width);
    inputs.motionScaleY = static_cast<float>(renderExtent_.height);
    inputs.scalingRatio = 1.0f;
    // A camera cut or a broken motion history restarts the temporal history too.
    inputs.reset = upscale_.resetHistory || UpscalerHistoryReset();
    inputs.style = static_cast<std::uint32_t>(n.style);
    inputs.intensity = n.intensity;
    transformed = backend->Evaluate(inputs);
  }
  // Both images end readable here whichever way was taken, which the decode pass below relies on.
  if (!transformed) CopyWhole(cmd, input, outputImage, renderExtent_, kImageLayoutShaderRead, kImageLayoutShaderRead);
  const std::array<gpu::ImageTransition, 2> back{{{&outputImage, kImageLayoutShaderRead},
                                                  {&hdr, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(back);
  {
    // Loaded rather than cleared, since the pass draws over an image that already holds the scene.
    gpu::PassColorTarget colour{&hdr, gpu::kLoadOpLoad, {}};
    cmd.BeginPass({0, 0, renderExtent_.width, renderExtent_.height}, std::span(&colour, 1), nullptr, false,
                  gpu::kLoadOpLoad);
    BindPassSets(cmd, kColourPassSet);
    DrawFullscreen(cmd, upscalePipelines_[kUpscaleNeuralDecode], bytes.data());
    cmd.EndRendering();
    BindSceneSets(cmd, 0);
  }
  gpu::ImageTransition done{&hdr, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&done, 1));
  cmd.EndLabel();
}

// ------------------------------------------------------------------ evaluation and resolve

void SceneRenderer::PrepareUpscaleFrame(gpu::CommandList& cmd, float t) {
  const UpscalePassSwitches& sw = upscaleSwitches_;
  // Starting from an empty record means that any early return leaves no command list in it, and
  // EvaluateUpscaler then answers false.
  upscaleFrame_ = UpscaleFrame{};
  upscaleFrame_.neural = neuralOptions;
  upscaleFrame_.targetGeneration = upscaleGeneration_;
  gpu::RenderTarget& exposure = upscaleTargets_[kUpscaleExposure];
  if (!exposure.Empty()) {
    gpu::ImageTransition to{&exposure, kImageLayoutTransferDst};
    cmd.TransitionImages(std::span(&to, 1));
    gpu::ClearColorValue value{};
    // Clearing a one-pixel image is a cheap way to write a value into it without a buffer. This
    // happens even with no backend.
    value.float32[0] = frameExposure_;
    cmd.ClearColorImage(exposure, kImageLayoutTransferDst, value, 1, 1);
    to.newLayout = kImageLayoutShaderRead;
    cmd.TransitionImages(std::span(&to, 1));
  }
  if (upscale_.backend == nullptr) return;

  // The ray-traced mode's guides, before the inputs take their layouts.
  if (upscale_.rayReconstructionActive && rtFlags.hybridDenoising && !rtFrame.pathDenoising) {
    RecordRayTracedGuides(cmd, cameraView_);
  }
  gpu::RenderTarget& hdr = targets_[static_cast<std::size_t>(TargetId::Hdr)];
  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  gpu::RenderTarget& motion = upscaleTargets_[kUpscaleMotion];
  gpu::RenderTarget& reactive = upscaleTargets_[kUpscaleReactive];
  gpu::RenderTarget& upscaled = upscaleTargets_[kUpscaleUpscaled];
  // The upscaled image takes the general layout because a backend writes it as a storage image;
  // ResolveUpscale later makes it readable.
  const std::array<gpu::ImageTransition, 5> to{{{&hdr, kImageLayoutShaderRead},
                                                {&depth, kImageLayoutShaderRead},
                                                {&motion, kImageLayoutShaderRead},
                                                {&reactive, kImageLayoutShaderRead},
                                                {&upscaled, kLayoutGeneral}}};
  cmd.TransitionImages(to);

  const bool vulkan = !d3d12_;
  UpscaleFrame& f = upscaleFrame_;
  f.commandBuffer = NativeBuffer(cmd);
  f.commandList = &cmd;
  // After demodulation the opaque image holds the colour without the hand-held light's factor;
  // otherwise the HDR image is used directly.
  f.colour = UpscaleImageOf(demodulated_ ? upscaleTargets_[kUpscaleOpaque] : hdr, vulkan);
  f.depth = UpscaleImageOf(depth, vulkan);
  f.motionVectors = UpscaleImageOf(motion, vulkan);
  f.reactiveMask = UpscaleImageOf(reactive, vulkan);
  f.exposure = UpscaleImageOf(exposure, vulkan);
  f.output = UpscaleImageOf(upscaled, vulkan);
  const UpscaleState& u = upscale_;
  f.renderWidth = u.renderSize.width;
  f.renderHeight = u.renderSize.height;
  f.outputWidth = u.outputSize.width;
  f.outputHeight = u.outputSize.height;
  // The factors come from HV_UPSCALER_JITTER; -1, for example, flips the sign of one axis for the
  // upscaler while the rendering's own jitter stays as it is.
  f.jitterX = u.jitter.x * sw.jitter[0];
  f.jitterY = u.jitter.y * sw.jitter[1];
  f.motionScaleX = static_cast<float>(u.renderSize.width);
  f.motionScaleY = static_cast<float>(u.renderSize.height);
  // Kept above zero, so that dividing by it stays possible on a black frame.
  f.preExposure = std::max(frameExposure_, 1e-12f);
  f.sharpness = upscaleSelection.sharpness;
  // Seconds to milliseconds, held between 0.1 and 250: 0.016 gives 16, a stall of 0.5 gives 250
  // and a zero step gives 0.1.
  f.frameTimeMs = t > 0.25f ? 250.0f : std::max(t, 0.0001f) * 1000.0f;
  f.nearPlane = camera_.nearPlane;
  f.verticalFov = camera_.fieldOfView;
  // A camera cut or a broken motion history restarts the upscaler's (and the
  // generated frames') history as a rebuilt feature does.
  f.reset = u.resetHistory || UpscalerHistoryReset() ? 1 : 0;

  if (u.rayReconstructionActive) {
    // The denoiser reads this frame's guides: drawn at the end of the
    // path-traced resolve, or above for the ray-traced mode. Without them the
    // record goes back to its reset state and the evaluation answers false.
    const gpu::RenderTarget& guide = rt_.guides[0];
    // Guides of another size than the render size count as missing, since their pixels would not
    // line up with the colour image.
    const bool guides = (rtFrame.pathDenoising || rtFlags.hybridDenoising) && !guide.Empty() &&
                        guide.width == renderExtent_.width && guide.height == renderExtent_.height;
    if (!guides) {
      upscaleFrame_ = UpscaleFrame{};
      return;
    }
    f.diffuseAlbedo = UpscaleImageOf(rt_.guides[0], vulkan);
    f.specularAlbedo = UpscaleImageOf(rt_.guides[1], vulkan);
    f.normalsRoughness = UpscaleImageOf(rt_.guides[2], vulkan);
    f.specularHitDistance = UpscaleImageOf(rt_.guides[3], vulkan);
    // The scene before the forward effects, so that glass and effects drawn
    // over it are not denoised as opaque surfaces.
    if (sw.rrTransparency) f.colourBeforeTransparency = UpscaleImageOf(upscaleTargets_[kUpscaleOpaque], vulkan);
    // glm stores matrices column by column and the 64 bytes are copied as they are, so the
    // receiver gets that same order.
    const glm::mat4 viewToWorld = glm::inverse(cameraView_.view);
    std::memcpy(f.worldToView.data(), glm::value_ptr(cameraView_.view), 64);
    std::memcpy(f.viewToWorld.data(), glm::value_ptr(viewToWorld), 64);
    std::memcpy(f.viewToClip.data(), glm::value_ptr(cameraView_.projection), 64);
  }

  if (upscaleHooks.streamlineLoaded && upscaleHooks.streamlineLoaded()) {
    streamline::FrameConstants c{};
    const float aspect =
        static_cast<float>(u.outputSize.width) / static_cast<float>(std::max(u.outputSize.height, 1u));
    // Built afresh with an infinite far plane and the output's aspect ratio. No jitter goes into
    // it; that is passed separately below.
    const glm::mat4 viewToClip = InfiniteReversedPerspective(camera_.fieldOfView, aspect, camera_.nearPlane);
    const glm::mat4 worldToClip = viewToClip * camera_.ViewMatrix();
    std::memcpy(c.viewToClip, glm::value_ptr(viewToClip), sizeof c.viewToClip);
    std::memcpy(c.worldToClip, glm::value_ptr(worldToClip), sizeof c.worldToClip);
    std::memcpy(c.previousWorldToClip, glm::value_ptr(previousViewProjection), sizeof c.previousWorldToClip);
    c.jitter[0] = f.jitterX;
    c.jitter[1] = f.jitterY;
    c.motionVectorScale[0] = 1.0f;
    c.motionVectorScale[1] = 1.0f;
    const glm::vec3 forward = glm::normalize(camera_.Forward());
    const glm::vec3 up = camera_.Up();
    const glm::vec3 right = glm::normalize(glm::cross(forward, up));
    for (int i = 0; i < 3; ++i) {
      c.position[i] = camera_.position[i];
      c.up[i] = up[i];
      c.right[i] = right[i];
      c.forward[i] = forward[i];
    }
    c.nearPlane = camera_.nearPlane;
    c.verticalFieldOfView = camera_.fieldOfView;
    c.aspectRatio = aspect;
    c.reset = f.reset;
    // Kept even when no setter hook is installed, so the last constants can still be looked up.
    lastStreamlineConstants_ = c;
    if (upscaleHooks.setStreamlineConstants) upscaleHooks.setStreamlineConstants(c);
  }
}

// Clip z is the near plane and w the distance, so depth is near / distance: with near 0.1 it is 1
// at 0.1, 0.01 at 10, and approaches 0 far away. The negative y term flips the image for a clip
// space whose y points down.
glm::mat4 InfiniteReversedPerspective(float fieldOfView, float aspect, float nearPlane) {
  const float y = 1.0f / std::tan(fieldOfView * 0.5f);
  glm::mat4 m(0.0f);
  m[0][0] = y / aspect;
  m[1][1] = -y;
  m[3][2] = nearPlane;
  m[2][3] = -1.0f;
  return m;
}

// Tells whether the upscaled image now holds this frame. PrepareUpscaleFrame sets the buffer
// handle and the list together; the handle is 0 on DirectX 12, which is why both are tested.
bool SceneRenderer::EvaluateUpscaler() {
  UpscaleFrame& f = upscaleFrame_;
  if (upscale_.backend == nullptr || (f.commandBuffer == 0 && f.commandList == nullptr)) return false;
  gpu::CommandList& cmd = *f.commandList;
  if (upscaleSwitches_.bypass) {
    gpu::RenderTarget& hdr = targets_[static_cast<std::size_t>(TargetId::Hdr)];
    gpu::RenderTarget& upscaled = upscaleTargets_[kUpscaleUpscaled];
    // Puts the frame unscaled into the corner of the larger image and leaves that image in the
    // general layout, as a real evaluation would. Frame generation is not fed on this path.
    CopyWhole(cmd, hdr, upscaled, renderExtent_, kLayoutGeneral, kImageLayoutShaderRead);
    return true;
  }
  cmd.BeginLabel("upscaler evaluate");
  const bool ok = upscale_.backend->Evaluate(f);
  cmd.EndLabel();
  if (d3d12_) {
    // The evaluation records on the same list and can leave its own bindings there, so the scene
    // sets are bound again at both bind points before later passes draw.
    BindSceneSets(cmd, 0);
    BindSceneSets(cmd, 1);
  }
  if (d3d12_) {
    // Called after a failed evaluation too, with the result passed on, so frame generation learns
    // of the failure.
    FeedFrameGenerationD3d12(f, ok);
  } else {
    FeedFrameGeneration(f, ok);
  }
  return ok;
}

// Fills the three output-size images whether or not the upscaler succeeded, so the post chain has
// something to read. It also closes the frame's timing and keeps the history for the warp mode.
void SceneRenderer::ResolveUpscale(gpu::CommandList& cmd, bool evaluated) {
  UpscaleState& u = upscale_;
  gpu::RenderTarget& upscaled = upscaleTargets_[kUpscaleUpscaled];
  gpu::ImageTransition up{&upscaled, kImageLayoutShaderRead};
  if (!upscaled.Empty()) cmd.TransitionImages(std::span(&up, 1));
  // The spatial path has no backend by design: nothing failed.
  if (!evaluated && u.status.empty() && u.backend != nullptr) u.status = "dispatch failed, see hv.log";
  // The request has been read by the neural pass and PrepareUpscaleFrame by now, so it is cleared
  // here; doing it earlier would lose the reset.
  u.resetHistory = false;

  gpu::RenderTarget& hdr = targets_[static_cast<std::size_t>(TargetId::Hdr)];
  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  gpu::RenderTarget& normal = targets_[static_cast<std::size_t>(TargetId::Normal)];
  gpu::RenderTarget& resolved = upscaleTargets_[kUpscaleResolved];
  gpu::RenderTarget& resolvedDepth = upscaleTargets_[kUpscaleResolvedDepth];
  gpu::RenderTarget& resolvedExtra = upscaleTargets_[kUpscaleResolvedExtra];
  const std::uint64_t pipeline = upscalePipelines_[kUpscaleResolve];
  if (resolved.Empty() || resolvedDepth.Empty() || resolvedExtra.Empty() || pipeline == 0) return;
  const std::array<gpu::ImageTransition, 6> to{{{&hdr, kImageLayoutShaderRead},
                                                {&depth, kImageLayoutDepthReadOnly},
                                                {&normal, kImageLayoutShaderRead},
                                                {&resolved, kImageLayoutColorAttachment},
                                                {&resolvedDepth, kImageLayoutColorAttachment},
                                                {&resolvedExtra, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  // The warp history shows the previous shot after a camera cut.
  if (UpscalerHistoryReset()) u.warpHistory = false;
  Block block;
  // Mode 1 reads the upscaler's result. Without one, mode 2 is chosen when warping is on and an
  // earlier frame was kept, and mode 0 otherwise.
  const std::uint32_t mode = evaluated ? 1u : (u.warp && u.warpHistory ? 2u : 0u);
  block.words[0] = mode;
  block.words[1] = 33;
  // Comparing frame numbers keeps an old reflection history from being used in a frame where
  // reflections did not run; word 2 is then 0.
  const bool reflectionsRan = reflections_.afterUpscale && reflections_.historyFrame == frameCounter;
  block.words[2] = reflectionsRan ? 52u + reflections_.historyIndex : 0u;
  block.words[3] = cameraView_.viewIndex;
  // Turns the jitter from pixels into a fraction of the render size: 0.25 pixels at a width of
  // 1280 is about 0.000195.
  block.words[4] = std::bit_cast<std::uint32_t>(u.jitter.x / static_cast<float>(std::max(1u, u.renderSize.width)));
  block.words[5] = std::bit_cast<std::uint32_t>(u.jitter.y / static_cast<float>(std::max(1u, u.renderSize.height)));
  block.words[6] = std::bit_cast<std::uint32_t>(1.0f / static_cast<float>(std::max(1u, u.outputSize.width)));
  block.words[7] = std::bit_cast<std::uint32_t>(1.0f / static_cast<float>(std::max(1u, u.outputSize.height)));
  block.words[8] = std::bit_cast<std::uint32_t>(static_cast<float>(u.renderSize.width));
  block.words[9] = std::bit_cast<std::uint32_t>(static_cast<float>(u.renderSize.height));
  block.words[10] = std::bit_cast<std::uint32_t>(evaluated && demodulated_ ? 1.0f : 0.0f);
  const bool hdrReflections = rtReflections && output_ != nullptr && output_->hdrMode != 0;
  block.words[11] = std::bit_cast<std::uint32_t>(hdrReflections ? 1.0f : 0.0f);
  lastResolveBlock_ = block.words;
  const std::array<gpu::PassColorTarget, 3> colours{{{&resolved, gpu::kLoadOpLoad, {}},
                                                     {&resolvedDepth, gpu::kLoadOpLoad, {}},
                                                     {&resolvedExtra, gpu::kLoadOpLoad, {}}}};
  cmd.BeginPass({0, 0, u.outputSize.width, u.outputSize.height}, colours, nullptr, false, gpu::kLoadOpLoad);
  const auto bytes = block.Bytes();
  DrawFullscreen(cmd, pipeline, bytes.data());
  cmd.EndRendering();
  const std::array<gpu::ImageTransition, 3> done{{{&resolved, kImageLayoutShaderRead},
                                                  {&resolvedDepth, kImageLayoutShaderRead},
                                                  {&resolvedExtra, kImageLayoutShaderRead}}};
  cmd.TransitionImages(done);
  // Must come after the resolve pass, which may have read the old contents in mode 2. The upscaled
  // image now keeps this frame's HDR colour for the next frame.
  if (u.warp && !upscaled.Empty()) {
    CopyWhole(cmd, hdr, upscaled, renderExtent_, kImageLayoutShaderRead, kImageLayoutShaderRead);
    u.warpHistory = true;
  }
  FrameSlot& slot = slots_[output_ != nullptr ? output_->slotIndex % kFrameSlots : 0];
  if (slot.upscaleTimestamps != 0) {
    cmd.WriteTimestamp(slot.upscaleTimestamps, 3);
    // Set once the fourth timestamp is recorded, so a frame that left early above is never read
    // back with an incomplete set.
    slot.upscaleTimesPending = 1;
  }
}

// Runs the three steps in the order they depend on each other: the record, the evaluation that
// uses it, and the resolve that needs its answer. RecordUpscaleInputs has to come first in the
// frame, as it resets the queries and draws the inputs.
void SceneRenderer::RecordUpscale(gpu::CommandList& cmd, float frameSeconds) {
  FrameSlot& slot = slots_[output_ != nullptr ? output_->slotIndex % kFrameSlots : 0];
  if (slot.upscaleTimestamps != 0) cmd.WriteTimestamp(slot.upscaleTimestamps, 2);
  PrepareUpscaleFrame(cmd, frameSeconds);
  const bool evaluated = EvaluateUpscaler();
  cmd.BeginLabel("upscale resolve");
  ResolveUpscale(cmd, evaluated);
  cmd.EndLabel();
}

void SceneRenderer::ReadUpscaleTimes(std::uint32_t index) {
  if (index >= kFrameSlots || device_ == nullptr) return;
  FrameSlot& slot = slots_[index];
  if (slot.upscaleTimesPending == 0) return;
  // Cleared before the results are fetched, so times that are not available are dropped and not
  // asked for again.
  slot.upscaleTimesPending = 0;
  std::array<std::uint64_t, kUpscaleTimestamps> t{};
  if (slot.upscaleTimestamps == 0 || !device_->QueryResults(slot.upscaleTimestamps, 0, kUpscaleTimestamps, t.data())) {
    return;
  }
  const gpu::DeviceInfo* info = device_->Capabilities();
  // Ticks are taken as nanoseconds when the device gives no information.
  const double period = info != nullptr ? info->timestampPeriodNs : 1.0;
  // The first value is the upscaling itself, queries 2 to 3; the second is the inputs pass, 0 to
  // 1.
  upscaleTimes_ = {TimestampSpanMs(t[2], t[3], period), TimestampSpanMs(t[0], t[1], period)};
  // The sums leave out the start, when frameCounter is below 9, so that early frames do not
  // distort the average; the latest times are still updated then.
  if (frameCounter >= 9) {
    upscale_.gpuSums[0] += upscaleTimes_[0];
    upscale_.gpuSums[1] += upscaleTimes_[1];
    ++upscale_.gpuCount;
  }
}

// An empty target gives an empty record, so an optional image can be passed on without a check.
// The Vulkan and DirectX 12 handles go into different fields, and just one kind is filled.
UpscaleImage UpscaleImageOf(const gpu::RenderTarget& target, bool vulkan) {
  UpscaleImage u;
  if (target.Empty()) return u;
  if (vulkan) {
    u.image = target.image;
    u.view = target.view;
  } else {
    // A DirectX 12 image handle is the address of the device's image record.
    u.d3d12Image = reinterpret_cast<gpu::d3d12::D3D12Image*>(static_cast<std::uintptr_t>(target.image));
  }
  u.format = static_cast<std::uint32_t>(target.format);
  u.width = target.width;
  u.height = target.height;
  return u;
}

}  // namespace hv
