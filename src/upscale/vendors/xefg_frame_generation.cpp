/*
 * Presents Vulkan frames through a D3D12 swapchain with XeSS Frame Generation, by posing as the
 * Vulkan context's swapchain hooks. The renderer draws into textures shared by both APIs, and a
 * D3D12 fence imported as a timeline semaphore orders the Vulkan work before the D3D12 present.
 * Start installs or withdraws the hooks, and CreateSwapchain then builds the bridge. A generated
 * frame needs AcquireNextImage, SetInputs, HudlessImage, optionally UiImage, then QueuePresent,
 * because each step reads flags the earlier ones left on the image. Any fatal failure goes through
 * TurnOff, which makes the feature unavailable for the rest of the object's life.
 */
#include "upscale/vendors/xefg_frame_generation.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/vk/check.h"
#include "platform/windows_services.h"
#include "upscale/formats/dxgi_formats.h"
#include "upscale/vendors/fsr_frame_generation.h"
#include "upscale/vendors/vendor_backends.h"

namespace hv {
namespace {

// Shader model encoding with the major version in the high four bits and the minor in the low
// four: 0x64 is 6.4.
constexpr std::uint32_t kShaderModel64 = 0x64;
constexpr std::uint32_t kIdleWaitMs = 5000;
constexpr VkFormat kUiFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr std::uint32_t kUiDxgiFormat = 10;  // DXGI_FORMAT_R16G16B16A16_FLOAT
constexpr VkImageUsageFlags kSharedUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;

// Debug names of D3D12 objects: one UTF-16 code unit per byte.
std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The Vulkan handles travel as 64-bit integers, and SetInputs casts such integers back. The result
// borrows the image and view, so it goes stale once the shared image is released.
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

// Covers one mip level and one array layer, which is all the images here use. The queue families
// start as ignored, meaning no ownership transfer; callers that hand an image to D3D12 overwrite
// both fields afterwards.
VkImageMemoryBarrier2 ImageBarrier(VkImage image, VkImageAspectFlags aspect, VkPipelineStageFlags2 srcStage,
                                   VkAccessFlags2 srcAccess, VkImageLayout from, VkPipelineStageFlags2 dstStage,
                                   VkAccessFlags2 dstAccess, VkImageLayout to) {
  VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  b.srcStageMask = srcStage;
  b.srcAccessMask = srcAccess;
  b.dstStageMask = dstStage;
  b.dstAccessMask = dstAccess;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {aspect, 0, 1, 0, 1};
  return b;
}

void Barriers(VkCommandBuffer cb, const VkImageMemoryBarrier2* images, std::uint32_t imageCount,
              const VkBufferMemoryBarrier2* buffers = nullptr, std::uint32_t bufferCount = 0) {
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = imageCount;
  dependency.pImageMemoryBarriers = images;
  dependency.bufferMemoryBarrierCount = bufferCount;
  dependency.pBufferMemoryBarriers = buffers;
  vkCmdPipelineBarrier2(cb, &dependency);
}

// Both sides are the copy stage, because the staging buffer is touched by nothing but copy
// commands. The barrier therefore orders one copy after another and nothing else.
VkBufferMemoryBarrier2 BufferBarrier(VkBuffer buffer, VkAccessFlags2 srcAccess, VkAccessFlags2 dstAccess) {
  VkBufferMemoryBarrier2 b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
  b.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
  b.srcAccessMask = srcAccess;
  b.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
  b.dstAccessMask = dstAccess;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.buffer = buffer;
  b.offset = 0;
  b.size = VK_WHOLE_SIZE;
  return b;
}

// The renderer hands depth and motion vectors over in shader-read layout.
constexpr VkImageLayout kInputLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

}  // namespace

XefgFrameGeneration::XefgFrameGeneration(vk::Context& context, XefgHostQueries host, XefgBridgeSeams seams)
    : context_(context), host_(std::move(host)), seams_(std::move(seams)) {}

XefgFrameGeneration::~XefgFrameGeneration() { Stop(); }

// True while the live swapchain is the bridge's. This differs from Requested, which tells whether
// the next swapchain should be: between Start(true) and the swapchain being made, Requested is
// true and Bound is still false.
bool XefgFrameGeneration::Bound() const {
  return context_.activeSwapchainHooks == static_cast<const vk::SwapchainHooks*>(this);
}

bool XefgFrameGeneration::Requested() const {
  return context_.frameGenerationHooks == static_cast<const vk::SwapchainHooks*>(this);
}

// A negative seam value leaves the choice to the global setting; 0 forces the layer off and any
// positive value forces it on.
bool XefgFrameGeneration::UiLayerWanted() const {
  return seams_.uiLayer < 0 ? FgUiLayerEnabled() : seams_.uiLayer != 0;
}

void* XefgFrameGeneration::Window() const { return seams_.window ? seams_.window() : FindWin32Window(); }

void XefgFrameGeneration::CloseHandle(void* handle) const {
  if (handle != nullptr && seams_.closeHandle) seams_.closeHandle(handle);
}

// ------------------------------------------------------------------ availability

bool XefgFrameGeneration::CheckAvailable(std::string& reason) {
  // The checks run once and their verdict is kept. TurnOff also sets checked_, so after a failed
  // start this keeps returning false with the turn-off reason instead of probing again.
  if (!checked_) {
    checked_ = true;
    available_ = RunChecks();
    // A check may write into reason_ and still pass, so the text is cleared to make sure that an
    // available result comes with an empty reason.
    if (available_) reason_.clear();
    LogInfo("frame generation: Intel XeSS Frame Generation {}{}", available_ ? "available" : "unavailable: ",
            available_ ? "" : reason_);
  }
  reason = reason_;
  return available_;
}

// Goes from cheap queries to opening a D3D12 device, and the first failure decides the reason
// shown. On success the device stays open on purpose: StartBridge uses it without opening another
// one.
bool XefgFrameGeneration::RunChecks() {
  const std::uint32_t build = seams_.windowsBuild ? seams_.windowsBuild() : WindowsBuild();
  if (build < kMinimumBuild) {
    reason_ = fmt::format("needs Windows 10 version 21H1 (build {}) or newer; this is build {}", kMinimumBuild, build);
    return false;
  }
  if (context_.surface == VK_NULL_HANDLE) {
    reason_ = "needs a window";
    return false;
  }
  // An absent query counts as not loaded here, whereas an absent extension query further down
  // counts as a missing extension.
  if (host_.streamlineLoaded && host_.streamlineLoaded()) {
    reason_ = "DLSS Frame Generation is loaded for this start; restart to switch to XeSS";
    return false;
  }
  for (const std::string& name : XefgDeviceExtensions()) {
    if (!host_.deviceExtensionEnabled || !host_.deviceExtensionEnabled(name)) {
      reason_ = fmt::format("the graphics driver cannot share images or fences between Vulkan and DirectX 12 ({} missing)",
                            name);
      return false;
    }
  }
  if (!(seams_.sharingSupported ? seams_.sharingSupported(reason_) : DriverSharing(reason_))) return false;
  if (!d3d12::XefgLibrariesPresent(reason_)) return false;
  // The LUID identifies the adapter to both APIs. D3D12 has to open the same GPU that Vulkan runs
  // on, since the textures and the fence are shared between the two devices.
  std::uint64_t luid = 0;
  if (!(seams_.adapterLuid ? seams_.adapterLuid(luid) : ReadAdapterLuid(luid))) {
    reason_ = "the graphics driver cannot share images or fences between Vulkan and DirectX 12 (no adapter LUID)";
    return false;
  }
  std::string error;
  if (!d3d12_.OpenForLuid(luid, error)) {
    reason_ = "needs a DirectX 12 GPU with Shader Model 6.4 (" + error + ")";
    return false;
  }
  if (!d3d12_.SupportsShaderModel(kShaderModel64)) {
    reason_ = fmt::format("needs a DirectX 12 GPU with Shader Model 6.4 ({} has less)", d3d12_.AdapterName());
    // The device was opened just above, so it has to be closed again before reporting failure.
    d3d12_.Close();
    return false;
  }
  return true;
}

// Asks the driver whether D3D12 textures and fences can be imported, without creating any. The
// formats are two 8-bit colour layouts for the frame, R32 for the depth copy and R16G16 for motion
// vectors.
bool XefgFrameGeneration::DriverSharing(std::string& reason) {
  for (const VkFormat format : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_SFLOAT,
                                VK_FORMAT_R16G16_SFLOAT}) {
    VkPhysicalDeviceExternalImageFormatInfo external{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO};
    external.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_D3D12_RESOURCE_BIT;
    VkPhysicalDeviceImageFormatInfo2 info{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2};
    info.pNext = &external;
    info.format = format;
    info.type = VK_IMAGE_TYPE_2D;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = kSharedUsage;
    VkExternalImageFormatProperties externalOut{VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
    VkImageFormatProperties2 out{VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2};
    out.pNext = &externalOut;
    const VkResult result = vkGetPhysicalDeviceImageFormatProperties2(context_.physicalDevice, &info, &out);
    // externalOut starts zeroed, so a query that fails without filling it also reads as not
    // importable.
    const bool importable = (externalOut.externalMemoryProperties.externalMemoryFeatures &
                             VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) != 0;
    if (result != VK_SUCCESS || !importable) {
      reason = fmt::format("the graphics driver cannot share images between Vulkan and DirectX 12 (format {}: {})",
                           static_cast<int>(format), vk::ResultName(result));
      return false;
    }
  }
  // The query has to name the timeline type through pNext; without it, Vulkan answers for a binary
  // semaphore, which is not what StartBridge imports.
  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = 0;
  VkPhysicalDeviceExternalSemaphoreInfo info{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO};
  info.pNext = &type;
  info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_D3D12_FENCE_BIT;
  VkExternalSemaphoreProperties out{VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES};
  vkGetPhysicalDeviceExternalSemaphoreProperties(context_.physicalDevice, &info, &out);
  if ((out.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT) == 0) {
    reason = "the graphics driver cannot share fences between Vulkan and DirectX 12 (D3D12 fence import)";
    return false;
  }
  return true;
}

bool XefgFrameGeneration::ReadAdapterLuid(std::uint64_t& luid) {
  VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
  VkPhysicalDeviceProperties2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  query.pNext = &id;
  vkGetPhysicalDeviceProperties2(context_.physicalDevice, &query);
  // The LUID bytes have no meaning unless the driver marks them valid. The array is 8 bytes long
  // and so fills the 64-bit value exactly.
  if (id.deviceLUIDValid != VK_TRUE) return false;
  std::memcpy(&luid, id.deviceLUID, sizeof(luid));
  return true;
}

// ------------------------------------------------------------------ start and turn-off

VkResult XefgFrameGeneration::TurnOff(const std::string& reason) {
  LogError("frame generation: XeSS Frame Generation turned off: {}", reason);
  checked_ = true;
  available_ = false;
  reason_ = "could not start and was turned off (" + reason + ")";
  active_ = false;
  if (Requested()) context_.frameGenerationHooks = nullptr;
  // Turned off while the bridge's swapchain is the live one (the inputs'
  // shared images failed): the next Start(false) has the swapchain made
  // again, so that nothing presents through a bridge that is off.
  if (Bound()) remakeOwed_ = true;
  return VK_ERROR_INITIALIZATION_FAILED;
}

// Returns true when the caller has to make the swapchain again for the change to take effect.
// Turning on installs the hooks and returns true once; repeated calls return false while that
// request is pending or already live. Turning off returns true if a request was withdrawn, or if
// TurnOff left a remake owed.
bool XefgFrameGeneration::Start(bool want) {
  const bool bound = Bound();
  // Applies only before the bridge is live. Clearing want sends the call down the turn-off path
  // below, so an earlier request is withdrawn as well.
  if (want && !bound && context_.swapchainColorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
    if (!hdrWarningWritten_) {
      LogWarn("frame generation: XeSS Frame Generation off while the native HDR output is on (the bridge presents SDR)");
      hdrWarningWritten_ = true;
    }
    want = false;
  }
  if (want && bound) {
    const bool paused = host_.generationPaused && host_.generationPaused();
    if (presenter_ != nullptr) presenter_->SetGenerationPaused(!paused);
    active_ = !paused && presenter_ != nullptr && presenter_->HasSwapchain();
    return false;
  }
  if (want) {
    active_ = false;
    // The hooks are installed but the swapchain has not been remade yet; asking for a second
    // remake would gain nothing.
    if (Requested()) return false;
    context_.frameGenerationHooks = this;
    context_.frameGenerationPresentLayout = static_cast<VkImageLayout>(HookConstant());
    return true;
  }

  active_ = false;
  bool result = Requested();
  if (result) context_.frameGenerationHooks = nullptr;
  // The bridge's swapchain is still live, so its images must stay until DestroySwapchain. After a
  // TurnOff the hooks are already gone and Requested is false, so remakeOwed_ supplies the true;
  // it is cleared here, so the next Start(false) returns false.
  if (bound) {
    result = result || remakeOwed_;
    remakeOwed_ = false;
    return result;
  }
  // The presenter can outlive the bridge's swapchain, because DestroySwapchain keeps it while the
  // hooks are still requested. Once they are withdrawn, it is taken down here, after both queues
  // have been waited on.
  if (presenter_ != nullptr && presenter_->HasSwapchain()) {
    vkDeviceWaitIdle(context_.device);
    d3d12_.WaitIdle(kIdleWaitMs);
    ReleaseBridgeImages();
    presenter_->Destroy();
  }
  return result;
}

// ------------------------------------------------------------------ the bridge

VkResult XefgFrameGeneration::StartBridge() {
  std::string reason;
  if (!CheckAvailable(reason)) return VK_ERROR_INITIALIZATION_FAILED;
  if (!d3d12_.IsOpen() || d3d12_.DeviceRemoved()) {
    // The presenter was built on this device, so it has to go before the device is closed and
    // opened again.
    presenter_.reset();
    d3d12_.Close();
    std::uint64_t luid = 0;
    if (!(seams_.adapterLuid ? seams_.adapterLuid(luid) : ReadAdapterLuid(luid))) {
      return TurnOff("the graphics driver cannot share images or fences between Vulkan and DirectX 12 (no adapter "
                     "LUID)");
    }
    std::string error;
    if (!d3d12_.OpenForLuid(luid, error)) return TurnOff(error);
  }
  if (presenter_ == nullptr) presenter_ = std::make_unique<d3d12::XefgPresenter>(d3d12_);
  if (!d3d12::LoadXefgApi(*presenter_, reason)) return TurnOff(reason);

  ID3D12Fence* fence = nullptr;
  HANDLE handle = nullptr;
  if (!d3d12_.CreateSharedFence(&fence, &handle)) return TurnOff("the shared fence could not be created");
  sharedFence_.Attach(fence);

  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  // A D3D12 fence counts upwards, and the Vulkan object with the same behaviour is a timeline
  // semaphore. A binary one could not carry the increasing values that QueuePresent signals.
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = 0;
  VkSemaphoreCreateInfo create{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  create.pNext = &type;
  VkResult result = vkCreateSemaphore(context_.device, &create, nullptr, &timeline_);
  if (result == VK_SUCCESS) {
    // Without an importer the start fails as if the extension were missing. The new semaphore is
    // then destroyed by the shared failure branch below.
    result = seams_.importFence ? seams_.importFence(handle, timeline_) : VK_ERROR_EXTENSION_NOT_PRESENT;
  } else {
    timeline_ = VK_NULL_HANDLE;
  }
  // Importing does not take over the Windows handle, so it is closed whether or not the import
  // worked. The fence itself lives on through sharedFence_ and the imported semaphore.
  CloseHandle(handle);
  if (result != VK_SUCCESS) {
    LogError("xefg: the D3D12 fence could not be imported as a timeline semaphore ({})", vk::ResultName(result));
    if (timeline_ != VK_NULL_HANDLE) vkDestroySemaphore(context_.device, timeline_, nullptr);
    timeline_ = VK_NULL_HANDLE;
    sharedFence_.Reset();
    return TurnOff("the shared fence could not be imported into Vulkan");
  }

  // Has to agree with the semaphore's initial value, because each present signals this number plus
  // one and a timeline value must increase with every signal.
  timelineValue_ = 0;
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // QueuePresent resets one command buffer at a time, which Vulkan permits only for pools created
  // with this flag.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = context_.graphicsFamily;
  result = vkCreateCommandPool(context_.device, &pool, nullptr, &commandPool_);
  if (result != VK_SUCCESS) {
    commandPool_ = VK_NULL_HANDLE;
    vkDestroySemaphore(context_.device, timeline_, nullptr);
    timeline_ = VK_NULL_HANDLE;
    sharedFence_.Reset();
    return TurnOff(fmt::format("the bridge's command pool could not be created ({})", vk::ResultName(result)));
  }
  bridgeStarted_ = true;
  LogInfo("xefg: bridge started on {}: shared D3D12 fence imported as a timeline semaphore", d3d12_.AdapterName());
  return VK_SUCCESS;
}

// Creates the texture in D3D12 and opens it in Vulkan, so both APIs see the same memory. The slot
// is released first, so importing into an occupied one does not leak. On failure the slot is left
// empty, with nothing for the caller to undo in it.
bool XefgFrameGeneration::Import(VkFormat format, VkExtent2D extent, const std::string& name, XefgSharedImage& out) {
  Release(out);
  // The UI layer's format skips the conversion function and uses the fixed DXGI constant that
  // matches it.
  const std::uint32_t dxgi = format == kUiFormat ? kUiDxgiFormat : VkFormatToDxgiFormat(format);
  ID3D12Resource* resource = nullptr;
  HANDLE handle = nullptr;
  const std::wstring wide = Widened(name);
  if (!d3d12_.CreateSharedTexture(static_cast<DXGI_FORMAT>(dxgi), extent.width, extent.height, wide.c_str(),
                                  &resource, &handle)) {
    return false;
  }
  // The slot takes ownership before the import is tried, so that Release can drop the texture if
  // Vulkan refuses it.
  out.resource.Attach(resource);
  const VkResult result = seams_.importImage ? seams_.importImage(handle, format, extent, out.image, out.memory)
                                             : VK_ERROR_EXTENSION_NOT_PRESENT;
  CloseHandle(handle);
  if (result != VK_SUCCESS) {
    LogError("xefg: importing the shared {}x{} image (format {}) into Vulkan failed ({})", extent.width, extent.height,
             static_cast<int>(format), vk::ResultName(result));
    Release(out);
    return false;
  }
  return true;
}

// Clears a slot whether it is full, half built or already empty, so it can be called repeatedly.
// Neither queue may still be using the image, since nothing here waits.
void XefgFrameGeneration::Release(XefgSharedImage& shared) {
  // Images with an allocation go back through the context. Imported ones have their memory in
  // shared.memory, so view, image and memory are destroyed by hand, in that order, because each
  // depends on the next.
  if (shared.image.allocation != nullptr) {
    context_.DestroyImage(shared.image);
  } else {
    if (shared.image.view != VK_NULL_HANDLE) vkDestroyImageView(context_.device, shared.image.view, nullptr);
    if (shared.image.image != VK_NULL_HANDLE) vkDestroyImage(context_.device, shared.image.image, nullptr);
  }
  if (shared.memory != VK_NULL_HANDLE) vkFreeMemory(context_.device, shared.memory, nullptr);
  shared.memory = VK_NULL_HANDLE;
  shared.image = vk::Image{};
  shared.resource.Reset();
}

// Replaces the depth and motion pair of every bridge image when the render size changes. Both
// queues are drained first, because earlier frames may still be reading the old images. The loop
// stops at the first failed import, and a partial set is released again.
bool XefgFrameGeneration::MakeSharedDepthAndMotion(VkExtent2D extent) {
  vkDeviceWaitIdle(context_.device);
  d3d12_.WaitIdle(kIdleWaitMs);
  ReleaseSharedDepthAndMotion();
  bool made = true;
  for (std::size_t i = 0; i < bridge_.size() && made; ++i) {
    made = Import(VK_FORMAT_R32_SFLOAT, extent, fmt::format("hv depth {}", i), bridge_[i].depth) &&
           Import(VK_FORMAT_R16G16_SFLOAT, extent, fmt::format("hv motion {}", i), bridge_[i].motion);
  }
  // Room for one tightly packed depth image at 4 bytes per texel: 1920x1080 needs 1920 * 4 * 1080
  // = 8,294,400 bytes. One buffer serves all bridge images, so SetInputs puts barriers around its
  // use.
  made = made && context_.CreateBuffer(staging_, std::uint64_t{extent.width} * 4 * extent.height,
                                       VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
  if (!made) {
    ReleaseSharedDepthAndMotion();
    return false;
  }
  sharedExtent_ = extent;
  // New images carry no history, so the next inputs must tell the generator to start afresh.
  resetPending_ = true;
  LogInfo("xefg: shared depth and motion images {}x{}", extent.width, extent.height);
  return true;
}

void XefgFrameGeneration::ReleaseSharedDepthAndMotion() {
  for (XefgBridgeImage& b : bridge_) {
    Release(b.depth);
    Release(b.motion);
  }
  context_.DestroyBuffer(staging_);
  // Zero never matches a valid input, because SetInputs rejects empty images. The next accepted
  // input therefore always rebuilds the pair.
  sharedExtent_ = {0, 0};
}

// The caller must have made sure that both queues are done with the images. In Stop this has to
// run before the command pool is destroyed, since the command buffers are freed back into that
// pool.
void XefgFrameGeneration::ReleaseBridgeImages() {
  ReleaseSharedDepthAndMotion();
  for (XefgBridgeImage& b : bridge_) {
    Release(b.frame);
    Release(b.hudless);
    Release(b.ui);
    if (b.commandBuffer != VK_NULL_HANDLE && commandPool_ != VK_NULL_HANDLE) {
      vkFreeCommandBuffers(context_.device, commandPool_, 1, &b.commandBuffer);
    }
    b.commandBuffer = VK_NULL_HANDLE;
  }
  bridge_.clear();
  currentImage_ = kNoImage;
}

// ------------------------------------------------------------------ the swapchain hooks

VkResult XefgFrameGeneration::CreateSwapchain(const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain) {
  // Once turned off, no swapchain is made through a bridge that started
  // before.
  std::string reason;
  if (bridgeStarted_ && !CheckAvailable(reason)) return VK_ERROR_INITIALIZATION_FAILED;
  if (!bridgeStarted_) {
    const VkResult started = StartBridge();
    if (started != VK_SUCCESS) return started;
  }
  const std::uint32_t dxgi = VkFormatToDxgiFormat(static_cast<std::int32_t>(info.imageFormat));
  void* window = Window();
  if (window == nullptr) return TurnOff("the window has no Win32 handle");
  // A DXGI format of 0 means that the Vulkan format has no counterpart to present with.
  if (dxgi == 0 || info.imageColorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
    return TurnOff("the swapchain format cannot be presented through XeSS Frame Generation");
  }

  d3d12_.WaitIdle(kIdleWaitMs);
  ReleaseBridgeImages();

  d3d12::SwapchainConfig config;
  config.window = window;
  config.width = info.imageExtent.width;
  config.height = info.imageExtent.height;
  config.format = dxgi;
  // Keeps the count between 2 and 8: a request for 1 becomes 2, 3 stays 3, and 12 becomes 8. The
  // same number sizes bridge_, so shared images and configured buffers agree.
  config.bufferCount = std::clamp(info.minImageCount, 2u, 8u);
  // Both FIFO modes wait for the display; every other present mode turns v-sync off.
  config.vsync = info.presentMode == VK_PRESENT_MODE_FIFO_KHR || info.presentMode == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  config.separateUi = UiLayerWanted();
  config.colourSpace = 0;
  config.hdrPeakNits = 0.0f;
  std::string error;
  if (!presenter_->Configure(config, error)) return TurnOff(error);

  bridge_.resize(config.bufferCount);
  for (std::uint32_t i = 0; i < config.bufferCount; ++i) {
    XefgBridgeImage& b = bridge_[i];
    // The && chain stops at the first failed import. When no separate UI layer is configured, b.ui
    // stays empty, and UiImage then returns null.
    bool made = Import(info.imageFormat, info.imageExtent, fmt::format("hv frame {}", i), b.frame) &&
                Import(info.imageFormat, info.imageExtent, fmt::format("hv hud-less {}", i), b.hudless) &&
                (!config.separateUi || Import(kUiFormat, info.imageExtent, fmt::format("hv ui layer {}", i), b.ui));
    if (made) {
      VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
      allocate.commandPool = commandPool_;
      allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      allocate.commandBufferCount = 1;
      made = vkAllocateCommandBuffers(context_.device, &allocate, &b.commandBuffer) == VK_SUCCESS;
      if (!made) b.commandBuffer = VK_NULL_HANDLE;
    }
    if (!made) {
      ReleaseBridgeImages();
      presenter_->Destroy();
      return TurnOff("the shared frame images could not be created");
    }
  }

  ReleaseSharedDepthAndMotion();
  nextImage_ = 0;
  currentImage_ = kNoImage;
  resetPending_ = true;
  // The handle is this object's address, used as a non-null token. It is no driver swapchain and
  // must not reach the real vk*KHR functions; the hook methods here ignore the handle they are
  // given.
  swapchain = reinterpret_cast<VkSwapchainKHR>(this);
  LogInfo("xefg: bridge swapchain {}x{}, {} shared images (format {}), v-sync {}", info.imageExtent.width,
          info.imageExtent.height, bridge_.size(), static_cast<int>(info.imageFormat), config.vsync ? "on" : "off");
  return VK_SUCCESS;
}

void XefgFrameGeneration::DestroySwapchain(VkSwapchainKHR) {
  vkDeviceWaitIdle(context_.device);
  d3d12_.WaitIdle(kIdleWaitMs);
  ReleaseBridgeImages();
  // While the hooks are still requested, another bridge swapchain is expected, so the presenter is
  // kept for CreateSwapchain to configure again.
  if (!Requested() && presenter_ != nullptr) presenter_->Destroy();
  active_ = false;
}

// Follows Vulkan's two-call pattern: a null array asks for the count, a second call fills the
// array. With three images and room for two, it writes two, sets count to 2 and returns
// VK_INCOMPLETE.
VkResult XefgFrameGeneration::GetSwapchainImages(VkSwapchainKHR, std::uint32_t& count, VkImage* images) {
  const auto total = static_cast<std::uint32_t>(bridge_.size());
  if (images == nullptr) {
    count = total;
    return VK_SUCCESS;
  }
  const std::uint32_t written = std::min(count, total);
  for (std::uint32_t i = 0; i < written; ++i) images[i] = bridge_[i].frame.image.image;
  count = written;
  return written < total ? VK_INCOMPLETE : VK_SUCCESS;
}

// Opens a new frame number and lets the presenter delay the frame. slept_ keeps this to once per
// frame until QueuePresent clears it. Callers must have checked that presenter_ exists.
void XefgFrameGeneration::Sleep() {
  ++frameNumber_;
  slept_ = true;
  presenter_->LatencySleep(frameNumber_);
}

// The argument is ignored; the call serves as an early point in the frame to sleep. If it is not
// made, AcquireNextImage sleeps instead.
FrameStartAction XefgFrameGeneration::SetEnabled(bool) {
  if (Bound() && presenter_ != nullptr && presenter_->HasSwapchain() && !slept_) Sleep();
  return FrameStartAction::Continue;
}

VkResult XefgFrameGeneration::AcquireNextImage(VkSwapchainKHR, VkSemaphore semaphore, std::uint32_t& index) {
  if (presenter_ == nullptr || !presenter_->HasSwapchain() || bridge_.empty()) return VK_ERROR_OUT_OF_DATE_KHR;
  if (!slept_) Sleep();
  // Images are handed out in turn: with three of them the order is 0, 1, 2, 0.
  const std::uint32_t next = nextImage_ % static_cast<std::uint32_t>(bridge_.size());
  XefgBridgeImage& b = bridge_[next];
  // Waits on the CPU until D3D12 has passed the fence value stored at this image's last present.
  // On a timeout neither nextImage_ nor slept_ changes, so the next call retries the same image
  // under the same frame number.
  if (!d3d12_.WaitFence(presenter_->PresentFence(), b.presentFenceValue, seams_.acquireWaitMs)) {
    if (acquireTimeoutLines_ <= 4) {
      ++acquireTimeoutLines_;
      LogWarn("xefg: shared image {} still in use by the D3D12 queue after 2 s", next);
    }
    return VK_TIMEOUT;
  }
  presenter_->LatencyMarker(0, frameNumber_);
  presenter_->LatencyMarker(1, frameNumber_);

  // The renderer waits on this semaphore as it would after a real acquire. The image is already
  // free, so a submit without command buffers is enough to signal it. The value is ignored for a
  // binary semaphore.
  VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signal.semaphore = semaphore;
  signal.value = 0;
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.signalSemaphoreInfoCount = semaphore != VK_NULL_HANDLE ? 1u : 0u;
  submit.pSignalSemaphoreInfos = &signal;
  const VkResult submitted = vkQueueSubmit2(context_.queue, 1, &submit, VK_NULL_HANDLE);
  if (submitted != VK_SUCCESS) return submitted;

  index = next;
  currentImage_ = next;
  nextImage_ = (next + 1) % static_cast<std::uint32_t>(bridge_.size());
  // The image still carries flags from its previous turn. Clearing them keeps old hud-less, UI or
  // depth content out of the coming present.
  b.hudlessValid = false;
  b.uiUsed = false;
  b.inputsValid = false;
  inputsGiven_ = false;
  return VK_SUCCESS;
}

// Records copies of depth and motion into the current bridge image, using the renderer's command
// buffer, and stores the camera constants for QueuePresent. On unsuitable inputs it returns before
// setting inputsValid, so the frame is presented without generation.
void XefgFrameGeneration::SetInputs(const FrameGenerationInputs& inputs) {
  if (!active_ || !Bound() || currentImage_ >= bridge_.size()) return;
  const UpscaleImage& depth = inputs.depth;
  const UpscaleImage& motion = inputs.motionVectors;
  // The formats are fixed by the copies below: depth moves as 4-byte floats into R32, and motion
  // is copied without conversion. One extent is used for both images, so their sizes have to
  // match.
  if (depth.format != VK_FORMAT_D32_SFLOAT || motion.format != VK_FORMAT_R16G16_SFLOAT ||
      depth.width != motion.width || depth.height != motion.height || depth.width == 0 || depth.height == 0) {
    if (!inputsWarningWritten_) {
      LogWarn("xefg: unexpected inputs (depth format {}, motion format {}, {}x{} and {}x{}): no generation",
              depth.format, motion.format, depth.width, depth.height, motion.width, motion.height);
      inputsWarningWritten_ = true;
    }
    return;
  }
  const VkExtent2D extent{depth.width, depth.height};
  if (extent.width != sharedExtent_.width || extent.height != sharedExtent_.height) {
    if (!MakeSharedDepthAndMotion(extent)) {
      TurnOff("the shared depth and motion images could not be created");
      return;
    }
  }

  XefgBridgeImage& b = bridge_[currentImage_];
  const auto cb = reinterpret_cast<VkCommandBuffer>(inputs.commandBuffer);
  const auto depthImage = reinterpret_cast<VkImage>(depth.image);
  const auto motionImage = reinterpret_cast<VkImage>(motion.image);
  const VkImageLayout depthLayout = kInputLayout;
  const VkImageLayout motionLayout = kInputLayout;
  constexpr VkPipelineStageFlags2 kAll = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  constexpr VkPipelineStageFlags2 kCopy = VK_PIPELINE_STAGE_2_COPY_BIT;
  constexpr VkAccessFlags2 kRead = VK_ACCESS_2_TRANSFER_READ_BIT;
  constexpr VkAccessFlags2 kWrite = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  constexpr VkAccessFlags2 kMemory = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;

  // The two sources leave shader-read layout for the copy. The shared targets start from
  // UNDEFINED, which discards their old contents; that is fine because they are overwritten
  // completely, and it avoids having to take ownership back from D3D12.
  const VkImageMemoryBarrier2 in[] = {
      ImageBarrier(depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, kAll, VK_ACCESS_2_MEMORY_WRITE_BIT, depthLayout, kCopy, kRead,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
      ImageBarrier(motionImage, VK_IMAGE_ASPECT_COLOR_BIT, kAll, VK_ACCESS_2_MEMORY_WRITE_BIT, motionLayout, kCopy,
                   kRead, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
      ImageBarrier(b.depth.image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                   VK_IMAGE_LAYOUT_UNDEFINED, kCopy, kWrite, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
      ImageBarrier(b.motion.image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                   VK_IMAGE_LAYOUT_UNDEFINED, kCopy, kWrite, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)};
  // The buffer was last read by the previous frame's copy. This barrier holds back the new write
  // until that read has finished.
  const VkBufferMemoryBarrier2 toWrite = BufferBarrier(staging_.buffer, kRead, kWrite);
  Barriers(cb, in, 4, &toWrite, 1);

  // Depth goes through a buffer because an image copy cannot go from the depth aspect to the
  // colour aspect. D32 and R32 texels are both 4-byte floats, so the bytes carry over unchanged.
  VkBufferImageCopy toBuffer{};
  toBuffer.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  toBuffer.imageExtent = {extent.width, extent.height, 1};
  vkCmdCopyImageToBuffer(cb, depthImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging_.buffer, 1, &toBuffer);
  VkImageCopy copy{};
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.extent = {extent.width, extent.height, 1};
  vkCmdCopyImage(cb, motionImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b.motion.image.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  // Makes the depth just written to the buffer visible to the copy that reads it next.
  const VkBufferMemoryBarrier2 toRead = BufferBarrier(staging_.buffer, kWrite, kRead);
  Barriers(cb, nullptr, 0, &toRead, 1);
  VkBufferImageCopy fromBuffer{};
  fromBuffer.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  fromBuffer.imageExtent = {extent.width, extent.height, 1};
  vkCmdCopyBufferToImage(cb, staging_.buffer, b.depth.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                         &fromBuffer);

  // Gives the renderer its images back in the layout they came in, and leaves the shared ones in
  // GENERAL for D3D12.
  VkImageMemoryBarrier2 out[] = {
      ImageBarrier(depthImage, VK_IMAGE_ASPECT_DEPTH_BIT, kCopy, kRead, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kAll,
                   kMemory, depthLayout),
      ImageBarrier(motionImage, VK_IMAGE_ASPECT_COLOR_BIT, kCopy, kRead, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kAll,
                   kMemory, motionLayout),
      ImageBarrier(b.depth.image.image, VK_IMAGE_ASPECT_COLOR_BIT, kCopy, kWrite, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, VK_IMAGE_LAYOUT_GENERAL),
      ImageBarrier(b.motion.image.image, VK_IMAGE_ASPECT_COLOR_BIT, kCopy, kWrite,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                   VK_IMAGE_LAYOUT_GENERAL)};
  // Entries 2 and 3 are the shared images. Naming the external queue family releases their
  // ownership from the graphics queue, so that D3D12 may read them.
  for (int i = 2; i < 4; ++i) {
    out[i].srcQueueFamilyIndex = context_.graphicsFamily;
    out[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_EXTERNAL;
  }
  Barriers(cb, out, 4);

  const FrameGenerationMatrices matrices = BuildFrameGenerationMatrices(inputs);
  constants_.view = matrices.view;
  constants_.projection = matrices.projection;
  constants_.jitterX = inputs.jitterX;
  constants_.jitterY = inputs.jitterY;
  constants_.motionScaleX = inputs.motionScaleX;
  constants_.motionScaleY = inputs.motionScaleY;
  // Either the caller's reset or a pending one from new images counts. The pending flag is used up
  // here, so it affects a single set of inputs.
  constants_.reset = inputs.reset != 0 || resetPending_ ? 1u : 0u;
  constants_.frameTimeMs = inputs.frameTimeMs;
  resetPending_ = false;
  b.inputsValid = true;
  inputsGiven_ = true;
}

const UpscaleImage* XefgFrameGeneration::HudlessImage(std::uint32_t index) {
  // Reads and clears the flag, so one SetInputs call allows one hud-less image. A frame without
  // fresh inputs gets null, and QueuePresent then sends the frame image alone.
  const bool given = inputsGiven_;
  inputsGiven_ = false;
  if (!Bound() || index >= bridge_.size()) return nullptr;
  XefgBridgeImage& b = bridge_[index];
  b.hudlessValid = active_ && given && b.inputsValid;
  if (!b.hudlessValid) return nullptr;
  // Returned through a member, so the pointer stays valid but its contents change with the next
  // successful call. The same holds for uiOut_.
  hudlessOut_ = ToUpscale(b.hudless.image);
  return &hudlessOut_;
}

const UpscaleImage* XefgFrameGeneration::UiImage(std::uint32_t index) {
  if (!Bound() || index >= bridge_.size()) return nullptr;
  XefgBridgeImage& b = bridge_[index];
  // Needs HudlessImage to have succeeded for this image first, because the UI layer is presented
  // only together with a hud-less image.
  if (!b.hudlessValid || b.ui.image.image == VK_NULL_HANDLE) return nullptr;
  // Asking for the layer counts as drawing it: QueuePresent will pass it on.
  b.uiUsed = true;
  uiOut_ = ToUpscale(b.ui.image);
  return &uiOut_;
}

// Submits the ownership release of the shared images, signals the timeline, and has D3D12 present
// once that value is reached. Returning out of date makes the renderer build its swapchain again.
VkResult XefgFrameGeneration::QueuePresent(VkQueue queue, const VkPresentInfoKHR& info) {
  const std::uint32_t index =
      info.swapchainCount > 0 && info.pImageIndices != nullptr ? info.pImageIndices[0] : kNoImage;
  if (index >= bridge_.size() || presenter_ == nullptr || !presenter_->HasSwapchain()) return VK_ERROR_OUT_OF_DATE_KHR;
  XefgBridgeImage& b = bridge_[index];
  presenter_->LatencyMarker(2, frameNumber_);

  const bool withHudless = b.hudlessValid;
  const bool withUi = withHudless && b.uiUsed && b.ui.image.image != VK_NULL_HANDLE;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkResetCommandBuffer(b.commandBuffer, 0);
  VkResult result = vkBeginCommandBuffer(b.commandBuffer, &begin);
  if (result != VK_SUCCESS) return result;
  // Builds the barrier that passes a shared image to D3D12. The layout given must be the one the
  // renderer left it in: GENERAL for the frame, shader-read for the hud-less and UI images.
  const auto release = [&](const XefgSharedImage& shared, VkImageLayout from) {
    VkImageMemoryBarrier2 barrier =
        ImageBarrier(shared.image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                     VK_ACCESS_2_MEMORY_WRITE_BIT, from, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                     VK_IMAGE_LAYOUT_GENERAL);
    barrier.srcQueueFamilyIndex = context_.graphicsFamily;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_EXTERNAL;
    return barrier;
  };
  VkImageMemoryBarrier2 releases[3];
  std::uint32_t count = 0;
  releases[count++] = release(b.frame, VK_IMAGE_LAYOUT_GENERAL);
  if (withHudless) releases[count++] = release(b.hudless, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  if (withUi) releases[count++] = release(b.ui, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  Barriers(b.commandBuffer, releases, count);
  result = vkEndCommandBuffer(b.commandBuffer);
  if (result != VK_SUCCESS) return result;

  // The renderer's semaphores are waited on here, by the Vulkan submit, because the D3D12 side
  // knows nothing of them.
  std::vector<VkSemaphoreSubmitInfo> waits(info.waitSemaphoreCount);
  for (std::uint32_t i = 0; i < info.waitSemaphoreCount; ++i) {
    waits[i] = VkSemaphoreSubmitInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    waits[i].semaphore = info.pWaitSemaphores[i];
    waits[i].stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  }
  VkCommandBufferSubmitInfo buffer{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  buffer.commandBuffer = b.commandBuffer;
  VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  signal.semaphore = timeline_;
  // The counter itself moves only after the submit succeeds. At 7, this signals 8; on success
  // timelineValue_ becomes 8 and D3D12 is told to wait for 8. Advancing it on a failed submit
  // would leave D3D12 waiting for a value that nobody signals.
  signal.value = timelineValue_ + 1;
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.waitSemaphoreInfoCount = info.waitSemaphoreCount;
  submit.pWaitSemaphoreInfos = waits.data();
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &buffer;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  result = vkQueueSubmit2(queue, 1, &submit, VK_NULL_HANDLE);
  if (result != VK_SUCCESS) return result;
  ++timelineValue_;

  d3d12::PresentRequest request;
  request.frameImage = b.frame.resource.Get();
  // Hud-less colour, depth and motion go together or not at all; hudlessValid already implies that
  // the inputs were copied for this image.
  if (withHudless) {
    request.hudless = b.hudless.resource.Get();
    request.depth = b.depth.resource.Get();
    request.motionVectors = b.motion.resource.Get();
  }
  if (withUi) request.ui = b.ui.resource.Get();
  request.renderWidth = sharedExtent_.width;
  request.renderHeight = sharedExtent_.height;
  std::copy(constants_.view.begin(), constants_.view.end(), request.view);
  std::copy(constants_.projection.begin(), constants_.projection.end(), request.projection);
  request.jitterX = constants_.jitterX;
  request.jitterY = constants_.jitterY;
  request.motionScaleX = constants_.motionScaleX;
  request.motionScaleY = constants_.motionScaleY;
  request.reset = constants_.reset;
  request.frameTimeMs = constants_.frameTimeMs;
  request.waitFence = sharedFence_.Get();
  request.waitValue = timelineValue_;
  request.frameNumber = frameNumber_;

  std::uint64_t presentValue = 0;
  const d3d12::PresentResult presented = presenter_->Present(request, presentValue);
  // AcquireNextImage waits for this value before it hands the image out again.
  b.presentFenceValue = presentValue;
  // The frame is over, so the next SetEnabled or AcquireNextImage may sleep and take a new frame
  // number.
  slept_ = false;
  // A lost device ends frame generation for good. TurnOff withdraws the hooks, so the swapchain
  // made in answer to the out-of-date result does not use the bridge.
  if (presented == d3d12::PresentResult::DeviceLost) {
    std::string removal;
    if (!d3d12_.DeviceRemoved(&removal)) removal = "the DirectX 12 present failed";
    TurnOff(removal);
    return VK_ERROR_OUT_OF_DATE_KHR;
  }
  // A present that failed otherwise (an invalid call, out of memory) is no
  // success either: out of date has the renderer make its swapchain again,
  // with frame generation kept on.
  if (presented == d3d12::PresentResult::Failed) return VK_ERROR_OUT_OF_DATE_KHR;
  return VK_SUCCESS;
}

// ------------------------------------------------------------------ teardown

void XefgFrameGeneration::Stop() {
  if (context_.device == VK_NULL_HANDLE) return;
  // Done before the swapchain goes, because DestroySwapchain keeps the presenter's swapchain as
  // long as the hooks are requested.
  if (Requested()) context_.frameGenerationHooks = nullptr;
  if (Bound()) {
    vkDeviceWaitIdle(context_.device);
    context_.DestroySwapchain();
  }
  // The Vulkan queue may still read the shared images even when the
  // context's swapchain is no longer the bridge's.
  if (!bridge_.empty() || timeline_ != VK_NULL_HANDLE) vkDeviceWaitIdle(context_.device);
  if (d3d12_.IsOpen()) d3d12_.WaitIdle(kIdleWaitMs);
  ReleaseBridgeImages();
  // The presenter refers to d3d12_, so it has to be gone before the device is closed below.
  presenter_.reset();
  if (timeline_ != VK_NULL_HANDLE) vkDestroySemaphore(context_.device, timeline_, nullptr);
  timeline_ = VK_NULL_HANDLE;
  if (commandPool_ != VK_NULL_HANDLE) vkDestroyCommandPool(context_.device, commandPool_, nullptr);
  commandPool_ = VK_NULL_HANDLE;
  sharedFence_.Reset();
  d3d12_.Close();
  bridgeStarted_ = false;
  active_ = false;
}

// Lets the caller replace the platform parts, such as the window lookup, the driver checks and the
// imports, through the seams.
std::unique_ptr<XefgFrameGeneration> MakeXefgFrameGenerationWith(vk::Context& context, XefgHostQueries host,
                                                                 XefgBridgeSeams seams) {
  return std::make_unique<XefgFrameGeneration>(context, std::move(host), std::move(seams));
}

std::unique_ptr<FrameGeneration> MakeXefgFrameGeneration(vk::Context& context, XefgHostQueries host) {
  return MakeXefgFrameGenerationWith(context, std::move(host), {});
}

}  // namespace hv
