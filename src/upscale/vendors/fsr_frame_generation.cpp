/*
 * Runs FSR 3 frame generation by taking over the renderer's swapchain calls: creation,
 * acquisition, present and destruction pass through functions that the FidelityFX library hands
 * out. `CheckAvailable` has to succeed first, because it loads the library and redirects its
 * Vulkan imports. `Start` then requests the hooks and, once a swapchain made through them is
 * active, builds the generation context and one set of targets per swapchain image. A frame runs
 * `SetInputs`, `HudlessImage`, `UiImage` and the present in that order, tied together by one frame
 * counter. The library calls back during presentation, so the flags and the counter shared with
 * those callbacks are atomic.
 */
#include "upscale/vendors/fsr_frame_generation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/crash/fatal.h"
#include "core/log.h"
#include "platform/env.h"
#include "upscale/gates/fsr_frame_generation_gate.h"
#include "upscale/vendors/fsr_backend.h"

namespace hv {
namespace {

// Becomes the lasting reason after a failed creation: the checks do not run a second time, so
// later `CheckAvailable` calls repeat this text.
constexpr const char* kSwapchainFailed = "the frame generation swapchain could not be created";

// strtol in base 10: leading blanks, a sign, digits; 0 without digits.
long ParseDecimal(const char* text) {
  errno = 0;
  char* end = nullptr;
  // Trailing text is ignored, so "12ms" gives 12. A number out of range comes back clamped to the
  // limits of long.
  const long v = std::strtol(text, &end, 10);
  return end == text ? 0 : v;
}

// A FidelityFX resource of a Vulkan image; all zero without one.
FfxResource Resource(VkImage image, VkFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t usage,
                     std::uint32_t state) {
  FfxResource r;
  if (image == VK_NULL_HANDLE) return r;
  r.resource = reinterpret_cast<void*>(image);
  r.description.type = kFfxResourceTexture2d;
  r.description.format = VkFormatToFfx(format);
  r.description.width = width;
  r.description.height = height;
  r.description.depth = 1;
  r.description.mipCount = 1;
  r.description.flags = 0;
  r.description.usage = usage;
  // Only tells the library which state the image is already in. No barrier is recorded here, so
  // the caller must have the image in the matching layout.
  r.state = state;
  return r;
}

// The renderer-neutral image carries its Vulkan handle and format as plain integers, which are
// cast back here. `ToUpscale` does the reverse.
FfxResource Resource(const UpscaleImage& image, std::uint32_t usage, std::uint32_t state) {
  return Resource(reinterpret_cast<VkImage>(image.image), static_cast<VkFormat>(image.format), image.width,
                  image.height, usage, state);
}

FfxResource Resource(const vk::Image& image, std::uint32_t usage, std::uint32_t state) {
  return Resource(image.image, image.format, image.extent.width, image.extent.height, usage, state);
}

// Copies handles, not the image: the result is usable only as long as `image` itself exists.
UpscaleImage ToUpscale(const vk::Image& image) {
  UpscaleImage u;
  u.image = reinterpret_cast<std::uint64_t>(image.image);
  u.view = reinterpret_cast<std::uint64_t>(image.view);
  u.format = static_cast<std::uint32_t>(image.format);
  u.usage = image.usage;
  u.width = image.extent.width;
  u.height = image.extent.height;
  return u;
}

// A barrier over the whole colour image, every command and memory access on
// both sides.
void Barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  // No queue family ownership transfer: both accesses are expected on the same family.
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  // One mip level and one layer. Further levels or layers of an image would stay in their old
  // layout.
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &b);
}

void CopyToBuffer(VkCommandBuffer cb, VkImage image, VkBuffer buffer, std::uint32_t width, std::uint32_t height) {
  // The zeroed row length and image height mean tightly packed texels, so a buffer of width *
  // height * bytes per texel is exactly large enough. The image must already be in the transfer
  // source layout.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
}

// Null data or a size of zero still creates or empties the file. False means that opening or
// writing it failed.
bool WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (size != 0 && data != nullptr) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

// Reads "folder" or "folder,count" and splits at the first comma, so the folder itself cannot
// contain one. "cap,8" gives folder "cap" and 8 frames, "cap" alone gives 32, and "cap," gives 0.
// A null text leaves the default setting.
FsrCaptureSetting ParseFsrCapture(const char* text) {
  FsrCaptureSetting s;
  if (text == nullptr) return s;
  const std::string_view all(text);
  const std::size_t comma = all.find(',');
  if (comma == std::string_view::npos) {
    s.folder = std::string(all);
    s.count = 32;
    return s;
  }
  s.folder = std::string(all.substr(0, comma));
  s.count = static_cast<std::uint32_t>(ParseDecimal(text + comma + 1));
  return s;
}

// The match is exact and case-sensitive. Null or unknown text gives FIFO, the mode Vulkan
// guarantees for a surface that can present.
VkPresentModeKHR FsrPresentMode(const char* text) {
  if (text != nullptr && std::string_view(text) == "immediate") return VK_PRESENT_MODE_IMMEDIATE_KHR;
  if (text != nullptr && std::string_view(text) == "mailbox") return VK_PRESENT_MODE_MAILBOX_KHR;
  return VK_PRESENT_MODE_FIFO_KHR;
}

// On unless the text says otherwise: null gives true and "1" gives true, but "0" gives false, and
// so does a word such as "yes", because text without digits parses as 0.
bool FgUiLayerSwitch(const char* text) { return text == nullptr || ParseDecimal(text) != 0; }

bool FgUiLayerEnabled() {
  // Read once, at the first call. Later changes of the environment variable have no effect.
  static const bool on = FgUiLayerSwitch(std::getenv("HV_FG_UI_LAYER"));
  return on;
}

// Compares the whole value, not single bits: 12 is 4 and 8 together and has its own case, while a
// combination without one, such as 20, gives the general layout. `PresentCallback` uses the result
// both as the layout to leave and the layout to return to.
VkImageLayout FsrStateToLayout(std::uint32_t state) {
  switch (state) {
    case 4:
    case 8:
    case 12: return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case 16: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case 32: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case 128: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    case 256: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    default: return VK_IMAGE_LAYOUT_GENERAL;
  }
}

// Takes the vector by value because it sorts it; the caller's list keeps its order. An empty list
// gives the default statistics. For 10, 12, 14 and 40 the mean is 19, the median is the upper
// middle value 14, and p99 and max are both 40.
FsrIntervalStatistics SummariseFsrIntervals(std::vector<float> intervals) {
  FsrIntervalStatistics s;
  if (intervals.empty()) return s;
  std::sort(intervals.begin(), intervals.end());
  const std::size_t n = intervals.size();
  double sum = 0.0;
  for (const float v : intervals) sum += v;
  s.mean = sum / static_cast<double>(n);
  s.median = intervals[n / 2];
  // With 200 values the index is 198, the second largest. With 100 values or fewer it is the last
  // one, so p99 equals max.
  s.p99 = intervals[std::min(n * 99 / 100, n - 1)];
  s.max = intervals.back();
  return s;
}

// ------------------------------------------------------------------ construction

FsrFrameGeneration::FsrFrameGeneration(vk::Context& context, const FrameGenerationQueue& present,
                                       const FrameGenerationQueue& imageAcquisition,
                                       const FrameGenerationQueue& compute, FsrFrameGenerationSeams seams)
    : context_(context),
      present_(present),
      imageAcquisition_(imageAcquisition),
      compute_(compute),
      seams_(std::move(seams)) {
  // These switches are read once per object. HV_UPSCALE_CHECK is instead read at each build of the
  // generation context and HV_FG_PRESENT_MODE at each swapchain creation.
  debugFlags_ = EnvIsSet("HV_FG_DEBUG") ? kFfxFgDebugDrawing : 0;
  onlyPresentGenerated_ = EnvIsSet("HV_FG_ONLY_GENERATED");
  const FsrCaptureSetting capture = ParseFsrCapture(std::getenv("HV_FG_CAPTURE"));
  // An empty folder keeps capture off: `HudlessImage` then neither looks for the trigger file nor
  // registers the present callback.
  captureFolder_ = capture.folder;
  captureCount_ = capture.count;
}

// `Stop` works through the context's device, allocator and swapchain, so the context must outlive
// this object.
FsrFrameGeneration::~FsrFrameGeneration() { Stop(); }

// Nanoseconds from a steady clock unless the seams bring their own. Only differences are
// meaningful; callers divide by 1e6 for milliseconds.
std::int64_t FsrFrameGeneration::Now() const {
  if (seams_.clock) return seams_.clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True while the current swapchain was made through these hooks. This can differ from `Requested`,
// which concerns the next swapchain: between a request and the re-creation only one of the two
// holds.
bool FsrFrameGeneration::Ours() const {
  return context_.activeSwapchainHooks == static_cast<const vk::SwapchainHooks*>(this);
}

bool FsrFrameGeneration::Requested() const {
  return context_.frameGenerationHooks == static_cast<const vk::SwapchainHooks*>(this);
}

// A negative seam value follows the environment, 0 forces the layer off and a positive value
// forces it on.
bool FsrFrameGeneration::UiLayerWanted() const {
  return seams_.uiLayer < 0 ? FgUiLayerEnabled() : seams_.uiLayer != 0;
}

// ------------------------------------------------------------------ availability

bool FsrFrameGeneration::CheckAvailable(std::string& reason) {
  // The checks run and log once; later calls return the stored outcome. `SwapchainFailed` can
  // still turn a positive outcome negative, and nothing turns it back.
  if (!checked_) {
    checked_ = true;
    available_ = RunChecks();
    if (available_) reason_.clear();
    LogInfo("frame generation: {}{}", available_ ? "available" : "unavailable: ", available_ ? "" : reason_);
  }
  reason = reason_;
  return available_;
}

bool FsrFrameGeneration::RunChecks() {
  std::string gate;
  // The checks stop at the first failure and start with those that need no library, so an
  // unsuitable GPU never gets it loaded.
  if (!CheckFsrFrameGenerationGpu(context_.physicalDevice, context_.properties, gate)) {
    reason_ = gate;
    return false;
  }
  if (context_.surface == VK_NULL_HANDLE) {
    reason_ = "needs a window";
    return false;
  }
  // Presenting and acquiring need queues of their own. The compute queue is not tested here.
  if (present_.queue == VK_NULL_HANDLE || imageAcquisition_.queue == VK_NULL_HANDLE) {
    reason_ = "the GPU has no second queue to present from";
    return false;
  }
  std::string why;
  if (!library_.Load(kFfxVulkanLibrary, 0, why)) {
    reason_ = fmt::format("{} is missing next to {}", kFfxVulkanLibrary, kProgramFileName);
    return false;
  }
  if (library_.createContext == nullptr || library_.destroyContext == nullptr || library_.configure == nullptr ||
      library_.query == nullptr || library_.dispatch == nullptr) {
    // The module stays loaded until Stop.
    reason_ = fmt::format("{} has no FidelityFX API exports", kFfxVulkanLibrary);
    return false;
  }
  // Set before the first import is redirected and cleared in `Stop` only after the module is
  // unloaded, so it is in place for as long as the library can reach a wrapper.
  SetFsrTimelineContext(&context_);

  // The replaced addresses are kept outside this object, in the record that `FsrSavedImports`
  // returns, where the wrappers can find them.
  FsrLibraryImports& saved = FsrSavedImports();
  struct Import {
    const char* name;
    void* wrapper;
    void** previous;
  };
  const Import required[] = {
      {"vkQueuePresentKHR", reinterpret_cast<void*>(&FsrQueuePresentWrapper),
       reinterpret_cast<void**>(&saved.queuePresent)},
      {"vkQueueWaitIdle", reinterpret_cast<void*>(&FsrQueueWaitIdleWrapper),
       reinterpret_cast<void**>(&saved.queueWaitIdle)},
      {"vkDeviceWaitIdle", reinterpret_cast<void*>(&FsrDeviceWaitIdleWrapper),
       reinterpret_cast<void**>(&saved.deviceWaitIdle)},
      {"vkGetSemaphoreCounterValue", reinterpret_cast<void*>(&FsrSemaphoreCounterWrapper),
       reinterpret_cast<void**>(&saved.semaphoreCounter)},
  };
  // Without a patch function this reports failure, and frame generation is then unavailable.
  const auto patch = [&](const Import& i) {
    return seams_.patchImport && seams_.patchImport(library_.ModuleHandle(), i.name, i.wrapper, i.previous);
  };
  // All four are required. Imports rewritten before a failure stay rewritten until `Stop` unloads
  // the module.
  for (const Import& i : required) {
    if (!patch(i)) {
      reason_ = fmt::format("{} does not import its present, wait and timeline functions from vulkan-1.dll",
                            kFfxVulkanLibrary);
      return false;
    }
  }
  // Optional, unlike the four above: a failure is only logged and the checks go on.
  if (!patch({"vkDestroySwapchainKHR", reinterpret_cast<void*>(&FsrDestroySwapchainWrapper),
              reinterpret_cast<void**>(&saved.destroySwapchain)})) {
    LogWarn("frame generation: {} does not import vkDestroySwapchainKHR from vulkan-1.dll; its null swapchain "
            "destroy reaches the Vulkan layers",
            kFfxVulkanLibrary);
  }

  // A library can load and export the whole API yet offer no frame generation, so its providers
  // for that effect are asked for explicitly.
  std::vector<FfxVersion> versions;
  std::uint64_t count = 0;
  const FfxReturnCode code = FfxQueryVersions(library_, kFfxDescCreateFrameGeneration, nullptr, versions, &count);
  // A count past 255 sized no arrays: the library's answer is not usable.
  if (code != kFfxOk || count == 0 || count > 255 || versions.empty()) {
    reason_ = fmt::format("no FSR frame generation in {}", kFfxVulkanLibrary);
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ start

bool FsrFrameGeneration::Start(bool want) {
  // Returns true exactly when this call changed which hooks are requested for the next swapchain,
  // so a change needs a swapchain re-creation to take effect. Turning on takes two calls: the
  // first requests the hooks, and one made after the re-creation builds the generation context.
  const bool ours = Ours();
  if (want && !ours && context_.swapchainColorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
    if (!hdrWarningWritten_) {
      LogWarn("frame generation: off while the native HDR output is on (its swapchain is SDR only)");
      hdrWarningWritten_ = true;
    }
    // Continues on the path for turning off, which also drops a request made earlier.
    want = false;
  }
  if (want && !ours) {
    active_ = false;
    // Already requested and still waiting for the new swapchain; returning true again would ask
    // for another re-creation.
    if (Requested()) return false;
    context_.frameGenerationHooks = this;
    context_.frameGenerationPresentLayout = static_cast<VkImageLayout>(HookConstant());
    return true;
  }
  if (want) {
    // The context is tied to the size and format, and the targets to the image count. A change in
    // one of them rebuilds everything.
    const bool matches = generationContext_ != nullptr && contextWidth_ == context_.swapchainExtent.width &&
                         contextHeight_ == context_.swapchainExtent.height &&
                         contextFormat_ == context_.swapchainFormat &&
                         hudless_.size() == context_.swapchainImages.size();
    // Keeps a failed build from being repeated on each call. After a failure at 1920x1080 with 3
    // images, the next attempt comes only when the size, format or image count differs.
    const bool failedBefore = buildFailed_ && contextWidth_ == context_.swapchainExtent.width &&
                              contextHeight_ == context_.swapchainExtent.height &&
                              contextFormat_ == context_.swapchainFormat &&
                              failedImageCount_ == context_.swapchainImages.size();
    if (!matches && !failedBefore) BuildGenerationContext();
    // A failed build leaves the library's swapchain in use with generation off.
    active_ = generationContext_ != nullptr;
    return false;
  }

  // Turning off also takes more than one call. The first clears the request and returns true while
  // the contexts stay, since the current swapchain still needs them; a call after the re-creation
  // finds the swapchain no longer ours and releases them.
  active_ = false;
  bool result = false;
  if (Requested()) {
    context_.frameGenerationHooks = nullptr;
    result = true;
  }
  if (!OwesRelease()) return result;
  LogStatistics();
  // The generation context goes before the swapchain context, because its teardown may still
  // withdraw the UI resource through the latter.
  DestroyGenerationContext();
  DestroySwapchainContext();
  DestroyPresentFence();
  return result;
}

// The contexts (and with them the targets and the present fence) outlive
// their swapchain: the context destroys it through the hooks and makes the
// next one without them, and only then may they go.
bool FsrFrameGeneration::OwesRelease() {
  return !Ours() && (generationContext_ != nullptr || swapchainContext_ != nullptr);
}

void FsrFrameGeneration::BuildGenerationContext() {
  DestroyGenerationContext();
  const VkExtent2D extent = context_.swapchainExtent;
  const VkFormat format = context_.swapchainFormat;
  // Stored before anything can fail: `Start` compares these values both to keep a working context
  // and to avoid retrying a failed one.
  contextWidth_ = extent.width;
  contextHeight_ = extent.height;
  contextFormat_ = format;
  // Until it is known to have worked.
  buildFailed_ = true;
  failedImageCount_ = context_.swapchainImages.size();

  FfxCreateFrameGenerationDesc create;
  // Must agree with the camera planes that `SetInputs` sends, which describe reversed depth with
  // an infinite far plane.
  create.flags = kFfxFgDepthInverted | kFfxFgDepthInfinite;
  if (EnvIsSet("HV_UPSCALE_CHECK")) create.flags |= kFfxFgDebugChecking;
  create.displaySize = {extent.width, extent.height};
  // The render size may vary from frame to frame up to the full display size; `SetInputs` refuses
  // anything larger.
  create.maxRenderSize = {extent.width, extent.height};
  create.backBufferFormat = VkFormatToFfx(format);
  FfxDescBackendVulkan backend;
  backend.device = context_.device;
  backend.physicalDevice = context_.physicalDevice;
  backend.getDeviceProcAddr = vkGetDeviceProcAddr;
  FfxHudlessFormatDesc hudlessFormat;
  hudlessFormat.hudlessBackBufferFormat = VkFormatToFfx(format);

  const std::int64_t t0 = Now();
  // The three descriptors are linked through their headers into one list, so they must stay alive
  // until the call returns.
  const FfxReturnCode code = library_.createContext(
      &generationContext_, FfxChain({&create.header, &backend.header, &hudlessFormat.header}), nullptr);
  if (code != kFfxOk) {
    LogError("frame generation: context creation failed ({})", code);
    generationContext_ = nullptr;
    return;
  }
  LogInfo("frame generation: context for {}x{} created in {:.0f} ms", extent.width, extent.height,
          static_cast<double>(Now() - t0) / 1e6);

  const std::size_t images = context_.swapchainImages.size();
  const VkExtent3D size{extent.width, extent.height, 1};
  constexpr VkImageUsageFlags kUsage =
      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // One target per swapchain image, picked by the acquired image index, so that a new frame does
  // not draw over a target an earlier frame may still be using.
  hudless_.resize(images);
  for (vk::Image& target : hudless_) {
    if (!context_.CreateImage(target, format, size, kUsage, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT, false)) {
      LogError("frame generation: hud-less target creation failed");
      // Without a complete set the context is given up as well. `buildFailed_` is still true at
      // this point, so `Start` will not retry on the same swapchain.
      DestroyGenerationContext();
      return;
    }
  }
  // The UI layer is optional: a failure here costs only the layer, not frame generation.
  if (UiLayerWanted()) {
    ui_.resize(images);
    for (vk::Image& target : ui_) {
      if (!context_.CreateImage(target, VK_FORMAT_R16G16B16A16_SFLOAT, size, kUsage, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT,
                                false)) {
        LogWarn("frame generation: UI layer target creation failed, the UI is taken from the HUD-less difference");
        // All or none. `HudlessImage` and `UiImage` decide by index, so a partly filled list would
        // handle the UI differently from one swapchain image to the next.
        for (vk::Image& made : ui_) context_.DestroyImage(made);
        ui_.clear();
        // Leaving the loop is required, because `clear` has invalidated its iterators.
        break;
      }
    }
  }
  // A new context has no earlier frames to interpolate from, so its first dispatch must start
  // afresh.
  resetPending_ = true;
  buildFailed_ = false;
  LogInfo("frame generation: FSR 3 frame generation for {}x{}, {} hud-less targets{}", extent.width, extent.height,
          hudless_.size(), ui_.empty() ? "" : ", film grain and UI laid over every frame");
}

// ------------------------------------------------------------------ per frame

void FsrFrameGeneration::SetInputs(const FrameGenerationInputs& inputs) {
  // Leaving early here or below keeps `inputsPrepared_` false, and `HudlessImage` then turns
  // generation off for the frame.
  if (!active_ || generationContext_ == nullptr) return;
  if (inputs.renderWidth > contextWidth_ || inputs.renderHeight > contextHeight_) {
    if (!renderSizeWarned_) {
      LogWarn("frame generation: render size {}x{} is larger than the context's {}x{}, no generation until the "
              "swapchain follows",
              inputs.renderWidth, inputs.renderHeight, contextWidth_, contextHeight_);
      renderSizeWarned_ = true;
    }
    return;
  }
  const auto cb = reinterpret_cast<VkCommandBuffer>(inputs.commandBuffer);

  // About two frames are presented for each rendered one, so half as many motion images are
  // enough, plus one spare: a capture of 32 presents takes up to 17.
  if (capturing_.load() && motion_.size() < captureCount_ / 2 + 1) {
    const std::uint32_t w = inputs.motionVectors.width;
    const std::uint32_t h = inputs.motionVectors.height;
    FsrCaptureRecord record;
    // Four bytes per texel, for two 16-bit floats. Widening the width first keeps the product from
    // overflowing 32 bits.
    if (w != 0 && h != 0 &&
        context_.CreateBuffer(record.buffer, std::uint64_t{w} * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true)) {
      const auto image = reinterpret_cast<VkImage>(inputs.motionVectors.image);
      // The motion vectors arrive in the shader read layout and must be back in it for the prepare
      // dispatch below, which declares them as readable.
      Barrier(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      CopyToBuffer(cb, image, record.buffer.buffer, w, h);
      Barrier(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      record.width = w;
      record.height = h;
      // The same number appears as the frame id in frames.txt, which links a motion image to its
      // presented frames.
      record.frameId = frameCounter_;
      motion_.push_back(std::move(record));
    }
  }

  FfxPrepareFrameGenerationDesc prepare;
  // Must equal the id that `HudlessImage` configures for this frame. That holds because the
  // counter advances only there, after the configure call.
  prepare.frameId = frameCounter_;
  prepare.flags = debugFlags_;
  prepare.commandList = reinterpret_cast<void*>(cb);
  prepare.renderSize = {inputs.renderWidth, inputs.renderHeight};
  prepare.jitterOffset = {inputs.jitterX, inputs.jitterY};
  prepare.motionVectorScale = {inputs.motionScaleX, inputs.motionScaleY};
  prepare.frameTimeDelta = inputs.frameTimeMs;
  // Reversed depth with an infinite far plane: the near plane lies at the
  // largest finite float, the far one at the camera's near distance.
  prepare.cameraNear = 3.4028235e38f;
  prepare.cameraFar = inputs.nearPlane;
  prepare.cameraFovAngleVertical = inputs.verticalFov;
  prepare.viewSpaceToMetersFactor = 1.0f;
  prepare.depth = Resource(inputs.depth, kFfxUsageDepthTarget, kFfxStateComputeRead);
  prepare.motionVectors = Resource(inputs.motionVectors, kFfxUsageReadOnly, kFfxStateComputeRead);
  FfxPrepareCameraDesc camera;
  for (int i = 0; i < 3; ++i) {
    camera.cameraPosition[i] = inputs.cameraPosition[i];
    camera.cameraUp[i] = inputs.cameraUp[i];
    camera.cameraRight[i] = inputs.cameraRight[i];
    camera.cameraForward[i] = inputs.cameraForward[i];
  }
  // Records work into the caller's command buffer, which must therefore be in the recording state.
  const FfxReturnCode code = library_.dispatch(&generationContext_, FfxChain({&prepare.header, &camera.header}));
  if (code != kFfxOk) {
    // The flag is shared with the configure call in `HudlessImage`: the first failure of either is
    // logged and later ones of both stay silent.
    if (!prepareFailureLogged_) {
      LogError("frame generation: prepare failed ({})", code);
      prepareFailureLogged_ = true;
    }
    return;
  }
  inputsPrepared_ = true;
  // Only ever raises the flag. It stays up until `DispatchCallback` consumes it, so a reset is not
  // lost when this frame is not generated.
  if (inputs.reset != 0) resetPending_ = true;
}

void FsrFrameGeneration::WithdrawUi() {
  // An empty descriptor unregisters the resource. This is possible only while the swapchain lives,
  // so callers withdraw before they mark it dead.
  if (swapchainContext_ != nullptr && swapchainLive_) {
    FfxConfigureUiResourceDesc withdraw;
    const FfxReturnCode code = library_.configure(&swapchainContext_, &withdraw.header);
    if (code != kFfxOk && !uiFailureLogged_) {
      LogError("frame generation: UI resource registration failed ({})", code);
      uiFailureLogged_ = true;
    }
  }
  // Cleared even after a failed call, so the withdrawal is not repeated each frame.
  uiRegistered_ = false;
}

// Call once per frame, after `SetInputs` and before `UiImage`. It configures the library even when
// nothing is to be generated, since that is how generation is switched off. Null means there is no
// separate target for this frame. The returned pointer refers to a member that the next successful
// call overwrites.
const UpscaleImage* FsrFrameGeneration::HudlessImage(std::uint32_t index) {
  if (!Ours() || generationContext_ == nullptr) {
    // Prepared inputs belong to one frame and must not serve a later one.
    inputsPrepared_ = false;
    return nullptr;
  }
  const bool generate = active_ && inputsPrepared_;
  const vk::Image* target = nullptr;
  bool separateUi = false;
  if (generate && index < hudless_.size()) {
    target = &hudless_[index];
    separateUi = index < ui_.size();
  }
  // Drops the layer of the previous frame; `UiImage` registers the new one afterwards. Called in
  // the opposite order, this would undo the new registration.
  if (uiRegistered_) WithdrawUi();

  FfxConfigureFrameGenerationDesc configure;
  configure.swapchain = context_.swapchain;
  configure.frameGenerationCallback = &DispatchCallback;
  configure.frameGenerationCallbackUser = this;
  if (!captureFolder_.empty()) {
    // Looks for a file named "go" in the capture folder at frames 0, 30, 60 and so on, which
    // spares a file system access on the frames between. The error code overload keeps a bad path
    // from throwing.
    if (!capturing_.load() && frameCounter_ % 30 == 0) {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::path(captureFolder_) / "go", ec)) {
        capturing_.store(true);
        LogInfo("frame generation: capturing {} presented frames to {}", captureCount_, captureFolder_);
      }
    }
    // Registered as soon as a folder is set, even before capture starts. From then on the callback
    // itself has to copy each frame to the output image.
    configure.presentCallback = &PresentCallback;
    configure.presentCallbackUser = this;
  }
  configure.frameGenerationEnabled = generate;
  configure.allowAsyncWorkloads = false;
  // With a UI layer the library gets the UI on its own from `UiImage`. Without one it gets the
  // image drawn before the UI and finds the UI from the difference.
  if (target != nullptr && !separateUi) {
    configure.hudlessColor = Resource(*target, kFfxUsageRenderTarget, kFfxStatePixelComputeRead);
  }
  configure.flags = debugFlags_;
  configure.onlyPresentGenerated = onlyPresentGenerated_;
  configure.generationRect = {0, 0, static_cast<std::int32_t>(contextWidth_), static_cast<std::int32_t>(contextHeight_)};
  configure.frameId = frameCounter_;
  const FfxReturnCode code = library_.configure(&generationContext_, &configure.header);
  if (code != kFfxOk && !prepareFailureLogged_) {
    LogError("frame generation: configure failed ({})", code);
    prepareFailureLogged_ = true;
  }

  // Advances after the configure call, so the next `SetInputs` already uses the id of the next
  // frame.
  ++frameCounter_;
  const std::int64_t now = Now();
  inputsPrepared_ = false;
  if (generate) {
    // Zero marks that no earlier frame exists to measure from. Only generating frames add an
    // interval.
    if (lastConfigureNs_ != 0) intervals_.push_back(static_cast<float>(static_cast<double>(now - lastConfigureNs_) / 1e6));
  } else {
    // A frame without generation breaks the history, so the next generated one must not
    // interpolate across the gap.
    resetPending_ = true;
  }
  lastConfigureNs_ = now;
  if (target == nullptr) return nullptr;
  hudlessOut_ = ToUpscale(*target);
  return &hudlessOut_;
}

const UpscaleImage* FsrFrameGeneration::UiImage(std::uint32_t index) {
  // Null when generation is off or no UI layers were made; the UI is then drawn without a separate
  // layer.
  if (!active_ || index >= ui_.size()) return nullptr;
  if (swapchainContext_ != nullptr && swapchainLive_) {
    FfxConfigureUiResourceDesc ui;
    ui.uiResource = Resource(ui_[index], kFfxUsageReadOnly, kFfxStatePixelComputeRead);
    // The UI has to be drawn into this image with premultiplied alpha to be blended correctly over
    // the frames.
    ui.flags = kFfxUiPremultipliedAlpha | kFfxUiDoubleBuffer;
    const FfxReturnCode code = library_.configure(&swapchainContext_, &ui.header);
    uiRegistered_ = code == kFfxOk;
    if (code != kFfxOk && !uiFailureLogged_) {
      LogError("frame generation: UI resource registration failed ({})", code);
      uiFailureLogged_ = true;
    }
  } else {
    uiRegistered_ = false;
  }
  uiOut_ = ToUpscale(ui_[index]);
  return &uiOut_;
}

// ------------------------------------------------------------------ the library's callbacks

std::uint32_t FsrFrameGeneration::DispatchCallback(FfxDispatchFrameGenerationDesc* desc, void* user) {
  auto* self = static_cast<FsrFrameGeneration*>(user);
  // `exchange` takes the request exactly once, even if another thread raises it at the same
  // moment. A reset the library has already set in `desc` is left alone.
  if (self->resetPending_.exchange(false)) desc->reset = true;
  // Counts dispatches attempted, whatever their result.
  self->generatedFrames_.fetch_add(1);
  return self->library_.dispatch(&self->generationContext_, &desc->header);
}

// Replaces the library's own final step, so it must always copy the back buffer to the output
// image; capturing is an addition. It returns both images to the layouts the library stated for
// them.
std::uint32_t FsrFrameGeneration::PresentCallback(const FfxPresentCallbackDesc* desc, void* user) {
  auto* self = static_cast<FsrFrameGeneration*>(user);
  const auto cb = static_cast<VkCommandBuffer>(desc->commandList);
  const auto back = static_cast<VkImage>(desc->currentBackBuffer.resource);
  const auto output = static_cast<VkImage>(desc->outputSwapchainBuffer.resource);
  const VkImageLayout backLayout = FsrStateToLayout(desc->currentBackBuffer.state);
  const VkImageLayout outputLayout = FsrStateToLayout(desc->outputSwapchainBuffer.state);
  const std::uint32_t w = desc->currentBackBuffer.description.width;
  const std::uint32_t h = desc->currentBackBuffer.description.height;

  Barrier(cb, back, backLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  Barrier(cb, output, outputLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkImageCopy copy{};
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // A one-to-one copy without scaling: the output image must be at least as large as the back
  // buffer.
  copy.extent = {w, h, 1};
  vkCmdCopyImage(cb, back, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, output, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);

  vk::Context& context = self->context_;
  // Stops at the wanted count but leaves the flag set; the records are written out in `Stop`.
  if (self->capturing_.load() && self->presents_.size() < self->captureCount_) {
    FsrCaptureRecord record;
    if (context.CreateBuffer(record.buffer, std::uint64_t{w} * h * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true)) {
      // Must come before the closing barriers, while the back buffer is still in the transfer
      // source layout.
      CopyToBuffer(cb, back, record.buffer.buffer, w, h);
      record.width = w;
      record.height = h;
      record.generated = desc->isGeneratedFrame;
      record.frameId = desc->frameId;
      record.timeMs = static_cast<double>(self->Now()) / 1e6;
      self->presents_.push_back(std::move(record));
      const auto ui = static_cast<VkImage>(desc->currentUi.resource);
      FsrCaptureRecord layer;
      if (ui != VK_NULL_HANDLE &&
          context.CreateBuffer(layer.buffer, std::uint64_t{w} * h * 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true)) {
        const VkImageLayout uiLayout = FsrStateToLayout(desc->currentUi.state);
        Barrier(cb, ui, uiLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        CopyToBuffer(cb, ui, layer.buffer.buffer, w, h);
        Barrier(cb, ui, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, uiLayout);
        layer.width = w;
        layer.height = h;
        layer.generated = desc->isGeneratedFrame;
        // Holds the index of the matching entry in `presents_`, not a frame id, so that ui-0005
        // belongs to present-0005.
        layer.frameId = self->presents_.size() - 1;
        self->uiLayers_.push_back(std::move(layer));
      }
    }
  }

  Barrier(cb, back, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, backLayout);
  Barrier(cb, output, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, outputLayout);
  return kFfxOk;
}

// ------------------------------------------------------------------ the swapchain hooks

void FsrFrameGeneration::SwapchainFailed(bool recreating, VkResult result) {
  // Only a re-creation is logged here; the first creation has already logged its own, more precise
  // message.
  if (recreating) LogError("frame generation: swapchain creation failed ({})", static_cast<int>(result));
  available_ = false;
  reason_ = kSwapchainFailed;
  active_ = false;
  // Withdraws the request so that the next swapchain is made without these hooks.
  if (Requested()) context_.frameGenerationHooks = nullptr;
}

VkResult FsrFrameGeneration::CreateSwapchain(const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain) {
  VkSwapchainCreateInfoKHR copy = info;
  copy.presentMode = FsrPresentMode(std::getenv("HV_FG_PRESENT_MODE"));

  // The context survives its swapchain. After the first creation only a new swapchain is needed,
  // made through the library's function with the existing context.
  if (swapchainContext_ != nullptr) {
    const VkResult result = functions_.createSwapchain != nullptr
                                ? functions_.createSwapchain(context_.device, &copy, nullptr, &swapchain,
                                                             &swapchainContext_)
                                : VK_ERROR_INITIALIZATION_FAILED;
    // Also set to false on failure, which keeps the UI and wait calls away from a swapchain that
    // does not exist.
    swapchainLive_ = result == VK_SUCCESS;
    if (result != VK_SUCCESS) {
      SwapchainFailed(true, result);
      return result;
    }
    return VK_SUCCESS;
  }

  VkSwapchainKHR made = VK_NULL_HANDLE;
  FfxCreateSwapchainVkDesc create;
  create.physicalDevice = context_.physicalDevice;
  create.device = context_.device;
  // The library creates the swapchain together with the context and writes its handle here.
  create.swapchain = &made;
  create.allocator = nullptr;
  create.createInfo = copy;
  create.gameQueue = {context_.queue, context_.graphicsFamily, nullptr};
  create.asyncComputeQueue = {compute_.queue, compute_.family, nullptr};
  create.presentQueue = {present_.queue, present_.family, &FsrPresentQueueSubmit};
  create.imageAcquireQueue = {imageAcquisition_.queue, imageAcquisition_.family, nullptr};
  // Set before the context is created, since from then on the library may submit through
  // `FsrPresentQueueSubmit`.
  SetFsrPresentQueue(present_.queue);
  const FfxReturnCode code =
      library_.createContext != nullptr ? library_.createContext(&swapchainContext_, &create.header, nullptr) : 1;
  if (code != kFfxOk || made == VK_NULL_HANDLE) {
    LogError("frame generation: swapchain context creation failed ({})", code);
    // A context made without a swapchain is of no use; nothing ran on it.
    if (swapchainContext_ != nullptr && library_.destroyContext != nullptr) {
      library_.destroyContext(&swapchainContext_, nullptr);
    }
    swapchainContext_ = nullptr;
    SwapchainFailed(false, VK_ERROR_INITIALIZATION_FAILED);
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  functions_ = FfxSwapchainFunctionsDesc{};
  const FfxReturnCode queried =
      library_.query != nullptr ? library_.query(&swapchainContext_, &functions_.header) : 1;
  // All five are needed to run the swapchain; a single missing one counts as a failed query.
  if (queried != kFfxOk || functions_.createSwapchain == nullptr || functions_.destroySwapchain == nullptr ||
      functions_.getSwapchainImages == nullptr || functions_.acquireNextImage == nullptr ||
      functions_.queuePresent == nullptr) {
    LogError("frame generation: the swapchain functions query failed ({})", queried);
    // Without its functions the swapchain cannot be used or re-created: free
    // it and the context, so that a later creation starts afresh.
    if (functions_.destroySwapchain != nullptr) {
      functions_.destroySwapchain(context_.device, made, nullptr, &swapchainContext_);
    }
    if (swapchainContext_ != nullptr && library_.destroyContext != nullptr) {
      library_.destroyContext(&swapchainContext_, nullptr);
    }
    swapchainContext_ = nullptr;
    functions_ = FfxSwapchainFunctionsDesc{};
    SwapchainFailed(false, VK_ERROR_INITIALIZATION_FAILED);
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  InstallFsrDeviceWaitIdleHook();
  // Withdrawn in `DestroySwapchainContext` before the context is destroyed.
  SetFsrPresentsWaiter(&waiter_);
  swapchainLive_ = true;
  // The caller's handle is written only after everything on this path has succeeded.
  swapchain = made;
  LogInfo("frame generation: swapchain {}x{}, {} images, present mode {}", copy.imageExtent.width,
          copy.imageExtent.height, copy.minImageCount, static_cast<int>(copy.presentMode));
  return VK_SUCCESS;
}

void FsrFrameGeneration::DestroySwapchain(VkSwapchainKHR swapchain) {
  if (swapchainContext_ == nullptr || functions_.destroySwapchain == nullptr) return;
  // The withdrawal and the wait both do nothing once `swapchainLive_` is false, so the flag may
  // drop only after them. The context stays, ready for `CreateSwapchain` to reuse.
  if (uiRegistered_) WithdrawUi();
  WaitForPresents();
  swapchainLive_ = false;
  functions_.destroySwapchain(context_.device, swapchain, nullptr, &swapchainContext_);
}

VkResult FsrFrameGeneration::GetSwapchainImages(VkSwapchainKHR swapchain, std::uint32_t& count, VkImage* images) {
  // The function table is empty before the first successful creation and again after
  // `DestroySwapchainContext`.
  if (functions_.getSwapchainImages == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  return functions_.getSwapchainImages(context_.device, swapchain, &count, images);
}

VkResult FsrFrameGeneration::AcquireNextImage(VkSwapchainKHR swapchain, VkSemaphore semaphore, std::uint32_t& index) {
  if (functions_.acquireNextImage == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  const auto acquire = [&] {
    return functions_.acquireNextImage(context_.device, swapchain, UINT64_MAX, semaphore, VK_NULL_HANDLE, &index);
  };
  const std::int64_t t0 = Now();
  VkResult result = acquire();
  if (result == VK_NOT_READY) {
    // The library has no free buffer: poll for up to a second.
    ++acquireWaits_;
    while (result == VK_NOT_READY) {
      // The limit is just under one second in nanoseconds. When it is reached, `VK_NOT_READY` goes
      // to the caller and is logged below like an error.
      if (Now() - t0 > 999'999'999) break;
      if (seams_.sleep) {
        // A pause of 0.1 ms between attempts keeps the wait from occupying a whole core.
        seams_.sleep(100'000);
      } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(100'000));
      }
      result = acquire();
    }
    const float waited = static_cast<float>(static_cast<double>(Now() - t0) / 1e6);
    longestAcquireWaitMs_ = std::max(longestAcquireWaitMs_, waited);
    // At most five lines until `LogStatistics` resets the count. The longest wait is still tracked
    // beyond that.
    if (acquireWaitLines_ < 5) {
      ++acquireWaitLines_;
      LogInfo("frame generation: acquire waited {:.2f} ms for a free buffer (frame {})", waited, frameCounter_);
    }
  }
  // A suboptimal result still delivers an image, so it is not reported as an error.
  if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR && acquireErrorLines_ < 5) {
    ++acquireErrorLines_;
    LogWarn("frame generation: image acquisition returned {}", static_cast<int>(result));
  }
  return result;
}

void FsrFrameGeneration::FenceFatal(VkResult result, const char* place, const char* what) {
  // Called first so that a lost device is recorded under the place where it was noticed, before
  // the fatal message.
  context_.ReportDeviceLost(result, place);
  Fatal(fmt::format("FSR presentation fence {} failed ({}). See hv.log.", what, static_cast<int>(result)), false, 3);
}

VkResult FsrFrameGeneration::QueuePresent(VkQueue queue, const VkPresentInfoKHR& info) {
  // Created at the first present and already signalled, so that the first wait below returns at
  // once.
  if (presentFence_ == VK_NULL_HANDLE) {
    VkFenceCreateInfo create{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    create.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    const VkResult made = vkCreateFence(context_.device, &create, nullptr, &presentFence_);
    if (made != VK_SUCCESS) {
      presentFence_ = VK_NULL_HANDLE;
      LogError("frame generation: present fence creation failed ({})", static_cast<int>(made));
      FenceFatal(made, "FSR present fence creation", "creation");
    }
  }
  // The wait has a limit like every wait on the GPU: a fence that does not
  // signal within it means the GPU is stuck.
  const VkResult waited = vkWaitForFences(context_.device, 1, &presentFence_, VK_TRUE, seams_.presentFenceWaitNs);
  if (waited != VK_SUCCESS) FenceFatal(waited, "FSR present fence wait", "wait");
  // A fence must be unsignalled when it is submitted again, and it may be reset only once no
  // submission still uses it, so this has to follow the wait.
  const VkResult reset = vkResetFences(context_.device, 1, &presentFence_);
  if (reset != VK_SUCCESS) FenceFatal(reset, "FSR present fence reset", "reset");

  const VkResult presented =
      functions_.queuePresent != nullptr ? functions_.queuePresent(queue, &info) : VK_ERROR_INITIALIZATION_FAILED;
  context_.ReportDeviceLost(presented, "FSR SDK present");
  // Signals once the graphics queue finished everything before this present.
  const VkResult submitted = vkQueueSubmit(context_.queue, 0, nullptr, presentFence_);
  if (submitted != VK_SUCCESS) FenceFatal(submitted, "FSR present fence submit", "submission");

  if (presented != VK_SUCCESS && presentErrorLines_ < 8) {
    ++presentErrorLines_;
    LogWarn("frame generation: present returned {} (frame {})", static_cast<int>(presented), frameCounter_);
  }
  return presented;
}

void FsrFrameGeneration::WaitForPresents() {
  // Needs a live library swapchain and does nothing otherwise, so teardown paths may call it
  // freely.
  if (swapchainContext_ == nullptr || !swapchainLive_ || library_.dispatch == nullptr) return;
  FfxWaitForPresentsDesc wait;
  library_.dispatch(&swapchainContext_, &wait.header);
}

// ------------------------------------------------------------------ statistics and teardown

void FsrFrameGeneration::LogStatistics() {
  if (intervals_.empty()) return;
  const FsrIntervalStatistics s = SummariseFsrIntervals(intervals_);
  const std::uint64_t dropped = TakeFsrDroppedSignals();
  // Intervals lie between frames, so 99 of them mean 100 rendered frames.
  LogInfo("frame generation: {} rendered, {} generated; interval mean {:.2f} median {:.2f} p99 {:.2f} max {:.2f} ms; "
          "{} acquire waits (longest {:.2f} ms), {} skipped-present signals dropped",
          intervals_.size() + 1, generatedFrames_.load(), s.mean, s.median, s.p99, s.max, acquireWaits_,
          longestAcquireWaitMs_, dropped);
  // With the intervals cleared a second call logs nothing, so `Stop` after a normal switch-off
  // does not repeat the line.
  intervals_.clear();
  generatedFrames_ = 0;
  acquireWaits_ = 0;
  longestAcquireWaitMs_ = 0.0f;
  acquireWaitLines_ = 0;
}

void FsrFrameGeneration::DestroyGenerationContext() {
  if (generationContext_ == nullptr && hudless_.empty()) return;
  // The GPU may still be reading the targets or running the context's work.
  vkDeviceWaitIdle(context_.device);
  if (generationContext_ != nullptr && library_.destroyContext != nullptr) {
    library_.destroyContext(&generationContext_, nullptr);
  }
  generationContext_ = nullptr;
  for (vk::Image& target : hudless_) context_.DestroyImage(target);
  hudless_.clear();
  // The library must let go of the registered UI image before that image is destroyed.
  if (uiRegistered_) WithdrawUi();
  for (vk::Image& target : ui_) context_.DestroyImage(target);
  ui_.clear();
}

void FsrFrameGeneration::DestroySwapchainContext() {
  if (swapchainContext_ == nullptr) return;
  vkDeviceWaitIdle(context_.device);
  SetFsrPresentsWaiter(nullptr);
  if (library_.destroyContext != nullptr) library_.destroyContext(&swapchainContext_, nullptr);
  swapchainContext_ = nullptr;
  // These functions belong to the destroyed context; with the table empty, the hooks return an
  // error instead of calling them.
  functions_ = FfxSwapchainFunctionsDesc{};
}

void FsrFrameGeneration::DestroyPresentFence() {
  if (presentFence_ == VK_NULL_HANDLE) return;
  // A fence may not be destroyed while a submission that will signal it is still pending.
  vkDeviceWaitIdle(context_.device);
  vkDestroyFence(context_.device, presentFence_, nullptr);
  presentFence_ = VK_NULL_HANDLE;
}

// The caller must first wait for the presents and the GPU: the buffers are filled by recorded
// copies and the lists by the library's callback. The folder exists already, because capture
// starts only after the trigger file was found in it.
void FsrFrameGeneration::WriteCapture() {
  const std::filesystem::path folder(captureFolder_);
  const auto bytesOf = [&](FsrCaptureRecord& r) -> const void* {
    if (r.buffer.allocation != nullptr && context_.allocator != nullptr) {
      // Makes the GPU's writes visible to the CPU when the mapped memory is not coherent.
      context_.allocator->Invalidate(r.buffer.allocation, 0, VK_WHOLE_SIZE);
    }
    return r.buffer.mapped;
  };
  {
    // One line per present: its index, width, height, 1 for a generated frame or 0 for a rendered
    // one, the frame id and the time in milliseconds. The index matches the number in the present
    // file's name.
    std::ofstream frames(folder / "frames.txt", std::ios::trunc);
    for (std::size_t i = 0; i < presents_.size(); ++i) {
      const FsrCaptureRecord& r = presents_[i];
      frames << i << ' ' << r.width << ' ' << r.height << ' ' << (r.generated ? 1 : 0) << ' ' << r.frameId << ' '
             << r.timeMs << '\n';
    }
  }
  for (std::size_t i = 0; i < presents_.size(); ++i) {
    FsrCaptureRecord& r = presents_[i];
    WriteBytes(folder / fmt::format("present-{:04d}.bgra", i), bytesOf(r), std::size_t{r.width} * r.height * 4);
    // Freed straight after writing, so memory shrinks as the files are made.
    context_.DestroyBuffer(r.buffer);
  }
  LogInfo("frame generation: {} captured frames written to {}", presents_.size(), captureFolder_);
  for (FsrCaptureRecord& r : motion_) {
    // The file is raw texels without a header, so its name carries the frame id and the size.
    WriteBytes(folder / fmt::format("motion-{:06d}-{}x{}.rg16f", r.frameId, r.width, r.height), bytesOf(r),
               std::size_t{r.width} * r.height * 4);
    context_.DestroyBuffer(r.buffer);
  }
  for (FsrCaptureRecord& r : uiLayers_) {
    // `frameId` is the index of the present here, which gives the layer the same number as its
    // frame.
    WriteBytes(folder / fmt::format("ui-{:04d}.rgba16f", r.frameId), bytesOf(r), std::size_t{r.width} * r.height * 8);
    context_.DestroyBuffer(r.buffer);
  }
  presents_.clear();
  motion_.clear();
  uiLayers_.clear();
}

void FsrFrameGeneration::Stop() {
  // With the device gone nothing can be released through it any more.
  if (context_.device == VK_NULL_HANDLE) return;
  LogStatistics();
  if (Requested()) context_.frameGenerationHooks = nullptr;
  if (!presents_.empty() || !motion_.empty() || !uiLayers_.empty()) {
    // Waits for the library's presents first, because their callbacks still append to the lists,
    // and then for the GPU to finish the copies they recorded.
    WaitForPresents();
    vkDeviceWaitIdle(context_.device);
    WriteCapture();
  }
  if (Ours()) {
    vkDeviceWaitIdle(context_.device);
    // The context destroys the swapchain through the hooks, so both library contexts and their
    // functions must still exist here.
    context_.DestroySwapchain();
  }
  // From here on the order is fixed: contexts and fence go after the swapchain, and the library
  // only after its contexts, since destroying them calls into it.
  DestroyGenerationContext();
  DestroySwapchainContext();
  DestroyPresentFence();
  library_.Unload();  // the rewritten import slots go with the module
  ClearFsrTimelineContext(&context_);
  active_ = false;
}

// Lets the caller supply the clock, the sleep, the import patching and the fence wait limit in
// place of the defaults.
std::unique_ptr<FsrFrameGeneration> MakeFsrFrameGenerationWith(vk::Context& context,
                                                               const FrameGenerationQueue& present,
                                                               const FrameGenerationQueue& imageAcquisition,
                                                               const FrameGenerationQueue& compute,
                                                               FsrFrameGenerationSeams seams) {
  return std::make_unique<FsrFrameGeneration>(context, present, imageAcquisition, compute, std::move(seams));
}

std::unique_ptr<FrameGeneration> MakeFsrFrameGeneration(vk::Context& context, const FrameGenerationQueue& present,
                                                        const FrameGenerationQueue& imageAcquisition,
                                                        const FrameGenerationQueue& compute) {
  return MakeFsrFrameGenerationWith(context, present, imageAcquisition, compute, {});
}

}  // namespace hv
