// FSR Ray Regeneration's pass on the DirectX 12 device: the seven input
// images, the pass that splits the path-traced light into four radiance
// signals for the upscaler's denoiser and composes the denoised signals back
// into the lighting targets, and the input check's pass-through copies and
// sampling (see ray_regeneration.h).
//
// Order of a pass: the analysis of pending samples on their ninth pass; the
// prepare pass (four signals, linear depth, normal roughness); the motion
// pass; the denoiser or the pass-through copies; the compose pass; the
// dispatch count and the capture. A denoiser that answers false leaves the
// noisy light in the targets and counts no dispatch.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/scene/image_layouts.h"
#include "render/scene/ray_regeneration.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"
#include "upscale/backend/upscale_backend.h"

namespace hv {
namespace {

// Records the denoising of path-traced light into a command list and, for the input check, brings
// small image samples back to the CPU. RecordRayRegeneration drives the frame and relies on
// EnsureRayRegenerationInputs having brought the input images to the render size. The signals go
// from fullscreen draws to the upscale backend, or to plain copies, and end in the compose draw.
// Samples live across frames in rt_: the capture fills readback buffers, sampleWait counts later
// passes, and the analysis reads the mapped bytes and destroys the buffers. Both early returns lie
// before the compose draw, so the lighting targets keep what they held.
constexpr std::uint32_t kLayoutGeneral = 1;
// Stage and access masks keep Vulkan's numbering although the pass demands a DirectX 12 list,
// because the command list's MemoryBarrier takes them in that form.
constexpr std::uint64_t kStageFragmentShader = 0x80;
constexpr std::uint64_t kStageComputeShader = 0x800;
constexpr std::uint64_t kAccessStorageRead = 0x200000000ull;   // VK_ACCESS_2_SHADER_STORAGE_READ_BIT
constexpr std::uint64_t kAccessStorageWrite = 0x400000000ull;  // VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT
constexpr std::uint32_t kBufferTransferDst = 0x2;

// An image as the denoiser takes it on DirectX 12: its extent and the
// device's image record, which an image handle is there.
UpscaleImage DeviceImageOf(const gpu::RenderTarget& target) {
  UpscaleImage u;
  // An empty target gives the default record, with no image pointer set here.
  if (target.Empty()) return u;
  u.width = target.width;
  u.height = target.height;
  // The handle is a pointer in integer form only on the DirectX 12 device; RecordRayRegeneration
  // checks the list's kind before it comes here.
  u.d3d12Image = reinterpret_cast<gpu::d3d12::D3D12Image*>(static_cast<std::uintptr_t>(target.image));
  return u;
}

// Demands the exact size: an image larger than the render extent fails too, since the copies and
// passes cover the full extent from the origin.
bool AtSize(const gpu::RenderTarget& image, gpu::Extent2D size) {
  return !image.Empty() && image.width == size.width && image.height == size.height;
}

}  // namespace

// Gives up the input images, for instance before a resize or shutdown. The GPU must have finished
// with them, as there is no wait in here.
void SceneRenderer::DestroyRayRegenerationInputs() {
  for (gpu::RenderTarget& image : rt_.regenerationInputs) {
    if (!image.Empty() && device_ != nullptr) device_->DestroyImage(image);
    // The record is reset even without a device, so a second call finds it empty and destroys
    // nothing twice.
    image = gpu::RenderTarget{};
    image.aspectMask = kImageAspectColour;
  }
}

// Brings the input images to the render extent and answers whether they can be used. It must run
// before RecordRayRegeneration, which skips its work when one image has another size.
bool SceneRenderer::EnsureRayRegenerationInputs() {
  const auto& p = rt_.path;
  // The four pipelines are asked for first, so no image memory is spent on a pass that could not
  // be drawn.
  if (device_ == nullptr || p[kPathFsrPrepare] == 0 || p[kPathFsrResolve] == 0 || p[kPathFsrMotion] == 0 ||
      p[kPathFsrVelocity] == 0) {
    return false;
  }
  const gpu::Extent2D render = renderExtent_;
  bool current = true;
  // One mismatch is enough to rebuild the whole set: after a change from 1280x720 to 1920x1080
  // each image fails the test. When the sizes agree the method leaves below without a wait or an
  // allocation.
  for (const gpu::RenderTarget& image : rt_.regenerationInputs) current = current && AtSize(image, render);
  if (current) return true;
  const gpu::AllocationScope scope("ray tracing");
  // Earlier frames may still read the old images.
  bool held = false;
  for (const gpu::RenderTarget& image : rt_.regenerationInputs) held = held || !image.Empty();
  // The wait stalls the GPU, so it is kept to the case where an old image exists; the first
  // creation goes straight on. It has to come before the first DestroyImage below.
  if (held) device_->WaitIdle();
  for (std::uint32_t i = 0; i < kRayRegenerationInputs; ++i) {
    gpu::RenderTarget& image = rt_.regenerationInputs[i];
    if (!image.Empty()) device_->DestroyImage(image);
    // The format is looked up by index, so the kRr constants and RayRegenerationInputFormat must
    // keep the same order.
    if (!MakeTarget(image, RayRegenerationInputFormat(i), render, kRayRegenerationInputUsage, TargetKind::Colour)) {
      return false;
    }
  }
  LogInfo("fsr rr: radiance and geometry inputs {}x{}", render.width, render.height);
  return true;
}

// Records the whole pass for one view, or nothing when a pipeline, an image or the right kind of
// list is missing. The caller gets no answer; rt_.regenerationDispatches rises only when the
// compose draw was recorded.
void SceneRenderer::RecordRayRegeneration(gpu::CommandList& cmd, const ViewSetup& view) {
  const gpu::Extent2D render = renderExtent_;
  const auto& pipelines = rt_.path;
  auto& in = rt_.regenerationInputs;
  std::array<gpu::RenderTarget*, 4> outputs{};
  // Signal i is denoised into the path image that kRayRegenerationOutputs names for it. Pointers
  // are kept because the layout changes below work on the image records themselves.
  for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i] = &rt_.pathSecond[kRayRegenerationOutputs[i]];
  // The denoiser records into the DirectX 12 command list; it reads the
  // images' device records, so every one must exist at the render size.
  bool ready = cmd.IsD3D12() && rayTracing_ != nullptr && pipelines[kPathFsrPrepare] != 0 &&
               pipelines[kPathFsrResolve] != 0;
  for (const gpu::RenderTarget& image : in) ready = ready && AtSize(image, render);
  for (const gpu::RenderTarget* image : outputs) ready = ready && AtSize(*image, render);
  if (!ready) return;
  const bool amdInference = AmdInferenceSwitch();

  // 1. Samples copied earlier are read on their ninth pass.
  if (!rt_.regenerationSamples.empty() && ++rt_.sampleWait >= kSampleAnalysisPass) AnalyseRayRegenerationSamples();

  // 2. Layouts for the prepare pass.
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  // Depth and the upscaler's motion image turn readable in the same batch that makes six images
  // attachments. The seventh input, kRrMotion, is left out because the prepare draw does not write
  // it.
  const std::array<gpu::ImageTransition, 8> prepareLayouts{{
      {&in[kRrDirectDiffuseIn], kImageLayoutColorAttachment},
      {&in[kRrDirectSpecularIn], kImageLayoutColorAttachment},
      {&in[kRrIndirectDiffuseIn], kImageLayoutColorAttachment},
      {&in[kRrIndirectSpecularIn], kImageLayoutColorAttachment},
      {&in[kRrLinearDepth], kImageLayoutColorAttachment},
      {&in[kRrNormalRoughness], kImageLayoutColorAttachment},
      {&target(TargetId::Depth), kImageLayoutDepthReadOnly},
      {&upscaleTargets_[kUpscaleMotion], kImageLayoutShaderRead},
  }};
  cmd.TransitionImages(prepareLayouts);

  // 3. Prepare: the four signals, linear depth and normal roughness.
  std::array<std::uint32_t, 32> block{};
  // The 32 words are the 128 bytes that DrawFullscreen pushes. The same block serves the compose
  // draw at the end, so it must stay unchanged between the two.
  block[0] = view.viewIndex;
  block[1] = PathTuning().IndirectOn() ? 1u : 0u;
  // Word 16 is byte 64, so the 64-byte matrix fills the second half of the block and words 2 to 15
  // stay zero.
  std::memcpy(&block[16], glm::value_ptr(view.view), 64);
  BindSceneSets(cmd, 0);
  BindRayTracingSet(cmd, 0);
  // The order here is the order of the fragment shader's outputs. Loading instead of clearing
  // keeps a pixel's earlier content where the draw writes nothing.
  const std::array<gpu::PassColorTarget, 6> prepareTargets{{{&in[kRrDirectDiffuseIn], gpu::kLoadOpLoad, {}},
                                                            {&in[kRrDirectSpecularIn], gpu::kLoadOpLoad, {}},
                                                            {&in[kRrIndirectDiffuseIn], gpu::kLoadOpLoad, {}},
                                                            {&in[kRrIndirectSpecularIn], gpu::kLoadOpLoad, {}},
                                                            {&in[kRrLinearDepth], gpu::kLoadOpLoad, {}},
                                                            {&in[kRrNormalRoughness], gpu::kLoadOpLoad, {}}}};
  cmd.BeginPass({0, 0, render.width, render.height}, prepareTargets, nullptr, false, gpu::kLoadOpLoad);
  DrawFullscreen(cmd, pipelines[kPathFsrPrepare], block.data());
  cmd.EndRendering();

  // 4. Motion.
  RecordMotionVectors(cmd, view, 1);

  // 5. The inputs to be read, the outputs to be written.
  std::array<gpu::ImageTransition, kRayRegenerationInputs + 4> readLayouts{};
  // Inputs come first and outputs follow: with seven inputs the four outputs take entries 7 to 10.
  for (std::uint32_t i = 0; i < kRayRegenerationInputs; ++i) readLayouts[i] = {&in[i], kImageLayoutShaderRead};
  for (std::uint32_t i = 0; i < 4; ++i) readLayouts[kRayRegenerationInputs + i] = {outputs[i], kLayoutGeneral};
  cmd.TransitionImages(readLayouts);
  // Storage accesses by earlier fragment and compute shaders must be finished and visible before
  // the compute work that follows reads or writes the same images.
  cmd.MemoryBarrier(kStageFragmentShader | kStageComputeShader, kAccessStorageRead | kAccessStorageWrite,
                    kStageComputeShader, kAccessStorageRead | kAccessStorageWrite);

  // 6. The denoiser's record.
  RayRegenerationInputs r;
  r.commandList = &cmd;
  for (std::uint32_t i = 0; i < 4; ++i) {
    // Inputs 0 to 3 are taken as the four signals and paired with the output of the same number.
    // Changing the order of the kRr constants would send a signal to the wrong output.
    r.noisy[i] = DeviceImageOf(in[i]);
    r.denoised[i] = DeviceImageOf(*outputs[i]);
  }
  r.guides[RayRegenerationInputs::kLinearDepth] = DeviceImageOf(in[kRrLinearDepth]);
  r.guides[RayRegenerationInputs::kMotionVectors] = DeviceImageOf(in[kRrMotion]);
  r.guides[RayRegenerationInputs::kNormals] = DeviceImageOf(in[kRrNormalRoughness]);
  r.guides[RayRegenerationInputs::kDiffuseAlbedo] = DeviceImageOf(rt_.guides[0]);
  r.guides[RayRegenerationInputs::kSpecularAlbedo] = DeviceImageOf(rt_.guides[1]);
  r.renderWidth = render.width;
  r.renderHeight = render.height;
  r.jitter = {upscalerPixelJitter.x, upscalerPixelJitter.y};
  r.cameraPosition = {camera_.position.x, camera_.position.y, camera_.position.z};
  const glm::mat4 cameraView = camera_.ViewMatrix();
  std::memcpy(r.view.data(), glm::value_ptr(cameraView), 64);
  // A view without a size of its own takes the render extent. The height is kept at 1 or more
  // below, so the division for the aspect holds even at zero.
  const std::uint32_t viewWidth = view.width != 0 ? view.width : render.width;
  const std::uint32_t viewHeight = view.height != 0 ? view.height : render.height;
  const float aspect = static_cast<float>(viewWidth) / static_cast<float>(std::max(viewHeight, 1u));
  // Built afresh from the camera's values, so no jitter is in it; the camera view's stored
  // projection carries jitter, which the denoiser gets separately in r.jitter.
  r.projection = RayRegenerationProjection(camera_.fieldOfView, aspect, camera_.nearPlane);
  r.nearPlane = camera_.nearPlane;
  r.frameIndex = static_cast<std::uint32_t>(frameCounter);
  // A new feature or the frame's history reset.
  r.reset = upscale_.resetHistory || UpscalerHistoryReset();

  // The copies run only with the input check on and AMD inference off; the other three
  // combinations go to the denoiser.
  if (!rtFlags.fsrInputCheck || amdInference) {
    // 7. The denoiser.
    UpscaleBackend* backend = upscale_.backend;
    // A missing backend counts as a failed dispatch. The record r is a local, so its address is
    // good only during this call.
    const bool denoised = backend != nullptr && backend->EvaluateDenoise(&r);
    // The backend records into the same list and can leave other bindings behind. The scene sets
    // are bound again for graphics (0) and compute (1) before the result is looked at, since
    // recording goes on after a failure too.
    BindSceneSets(cmd, 0);
    BindSceneSets(cmd, 1);
    if (!denoised) {
      if (FirstMissingLightReport()) {
        LogWarn("fsr rr: no denoised light this frame (dispatch {}): the noisy light stays in the targets",
                rt_.regenerationDispatches);
      }
      // The sample wait was already advanced at the top, so it counts passes and not successful
      // dispatches.
      return;
    }
  } else {
    // 8. The input check's pass-through: each signal copied unchanged.
    if (FirstPassThroughAnnouncement()) {
      LogInfo("fsr rr input check: native four-signal pass-through, no AMD inference");
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::array<gpu::ImageTransition, 2> to{{{&in[i], kImageLayoutTransferSrc},
                                                    {outputs[i], kImageLayoutTransferDst}}};
      cmd.TransitionImages(to);
      gpu::ImageCopy region;
      region.srcSubresource = {kImageAspectColour, 0, 0, 1};
      region.dstSubresource = {kImageAspectColour, 0, 0, 1};
      // The full extent fits both images because the readiness test above compared each with the
      // render size.
      region.extent = {render.width, render.height, 1};
      cmd.CopyImage(in[i], kImageLayoutTransferSrc, *outputs[i], kImageLayoutTransferDst, std::span(&region, 1));
      // Leaves the images in the layouts the denoiser branch has at this point, so the compose
      // draw need not know which branch ran.
      const std::array<gpu::ImageTransition, 2> back{{{outputs[i], kLayoutGeneral},
                                                      {&in[i], kImageLayoutShaderRead}}};
      cmd.TransitionImages(back);
    }
    BindSceneSets(cmd, 0);
    BindSceneSets(cmd, 1);
  }

  // 9. Compose the four outputs into the lighting targets.
  cmd.MemoryBarrier(kStageComputeShader, kAccessStorageWrite, kStageFragmentShader, kAccessStorageRead);
  gpu::RenderTarget& diffuse = target(TargetId::Diffuse);
  gpu::RenderTarget& specular = target(TargetId::Specular);
  const std::array<gpu::ImageTransition, 2> composeLayouts{{{&diffuse, kImageLayoutColorAttachment},
                                                            {&specular, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(composeLayouts);
  const std::array<gpu::PassColorTarget, 2> lighting{{{&diffuse, gpu::kLoadOpLoad, {}},
                                                      {&specular, gpu::kLoadOpLoad, {}}}};
  cmd.BeginPass({0, 0, render.width, render.height}, lighting, nullptr, false, gpu::kLoadOpLoad);
  // The scene sets were bound again after the denoiser or the copies, the ray tracing set was not,
  // so it is bound here for the draw.
  BindRayTracingSet(cmd, 0);
  DrawFullscreen(cmd, pipelines[kPathFsrResolve], block.data());
  cmd.EndRendering();
  const std::array<gpu::ImageTransition, 2> composed{{{&diffuse, kImageLayoutShaderRead},
                                                      {&specular, kImageLayoutShaderRead}}};
  cmd.TransitionImages(composed);

  // 10. Count the dispatch; the input check samples at three of them.
  ++rt_.regenerationDispatches;
  // Comes after the compose draw, so the samples of the diffuse and specular targets hold the
  // composed light.
  CaptureRayRegenerationSamples(cmd, outputs);
}

void SceneRenderer::CaptureRayRegenerationSamples(gpu::CommandList& cmd,
                                                  const std::array<gpu::RenderTarget*, 4>& outputs) {
  if (device_ == nullptr || !SampleCaptureDue(rt_.regenerationDispatches, !rt_.regenerationSamples.empty())) return;
  const gpu::Extent2D render = renderExtent_;
  const RrSampleRegion region = CentredSampleRegion(render);
  // Stored because the analysis runs passes later, when the render extent may have changed.
  rt_.sampleSize = region.size;
  auto& in = rt_.regenerationInputs;
  const auto target = [&](TargetId id) { return &targets_[static_cast<std::size_t>(id)]; };
  // Entry i is labelled with kSampleLabels[i] further down, so this list and the labels must be
  // changed together.
  const std::array<gpu::RenderTarget*, kSampleImages> images{
      &in[kRrDirectDiffuseIn], &in[kRrDirectSpecularIn], &in[kRrIndirectDiffuseIn], &in[kRrIndirectSpecularIn],
      outputs[0],              outputs[1],               outputs[2],                outputs[3],
      &in[kRrLinearDepth],     &in[kRrMotion],           &in[kRrNormalRoughness],   &rt_.guides[0],
      &rt_.guides[1],          target(TargetId::Albedo), target(TargetId::Diffuse), target(TargetId::Specular)};
  const gpu::AllocationScope scope("ray tracing");
  for (std::uint32_t i = 0; i < kSampleImages; ++i) {
    gpu::RenderTarget* image = images[i];
    if (image == nullptr || image->Empty()) continue;
    gpu::BufferDesc desc;
    // The first factor is widened so the product is formed in 64 bits. A 64x64 region at 8 bytes a
    // pixel takes 32768 bytes.
    desc.size = std::uint64_t{region.size.width} * region.size.height *
                gpu::FormatBytes(gpu::FormatInfo(image->format));
    desc.usage = kBufferTransferDst;
    desc.readback = true;
    desc.name = "fsr rr sample";
    gpu::BufferResource buffer;
    // An image whose format has no size, or whose buffer fails, is passed over and the other
    // samples are still taken.
    if (desc.size == 0 || !device_->CreateBuffer(desc, buffer)) continue;
    // Read before the transition, which moves the image to another layout.
    const std::uint32_t layout = image->layout;
    gpu::ImageTransition to{image, kImageLayoutTransferSrc};
    cmd.TransitionImages(std::span(&to, 1));
    gpu::BufferImageCopy copy;
    copy.subresource = {kImageAspectColour, 0, 0, 1};
    copy.imageOffset = {region.x, region.y, 0};
    copy.imageExtent = {region.size.width, region.size.height, 1};
    cmd.CopyImageToBuffer(*image, kImageLayoutTransferSrc, buffer, std::span(&copy, 1));
    // Back to where it was; an image never used before has no layout to
    // return to and stays a transfer source.
    if (layout != 0) {
      gpu::ImageTransition back{image, layout};
      cmd.TransitionImages(std::span(&back, 1));
    }
    // From here the list owns the buffer, and DropRayRegenerationSamples destroys it.
    rt_.regenerationSamples.push_back({kSampleLabels[i], buffer, image->format});
  }
  // This pass has done its counting already, so the next one counts as the first. The delay gives
  // the GPU time to finish the copies before the CPU reads the buffers, as no fence is waited for.
  rt_.sampleWait = 0;
  LogInfo("fsr rr sample: copied at dispatch {}, {} images, {}x{} at the centre of {}x{}, exposure {:.5g}",
          rt_.regenerationDispatches, rt_.regenerationSamples.size(), region.size.width, region.size.height,
          render.width, render.height, frameExposure_);
}

void SceneRenderer::AnalyseRayRegenerationSamples() {
  std::vector<SampleBytes> samples;
  samples.reserve(rt_.regenerationSamples.size());
  for (const RtPassState::RegenerationSample& s : rt_.regenerationSamples) {
    // On memory that is not coherent the CPU could otherwise read stale cache contents instead of
    // the GPU's copy.
    if (device_ != nullptr) device_->InvalidateBuffer(s.buffer, 0, s.buffer.size);
    // The entry points into the mapped buffer and copies no bytes, so the buffers must outlive
    // AnalyseSamples; that is why they are dropped last.
    samples.push_back({s.label, static_cast<const std::uint8_t*>(s.buffer.mapped), s.buffer.size,
                       static_cast<std::uint32_t>(s.format)});
  }
  SampleWorkspace work;
  std::vector<SampleReport> reports;
  AnalyseSamples(samples, rt_.sampleSize.width, rt_.sampleSize.height, work, reports);
  DropRayRegenerationSamples();
}

// Destroys the pending buffers and resets the wait, which also permits a new capture. With no
// samples it does nothing but zero the counter.
void SceneRenderer::DropRayRegenerationSamples() {
  for (RtPassState::RegenerationSample& s : rt_.regenerationSamples) {
    if (device_ != nullptr) device_->DestroyBuffer(s.buffer);
  }
  rt_.regenerationSamples.clear();
  rt_.sampleWait = 0;
}

}  // namespace hv
