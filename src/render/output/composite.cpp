// The renderer's composite: the pipelines and sets it draws with, their
// warm-up for the other output formats, and what EndFrame records before it
// submits (RecordComposite, steps 1 to 15 below).
//
// Every image the composite moves between layouts is either tracked by the
// renderer (sceneColour through its record, the composite target, the UI
// layer and the capture image through their layout fields) or comes fresh
// from outside each frame (the swapchain image, frame generation's hudless
// and UI images), whose earlier contents are never read.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "gpu/vulkan/handles.h"
#include "render/output/composite.h"
#include "render/output/composite_steps.h"
#include "render/output/renderer.h"
#include "render/scene/layer_diagnostics.h"

namespace hv {
using namespace composite_steps;

bool GradeIsNeutral(const HdrGrade& g) {
  return g.exposure == 0.0f && g.contrast == 1.0f && g.highlights == 1.0f && g.shadows == 1.0f &&
         g.saturation == 1.0f && g.highlightSaturation == 1.0f && g.blowout == 0.0f;
}

bool UiOverGrainFrom(const char* value) { return value == nullptr || value[0] != '0'; }

// ------------------------------------------------------------ pipelines

bool Renderer::MakeFullscreenPipeline(gpu::Format format, std::uint64_t& out, const char* fragmentShader,
                                      std::uint64_t layout) {
  gpu::GraphicsPipelineDesc desc;
  desc.vertexShader = "fullscreen.vert";
  desc.fragmentShader = fragmentShader;
  desc.layout = layout != 0 ? layout : compositeLayout;
  desc.colorFormats = {format};
  desc.specialization = {{kGrainChainConstant, pipelineMode == 1 ? 1u : 0u}};
  if (device_ == nullptr) {
    out = 0;
  } else {
    out = createFullscreenPipeline ? createFullscreenPipeline(desc) : device_->CreateGraphicsPipeline(desc);
  }
  return out != 0;
}

bool Renderer::MakeCompositePipelines(gpu::Format format) {
  if (device_ == nullptr) return false;
  gpu::SetLayoutDesc set;
  for (std::uint32_t b = 0; b < 3; ++b) set.bindings.push_back({b, kSampler, 1, kFragment, 0});
  compositeSetLayout = device_->CreateSetLayout(set);
  if (compositeSetLayout == 0) {
    LogError("renderer: composite set layout failed");
    return false;
  }
  gpu::DescriptorPoolDesc pool;
  pool.sizes.push_back({kSampler, 12});
  pool.maxSets = 4;
  compositePool = device_->CreateDescriptorPool(pool);
  if (compositePool == 0) {
    LogError("renderer: composite descriptor pool failed");
    return false;
  }
  const std::array<std::uint64_t, 4> layouts{compositeSetLayout, compositeSetLayout, compositeSetLayout,
                                             compositeSetLayout};
  if (!device_->AllocateSets(compositePool, layouts, compositeSets)) {
    compositeSets = {};
    LogError("renderer: composite descriptor sets failed");
    return false;
  }
  UpdateCompositeSets();
  gpu::PipelineLayoutDesc layout;
  layout.setLayouts.push_back(compositeSetLayout);
  layout.pushConstantSize = sizeof(CompositeBlock);
  layout.pushConstantStages = kFragment;
  compositeLayout = device_->CreatePipelineLayout(layout);
  if (compositeLayout == 0) {
    LogError("renderer: composite pipeline layout failed");
    return false;
  }
  if (!MakeFullscreenPipeline(format, compositePipelines[0], "composite.frag") ||
      !MakeFullscreenPipeline(layerFormat, compositePipelines[1], "composite.frag")) {
    LogError("renderer: composite pipelines failed");
    return false;
  }

  // Frame generation's UI layer.
  gpu::SetLayoutDesc layerSet;
  for (std::uint32_t b = 0; b < 4; ++b) layerSet.bindings.push_back({b, kSampler, 1, kFragment, 0});
  layerSetLayout = device_->CreateSetLayout(layerSet);
  if (layerSetLayout == 0) {
    LogError("renderer: frame generation layer set layout failed");
    return false;
  }
  gpu::DescriptorPoolDesc layerPoolDesc;
  layerPoolDesc.sizes.push_back({kSampler, 8});
  layerPoolDesc.maxSets = 2;
  layerPool = device_->CreateDescriptorPool(layerPoolDesc);
  if (layerPool == 0) {
    LogError("renderer: frame generation layer descriptor pool failed");
    return false;
  }
  const std::array<std::uint64_t, 2> layerLayouts{layerSetLayout, layerSetLayout};
  if (!device_->AllocateSets(layerPool, layerLayouts, layerSets)) {
    layerSets = {};
    LogError("renderer: frame generation layer descriptor sets failed");
    return false;
  }
  gpu::PipelineLayoutDesc layerLayoutDesc;
  layerLayoutDesc.setLayouts.push_back(layerSetLayout);
  layerLayoutDesc.pushConstantSize = sizeof(CompositeBlock);
  layerLayoutDesc.pushConstantStages = kFragment;
  layerLayout = device_->CreatePipelineLayout(layerLayoutDesc);
  if (layerLayout == 0) {
    LogError("renderer: frame generation layer pipeline layout failed");
    return false;
  }
  if (!MakeFullscreenPipeline(gpu::Format::R16G16B16A16_SFLOAT, layerPipeline, "fg_ui_layer.frag", layerLayout)) {
    LogError("renderer: frame generation layer pipeline failed");
    return false;
  }
  return true;
}

void Renderer::DestroyCompositePipelines() {
  if (device_ == nullptr) return;
  device_->DestroyPipeline(compositePipelines[1]);
  device_->DestroyPipeline(layerPipeline);
  device_->DestroyPipelineLayout(layerLayout);
  device_->DestroyDescriptorPool(layerPool);
  device_->DestroySetLayout(layerSetLayout);
  device_->DestroyPipeline(compositePipelines[0]);
  device_->DestroyPipelineLayout(compositeLayout);
  device_->DestroyDescriptorPool(compositePool);
  device_->DestroySetLayout(compositeSetLayout);
  compositePipelines = {};
  layerPipeline = layerLayout = layerPool = layerSetLayout = 0;
  compositeLayout = compositePool = compositeSetLayout = 0;
  compositeSets = {};
  layerSets = {};
}

void Renderer::UpdateCompositeSets() {
  if (device_ == nullptr) return;
  const std::uint64_t noise = sceneViewOverride != 0 ? sceneViewOverride : sceneColour.view;
  std::vector<gpu::DescriptorImageInfo> images;
  images.reserve(8);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> where;
  const auto add = [&](std::uint64_t set, std::uint32_t binding, std::uint64_t view, std::uint64_t sampler) {
    if (set == 0 || view == 0) return;
    images.push_back({view, kShaderRead, sampler});
    where.emplace_back(set, binding);
  };
  if (compositeSets[0] != 0 && compositeSets[1] != 0) {
    add(compositeSets[0], 0, sceneColour.view, clampSampler);
    add(compositeSets[1], 0, compositeTarget.view, clampSampler);
    add(compositeSets[0], 1, noise, repeatSampler);
    add(compositeSets[1], 1, noise, repeatSampler);
  }
  for (std::uint64_t set : compositeSets) add(set, 2, uiLayer.view, clampSampler);
  std::vector<gpu::DescriptorWrite> writes(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    writes[i].set = where[i].first;
    writes[i].binding = where[i].second;
    writes[i].descriptorType = kSampler;
    writes[i].images = std::span(&images[i], 1);
  }
  if (!writes.empty()) device_->UpdateSets(writes);
}

void Renderer::RecordFrameGenerationUi(gpu::CommandList& list, const gpu::Rect2D& whole, gpu::Extent2D extent,
                                       std::uint64_t image, std::uint64_t view, std::uint32_t& layout,
                                       std::uint64_t hudlessView) {
  const std::uint64_t set = UpdateLayerSet(hudlessView);
  Move(list, image, layout, kAttachment);
  Begin(list, whole, view, set != 0 ? gpu::kLoadOpDontCare : gpu::kLoadOpClear, kClear);
  if (set != 0) {
    list.SetViewport(whole);
    list.SetCullMode(VK_CULL_MODE_NONE);
    list.SetFrontFace(VK_FRONT_FACE_COUNTER_CLOCKWISE);
    list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, layerPipeline);
    list.BindSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layerLayout, 0, std::span(&set, 1));
    PushCompositeConstants(list, layerLayout, 1.0f, extent, true, false);
    list.Draw(3, 1, 0, 0);
  }
  list.EndRendering();
  Move(list, image, layout, kShaderRead);
}

std::uint64_t Renderer::UpdateLayerSet(std::uint64_t hudlessView) {
  const std::uint64_t set = layerSets[slotIndex % 2];
  if (set == 0 || device_ == nullptr || hudlessView == 0) return 0;
  const std::uint64_t noise = sceneViewOverride != 0 ? sceneViewOverride : sceneColour.view;
  const std::array<gpu::DescriptorImageInfo, 4> images{{{compositeTarget.view, kShaderRead, clampSampler},
                                                        {noise, kShaderRead, repeatSampler},
                                                        {uiLayer.view, kShaderRead, clampSampler},
                                                        {hudlessView, kShaderRead, clampSampler}}};
  std::array<gpu::DescriptorWrite, 4> writes{};
  for (std::uint32_t b = 0; b < 4; ++b) {
    writes[b].set = set;
    writes[b].binding = b;
    writes[b].descriptorType = kSampler;
    writes[b].images = std::span(&images[b], 1);
  }
  device_->UpdateSets(writes);
  return set;
}

void Renderer::SetSceneView(std::uint64_t view) {
  if (view == sceneViewOverride) return;
  WaitIdle();  // the sets may be in use by the frames in flight
  sceneViewOverride = view;
  UpdateCompositeSets();
}

void Renderer::AddPipelineWarmup(vk::PipelineWarmup& warmup) {
  if (d3d12 != nullptr || device_ == nullptr) return;
  std::vector<gpu::Format> offered;
  if (surfaceFormats) {
    offered = surfaceFormats();
  } else if (context_.surface != VK_NULL_HANDLE && context_.physicalDevice != VK_NULL_HANDLE) {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(context_.physicalDevice, context_.surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    if (count > 0) vkGetPhysicalDeviceSurfaceFormatsKHR(context_.physicalDevice, context_.surface, &count, formats.data());
    for (const VkSurfaceFormatKHR& f : formats) offered.push_back(static_cast<gpu::Format>(f.format));
  }
  for (gpu::Format format : {gpu::Format::B8G8R8A8_UNORM, gpu::Format::R8G8B8A8_UNORM,
                             gpu::Format::A2B10G10R10_UNORM_PACK32, gpu::Format::R16G16B16A16_SFLOAT}) {
    if (std::find(offered.begin(), offered.end(), format) == offered.end()) continue;
    if (format == outputFormat || format == layerFormat) continue;
    // Reads only the device and the composite pipeline layout, which stay
    // as they are while the warm-up runs.
    warmup.Add([this, format]() -> unsigned int {
      std::uint64_t pipeline = 0;
      if (!MakeFullscreenPipeline(format, pipeline, "composite.frag")) return 0;
      device_->DestroyPipeline(pipeline);
      return 1;
    });
  }
}

// ------------------------------------------------------------ constants

// Both back ends keep the player's peak setting and the display's reported
// peak in the context, so the picture, the scene and the swapchain's
// metadata follow one rule.
float Renderer::PeakNits() const { return context_.HdrPeakNits(); }

CompositeBlock Renderer::CompositeConstants(float stage, gpu::Extent2D extent, bool addUiLayer,
                                            bool leaveGrainOut) const {
  CompositeBlock c{};
  const bool hdr = hdrMode != 0;
  const bool graded = hdr && !plainOutput;
  if (stage <= 0.5f) {
    c[0] = exposureOverride;
  } else {
    c[0] = graded ? static_cast<float>(settingsPreview) : 0.0f;
  }
  c[1] = plainOutput ? 1.0f : std::clamp(brightnessOverride > 0.0f ? brightnessOverride : brightness, 0.1f, 4.0f);
  c[2] = stage;
  c[3] = static_cast<float>(compositeFlag);
  for (int i = 0; i < 4; ++i) c[4 + i] = screenTint[i];
  c[8] = plainOutput || leaveGrainOut ? 0.0f : grain[0];
  for (int i = 1; i < 6; ++i) c[8 + i] = grain[i];
  c[14] = extent.height == 0 ? 1.0f
                             : (static_cast<float>(extent.width) / static_cast<float>(extent.height)) / 1.7777778f;
  c[15] = static_cast<float>(hdrMode);
  const float paperWhite = context_.paperWhiteNits;
  c[16] = uiWhiteNits > 0.0f ? uiWhiteNits : paperWhite;
  c[17] = PeakNits();
  c[18] = graded ? std::pow(paperWhite / std::max(1.0f, c[16]), 0.45454544f) : 1.0f;
  c[19] = addUiLayer ? 1.0f : 0.0f;
  c[20] = graded ? static_cast<float>(std::clamp(hdrGrade.gamma, 0, 2)) : 0.0f;
  c[21] = static_cast<float>(hdrGrade.colourRange);
  const bool neutral = GradeIsNeutral(hdrGrade);
  c[22] = graded && !neutral ? 1.0f : 0.0f;
  c[23] = graded && (!neutral || hdrGrade.colourRange != 0) ? 1.0f : 0.0f;
  c[24] = std::exp2(hdrGrade.exposure);
  c[25] = hdrGrade.contrast;
  c[26] = hdrGrade.highlights;
  c[27] = hdrGrade.shadows;
  c[28] = hdrGrade.saturation;
  c[29] = hdrGrade.highlightSaturation;
  c[30] = hdrGrade.blowout;
  if (stage <= 0.5f) {
    c[31] = colourFilter >= 1 && colourFilter <= 4 ? static_cast<float>(colourFilter) : 0.0f;
  } else {
    // Graded (4) is a flag of its own: with the grade's defaults, the
    // brightness at 1.0, the UI's white at the paper white and no settings
    // preview, a graded picture's other constants are those of a plain one.
    c[31] = (hdr && sdrPicture ? 1.0f : 0.0f) + (graded && hdrGrade.keepHue ? 2.0f : 0.0f) + (graded ? 4.0f : 0.0f);
  }
  return c;
}

void Renderer::PushCompositeConstants(gpu::CommandList& list, std::uint64_t layout, float stage, gpu::Extent2D extent,
                                      bool addUiLayer, bool leaveGrainOut) const {
  const CompositeBlock c = CompositeConstants(stage, extent, addUiLayer, leaveGrainOut);
  list.PushConstants(layout, kFragment, 0, sizeof(c), c.data());
}

// ------------------------------------------------------------ recording

void Renderer::DrawComposite(gpu::CommandList& list, std::uint64_t set, float stage, gpu::Extent2D extent,
                             gpu::Format format, gpu::Rect2D viewport, bool addUiLayer, bool leaveGrainOut) {
  list.BeginLabel(stage > 0.5f ? "final composite" : "scene composite");
  viewport.width = extent.width;
  viewport.height = extent.height;
  list.SetViewport(viewport);
  list.SetCullMode(VK_CULL_MODE_NONE);
  list.SetFrontFace(VK_FRONT_FACE_COUNTER_CLOCKWISE);
  const std::uint64_t pipeline = format == layerFormat ? compositePipelines[1] : compositePipelines[0];
  if (pipeline != 0 && set != 0) {
    list.BindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    list.BindSets(VK_PIPELINE_BIND_POINT_GRAPHICS, compositeLayout, 0, std::span(&set, 1));
    PushCompositeConstants(list, compositeLayout, stage, extent, addUiLayer, leaveGrainOut);
    list.Draw(3, 1, 0, 0);
  }
  list.EndLabel();
}

void Renderer::RecordUiLayer(gpu::CommandList& list, gpu::Extent2D extent, bool draw, bool refresh) {
  if (uiLayer.Empty()) return;
  if (!draw && uiLayerCleared && !(refresh && uiLayerHasContent)) return;
  Move(list, uiLayer.image, uiLayerLayout_, kAttachment);
  Begin(list, {0, 0, extent.width, extent.height}, uiLayer.view, gpu::kLoadOpClear, kClear);
  if (draw && overlay) overlay(list, uiLayer.ViewHandle(), extent, OverlayPart::kUiLayerOnly);
  list.EndRendering();
  Move(list, uiLayer.image, uiLayerLayout_, kShaderRead);
  uiLayerCleared = true;
  uiLayerHasContent = draw;
}

void Renderer::RecordPanels(gpu::CommandList& list, gpu::Extent2D extent) {
  // Dear ImGui 1.86's Vulkan back end draws in a render pass of its own:
  // the open rendering ends, the panels go on in the overlay's pass that
  // loads the target, and the rendering begins again on what they left.
  list.EndRendering();
  if (drawPanels) {
    gpu::RenderTarget target;
    static_cast<gpu::ImageResource&>(target) = compositeTarget;
    target.layout = compositeLayout_;
    drawPanels(list, target);
  } else if (d3d12 != nullptr) {
    RecordPanelsD3d12(list);
  } else if (frameCommands != VK_NULL_HANDLE &&
             !imgui_.Record(frameCommands, gpu::vk::ToVk<VkImageView>(compositeTarget.view),
                            static_cast<VkFormat>(layerFormat), {extent.width, extent.height}, slotIndex)) {
    LogError("renderer: the developer overlay could not be drawn; the frame goes on without it");
  }
  Begin(list, {0, 0, extent.width, extent.height}, compositeTarget.view, gpu::kLoadOpLoad);
}

void Renderer::RecordOverlayOnComposite(gpu::CommandList& list, gpu::Extent2D extent, bool reopen) {
  if (!overlay) return;
  if (reopen) {
    Move(list, compositeTarget.image, compositeLayout_, kAttachment);
    Begin(list, {0, 0, extent.width, extent.height}, compositeTarget.view, gpu::kLoadOpLoad);
  }
  overlay(list, compositeTarget.ViewHandle(), extent,
          splitOverlay_ ? OverlayPart::kWithoutUiLayer : OverlayPart::kAll);
  if (reopen) {
    list.EndRendering();
    Move(list, compositeTarget.image, compositeLayout_, kShaderRead);
  }
}

void Renderer::RecordComposite(gpu::CommandList& list, bool withPanels) {
  if (sceneColour.Empty() || compositeTarget.Empty()) return;
  const gpu::Extent2D E{sceneColour.width, sceneColour.height};
  const gpu::Rect2D whole{0, 0, E.width, E.height};

  // 1. The scene's colour is read from here on.
  const gpu::ImageTransition toRead{&sceneColour, kShaderRead};
  list.TransitionImages(std::span(&toRead, 1));

  // 2. The final target: the acquired image, headless the capture image.
  gpu::RenderTarget target;
  bool haveTarget = false;
  bool acquired = false;
  if (window != nullptr && presentThisFrame) {
    if (swapchainTarget) {
      target = swapchainTarget();
    } else if (imageIndex < context_.swapchainImages.size()) {
      target.image = gpu::vk::FromVk(context_.swapchainImages[imageIndex]);
      target.view = gpu::vk::FromVk(context_.swapchainViews[imageIndex]);
      target.format = static_cast<gpu::Format>(context_.swapchainFormat);
      target.width = context_.swapchainExtent.width;
      target.height = context_.swapchainExtent.height;
    }
    target.layout = kUndefined;
    haveTarget = acquired = target.image != 0;
  } else if (window == nullptr && !captureImage.Empty()) {
    static_cast<gpu::ImageResource&>(target) = captureImage;
    target.layout = captureLayout_;
    haveTarget = true;
  }

  // 3. The VR copy request and its targets are this frame's only; the
  // overlay's split.
  const bool vrRequest = vrCopyRequested;
  const xr::VrTarget* const vrEye = vrEyeTarget;
  const xr::VrTarget* const vrHud = vrHudTarget;
  vrCopyRequested = false;
  vrEyeTarget = vrHudTarget = nullptr;
  if (!uiOverGrain_) uiOverGrain_ = UiOverGrainFrom(Env("HV_UI_OVER_GRAIN"));
  splitOverlay_ = *uiOverGrain_ && overlay && !vrRequest;

  // 4. The UI layer is cleared once after the targets were made.
  RecordUiLayer(list, E, false, false);

  // 5. Frame generation's hudless picture and its UI image.
  vk::Image hudless;
  vk::Image fgUi;
  bool separateUi = false;
  if (presentThisFrame && hudlessImage && !vrRequest) {
    hudless = hudlessImage(imageIndex);
    if (hudless.image != VK_NULL_HANDLE && fgUiImage && layerPipeline != 0 && hdrMode == 0 &&
        hudless.extent.width == E.width && hudless.extent.height == E.height) {
      fgUi = fgUiImage(imageIndex);
      if (fgUi.image != VK_NULL_HANDLE) separateUi = fgSeparateUi ? fgSeparateUi() : false;
    }
  }
  const bool haveHudless = hudless.image != VK_NULL_HANDLE;
  const bool haveFgUi = fgUi.image != VK_NULL_HANDLE;

  // 6. The scene composite into the composite target.
  Move(list, compositeTarget.image, compositeLayout_, kAttachment);
  Begin(list, whole, compositeTarget.view, gpu::kLoadOpDontCare);
  DrawComposite(list, compositeSets[0], 0.0f, E, layerFormat, whole, false, false);

  // 7. The game UI, unless a hudless copy must be taken first.
  if (!haveHudless && (!vrRequest || vrHudInPicture)) RecordOverlayOnComposite(list, E, false);

  // 8. The developer panels.
  if (withPanels && presentThisFrame && (drawPanels || imgui_.ready())) RecordPanels(list, E);

  // 9.
  list.EndRendering();
  Move(list, compositeTarget.image, compositeLayout_, kShaderRead);

  // 10. The hudless copy, then the game UI on the composite target.
  gpu::RenderTarget H;
  if (haveHudless) {
    H = TargetOf(hudless);
    Move(list, H.image, H.layout, kAttachment);
    const gpu::Extent2D hSize{H.width, H.height};
    if (hSize == E) {
      Begin(list, whole, H.view, gpu::kLoadOpDontCare);
      DrawComposite(list, compositeSets[1], 1.0f, E, H.format, whole, false, haveFgUi);
    } else {
      Begin(list, {0, 0, hSize.width, hSize.height}, H.view, gpu::kLoadOpClear);
      const gpu::Rect2D fitted = LetterboxRect(hSize.width, hSize.height, E.width, E.height);
      DrawComposite(list, compositeSets[1], 1.0f, {fitted.width, fitted.height}, H.format, fitted, false, false);
    }
    list.EndRendering();
    Move(list, H.image, H.layout, kShaderRead);
    RecordOverlayOnComposite(list, E, true);
  }

  // 11. The UI layer's share of the game UI.
  RecordUiLayer(list, E, splitOverlay_ && uiVisible ? uiVisible() : false, true);

  // 12. Frame generation's UI image.
  if (haveFgUi) {
    gpu::RenderTarget U = TargetOf(fgUi);
    RecordFrameGenerationUi(list, whole, E, U.image, U.view, U.layout, H.view);
  }

  // 13. The VR copy (vr_copy.cpp), on Vulkan into the frame's own buffer.
  if (vrRequest && !list.IsD3D12() && frameCommands != VK_NULL_HANDLE) RecordVrCopyVk(frameCommands, vrEye, vrHud);

  // 14. The final composite.
  if (!haveTarget) return;
  const gpu::Extent2D S = acquired ? gpu::Extent2D{target.width, target.height} : E;
  const bool letterboxed = !(S == E);
  if (acquired) {
    MoveAcquired(list, target.image, target.layout, kAttachment);
  } else {
    Move(list, target.image, target.layout, kAttachment);
  }
  const bool copiedFromH = separateUi && haveHudless;
  if (copiedFromH) {
    // Frame generation composes the UI itself: the hudless picture goes out whole.
    Move(list, H.image, H.layout, kTransferSrc);
    Move(list, target.image, target.layout, kTransferDst);
    CopyWhole(list, H, target);
    Move(list, H.image, H.layout, kShaderRead);
    Move(list, target.image, target.layout, kAttachment);
  } else if (letterboxed) {
    Begin(list, {0, 0, S.width, S.height}, target.view, gpu::kLoadOpClear);
    const gpu::Rect2D fitted = LetterboxRect(S.width, S.height, E.width, E.height);
    DrawComposite(list, compositeSets[1], 1.0f, {fitted.width, fitted.height}, target.format, fitted, true, false);
    list.EndRendering();
  } else {
    Begin(list, whole, target.view, gpu::kLoadOpDontCare);
    DrawComposite(list, compositeSets[1], 1.0f, E, target.format, whole, true, false);
    list.EndRendering();
  }
  if (diagnostics != nullptr && !generatedAcquired && frameCommands != VK_NULL_HANDLE && !list.IsD3D12() &&
      !swapchainTarget) {
    diagnostics->DrawableRecorded(context_, frameCommands, gpu::vk::ToVk<VkImage>(target.image),
                                  static_cast<VkFormat>(target.format), {S.width, S.height}, slotIndex, false,
                                  "rendered", static_cast<VkImageLayout>(target.layout));
  }

  // 15. The copy screenshots read, and the target's hand-over.
  if (!acquired) {
    Move(list, target.image, target.layout, kTransferSrc);
    captureLayout_ = target.layout;
    captureValid = true;
    return;
  }
  if (!captureImage.Empty()) {
    if (letterboxed || copiedFromH) {
      Move(list, captureImage.image, captureLayout_, kAttachment);
      Begin(list, whole, captureImage.view, gpu::kLoadOpDontCare);
      DrawComposite(list, compositeSets[1], 1.0f, E, captureImage.format, whole, true, false);
      list.EndRendering();
      Move(list, captureImage.image, captureLayout_, kTransferSrc);
    } else {
      Move(list, target.image, target.layout, kTransferSrc);
      Move(list, captureImage.image, captureLayout_, kTransferDst);
      CopyWhole(list, target, captureImage);
      Move(list, captureImage.image, captureLayout_, kTransferSrc);
    }
    captureValid = true;
  }
  Move(list, target.image, target.layout, generatedAcquired ? kTransferSrc : PresentLayout());
}

std::uint32_t Renderer::PresentLayout() const {
  return context_.activeSwapchainHooks != nullptr ? static_cast<std::uint32_t>(context_.frameGenerationPresentLayout)
                                                  : kPresent;
}

}  // namespace hv
