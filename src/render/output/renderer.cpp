// The output side: its options from the environment, start-up on a window
// or on a given device, the frame slots and samplers, shut-down, the output
// targets and the display changes (HDR, vsync, luminance, resizes). The frame
// itself is in renderer_frame.cpp.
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
  // A format outside this list costs a windowed run its screenshots, not its start:
  // MakeOutputTargets then goes on without a capture image.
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

// Mode 1 needs half float because scRGB values may pass 1.0, and mode 2 packs HDR10 into ten bits
// per colour. Other values fall back to eight-bit SDR.
gpu::Format HeadlessFormatOf(std::int32_t hdrMode) {
  return hdrMode == 1   ? gpu::Format::R16G16B16A16_SFLOAT
         : hdrMode == 2 ? gpu::Format::A2B10G10R10_UNORM_PACK32
                        : gpu::Format::R8G8B8A8_UNORM;
}

const char* HdrModeName(std::int32_t mode) { return mode == 1 ? "scRGB" : mode == 2 ? "HDR10" : "SDR"; }

}  // namespace

// The match is exact and case-sensitive: "hdr10" gives mode 2 and the ten-bit format, while
// "HDR10" leaves the default mode. Null returns the struct's own defaults.
HeadlessOutput HeadlessOutputFrom(const char* value) {
  HeadlessOutput out;
  if (value == nullptr) return out;
  if (std::strcmp(value, "scrgb") == 0) out.hdrMode = 1;
  if (std::strcmp(value, "hdr10") == 0) out.hdrMode = 2;
  out.format = HeadlessFormatOf(out.hdrMode);
  return out;
}

// Parsing ignores the locale and stops after the leading number, so "1.5x" gives 1.5. Text that
// does not start with a number, a leading space included, and values out of range give 0.
float OutputBrightnessFrom(const char* value) {
  if (value == nullptr) return 0.0f;
  float out = 0.0f;
  const char* end = value + std::strlen(value);
  const auto [ptr, ec] = std::from_chars(value, end, out);
  (void)ptr;
  return ec == std::errc{} ? out : 0.0f;
}

// Takes the word "aba" or a comma-separated list of frame numbers. Reading ends at the first place
// where no digit follows, so "5,12" gives 5 and 12, but "5,,7" gives just 5. Order and repeats do
// not matter, since Due searches the whole list.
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
      // The limit is tested before multiplying, so a number too long for 64 bits sticks at the
      // maximum and does not wrap round to a small frame number.
      n = n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10 ? std::numeric_limits<std::uint64_t>::max()
                                                                       : n * 10 + digit;
    }
    frames_.push_back(n);
    if (*p == ',') ++p;
  }
}

// Advances the counter by one per call, so it must be asked once per frame. Listed numbers count
// from 1: "5" fires on the fifth call, where n is 4. The alternating mode fires on odd n from 59
// to 1997, which are the even calls 60 to 1998, until sameView_ is set.
bool TestRemakeSchedule::Due() {
  const std::uint64_t n = counter_++;
  if (alternating_) return n % 2 == 1 && n >= 59 && n <= 1998 && !sameView_;
  return std::find(frames_.begin(), frames_.end(), n + 1) != frames_.end();
}

Renderer::Renderer() = default;

Renderer::~Renderer() { Shutdown(); }

// When the hook is set it replaces the process environment entirely; a name it does not know is
// not looked up again with getenv.
const char* Renderer::Env(const char* name) const {
  return environment ? environment(name) : std::getenv(name);
}

// Runs before the device and the output targets are made, because context_ and the later start-up
// steps read the values stored here. Out-of-range settings are clamped and not refused.
void Renderer::TakeOptions(SDL_Window* windowIn, const RendererOptions& opts) {
  options = opts;
  pipelineMode = 0;
  LogInfo("renderer: {} pipeline", "original");
  // Taken once, ahead of the device's creation, so diagnostics must be attached before start-up to
  // count.
  context_.presentTiming = diagnostics != nullptr;

  const char* brightnessText = Env("HV_OUTPUT_BRIGHTNESS");
  brightnessOverride = brightnessText != nullptr ? OutputBrightnessFrom(brightnessText) : 0.0f;

  context_.pipelineCacheFolder = options.pipelineCachePath;
  // A setting of 40 becomes 80 nits, 200 stays, and 900 becomes 500.
  paperWhiteNits = static_cast<float>(std::clamp(options.paperWhite, 80, 500));
  context_.paperWhiteNits = paperWhiteNits;
  // The cap is applied while the value is unsigned, so a huge setting cannot turn negative in the
  // cast.
  context_.hdrPeakSetting = static_cast<std::int32_t>(std::min<std::uint32_t>(options.peak, 1000000));
  // Zero is kept apart from the range: a setting of 0 stays 0, while 1 is raised to 80.
  // SetHdrLuminance follows the same rule.
  uiWhiteNits = options.uiWhite < 1 ? 0.0f : static_cast<float>(std::clamp(options.uiWhite, 80, 500));
  // Turns a percentage into a factor between 1 and 3: 50 gives 1.0, 150 gives 1.5 and 400 gives
  // 3.0.
  reach = static_cast<float>(std::clamp<std::uint32_t>(options.reach, 100, 300)) / 100.0f;
  hdrGrade = options.hdrGrade;
  sdrEotf = std::clamp(options.hdrSdrEotf, 0, 2);
  colourGrade = options.colourGrade;
  hdrUiBrightness = options.hdrUiBrightness;

  // From here on a null window is what marks a headless run; later code tests the window and not
  // the option.
  window = options.headless ? nullptr : windowIn;
}

// Goes from options to device to swapchain, then to the targets and pipelines, whose size and
// format follow from the swapchain. A false return can leave part of this made, for Shutdown to
// release.
bool Renderer::Init(SDL_Window* windowIn, const RendererOptions& opts) {
  Shutdown();
  // Set before the first object is made; otherwise Shutdown would return at once after a failed
  // start and leave the finished parts behind.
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
    // A window can report a zero size, which no swapchain may have, so at least one pixel is asked
    // for.
    const std::uint32_t sw = static_cast<std::uint32_t>(std::max(w, 1));
    const std::uint32_t sh = static_cast<std::uint32_t>(std::max(h, 1));
    // HDR is tried first when it is wanted, then SDR. With HDR off the second try would repeat the
    // same call, so it is skipped.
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
      // Asks for HDR again, since the hooks just unloaded may have been the reason for the first
      // refusal.
      if (!MakeSwapchain(sw, sh, options.hdr)) return false;
    }
    // Must come before the output targets: the scene's format depends on hdrMode. The size is then
    // read from the swapchain, which may differ from the window size asked for.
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
    // The failure may have come after some of the images were made; the empty ones are skipped.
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
  // layer format; the backend takes the swapchain's minimum image count.
  return imgui_.Start(context_, window, static_cast<VkFormat>(layerFormat), context_.swapchainImageCount,
                      static_cast<std::uint32_t>(std::max<std::size_t>(context_.swapchainImages.size(), 2)));
}

// Takes ownership of the device and forces a headless Vulkan-style run, whatever the options say.
// No swapchain, frame slots or overlay are made, since context_ has no device of its own here. As
// in Init, a failure leaves the finished parts to Shutdown.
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

// The hook, when set, stands in for the context. HDR is passed separately from the options so that
// Init can fall back to SDR without changing what the user asked for.
bool Renderer::MakeSwapchain(std::uint32_t width, std::uint32_t height, bool hdr) {
  if (createSwapchain) return createSwapchain(width, height, options.vsync, hdr);
  return context_.CreateSwapchain(width, height, options.vsync, hdr);
}

// The mode follows the colour space that was granted, not the one requested: an HDR request that
// ended in an SDR swapchain gives mode 0 while options.hdr stays on.
void Renderer::TakeSwapchainFormat() {
  outputFormat = static_cast<gpu::Format>(context_.swapchainFormat);
  switch (context_.swapchainColorSpace) {
    case VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT: hdrMode = 1; break;
    case VK_COLOR_SPACE_HDR10_ST2084_EXT: hdrMode = 2; break;
    default: hdrMode = 0; break;
  }
}

// Returns at the first failure with the slots partly filled; DestroyFrameSlots tests each handle,
// so it can clean up from that point.
bool Renderer::MakeFrameSlots() {
  VkDevice vkDevice = context_.device;
  for (FrameSlot& slot : slots) {
    // Without the per-buffer reset flag, a slot's command buffers can be reset only together, by
    // resetting their pool.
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
    // A new slot has no submission behind it. Waiting on an unsignalled fence before the first one
    // would block for good.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (vkCreateFence(vkDevice, &fence, nullptr, &slot.frameFence) != VK_SUCCESS ||
        vkCreateFence(vkDevice, &fence, nullptr, &slot.generatedFence) != VK_SUCCESS) {
      return false;
    }
  }
  return true;
}

// The GPU must be done with the slots. Without a device nothing is destroyed, but the slots are
// still emptied, so a repeated call finds null handles.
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
  // Holds this sampler to the first mip level.
  clamp.maxLod = 0.0f;
  clampSampler = device_->CreateSampler(clamp);
  gpu::SamplerDesc repeat;
  repeat.magFilter = VK_FILTER_LINEAR;
  repeat.minFilter = VK_FILTER_LINEAR;
  repeat.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  repeat.addressU = repeat.addressV = repeat.addressW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  repeat.minLod = 0.0f;
  // Far above the length of a real mip chain, so the whole chain can be sampled.
  repeat.maxLod = 1000.0f;
  repeatSampler = device_->CreateSampler(repeat);
  // Zero marks a failed sampler. If just one failed, the other is left for Shutdown to destroy.
  if (clampSampler == 0 || repeatSampler == 0) {
    LogError("renderer: the output samplers could not be made");
    return false;
  }
  return true;
}

// Releases in reverse order of dependence, and a repeated call does nothing. Members are also
// reset to their starting values, because Init and InitOnDevice run this before starting the same
// object again.
void Renderer::Shutdown() {
  if (!initialised_) return;
  initialised_ = false;
  // Pending screenshots are waited for while the device and capture image still exist.
  WaitForScreenshots();
  // The upscalers and frame generations go before the device they run on.
  if (device_ != nullptr) device_->WaitIdle();
  UpscaleHost::Instance().Shutdown();
  if (device_ != nullptr) {
    if (diagnostics != nullptr && context_.device != VK_NULL_HANDLE) {
      // The last timings must be collected and handed over before the context is destroyed.
      CollectPresentTimings();
      diagnostics->Finish(context_);
    }
    // On DirectX 12 the context outlives the device's renderer, which goes
    // first (ShutdownD3d12).
    if (d3d12 == nullptr) imgui_.Stop();
    DestroyVrCopy();
    DestroyCompositePipelines();
    if (clampSampler != 0) device_->DestroySampler(clampSampler);
    if (repeatSampler != 0) device_->DestroySampler(repeatSampler);
    clampSampler = repeatSampler = 0;
    DestroyOutputTargets();
    if (d3d12 != nullptr) {
      ShutdownD3d12();
      ReleaseD3d12Device();
    }
  }
  // The list and the raw command buffer handle go before the slots, whose pools free the buffers
  // they refer to.
  frameList_.reset();
  activeList = nullptr;
  frameCommands = VK_NULL_HANDLE;
  frameOpen_ = false;
  DestroyFrameSlots();
  device_ = nullptr;
  // The device was built on context_, so it goes before the context is destroyed.
  ownedDevice_.reset();
  sceneViewOverride = 0;
  uiOverGrain_.reset();
  // Either handle is enough, since a start that failed early can have an instance without a
  // device.
  if (context_.instance != VK_NULL_HANDLE || context_.device != VK_NULL_HANDLE) context_.Destroy();
  window = nullptr;
  // A remake or swapchain retry still pending must not carry over into the next start.
  remakePending = false;
  outputSize = {0, 0};
  swapchainRetryAt = 0;
  swapchainTriedSize = {0, 0};
  frameRendered_ = false;
}

// Borrows a device that the caller keeps alive; ownedDevice_ is not given it. Mode and format are
// set by hand because there is no swapchain to take them from, and the targets are left for
// EnsureOutputTargets to make.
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
  // The new images hold nothing yet. Their layouts restart as undefined, since a barrier that
  // named the old image's layout would be wrong for the new one.
  captureValid = false;
  captureLayout_ = VK_IMAGE_LAYOUT_UNDEFINED;
  // On DirectX 12 or without a window the capture image is required, and failing to make it fails
  // the call. On a Vulkan swapchain it also serves as a copy destination, and a failure there
  // costs just the screenshots.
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
  // Copies the capture image's handles, so it must follow that image's creation. The composite
  // sets come last for the same reason: they have to refer to the new images.
  windowTarget = gpu::RenderTarget{captureImage, 0, 1};
  UpdateCompositeSets();
  return true;
}

void Renderer::DestroyOutputTargets() {
  if (device_ != nullptr) {
    // windowTarget is left out because it holds a copy of captureImage's handles; destroying both
    // would free one image twice.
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
  // Has to be the same choice as in MakeOutputTargets. If the two differed, the comparison below
  // would fail on each call and the targets would be made again every time.
  const gpu::Format sceneFormat =
      hdrMode != 0 || pipelineMode == 1 ? gpu::Format::R16G16B16A16_SFLOAT : gpu::Format::R8G8B8A8_UNORM;
  // The scene colour stands for the whole set, as the images share one size. Going from SDR to HDR
  // changes its format from eight bits to half float, so the set is made again even at an
  // unchanged size.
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
  // Without a window there is no swapchain to make again, so just the option changes.
  if (window != nullptr) remakePending = true;
  LogInfo("display: HDR {} (applied at next frame)", on ? "on" : "off");
}

void Renderer::SetVsync(bool on) {
  if (on == options.vsync) return;
  options.vsync = on;
  if (window != nullptr) remakePending = true;
  LogInfo("display: VSync {} (applied at next frame)", on ? "on" : "off");
}

// Paper white is held to 80 to 500 nits: 40 gives 80 and 600 gives 500. The UI white is stored
// before the early return, so a call that changes nothing else still takes effect without sending
// the display metadata again.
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
  // A zero side asks for a remake even when it equals the stored size, as 0 by 0 would right after
  // Shutdown.
  if (width == 0 || height == 0 || width != outputSize[0] || height != outputSize[1]) remakePending = true;
}

namespace {

// The process's schedule, read from the environment at its first use.
TestRemakeSchedule& ProcessRemakeSchedule() {
  // One schedule serves the whole process, so its count runs on when a renderer is shut down and
  // started again. It reads the real environment and not a renderer's environment hook.
  static TestRemakeSchedule schedule(std::getenv("HV_TEST_REMAKE_TARGETS"));
  return schedule;
}

}  // namespace

// Each call uses up one frame of the shared count, even when it returns false.
bool Renderer::TestRemakeDue() { return ProcessRemakeSchedule().Due(); }

void Renderer::NoteTestRemake(std::uint64_t viewBefore, std::uint64_t viewAfter) {
  TestRemakeSchedule& schedule = ProcessRemakeSchedule();
  // Equal values mean the new view was given the old one's handle bits. That is reported to the
  // schedule, whose alternating mode stops once it has been seen.
  const bool same = viewBefore == viewAfter;
  LogInfo("renderer: test remake of the output targets (HV_TEST_REMAKE_TARGETS) at frame {}: scene colour view {:#x} "
          "-> {:#x}{}",
          schedule.counter(), viewBefore, viewAfter, same ? ", the same bits" : "");
  if (same) schedule.SawSameView();
}

}  // namespace hv
