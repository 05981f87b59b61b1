// The output side's frame: waiting for a slot, acquiring the swapchain image,
// the submission, the present (with its slow-call log and timings), frame
// generation's presents and the screenshots still in flight. Start-up,
// shut-down, the output targets and the display changes are in renderer.cpp.
#include "render/output/renderer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/crash/fatal.h"
#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/vk/check.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"
#include "platform/sdl_display.h"
#include "platform/threads.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"
#include "render/output/screenshot.h"
#include "render/scene/layer_diagnostics.h"

namespace hv {
namespace {

constexpr std::uint32_t kColourAspect = VK_IMAGE_ASPECT_COLOR_BIT;

// One command buffer submitted with at most one semaphore to wait on and one
// to signal (a zero handle leaves that side out); `signalValue` is for a
// timeline semaphore (0 for a binary one).
VkResult SubmitOne(VkQueue queue, VkCommandBuffer cb, VkSemaphore wait, VkPipelineStageFlags2 waitStage,
                   VkSemaphore signal, std::uint64_t signalValue, VkFence fence) {
  VkSemaphoreSubmitInfo waitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  waitInfo.semaphore = wait;
  waitInfo.stageMask = waitStage;
  VkSemaphoreSubmitInfo signalInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signalInfo.semaphore = signal;
  signalInfo.value = signalValue;
  signalInfo.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkCommandBufferSubmitInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  buffer.commandBuffer = cb;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.waitSemaphoreInfoCount = wait != VK_NULL_HANDLE ? 1 : 0;
  submit.pWaitSemaphoreInfos = &waitInfo;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &buffer;
  submit.signalSemaphoreInfoCount = signal != VK_NULL_HANDLE ? 1 : 0;
  submit.pSignalSemaphoreInfos = &signalInfo;
  return vkQueueSubmit2(queue, 1, &submit, fence);
}

// The present of one swapchain image once `ready` is signalled; the info
// points at the three arguments, which must outlive the present.
VkPresentInfoKHR PresentOf(const VkSemaphore& ready, const VkSwapchainKHR& swapchain, const std::uint32_t& index) {
  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &ready;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain;
  present.pImageIndices = &index;
  return present;
}

}  // namespace

// ------------------------------------------------------------ the frame

namespace {

// The stages and accesses every transfer write or read of the frame's
// pictures uses; the acquired image's semaphore is waited on at them too.
constexpr VkPipelineStageFlags2 kPictureStages =
    VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;

void ImageLayout(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
  vk::CmdImageBarrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                      VK_ACCESS_2_MEMORY_WRITE_BIT, from, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                      VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, to, 1, 1);
}

// The acquired image's first use waits for the semaphore's stages only.
void AcquiredImageLayout(VkCommandBuffer cb, VkImage image, VkImageLayout to) {
  vk::CmdImageBarrier(cb, image, VK_IMAGE_ASPECT_COLOR_BIT, kPictureStages, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                      kPictureStages, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, to, 1, 1);
}

double Milliseconds(std::int64_t fromNs, std::int64_t toNs) { return static_cast<double>(toNs - fromNs) * 1e-6; }

}  // namespace

gpu::Rect2D LetterboxRect(std::uint32_t outputWidth, std::uint32_t outputHeight, std::uint32_t pictureWidth,
                          std::uint32_t pictureHeight) {
  if (pictureWidth == 0 || pictureHeight == 0) return {0, 0, outputWidth, outputHeight};
  const double scale = std::min(static_cast<double>(outputHeight) / pictureHeight,
                                static_cast<double>(outputWidth) / pictureWidth);
  const auto fittedH = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(scale * pictureHeight)));
  const auto fittedW = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(pictureWidth * scale)));
  const std::int32_t x = (static_cast<std::int32_t>(outputWidth) - static_cast<std::int32_t>(fittedW)) / 2;
  const std::int32_t y = (static_cast<std::int32_t>(outputHeight) - static_cast<std::int32_t>(fittedH)) / 2;
  return {std::max(x, 0), std::max(y, 0), fittedW, fittedH};
}

bool Renderer::StartImGui() {
  if (context_.device == VK_NULL_HANDLE) {
    LogError("imgui: no Vulkan device to draw the overlay with");
    return false;
  }
  const bool swapchain = context_.swapchain != VK_NULL_HANDLE;
  // The panels go on the composite target, whose format is the layer format.
  const std::uint32_t images = swapchain ? static_cast<std::uint32_t>(context_.swapchainImages.size()) : 2u;
  const std::uint32_t minImages = swapchain ? context_.swapchainImageCount : 2u;
  return imgui_.Start(context_, window, static_cast<VkFormat>(layerFormat), minImages, std::max(images, 2u));
}

bool Renderer::WaitForSlots() {
  VkFence fences[2];
  std::uint32_t count = 0;
  for (const FrameSlot& slot : slots) {
    // A stale slot's fence is never signalled (nothing was submitted with it).
    if (slot.frameFence != VK_NULL_HANDLE && !slot.syncStale) fences[count++] = slot.frameFence;
  }
  if (count == 0) return true;
  const VkResult r = vkWaitForFences(context_.device, count, fences, VK_TRUE, UINT64_MAX);
  if (r != VK_SUCCESS) {
    context_.ReportDeviceLost(r, "frame fence wait");
    LogError("renderer: waiting for the last frame failed ({})", vk::ResultName(r));
    return false;
  }
  return true;
}

bool Renderer::WaitIdleAfterFailedFrameWait(VkResult waited) {
  // A lost device ended the process in ReportDeviceLost: the wait failed
  // for another reason (out of memory), and the slot's last frame may still
  // be running.
  LogError("renderer: waiting for the slot's last frame failed ({}); the device is waited for",
           vk::ResultName(waited));
  ++counts.idleWaits;
  const VkResult idle = vkDeviceWaitIdle(context_.device);
  context_.ReportDeviceLost(idle, "device wait after a failed frame fence wait");
  if (idle == VK_SUCCESS) return true;
  LogError("renderer: the device wait failed too ({}); the frame is skipped", vk::ResultName(idle));
  return false;
}

std::int64_t Renderer::Now() const {
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Renderer::WaitIdle() {
  ++counts.idleWaits;
  if (device_ != nullptr) device_->WaitIdle();
}

void Renderer::WindowSize(int& width, int& height) const {
  width = height = 0;
  if (windowSizeInPixels) {
    windowSizeInPixels(width, height);
  } else if (window != nullptr) {
    sdl::GetWindowSizeInPixels(window, width, height);
  }
}

gpu::Extent2D Renderer::WantedTargetSize() const {
  if (renderSize[0] > 0 && renderSize[1] > 0) return {renderSize[0], renderSize[1]};
  return FrameOutputSize();
}

gpu::Extent2D Renderer::FrameOutputSize() const {
  if (window != nullptr && d3d12 != nullptr && d3d12WindowSize[0] > 0 && d3d12WindowSize[1] > 0) {
    return {static_cast<std::uint32_t>(d3d12WindowSize[0]), static_cast<std::uint32_t>(d3d12WindowSize[1])};
  }
  if (window != nullptr && context_.swapchain != VK_NULL_HANDLE) {
    return {context_.swapchainExtent.width, context_.swapchainExtent.height};
  }
  return {std::max(options.targetSize[0], 1u), std::max(options.targetSize[1], 1u)};
}

bool Renderer::RemakeTargets(gpu::Extent2D size) {
  DestroyOutputTargets();
  if (MakeOutputTargets(size.width, size.height)) return true;
  DestroyOutputTargets();
  return false;
}

void Renderer::ScheduleRetry() {
  remakeFailed = true;
  retryAt = Now() + 1'000'000'000;
}

bool Renderer::NewWindowSize(const std::array<std::int32_t, 2>& size,
                             const std::array<std::int32_t, 2>& madeSize) const {
  return size[0] >= 1 && size[1] >= 1 && size != madeSize && size != swapchainTriedSize;
}

bool Renderer::SwapchainTryDue(const std::array<std::int32_t, 2>& size,
                               const std::array<std::int32_t, 2>& madeSize) const {
  return NewWindowSize(size, madeSize) || Now() >= swapchainRetryAt;
}

void Renderer::NoteSwapchainTry(const std::array<std::int32_t, 2>& size) {
  swapchainRetryAt = Now() + 1'000'000'000;
  swapchainTriedSize = size;
}

bool Renderer::KeepTargetsInStep() {
  // A failed remake is tried again once its second has passed.
  if (remakeFailed && !remakePending) {
    if (Now() < retryAt) return false;
    WaitIdle();
    const gpu::Extent2D size = WantedTargetSize();
    if (!RemakeTargets(size)) {
      ScheduleRetry();
      return false;
    }
    remakeFailed = false;
    LogInfo("renderer: output targets made again at {}x{}", size.width, size.height);
  }
  // The render size the frame loop asks for; without one the targets
  // follow the window (or the options' size headless), so a photo-size
  // frame does not leave them at the photo's size. A window whose output is
  // made again this frame brings its targets with it.
  const bool sizeSet = renderSize[0] > 0 && renderSize[1] > 0;
  const bool testDue = TestRemakeDue();
  const gpu::Extent2D want = WantedTargetSize();
  const gpu::Format sceneFormat = hdrMode != 0 ? gpu::Format::R16G16B16A16_SFLOAT : gpu::Format::R8G8B8A8_UNORM;
  const bool differs = sceneColour.width != want.width || sceneColour.height != want.height ||
                       (pipelineMode == 0 && sceneColour.format != sceneFormat);
  const bool windowRemake = window != nullptr && remakePending;
  if (remakeFailed || !(sizeSet ? testDue || differs : differs && !windowRemake)) return true;
  WaitIdle();
  const std::uint64_t viewBefore = sceneColour.view;
  if (!RemakeTargets(want)) {
    ScheduleRetry();
    return false;
  }
  if (sizeSet) LogInfo("renderer: render size {}x{}", want.width, want.height);
  if (sizeSet && testDue) NoteTestRemake(viewBefore, sceneColour.view);
  return true;
}

bool Renderer::RemakeWindowOutput() {
  int width = 0;
  int height = 0;
  WindowSize(width, height);
  if (width <= 0 || height <= 0) return false;  // minimised: nothing to draw on
  // A swapchain the surface refused is asked for again a second later, not
  // at every frame: each try waits for the GPU and a refusal logs. A new
  // window size is tried at once.
  const std::array<std::int32_t, 2> size{width, height};
  if (!SwapchainTryDue(size, outputSize)) return false;
  NoteSwapchainTry(size);
  const std::int32_t previousMode = hdrMode;
  const VkFormat previousFormat = context_.swapchainFormat;
  WaitIdle();
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  bool made = MakeSwapchain(w, h, options.hdr);
  // A refusal goes to its handler (frame generation's), which decides what
  // comes next; without one the swapchain is tried once more in SDR, as at
  // start-up, so the window keeps being drawn.
  if (!made && options.hdr && !(context_.swapchainRefused && swapchainRefused)) {
    made = MakeSwapchain(w, h, false);
  }
  if (!made) {
    if (context_.swapchainRefused && swapchainRefused) swapchainRefused();
    return false;
  }
  // Made: a refusal's wait is over. What fails after this keeps its own
  // course (the pipeline the remake for the next frame, the targets their
  // retry), and the next remake asked for is not held back.
  swapchainRetryAt = 0;
  outputSize = {width, height};
  TakeSwapchainFormat();
  // The final composite's pipeline follows the swapchain's format. One that
  // could not be made on an earlier try is made now: the format then no
  // longer differs, and without it every frame would go out undrawn.
  if (context_.swapchainFormat != previousFormat) {
    LogInfo("renderer: output format {} (was {})", static_cast<int>(context_.swapchainFormat),
            static_cast<int>(previousFormat));
    if (compositePipelines[0] != 0) device_->DestroyPipeline(compositePipelines[0]);
    compositePipelines[0] = 0;
  }
  if (compositePipelines[0] == 0 && !MakeFullscreenPipeline(outputFormat, compositePipelines[0], "composite.frag")) {
    LogError("renderer: no composite pipeline for output format {}", static_cast<int>(outputFormat));
    return false;
  }
  if (hdrMode != previousMode) {
    LogInfo("display: output {} while running", hdrMode == 1 ? "HDR (scRGB)" : hdrMode == 2 ? "HDR (HDR10)" : "SDR");
  }
  if (!RemakeTargets(WantedTargetSize())) {
    ScheduleRetry();
    remakePending = false;
    return false;
  }
  // The overlay's Vulkan backend is told the new swapchain's minimum image
  // count (its draw buffers are then made again).
  if (imgui_.ready()) imgui_.SetMinImageCount(context_.swapchainImageCount);
  // Targets made here end the wait of an earlier remake that failed.
  remakeFailed = false;
  remakePending = false;
  return true;
}

bool Renderer::AcquireImage(bool keepSwapchain) {
  FrameSlot& slot = slots[slotIndex];
  const std::int64_t start = Now();
  ++counts.acquires;
  const VkResult r = acquireImage ? acquireImage(slot.imageAcquired, imageIndex)
                                  : context_.AcquireNextImage(slot.imageAcquired, imageIndex);
  const double ms = Milliseconds(start, Now());
  timings[2] += static_cast<float>(ms);
  LogSlowCall("swapchain acquire", r, ms);
  context_.ReportDeviceLost(r, "swapchain acquire");
  if (r == VK_SUCCESS) return true;
  if (r == VK_NOT_READY || r == VK_TIMEOUT) return false;
  if (r == VK_SUBOPTIMAL_KHR) {
    remakePending = true;
    return true;
  }
  if (keepSwapchain) {
    Fatal("DLSS Frame Generation could not safely change the swapchain, and the retained swapchain is no longer "
          "usable. Restart Halvane and try again.",
          window != nullptr, 3);
  }
  remakePending = true;
  return false;
}

bool Renderer::BeginFrame(bool toWindow) {
  if (frameOpen_) return true;
  sdrPicture = false;  // the frame's scene sets it again
  if (d3d12 != nullptr) return BeginFrameD3d12(toWindow);
  if (context_.device == VK_NULL_HANDLE || device_ == nullptr || slots[slotIndex].pool == VK_NULL_HANDLE) {
    LogError("renderer: no Vulkan device to render a frame with");
    return false;
  }
  FrameSlot& slot = slots[slotIndex];
  ++frameCount;
  context_.pipelineCacheSaver.Tick();

  // A slot whose fence and acquire semaphore could not be made again after
  // a refused submit: the fence would never signal and the semaphore is
  // still signalled. Its frames are skipped until they are made.
  if (slot.syncStale && !RemakeSlotSync(slot)) return false;

  // The slot's last frame must be done before its objects are used again.
  std::int64_t start = Now();
  const VkResult fence = waitFrameFence ? waitFrameFence(slot.frameFence)
                                        : vkWaitForFences(context_.device, 1, &slot.frameFence, VK_TRUE, UINT64_MAX);
  const double fenceMs = Milliseconds(start, Now());
  timings = {};
  timings[0] = static_cast<float>(fenceMs);
  LogSlowCall("frame fence wait", fence, fenceMs);
  context_.ReportDeviceLost(fence, "frame fence wait");
  if (fence != VK_SUCCESS && !WaitIdleAfterFailedFrameWait(fence)) return false;
  context_.RetireDeferred(false);

  // A window whose size changed since its output was made.
  if (window != nullptr && toWindow && !remakePending && outputSize[0] > 0) {
    int w = 0;
    int h = 0;
    WindowSize(w, h);
    if (w > 0 && h > 0 && (w != outputSize[0] || h != outputSize[1])) remakePending = true;
  }
  bool mayRemake = true;
  if (toWindow && window != nullptr && frameStartAction) {
    const FrameStartAction action = frameStartAction(remakePending);
    if (action == FrameStartAction::KeepSwapchain) mayRemake = false;
    if (action == FrameStartAction::RemakeSwapchain) remakePending = true;
  }

  start = Now();
  streamline::BeginFrame();
  timings[1] = static_cast<float>(Milliseconds(start, Now()));
  grain[0] = 0.0f;

  if (!KeepTargetsInStep()) return false;
  presentThisFrame = window != nullptr && toWindow;
  if (presentThisFrame && mayRemake && remakePending && !RemakeWindowOutput()) return false;
  if (sceneColour.Empty()) return false;
  if (presentThisFrame && !AcquireImage(!mayRemake)) return false;

  // The frame's commands. The fence is reset only once they began, so a
  // frame given up before leaves it signalled.
  vkResetCommandPool(context_.device, slot.pool, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  const VkResult began = beginCommands ? beginCommands(slot.commands[0]) : vkBeginCommandBuffer(slot.commands[0], &begin);
  if (began != VK_SUCCESS) {
    LogError("renderer: the frame's command buffer could not begin ({})", vk::ResultName(began));
    if (presentThisFrame) {
      // The acquired image goes back with the swapchain, made again next frame.
      const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
      VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
      submit.waitSemaphoreCount = 1;
      submit.pWaitSemaphores = &slot.imageAcquired;
      submit.pWaitDstStageMask = &stage;
      vkResetFences(context_.device, 1, &slot.frameFence);
      ++counts.submissions;
      const VkResult r = SubmitToQueue(submit, slot.frameFence);
      context_.ReportDeviceLost(r, "frame submit");
      if (r != VK_SUCCESS) {
        LogError("renderer: the given-up frame could not be submitted ({})", vk::ResultName(r));
        RemakeSlotSync(slot);
      }
      remakePending = true;
    }
    return false;
  }
  vkResetFences(context_.device, 1, &slot.frameFence);
  if (slot.generatedPending) {
    start = Now();
    const VkResult r = vkWaitForFences(context_.device, 1, &slot.generatedFence, VK_TRUE, UINT64_MAX);
    timings[0] += static_cast<float>(Milliseconds(start, Now()));
    context_.ReportDeviceLost(r, "generated frame fence wait");
    slot.generatedPending = false;
  }
  vkResetFences(context_.device, 1, &slot.generatedFence);
  if (diagnostics != nullptr) diagnostics->FrameBegins(context_, slotIndex);

  frameCommands = slot.commands[0];
  activeList = &frameList_.emplace(frameCommands);
  generatedAcquired = false;
  upscaleWaitSemaphore = VK_NULL_HANDLE;
  upscaleWaitValue = 0;
  splitSubmitted = -1;
  frameOpen_ = true;
  PrepareMetalfxFrame();

  // The scene's colour starts each frame opaque black.
  const gpu::ImageTransition toAttachment{&sceneColour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  activeList->TransitionImages(std::span(&toAttachment, 1));
  const gpu::PassColorTarget clear{&sceneColour, gpu::kLoadOpClear, {{0.0f, 0.0f, 0.0f, 1.0f}}};
  activeList->BeginPass({0, 0, sceneColour.width, sceneColour.height}, std::span(&clear, 1), nullptr, false,
                        gpu::kLoadOpLoad);
  activeList->EndRendering();
  streamline::SetMarker(1);
  streamline::SetMarker(2);
  return true;
}

void Renderer::PrepareMetalfxFrame() {
  // Only MetalFX frame generation fills these hooks, and no backend of this
  // system is MetalFX: everything below stays unused here.
  if (!presentThisFrame || !(metalfxGeneratedImage || metalfxWait)) return;
  if (renderedDrawable.Empty()) {
    gpu::ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(context_.swapchainFormat);
    desc.width = context_.swapchainExtent.width;
    desc.height = context_.swapchainExtent.height;
    desc.usage = gpu::kUsageTransferSrc | gpu::kUsageColorAttachment;
    desc.aspectMask = kColourAspect;
    device_->CreateImage(desc, renderedDrawable);
    return;
  }
  FrameSlot& slot = slots[slotIndex];
  const VkResult r = acquireImage ? acquireImage(slot.generatedImageAcquired, generatedImageIndex)
                                  : context_.AcquireNextImage(slot.generatedImageAcquired, generatedImageIndex);
  if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) {
    generatedAcquired = true;
  } else if (r != VK_NOT_READY && r != VK_TIMEOUT) {
    context_.ReportDeviceLost(r, "generated frame acquire");
    remakePending = true;
  }
}

VkResult Renderer::SubmitToQueue(const VkSubmitInfo& submit, VkFence fence) {
  return queueSubmit ? queueSubmit(submit, fence) : vkQueueSubmit(context_.queue, 1, &submit, fence);
}

bool Renderer::RemakeSlotSync(FrameSlot& slot) {
  // A slot that stays stale over several frames logs its failure once.
  const bool first = !slot.syncStale;
  slot.syncStale = true;
  const VkResult idle = vkDeviceWaitIdle(context_.device);
  context_.ReportDeviceLost(idle, "device wait after a failed submit");
  if (idle != VK_SUCCESS) {
    if (first) {
      LogError("renderer: the device wait after a failed submit failed ({}); the slot's frames are skipped until "
               "it succeeds",
               vk::ResultName(idle));
    }
    return false;
  }
  // The old objects go only once both new ones exist: the slot never holds
  // a null handle, and the device is idle, so neither is in use.
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkFence fence = VK_NULL_HANDLE;
  const VkResult fenceMade =
      createFrameFence ? createFrameFence(fence) : vkCreateFence(context_.device, &fenceInfo, nullptr, &fence);
  VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  VkSemaphore semaphore = VK_NULL_HANDLE;
  const VkResult semaphoreMade =
      fenceMade == VK_SUCCESS ? vkCreateSemaphore(context_.device, &semaphoreInfo, nullptr, &semaphore) : fenceMade;
  if (semaphoreMade != VK_SUCCESS) {
    if (fenceMade == VK_SUCCESS) vkDestroyFence(context_.device, fence, nullptr);
    if (first) {
      LogError("renderer: the {} could not be made again ({}); the slot's frames are skipped until it is",
               fenceMade != VK_SUCCESS ? "frame fence" : "acquire semaphore", vk::ResultName(semaphoreMade));
    }
    return false;
  }
  vkDestroyFence(context_.device, slot.frameFence, nullptr);
  vkDestroySemaphore(context_.device, slot.imageAcquired, nullptr);
  slot.frameFence = fence;
  slot.imageAcquired = semaphore;
  slot.syncStale = false;
  return true;
}

void Renderer::ForgetUnsubmittedComposite() {
  // The records moved on as the composite was recorded, but the images are
  // still as an earlier frame (or none) left them. An undefined old layout
  // is right whatever they hold; the UI layer is cleared again and the
  // capture holds no frame a screenshot could read.
  sceneColour.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  compositeLayout_ = uiLayerLayout_ = captureLayout_ = VK_IMAGE_LAYOUT_UNDEFINED;
  uiLayerCleared = false;
  uiLayerHasContent = false;
  captureValid = false;
}

bool Renderer::SubmitFrame(const VkSemaphoreSubmitInfo* metalfx) {
  // The first form of vkQueueSubmit: Mesa 22.3's software driver stalls
  // for good in the X11 present of an image whose semaphore a
  // vkQueueSubmit2 signalled.
  FrameSlot& slot = slots[slotIndex];
  std::array<VkSemaphore, 2> waits{};
  std::array<VkPipelineStageFlags, 2> stages{};
  std::array<std::uint64_t, 2> waitValues{};
  std::uint32_t waitCount = 0;
  VkSemaphore signal = VK_NULL_HANDLE;
  if (presentThisFrame && !generatedAcquired) {
    waits[waitCount] = slot.imageAcquired;
    stages[waitCount++] = frameCommands != VK_NULL_HANDLE
                              ? VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT
                              : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    if (frameCommands != VK_NULL_HANDLE) signal = context_.presentSemaphores[imageIndex];
  }
  if (metalfx != nullptr) {
    waits[waitCount] = metalfx->semaphore;
    waitValues[waitCount] = metalfx->value;
    stages[waitCount++] = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  }
  VkTimelineSemaphoreSubmitInfo values{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  values.waitSemaphoreValueCount = waitCount;
  values.pWaitSemaphoreValues = waitValues.data();
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  if (metalfx != nullptr) submit.pNext = &values;
  submit.waitSemaphoreCount = waitCount;
  submit.pWaitSemaphores = waits.data();
  submit.pWaitDstStageMask = stages.data();
  submit.commandBufferCount = frameCommands != VK_NULL_HANDLE ? 1 : 0;
  submit.pCommandBuffers = &frameCommands;
  submit.signalSemaphoreCount = signal != VK_NULL_HANDLE ? 1 : 0;
  submit.pSignalSemaphores = &signal;
  ++counts.submissions;
  const VkResult r = SubmitToQueue(submit, generatedAcquired ? VK_NULL_HANDLE : slot.frameFence);
  context_.ReportDeviceLost(r, "frame submit");
  if (r == VK_SUCCESS) return true;
  LogError("renderer: the frame could not be submitted ({})", vk::ResultName(r));
  RemakeSlotSync(slot);
  return false;
}

void Renderer::EndFrame(bool withPanels) {
  if (!frameOpen_) return;
  if (d3d12 != nullptr) {
    EndFrameD3d12(withPanels);
    return;
  }
  const std::int64_t start = Now();
  // A split whose resume buffer did not begin left nothing open: the frame
  // records nothing more, and only its fence is signalled (the acquired
  // image goes back with the swapchain, which is made again).
  const bool composited = frameCommands != VK_NULL_HANDLE;
  if (composited) {
    RecordComposite(*activeList, withPanels);
    const VkResult ended = vkEndCommandBuffer(frameCommands);
    if (ended != VK_SUCCESS) {
      LogError("renderer: the frame's commands could not be ended ({})", vk::ResultName(ended));
      frameCommands = VK_NULL_HANDLE;
    }
  }
  const bool recorded = frameCommands != VK_NULL_HANDLE;
  if (upscaleWaitSemaphore != VK_NULL_HANDLE) {
    ++counts.cpuWaits;
    VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    info.semaphoreCount = 1;
    info.pSemaphores = &upscaleWaitSemaphore;
    info.pValues = &upscaleWaitValue;
    context_.ReportDeviceLost(vkWaitSemaphores(context_.device, &info, UINT64_MAX), "MetalFX upscale wait");
    upscaleWaitSemaphore = VK_NULL_HANDLE;
    upscaleWaitValue = 0;
  }
  VkSemaphoreSubmitInfo metalfx{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  bool metalfxReady = false;
  if (presentThisFrame && generatedAcquired && metalfxWait) {
    metalfxReady = metalfxWait(metalfx.semaphore, metalfx.value);
    metalfx.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  }
  timings[3] = static_cast<float>(Milliseconds(start, Now()));
  const std::int64_t submitStart = Now();
  // A frame that did not go in is not presented: nothing would signal the
  // present's semaphore. Its image goes back with the swapchain, made again.
  const bool submitted = SubmitFrame(metalfxReady ? &metalfx : nullptr);
  if (composited && !(recorded && submitted)) {
    ForgetUnsubmittedComposite();
    if (diagnostics != nullptr) diagnostics->FrameNotSubmitted(slotIndex, false);
  }
  const bool sceneWentIn = splitSubmitted >= 0 ? splitSubmitted == 1 : recorded && submitted;
  if (!sceneWentIn && frameDropped) frameDropped(slotIndex);
  if (submitted && presentThisFrame && generatedAcquired) {
    vk::Image generated;
    if (metalfxReady && metalfxGeneratedImage) generated = metalfxGeneratedImage();
    PresentGeneratedFrame(slotIndex, metalfxReady && generated.image != VK_NULL_HANDLE ? &generated : nullptr,
                          withPanels);
    CopyRenderedDrawable(slotIndex);
  }
  streamline::SetMarker(3);
  timings[4] = static_cast<float>(Milliseconds(submitStart, Now()));

  if (presentThisFrame && recorded && submitted) {
    const std::int64_t presentStart = Now();
    VkPresentInfoKHR present = PresentOf(context_.presentSemaphores[imageIndex], context_.swapchain, imageIndex);
    streamline::SetMarker(4);
    const VkResult r = QueuePresent(present, "rendered");
    streamline::SetMarker(5);
    PresentAnswered(r, "present");
    timings[5] = static_cast<float>(Milliseconds(presentStart, Now()));
  } else if (presentThisFrame) {
    remakePending = true;
  }
  frameList_.reset();
  activeList = nullptr;
  frameCommands = VK_NULL_HANDLE;
  frameOpen_ = false;
  frameRendered_ = frameRendered_ || recorded;
  lastFrameSubmitted = recorded && submitted;
  slotIndex ^= 1u;
}

VkResult Renderer::QueuePresent(const VkPresentInfoKHR& info, std::string_view kind) {
  ++counts.presents;
  const auto present = [&](std::uint32_t id) {
    return presentImage ? presentImage(info, id) : context_.QueuePresent(info, id);
  };
  VkResult r = VK_SUCCESS;
  if (diagnostics == nullptr) {
    r = present(0);
  } else {
    ++presentCount;
    // The log's clock, which the diagnostics' sample rows carry too.
    const double seconds = LogSeconds();
    r = present(presentCount);
    const std::uint32_t index = info.pImageIndices != nullptr ? info.pImageIndices[0] : 0;
    diagnostics->Presented(context_, presentCount, index, kind, seconds, r);
    if (presentCount % 8 == 0) CollectPresentTimings();
  }
  if (kind == "rendered" && (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) && ++framesPresented_ == 1) {
    LogInfo("renderer: first frame presented ({}x{})", context_.swapchainExtent.width,
            context_.swapchainExtent.height);
  }
  return r;
}

void Renderer::PresentAnswered(VkResult r, std::string_view place) {
  context_.ReportDeviceLost(r, place);
  if (r == VK_SUCCESS) return;
  // Any other refusal (out of memory) enqueued nothing: the image stays
  // acquired and its semaphore signalled. They go back with the swapchain,
  // made again next frame; held on, they would leave later acquires
  // waiting for images only the game could give back.
  if (r != VK_SUBOPTIMAL_KHR && r != VK_ERROR_OUT_OF_DATE_KHR) {
    LogError("renderer: the {} failed ({}); the swapchain is made again next frame", place, vk::ResultName(r));
  }
  remakePending = true;
}

void Renderer::CollectPresentTimings() {
  ++counts.timingReads;
  // A swapchain made through frame generation's hooks is not the driver's
  // (one hands out its own object as the handle), and its presents carry no
  // timing: the driver is not asked about it.
  if (!context_.presentTiming || context_.swapchain == VK_NULL_HANDLE || context_.activeSwapchainHooks != nullptr ||
      diagnostics == nullptr || !context_.displayTimingExt || vkGetPastPresentationTimingGOOGLE == nullptr) {
    return;
  }
  std::array<VkPastPresentationTimingGOOGLE, 32> past{};
  std::uint32_t count = static_cast<std::uint32_t>(past.size());
  const VkResult r = vkGetPastPresentationTimingGOOGLE(context_.device, context_.swapchain, &count, past.data());
  if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || count == 0) return;
  for (std::uint32_t i = 0; i < count && i < past.size(); ++i) diagnostics->PastPresentation(context_, past[i]);
}

void Renderer::LogSlowCall(std::string_view call, VkResult result, double milliseconds) {
  const bool lost = result == VK_ERROR_DEVICE_LOST;
  if (!lost && milliseconds < 1000.0) return;
  if (!lost) {
    if (slowCallLogs >= 20) return;
    ++slowCallLogs;
  }
  const std::uint64_t flags = window != nullptr ? sdl::GetWindowFlags(window) : 0;
  LogWarn("renderer: {} returned {} after {:.3f} s (window flags {:#x}, frame {})", call, vk::ResultName(result),
          milliseconds / 1000.0, flags, frameCount);
}

bool Renderer::SplitForUpscale(VkSemaphore signal, std::uint64_t signalValue, VkSemaphore wait,
                               std::uint64_t waitValue) {
  FrameSlot& slot = slots[slotIndex];
  if (frameCommands == VK_NULL_HANDLE || upscaleWaitSemaphore != VK_NULL_HANDLE || signal == VK_NULL_HANDLE ||
      signalValue == 0 || wait == VK_NULL_HANDLE || waitValue == 0 || frameCommands != slot.commands[0]) {
    return false;
  }
  const VkResult ended = vkEndCommandBuffer(frameCommands);
  if (ended != VK_SUCCESS) {
    LogError("renderer: the upscale split could not end the frame's command buffer ({})", vk::ResultName(ended));
    return false;
  }
  ++counts.submissions;
  const VkResult submitted =
      SubmitOne(context_.queue, frameCommands, VK_NULL_HANDLE, 0, signal, signalValue, VK_NULL_HANDLE);
  context_.ReportDeviceLost(submitted, "upscale split submit");
  splitSubmitted = submitted == VK_SUCCESS ? 1 : 0;

  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  const VkResult began = beginCommands ? beginCommands(slot.commands[1]) : vkBeginCommandBuffer(slot.commands[1], &begin);
  if (began != VK_SUCCESS) {
    LogError("renderer: the upscale split could not begin the resume command buffer ({})", vk::ResultName(began));
    frameList_.reset();
    activeList = nullptr;
    frameCommands = VK_NULL_HANDLE;
    return false;
  }
  frameCommands = slot.commands[1];
  activeList = &frameList_.emplace(frameCommands);
  upscaleWaitSemaphore = wait;
  upscaleWaitValue = waitValue;
  return true;
}

void Renderer::PresentGeneratedFrame(std::uint32_t slotNumber, const vk::Image* generated, bool withPanels) {
  // MetalFX frame generation's present, which no backend of this system
  // runs: the rendered frame is shown again ("repeat") in the generated slot.
  (void)withPanels;
  FrameSlot& slot = slots[slotNumber];
  if (generatedImageIndex >= context_.swapchainImages.size()) {
    generatedAcquired = false;
    return;
  }
  VkCommandBuffer cb = slot.commands[2];
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkBeginCommandBuffer(cb, &begin) != VK_SUCCESS) {
    generatedAcquired = false;
    return;
  }
  const VkImage target = context_.swapchainImages[generatedImageIndex];
  AcquiredImageLayout(cb, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkImage drawable = gpu::vk::ToVk<VkImage>(renderedDrawable.image);
  const VkExtent2D size = context_.swapchainExtent;
  if (drawable != VK_NULL_HANDLE) {
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = copy.srcSubresource;
    copy.extent = {size.width, size.height, 1};
    vkCmdCopyImage(cb, drawable, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &copy);
  }
  if (diagnostics != nullptr) {
    diagnostics->DrawableRecorded(context_, cb, target, context_.swapchainFormat, size, slotNumber, true,
                                  generated != nullptr ? "generated" : "repeat", VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  }
  ImageLayout(cb, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<VkImageLayout>(PresentLayout()));
  const VkResult ended = vkEndCommandBuffer(cb);
  if (ended != VK_SUCCESS) {
    LogError("renderer: the generated frame's composite failed ({})", vk::ResultName(ended));
    if (diagnostics != nullptr) diagnostics->FrameNotSubmitted(slotNumber, true);
    generatedAcquired = false;
    return;
  }
  ++counts.submissions;
  context_.ReportDeviceLost(SubmitOne(context_.queue, cb, slot.generatedImageAcquired, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                      context_.presentSemaphores[generatedImageIndex], 0, slot.generatedFence),
                            "generated frame submit");
  slot.generatedPending = true;
  VkPresentInfoKHR present =
      PresentOf(context_.presentSemaphores[generatedImageIndex], context_.swapchain, generatedImageIndex);
  const VkResult r = QueuePresent(present, generated != nullptr ? "generated" : "repeat");
  PresentAnswered(r, "generated frame present");
}

void Renderer::CopyRenderedDrawable(std::uint32_t slotNumber) {
  FrameSlot& slot = slots[slotNumber];
  VkCommandBuffer cb = slot.commands[3];
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkBeginCommandBuffer(cb, &begin) != VK_SUCCESS) Fatal("Cannot begin the rendered frame copy.", window != nullptr, 3);
  const VkImage target = context_.swapchainImages[imageIndex];
  AcquiredImageLayout(cb, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkImageCopy copy{};
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.dstSubresource = copy.srcSubresource;
  copy.extent = {renderedDrawable.width, renderedDrawable.height, 1};
  vkCmdCopyImage(cb, gpu::vk::ToVk<VkImage>(renderedDrawable.image), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  if (diagnostics != nullptr) {
    diagnostics->DrawableRecorded(context_, cb, target, context_.swapchainFormat, context_.swapchainExtent,
                                  slotNumber, false, "rendered", VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  }
  ImageLayout(cb, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<VkImageLayout>(PresentLayout()));
  if (vkEndCommandBuffer(cb) != VK_SUCCESS) Fatal("Cannot finish the rendered frame copy.", window != nullptr, 3);
  ++counts.submissions;
  const VkResult r = SubmitOne(context_.queue, cb, slot.imageAcquired, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                               context_.presentSemaphores[imageIndex], 0, slot.frameFence);
  context_.ReportDeviceLost(r, "rendered drawable copy");
  if (r != VK_SUCCESS) Fatal("Cannot submit the rendered frame copy.", window != nullptr, 3);
}

bool Renderer::SaveScreenshot(const std::filesystem::path& path, const glm::vec4& crop, bool background,
                              bool hdrCopy) {
  const auto fail = [&](const char* why) {
    LogError("screenshot {} not written: {}", path.string(), why);
    return false;
  };
  if (device_ == nullptr || captureImage.Empty()) return fail("no capture image");
  if (!captureValid) return fail("no frame rendered yet");
  if (frameOpen_) return fail("a frame is still being recorded");
  WaitIdle();
  const std::optional<gpu::Rect2D> rect = CropPixels(crop, captureImage.width, captureImage.height);
  if (!rect) return fail("crop is empty");

  // The cropped pixels of the capture image, in its transfer-source layout.
  const std::uint32_t format = static_cast<std::uint32_t>(captureImage.format);
  const std::uint64_t size = std::uint64_t{rect->width} * rect->height * CaptureBytesPerPixel(format);
  gpu::BufferDesc desc;
  desc.size = size;
  desc.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  desc.readback = true;
  desc.name = "screenshot readback";
  gpu::BufferResource buffer;
  if (!device_->CreateBuffer(desc, buffer)) return false;
  gpu::BufferImageCopy region;
  region.subresource = {kColourAspect, 0, 0, 1};
  region.imageOffset = {rect->x, rect->y, 0};
  region.imageExtent = {rect->width, rect->height, 1};
  const gpu::SubmitOutcome copied = device_->SubmitWithOutcome([&](gpu::CommandList& list) {
    list.CopyImageToBuffer(captureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, std::span(&region, 1));
    // The host reads the copy once the fence has signalled.
    list.MemoryBarrier(VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
  });
  if (copied == gpu::SubmitOutcome::Unknown) {
    // The copy may still write into the buffer: it is never freed rather
    // than freed under the GPU's writes.
    return fail("the copy of the frame may still run, its readback buffer is never freed");
  }
  if (copied != gpu::SubmitOutcome::Done) {
    // The readback buffer holds nothing of the frame: writing it would save
    // a black or random picture as if it were the screenshot.
    device_->DestroyBuffer(buffer);
    return fail("the copy of the frame did not run");
  }
  device_->InvalidateBuffer(buffer, 0, size);
  if (buffer.mapped == nullptr) {
    device_->DestroyBuffer(buffer);
    return fail("readback buffer is not mapped");
  }
  const float white = uiWhiteNits > 0.0f ? uiWhiteNits : context_.paperWhiteNits;
  const bool dump = Env("HV_HDR_DUMP") != nullptr;
  const std::uint32_t w = rect->width;
  const std::uint32_t h = rect->height;
  if (!background) {
    const bool written =
        WriteScreenshot(path, static_cast<const std::uint8_t*>(buffer.mapped), format, w, h, white, hdrCopy, dump);
    device_->DestroyBuffer(buffer);
    return written;
  }
  const auto* mapped = static_cast<const std::uint8_t*>(buffer.mapped);
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(mapped, mapped + size);
  device_->DestroyBuffer(buffer);
  // Finished writes leave the list (each has logged its outcome); at most
  // 24 stay pending, the oldest waited for first.
  std::erase_if(pendingScreenshots_, [](const std::future<bool>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (pendingScreenshots_.size() >= kMaxPendingScreenshots) {
    pendingScreenshots_.front().get();
    pendingScreenshots_.erase(pendingScreenshots_.begin());
  }
  auto writer = screenshotWriter;
  std::function<bool()> write = [writer, path, pixels, format, w, h, white, hdrCopy, dump] {
    return writer ? writer(path, pixels->data(), format, w, h, white, hdrCopy, dump)
                  : WriteScreenshot(path, pixels->data(), format, w, h, white, hdrCopy, dump);
  };
  std::future<bool> started;
  try {
    started = screenshotWriteStart ? screenshotWriteStart(write) : StartAsync(write);
  } catch (const std::exception& e) {
    // Too many threads or too little memory: the shot is written here, at
    // the cost of one slow frame, rather than lost.
    LogWarn("screenshot {}: written on the frame's thread: its writer thread cannot start ({})", path.string(),
            e.what());
    return write();
  }
  pendingScreenshots_.push_back(std::move(started));
  return true;
}

std::size_t Renderer::unfinishedScreenshots() const {
  return static_cast<std::size_t>(std::count_if(pendingScreenshots_.begin(), pendingScreenshots_.end(), [](const auto& f) {
    return f.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  }));
}

bool Renderer::WaitForScreenshots() {
  bool all = true;
  for (std::future<bool>& f : pendingScreenshots_) all = f.get() && all;
  pendingScreenshots_.clear();
  return all;
}

}  // namespace hv
