// A FidelityFX API library for tests. It exports the five entry points
// (ffxDispatch left out with HV_FAKE_FFX_WITHOUT_DISPATCH), records each call
// as one line of text and answers as the test scripted it through the
// HvFakeFfx* functions.
//
// A call line: "<entry> context=<0|1> chain=<type,type,...> end=<null|open>"
// (the chain walked up to 16 descriptors), and for a version-list query
// " count=<set|null> ids=<set|null> names=<set|null> capacity=<n>"; a create
// call with the upscale descriptors adds " flags=<n> render=<w>x<h>
// upscale=<w>x<h> message=<set|null>", then " device=<set|null>
// physical=<set|null> proc=<set|null>" for the Vulkan backend descriptor and
// " override=<id>" for the version override.
//
// Besides the version names it was reset with, the script holds the codes of
// ffxCreateContext and ffxDispatch, the provider a created context reports
// (type 6 query) and the last dispatch descriptor, kept for the test to read.
//
// DirectX 12: a create chain's backend descriptor (type 2) adds
// " d3d12=<set|null>" (the device is kept for the test), the upscale
// version descriptor " version=<hex>"; the denoiser's create (0x50001)
// adds " rr version=<hex> render=<w>x<h> mode=<hex> validation=<n>" and
// answers its own scripted code; a global message configure (type 7) adds
// " message effect=<hex> level=<hex> callback=<set|null>" and takes the
// callback for HvFakeFfxEmit; the denoiser's defaults query (0x50081) adds
// " key=<n>", its memory query (0x50082) " device=<set|null> render=<w>x<h>";
// a denoiser dispatch (0x50041) adds " rr frame=<n> flags=<n> signals=<types>"
// and is kept with its four signal descriptors. ffxConfigure is left out with
// HV_FAKE_FFX_WITHOUT_CONFIGURE.
//
// Frame generation: a generation-context create adds " fg flags=<n>
// display=<w>x<h> render=<w>x<h> format=<n>" and " hudless=<n>"; a swapchain
// context create (type 0x40001) " swapchain mode=<n> size=<w>x<h> images=<n>
// game=<q> compute=<q> present=<q> acquire=<q>" (each queue
// "<set|null>/<family>/<submit set|null>") and hands out a swapchain handle
// unless scripted not to; a configure adds " enabled=<0|1> hudless=<set|null>
// present=<set|null> frame=<id> flags=<n> only=<0|1> rect=<w>x<h>", a UI
// registration " ui=<set|null> flags=<n>", a prepare " frame=<id>", the
// callback's dispatch " reset=<0|1>". The query of type 0x40005 fills the
// swapchain's replacement functions, which log "swapchain.<name>" lines and
// answer as scripted: the images the test handed in, acquires that answer
// VK_NOT_READY a scripted number of times, present and re-creation codes; the
// query itself may be scripted to fail or to leave the table part empty.
// The present callback runs on a thread of the fake's own.
//
// Frame generation on DirectX 12: a swapchain context create (type 0x30006)
// adds " dxgi window=<set|null> size=<w>x<h> format=<n> buffers=<n>
// flags=<n> refresh=<n>/<d> scanline=<n> scaling=<n> windowed=<n>
// factory=<set|null> queue=<set|null>" and, unless scripted not to, makes
// the swapchain through the DXGI factory it is handed, on the queue handed
// with it (the tests' fake Direct3D 12 runtime), handing the caller a
// reference to its IDXGISwapChain4; the fake holds one reference of its own
// until the swapchain context is destroyed. A UI registration (type 0x30002)
// is recorded as the Vulkan one, a wait for presents (type 0x30007) counted
// as the Vulkan one.
//
// Unscripted (no HvFakeFfxReset since the library was loaded, as in a run
// of the program with the fake beside it): the version list offers "3.1.4",
// "3.1.5" and "4.0.2", a created context names the version it was made
// with, every create and dispatch succeeds, and an upscale dispatch records
// a stretch of the colour input into the output on the dispatch's command
// buffer (through the device functions of the create's Vulkan backend
// descriptor), so the program shows a picture. With HV_FAKE_FFX_LOG set to
// a file path, every call line is appended to that file as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gpu/d3d12/dxgi_layer.h"
#include "upscale/vendors/ffx_denoiser.h"
#include "upscale/vendors/ffx_frame_generation.h"
#include "upscale/vendors/ffx_upscale.h"

namespace {

struct Header {
  std::uint64_t type;
  Header* next;
};

struct QueryVersions {
  Header header;
  std::uint64_t createType;
  void* device;
  std::uint64_t* count;
  std::uint64_t* ids;
  const char** names;
};

struct Provider {
  Header header;
  std::uint64_t id;
  const char* name;
};

struct BackendVulkan {
  Header header;
  void* device;
  void* physicalDevice;
  void* getDeviceProcAddr;
};

struct BackendD3d12 {
  Header header;
  void* device;
};

struct OverrideVersion {
  Header header;
  std::uint64_t id;
};

std::string gLog;
// Nothing scripted yet: the defaults of a program run (see the top).
bool gScripted = false;
std::size_t gFlushed = 0;  // how much of the log HV_FAKE_FFX_LOG holds
std::uint64_t gVersionCount = 3;
std::uint32_t gCodes[2] = {0, 0};  // the first and every later query's code
int gQueries = 0;
const char* const kNames[] = {"3.1.4", "3.1.5", "4.0.2"};
// Names set by HvFakeFfxSetNames (a null entry answers a null name).
bool gOwnNames = false;
std::vector<std::string> gNames;
std::vector<bool> gNullNames;
std::uint32_t gCreateCode = 0;
std::uint32_t gDispatchCode = 0;
std::uint32_t gProviderCode = 0;
bool gProviderNamed = false;
std::string gProviderName;
std::uint64_t gLastOverride = 0;
hv::FfxMessageCallback gMessage = nullptr;
hv::FfxDispatchUpscaleDesc gLastDispatch;

// Frame generation.
int gFgContextTag = 0;
int gSwapchainContextTag = 0;
std::uint32_t gSwapchainCreateCode = 0;
bool gSwapchainGiven = true;
std::uint32_t gFunctionsCode = 0;
bool gFunctionsFilled = true;
std::uint32_t gConfigureCode = 0;
std::uint32_t gUiCode = 0;
std::vector<VkImage> gImages;
std::uint64_t gAcquireNotReady = 0;
std::int32_t gAcquireFinal = 0;
std::uint64_t gAcquireCalls = 0;
std::int32_t gPresentCode = 0;
std::int32_t gRecreateCode = 0;
std::uint64_t gWaits = 0;
hv::FfxConfigureFrameGenerationDesc gLastConfigure;
hv::FfxConfigureUiResourceDesc gLastUi;
hv::FfxPrepareFrameGenerationDesc gLastPrepare;
hv::FfxPrepareCameraDesc gLastCamera;
hv::FfxCreateSwapchainVkDesc gLastSwapchain;
std::thread gPresentThread;
hv::dxgi::SwapChain1* gD3d12Swapchain = nullptr;  // referenced

// DirectX 12 and the denoiser.
void* gLastD3d12Device = nullptr;
void* gLastQueryDevice = nullptr;
int gRrContextTag = 0;
std::uint32_t gRrCreateCode = 0;
bool gRrContextOnFailure = false;
std::uint32_t gMessageCode = 0;
std::uint32_t gDefaultsCode = 0;
std::uint32_t gMemoryCode = 0;
hv::FfxDenoiserMemory gMemory{std::uint64_t{96} << 20, std::uint64_t{32} << 20};
hv::FfxDispatchDenoiserDesc gLastDenoise;
hv::FfxDenoiserSignalDesc gLastSignals[4];
std::uint64_t gDispatches = 0;

std::string Hex(std::uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}
hv::FfxPresentCallbackDesc gPresentDesc;
std::uint32_t gPresentResult = 0;

// The device functions of the last Vulkan create, for the unscripted stretch.
PFN_vkCmdPipelineBarrier gCmdPipelineBarrier = nullptr;
PFN_vkCmdBlitImage gCmdBlitImage = nullptr;

// Appends what the log gained since the last call to HV_FAKE_FFX_LOG's file
// (unscripted only).
void Flush() {
  if (gScripted || gFlushed >= gLog.size()) return;
  const char* path = std::getenv("HV_FAKE_FFX_LOG");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* f = std::fopen(path, "ab")) {
    std::fwrite(gLog.data() + gFlushed, 1, gLog.size() - gFlushed, f);
    std::fclose(f);
  }
  gFlushed = gLog.size();
}
struct FlushAtEnd {
  ~FlushAtEnd() { Flush(); }
};

#ifndef HV_FAKE_FFX_WITHOUT_DISPATCH
// The layout an image has in a FidelityFX resource state of an upscale
// dispatch: shader read for inputs, general for the output.
VkImageLayout LayoutOf(std::uint32_t state) {
  return state == hv::kFfxStateComputeRead ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
}

VkImageMemoryBarrier Barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess,
                             VkAccessFlags dstAccess) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = srcAccess;
  b.dstAccessMask = dstAccess;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return b;
}

// The unscripted upscale: the colour's render-size corner stretched over the
// output, each image left in the layout it came in.
void StretchColour(const hv::FfxDispatchUpscaleDesc& d) {
  if (gCmdPipelineBarrier == nullptr || gCmdBlitImage == nullptr || d.commandList == nullptr ||
      d.color.resource == nullptr || d.output.resource == nullptr) {
    return;
  }
  auto* cmd = static_cast<VkCommandBuffer>(d.commandList);
  auto* colour = static_cast<VkImage>(d.color.resource);
  auto* output = static_cast<VkImage>(d.output.resource);
  const VkImageLayout colourLayout = LayoutOf(d.color.state);
  const VkImageLayout outputLayout = LayoutOf(d.output.state);
  const VkImageMemoryBarrier before[2] = {
      Barrier(colour, colourLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_MEMORY_WRITE_BIT,
              VK_ACCESS_TRANSFER_READ_BIT),
      Barrier(output, outputLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
              VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT)};
  gCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                      nullptr, 2, before);
  const std::uint32_t rw = d.renderSize.width != 0 ? d.renderSize.width : d.color.description.width;
  const std::uint32_t rh = d.renderSize.height != 0 ? d.renderSize.height : d.color.description.height;
  const std::uint32_t ow = d.upscaleSize.width != 0 ? d.upscaleSize.width : d.output.description.width;
  const std::uint32_t oh = d.upscaleSize.height != 0 ? d.upscaleSize.height : d.output.description.height;
  VkImageBlit region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.srcOffsets[1] = {static_cast<std::int32_t>(rw), static_cast<std::int32_t>(rh), 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstOffsets[1] = {static_cast<std::int32_t>(ow), static_cast<std::int32_t>(oh), 1};
  gCmdBlitImage(cmd, colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, output, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                &region, VK_FILTER_LINEAR);
  const VkImageMemoryBarrier after[2] = {
      Barrier(colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, colourLayout, VK_ACCESS_TRANSFER_READ_BIT,
              VK_ACCESS_MEMORY_READ_BIT),
      Barrier(output, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, outputLayout, VK_ACCESS_TRANSFER_WRITE_BIT,
              VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT)};
  gCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                      nullptr, 2, after);
}
#endif

VkSwapchainKHR FakeSwapchain() { return reinterpret_cast<VkSwapchainKHR>(static_cast<std::uintptr_t>(0x5C0001)); }

std::string Queue(const hv::FfxQueueInfo& q) {
  return std::string(q.queue != VK_NULL_HANDLE ? "set" : "null") + "/" + std::to_string(q.familyIndex) + "/" +
         (q.submit != nullptr ? "set" : "null");
}

VKAPI_ATTR VkResult VKAPI_CALL FakeCreateSwapchain(VkDevice, const VkSwapchainCreateInfoKHR* info,
                                                   const VkAllocationCallbacks*, VkSwapchainKHR* swapchain,
                                                   void** context) {
  gLog += "swapchain.create size=" + std::to_string(info->imageExtent.width) + "x" +
          std::to_string(info->imageExtent.height) + " mode=" + std::to_string(info->presentMode) +
          " context=" + (context != nullptr && *context != nullptr ? "1" : "0") + "\n";
  if (gRecreateCode != 0) return static_cast<VkResult>(gRecreateCode);
  *swapchain = FakeSwapchain();
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FakeDestroySwapchain(VkDevice, VkSwapchainKHR swapchain, const VkAllocationCallbacks*,
                                                void** context) {
  gLog += std::string("swapchain.destroy handle=") + (swapchain == FakeSwapchain() ? "ours" : "other") +
          " context=" + (context != nullptr && *context != nullptr ? "1" : "0") + "\n";
}

VKAPI_ATTR VkResult VKAPI_CALL FakeGetImages(VkDevice, VkSwapchainKHR, std::uint32_t* count, VkImage* images) {
  if (images == nullptr) {
    *count = static_cast<std::uint32_t>(gImages.size());
    return VK_SUCCESS;
  }
  std::uint32_t n = 0;
  for (; n < *count && n < gImages.size(); ++n) images[n] = gImages[n];
  *count = n;
  return n < gImages.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL FakeAcquire(VkDevice, VkSwapchainKHR, std::uint64_t, VkSemaphore, VkFence,
                                           std::uint32_t* index) {
  ++gAcquireCalls;
  if (gAcquireCalls <= gAcquireNotReady) return VK_NOT_READY;
  *index = 0;
  return static_cast<VkResult>(gAcquireFinal);
}

VKAPI_ATTR VkResult VKAPI_CALL FakePresent(VkQueue, const VkPresentInfoKHR*) {
  gLog += "swapchain.present\n";
  return static_cast<VkResult>(gPresentCode);
}

VKAPI_ATTR void VKAPI_CALL FakeHdrMetadata(VkDevice, std::uint32_t, const VkSwapchainKHR*, const VkHdrMetadataEXT*) {}
VKAPI_ATTR std::uint64_t VKAPI_CALL FakeLastPresentCount(VkSwapchainKHR) { return 0; }

std::string Chain(const Header* desc) {
  std::string text = " chain=";
  int n = 0;
  for (; desc != nullptr && n < 16; desc = desc->next, ++n) {
    if (n > 0) text += ',';
    text += std::to_string(desc->type);
  }
  text += desc == nullptr ? " end=null" : " end=open";
  return text;
}

void Record(const char* entry, void* const* context, const Header* desc) {
  gLog += entry;
  gLog += " context=";
  gLog += (context != nullptr && *context != nullptr) ? "1" : "0";
  gLog += Chain(desc);
  gLog += '\n';
}

}  // namespace

#define HV_EXPORT extern "C" __attribute__((visibility("default")))

HV_EXPORT void HvFakeFfxReset(std::uint64_t versionCount, std::uint32_t firstCode, std::uint32_t laterCode) {
  gScripted = true;
  gLog.clear();
  gVersionCount = versionCount;
  gCodes[0] = firstCode;
  gCodes[1] = laterCode;
  gQueries = 0;
  gOwnNames = false;
  gNames.clear();
  gNullNames.clear();
  gCreateCode = 0;
  gDispatchCode = 0;
  gProviderCode = 0;
  gProviderNamed = false;
  gProviderName.clear();
  gLastOverride = 0;
  gMessage = nullptr;
  gLastDispatch = hv::FfxDispatchUpscaleDesc{};
  gSwapchainCreateCode = 0;
  gSwapchainGiven = true;
  gFunctionsCode = 0;
  gFunctionsFilled = true;
  gConfigureCode = 0;
  gUiCode = 0;
  gImages.clear();
  gAcquireNotReady = 0;
  gAcquireFinal = 0;
  gAcquireCalls = 0;
  gPresentCode = 0;
  gRecreateCode = 0;
  gWaits = 0;
  gLastConfigure = hv::FfxConfigureFrameGenerationDesc{};
  gLastUi = hv::FfxConfigureUiResourceDesc{};
  gLastPrepare = hv::FfxPrepareFrameGenerationDesc{};
  gLastCamera = hv::FfxPrepareCameraDesc{};
  gLastSwapchain = hv::FfxCreateSwapchainVkDesc{};
  gD3d12Swapchain = nullptr;  // let go of without a Release: its runtime may be gone
  gLastD3d12Device = nullptr;
  gLastQueryDevice = nullptr;
  gRrCreateCode = 0;
  gRrContextOnFailure = false;
  gMessageCode = 0;
  gDefaultsCode = 0;
  gMemoryCode = 0;
  gMemory = hv::FfxDenoiserMemory{std::uint64_t{96} << 20, std::uint64_t{32} << 20};
  gLastDenoise = hv::FfxDispatchDenoiserDesc{};
  for (hv::FfxDenoiserSignalDesc& signal : gLastSignals) signal = hv::FfxDenoiserSignalDesc{};
  gDispatches = 0;
}

// The denoiser's create answers `code`; with `context` a failing create
// still hands out a context.
HV_EXPORT void HvFakeFfxSetDenoiserCreate(std::uint32_t code, bool context) {
  gRrCreateCode = code;
  gRrContextOnFailure = context;
}
// The codes of a global message configure, of every defaults query and of
// the memory query, with the memory it answers.
HV_EXPORT void HvFakeFfxSetDenoiserCodes(std::uint32_t message, std::uint32_t defaults, std::uint32_t memory) {
  gMessageCode = message;
  gDefaultsCode = defaults;
  gMemoryCode = memory;
}
HV_EXPORT void* HvFakeFfxLastD3d12Device() { return gLastD3d12Device; }
HV_EXPORT void* HvFakeFfxLastQueryDevice() { return gLastQueryDevice; }
HV_EXPORT const hv::FfxDispatchDenoiserDesc* HvFakeFfxLastDenoise() { return &gLastDenoise; }
HV_EXPORT const hv::FfxDenoiserSignalDesc* HvFakeFfxLastSignals() { return gLastSignals; }
// Dispatch calls of any effect since the reset.
HV_EXPORT std::uint64_t HvFakeFfxDispatches() { return gDispatches; }

// The swapchain context's creation answers `code`, with a swapchain handle
// when `given`.
HV_EXPORT void HvFakeFfxSetSwapchainCreate(std::uint32_t code, bool given) {
  gSwapchainCreateCode = code;
  gSwapchainGiven = given;
}
// The swapchain functions query answers `code`; unless `filled` it leaves
// every function but destroySwapchain null.
HV_EXPORT void HvFakeFfxSetSwapchainFunctions(std::uint32_t code, bool filled) {
  gFunctionsCode = code;
  gFunctionsFilled = filled;
}
// The codes of a frame-generation configure and of a UI registration.
HV_EXPORT void HvFakeFfxSetConfigureCodes(std::uint32_t configure, std::uint32_t ui) {
  gConfigureCode = configure;
  gUiCode = ui;
}
HV_EXPORT void HvFakeFfxSetImages(const VkImage* images, std::uint32_t count) { gImages.assign(images, images + count); }
// The first `notReady` acquires answer VK_NOT_READY, later ones `final`.
HV_EXPORT void HvFakeFfxSetAcquire(std::uint64_t notReady, std::int32_t final) {
  gAcquireNotReady = notReady;
  gAcquireFinal = final;
  gAcquireCalls = 0;
}
HV_EXPORT std::uint64_t HvFakeFfxAcquireCalls() { return gAcquireCalls; }
HV_EXPORT void HvFakeFfxSetPresentCodes(std::int32_t present, std::int32_t recreate) {
  gPresentCode = present;
  gRecreateCode = recreate;
}
HV_EXPORT std::uint64_t HvFakeFfxWaits() { return gWaits; }
HV_EXPORT const hv::FfxConfigureFrameGenerationDesc* HvFakeFfxLastConfigure() { return &gLastConfigure; }
HV_EXPORT const hv::FfxConfigureUiResourceDesc* HvFakeFfxLastUi() { return &gLastUi; }
HV_EXPORT const hv::FfxPrepareFrameGenerationDesc* HvFakeFfxLastPrepare() { return &gLastPrepare; }
HV_EXPORT const hv::FfxPrepareCameraDesc* HvFakeFfxLastCamera() { return &gLastCamera; }
HV_EXPORT const hv::FfxCreateSwapchainVkDesc* HvFakeFfxLastSwapchain() { return &gLastSwapchain; }
// Whether the fake holds a DirectX 12 swapchain it made.
HV_EXPORT bool HvFakeFfxHoldsD3d12Swapchain() { return gD3d12Swapchain != nullptr; }

// Calls the last configure's frame-generation callback as the library does
// for a generated frame; 99 without one.
HV_EXPORT std::uint32_t HvFakeFfxGenerate(void* commandList) {
  if (gLastConfigure.frameGenerationCallback == nullptr) return 99;
  hv::FfxDispatchFrameGenerationDesc d;
  d.commandList = commandList;
  d.frameId = gLastConfigure.frameId;
  return gLastConfigure.frameGenerationCallback(&d, gLastConfigure.frameGenerationCallbackUser);
}

// Starts the last configure's present callback on the fake's present
// thread; false without one (or while the thread runs).
HV_EXPORT bool HvFakeFfxStartPresent(const hv::FfxPresentCallbackDesc* desc) {
  if (gLastConfigure.presentCallback == nullptr || gPresentThread.joinable()) return false;
  gPresentDesc = *desc;
  const hv::FfxPresentCallback callback = gLastConfigure.presentCallback;
  void* user = gLastConfigure.presentCallbackUser;
  gPresentThread = std::thread([callback, user] { gPresentResult = callback(&gPresentDesc, user); });
  return true;
}
// Waits for the present thread; the callback's result (99 when none ran).
HV_EXPORT std::uint32_t HvFakeFfxJoinPresent() {
  if (!gPresentThread.joinable()) return 99;
  gPresentThread.join();
  return gPresentResult;
}

// The version list answers these names, ids 100, 101, ... (the count too).
HV_EXPORT void HvFakeFfxSetNames(const char* const* names, std::uint64_t count) {
  gOwnNames = true;
  gNames.assign(count, std::string());
  gNullNames.assign(count, false);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (names[i] == nullptr) {
      gNullNames[i] = true;
    } else {
      gNames[i] = names[i];
    }
  }
  gVersionCount = count;
}

// ffxCreateContext answers `createCode`; a provider query on the context
// answers `providerCode` and `providerName` (null: no name).
HV_EXPORT void HvFakeFfxSetCreate(std::uint32_t createCode, const char* providerName, std::uint32_t providerCode) {
  gCreateCode = createCode;
  gProviderNamed = providerName != nullptr;
  gProviderName = providerName != nullptr ? providerName : "";
  gProviderCode = providerCode;
}

HV_EXPORT void HvFakeFfxSetDispatchCode(std::uint32_t code) { gDispatchCode = code; }

// Calls the message callback of the last create descriptor; false without one.
HV_EXPORT bool HvFakeFfxEmit(std::uint32_t type, const wchar_t* text) {
  if (gMessage == nullptr) return false;
  gMessage(type, text);
  return true;
}

HV_EXPORT const hv::FfxDispatchUpscaleDesc* HvFakeFfxLastDispatch() { return &gLastDispatch; }

HV_EXPORT const char* HvFakeFfxLog() { return gLog.c_str(); }

HV_EXPORT std::uint32_t ffxCreateContext(void** context, Header* desc, const void*) {
  const FlushAtEnd flush;
  Record("ffxCreateContext", context, desc);
  gLog.pop_back();
  for (const Header* d = desc; d != nullptr; d = d->next) {
    if (d->type == hv::kFfxDescCreateUpscale) {
      const auto* c = reinterpret_cast<const hv::FfxCreateUpscaleDesc*>(d);
      gMessage = c->message;
      gLog += " flags=" + std::to_string(c->flags) + " render=" + std::to_string(c->maxRenderSize.width) + "x" +
              std::to_string(c->maxRenderSize.height) + " upscale=" + std::to_string(c->maxUpscaleSize.width) + "x" +
              std::to_string(c->maxUpscaleSize.height) + " message=" + (c->message != nullptr ? "set" : "null");
    } else if (d->type == 3) {
      const auto* b = reinterpret_cast<const BackendVulkan*>(d);
      if (!gScripted && b->device != nullptr && b->getDeviceProcAddr != nullptr) {
        const auto proc = reinterpret_cast<PFN_vkGetDeviceProcAddr>(b->getDeviceProcAddr);
        auto* device = static_cast<VkDevice>(b->device);
        gCmdPipelineBarrier = reinterpret_cast<PFN_vkCmdPipelineBarrier>(proc(device, "vkCmdPipelineBarrier"));
        gCmdBlitImage = reinterpret_cast<PFN_vkCmdBlitImage>(proc(device, "vkCmdBlitImage"));
      }
      gLog += std::string(" device=") + (b->device != nullptr ? "set" : "null") +
              " physical=" + (b->physicalDevice != nullptr ? "set" : "null") +
              " proc=" + (b->getDeviceProcAddr != nullptr ? "set" : "null");
    } else if (d->type == 2) {
      gLastD3d12Device = reinterpret_cast<const BackendD3d12*>(d)->device;
      gLog += std::string(" d3d12=") + (gLastD3d12Device != nullptr ? "set" : "null");
    } else if (d->type == hv::kFfxDescUpscaleVersion) {
      gLog += " version=" + Hex(reinterpret_cast<const hv::FfxUpscaleVersionDesc*>(d)->version);
    } else if (d->type == hv::kFfxDescCreateDenoiser) {
      const auto* c = reinterpret_cast<const hv::FfxCreateDenoiserDesc*>(d);
      gLog += " rr version=" + Hex(c->version) + " render=" + std::to_string(c->maxRenderSize.width) + "x" +
              std::to_string(c->maxRenderSize.height) + " mode=" + Hex(c->mode) +
              " validation=" + std::to_string(c->validationFlags);
    } else if (d->type == 5) {
      gLastOverride = reinterpret_cast<const OverrideVersion*>(d)->id;
      gLog += " override=" + std::to_string(gLastOverride);
    } else if (d->type == hv::kFfxDescCreateFrameGeneration) {
      const auto* c = reinterpret_cast<const hv::FfxCreateFrameGenerationDesc*>(d);
      gLog += " fg flags=" + std::to_string(c->flags) + " display=" + std::to_string(c->displaySize.width) + "x" +
              std::to_string(c->displaySize.height) + " render=" + std::to_string(c->maxRenderSize.width) + "x" +
              std::to_string(c->maxRenderSize.height) + " format=" + std::to_string(c->backBufferFormat);
    } else if (d->type == hv::kFfxDescHudlessFormat) {
      gLog += " hudless=" + std::to_string(reinterpret_cast<const hv::FfxHudlessFormatDesc*>(d)->hudlessBackBufferFormat);
    } else if (d->type == hv::kFfxDescCreateSwapchainD3d12) {
      const auto* c = reinterpret_cast<const hv::FfxCreateSwapchainD3d12Desc*>(d);
      const auto* desc = static_cast<const hv::dxgi::SwapChainDesc1*>(c->desc);
      const auto* full = static_cast<const hv::dxgi::SwapChainFullscreenDesc*>(c->fullscreenDesc);
      gLog += std::string(" dxgi window=") + (c->window != nullptr ? "set" : "null");
      if (desc != nullptr) {
        gLog += " size=" + std::to_string(desc->Width) + "x" + std::to_string(desc->Height) +
                " format=" + std::to_string(static_cast<int>(desc->Format)) +
                " buffers=" + std::to_string(desc->BufferCount) + " flags=" + std::to_string(desc->Flags);
      }
      if (full != nullptr) {
        gLog += " refresh=" + std::to_string(full->RefreshRateNumerator) + "/" +
                std::to_string(full->RefreshRateDenominator) + " scanline=" + std::to_string(full->ScanlineOrdering) +
                " scaling=" + std::to_string(full->Scaling) + " windowed=" + std::to_string(full->Windowed);
      }
      gLog += std::string(" factory=") + (c->factory != nullptr ? "set" : "null") +
              " queue=" + (c->gameQueue != nullptr ? "set" : "null") + "\n";
      if (gSwapchainCreateCode != 0) return gSwapchainCreateCode;
      *context = &gSwapchainContextTag;
      if (!gSwapchainGiven || c->swapchain == nullptr) return 0;
      auto* factory = static_cast<hv::dxgi::Factory2*>(c->factory);
      if (factory == nullptr || desc == nullptr) return 2;
      if (gD3d12Swapchain != nullptr) gD3d12Swapchain->Release();
      gD3d12Swapchain = nullptr;
      if (FAILED(factory->CreateSwapChainForHwnd(static_cast<IUnknown*>(c->gameQueue), c->window, desc,
                                                 c->fullscreenDesc, nullptr, &gD3d12Swapchain))) {
        gD3d12Swapchain = nullptr;
        return 2;
      }
      if (FAILED(gD3d12Swapchain->QueryInterface(__uuidof(hv::dxgi::SwapChain4), c->swapchain))) {
        *c->swapchain = nullptr;
        return 2;
      }
      return 0;
    } else if (d->type == hv::kFfxDescCreateSwapchainVk) {
      const auto* c = reinterpret_cast<const hv::FfxCreateSwapchainVkDesc*>(d);
      gLastSwapchain = *c;
      gLog += " swapchain mode=" + std::to_string(c->createInfo.presentMode) + " size=" +
              std::to_string(c->createInfo.imageExtent.width) + "x" + std::to_string(c->createInfo.imageExtent.height) +
              " images=" + std::to_string(c->createInfo.minImageCount) + " game=" + Queue(c->gameQueue) +
              " compute=" + Queue(c->asyncComputeQueue) + " present=" + Queue(c->presentQueue) +
              " acquire=" + Queue(c->imageAcquireQueue);
      gLog += '\n';
      if (gSwapchainCreateCode != 0) return gSwapchainCreateCode;
      if (gSwapchainGiven && c->swapchain != nullptr) *c->swapchain = FakeSwapchain();
      *context = &gSwapchainContextTag;
      return 0;
    }
  }
  gLog += '\n';
  if (desc != nullptr && desc->type == hv::kFfxDescCreateDenoiser) {
    if (gRrCreateCode == 0 || gRrContextOnFailure) *context = &gRrContextTag;
    return gRrCreateCode;
  }
  if (gCreateCode != 0) return gCreateCode;
  *context = desc != nullptr && desc->type == hv::kFfxDescCreateFrameGeneration ? static_cast<void*>(&gFgContextTag)
                                                                                : static_cast<void*>(&gLog);
  return 0;
}

HV_EXPORT std::uint32_t ffxDestroyContext(void** context, const void*) {
  const FlushAtEnd flush;
  Record("ffxDestroyContext", context, nullptr);
  gLog.pop_back();
  if (context != nullptr && *context == &gSwapchainContextTag && gD3d12Swapchain != nullptr) {
    gD3d12Swapchain->Release();
    gD3d12Swapchain = nullptr;
  }
  gLog += context != nullptr && *context == &gSwapchainContextTag ? " of=swapchain\n"
          : context != nullptr && *context == &gFgContextTag      ? " of=generation\n"
          : context != nullptr && *context == &gRrContextTag      ? " of=denoiser\n"
                                                                  : "\n";
  *context = nullptr;
  return 0;
}

#ifndef HV_FAKE_FFX_WITHOUT_CONFIGURE
HV_EXPORT std::uint32_t ffxConfigure(void** context, const Header* desc) {
  const FlushAtEnd flush;
  Record("ffxConfigure", context, desc);
  if (desc != nullptr && desc->type == hv::kFfxDescGlobalMessage) {
    const auto* m = reinterpret_cast<const hv::FfxConfigureGlobalMessageDesc*>(desc);
    gLog.pop_back();
    gLog += " message effect=" + Hex(m->effect) + " level=" + Hex(m->debugLevel) +
            " callback=" + (m->message != nullptr ? "set" : "null") + "\n";
    if (gMessageCode == 0) gMessage = m->message;
    return gMessageCode;
  }
  if (desc != nullptr && desc->type == hv::kFfxDescConfigureFrameGeneration) {
    const auto* c = reinterpret_cast<const hv::FfxConfigureFrameGenerationDesc*>(desc);
    gLastConfigure = *c;
    gLog.pop_back();
    gLog += std::string(" enabled=") + (c->frameGenerationEnabled ? "1" : "0") +
            " hudless=" + (c->hudlessColor.resource != nullptr ? "set" : "null") +
            " present=" + (c->presentCallback != nullptr ? "set" : "null") + " frame=" + std::to_string(c->frameId) +
            " flags=" + std::to_string(c->flags) + " only=" + (c->onlyPresentGenerated ? "1" : "0") +
            " rect=" + std::to_string(c->generationRect.width) + "x" + std::to_string(c->generationRect.height) + "\n";
    return gConfigureCode;
  }
  if (desc != nullptr &&
      (desc->type == hv::kFfxDescConfigureUiResource || desc->type == hv::kFfxDescConfigureUiResourceD3d12)) {
    const auto* u = reinterpret_cast<const hv::FfxConfigureUiResourceDesc*>(desc);
    gLastUi = *u;
    gLog.pop_back();
    gLog += std::string(" ui=") + (u->uiResource.resource != nullptr ? "set" : "null") +
            " flags=" + std::to_string(u->flags) + "\n";
    return gUiCode;
  }
  return 0;
}
#endif

HV_EXPORT std::uint32_t ffxQuery(void** context, Header* desc) {
  const FlushAtEnd flush;
  Record("ffxQuery", context, desc);
  if (desc != nullptr && desc->type == 6) {
    auto* p = reinterpret_cast<Provider*>(desc);
    if (gProviderCode == 0) {
      p->id = gLastOverride;
      p->name = gProviderNamed ? gProviderName.c_str() : nullptr;
      if (!gScripted && gLastOverride >= 100) p->name = kNames[(gLastOverride - 100) % 3];
    }
    return gProviderCode;
  }
  if (desc != nullptr && desc->type == hv::kFfxDescSwapchainFunctions) {
    auto* f = reinterpret_cast<hv::FfxSwapchainFunctionsDesc*>(desc);
    f->destroySwapchain = FakeDestroySwapchain;
    if (!gFunctionsFilled) return gFunctionsCode;
    f->createSwapchain = FakeCreateSwapchain;
    f->getSwapchainImages = FakeGetImages;
    f->acquireNextImage = FakeAcquire;
    f->queuePresent = FakePresent;
    f->setHdrMetadata = FakeHdrMetadata;
    f->lastPresentCount = FakeLastPresentCount;
    return gFunctionsCode;
  }
  if (desc != nullptr && desc->type == hv::kFfxDescQueryDenoiserDefault) {
    auto* q = reinterpret_cast<hv::FfxQueryDenoiserDefaultDesc*>(desc);
    gLog.pop_back();
    gLog += " key=" + std::to_string(q->key) + "\n";
    if (gDefaultsCode == 0 && q->value != nullptr) *q->value = static_cast<float>(q->key) + 0.5f;
    return gDefaultsCode;
  }
  if (desc != nullptr && desc->type == hv::kFfxDescQueryDenoiserMemory) {
    auto* q = reinterpret_cast<hv::FfxQueryDenoiserMemoryDesc*>(desc);
    gLog.pop_back();
    gLog += std::string(" device=") + (q->device != nullptr ? "set" : "null") + " render=" +
            std::to_string(q->maxRenderSize.width) + "x" + std::to_string(q->maxRenderSize.height) + "\n";
    if (gMemoryCode == 0 && q->memory != nullptr) *q->memory = gMemory;
    return gMemoryCode;
  }
  const std::uint32_t code = gCodes[gQueries++ == 0 ? 0 : 1];
  if (desc == nullptr || desc->type != 4) return code;
  auto* q = reinterpret_cast<QueryVersions*>(desc);
  gLastQueryDevice = q->device;
  const std::uint64_t capacity = q->count != nullptr ? *q->count : 0;
  gLog.pop_back();
  gLog += std::string(" count=") + (q->count != nullptr ? "set" : "null") + " ids=" +
          (q->ids != nullptr ? "set" : "null") + " names=" + (q->names != nullptr ? "set" : "null") +
          " capacity=" + std::to_string(capacity) + "\n";
  if (code != 0 || q->count == nullptr) return code;
  if (q->ids == nullptr || q->names == nullptr) {
    *q->count = gVersionCount;
    return code;
  }
  for (std::uint64_t i = 0; i < capacity && i < gVersionCount; ++i) {
    q->ids[i] = 100 + i;
    if (gOwnNames) {
      q->names[i] = gNullNames[i] ? nullptr : gNames[i].c_str();
    } else {
      q->names[i] = kNames[i % 3];
    }
  }
  return code;
}

#ifndef HV_FAKE_FFX_WITHOUT_DISPATCH
HV_EXPORT std::uint32_t ffxDispatch(void** context, const Header* desc) {
  const FlushAtEnd flush;
  Record("ffxDispatch", context, desc);
  ++gDispatches;
  if (desc != nullptr && desc->type == hv::kFfxDescDispatchDenoiser) {
    gLastDenoise = *reinterpret_cast<const hv::FfxDispatchDenoiserDesc*>(desc);
    std::string types;
    int i = 0;
    for (const Header* d = desc->next; d != nullptr && i < 4; d = d->next, ++i) {
      gLastSignals[i] = *reinterpret_cast<const hv::FfxDenoiserSignalDesc*>(d);
      types += (i > 0 ? "," : "") + Hex(d->type);
    }
    gLog.pop_back();
    gLog += " rr frame=" + std::to_string(gLastDenoise.frameIndex) + " flags=" + std::to_string(gLastDenoise.flags) +
            " signals=" + types + "\n";
  } else if (desc != nullptr && desc->type == hv::kFfxDescDispatchUpscale) {
    gLastDispatch = *reinterpret_cast<const hv::FfxDispatchUpscaleDesc*>(desc);
    if (!gScripted) StretchColour(gLastDispatch);
  } else if (desc != nullptr && desc->type == hv::kFfxDescPrepareFrameGeneration) {
    gLastPrepare = *reinterpret_cast<const hv::FfxPrepareFrameGenerationDesc*>(desc);
    if (desc->next != nullptr && desc->next->type == hv::kFfxDescPrepareCamera) {
      gLastCamera = *reinterpret_cast<const hv::FfxPrepareCameraDesc*>(desc->next);
    }
    gLog.pop_back();
    gLog += " frame=" + std::to_string(gLastPrepare.frameId) + "\n";
  } else if (desc != nullptr && desc->type == hv::kFfxDescDispatchFrameGeneration) {
    gLog.pop_back();
    gLog += std::string(" reset=") + (reinterpret_cast<const hv::FfxDispatchFrameGenerationDesc*>(desc)->reset ? "1" : "0") +
            "\n";
  } else if (desc != nullptr &&
             (desc->type == hv::kFfxDescWaitForPresents || desc->type == hv::kFfxDescWaitForPresentsD3d12)) {
    ++gWaits;
    return 0;
  }
  return gDispatchCode;
}
#endif
