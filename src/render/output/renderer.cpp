#include "render/output/renderer.h"

#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"
#include "platform/sdl_display.h"
#include "render/output/screenshot.h"

namespace hv {
namespace {

// The colour of the cleared frame: the dark grey of the game's loading screen.
constexpr VkClearColorValue kClearColour{{0.02f, 0.02f, 0.025f, 1.0f}};

void Barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess,
             VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = srcAccess;
  b.dstAccessMask = dstAccess;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

}  // namespace

Renderer::Renderer() = default;

Renderer::~Renderer() { Release(); }

bool Renderer::Create(SDL_Window* window, const RendererConfig& config) {
  Release();
  enhanced_ = config.enhanced;
  outputWidth_ = config.width;
  outputHeight_ = config.height;
  if (config.d3d12) {
    std::string error = "no device factory";
    if (config.deviceFactory) {
      error.clear();
      d3d12Device_ = config.deviceFactory(error);
    }
    if (d3d12Device_ == nullptr) {
      LogError("renderer: the DirectX 12 device was not created: {}", error);
      return false;
    }
    return true;
  }

  window_ = window;
  vsync_ = config.vsync;
  hdr_ = config.hdr;
  context_.pipelineCacheFolder = config.pipelineCachePath;
  context_.paperWhiteNits = static_cast<float>(std::clamp(config.hdrPaperWhite, 80, 500));
  context_.hdrPeakSetting = config.hdrPeak;
  if (!context_.Create(window, config.validation, config.hdr)) {
    LogError("renderer: the Vulkan device could not be set up");
    Release();
    return false;
  }
  hdrKind_ = config.hdr ? 2 : 0;
  ownedDevice_ = std::make_unique<gpu::vk::Device>(context_);
  device_ = ownedDevice_.get();
  if (window == nullptr) {
    LogInfo("renderer: Vulkan device ready, no window (headless)");
    return true;
  }
  int width = config.width;
  int height = config.height;
  sdl::GetWindowSizeInPixels(window, width, height);
  if (!context_.CreateSwapchain(static_cast<std::uint32_t>(std::max(width, 1)),
                                static_cast<std::uint32_t>(std::max(height, 1)), vsync_, hdr_) ||
      !CreateFrameObjects()) {
    LogError("renderer: the window's swapchain could not be set up");
    Release();
    return false;
  }
  outputWidth_ = static_cast<int>(context_.swapchainExtent.width);
  outputHeight_ = static_cast<int>(context_.swapchainExtent.height);
  LogInfo("renderer: Vulkan device ready, swapchain {}x{} with {} images", outputWidth_, outputHeight_,
          context_.swapchainImages.size());
  // The developer overlay belongs to every run with a window.
  if (!StartImGui()) {
    Release();
    return false;
  }
  return true;
}

bool Renderer::StartImGui() {
  if (context_.device == VK_NULL_HANDLE) {
    LogError("imgui: no Vulkan device to draw the overlay with");
    return false;
  }
  const bool swapchain = context_.swapchain != VK_NULL_HANDLE;
  const VkFormat format = swapchain ? context_.swapchainFormat : static_cast<VkFormat>(outputFormat());
  const std::uint32_t images = swapchain ? static_cast<std::uint32_t>(context_.swapchainImages.size()) : 2u;
  return imgui_.Start(context_, window_, format, 2, images);
}

bool Renderer::RecordImGui(VkImageView view, VkFormat format, VkExtent2D extent) {
  return imgui_.Record(frameCommands_, view, format, extent);
}

bool Renderer::CreateFrameObjects() {
  VkDevice device = context_.device;
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = context_.graphicsFamily;
  if (vkCreateCommandPool(device, &pool, nullptr, &framePool_) != VK_SUCCESS) return false;
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = framePool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  if (vkAllocateCommandBuffers(device, &alloc, &frameCommands_) != VK_SUCCESS) return false;
  VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  if (vkCreateSemaphore(device, &semaphore, nullptr, &imageAcquired_) != VK_SUCCESS) return false;
  VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  return vkCreateFence(device, &fence, nullptr, &frameDone_) == VK_SUCCESS;
}

void Renderer::DestroyFrameObjects() {
  VkDevice device = context_.device;
  if (device == VK_NULL_HANDLE) return;
  if (frameDone_ != VK_NULL_HANDLE) vkDestroyFence(device, frameDone_, nullptr);
  if (imageAcquired_ != VK_NULL_HANDLE) vkDestroySemaphore(device, imageAcquired_, nullptr);
  if (framePool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, framePool_, nullptr);
  frameDone_ = VK_NULL_HANDLE;
  imageAcquired_ = VK_NULL_HANDLE;
  framePool_ = VK_NULL_HANDLE;
  frameCommands_ = VK_NULL_HANDLE;
}

void Renderer::Release() {
  WaitForScreenshots();
  if (context_.device != VK_NULL_HANDLE) vkDeviceWaitIdle(context_.device);
  imgui_.Stop();
  frameRendered_ = false;
  frameList_.reset();
  if (device_ != nullptr && ownedDevice_ != nullptr) device_->DestroyImage(outputImage_);
  outputImage_ = gpu::RenderTarget{};
  DestroyFrameObjects();
  device_ = nullptr;
  ownedDevice_.reset();
  noiseView_ = 0;
  if (context_.instance != VK_NULL_HANDLE || context_.device != VK_NULL_HANDLE) context_.Destroy();
  d3d12Device_.reset();
  window_ = nullptr;
  resizePending_ = false;
}

void Renderer::UseDevice(gpu::Device* device, bool enhanced, int hdrKind) {
  Release();
  device_ = device;
  enhanced_ = enhanced;
  hdrKind_ = hdrKind;
}

void Renderer::SetNoiseTexture(std::uint64_t view) {
  if (view == noiseView_) return;
  if (device_ != nullptr) device_->WaitIdle();
  noiseView_ = view;
}

bool Renderer::EnsureOutputImage() {
  if (device_ == nullptr) return false;
  const gpu::Extent2D extent = outputExtent();
  if (outputImage_.Empty() || outputImage_.width != extent.width || outputImage_.height != extent.height ||
      outputImage_.format != outputFormat()) {
    device_->DestroyImage(outputImage_);
    outputImage_ = gpu::RenderTarget{};
    gpu::ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(outputFormat());
    desc.width = extent.width;
    desc.height = extent.height;
    desc.usage = gpu::kUsageColorAttachment | gpu::kUsageSampled | gpu::kUsageTransferSrc;
    desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    desc.name = "output";
    frameRendered_ = false;  // the new image holds no frame yet
    if (!device_->CreateImage(desc, outputImage_)) {
      LogError("renderer: the {}x{} output image could not be made", extent.width, extent.height);
      return false;
    }
    outputImage_.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  }
  return true;
}

bool Renderer::BeginFrame() {
  if (context_.device == VK_NULL_HANDLE || device_ == nullptr) {
    LogError("renderer: no Vulkan device to render a frame with");
    return false;
  }
  if (frameList_ != nullptr) return true;  // already open
  if (frameCommands_ == VK_NULL_HANDLE && !CreateFrameObjects()) {
    LogError("renderer: the frame's command buffer could not be made");
    DestroyFrameObjects();
    return false;
  }
  const VkResult r = vkWaitForFences(context_.device, 1, &frameDone_, VK_TRUE, UINT64_MAX);
  if (r != VK_SUCCESS) {
    context_.ReportDeviceLost(r, "frame fence");
    LogError("renderer: waiting for the last frame failed (VkResult {})", static_cast<int>(r));
    return false;
  }
  if (!EnsureOutputImage()) return false;
  vkResetCommandBuffer(frameCommands_, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(frameCommands_, &begin);
  frameList_ = std::make_unique<gpu::vk::CommandList>(frameCommands_);
  const gpu::ImageTransition toAttachment{&outputImage_, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  frameList_->TransitionImages(std::span(&toAttachment, 1));
  return true;
}

bool Renderer::SubmitFrame() {
  if (frameList_ == nullptr) return false;
  frameList_.reset();
  vkEndCommandBuffer(frameCommands_);
  vkResetFences(context_.device, 1, &frameDone_);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &frameCommands_;
  const VkResult r = vkQueueSubmit(context_.queue, 1, &submit, frameDone_);
  if (r != VK_SUCCESS) {
    context_.ReportDeviceLost(r, "vkQueueSubmit");
    LogError("renderer: vkQueueSubmit failed (VkResult {})", static_cast<int>(r));
    return false;
  }
  frameIndex_ ^= 1u;
  return true;
}

bool Renderer::EndFrame() {
  if (frameList_ != nullptr && window_ == nullptr && imgui_.HasDrawData()) {
    const gpu::ImageTransition toAttachment{&outputImage_, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    frameList_->TransitionImages(std::span(&toAttachment, 1));
    const gpu::Extent2D extent = outputExtent();
    if (!RecordImGui(gpu::vk::ToVk<VkImageView>(outputImage_.view), static_cast<VkFormat>(outputImage_.format),
                     {extent.width, extent.height})) {
      LogError("renderer: the developer overlay could not be drawn; the frame goes on without it");
    }
  }
  if (!SubmitFrame()) return false;
  frameRendered_ = true;
  return true;
}

namespace {

// Encodes and writes one picture; false after the failure line.
bool WriteScreenshot(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgb) {
  const std::vector<std::uint8_t> png = EncodeRgbPng(width, height, rgb);
  std::string error = "the picture could not be encoded";
  if (png.empty() || !WritePngFile(path, png, error)) {
    LogError("screenshot {} not written: {}", path.string(), error);
    return false;
  }
  LogInfo("screenshot {} written ({}x{})", path.string(), width, height);
  return true;
}

}  // namespace

bool Renderer::SaveScreenshot(const std::filesystem::path& path, const glm::vec4& crop, bool background,
                              bool hdrCopy) {
  (void)hdrCopy;  // no HDR copy is written yet
  // Finished background writes are let go (each has logged its outcome).
  std::erase_if(screenshotWrites_, [](const std::future<bool>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  const auto fail = [&](const char* why) {
    LogError("screenshot {} not written: {}", path.string(), why);
    return false;
  };
  if (device_ == nullptr || outputImage_.Empty()) return fail("no capture image");
  if (!frameRendered_) return fail("no frame rendered yet");
  const std::optional<gpu::Rect2D> rect = CropPixels(crop, outputImage_.width, outputImage_.height);
  if (!rect) return fail("crop is empty");
  if (frameList_ != nullptr) return fail("a frame is still being recorded");
  // The frame must be done before its image is read.
  if (frameDone_ != VK_NULL_HANDLE) {
    const VkResult r = vkWaitForFences(context_.device, 1, &frameDone_, VK_TRUE, UINT64_MAX);
    if (r != VK_SUCCESS) {
      context_.ReportDeviceLost(r, "frame fence");
      return fail("waiting for the frame failed");
    }
  }
  std::vector<std::uint8_t> pixels;
  if (!device_->ReadImage(outputImage_, pixels)) return fail("the output image could not be read back");
  std::vector<std::uint8_t> rgb =
      ScreenshotRgb(pixels, outputImage_.format, outputImage_.width, outputImage_.height, *rect);
  if (rgb.empty()) return fail("the output image's format cannot be written");
  if (!background) return WriteScreenshot(path, rect->width, rect->height, rgb);
  screenshotWrites_.push_back(std::async(std::launch::async, [path, rect = *rect, rgb = std::move(rgb)] {
    return WriteScreenshot(path, rect.width, rect.height, rgb);
  }));
  return true;
}

bool Renderer::WaitForScreenshots() {
  bool all = true;
  for (std::future<bool>& f : screenshotWrites_) all = f.get() && all;
  screenshotWrites_.clear();
  return all;
}

void Renderer::MarkResizeIfChanged(int width, int height) {
  if (width == 0 || height == 0 || width != outputWidth_ || height != outputHeight_) resizePending_ = true;
}

bool Renderer::RemakeSwapchain() {
  int width = 0;
  int height = 0;
  sdl::GetWindowSizeInPixels(window_, width, height);
  if (width <= 0 || height <= 0) return true;  // minimised: nothing to draw on; ask again next frame
  if (!context_.CreateSwapchain(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), vsync_,
                                hdr_)) {
    LogError("renderer: the swapchain could not be made again at {}x{}", width, height);
    return false;
  }
  outputWidth_ = static_cast<int>(context_.swapchainExtent.width);
  outputHeight_ = static_cast<int>(context_.swapchainExtent.height);
  resizePending_ = false;
  LogInfo("renderer: swapchain made again at {}x{}", outputWidth_, outputHeight_);
  return true;
}

bool Renderer::PresentClearedFrame() {
  if (context_.swapchain == VK_NULL_HANDLE || frameCommands_ == VK_NULL_HANDLE) return false;
  VkDevice device = context_.device;
  // The one frame in flight must be done before its objects are used again.
  VkResult r = vkWaitForFences(device, 1, &frameDone_, VK_TRUE, UINT64_MAX);
  if (r != VK_SUCCESS) {
    context_.ReportDeviceLost(r, "frame fence");
    LogError("renderer: waiting for the last frame failed (VkResult {})", static_cast<int>(r));
    return false;
  }
  if (resizePending_) {
    if (!RemakeSwapchain()) return false;
    if (resizePending_) return true;
  }

  std::uint32_t index = 0;
  r = context_.AcquireNextImage(imageAcquired_, index);
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    resizePending_ = true;
    return true;
  }
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
    context_.ReportDeviceLost(r, "vkAcquireNextImageKHR");
    LogError("renderer: vkAcquireNextImageKHR failed (VkResult {})", static_cast<int>(r));
    return false;
  }
  if (r == VK_SUBOPTIMAL_KHR) resizePending_ = true;

  const VkImage image = context_.swapchainImages[index];
  vkResetCommandBuffer(frameCommands_, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(frameCommands_, &begin);
  Barrier(frameCommands_, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
          VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(frameCommands_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &kClearColour, 1, &range);
  if (imgui_.HasDrawData()) {
    // The developer overlay over the cleared picture.
    Barrier(frameCommands_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    if (!RecordImGui(context_.swapchainViews[index], context_.swapchainFormat, context_.swapchainExtent)) {
      LogError("renderer: the developer overlay could not be drawn; the frame goes on without it");
    }
    Barrier(frameCommands_, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
  } else {
    Barrier(frameCommands_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
  }
  vkEndCommandBuffer(frameCommands_);

  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  const VkSemaphore rendered = context_.presentSemaphores[index];
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &imageAcquired_;
  submit.pWaitDstStageMask = &waitStage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &frameCommands_;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &rendered;
  vkResetFences(device, 1, &frameDone_);
  r = vkQueueSubmit(context_.queue, 1, &submit, frameDone_);
  if (r != VK_SUCCESS) {
    context_.ReportDeviceLost(r, "frame submit");
    LogError("renderer: vkQueueSubmit failed (VkResult {})", static_cast<int>(r));
    return false;
  }

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &rendered;
  present.swapchainCount = 1;
  present.pSwapchains = &context_.swapchain;
  present.pImageIndices = &index;
  r = context_.QueuePresent(present, 0);
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
    resizePending_ = true;
  } else if (r != VK_SUCCESS) {
    context_.ReportDeviceLost(r, "vkQueuePresentKHR");
    LogError("renderer: vkQueuePresentKHR failed (VkResult {})", static_cast<int>(r));
    return false;
  }
  if (++framesPresented_ == 1) LogInfo("renderer: first frame presented ({}x{})", outputWidth_, outputHeight_);
  return true;
}

}  // namespace hv
