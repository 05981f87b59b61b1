// The VR copy on DirectX 12: the same design as the Vulkan one (vr_copy.cpp)
// through the device and command-list interfaces, recorded into the
// device's frame list after the frame's picture is composed. The runtime's
// images are wrapped as device images once each (the wrap cache) and the
// copy pipelines are made once per target format (a failed build is kept
// as 0 and logged once).
#include <algorithm>

#include "core/log.h"
#include "render/output/composite_steps.h"
#include "render/output/renderer.h"

namespace hv {
namespace {

using namespace composite_steps;

constexpr std::uint32_t kHudWidth = 1920;
constexpr std::uint32_t kHudHeight = 1080;

}  // namespace

bool Renderer::EnsureVrCopyLayoutD3d12() {
  if (vrCopyLayoutD3d12_ != 0) return true;
  gpu::PipelineLayoutDesc desc;
  desc.setLayouts.push_back(compositeSetLayout);
  desc.pushConstantSize = sizeof(VrCopyBlock);
  desc.pushConstantStages = kFragment;
  vrCopyLayoutD3d12_ = compositeSetLayout != 0 ? device_->CreatePipelineLayout(desc) : 0;
  if (vrCopyLayoutD3d12_ == 0) {
    LogError("renderer: VR copy layout failed");
    return false;
  }
  return true;
}

void Renderer::RecordVrCopy(gpu::CommandList& list, const xr::VrTarget* eye, const xr::VrTarget* hud) {
  if (d3d12 == nullptr || device_ == nullptr) return;
  if (!EnsureVrCopyLayoutD3d12()) return;
  if (hud != nullptr) {
    if (!EnsureVrHud()) return;
    list.BeginLabel("VR HUD");
    std::uint32_t layout = kUndefined;
    Move(list, vrHudImage_.image, layout, kAttachment);
    Begin(list, {0, 0, kHudWidth, kHudHeight}, vrHudImage_.view, gpu::kLoadOpClear, kClear);
    if (overlay) overlay(list, vrHudImage_.ViewHandle(), {kHudWidth, kHudHeight}, OverlayPart::kAll);
    list.EndRendering();
    Move(list, vrHudImage_.image, layout, kShaderRead);
    list.EndLabel();
    DrawVrCopy(list, vrHudSet_, *hud, true);
  }
  if (eye != nullptr) DrawVrCopy(list, compositeSets[1], *eye, false);
}

std::uint64_t Renderer::VrCopyPipelineD3d12(std::uint32_t format) {
  const auto cached = std::find_if(vrCopyPipelinesD3d12_.begin(), vrCopyPipelinesD3d12_.end(),
                                   [format](const auto& entry) { return entry.first == format; });
  if (cached != vrCopyPipelinesD3d12_.end()) return cached->second;
  std::uint64_t pipeline = 0;
  if (!MakeFullscreenPipeline(static_cast<gpu::Format>(format), pipeline, "xr_copy.frag", vrCopyLayoutD3d12_)) {
    LogError("renderer: VR copy pipeline for format {} failed", format);
    pipeline = 0;
  }
  vrCopyPipelinesD3d12_.emplace_back(format, pipeline);
  return pipeline;
}

void Renderer::DrawVrCopy(gpu::CommandList& list, std::uint64_t set, const xr::VrTarget& target, bool hud) {
  if (target.resource == nullptr || set == 0) return;
  auto wrapped = std::find_if(vrWrapCache_.begin(), vrWrapCache_.end(),
                              [&](const auto& entry) { return entry.first == target.resource; });
  if (wrapped == vrWrapCache_.end()) {
    gpu::ImageResource image;
    if (!d3d12->WrapImage(static_cast<ID3D12Resource*>(target.resource), static_cast<gpu::Format>(target.format),
                          {target.width, target.height}, image)) {
      return;
    }
    vrWrapCache_.emplace_back(target.resource, image);
    wrapped = vrWrapCache_.end() - 1;
  }
  const std::uint64_t pipeline = VrCopyPipelineD3d12(target.format);
  if (pipeline == 0) return;
  gpu::RenderTarget image;
  static_cast<gpu::ImageResource&>(image) = wrapped->second;
  image.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  list.BeginLabel(hud ? "xr copy (HUD)" : "xr copy");
  const gpu::ImageTransition toAttachment{&image, kAttachment};
  list.TransitionImages(std::span(&toAttachment, 1));
  const gpu::Rect2D whole{0, 0, target.width, target.height};
  Begin(list, whole, image.view, gpu::kLoadOpLoad);
  list.SetViewport(whole);
  list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  list.BindSets(VK_PIPELINE_BIND_POINT_GRAPHICS, vrCopyLayoutD3d12_, 0, std::span(&set, 1));
  const VrCopyBlock constants = VrCopyConstants(target, hud);
  list.PushConstants(vrCopyLayoutD3d12_, kFragment, 0, sizeof(constants), constants.data());
  list.Draw(3, 1, 0, 0);
  list.EndRendering();
  list.EndLabel();
}

void Renderer::DestroyVrCopyD3d12() {
  if (device_ != nullptr) {
    for (const auto& [format, pipeline] : vrCopyPipelinesD3d12_) device_->DestroyPipeline(pipeline);
    // The wrapped images are records over the runtime's resources, which the
    // runtime keeps; the device lets go of its records only.
    for (auto& [resource, image] : vrWrapCache_) device_->DestroyImage(image);
    if (vrCopyLayoutD3d12_ != 0) device_->DestroyPipelineLayout(vrCopyLayoutD3d12_);
  }
  vrCopyPipelinesD3d12_.clear();
  vrWrapCache_.clear();
  vrCopyLayoutD3d12_ = 0;
}

}  // namespace hv
