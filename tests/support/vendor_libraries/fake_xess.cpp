// An XeSS runtime for tests, for Vulkan and DirectX 12. It exports the nine
// Vulkan entry points and the three DirectX 12 ones (xessSetLoggingCallback
// left out with HV_FAKE_XESS_WITHOUT_LOGGING, xessSetVelocityScale with
// HV_FAKE_XESS_WITHOUT_VELOCITY, the DirectX 12 ones with
// HV_FAKE_XESS_WITHOUT_D3D12), records each call as one line of text and
// answers as the test scripted it through the HvFakeXess* functions. The
// "create", "init" and "execute" results apply to both APIs.
//
// Call lines:
//   xessVKGetRequiredDeviceExtensions instance=<set|null> physical=<set|null>
//   xessVKGetRequiredDeviceFeatures instance=<set|null> physical=<set|null>
//   xessVKCreateContext device=<set|null>
//   xessSetLoggingCallback context=<set|null> level=<n> callback=<set|null>
//   xessGetVersion
//   xessVKInit context=<set|null> output=<w>x<h> quality=<n> flags=<n> rest=<zero|set>
//   xessSetVelocityScale <x> <y>
//   xessVKExecute command=<set|null>
//   xessDestroyContext context=<set|null>
//   xessD3D12CreateContext device=<set|null>
//   xessD3D12Init context=<set|null> output=<w>x<h> quality=<n> flags=<n> rest=<zero|set>
//   xessD3D12Execute context=<set|null> list=<set|null>
//
// The required features answered by default: shaderStorageImageWriteWithoutFormat
// (in a features-2 structure), shaderInt8 (Vulkan 1.2), shaderIntegerDotProduct
// (Vulkan 1.3) and mutableDescriptorType, chained in that order; with the
// "unknown" switch a robustness-2 structure follows.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "upscale/d3d12/xess_d3d12_api.h"
#include "upscale/vendors/xess_api.h"

namespace {

// Kept in call order and shared by the Vulkan and DirectX 12 entry points, so a test that uses
// both APIs sees one interleaved list.
std::string gLog;
std::vector<std::string> gExtensions;
// Holds pointers into the strings of gExtensions, filled anew by each successful extension query.
// Any change to gExtensions can leave them dangling until the next query.
std::vector<const char*> gExtensionPointers;
// Results by entry point, and the other switches; all 0 after a reset.
hv::XessResult gExtensionsResult = 0;
hv::XessResult gFeaturesResult = 0;
hv::XessResult gCreateResult = 0;
hv::XessResult gInitResult = 0;
hv::XessResult gExecuteResult = 0;
bool gNullContext = false;
// Consulted only when gCreateResult is non-zero, whereas gNullContext counts only when creation
// succeeds, so the two switches never act on the same call.
bool gContextOnFailure = false;
bool gUnknownStructure = false;
hv::XessVersion gVersion{1, 3, 0, 0};
hv::XessLoggingCallback gCallback = nullptr;
// The last parameters are plain struct copies: handles and pointers inside them still refer to the
// caller's objects, so a test may compare them but must not assume that what they point to is
// still alive.
hv::XessVkInitParams gLastInit;
hv::XessVkExecuteParams gLastExecute;
// Only the address matters. It serves as the non-null context handle for both APIs, so contexts
// from separate creations compare equal.
int gContextToken = 0;
hv::XessD3d12InitParams gLastD3d12Init;
hv::XessD3d12ExecuteParams gLastD3d12Execute;
// Held as an untyped address for identity checks. No reference is taken on the COM object, so this
// does not keep it alive.
const void* gLastD3d12Device = nullptr;
const void* gLastD3d12List = nullptr;

// The feature chain lives in globals because xessVKGetRequiredDeviceFeatures returns a pointer to
// it, which has to outlast the call.
VkPhysicalDeviceFeatures2 gFeatures2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
VkPhysicalDeviceVulkan12Features gVulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
VkPhysicalDeviceVulkan13Features gVulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT gMutable{
    VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT};
VkPhysicalDeviceRobustness2FeaturesEXT gRobustness{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};

const char* Set(const void* p) { return p != nullptr ? "set" : "null"; }

// Its one caller is xessSetVelocityScale, which HV_FAKE_XESS_WITHOUT_VELOCITY compiles out, hence
// maybe_unused. %g drops trailing zeros, so 1920 gives "1920" and -0.5 gives "-0.5", where
// std::to_string would print six decimals.
[[maybe_unused]] std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}

}  // namespace

// C linkage keeps the plain function names in the symbol table, so they can be looked up by name,
// and default visibility exports them even when the build hides symbols.
#define HV_EXPORT extern "C" __attribute__((visibility("default")))

// The globals live as long as the library stays loaded, so switches, log and callback carry over
// from one test to the next unless this runs in between. A new switch or record needs a line here
// too. The feature structures need none, as they are rebuilt on each successful query.
HV_EXPORT void HvFakeXessReset() {
  gLog.clear();
  gExtensions.clear();
  gExtensionPointers.clear();
  gExtensionsResult = gFeaturesResult = gCreateResult = gInitResult = gExecuteResult = 0;
  gNullContext = false;
  gContextOnFailure = false;
  gUnknownStructure = false;
  gVersion = {1, 3, 0, 0};
  gCallback = nullptr;
  gLastInit = hv::XessVkInitParams{};
  gLastExecute = hv::XessVkExecuteParams{};
  gLastD3d12Init = hv::XessD3d12InitParams{};
  gLastD3d12Execute = hv::XessD3d12ExecuteParams{};
  gLastD3d12Device = nullptr;
  gLastD3d12List = nullptr;
}

// Scripts one switch: "extensions", "features", "create", "init", "execute"
// (the entry point's result), "null context" (creation succeeds with a null
// handle), "context on failure" (a failing creation still hands out a
// context), "unknown" (an unhandled structure in the features), "version"
// (major * 10000 + minor * 100 + patch).
HV_EXPORT void HvFakeXessSet(const char* key, std::int64_t value) {
  // The keys exclude each other, so at most one of the tests below matches; a key that matches
  // none changes nothing.
  const std::string k = key;
  const auto result = static_cast<hv::XessResult>(value);
  if (k == "extensions") gExtensionsResult = result;
  if (k == "features") gFeaturesResult = result;
  if (k == "create") gCreateResult = result;
  if (k == "init") gInitResult = result;
  if (k == "execute") gExecuteResult = result;
  if (k == "null context") gNullContext = value != 0;
  if (k == "context on failure") gContextOnFailure = value != 0;
  if (k == "unknown") gUnknownStructure = value != 0;
  if (k == "version") {
    // 20103 splits into major 20103 / 10000 = 2, minor 201 % 100 = 1 and patch 20103 % 100 = 3.
    // The fourth version field keeps its value.
    gVersion.major = static_cast<std::uint16_t>(value / 10000);
    gVersion.minor = static_cast<std::uint16_t>(value / 100 % 100);
    gVersion.patch = static_cast<std::uint16_t>(value % 100);
  }
}

// Names are reported in the order added, duplicates included. Add them before the query: growing
// the vector can move the strings that an earlier answer points into.
HV_EXPORT void HvFakeXessAddExtension(const char* name) { gExtensions.emplace_back(name); }

// Calls the logging callback; false when none was set.
HV_EXPORT bool HvFakeXessEmit(std::int32_t level, const char* text) {
  if (gCallback == nullptr) return false;
  // The callback takes the text first and the level second, the reverse of this function's own
  // parameters. It runs on the calling thread, before this function returns.
  gCallback(text, level);
  return true;
}

// The pointer is good only until the next logged call or reset, since appending may move the
// buffer. Copy the text to keep it.
HV_EXPORT const char* HvFakeXessLog() { return gLog.c_str(); }
// These getters return the address of a global, so a pointer fetched once shows the newest call's
// values. Before the first call, and after a reset, they show value-initialised parameters.
HV_EXPORT const hv::XessVkInitParams* HvFakeXessLastInit() { return &gLastInit; }
HV_EXPORT const hv::XessVkExecuteParams* HvFakeXessLastExecute() { return &gLastExecute; }
HV_EXPORT const hv::XessD3d12InitParams* HvFakeXessLastD3d12Init() { return &gLastD3d12Init; }
HV_EXPORT const hv::XessD3d12ExecuteParams* HvFakeXessLastD3d12Execute() { return &gLastD3d12Execute; }
// The device of the last xessD3D12CreateContext and the list of the last
// xessD3D12Execute.
HV_EXPORT const void* HvFakeXessLastD3d12Device() { return gLastD3d12Device; }
HV_EXPORT const void* HvFakeXessLastD3d12List() { return gLastD3d12List; }

HV_EXPORT hv::XessResult xessGetVersion(hv::XessVersion* version) {
  gLog += "xessGetVersion\n";
  *version = gVersion;
  return 0;
}

HV_EXPORT hv::XessResult xessVKGetRequiredDeviceExtensions(VkInstance instance, VkPhysicalDevice physicalDevice,
                                                           std::uint32_t* count, const char* const** names) {
  gLog += std::string("xessVKGetRequiredDeviceExtensions instance=") + Set(instance) +
          " physical=" + Set(physicalDevice) + "\n";
  // A scripted failure returns before count and names are written, so the caller's variables keep
  // what they held. The call is already in the log by then.
  if (gExtensionsResult != 0) return gExtensionsResult;
  // Without this, a second query would report the extensions twice.
  gExtensionPointers.clear();
  // The loop must bind by reference: c_str() of a copy would dangle as soon as the iteration ends.
  for (const std::string& e : gExtensions) gExtensionPointers.push_back(e.c_str());
  *count = static_cast<std::uint32_t>(gExtensionPointers.size());
  *names = gExtensionPointers.empty() ? nullptr : gExtensionPointers.data();
  return 0;
}

HV_EXPORT hv::XessResult xessVKGetRequiredDeviceFeatures(VkInstance instance, VkPhysicalDevice physicalDevice,
                                                         void** features) {
  gLog += std::string("xessVKGetRequiredDeviceFeatures instance=") + Set(instance) +
          " physical=" + Set(physicalDevice) + "\n";
  if (gFeaturesResult != 0) return gFeaturesResult;
  // Each structure is assigned afresh, which wipes whatever a caller wrote into the chain after an
  // earlier query, such as its own pNext links or cleared feature bits.
  gFeatures2 = VkPhysicalDeviceFeatures2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  gFeatures2.features.shaderStorageImageWriteWithoutFormat = VK_TRUE;
  gVulkan12 = VkPhysicalDeviceVulkan12Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  gVulkan12.shaderInt8 = VK_TRUE;
  gVulkan13 = VkPhysicalDeviceVulkan13Features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  gVulkan13.shaderIntegerDotProduct = VK_TRUE;
  gMutable = VkPhysicalDeviceMutableDescriptorTypeFeaturesEXT{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MUTABLE_DESCRIPTOR_TYPE_FEATURES_EXT};
  gMutable.mutableDescriptorType = VK_TRUE;
  gRobustness = VkPhysicalDeviceRobustness2FeaturesEXT{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
  gRobustness.nullDescriptor = VK_TRUE;
  // Linking has to follow the assignments above, because they reset pNext to null.
  gFeatures2.pNext = &gVulkan12;
  gVulkan12.pNext = &gVulkan13;
  gVulkan13.pNext = &gMutable;
  // With the switch off the chain ends here. With it on, the robustness structure comes last, so a
  // caller walking the list has met the four others first.
  gMutable.pNext = gUnknownStructure ? &gRobustness : nullptr;
  *features = &gFeatures2;
  return 0;
}

HV_EXPORT hv::XessResult xessVKCreateContext(VkInstance, VkPhysicalDevice, VkDevice device, hv::XessContext* context) {
  gLog += std::string("xessVKCreateContext device=") + Set(device) + "\n";
  // On failure the handle is left unwritten unless "context on failure" is set, so a caller that
  // reads it afterwards sees its own initial value. With the switch set, the caller receives both
  // an error and a live-looking handle.
  if (gCreateResult != 0) {
    if (gContextOnFailure) *context = &gContextToken;
    return gCreateResult;
  }
  *context = gNullContext ? nullptr : &gContextToken;
  return 0;
}

#ifndef HV_FAKE_XESS_WITHOUT_LOGGING
HV_EXPORT hv::XessResult xessSetLoggingCallback(hv::XessContext context, std::int32_t level,
                                                hv::XessLoggingCallback callback) {
  gLog += std::string("xessSetLoggingCallback context=") + Set(context) + " level=" + std::to_string(level) +
          " callback=" + Set(reinterpret_cast<const void*>(callback)) + "\n";
  // One callback is kept for the whole library, not one per context. Passing null removes it, and
  // destroying a context leaves it in place.
  gCallback = callback;
  return 0;
}
#endif

HV_EXPORT hv::XessResult xessVKInit(hv::XessContext context, const hv::XessVkInitParams* params) {
  // Copied before the scripted result is returned, so a failing init can be inspected as well.
  gLastInit = *params;
  // Folds the node masks, heaps, heap offsets and pipeline cache into one word of the log line. A
  // single non-zero field turns it to "set"; HvFakeXessLastInit then tells which one.
  const bool restZero = params->creationNodeMask == 0 && params->visibleNodeMask == 0 &&
                        params->tempBufferHeap == VK_NULL_HANDLE && params->bufferHeapOffset == 0 &&
                        params->tempTextureHeap == VK_NULL_HANDLE && params->textureHeapOffset == 0 &&
                        params->pipelineCache == VK_NULL_HANDLE;
  // A 3840x2160 init with quality 2 and no flags logs "xessVKInit context=set output=3840x2160
  // quality=2 flags=0 rest=zero".
  gLog += std::string("xessVKInit context=") + Set(context) + " output=" +
          std::to_string(params->outputResolution.x) + "x" + std::to_string(params->outputResolution.y) +
          " quality=" + std::to_string(params->qualitySetting) + " flags=" + std::to_string(params->initFlags) +
          " rest=" + (restZero ? "zero" : "set") + "\n";
  return gInitResult;
}

#ifndef HV_FAKE_XESS_WITHOUT_VELOCITY
HV_EXPORT hv::XessResult xessSetVelocityScale(hv::XessContext, float x, float y) {
  gLog += "xessSetVelocityScale " + Number(x) + " " + Number(y) + "\n";
  return 0;
}
#endif

// The context does not appear in this log line, unlike in the DirectX 12 one. The parameters are
// recorded whatever result is scripted.
HV_EXPORT hv::XessResult xessVKExecute(hv::XessContext, VkCommandBuffer commandBuffer,
                                       const hv::XessVkExecuteParams* params) {
  gLog += std::string("xessVKExecute command=") + Set(commandBuffer) + "\n";
  gLastExecute = *params;
  return gExecuteResult;
}

HV_EXPORT hv::XessResult xessDestroyContext(hv::XessContext context) {
  gLog += std::string("xessDestroyContext context=") + Set(context) + "\n";
  return 0;
}

#ifndef HV_FAKE_XESS_WITHOUT_D3D12
HV_EXPORT hv::XessResult xessD3D12CreateContext(ID3D12Device* device, hv::XessContext* context) {
  gLog += std::string("xessD3D12CreateContext device=") + Set(device) + "\n";
  // Stored ahead of the result check, so the device of a failed creation is recorded too.
  gLastD3d12Device = device;
  if (gCreateResult != 0) {
    if (gContextOnFailure) *context = &gContextToken;
    return gCreateResult;
  }
  *context = gNullContext ? nullptr : &gContextToken;
  return 0;
}

HV_EXPORT hv::XessResult xessD3D12Init(hv::XessContext context, const hv::XessD3d12InitParams* params) {
  gLastD3d12Init = *params;
  // The same folding as in xessVKInit, with the pipeline library in place of the pipeline cache.
  const bool restZero = params->creationNodeMask == 0 && params->visibleNodeMask == 0 &&
                        params->tempBufferHeap == nullptr && params->bufferHeapOffset == 0 &&
                        params->tempTextureHeap == nullptr && params->textureHeapOffset == 0 &&
                        params->pipelineLibrary == nullptr;
  gLog += std::string("xessD3D12Init context=") + Set(context) + " output=" +
          std::to_string(params->outputResolution.x) + "x" + std::to_string(params->outputResolution.y) +
          " quality=" + std::to_string(params->qualitySetting) + " flags=" + std::to_string(params->initFlags) +
          " rest=" + (restZero ? "zero" : "set") + "\n";
  return gInitResult;
}

HV_EXPORT hv::XessResult xessD3D12Execute(hv::XessContext context, ID3D12GraphicsCommandList* commandList,
                                          const hv::XessD3d12ExecuteParams* params) {
  gLog += std::string("xessD3D12Execute context=") + Set(context) + " list=" + Set(commandList) + "\n";
  gLastD3d12Execute = *params;
  // The list is a separate argument, not part of the parameters, so it needs a record of its own.
  gLastD3d12List = commandList;
  return gExecuteResult;
}
#endif
