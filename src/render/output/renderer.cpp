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

// The swapchain formats a windowed screenshot can be read back from.
bool HasReadbackPath(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    case VK_FORMAT_R16G16B16A16_SFLOAT:
      return true;
    default:
      return false;
  }
}

gpu::Format HeadlessFormatOf(std::int32_t hdrMode) {
  return hdrMode == 1   ? gpu::Format::R16G16B16A16_SFLOAT
         : hdrMode == 2 ? gpu::Format::A2B10G10R10_UNORM_PACK32
                        : gpu::Format::R8G8B8A8_UNORM;
}

const char* HdrModeName(std::int32_t mode) { return mode == 1 ? "scRGB" : mode == 2 ? "HDR10" : "SDR"; }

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

HeadlessOutput HeadlessOutputFrom(const char* value) {
  HeadlessOutput out;
  if (value == nullptr) return out;
  if (std::strcmp(value, "scrgb") == 0) out.hdrMode = 1;
  if (std::strcmp(value, "hdr10") == 0) out.hdrMode = 2;
  out.format = HeadlessFormatOf(out.hdrMode);
  return out;
}

float OutputBrightnessFrom(const char* value) {
  if (value == nullptr) return 0.0f;
  float out = 0.0f;
  const char* end = value + std::strlen(value);
  const auto [ptr, ec] = std::from_chars(value, end, out);
  (void)ptr;
  return ec == std::errc{} ? out : 0.0f;
}

TestRemakeSchedule::TestRemakeSchedule(const char* value) {
  if (value == nullptr) return;
  if (std::strcmp(value, "aba") == 0) {
    alternating_ = true;
    return;
  }
  const char* p = value;
  while (*p >= '0' && *p <= '9') {
    std::uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
      n = n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                       : n * 10 + digit;
    }
    frames_.push_back(n);
    if (*p == ',') ++p;
  }
}

bool TestRemakeSchedule::Due() {
  const std::uint64_t n = counter_++;
  if (alternating_) return n % 2 == 1 && n >= 59 && n <= 1998 && !sameView_;
  return std::find(frames_.begin(), frames_.end(), n + 1) != frames_.end();
}

Renderer::Renderer() = default;

Renderer::~Renderer() { Shutdown(); }

const char* Renderer::Env(const char* name) const {
  return environment ? environment(name) : std::getenv(name);
}

void Renderer::TakeOptions(SDL_Window* windowIn, const RendererOptions& opts) {
  options = opts;
  pipelineMode = 0;
  LogInfo("renderer: {} pipeline", "original");
  context_.presentTiming = diagnostics != nullptr;

  const char* brightnessText = Env("HV_OUTPUT_BRIGHTNESS");
  brightnessOverride = brightnessText != nullptr ? OutputBrightnessFrom(brightnessText) : 0.0f;

  context_.pipelineCacheFolder = options.pipelineCachePath;
  paperWhiteNits = static_cast<float>(std::clamp(options.paperWhite, 80, 500));
  context_.paperWhiteNits = paperWhiteNits;
  context_.hdrPeakSetting = static_cast<std::int32_t>(std::min<std::uint32_t>(options.peak, 1000000));
  uiWhiteNits = options.uiWhite < 1 ? 0.0f : static_cast<float>(std::clamp(options.uiWhite, 80, 500));
  reach = static_cast<float>(std::clamp<std::uint32_t>(options.reach, 100, 300)) / 100.0f;
  hdrGrade = options.hdrGrade;
  sdrEotf = std::clamp(options.hdrSdrEotf, 0, 2);
  colourGrade = options.colourGrade;
  hdrUiBrightness = options.hdrUiBrightness;

  window = options.headless ? nullptr : windowIn;
}

bool Renderer::Init(SDL_Window* windowIn, const RendererOptions& opts) {
  Shutdown();
  initialised_ = true;
  TakeOptions(windowIn, opts);
  if (options.api == 1) return InitD3d12();
  if (!options.headless && window == nullptr) {
    LogError("renderer: a run with a window was started without one");
    return false;
  }

  if (!context_.Create(window, options.validation, !options.headless && options.hdr)) {
    LogError("renderer: the Vulkan device could not be set up");
    return false;
  }
  ownedDevice_ = std::make_unique<gpu::vk::Device>(context_);
  device_ = ownedDevice_.get();

  std::uint32_t width = options.targetSize[0];
  std::uint32_t height = options.targetSize[1];
  if (window == nullptr) {
    const HeadlessOutput headless = HeadlessOutputFrom(Env("HV_HDR_HEADLESS"));
    outputFormat = headless.format;
    hdrMode = headless.hdrMode;
  } else {
    int w = 0;
    int h = 0;
    sdl::GetWindowSizeInPixels(window, w, h);
    const std::uint32_t sw = static_cast<std::uint32_t>(std::max(w, 1));
    const std::uint32_t sh = static_cast<std::uint32_t>(std::max(h, 1));
    bool made = MakeSwapchain(sw, sh, options.hdr);
    if (!made && options.hdr) {
      LogWarn("vulkan: the HDR swapchain was refused, SDR is used");
      made = MakeSwapchain(sw, sh, false);
    }
    // The last try: DLSS Frame Generation's swapchain hooks may be what the
    // window system refused. Without them loaded the start fails here.
    if (!made) {
      const bool unloaded = unloadFrameGeneration ? unloadFrameGeneration() : streamline::UnloadFrameGeneration();
      if (!unloaded) return false;
      LogError("frame generation: DLSS Frame Generation refused the swapchain, turned off for this run");
      UpscaleHost::Instance().SetDlssFrameGenerationFailed(true);
      if (!MakeSwapchain(sw, sh, options.hdr)) return false;
    }
    TakeSwapchainFormat();
    width = context_.swapchainExtent.width;
    height = context_.swapchainExtent.height;
  }
  outputWidth_ = static_cast<int>(width);
  outputHeight_ = static_cast<int>(height);
  layerFormat = gpu::Format::R16G16B16A16_SFLOAT;

  if (!MakeFrameSlots()) {
    LogError("renderer: the frame slots could not be made");
    return false;
  }
  if (!MakeSamplers()) return false;
  if (!MakeOutputTargets(width, height)) {
    DestroyOutputTargets();
    return false;
  }
  if (!MakeCompositePipelines(outputFormat)) return false;
  if (window == nullptr) {
    LogInfo("renderer: Vulkan device ready, no window (headless), {}x{} {}", width, height, HdrModeName(hdrMode));
    return true;
  }
  LogInfo("renderer: Vulkan device ready, swapchain {}x{} with {} images, {}", width, height,
          context_.swapchainImages.size(), HdrModeName(hdrMode));
  // The developer panels go on the composite target, whose format is the
  // layer format.
  return imgui_.Start(context_, window, static_cast<VkFormat>(layerFormat), 2,
                      static_cast<std::uint32_t>(std::max<std::size_t>(context_.swapchainImages.size(), 2)));
}

bool Renderer::InitOnDevice(std::unique_ptr<gpu::Device> device, const RendererOptions& opts) {
  Shutdown();
  initialised_ = true;
  RendererOptions headless = opts;
  headless.api = 0;
  headless.headless = true;
  TakeOptions(nullptr, headless);
  ownedDevice_ = std::move(device);
  device_ = ownedDevice_.get();
  if (device_ == nullptr) return false;
  const HeadlessOutput output = HeadlessOutputFrom(Env("HV_HDR_HEADLESS"));
  outputFormat = output.format;
  hdrMode = output.hdrMode;
  layerFormat = gpu::Format::R16G16B16A16_SFLOAT;
  outputWidth_ = static_cast<int>(options.targetSize[0]);
  outputHeight_ = static_cast<int>(options.targetSize[1]);
  if (!MakeSamplers()) return false;
  if (!MakeOutputTargets(options.targetSize[0], options.targetSize[1])) {
    DestroyOutputTargets();
    return false;
  }
  return MakeCompositePipelines(outputFormat);
}

bool Renderer::InitD3d12() {
  if (!options.makeD3d12Device) {
    LogError("renderer: DirectX 12 asked for, but this executable cannot make its device");
    return false;
  }
  std::string error;
  std::unique_ptr<gpu::d3d12::D3D12Device> made = options.makeD3d12Device(error);
  if (made == nullptr) {
    LogError("renderer: no DirectX 12 device: {}", error);
    return false;
  }
  d3d12Device_ = std::move(made);
  d3d12 = d3d12Device_.get();
  LogInfo("renderer: DirectX 12 on {} ({})", d3d12->Capabilities()->adapterName, d3d12->RuntimeDescription());
  outputFormat = gpu::Format::R8G8B8A8_UNORM;
  layerFormat = gpu::Format::R16G16B16A16_SFLOAT;
  hdrMode = 0;
  if (window == nullptr) {
    const HeadlessOutput headless = HeadlessOutputFrom(Env("HV_HDR_HEADLESS"));
    outputFormat = headless.format;
    hdrMode = headless.hdrMode;
  }
  // The DirectX 12 swapchain, targets and overlay belong to the DirectX 12
  // back end, which no device of this build reaches.
  return true;
}

bool Renderer::MakeSwapchain(std::uint32_t width, std::uint32_t height, bool hdr) {
  if (createSwapchain) return createSwapchain(width, height, options.vsync, hdr);
  return context_.CreateSwapchain(width, height, options.vsync, hdr);
}

void Renderer::TakeSwapchainFormat() {
  outputFormat = static_cast<gpu::Format>(context_.swapchainFormat);
  switch (context_.swapchainColorSpace) {
    case VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT: hdrMode = 1; break;
    case VK_COLOR_SPACE_HDR10_ST2084_EXT: hdrMode = 2; break;
    default: hdrMode = 0; break;
  }
}

bool Renderer::MakeFrameSlots() {
  VkDevice vkDevice = context_.device;
  for (FrameSlot& slot : slots) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.queueFamilyIndex = context_.graphicsFamily;
    if (vkCreateCommandPool(vkDevice, &pool, nullptr, &slot.pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = slot.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = static_cast<std::uint32_t>(slot.commands.size());
    if (vkAllocateCommandBuffers(vkDevice, &alloc, slot.commands.data()) != VK_SUCCESS) return false;
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (vkCreateSemaphore(vkDevice, &semaphore, nullptr, &slot.imageAcquired) != VK_SUCCESS ||
        vkCreateSemaphore(vkDevice, &semaphore, nullptr, &slot.generatedImageAcquired) != VK_SUCCESS) {
      return false;
    }
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (vkCreateFence(vkDevice, &fence, nullptr, &slot.frameFence) != VK_SUCCESS ||
        vkCreateFence(vkDevice, &fence, nullptr, &slot.generatedFence) != VK_SUCCESS) {
      return false;
    }
  }
  return true;
}

void Renderer::DestroyFrameSlots() {
  VkDevice vkDevice = context_.device;
  for (FrameSlot& slot : slots) {
    if (vkDevice != VK_NULL_HANDLE) {
      if (slot.frameFence != VK_NULL_HANDLE) vkDestroyFence(vkDevice, slot.frameFence, nullptr);
      if (slot.generatedFence != VK_NULL_HANDLE) vkDestroyFence(vkDevice, slot.generatedFence, nullptr);
      if (slot.imageAcquired != VK_NULL_HANDLE) vkDestroySemaphore(vkDevice, slot.imageAcquired, nullptr);
      if (slot.generatedImageAcquired != VK_NULL_HANDLE) {
        vkDestroySemaphore(vkDevice, slot.generatedImageAcquired, nullptr);
      }
      if (slot.pool != VK_NULL_HANDLE) vkDestroyCommandPool(vkDevice, slot.pool, nullptr);  // frees the buffers
    }
    slot = FrameSlot{};
  }
}

bool Renderer::MakeSamplers() {
  gpu::SamplerDesc clamp;
  clamp.magFilter = VK_FILTER_LINEAR;
  clamp.minFilter = VK_FILTER_LINEAR;
  clamp.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  clamp.addressU = clamp.addressV = clamp.addressW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  clamp.minLod = 0.0f;
  clamp.maxLod = 0.0f;
  clampSampler = device_->CreateSampler(clamp);
  gpu::SamplerDesc repeat;
  repeat.magFilter = VK_FILTER_LINEAR;
  repeat.minFilter = VK_FILTER_LINEAR;
  repeat.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  repeat.addressU = repeat.addressV = repeat.addressW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  repeat.minLod = 0.0f;
  repeat.maxLod = 1000.0f;
  repeatSampler = device_->CreateSampler(repeat);
  if (clampSampler == 0 || repeatSampler == 0) {
    LogError("renderer: the output samplers could not be made");
    return false;
  }
  return true;
}

void Renderer::Shutdown() {
  if (!initialised_) return;
  initialised_ = false;
  WaitForScreenshots();
  // The upscalers and frame generations go before the device they run on.
  if (device_ != nullptr) device_->WaitIdle();
  UpscaleHost::Instance().Shutdown();
  if (d3d12 != nullptr) {
    // Only the device exists on DirectX 12 in this build.
    d3d12->RestoreDxgiPresenter();
    LogInfo("renderer: DirectX 12 debug layer errors: {}", d3d12->FrameIndex());
    d3d12 = nullptr;
    d3d12Device_.reset();
  }
  if (device_ != nullptr) {
    if (diagnostics != nullptr && context_.device != VK_NULL_HANDLE) {
      CollectPresentTimings();
      diagnostics->Finish(context_);
    }
    imgui_.Stop();
    DestroyVrCopy();
    DestroyCompositePipelines();
    if (clampSampler != 0) device_->DestroySampler(clampSampler);
    if (repeatSampler != 0) device_->DestroySampler(repeatSampler);
    clampSampler = repeatSampler = 0;
    DestroyOutputTargets();
  }
  frameList_.reset();
  activeList = nullptr;
  frameCommands = VK_NULL_HANDLE;
  frameOpen_ = false;
  DestroyFrameSlots();
  device_ = nullptr;
  ownedDevice_.reset();
  sceneViewOverride = 0;
  uiOverGrain_.reset();
  if (context_.instance != VK_NULL_HANDLE || context_.device != VK_NULL_HANDLE) context_.Destroy();
  window = nullptr;
  remakePending = false;
  outputSize = {0, 0};
  frameRendered_ = false;
}

void Renderer::UseDevice(gpu::Device* device, bool enhanced, int mode) {
  Shutdown();
  device_ = device;
  pipelineMode = enhanced ? 1 : 0;
  hdrMode = mode;
  outputFormat = HeadlessFormatOf(mode);
}

// ------------------------------------------------------------ output targets

bool Renderer::MakeOutputTargets(std::uint32_t width, std::uint32_t height) {
  if (device_ == nullptr) return false;
  gpu::AllocationScope label("output targets");
  const auto make = [&](gpu::ImageResource& out, gpu::Format format, std::uint32_t usage) {
    gpu::ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(format);
    desc.width = width;
    desc.height = height;
    desc.usage = usage;
    desc.aspectMask = kColourAspect;
    return device_->CreateImage(desc, out);
  };
  // The scene's colour is half float whenever the output is HDR (and for the
  // enhanced pipeline of the scene renderer's tests).
  const gpu::Format sceneFormat =
      hdrMode != 0 || pipelineMode == 1 ? gpu::Format::R16G16B16A16_SFLOAT : gpu::Format::R8G8B8A8_UNORM;
  frameRendered_ = false;
  sceneColour = gpu::RenderTarget{};
  if (!make(sceneColour, sceneFormat, gpu::kUsageTransferSrc | gpu::kUsageSampled | gpu::kUsageColorAttachment)) {
    return false;
  }
  sceneColour.aspectMask = kColourAspect;

  outputWidth_ = static_cast<int>(width);
  outputHeight_ = static_cast<int>(height);
  captureValid = false;
  captureLayout_ = VK_IMAGE_LAYOUT_UNDEFINED;
  if (d3d12 != nullptr || window == nullptr) {
    if (!make(captureImage, outputFormat, gpu::kUsageTransferSrc | gpu::kUsageColorAttachment)) return false;
  } else if (HasReadbackPath(context_.swapchainFormat)) {
    if (!make(captureImage, static_cast<gpu::Format>(context_.swapchainFormat),
              gpu::kUsageTransferSrc | gpu::kUsageTransferDst | gpu::kUsageColorAttachment)) {
      LogWarn("renderer: no capture image, windowed screenshots disabled");
    }
  } else {
    LogWarn("renderer: swapchain format {} has no screenshot readback path", static_cast<int>(context_.swapchainFormat));
  }

  if (!make(compositeTarget, layerFormat, gpu::kUsageSampled | gpu::kUsageColorAttachment) ||
      !make(uiLayer, layerFormat, gpu::kUsageSampled | gpu::kUsageColorAttachment)) {
    return false;
  }
  uiLayerCleared = false;
  uiLayerHasContent = false;
  compositeLayout_ = uiLayerLayout_ = VK_IMAGE_LAYOUT_UNDEFINED;
  windowTarget = gpu::RenderTarget{captureImage, 0, 1};
  UpdateCompositeSets();
  return true;
}

void Renderer::DestroyOutputTargets() {
  if (device_ != nullptr) {
    for (gpu::ImageResource* image : {&renderedDrawable, static_cast<gpu::ImageResource*>(&sceneColour),
                                      &compositeTarget, &uiLayer, &captureImage}) {
      if (!image->Empty()) device_->DestroyImage(*image);
    }
  }
  renderedDrawable = compositeTarget = uiLayer = captureImage = gpu::ImageResource{};
  sceneColour = gpu::RenderTarget{};
  windowTarget = gpu::RenderTarget{gpu::ImageResource{}, 0, 1};
  captureValid = false;
}

bool Renderer::EnsureOutputTargets() {
  if (device_ == nullptr) return false;
  const gpu::Extent2D extent = outputExtent();
  const gpu::Format sceneFormat =
      hdrMode != 0 || pipelineMode == 1 ? gpu::Format::R16G16B16A16_SFLOAT : gpu::Format::R8G8B8A8_UNORM;
  if (!sceneColour.Empty() && sceneColour.width == extent.width && sceneColour.height == extent.height &&
      sceneColour.format == sceneFormat) {
    return true;
  }
  DestroyOutputTargets();
  if (!MakeOutputTargets(extent.width, extent.height)) {
    LogError("renderer: the {}x{} output targets could not be made", extent.width, extent.height);
    DestroyOutputTargets();
    return false;
  }
  return true;
}

// ------------------------------------------------------------ display changes

void Renderer::SetHdr(bool on) {
  if (on == options.hdr) return;
  options.hdr = on;
  if (window != nullptr) remakePending = true;
  LogInfo("display: HDR {} (applied at next frame)", on ? "on" : "off");
}

void Renderer::SetVsync(bool on) {
  if (on == options.vsync) return;
  options.vsync = on;
  if (window != nullptr) remakePending = true;
  LogInfo("display: VSync {} (applied at next frame)", on ? "on" : "off");
}

void Renderer::SetHdrLuminance(int paper, int peak, int ui) {
  const float white = paper >= 501 ? 500.0f : static_cast<float>(std::max(80, paper));
  uiWhiteNits = ui <= 0 ? 0.0f : ui >= 501 ? 500.0f : static_cast<float>(std::max(80, ui));
  if (context_.paperWhiteNits == white && context_.hdrPeakSetting == peak) return;
  context_.paperWhiteNits = white;
  context_.hdrPeakSetting = peak;
  paperWhiteNits = white;
  if (d3d12 != nullptr) {
    // The DirectX 12 swapchain takes the new peak when it is made again.
    if (window != nullptr && hdrMode != 0) remakePending = true;
    return;
  }
  if (setHdrMetadata) {
    setHdrMetadata();
  } else {
    context_.SetHdrMetadata();
  }
}

void Renderer::RequestOutputRemake() {
  if (window != nullptr) remakePending = true;
}

void Renderer::MarkResizeIfChanged(int width, int height) {
  if (width == 0 || height == 0 || width != outputSize[0] || height != outputSize[1]) remakePending = true;
}

namespace {

// The process's schedule, read from the environment at its first use.
TestRemakeSchedule& ProcessRemakeSchedule() {
  static TestRemakeSchedule schedule(std::getenv("HV_TEST_REMAKE_TARGETS"));
  return schedule;
}

}  // namespace

bool Renderer::TestRemakeDue() { return ProcessRemakeSchedule().Due(); }

void Renderer::NoteTestRemake(std::uint64_t viewBefore, std::uint64_t viewAfter) {
  TestRemakeSchedule& schedule = ProcessRemakeSchedule();
  const bool same = viewBefore == viewAfter;
  LogInfo("renderer: test remake of the output targets (HV_TEST_REMAKE_TARGETS) at frame {}: scene colour view {:#x} "
          "-> {:#x}{}",
          schedule.counter(), viewBefore, viewAfter, same ? ", the same bits" : "");
  if (same) schedule.SawSameView();
}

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
  return imgui_.Start(context_, window, static_cast<VkFormat>(layerFormat), 2, std::max(images, 2u));
}

bool Renderer::WaitForSlots() {
  VkFence fences[2];
  std::uint32_t count = 0;
  for (const FrameSlot& slot : slots) {
    if (slot.frameFence != VK_NULL_HANDLE) fences[count++] = slot.frameFence;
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
  const std::int32_t previousMode = hdrMode;
  const VkFormat previousFormat = context_.swapchainFormat;
  WaitIdle();
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  bool made = MakeSwapchain(w, h, options.hdr);
  if (!made && options.hdr && !context_.swapchainRefused) made = MakeSwapchain(w, h, false);
  if (!made) {
    if (context_.swapchainRefused && swapchainRefused) swapchainRefused();
    return false;
  }
  outputSize = {width, height};
  TakeSwapchainFormat();
  // The final composite's pipeline follows the swapchain's format.
  if (context_.swapchainFormat != previousFormat) {
    LogInfo("renderer: output format {} (was {})", static_cast<int>(context_.swapchainFormat),
            static_cast<int>(previousFormat));
    if (compositePipelines[0] != 0) device_->DestroyPipeline(compositePipelines[0]);
    compositePipelines[0] = 0;
    if (!MakeFullscreenPipeline(outputFormat, compositePipelines[0], "composite.frag")) {
      LogError("renderer: no composite pipeline for output format {}", static_cast<int>(outputFormat));
      return false;
    }
  }
  if (hdrMode != previousMode) {
    LogInfo("display: output {} while running", hdrMode == 1 ? "HDR (scRGB)" : hdrMode == 2 ? "HDR (HDR10)" : "SDR");
  }
  if (!RemakeTargets(WantedTargetSize())) {
    ScheduleRetry();
    remakePending = false;
    return false;
  }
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
  if (d3d12 != nullptr) {
    // The DirectX 12 frame belongs to the DirectX 12 output, which this
    // build does not run.
    return false;
  }
  if (context_.device == VK_NULL_HANDLE || device_ == nullptr || slots[slotIndex].pool == VK_NULL_HANDLE) {
    LogError("renderer: no Vulkan device to render a frame with");
    return false;
  }
  FrameSlot& slot = slots[slotIndex];
  ++frameCount;
  context_.pipelineCacheSaver.Tick();

  // The slot's last frame must be done before its objects are used again.
  std::int64_t start = Now();
  const VkResult fence = vkWaitForFences(context_.device, 1, &slot.frameFence, VK_TRUE, UINT64_MAX);
  const double fenceMs = Milliseconds(start, Now());
  timings = {};
  timings[0] = static_cast<float>(fenceMs);
  LogSlowCall("frame fence wait", fence, fenceMs);
  context_.ReportDeviceLost(fence, "frame fence wait");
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
      context_.ReportDeviceLost(vkQueueSubmit(context_.queue, 1, &submit, slot.frameFence), "frame submit");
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

void Renderer::SubmitFrame(const VkSemaphoreSubmitInfo* metalfx) {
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
  const VkResult r = vkQueueSubmit(context_.queue, 1, &submit, generatedAcquired ? VK_NULL_HANDLE : slot.frameFence);
  context_.ReportDeviceLost(r, "frame submit");
  if (r != VK_SUCCESS) LogError("renderer: the frame could not be submitted ({})", vk::ResultName(r));
}

void Renderer::EndFrame(bool withPanels) {
  if (!frameOpen_) return;
  const std::int64_t start = Now();
  // A split whose resume buffer did not begin left nothing open: the frame
  // records nothing more, and only its fence is signalled (the acquired
  // image goes back with the swapchain, which is made again).
  if (frameCommands != VK_NULL_HANDLE) {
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
  SubmitFrame(metalfxReady ? &metalfx : nullptr);
  if (presentThisFrame && generatedAcquired) {
    vk::Image generated;
    if (metalfxReady && metalfxGeneratedImage) generated = metalfxGeneratedImage();
    PresentGeneratedFrame(slotIndex, metalfxReady && generated.image != VK_NULL_HANDLE ? &generated : nullptr,
                          withPanels);
    CopyRenderedDrawable(slotIndex);
  }
  streamline::SetMarker(3);
  timings[4] = static_cast<float>(Milliseconds(submitStart, Now()));

  if (presentThisFrame && recorded) {
    const std::int64_t presentStart = Now();
    VkPresentInfoKHR present = PresentOf(context_.presentSemaphores[imageIndex], context_.swapchain, imageIndex);
    streamline::SetMarker(4);
    const VkResult r = QueuePresent(present, "rendered");
    streamline::SetMarker(5);
    context_.ReportDeviceLost(r, "present");
    if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) remakePending = true;
    timings[5] = static_cast<float>(Milliseconds(presentStart, Now()));
  } else if (presentThisFrame) {
    remakePending = true;
  }
  frameList_.reset();
  activeList = nullptr;
  frameCommands = VK_NULL_HANDLE;
  frameOpen_ = false;
  frameRendered_ = frameRendered_ || recorded;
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

void Renderer::CollectPresentTimings() {
  ++counts.timingReads;
  if (!context_.presentTiming || context_.swapchain == VK_NULL_HANDLE || diagnostics == nullptr ||
      !context_.displayTimingExt || vkGetPastPresentationTimingGOOGLE == nullptr) {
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
  context_.ReportDeviceLost(SubmitOne(context_.queue, frameCommands, VK_NULL_HANDLE, 0, signal, signalValue,
                                      VK_NULL_HANDLE),
                            "upscale split submit");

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
  context_.ReportDeviceLost(r, "generated frame present");
  if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) remakePending = true;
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
  device_->Submit([&](gpu::CommandList& list) {
    list.CopyImageToBuffer(captureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, std::span(&region, 1));
  });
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
  pendingScreenshots_.push_back(
      StartAsync([writer, path, pixels, format, w, h, white, hdrCopy, dump] {
        return writer ? writer(path, pixels->data(), format, w, h, white, hdrCopy, dump)
                      : WriteScreenshot(path, pixels->data(), format, w, h, white, hdrCopy, dump);
      }));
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
