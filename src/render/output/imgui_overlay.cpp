/*
 * Draws the laid-out Dear ImGui frame over a finished image through a Vulkan backend tied to one
 * image format. Start brings up the context host first and then the Vulkan side, whose descriptor
 * pool, render pass and backend are made in that order; Stop waits for the device and takes them
 * down before the host. Record wraps the target view in a framebuffer kept per frame slot, and
 * swaps the whole Vulkan side for a new one when the image format changes. Two states gate the
 * work: the host being ready means a context exists, and vulkanBackend_ means the backend may be
 * called.
 */
#include "render/output/imgui_overlay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include "core/log.h"
#include "gpu/vk/check.h"
#include "gpu/vulkan/context.h"

// cmake/imgui_impl_vulkan.cpp: the backend built without Vulkan prototypes.
extern "C" int HvImGuiVulkanWithoutPrototypes();

namespace hv {
namespace {

// The Vulkan backend's result check: every failed call is logged.
void CheckImGuiResult(VkResult result) {
  if (result != VK_SUCCESS) LogError("imgui vulkan: {}", vk::ResultName(result));
}

// Functions of the backend's own swapchain helpers, which this program never
// calls; a device or instance without the window extensions has none of them.
bool WindowHelperFunction(const char* name) {
  for (const char* helper :
       {"vkCreateSwapchainKHR", "vkDestroySwapchainKHR", "vkGetSwapchainImagesKHR", "vkDestroySurfaceKHR",
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", "vkGetPhysicalDeviceSurfaceFormatsKHR",
        "vkGetPhysicalDeviceSurfacePresentModesKHR"}) {
    if (std::strcmp(name, helper) == 0) return true;
  }
  return false;
}

// Stands in for a window helper function the device does not have: reaching
// it would be a fault in this program.
void MissingWindowHelper() {
  LogError("imgui vulkan: a swapchain helper of the backend was called; this program makes no such call");
  std::abort();
}

// The backend's functions: device functions from the device, the physical
// device's and the surface's from the instance.
PFN_vkVoidFunction LoadVulkanFunction(const char* name, void* user) {
  const vk::Context& context = *static_cast<const vk::Context*>(user);
  const std::string_view n(name);
  // These functions take a physical device or an instance, for which vkGetDeviceProcAddr gives
  // null. So vkGetPhysicalDeviceMemoryProperties is looked up on the instance, and vkCreateBuffer
  // on the device.
  const bool instanceLevel = n.starts_with("vkGetPhysicalDevice") || n == "vkDestroySurfaceKHR";
  PFN_vkVoidFunction f =
      instanceLevel ? vkGetInstanceProcAddr(context.instance, name) : vkGetDeviceProcAddr(context.device, name);
  // The backend's loader fails on a null pointer, so one absent swapchain function would keep the
  // overlay from starting. Other names that are not found stay null and do make the load fail.
  if (f == nullptr && WindowHelperFunction(name)) f = &MissingWindowHelper;
  return f;
}

}  // namespace

ImGuiOverlay::~ImGuiOverlay() { Stop(); }

bool ImGuiOverlay::Start(vk::Context& context, SDL_Window* window, VkFormat format, std::uint32_t minImageCount,
                         std::uint32_t imageCount) {
  // A second Start replaces the running overlay, so its pool, pass and context are released before
  // the members are overwritten.
  Stop();
  if (context.device == VK_NULL_HANDLE) {
    LogError("imgui: no Vulkan device to draw the overlay with");
    return false;
  }
  vulkan_ = &context;
  window_ = window;
  // The backend asserts a minimum of at least 2 and an image count no lower than the minimum.
  // Given 1 and 1 this yields 2 and 2; given 3 and 2 it yields 3 and 3.
  minImageCount_ = std::max<std::uint32_t>(minImageCount, 2);
  imageCount_ = std::max(imageCount, minImageCount_);
  // The host has to come first: the Vulkan backend keeps its state in the current context's IO.
  if (!host_.Start(window, ImGuiGraphicsApi::Vulkan)) {
    Stop();
    return false;
  }
  if (!StartVulkan(format)) {
    LogError("ImGui_ImplVulkan_Init failed");
    // StartVulkan may have left a pool, a pass or a running backend behind; Stop releases
    // whichever of them exist.
    Stop();
    return false;
  }
  return true;
}

// Needs vulkan_, the image counts and a current context. It returns at the first failure without
// undoing earlier steps, so a caller that gets false must call Stop, as Start and Record do.
bool ImGuiOverlay::StartVulkan(VkFormat format) {
  (void)HvImGuiVulkanWithoutPrototypes();
  vk::Context& c = *vulkan_;
  // The backend has no linked Vulkan functions, so its table must be filled before the calls below
  // reach the driver through it.
  if (!ImGui_ImplVulkan_LoadFunctions(&LoadVulkanFunction, vulkan_)) {
    LogError("imgui vulkan: a Vulkan function of the backend is missing");
    return false;
  }
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // Lets the backend hand back single sets; without the flag they could go only with a reset or
  // the end of the whole pool.
  pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool.maxSets = 256;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  if (!vk::Check(vkCreateDescriptorPool(c.device, &pool, nullptr, &pool_), "vkCreateDescriptorPool")) return false;

  // One colour attachment, loaded and kept in the colour-attachment layout;
  // the dependency orders the frame's earlier writes before the overlay's.
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour;
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  // Read access is needed beside write access because both the load operation and blending read
  // what the image already holds.
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  pass.attachmentCount = 1;
  pass.pAttachments = &attachment;
  pass.subpassCount = 1;
  pass.pSubpasses = &subpass;
  pass.dependencyCount = 1;
  pass.pDependencies = &dependency;
  if (!vk::Check(vkCreateRenderPass(c.device, &pass, nullptr, &renderPass_), "vkCreateRenderPass")) return false;

  ImGui_ImplVulkan_InitInfo info{};
  info.Instance = c.instance;
  info.PhysicalDevice = c.physicalDevice;
  info.Device = c.device;
  info.QueueFamily = c.graphicsFamily;
  info.Queue = c.queue;
  info.PipelineCache = c.pipelineCache;
  info.DescriptorPool = pool_;
  info.Subpass = 0;
  info.MinImageCount = minImageCount_;
  info.ImageCount = imageCount_;
  info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
  info.CheckVkResultFn = &CheckImGuiResult;
  if (!ImGui_ImplVulkan_Init(&info, renderPass_)) return false;
  // Set before the font upload, so that a failed upload still makes StopVulkan shut the backend
  // down.
  vulkanBackend_ = true;
  format_ = format;
  // The font atlas goes to the GPU once, here.
  bool fonts = false;
  // Two results count here: the submission's own, and the one the backend gives while recording
  // the upload.
  if (!c.SubmitOneTime([&](VkCommandBuffer cb) { fonts = ImGui_ImplVulkan_CreateFontsTexture(cb); }) || !fonts) {
    LogError("imgui vulkan: the font atlas could not be uploaded");
    return false;
  }
  // Frees the staging memory that carried the atlas; the font image itself stays.
  ImGui_ImplVulkan_DestroyFontUploadObjects();
  return true;
}

// The device must be idle, which both callers see to. The backend goes before the pass and pool it
// was made with, and handles return to null, so a half-finished StartVulkan or a repeated call is
// handled too.
void ImGuiOverlay::StopVulkan() {
  if (vulkan_ == nullptr || vulkan_->device == VK_NULL_HANDLE) return;
  const VkDevice device = vulkan_->device;
  if (vulkanBackend_) ImGui_ImplVulkan_Shutdown();
  vulkanBackend_ = false;
  for (VkFramebuffer& framebuffer : framebuffers_) {
    if (framebuffer != VK_NULL_HANDLE) vkDestroyFramebuffer(device, framebuffer, nullptr);
    framebuffer = VK_NULL_HANDLE;
  }
  if (renderPass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device, renderPass_, nullptr);
  if (pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, pool_, nullptr);
  renderPass_ = VK_NULL_HANDLE;
  pool_ = VK_NULL_HANDLE;
  format_ = VK_FORMAT_UNDEFINED;
}

void ImGuiOverlay::Stop() {
  if (!host_.ready()) {
    vulkan_ = nullptr;
    window_ = nullptr;
    return;
  }
  // Backend shutdown finds its state through the current context, and another context may have
  // been made current since Start.
  host_.MakeCurrent();
  if (vulkan_ != nullptr && vulkan_->device != VK_NULL_HANDLE) vkDeviceWaitIdle(vulkan_->device);
  StopVulkan();
  host_.Stop();
  vulkan_ = nullptr;
  window_ = nullptr;
}

// The image count is raised here but not lowered: with 2 and 3 stored, a count of 4 gives 4 and 4,
// while a count of 1 gives 2 and 3.
void ImGuiOverlay::SetMinImageCount(std::uint32_t count) {
  minImageCount_ = std::max<std::uint32_t>(count, 2);
  imageCount_ = std::max(imageCount_, minImageCount_);
  if (vulkanBackend_ && host_.MakeCurrent()) ImGui_ImplVulkan_SetMinImageCount(minImageCount_);
}

void ImGuiOverlay::NewFrame() {
  if (vulkanBackend_) ImGui_ImplVulkan_NewFrame();
}

bool ImGuiOverlay::Record(VkCommandBuffer commands, VkImageView view, VkFormat format, VkExtent2D extent,
                          std::uint32_t slot) {
  // An overlay that is not running counts as success, so the caller's frame goes on without it.
  if (!host_.ready() || !vulkanBackend_) return true;
  const VkDevice device = vulkan_->device;
  // The slot's previous frame is done: its framebuffer can go.
  VkFramebuffer& framebuffer = framebuffers_[slot % 2];
  if (framebuffer != VK_NULL_HANDLE) vkDestroyFramebuffer(device, framebuffer, nullptr);
  framebuffer = VK_NULL_HANDLE;
  // Tested after the old framebuffer is gone, so a frame without an overlay does not keep one that
  // refers to an earlier view. A zero extent could not make a framebuffer.
  if (!HasDrawData() || view == VK_NULL_HANDLE || extent.width == 0 || extent.height == 0) return true;
  if (format != format_) {
    LogInfo("imgui: the overlay's Vulkan backend is made again for format {} (was {})", static_cast<int>(format),
            static_cast<int>(format_));
    // The other slot's frame may still use the old pipeline and its framebuffer, and StopVulkan
    // destroys both slots' framebuffers.
    vkDeviceWaitIdle(device);
    StopVulkan();
    if (!StartVulkan(format)) {
      // Without a backend there is no overlay for the rest of the run.
      LogError("ImGui_ImplVulkan_Init failed");
      Stop();
      return false;
    }
  }
  VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fb.renderPass = renderPass_;
  fb.attachmentCount = 1;
  fb.pAttachments = &view;
  fb.width = extent.width;
  fb.height = extent.height;
  fb.layers = 1;
  if (!vk::Check(vkCreateFramebuffer(device, &fb, nullptr, &framebuffer), "vkCreateFramebuffer")) {
    // Keeps the next Record or StopVulkan from destroying a handle that was not made.
    framebuffer = VK_NULL_HANDLE;
    return false;
  }
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = renderPass_;
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, extent};
  vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // The laid-out frame covers the whole image, whatever the display size
  // the platform reported: its framebuffer scale is fitted for this draw.
  ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 scale = data->FramebufferScale;
  // The backend multiplies the display size by this scale to get its viewport and clip rectangles.
  // A 3840 pixel wide image with a display width of 1920 gets 2.0.
  data->FramebufferScale = ImVec2(static_cast<float>(extent.width) / data->DisplaySize.x,
                                  static_cast<float>(extent.height) / data->DisplaySize.y);
  ImGui_ImplVulkan_RenderDrawData(data, commands);
  // The draw data belongs to the context, so a later reader finds the platform's own scale again.
  data->FramebufferScale = scale;
  vkCmdEndRenderPass(commands);
  return true;
}

}  // namespace hv
