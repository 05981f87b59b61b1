// The VR copy on Vulkan: at the end of a frame that carries a VR copy
// request, the frame's picture (the composite target, which then holds the
// scene and, when the HUD belongs in the picture, the game UI) goes into
// the image the VR runtime handed out for this view, and for the first eye
// the game UI alone is drawn into the VR HUD image and copied into the
// runtime's HUD layer image. Each copy is one full-screen triangle with
// "xr_copy.frag" from the window composite's display values, written as
// linear light whatever the image's format (an sRGB image encodes it back).
//
// Objects, all made lazily and kept until Shutdown: the copy layout (the
// composite's set layout and 64 bytes of fragment constants), the VR HUD
// image (1920 x 1080, the layer format, sampled and colour attachment) with
// a pool of one set whose bindings 0 and 1 sample it, and one pipeline per
// target format (a failed build is kept as null, so a format is tried once).
//
// Images: the runtime's images come fresh every frame and their earlier
// contents are never read (undefined to colour attachment, left there for
// the runtime); the HUD image is drawn anew each time it is used (undefined
// to colour attachment, then to shader reading for its copy).
#include <algorithm>

#include "core/log.h"
#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_log.h"
#include "gpu/vk/shaders.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/handles.h"
#include "render/output/renderer.h"

namespace hv {
namespace {

constexpr std::uint32_t kHudWidth = 1920;
constexpr std::uint32_t kHudHeight = 1080;
constexpr std::uint32_t kSampler = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

void BeginRendering(VkCommandBuffer cb, VkImageView view, std::uint32_t width, std::uint32_t height,
                    VkAttachmentLoadOp load) {
  VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  attachment.imageView = view;
  attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachment.loadOp = load;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.clearValue.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
  VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
  info.renderArea = {{0, 0}, {width, height}};
  info.layerCount = 1;
  info.colorAttachmentCount = 1;
  info.pColorAttachments = &attachment;
  vkCmdBeginRendering(cb, &info);
}

// An image whose earlier contents are dropped, made ready to be drawn into
// after every earlier draw or read of it in the queue.
void ToAttachment(VkCommandBuffer cb, VkImage image) {
  vk::CmdImageBarrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT,
                      VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0,
                      VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 1, 1);
}

}  // namespace

VrCopyBlock Renderer::VrCopyConstants(const xr::VrTarget& target, bool hud) const {
  VrCopyBlock c{};
  for (int i = 0; i < 4; ++i) c[i] = target.rectangle[i];
  const bool plain = hud || plainOutput;
  c[4] = hud ? 1.0f : 0.0f;
  c[5] = plain ? 1.0f : std::clamp(brightnessOverride > 0.0f ? brightnessOverride : brightness, 0.1f, 4.0f);
  c[8] = plain ? 0.0f : grain[0];
  for (int i = 1; i < 6; ++i) c[8 + i] = grain[i];
  c[14] = target.rectangle[3] > 0.0f && target.height != 0
              ? (static_cast<float>(target.width) / static_cast<float>(target.height)) / 1.7777778f
              : 1.0f;
  return c;
}

bool Renderer::EnsureVrCopyLayout() {
  if (vrCopyLayout_ != VK_NULL_HANDLE) return true;
  const VkDescriptorSetLayout set = gpu::vk::ToVk<VkDescriptorSetLayout>(compositeSetLayout);
  VkPushConstantRange constants{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(VrCopyBlock)};
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = 1;
  info.pSetLayouts = &set;
  info.pushConstantRangeCount = 1;
  info.pPushConstantRanges = &constants;
  VkPipelineLayout made = VK_NULL_HANDLE;
  const VkResult r = createVrCopyLayout ? createVrCopyLayout(info, made)
                                        : vkCreatePipelineLayout(context_.device, &info, nullptr, &made);
  if (!vk::Check(r, "xr copy layout")) return false;
  vrCopyLayout_ = made;
  return true;
}

bool Renderer::EnsureVrHud() {
  if (vrHudImage_.Empty()) {
    gpu::ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(layerFormat);
    desc.width = kHudWidth;
    desc.height = kHudHeight;
    desc.usage = gpu::kUsageSampled | gpu::kUsageColorAttachment;
    desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    desc.name = "VR HUD";
    if (!device_->CreateImage(desc, vrHudImage_)) {
      vrHudImage_ = gpu::ImageResource{};
      return false;
    }
  }
  if (vrHudSet_ != 0) return true;
  gpu::DescriptorPoolDesc pool;
  pool.sizes.push_back({kSampler, 3});
  pool.maxSets = 1;
  vrHudPool_ = device_->CreateDescriptorPool(pool);
  vrHudSet_ = vrHudPool_ != 0 ? device_->AllocateSet(vrHudPool_, compositeSetLayout, 0) : 0;
  if (vrHudSet_ == 0) {
    LogError("renderer: VR HUD set failed");
    if (vrHudPool_ != 0) device_->DestroyDescriptorPool(vrHudPool_);
    vrHudPool_ = 0;
    return false;
  }
  // Bindings 0 and 1 are what the copy samples. The composite's layout has
  // a third (the UI layer), which the copy never reads; it gets the HUD image
  // too, since a bound set with an unwritten descriptor brings Mesa 22.3's
  // software driver down when the draw runs.
  const gpu::DescriptorImageInfo image{vrHudImage_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, clampSampler};
  std::array<gpu::DescriptorWrite, 3> writes{};
  for (std::uint32_t b = 0; b < 3; ++b) {
    writes[b].set = vrHudSet_;
    writes[b].binding = b;
    writes[b].descriptorType = kSampler;
    writes[b].images = std::span(&image, 1);
  }
  device_->UpdateSets(writes);
  return true;
}

VkPipeline Renderer::VrCopyPipelineVk(std::uint32_t format) {
  const auto cached = std::find_if(vrCopyPipelines_.begin(), vrCopyPipelines_.end(),
                                   [format](const auto& entry) { return entry.first == format; });
  if (cached != vrCopyPipelines_.end()) return cached->second;
  if (vrCopyLayout_ == VK_NULL_HANDLE || context_.device == VK_NULL_HANDLE) return VK_NULL_HANDLE;

  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkShaderModule vertex = vk::LoadShaderModule(context_.device, "fullscreen.vert");
  const VkShaderModule fragment = vk::LoadShaderModule(context_.device, "xr_copy.frag");
  if (vertex != VK_NULL_HANDLE && fragment != VK_NULL_HANDLE) {
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;
    stages[1].pName = "main";
    vk::SpecializationStorage specialization;
    stages[1].pSpecializationInfo =
        vk::MakeSpecialization({{kGrainChainConstant, pipelineMode == 1 ? 1u : 0u}}, specialization);
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    const VkDynamicState dynamicStates[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;
    const VkFormat colourFormat = static_cast<VkFormat>(format);
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &colourFormat;
    VkGraphicsPipelineCreateInfo create{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    create.pNext = &rendering;
    create.stageCount = 2;
    create.pStages = stages;
    create.pVertexInputState = &vertexInput;
    create.pInputAssemblyState = &assembly;
    create.pViewportState = &viewport;
    create.pRasterizationState = &raster;
    create.pMultisampleState = &multisample;
    create.pColorBlendState = &blend;
    create.pDynamicState = &dynamic;
    create.layout = vrCopyLayout_;
    const VkResult r = createVrCopyPipeline
                           ? createVrCopyPipeline(create, pipeline)
                           : vk::CreateGraphicsPipelinesTimed(context_.device, 1, &create, nullptr, &pipeline, "xr copy");
    if (!vk::Check(r, "xr copy pipeline")) pipeline = VK_NULL_HANDLE;
  }
  if (vertex != VK_NULL_HANDLE) vkDestroyShaderModule(context_.device, vertex, nullptr);
  if (fragment != VK_NULL_HANDLE) vkDestroyShaderModule(context_.device, fragment, nullptr);
  vrCopyPipelines_.emplace_back(format, pipeline);
  return pipeline;
}

void Renderer::DrawVrCopyVk(VkCommandBuffer cb, std::uint64_t set, const xr::VrTarget& target, bool hud) {
  const VkPipeline pipeline = VrCopyPipelineVk(target.format);
  if (pipeline == VK_NULL_HANDLE || target.image == VK_NULL_HANDLE || target.view == VK_NULL_HANDLE || set == 0 ||
      target.width == 0 || target.height == 0) {
    return;
  }
  gpu::vk::CmdBeginLabel(cb, hud ? "xr copy (HUD)" : "xr copy");
  ToAttachment(cb, target.image);
  BeginRendering(cb, target.view, target.width, target.height, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height),
                            0.0f, 1.0f};
  const VkRect2D scissor{{0, 0}, {target.width, target.height}};
  vkCmdSetViewport(cb, 0, 1, &viewport);
  vkCmdSetScissor(cb, 0, 1, &scissor);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  const VkDescriptorSet descriptorSet = gpu::vk::ToVk<VkDescriptorSet>(set);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, vrCopyLayout_, 0, 1, &descriptorSet, 0, nullptr);
  const VrCopyBlock constants = VrCopyConstants(target, hud);
  vkCmdPushConstants(cb, vrCopyLayout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants), constants.data());
  vkCmdDraw(cb, 3, 1, 0, 0);
  vkCmdEndRendering(cb);
  gpu::vk::CmdEndLabel(cb);
}

void Renderer::RecordVrCopyVk(VkCommandBuffer cb, const xr::VrTarget* eye, const xr::VrTarget* hud) {
  if (cb == VK_NULL_HANDLE || context_.device == VK_NULL_HANDLE || device_ == nullptr) return;
  if (!EnsureVrCopyLayout()) return;
  if (hud != nullptr) {
    if (!EnsureVrHud()) return;
    const VkImage image = gpu::vk::ToVk<VkImage>(vrHudImage_.image);
    gpu::vk::CmdBeginLabel(cb, "VR HUD");
    ToAttachment(cb, image);
    BeginRendering(cb, gpu::vk::ToVk<VkImageView>(vrHudImage_.view), kHudWidth, kHudHeight,
                   VK_ATTACHMENT_LOAD_OP_CLEAR);
    if (overlay) {
      gpu::vk::CommandList list(cb);
      overlay(list, vrHudImage_.ViewHandle(), {kHudWidth, kHudHeight}, OverlayPart::kAll);
    }
    vkCmdEndRendering(cb);
    vk::CmdImageBarrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1, 1);
    gpu::vk::CmdEndLabel(cb);
    DrawVrCopyVk(cb, vrHudSet_, *hud, true);
  }
  if (eye != nullptr) DrawVrCopyVk(cb, compositeSets[1], *eye, false);
}

void Renderer::DestroyVrCopy() {
  const VkDevice vkDevice = context_.device;
  for (const auto& [format, pipeline] : vrCopyPipelines_) {
    if (pipeline != VK_NULL_HANDLE && vkDevice != VK_NULL_HANDLE) vkDestroyPipeline(vkDevice, pipeline, nullptr);
  }
  vrCopyPipelines_.clear();
  if (vrCopyLayout_ != VK_NULL_HANDLE && vkDevice != VK_NULL_HANDLE) {
    vkDestroyPipelineLayout(vkDevice, vrCopyLayout_, nullptr);
  }
  vrCopyLayout_ = VK_NULL_HANDLE;
  if (device_ != nullptr) {
    if (vrHudPool_ != 0) device_->DestroyDescriptorPool(vrHudPool_);  // frees the set
    if (!vrHudImage_.Empty()) device_->DestroyImage(vrHudImage_);
  }
  vrHudPool_ = vrHudSet_ = 0;
  vrHudImage_ = gpu::ImageResource{};
}

}  // namespace hv
