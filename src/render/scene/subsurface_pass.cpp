/*
 * Runs a blur that reads and writes the scene colour, which takes a separate copy because an image
 * cannot be sampled while it is the target being drawn. Init builds what does not depend on size;
 * CreateTargets then makes the two images and points the descriptor sets at them, so it needs a
 * successful Init and can be repeated alone for a new size. Record copies the scene, blurs the
 * copy into the second image and draws the result back, moving the image layouts at each step. A
 * handle of 0 means "not made", and a null device_ turns the release calls into no-ops.
 */
#include "render/scene/subsurface_pass.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/device.h"

namespace hv {
namespace {

constexpr std::uint32_t kDescCombined = 1;
constexpr std::uint32_t kStageFragment = 0x10;
constexpr std::uint32_t kPushStages = 0x31;
constexpr std::uint32_t kLayoutColorAttachment = 2;
constexpr std::uint32_t kLayoutShaderRead = 5;
constexpr std::uint32_t kLayoutTransferSrc = 6;
constexpr std::uint32_t kLayoutTransferDst = 7;
constexpr std::uint32_t kAspectColour = 1;

}  // namespace

// Bytes 0-3 hold the parameter, 4-7 the pass number, and a 4x4 identity matrix starts at byte 64;
// the rest stays zero. The diagonal lies five floats apart: i = 2 gives 64 + 10 * 4 = 104.
void SubsurfacePass::PushBlock(std::uint32_t parameter, std::uint32_t pass, std::uint8_t (&out)[128]) {
  std::memset(out, 0, sizeof(out));
  std::memcpy(out, &parameter, 4);
  std::memcpy(out + 4, &pass, 4);
  for (int i = 0; i < 4; ++i) {
    const float one = 1.0f;
    std::memcpy(out + 64 + (i * 5) * 4, &one, 4);
  }
}

bool SubsurfacePass::Init(gpu::Device& device, std::uint64_t materialSetLayout, std::uint64_t frameSetLayout,
                          gpu::Format format, std::uint64_t sampler) {
  // A repeated Init frees the earlier objects through the old device before device_ is replaced;
  // on a fresh object this returns at once.
  Release();
  device_ = &device;
  format_ = format;
  sampler_ = sampler;
  gpu::SetLayoutDesc layout;
  layout.bindings = {{0, kDescCombined, 1, kStageFragment, 0}, {1, kDescCombined, 1, kStageFragment, 0}};
  setLayout_ = device.CreateSetLayout(layout);
  gpu::DescriptorPoolDesc pool;
  // Four descriptors are exactly two sets of two bindings, so a third set would need a larger
  // pool.
  pool.sizes = {{kDescCombined, 4}};
  pool.maxSets = 2;
  if (setLayout_ != 0) pool_ = device.CreateDescriptorPool(pool);
  if (pool_ != 0) {
    setA_ = device.AllocateSet(pool_, setLayout_, 0);
    setB_ = device.AllocateSet(pool_, setLayout_, 0);
  }
  if (setA_ != 0 && setB_ != 0) {
    gpu::PipelineLayoutDesc pipelineLayout;
    pipelineLayout.setLayouts = {materialSetLayout, frameSetLayout, setLayout_};
    pipelineLayout.pushConstantSize = 128;
    pipelineLayout.pushConstantStages = kPushStages;
    layout_ = device.CreatePipelineLayout(pipelineLayout);
  }
  // Each step above runs only if the one before it succeeded, so a zero layout here stands for a
  // failure anywhere in the chain.
  if (layout_ == 0) {
    Release();
    return false;
  }
  gpu::GraphicsPipelineDesc desc;
  desc.vertexShader = "fullscreen.vert";
  desc.fragmentShader = "subsurface.frag";
  desc.layout = layout_;
  desc.colorFormats = {format};
  desc.depthCompareOp = 6;
  pipeline_ = device.CreateGraphicsPipeline(desc);
  if (pipeline_ == 0) {
    LogError("subsurface: pipeline failed");
    Release();
    return false;
  }
  return true;
}

bool SubsurfacePass::CreateTargets(gpu::Extent2D extent) {
  if (device_ == nullptr) return false;
  ReleaseTargets();
  gpu::AllocationScope scope("subsurface");
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(format_);
  desc.width = std::max(1u, extent.width);
  desc.height = std::max(1u, extent.height);
  desc.aspectMask = kAspectColour;
  desc.name = "subsurface";
  desc.usage = gpu::kUsageTransferDst | gpu::kUsageSampled;
  const bool copy = device_->CreateImage(desc, copy_);
  desc.usage = gpu::kUsageSampled | gpu::kUsageColorAttachment;
  // The second image is not tried once the first has failed, so this is true only when both exist;
  // otherwise ReleaseTargets clears whichever was made.
  const bool blur = copy && device_->CreateImage(desc, blur_);
  if (!blur) {
    LogError("subsurface: cannot create targets {}x{}", extent.width, extent.height);
    ReleaseTargets();
    return false;
  }
  copy_.aspectMask = blur_.aspectMask = kAspectColour;
  const gpu::SubmitOutcome moved = device_->SubmitWithOutcome([&](gpu::CommandList& list) {
    const gpu::ImageTransition to[2] = {{&copy_, kLayoutShaderRead}, {&blur_, kLayoutShaderRead}};
    list.TransitionImages(to);
  });
  if (moved == gpu::SubmitOutcome::Unknown) {
    // The transitions may still run: the images are forgotten, never freed,
    // rather than freed under them.
    LogError("subsurface: targets {}x{} could not be prepared; the transitions may still run, they are never freed",
             extent.width, extent.height);
    copy_ = blur_ = gpu::RenderTarget{};
    return false;
  }
  if (moved != gpu::SubmitOutcome::Done) {
    // Their records name a layout the images never reached.
    LogError("subsurface: targets {}x{} could not be prepared", extent.width, extent.height);
    ReleaseTargets();
    return false;
  }
  WriteSets();
  return true;
}

// Entry i goes to binding i % 2 of sets[i]: entry 3 is binding 1 of set B and shows the blur. The
// sets hold image views, so this must run again whenever the images are remade.
void SubsurfacePass::WriteSets() {
  const gpu::DescriptorImageInfo copy{copy_.view, kLayoutShaderRead, sampler_};
  const gpu::DescriptorImageInfo blur{blur_.view, kLayoutShaderRead, sampler_};
  gpu::DescriptorWrite writes[4];
  const std::uint64_t sets[4] = {setA_, setA_, setB_, setB_};
  const gpu::DescriptorImageInfo* images[4] = {&copy, &copy, &copy, &blur};
  for (std::uint32_t i = 0; i < 4; ++i) {
    writes[i].set = sets[i];
    writes[i].binding = i % 2;
    writes[i].descriptorType = kDescCombined;
    writes[i].images = std::span(images[i], 1);
  }
  device_->UpdateSets(writes);
}

// Leaves the pipeline and sets alive for the next CreateTargets. Until then the sets still name
// the destroyed views, and Record stays out because copy_ is empty.
void SubsurfacePass::ReleaseTargets() {
  if (device_ == nullptr) return;
  device_->DestroyImage(copy_);
  device_->DestroyImage(blur_);
  copy_ = gpu::RenderTarget{};
  blur_ = gpu::RenderTarget{};
}

// The images go first because ReleaseTargets needs device_. The two sets are just zeroed, since
// destroying a descriptor pool frees the sets allocated from it.
void SubsurfacePass::Release() {
  if (device_ == nullptr) return;
  ReleaseTargets();
  device_->DestroyPipeline(pipeline_);
  device_->DestroyPipelineLayout(layout_);
  device_->DestroyDescriptorPool(pool_);
  device_->DestroySetLayout(setLayout_);
  device_ = nullptr;
  pipeline_ = layout_ = pool_ = setLayout_ = setA_ = setB_ = 0;
}

void SubsurfacePass::Record(gpu::CommandList& list, gpu::RenderTarget& scene, std::uint32_t parameter,
                            const std::function<void(gpu::CommandList&)>& bindSceneSets) {
  if (pipeline_ == 0 || copy_.Empty() || !bindSceneSets) return;
  gpu::ImageTransition toCopy[2] = {{&scene, kLayoutTransferSrc}, {&copy_, kLayoutTransferDst}};
  list.TransitionImages(toCopy);
  gpu::ImageCopy region;
  region.srcSubresource = {kAspectColour, 0, 0, 1};
  region.dstSubresource = {kAspectColour, 0, 0, 1};
  // The size comes from the copy, so the scene image must be at least as large as the extent last
  // given to CreateTargets.
  region.extent = {copy_.width, copy_.height, 1};
  list.CopyImage(scene, kLayoutTransferSrc, copy_, kLayoutTransferDst, std::span(&region, 1));
  toCopy[0].newLayout = toCopy[1].newLayout = kLayoutShaderRead;
  list.TransitionImages(toCopy);

  std::uint8_t block[128];
  // Draws one full-screen triangle into the target. Set 2 and the push block change between the
  // passes, while the caller's sets 0 and 1 are bound again for both.
  auto pass = [&](gpu::RenderTarget& target, std::uint64_t set, std::uint32_t number) {
    const gpu::ImageTransition to{&target, kLayoutColorAttachment};
    list.TransitionImages(std::span(&to, 1));
    const gpu::PassColorTarget colour{&target, gpu::kLoadOpLoad, {}};
    list.BeginPass({0, 0, target.width, target.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    list.BindPipeline(0, pipeline_);
    bindSceneSets(list);
    list.BindSets(0, layout_, 2, std::span(&set, 1));
    PushBlock(parameter, number, block);
    list.PushConstants(layout_, kPushStages, 0, 128, block);
    list.Draw(3, 1, 0, 0);
    list.EndRendering();
  };
  pass(blur_, setA_, 1);
  const gpu::ImageTransition blurRead{&blur_, kLayoutShaderRead};
  // The blur was a colour attachment a moment ago; this transition makes the first pass's writes
  // finish and become readable before the second pass samples them.
  list.TransitionImages(std::span(&blurRead, 1));
  // Writing into the scene works here because set B samples the copy and the blur, never the scene
  // image itself.
  pass(scene, setB_, 2);
  const gpu::ImageTransition sceneRead{&scene, kLayoutShaderRead};
  list.TransitionImages(std::span(&sceneRead, 1));
}

}  // namespace hv
