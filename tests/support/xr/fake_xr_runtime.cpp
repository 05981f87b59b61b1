// The tests' scripted OpenXR runtime (see fake_xr_runtime.h). The functions
// the instance and system start needs answer as the script says and follow
// OpenXR's rules for them (two-call counts, handle and type checks), so the
// core validation layer between the loader and this library finds nothing to
// report about the runtime's side. The session records what it was asked
// (actions, bindings, swapchains, every xrEndFrame with its layers) and
// answers from the script (events, spaces, action states, frame timing,
// located views); its swapchain images are real images on the session's
// Vulkan device, and a frame's images can be written as PNG. A session bound
// to DirectX 12 lends stand-in resources instead.
#define XR_NO_PROTOTYPES 1
// Makes openxr_platform.h declare the Vulkan structures and function types used below, so it has
// to be defined, and vulkan.h included, before that header.
#define XR_USE_GRAPHICS_API_VULKAN 1
#include <vulkan/vulkan.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/xr/fake_xr_runtime.h"
#include "support/xr/loader_negotiation.h"
#include "xr/host/xr_d3d12.h"

using hv::test::xr::FakeRuntime;
using hv::test::xr::FakeVulkanCall;

namespace {

// XrSwapchainImageD3D12KHR, whose header needs d3d12.h.
struct SwapchainImageD3D12 {
  // The field order mirrors the OpenXR structure, because EnumerateSwapchainImages casts the
  // caller's array to this type. `type` and `next` stay as the caller set them; only `texture` is
  // filled in.
  XrStructureType type;
  void* next;
  void* texture;  // ID3D12Resource*
};

// A program run's settings from the environment (fake_xr_runtime.h).
FakeRuntime FromEnvironment() {
  FakeRuntime s;
  // Reads a decimal number. An unset or empty variable gives the fallback, while text that does
  // not start with a number gives 0, since strtoll finds no digits in it.
  const auto number = [](const char* name, std::int64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoll(v, nullptr, 10) : fallback;
  };
  // Presence alone switches this on: the variable set to "0" still counts, because only the
  // pointer is tested.
  s.autoSession = std::getenv("HV_FAKE_XR_SESSION") != nullptr;
  // The fallback of -1 turns the exit off, as EndFrame acts only on values above 0. It counts
  // frames from 1, so a value of 3 ends the session at the third recorded xrEndFrame, index 2.
  s.exitAfterFrames = number("HV_FAKE_XR_EXIT_AFTER", -1);
  // A negative value picks no single frame, and EndFrame then writes images for each frame it
  // records, provided pngFolder is not empty. A value of 5 limits this to the frame with index 5,
  // the sixth one.
  s.pngFrame = number("HV_FAKE_XR_PNG_FRAME", -1);
  if (const char* v = std::getenv("HV_FAKE_XR_PNG_FOLDER")) s.pngFolder = v;
  if (const char* v = std::getenv("HV_FAKE_XR_RECORD")) s.recordFile = v;
  return s;
}

// The one state of the process, built from the environment on the first call; later changes to the
// environment have no effect on it. The entry points and HvFakeXrRuntime share this object, so
// what a test puts in the script is what the next call sees.
FakeRuntime& State() {
  static FakeRuntime state = FromEnvironment();
  return state;
}

// Records the call; true (with the result) when the script decides it.
bool Scripted(const char* name, XrResult& result) {
  // The call is noted before the script is consulted, so one that is given a scripted result, or
  // that fails a check later, still appears in record.calls.
  FakeRuntime& s = State();
  s.record.calls.emplace_back(name);
  const auto it = s.script.results.find(name);
  if (it == s.script.results.end()) return false;
  result = it->second;
  return true;
}

// Returns from the enclosing entry point when the script holds a result for its name. It stands
// ahead of the handle and argument checks, so a scripted result wins even over an invalid handle.
// A scripted XR_SUCCESS also ends the call there, with no output written. The do/while makes the
// macro a single statement.
#define HV_SCRIPTED(name)                      \
  do {                                         \
    XrResult scripted = XR_SUCCESS;            \
    if (Scripted(name, scripted)) return scripted; \
  } while (0)

// One instance lives at a time, so a handle is valid when it equals the stored one. The null test
// is needed because the stored handle is itself null after xrDestroyInstance, and a null argument
// would then match.
bool ValidInstance(XrInstance instance) { return instance != XR_NULL_HANDLE && instance == State().instance; }

// N comes from the array itself, so text that is too long is cut to N - 1 characters and the field
// still ends with a null.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The two-call rule for an array of `size` items.
template <typename T, typename Fill>
XrResult Enumerate(std::uint32_t capacity, std::uint32_t* count, T* items, std::uint32_t size, Fill fill) {
  // The count is written before the capacity is checked, so a caller that gets
  // XR_ERROR_SIZE_INSUFFICIENT also learns the size it needs. With three items, capacity 0
  // succeeds with count 3, capacity 2 fails with count 3, and capacity 3 or more fills three
  // items.
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *count = size;
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < size) return XR_ERROR_SIZE_INSUFFICIENT;
  if (items == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  // Items past `size` are not touched. For structures the fill functions set single fields, so the
  // `type` and `next` that the caller prepared survive.
  for (std::uint32_t i = 0; i < size; ++i) fill(items[i], i);
  return XR_SUCCESS;
}

XrResult EnumerateInstanceExtensionProperties(const char* layerName, uint32_t capacity, uint32_t* count,
                                              XrExtensionProperties* properties) {
  HV_SCRIPTED("xrEnumerateInstanceExtensionProperties");
  // A layer name asks for the extensions of an API layer, and this runtime has none to offer.
  if (layerName != nullptr) return XR_ERROR_API_LAYER_NOT_PRESENT;
  const std::vector<std::string>& names = State().script.extensions;
  return Enumerate(capacity, count, properties, static_cast<std::uint32_t>(names.size()),
                   [&](XrExtensionProperties& p, std::uint32_t i) {
                     CopyText(p.extensionName, names[i]);
                     p.extensionVersion = 1;
                   });
}

XrResult CreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
  HV_SCRIPTED("xrCreateInstance");
  if (info == nullptr || instance == nullptr || info->type != XR_TYPE_INSTANCE_CREATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  FakeRuntime& s = State();
  const XrApplicationInfo& app = info->applicationInfo;
  // The names sit in fixed arrays, so strnlen keeps the read inside the field even when no
  // terminator is found.
  s.record.applicationName.assign(app.applicationName, strnlen(app.applicationName, sizeof app.applicationName));
  s.record.applicationVersion = app.applicationVersion;
  s.record.engineName.assign(app.engineName, strnlen(app.engineName, sizeof app.engineName));
  s.record.engineVersion = app.engineVersion;
  s.record.apiVersion = app.apiVersion;
  // Cleared first, so the record describes the latest attempt and does not add up over several.
  // Names are stored up to and including the first one the script does not offer, where the call
  // returns.
  s.record.enabledExtensions.clear();
  for (std::uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    const std::string name = info->enabledExtensionNames[i];
    s.record.enabledExtensions.push_back(name);
    if (std::find(s.script.extensions.begin(), s.script.extensions.end(), name) == s.script.extensions.end()) {
      return XR_ERROR_EXTENSION_NOT_PRESENT;
    }
  }
  // Checked after the application's fields have been recorded, so a test can still read what was
  // asked for when the version is refused.
  if (XR_VERSION_MAJOR(app.apiVersion) != 1) return XR_ERROR_API_VERSION_UNSUPPORTED;
  // A second instance is refused while the first one lives; DestroyInstance clears the handle and
  // so makes room for the next.
  if (State().instance != XR_NULL_HANDLE) return XR_ERROR_LIMIT_REACHED;
  // The handle is a counter shifted left by four bits: a counter of 5 gives 0x50. No object stands
  // behind it, so it can be compared but must not be followed as a pointer.
  State().instance = reinterpret_cast<XrInstance>(static_cast<std::uintptr_t>(s.nextHandle++) << 4);
  *instance = State().instance;
  return XR_SUCCESS;
}

XrResult DestroyInstance(XrInstance instance) {
  HV_SCRIPTED("xrDestroyInstance");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  // Only the handle is cleared. The record and the script stay, so a test can inspect them
  // afterwards and another instance can be created in the same process.
  State().instance = XR_NULL_HANDLE;
  return XR_SUCCESS;
}

XrResult GetInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
  HV_SCRIPTED("xrGetInstanceProperties");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (properties == nullptr || properties->type != XR_TYPE_INSTANCE_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
  CopyText(properties->runtimeName, State().script.runtimeName);
  properties->runtimeVersion = State().script.runtimeVersion;
  return XR_SUCCESS;
}

XrResult GetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* systemId) {
  HV_SCRIPTED("xrGetSystem");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || systemId == nullptr || info->type != XR_TYPE_SYSTEM_GET_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  // Asking for any other form factor, such as a handheld display, fails before the system id is
  // written.
  if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  *systemId = State().script.systemId;
  return XR_SUCCESS;
}

// The id is compared with the script's present value, so changing script.systemId during a run
// makes an id handed out earlier invalid. The entry points that take the instance test
// ValidInstance first themselves, which tells a bad handle apart from a bad system in the result.
bool ValidSystem(XrInstance instance, XrSystemId systemId) {
  return ValidInstance(instance) && systemId == State().script.systemId;
}

XrResult GetSystemProperties(XrInstance instance, XrSystemId systemId, XrSystemProperties* properties) {
  HV_SCRIPTED("xrGetSystemProperties");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!ValidSystem(instance, systemId)) return XR_ERROR_SYSTEM_INVALID;
  if (properties == nullptr || properties->type != XR_TYPE_SYSTEM_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
  const auto& script = State().script;
  properties->systemId = systemId;
  properties->vendorId = script.vendorId;
  CopyText(properties->systemName, script.systemName);
  properties->graphicsProperties.maxSwapchainImageWidth = script.maxWidth;
  properties->graphicsProperties.maxSwapchainImageHeight = script.maxHeight;
  // This is the lowest layer limit OpenXR allows a runtime to report. It is only reported:
  // EndFrame records however many layers it is given.
  properties->graphicsProperties.maxLayerCount = XR_MIN_COMPOSITION_LAYERS_SUPPORTED;
  properties->trackingProperties.orientationTracking = script.orientationTracking ? XR_TRUE : XR_FALSE;
  properties->trackingProperties.positionTracking = script.positionTracking ? XR_TRUE : XR_FALSE;
  return XR_SUCCESS;
}

XrResult ResultToString(XrInstance instance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  HV_SCRIPTED("xrResultToString");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  switch (value) {
// Expanded once for each result listed in openxr_reflection.h, giving a case that writes the
// enumerator's own name. Results added to that header are therefore covered without a change here.
#define HV_RESULT_NAME(name, number) \
  case name:                         \
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", #name); \
    return XR_SUCCESS;
    XR_LIST_ENUM_XrResult(HV_RESULT_NAME)
#undef HV_RESULT_NAME
    default:
      // Values without a name keep their number and are sorted by sign: -9999 gives
      // XR_UNKNOWN_FAILURE_-9999 and 9999 gives XR_UNKNOWN_SUCCESS_9999.
      std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_UNKNOWN_%s_%d", value < 0 ? "FAILURE" : "SUCCESS",
                    static_cast<int>(value));
      return XR_SUCCESS;
  }
}

// Has no HV_SCRIPTED, so calls to it leave no trace in record.calls and cannot be given a scripted
// result. The text carries the number of the type, not its name.
XrResult StructureTypeToString(XrInstance instance, XrStructureType value, char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_UNKNOWN_STRUCTURE_TYPE_%d", static_cast<int>(value));
  return XR_SUCCESS;
}

XrResult EnumerateViewConfigurationViews(XrInstance instance, XrSystemId systemId, XrViewConfigurationType type,
                                         uint32_t capacity, uint32_t* count, XrViewConfigurationView* views) {
  HV_SCRIPTED("xrEnumerateViewConfigurationViews");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!ValidSystem(instance, systemId)) return XR_ERROR_SYSTEM_INVALID;
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  const auto& script = State().script;
  // Each view gets the same sizes, whatever its index. The sample counts are fixed here and do not
  // come from the script.
  return Enumerate(capacity, count, views, script.viewCount, [&](XrViewConfigurationView& v, std::uint32_t) {
    v.recommendedImageRectWidth = script.recommendedWidth;
    v.recommendedImageRectHeight = script.recommendedHeight;
    v.maxImageRectWidth = script.maxWidth;
    v.maxImageRectHeight = script.maxHeight;
    v.recommendedSwapchainSampleCount = 1;
    v.maxSwapchainSampleCount = 4;
  });
}

XrResult EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId systemId, XrViewConfigurationType type,
                                        uint32_t capacity, uint32_t* count, XrEnvironmentBlendMode* modes) {
  HV_SCRIPTED("xrEnumerateEnvironmentBlendModes");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!ValidSystem(instance, systemId)) return XR_ERROR_SYSTEM_INVALID;
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  const auto& list = State().script.blendModes;
  // The list is passed on in the script's order, which matters because OpenXR has the runtime list
  // its preferred mode first.
  return Enumerate(capacity, count, modes, static_cast<std::uint32_t>(list.size()),
                   [&](XrEnvironmentBlendMode& m, std::uint32_t i) { m = list[i]; });
}

XrResult GetVulkanGraphicsRequirements2(XrInstance instance, XrSystemId systemId,
                                        XrGraphicsRequirementsVulkan2KHR* requirements) {
  HV_SCRIPTED("xrGetVulkanGraphicsRequirements2KHR");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!ValidSystem(instance, systemId)) return XR_ERROR_SYSTEM_INVALID;
  if (requirements == nullptr || requirements->type != XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN2_KHR) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  // Both limits pass through unchecked, so a test can play a runtime whose range leaves out the
  // version the application uses.
  requirements->minApiVersionSupported = State().script.vulkanMin;
  requirements->maxApiVersionSupported = State().script.vulkanMax;
  return XR_SUCCESS;
}

// Copies the strings, because the caller's arrays need to last only for the call while the record
// is read later.
std::vector<std::string> Names(std::uint32_t count, const char* const* names) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < count; ++i) out.emplace_back(names[i]);
  return out;
}

XrResult CreateVulkanInstance(XrInstance instance, const XrVulkanInstanceCreateInfoKHR* info,
                              VkInstance* vulkanInstance, VkResult* vulkanResult) {
  HV_SCRIPTED("xrCreateVulkanInstanceKHR");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || vulkanInstance == nullptr || vulkanResult == nullptr ||
      info->type != XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR || info->vulkanCreateInfo == nullptr ||
      info->pfnGetInstanceProcAddr == nullptr) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (!ValidSystem(instance, info->systemId)) return XR_ERROR_SYSTEM_INVALID;
  FakeRuntime& s = State();
  // Filled from the caller's request first and added to the record once the driver has answered. A
  // refused argument or a failed function lookup thus leaves no entry, whereas a failed
  // vkCreateInstance leaves one with its VkResult.
  FakeVulkanCall call;
  call.function = "xrCreateVulkanInstanceKHR";
  call.systemId = info->systemId;
  call.createFlags = info->createFlags;
  // The argument check above has already returned when the function was null, so this is known to
  // be true here.
  call.getInstanceProcAddr = true;
  call.allocator = info->vulkanAllocator != nullptr;
  const VkInstanceCreateInfo& vk = *info->vulkanCreateInfo;
  call.apiVersion = vk.pApplicationInfo != nullptr ? vk.pApplicationInfo->apiVersion : 0;
  call.extensions = Names(vk.enabledExtensionCount, vk.ppEnabledExtensionNames);
  // vkCreateInstance is looked up with a null instance because it is one of the commands that can
  // be had before an instance exists.
  const auto create =
      reinterpret_cast<PFN_vkCreateInstance>(info->pfnGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
  if (create == nullptr) return XR_ERROR_RUNTIME_FAILURE;
  *vulkanResult = create(&vk, info->vulkanAllocator, vulkanInstance);
  // A Vulkan failure travels in vulkanResult alone, and the OpenXR result is still XR_SUCCESS. A
  // caller has to look at both.
  call.result = *vulkanResult;
  if (*vulkanResult == VK_SUCCESS) {
    // Kept for later calls: GetVulkanGraphicsDevice2 accepts only this instance,
    // CreateVulkanDevice looks up vkCreateDevice with it, and VulkanFunction goes through this
    // lookup function. A failed creation leaves the earlier values in place.
    s.getInstanceProcAddr = info->pfnGetInstanceProcAddr;
    s.vulkanInstance = *vulkanInstance;
    call.vulkanInstance = *vulkanInstance;
  }
  s.record.vulkan.push_back(std::move(call));
  return XR_SUCCESS;
}

XrResult GetVulkanGraphicsDevice2(XrInstance instance, const XrVulkanGraphicsDeviceGetInfoKHR* info,
                                  VkPhysicalDevice* physicalDevice) {
  HV_SCRIPTED("xrGetVulkanGraphicsDevice2KHR");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || physicalDevice == nullptr || info->type != XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (!ValidSystem(instance, info->systemId)) return XR_ERROR_SYSTEM_INVALID;
  FakeRuntime& s = State();
  // The device can be asked for only with the instance that was made through CreateVulkanInstance,
  // so that call has to come first.
  if (s.getInstanceProcAddr == nullptr || info->vulkanInstance != s.vulkanInstance) return XR_ERROR_VALIDATION_FAILURE;
  const auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
      s.getInstanceProcAddr(info->vulkanInstance, "vkEnumeratePhysicalDevices"));
  std::uint32_t count = 0;
  // The first of two calls fetches the count. Treating zero devices as a failure is what
  // guarantees that devices[0] exists below.
  if (enumerate == nullptr || enumerate(info->vulkanInstance, &count, nullptr) != VK_SUCCESS || count == 0) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
  std::vector<VkPhysicalDevice> devices(count);
  // Only negative results are errors. VK_INCOMPLETE is positive and still leaves usable handles in
  // the list.
  if (enumerate(info->vulkanInstance, &count, devices.data()) < 0) return XR_ERROR_RUNTIME_FAILURE;
  *physicalDevice = devices[0];
  FakeVulkanCall call;
  call.function = "xrGetVulkanGraphicsDevice2KHR";
  call.systemId = info->systemId;
  call.vulkanInstance = info->vulkanInstance;
  call.physicalDevice = devices[0];
  s.record.vulkan.push_back(std::move(call));
  return XR_SUCCESS;
}

XrResult CreateVulkanDevice(XrInstance instance, const XrVulkanDeviceCreateInfoKHR* info, VkDevice* vulkanDevice,
                            VkResult* vulkanResult) {
  HV_SCRIPTED("xrCreateVulkanDeviceKHR");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || vulkanDevice == nullptr || vulkanResult == nullptr ||
      info->type != XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR || info->vulkanCreateInfo == nullptr ||
      info->pfnGetInstanceProcAddr == nullptr || info->vulkanPhysicalDevice == VK_NULL_HANDLE) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (!ValidSystem(instance, info->systemId)) return XR_ERROR_SYSTEM_INVALID;
  FakeRuntime& s = State();
  // vkCreateDevice is looked up through the stored instance, so the application must have created
  // its instance through the runtime before its device.
  if (s.vulkanInstance == VK_NULL_HANDLE) return XR_ERROR_VALIDATION_FAILURE;
  FakeVulkanCall call;
  call.function = "xrCreateVulkanDeviceKHR";
  call.systemId = info->systemId;
  call.createFlags = info->createFlags;
  call.getInstanceProcAddr = true;
  call.allocator = info->vulkanAllocator != nullptr;
  call.physicalDevice = info->vulkanPhysicalDevice;
  // The application's create info goes to the driver as it is: nothing is added to its extensions
  // or queues, so the recorded numbers are also what the driver was given.
  const VkDeviceCreateInfo& vk = *info->vulkanCreateInfo;
  call.queueCreateInfos = vk.queueCreateInfoCount;
  call.extensions = Names(vk.enabledExtensionCount, vk.ppEnabledExtensionNames);
  const auto create =
      reinterpret_cast<PFN_vkCreateDevice>(info->pfnGetInstanceProcAddr(s.vulkanInstance, "vkCreateDevice"));
  if (create == nullptr) return XR_ERROR_RUNTIME_FAILURE;
  *vulkanResult = create(info->vulkanPhysicalDevice, &vk, info->vulkanAllocator, vulkanDevice);
  call.result = *vulkanResult;
  // As with the instance, a Vulkan failure is recorded too. The new device is not remembered here;
  // the session learns its device from the graphics binding in CreateSession.
  s.record.vulkan.push_back(std::move(call));
  return XR_SUCCESS;
}

XrResult GetD3D12GraphicsRequirements(XrInstance instance, XrSystemId systemId,
                                      hv::xr::D3D12GraphicsRequirements* requirements) {
  HV_SCRIPTED("xrGetD3D12GraphicsRequirementsKHR");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!ValidSystem(instance, systemId)) return XR_ERROR_SYSTEM_INVALID;
  if (requirements == nullptr || requirements->type != XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  const auto& script = State().script;
  // The adapter id and the feature level are the script's numbers and are not read from an
  // adapter, so the DirectX 12 start can be tested without Direct3D.
  requirements->adapterLuid = {script.luidLow, script.luidHigh};
  requirements->minFeatureLevel = script.featureLevel;
  return XR_SUCCESS;
}

// ---------------------------------------------------------------- session

std::uint64_t NewHandle() { return State().nextHandle++ << 4; }

// Looks up a result like Scripted but records nothing, since the call has been noted already. The
// key is a function name and a detail, such as "xrCreateReferenceSpace STAGE", and shares
// script.results with the plain names, so one case can fail while the others go through.
bool Fails(const std::string& key, XrResult& result) {
  const auto& results = State().script.results;
  const auto it = results.find(key);
  if (it == results.end()) return false;
  result = it->second;
  return true;
}

// Comes after the argument checks, because the detail in the key is read from the arguments. An
// invalid argument therefore wins over a result scripted by key, while a result scripted by plain
// name wins over both.
#define HV_SCRIPTED_KEY(key)                      \
  do {                                            \
    XrResult scripted = XR_SUCCESS;               \
    if (Fails(key, scripted)) return scripted;    \
  } while (0)

bool ValidSession(XrSession session) { return session != XR_NULL_HANDLE && session == State().session; }

// These names are part of the script's vocabulary: they appear in keys like
// "xrCreateReferenceSpace LOCAL" and "VIEW in LOCAL", so changing one silently disconnects the
// scripts that use it. Types beyond these three share one name.
const char* SpaceName(XrReferenceSpaceType type) {
  switch (type) {
    case XR_REFERENCE_SPACE_TYPE_VIEW: return "VIEW";
    case XR_REFERENCE_SPACE_TYPE_LOCAL: return "LOCAL";
    case XR_REFERENCE_SPACE_TYPE_STAGE: return "STAGE";
    default: return "other";
  }
}

// Paths count from 1 because 0 is XR_NULL_PATH, so path 1 is paths[0]. A null or unknown path
// gives an empty string and no error, and that is what ends up in the record.
std::string PathText(XrPath path) {
  const auto& paths = State().paths;
  if (path == XR_NULL_PATH || path > paths.size()) return {};
  return paths[path - 1];
}

// Looks a Vulkan function up through the lookup function kept by CreateVulkanInstance and the
// instance from the session's binding. The result is null when either is absent or the driver does
// not know the name, so callers test it before use.
template <typename F>
F VulkanFunction(const char* name) {
  FakeRuntime& s = State();
  if (s.getInstanceProcAddr == nullptr || s.boundInstance == VK_NULL_HANDLE) return nullptr;
  return reinterpret_cast<F>(s.getInstanceProcAddr(s.boundInstance, name));
}

XrResult PollEvent(XrInstance instance, XrEventDataBuffer* event) {
  HV_SCRIPTED("xrPollEvent");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (event == nullptr || event->type != XR_TYPE_EVENT_DATA_BUFFER) return XR_ERROR_VALIDATION_FAILURE;
  FakeRuntime& s = State();
  // An empty queue is no error: XR_EVENT_UNAVAILABLE is a success code, and the caller's buffer
  // stays as it was.
  if (s.events.empty()) return XR_EVENT_UNAVAILABLE;
  *event = s.events.front();
  s.events.pop_front();
  // The state moves on when the application reads the event and not when the event is queued, so
  // SyncActions answers by what the application has been told. An application that stops polling
  // stays in its old state. The cast works because event structures share the buffer's leading
  // `type` and `next`.
  if (event->type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
    s.state = reinterpret_cast<const XrEventDataSessionStateChanged*>(event)->state;
  }
  return XR_SUCCESS;
}

XrResult CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
  HV_SCRIPTED("xrCreateSession");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || session == nullptr || info->type != XR_TYPE_SESSION_CREATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  if (!ValidSystem(instance, info->systemId)) return XR_ERROR_SYSTEM_INVALID;
  FakeRuntime& s = State();
  // One session at a time, like the instance; DestroySession makes room for another.
  if (s.session != XR_NULL_HANDLE) return XR_ERROR_LIMIT_REACHED;
  // The graphics binding is taken from the head of the `next` chain, so it has to be the first
  // structure there.
  const auto* binding = static_cast<const XrBaseInStructure*>(info->next);
  if (binding == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
  // Reset for each session, so that a Vulkan session following a DirectX 12 one gets real images
  // again: CreateSwapchain, ImageCount and EnumerateSwapchainImages branch on this flag.
  s.d3d12Session = false;
  if (binding->type == XR_TYPE_GRAPHICS_BINDING_VULKAN2_KHR) {
    const auto* vk = reinterpret_cast<const XrGraphicsBindingVulkan2KHR*>(binding);
    // Later image work runs on these: MakeImages and WriteImagePng use both devices, FreeImages
    // the logical one, and WriteImagePng the queue family as well.
    s.boundInstance = vk->instance;
    s.boundPhysicalDevice = vk->physicalDevice;
    s.boundDevice = vk->device;
    s.boundQueueFamily = vk->queueFamilyIndex;
  } else if (binding->type == XR_TYPE_GRAPHICS_BINDING_D3D12_KHR) {
    // A runtime renders with the application's device and queue: without
    // either there is no session.
    const auto* d3d12 = reinterpret_cast<const hv::xr::D3D12GraphicsBinding*>(binding);
    if (d3d12->device == nullptr || d3d12->queue == nullptr) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    s.d3d12Session = true;
    s.boundD3D12Device = d3d12->device;
    s.boundD3D12Queue = d3d12->queue;
  }
  s.session = reinterpret_cast<XrSession>(NewHandle());
  // The starting state is set directly and no event is made for it. Later states reach this field
  // through PollEvent.
  s.state = XR_SESSION_STATE_IDLE;
  s.begun = false;
  s.exitRequested = false;
  *session = s.session;
  // Without a test to steer the session, the four states that lead to focus are issued in one go,
  // in the order OpenXR gives them. They do not wait for xrBeginSession, so the application may
  // read SYNCHRONIZED as soon as it has read READY.
  if (s.autoSession) {
    for (XrSessionState next : {XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                                XR_SESSION_STATE_FOCUSED}) {
      s.QueueState(next);
    }
  }
  // Counted under the same key as in record.destroyed, so that a test can compare the two and see
  // what was not given back.
  ++s.record.created["session"];
  return XR_SUCCESS;
}

XrResult DestroySession(XrSession session) {
  HV_SCRIPTED("xrDestroySession");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  FakeRuntime& s = State();
  // Spaces, actions and swapchains are left alone and go only with their own destroy calls. What
  // the application forgot therefore still shows as a difference between the created and destroyed
  // counts.
  s.session = XR_NULL_HANDLE;
  s.begun = false;
  ++s.record.destroyed["session"];
  return XR_SUCCESS;
}

XrResult BeginSession(XrSession session, const XrSessionBeginInfo* info) {
  HV_SCRIPTED("xrBeginSession");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || info->type != XR_TYPE_SESSION_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) {
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  }
  FakeRuntime& s = State();
  // Whether the session runs is kept in `begun`, apart from the session state. EndSession,
  // RequestExitSession and WaitFrame test this flag, and none of them consults the state.
  if (s.begun) return XR_ERROR_SESSION_RUNNING;
  s.begun = true;
  return XR_SUCCESS;
}

XrResult EndSession(XrSession session) {
  HV_SCRIPTED("xrEndSession");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  FakeRuntime& s = State();
  if (!s.begun) return XR_ERROR_SESSION_NOT_RUNNING;
  s.begun = false;
  // EXITING follows here only after xrRequestExitSession. When EndFrame ends the session by its
  // frame count, it has issued EXITING itself and exitRequested is still false, so the application
  // does not get the event twice.
  if (s.exitRequested) s.QueueState(XR_SESSION_STATE_EXITING);
  return XR_SUCCESS;
}

XrResult RequestExitSession(XrSession session) {
  HV_SCRIPTED("xrRequestExitSession");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  FakeRuntime& s = State();
  if (!s.begun) return XR_ERROR_SESSION_NOT_RUNNING;
  // Remembered even when stopOnExitRequest is off and no STOPPING follows. A test can then send
  // STOPPING itself later, and EndSession will still answer with EXITING.
  s.exitRequested = true;
  if (s.script.stopOnExitRequest) s.QueueState(XR_SESSION_STATE_STOPPING);
  return XR_SUCCESS;
}

XrResult EnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count, XrReferenceSpaceType* out) {
  HV_SCRIPTED("xrEnumerateReferenceSpaces");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  const auto& list = State().script.referenceSpaces;
  return Enumerate(capacity, count, out, static_cast<std::uint32_t>(list.size()),
                   [&](XrReferenceSpaceType& t, std::uint32_t i) { t = list[i]; });
}

XrResult CreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
  HV_SCRIPTED("xrCreateReferenceSpace");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || space == nullptr || info->type != XR_TYPE_REFERENCE_SPACE_CREATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  const std::string name = SpaceName(info->referenceSpaceType);
  // Tested before the list of offered spaces, so a result scripted for "xrCreateReferenceSpace
  // STAGE" applies even when STAGE is not offered.
  HV_SCRIPTED_KEY("xrCreateReferenceSpace " + name);
  FakeRuntime& s = State();
  const auto& offered = s.script.referenceSpaces;
  if (std::find(offered.begin(), offered.end(), info->referenceSpaceType) == offered.end()) {
    return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  }
  const std::uint64_t handle = NewHandle();
  // Only the name is kept for the handle, not the pose in the create info. LocateSpace works from
  // these names, so two LOCAL spaces with different offsets look the same to the script.
  s.spaces[handle] = name;
  s.record.referenceSpaces.push_back(name);
  ++s.record.created["space"];
  *space = reinterpret_cast<XrSpace>(handle);
  return XR_SUCCESS;
}

XrResult CreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* space) {
  HV_SCRIPTED("xrCreateActionSpace");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || space == nullptr || info->type != XR_TYPE_ACTION_SPACE_CREATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  FakeRuntime& s = State();
  // The action must have been created and its set not yet destroyed, since DestroyActionSet
  // empties this map.
  if (s.actions.count(reinterpret_cast<std::uint64_t>(info->action)) == 0) return XR_ERROR_HANDLE_INVALID;
  const std::string hand = PathText(info->subactionPath);
  const std::uint64_t handle = NewHandle();
  // The name tells the hand and not the action, so two pose actions on the left hand both give
  // spaces called "left". A null subaction path has empty text and gives "action".
  s.spaces[handle] = hand == "/user/hand/left" ? "left" : hand == "/user/hand/right" ? "right" : "action";
  ++s.record.created["space"];
  *space = reinterpret_cast<XrSpace>(handle);
  return XR_SUCCESS;
}

XrResult LocateSpace(XrSpace space, XrSpace base, XrTime, XrSpaceLocation* location) {
  HV_SCRIPTED("xrLocateSpace");
  FakeRuntime& s = State();
  // The call carries no session or instance, so looking both spaces up in the map is the whole
  // handle check.
  const auto a = s.spaces.find(reinterpret_cast<std::uint64_t>(space));
  const auto b = s.spaces.find(reinterpret_cast<std::uint64_t>(base));
  if (a == s.spaces.end() || b == s.spaces.end()) return XR_ERROR_HANDLE_INVALID;
  if (location == nullptr || location->type != XR_TYPE_SPACE_LOCATION) return XR_ERROR_VALIDATION_FAILURE;
  // Locating a left hand space in a LOCAL space gives "left in LOCAL". The same text finds the
  // scripted pose and, behind the function name, a scripted failure.
  const std::string key = a->second + " in " + b->second;
  HV_SCRIPTED_KEY("xrLocateSpace " + key);
  const auto it = s.script.locations.find(key);
  // A pair the script does not mention still succeeds, with no flags set. That tells the
  // application that neither position nor orientation is valid, and the identity pose is there
  // only so that the fields hold defined values.
  location->locationFlags = it != s.script.locations.end() ? it->second.flags : 0;
  location->pose = it != s.script.locations.end() ? it->second.pose : XrPosef{{0, 0, 0, 1}, {0, 0, 0}};
  return XR_SUCCESS;
}

XrResult DestroySpace(XrSpace space) {
  HV_SCRIPTED("xrDestroySpace");
  FakeRuntime& s = State();
  // Erasing doubles as the handle check: for an unknown or already destroyed space it removes
  // nothing, and the destroyed count is not raised.
  if (s.spaces.erase(reinterpret_cast<std::uint64_t>(space)) == 0) return XR_ERROR_HANDLE_INVALID;
  ++s.record.destroyed["space"];
  return XR_SUCCESS;
}

XrResult StringToPath(XrInstance instance, const char* text, XrPath* path) {
  HV_SCRIPTED("xrStringToPath");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (text == nullptr || path == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  // Has to follow the null check, since the text becomes part of the key. A script can refuse one
  // single path this way.
  HV_SCRIPTED_KEY(std::string("xrStringToPath ") + text);
  if (text[0] != '/') return XR_ERROR_PATH_FORMAT_INVALID;
  auto& paths = State().paths;
  // Text seen before gives the same path again; new text is appended and takes the new length as
  // its number, so with two paths stored the next one becomes 3. Entries must not be removed or
  // reordered, because paths already handed out are positions in this list.
  const auto it = std::find(paths.begin(), paths.end(), text);
  if (it != paths.end()) {
    *path = static_cast<XrPath>(it - paths.begin() + 1);
  } else {
    paths.emplace_back(text);
    *path = paths.size();
  }
  return XR_SUCCESS;
}

XrResult PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count, char* buffer) {
  HV_SCRIPTED("xrPathToString");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  if (path == XR_NULL_PATH || path > State().paths.size()) return XR_ERROR_PATH_INVALID;
  // The size reported includes the terminating null: "/user/hand/left" has 15 characters and needs
  // a capacity of 16. A smaller buffer is refused and not filled in part.
  const std::string& text = State().paths[path - 1];
  *count = static_cast<std::uint32_t>(text.size() + 1);
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < text.size() + 1) return XR_ERROR_SIZE_INSUFFICIENT;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return XR_SUCCESS;
}

XrResult CreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* set) {
  HV_SCRIPTED("xrCreateActionSet");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || set == nullptr || info->type != XR_TYPE_ACTION_SET_CREATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  FakeRuntime& s = State();
  // There is one place for an action set in the record, so creating another set replaces the name
  // and priority noted here, while the created count keeps rising.
  s.record.actionSetName = info->actionSetName;
  s.record.actionSetLocalizedName = info->localizedActionSetName;
  s.record.actionSetPriority = info->priority;
  ++s.record.created["action set"];
  *set = reinterpret_cast<XrActionSet>(NewHandle());
  s.actionSet = *set;
  return XR_SUCCESS;
}

XrResult DestroyActionSet(XrActionSet) {
  HV_SCRIPTED("xrDestroyActionSet");
  FakeRuntime& s = State();
  ++s.record.destroyed["action set"];
  // Actions go with their set, and the table has no xrDestroyAction, so they are counted here:
  // three live actions raise the count by 3. The test for an empty map keeps operator[] from
  // adding an "action" entry when there was nothing to count.
  if (!s.actions.empty()) s.record.destroyed["action"] += static_cast<int>(s.actions.size());
  s.actions.clear();
  return XR_SUCCESS;
}

XrResult CreateAction(XrActionSet, const XrActionCreateInfo* info, XrAction* action) {
  HV_SCRIPTED("xrCreateAction");
  if (info == nullptr || action == nullptr || info->type != XR_TYPE_ACTION_CREATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  // Lets a script fail one action by its name while the rest of the set is created.
  HV_SCRIPTED_KEY(std::string("xrCreateAction ") + info->actionName);
  FakeRuntime& s = State();
  hv::test::xr::FakeAction a;
  a.name = info->actionName;
  a.localizedName = info->localizedActionName;
  a.type = info->actionType;
  for (std::uint32_t i = 0; i < info->countSubactionPaths; ++i) a.subactionPaths.push_back(PathText(info->subactionPaths[i]));
  // The record keeps the whole description and outlives the action. The map below holds just
  // handle and name, which is what ActionName and the script's keys need.
  s.record.actions.push_back(a);
  const std::uint64_t handle = NewHandle();
  s.actions[handle] = a.name;
  ++s.record.created["action"];
  *action = reinterpret_cast<XrAction>(handle);
  return XR_SUCCESS;
}

// An unknown or destroyed action gives an empty name and no error, so a suggestion made for it is
// recorded with an empty name.
std::string ActionName(XrAction action) {
  const auto& actions = State().actions;
  const auto it = actions.find(reinterpret_cast<std::uint64_t>(action));
  return it != actions.end() ? it->second : std::string();
}

XrResult SuggestBindings(XrInstance instance, const XrInteractionProfileSuggestedBinding* info) {
  HV_SCRIPTED("xrSuggestInteractionProfileBindings");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || info->type != XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  const std::string profile = PathText(info->interactionProfile);
  HV_SCRIPTED_KEY("xrSuggestInteractionProfileBindings " + profile);
  std::vector<std::pair<std::string, std::string>> list;
  for (std::uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
    // Handles and paths are turned back into text, in the order given, so that a test can compare
    // readable pairs without knowing any handle.
    list.emplace_back(ActionName(info->suggestedBindings[i].action), PathText(info->suggestedBindings[i].binding));
  }
  // Each call adds an entry, even for a profile suggested before, so a repeated suggestion shows
  // up twice.
  State().record.suggested.emplace_back(profile, std::move(list));
  return XR_SUCCESS;
}

// Nothing is stored: the call shows only in record.calls, and the action functions do not ask
// whether a set was attached.
XrResult AttachActionSets(XrSession session, const XrSessionActionSetsAttachInfo* info) {
  HV_SCRIPTED("xrAttachSessionActionSets");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || info->type != XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO) return XR_ERROR_VALIDATION_FAILURE;
  return XR_SUCCESS;
}

XrResult GetCurrentInteractionProfile(XrSession session, XrPath hand, XrInteractionProfileState* state) {
  HV_SCRIPTED("xrGetCurrentInteractionProfile");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (state == nullptr || state->type != XR_TYPE_INTERACTION_PROFILE_STATE) return XR_ERROR_VALIDATION_FAILURE;
  const auto& profiles = State().script.currentProfiles;
  const auto it = profiles.find(PathText(hand));
  // The null path is the answer for a hand that the script leaves out or gives no profile, and it
  // is set first so that the output is defined whatever follows.
  state->interactionProfile = XR_NULL_PATH;
  if (it != profiles.end() && !it->second.empty()) {
    // Goes through the entry point itself, so record.calls also gains an "xrStringToPath", and a
    // result scripted for that function leaves the null path in place. The path is numbered like
    // one the application asked for, so the two compare equal.
    StringToPath(State().instance, it->second.c_str(), &state->interactionProfile);
  }
  return XR_SUCCESS;
}

XrResult EnumerateBoundSources(XrSession session, const XrBoundSourcesForActionEnumerateInfo* info, uint32_t capacity,
                               uint32_t* count, XrPath* sources) {
  HV_SCRIPTED("xrEnumerateBoundSourcesForAction");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || info->type != XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  const auto& bound = State().script.boundSources;
  const auto it = bound.find(ActionName(info->action));
  const std::vector<std::string> none;
  // An action without scripted sources gets an empty list, so the call succeeds with a count of 0.
  const std::vector<std::string>& list = it != bound.end() ? it->second : none;
  return Enumerate(capacity, count, sources, static_cast<std::uint32_t>(list.size()), [&](XrPath& p, std::uint32_t i) {
    // Each source passes through the entry point too, so filling two sources adds two
    // "xrStringToPath" calls to the record, while asking for the count adds none.
    StringToPath(State().instance, list[i].c_str(), &p);
  });
}

XrResult SyncActions(XrSession session, const XrActionsSyncInfo* info) {
  HV_SCRIPTED("xrSyncActions");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || info->type != XR_TYPE_ACTIONS_SYNC_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // Both values are success codes. The state is the one PollEvent last delivered, so the
  // application must have read FOCUSED to get XR_SUCCESS. Nothing is latched here: the getters
  // read the script at the moment they are called.
  return State().state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
}

const hv::test::xr::FakeRuntimeScript::ActionState* StateOf(const XrActionStateGetInfo* info) {
  // The key is the action's name, followed by the hand when the query names one: "fire left", or
  // plain "fire" for a null path. A script entry for "fire" does not serve a query for the left
  // hand. Null means that there is no entry, which the getters report as inactive.
  std::string key = ActionName(info->action);
  const std::string hand = PathText(info->subactionPath);
  if (hand == "/user/hand/left") key += " left";
  if (hand == "/user/hand/right") key += " right";
  const auto& states = State().script.actionStates;
  const auto it = states.find(key);
  return it != states.end() ? &it->second : nullptr;
}

XrResult GetBoolean(XrSession session, const XrActionStateGetInfo* info, XrActionStateBoolean* out) {
  HV_SCRIPTED("xrGetActionStateBoolean");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || out == nullptr || out->type != XR_TYPE_ACTION_STATE_BOOLEAN) return XR_ERROR_VALIDATION_FAILURE;
  // Of the three state getters only this one can be failed for a single action; the other two
  // react to their plain names alone.
  HV_SCRIPTED_KEY("xrGetActionStateBoolean " + ActionName(info->action));
  const auto* state = StateOf(info);
  out->isActive = state != nullptr && state->active ? XR_TRUE : XR_FALSE;
  out->currentState = state != nullptr && state->held ? XR_TRUE : XR_FALSE;
  // Changes are not tracked, so code waiting for this flag sees none. Presses have to be found by
  // comparing currentState from one sync to the next.
  out->changedSinceLastSync = XR_FALSE;
  out->lastChangeTime = 0;
  return XR_SUCCESS;
}

XrResult GetVector2f(XrSession session, const XrActionStateGetInfo* info, XrActionStateVector2f* out) {
  HV_SCRIPTED("xrGetActionStateVector2f");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || out == nullptr || out->type != XR_TYPE_ACTION_STATE_VECTOR2F) return XR_ERROR_VALIDATION_FAILURE;
  const auto* state = StateOf(info);
  out->isActive = state != nullptr && state->active ? XR_TRUE : XR_FALSE;
  // An action the script does not mention reads as a centred stick, so the value is defined even
  // when the caller ignores isActive.
  out->currentState = state != nullptr ? XrVector2f{state->x, state->y} : XrVector2f{0, 0};
  out->changedSinceLastSync = XR_FALSE;
  out->lastChangeTime = 0;
  return XR_SUCCESS;
}

XrResult GetPose(XrSession session, const XrActionStateGetInfo* info, XrActionStatePose* out) {
  HV_SCRIPTED("xrGetActionStatePose");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || out == nullptr || out->type != XR_TYPE_ACTION_STATE_POSE) return XR_ERROR_VALIDATION_FAILURE;
  const auto* state = StateOf(info);
  // Tells only whether the pose is active. The pose itself comes from LocateSpace on a space made
  // for the action.
  out->isActive = state != nullptr && state->active ? XR_TRUE : XR_FALSE;
  return XR_SUCCESS;
}

XrResult ApplyHaptic(XrSession session, const XrHapticActionInfo* info, const XrHapticBaseHeader* haptic) {
  HV_SCRIPTED("xrApplyHapticFeedback");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || haptic == nullptr || haptic->type != XR_TYPE_HAPTIC_VIBRATION) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  // The type check above is what permits this cast, as other haptic structures have already been
  // refused.
  const auto* v = reinterpret_cast<const XrHapticVibration*>(haptic);
  State().record.haptics.push_back({ActionName(info->action), PathText(info->subactionPath), v->amplitude, v->duration,
                                    v->frequency});
  return XR_SUCCESS;
}
// ---------------------------------------------------------------- swapchains and frames

XrResult EnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* count, int64_t* formats) {
  HV_SCRIPTED("xrEnumerateSwapchainFormats");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  const auto& list = State().script.swapchainFormats;
  return Enumerate(capacity, count, formats, static_cast<std::uint32_t>(list.size()),
                   [&](int64_t& f, std::uint32_t i) { f = list[i]; });
}

// Searches the record, where a destroyed swapchain stays with handle 0; without the null test a
// null handle would match such an entry. The index is the position in record.swapchains, which
// recorded sub-images refer to. The returned pointer holds until the next CreateSwapchain, whose
// push_back may move the list.
hv::test::xr::FakeSwapchain* FindSwapchain(XrSwapchain handle, std::int64_t* index = nullptr) {
  auto& list = State().record.swapchains;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].handle == reinterpret_cast<std::uint64_t>(handle) && handle != XR_NULL_HANDLE) {
      if (index != nullptr) *index = static_cast<std::int64_t>(i);
      return &list[i];
    }
  }
  return nullptr;
}

// The images a swapchain lends: Vulkan images, or on a DirectX 12 session
// the resources' stand-ins.
std::uint32_t ImageCount(const hv::test::xr::FakeSwapchain& chain) {
  return static_cast<std::uint32_t>(State().d3d12Session ? chain.d3d12Resources.size() : chain.images.size());
}

// Real images on the session's device, so that the application can draw
// into them and a test can read them back.
bool MakeImages(hv::test::xr::FakeSwapchain& chain, std::uint32_t count) {
  FakeRuntime& s = State();
  // All functions are looked up before anything is made, so a missing one leaves the swapchain
  // empty with nothing to undo.
  const auto createImage = VulkanFunction<PFN_vkCreateImage>("vkCreateImage");
  const auto requirements = VulkanFunction<PFN_vkGetImageMemoryRequirements>("vkGetImageMemoryRequirements");
  const auto properties =
      VulkanFunction<PFN_vkGetPhysicalDeviceMemoryProperties>("vkGetPhysicalDeviceMemoryProperties");
  const auto allocate = VulkanFunction<PFN_vkAllocateMemory>("vkAllocateMemory");
  const auto bind = VulkanFunction<PFN_vkBindImageMemory>("vkBindImageMemory");
  if (createImage == nullptr || requirements == nullptr || properties == nullptr || allocate == nullptr ||
      bind == nullptr || s.boundDevice == VK_NULL_HANDLE) {
    return false;
  }
  VkPhysicalDeviceMemoryProperties memory{};
  properties(s.boundPhysicalDevice, &memory);
  for (std::uint32_t i = 0; i < count; ++i) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    // On a Vulkan session the swapchain's 64-bit format number is a VkFormat. CreateSwapchain has
    // already checked that the script offers it.
    info.format = static_cast<VkFormat>(chain.format);
    info.extent = {chain.width, chain.height, 1};
    // Levels, layers, samples and usage are fixed here; what the application asked for is only
    // recorded. Transfer source is what lets WriteImagePng copy the image out.
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    if (createImage(s.boundDevice, &info, nullptr, &image) != VK_SUCCESS) return false;
    // Stored at once, so that FreeImages also finds this image when a later step fails. The memory
    // is handled the same way below.
    chain.images.push_back(image);
    VkMemoryRequirements needs{};
    requirements(s.boundDevice, image, &needs);
    // Takes the first memory type the image permits, whatever its properties: bits 1100 in binary
    // give type 2. When none fits, `type` ends at memoryTypeCount, and the test below returns
    // before the allocation is tried.
    std::uint32_t type = 0;
    while (type < memory.memoryTypeCount && (needs.memoryTypeBits & (1u << type)) == 0) ++type;
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = type;
    VkDeviceMemory bound = VK_NULL_HANDLE;
    if (type == memory.memoryTypeCount || allocate(s.boundDevice, &alloc, nullptr, &bound) != VK_SUCCESS) return false;
    chain.memory.push_back(bound);
    // Each image has an allocation of its own, hence offset 0, and the two lists run in parallel.
    if (bind(s.boundDevice, image, bound, 0) != VK_SUCCESS) return false;
  }
  return true;
}

void FreeImages(hv::test::xr::FakeSwapchain& chain) {
  FakeRuntime& s = State();
  // The functions are looked up on the session's device, which must still exist, so the
  // application has to destroy its swapchains before its Vulkan device. Images go before the
  // memory bound to them. A DirectX 12 swapchain has empty lists here and passes through
  // unchanged.
  const auto destroyImage = VulkanFunction<PFN_vkDestroyImage>("vkDestroyImage");
  const auto freeMemory = VulkanFunction<PFN_vkFreeMemory>("vkFreeMemory");
  if (destroyImage != nullptr) {
    for (VkImage image : chain.images) destroyImage(s.boundDevice, image, nullptr);
  }
  if (freeMemory != nullptr) {
    for (VkDeviceMemory memory : chain.memory) freeMemory(s.boundDevice, memory, nullptr);
  }
  // Emptying the lists makes a second call harmless, and stops a later read-back from using
  // destroyed images.
  chain.images.clear();
  chain.memory.clear();
}

XrResult CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* swapchain) {
  HV_SCRIPTED("xrCreateSwapchain");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || swapchain == nullptr || info->type != XR_TYPE_SWAPCHAIN_CREATE_INFO) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  FakeRuntime& s = State();
  std::size_t made = 0;
  for (const auto& c : s.record.swapchains) made += c.handle != 0 ? 1 : 0;
  // The number is the position the new swapchain would take in the record, destroyed ones
  // included, so "#0" names the first. A failed creation adds no entry, so the next attempt has
  // the same number and fails again for as long as the key is in the script.
  HV_SCRIPTED_KEY("xrCreateSwapchain #" + std::to_string(s.record.swapchains.size()));
  const auto& formats = s.script.swapchainFormats;
  if (std::find(formats.begin(), formats.end(), info->format) == formats.end()) {
    return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
  }
  hv::test::xr::FakeSwapchain chain;
  chain.handle = NewHandle();
  chain.createFlags = info->createFlags;
  chain.usage = info->usageFlags;
  chain.format = info->format;
  chain.sampleCount = info->sampleCount;
  chain.width = info->width;
  chain.height = info->height;
  chain.faceCount = info->faceCount;
  chain.arraySize = info->arraySize;
  chain.mipCount = info->mipCount;
  if (s.d3d12Session) {
    for (std::uint32_t i = 0; i < s.script.swapchainImages; ++i) {
      chain.d3d12Resources.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(NewHandle() << 4)));
    }
  } else if (!MakeImages(chain, s.script.swapchainImages)) {
    // MakeImages may have stopped halfway, and this releases the images and memory it had made by
    // then.
    FreeImages(chain);
    return XR_ERROR_RUNTIME_FAILURE;
  }
  // Copied into the record only when complete, so a swapchain that failed does not appear there.
  s.record.swapchains.push_back(chain);
  ++s.record.created["swapchain"];
  *swapchain = reinterpret_cast<XrSwapchain>(chain.handle);
  return XR_SUCCESS;
}

XrResult DestroySwapchain(XrSwapchain swapchain) {
  HV_SCRIPTED("xrDestroySwapchain");
  auto* chain = FindSwapchain(swapchain);
  if (chain == nullptr) return XR_ERROR_HANDLE_INVALID;
  FreeImages(*chain);
  // The entry stays, with its size and its history of waits, and handle 0 marks it as destroyed.
  // Keeping it means that the positions of later swapchains do not shift under the frames recorded
  // so far.
  chain->handle = 0;
  ++State().record.destroyed["swapchain"];
  return XR_SUCCESS;
}

XrResult EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count,
                                  XrSwapchainImageBaseHeader* images) {
  HV_SCRIPTED("xrEnumerateSwapchainImages");
  auto* chain = FindSwapchain(swapchain);
  if (chain == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (State().d3d12Session) {
    auto* d3d12 = reinterpret_cast<SwapchainImageD3D12*>(images);
    // Only the first element's type is examined, and only when the caller brings an array; the
    // call for the count comes with capacity 0.
    if (capacity > 0 && d3d12 != nullptr && d3d12[0].type != XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR) {
      return XR_ERROR_VALIDATION_FAILURE;
    }
    return Enumerate(capacity, count, d3d12, ImageCount(*chain),
                     [&](SwapchainImageD3D12& image, std::uint32_t i) { image.texture = chain->d3d12Resources[i]; });
  }
  auto* vk = reinterpret_cast<XrSwapchainImageVulkan2KHR*>(images);
  if (capacity > 0 && vk != nullptr && vk[0].type != XR_TYPE_SWAPCHAIN_IMAGE_VULKAN2_KHR) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  return Enumerate(capacity, count, vk, ImageCount(*chain),
                   [&](XrSwapchainImageVulkan2KHR& image, std::uint32_t i) { image.image = chain->images[i]; });
}

XrResult AcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo*, uint32_t* index) {
  HV_SCRIPTED("xrAcquireSwapchainImage");
  auto* chain = FindSwapchain(swapchain);
  if (chain == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (index == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  // A swapchain has one image out at a time, and `acquired` is negative while none is. A second
  // acquire without a release is an error in the caller's order.
  if (chain->acquired >= 0) return XR_ERROR_CALL_ORDER_INVALID;
  // Also keeps the remainder below from dividing by zero.
  if (ImageCount(*chain) == 0) return XR_ERROR_RUNTIME_FAILURE;
  // Images go round in order: with three images and 2 released last, (2 + 1) % 3 gives 0.
  chain->acquired = (chain->lastReleased + 1) % static_cast<std::int64_t>(ImageCount(*chain));
  *index = static_cast<std::uint32_t>(chain->acquired);
  return XR_SUCCESS;
}

XrResult WaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
  HV_SCRIPTED("xrWaitSwapchainImage");
  auto* chain = FindSwapchain(swapchain);
  if (chain == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (chain->acquired < 0) return XR_ERROR_CALL_ORDER_INVALID;
  // A test can check from this list that images were waited for; ReleaseSwapchainImage does not
  // demand it. The wait itself returns at once, whatever the timeout.
  chain->waited.push_back(chain->acquired);
  return XR_SUCCESS;
}

XrResult ReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo*) {
  HV_SCRIPTED("xrReleaseSwapchainImage");
  auto* chain = FindSwapchain(swapchain);
  if (chain == nullptr) return XR_ERROR_HANDLE_INVALID;
  if (chain->acquired < 0) return XR_ERROR_CALL_ORDER_INVALID;
  // Must be taken before `acquired` is reset. The next acquire continues from it, and SubImage
  // uses it to tell which image a layer shows.
  chain->lastReleased = chain->acquired;
  chain->acquired = -1;
  return XR_SUCCESS;
}

XrResult WaitFrame(XrSession session, const XrFrameWaitInfo*, XrFrameState* state) {
  HV_SCRIPTED("xrWaitFrame");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (state == nullptr || state->type != XR_TYPE_FRAME_STATE) return XR_ERROR_VALIDATION_FAILURE;
  FakeRuntime& s = State();
  if (!s.begun) return XR_ERROR_SESSION_NOT_RUNNING;
  // The number of earlier waits selects the script's entries for this frame. Waits refused before
  // this point do not use up an entry.
  const std::uint32_t n = s.record.waits++;
  const auto& periods = s.script.displayPeriods;
  const auto& render = s.script.shouldRender;
  // Frame n takes entry n, and the last entry repeats once the list runs out: periods of 11 and 22
  // give 11, 22, 22 and so on. An empty list gives a period of 0, and an empty shouldRender list
  // means that every frame is rendered.
  state->predictedDisplayPeriod = periods.empty() ? 0 : periods[std::min<std::size_t>(n, periods.size() - 1)];
  state->shouldRender = render.empty() || render[std::min<std::size_t>(n, render.size() - 1)] ? XR_TRUE : XR_FALSE;
  // The time is computed and not read from a clock, so runs repeat exactly. It starts at one
  // second in nanoseconds and grows by 11111111 a wait, giving 1022222222 for the third. The step
  // does not follow the scripted period, and the call does not sleep.
  state->predictedDisplayTime = 1000000000 + static_cast<XrTime>(n) * 11111111;
  return XR_SUCCESS;
}

XrResult BeginFrame(XrSession session, const XrFrameBeginInfo*) {
  HV_SCRIPTED("xrBeginFrame");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  // Reached only when script.results has no entry for xrBeginFrame, so such an entry takes
  // precedence over this field.
  return State().script.beginFrameResult;
}

XrResult LocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* state, uint32_t capacity,
                     uint32_t* count, XrView* views) {
  HV_SCRIPTED("xrLocateViews");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || state == nullptr || info->type != XR_TYPE_VIEW_LOCATE_INFO ||
      state->type != XR_TYPE_VIEW_STATE) {
    return XR_ERROR_VALIDATION_FAILURE;
  }
  const auto& script = State().script;
  // Written ahead of the two-call rule, so the flags arrive even when the caller only asks for the
  // count.
  state->viewStateFlags = script.viewStateFlags;
  return Enumerate(capacity, count, views, script.locatedViews, [&](XrView& v, std::uint32_t i) {
    // The script describes two eyes, and the remainder keeps the index inside them when
    // locatedViews is larger: view 2 gets the pose of eye 0. This count is separate from the
    // viewCount reported for the system, so a test can make the two disagree.
    v.pose = script.eyePoses[i % 2];
    v.fov = script.eyeFovs[i % 2];
  });
}

// A question mark stands for a handle that names no living space, so a layer submitted with a
// destroyed space is visible in the record and does not fail the call.
std::string SpaceOf(XrSpace space) {
  const auto& spaces = State().spaces;
  const auto it = spaces.find(reinterpret_cast<std::uint64_t>(space));
  return it != spaces.end() ? it->second : std::string("?");
}

hv::test::xr::FakeSubImage SubImage(const XrSwapchainSubImage& sub) {
  hv::test::xr::FakeSubImage out;
  out.rect = sub.imageRect;
  out.arrayIndex = sub.imageArrayIndex;
  // A layer names a swapchain and not an image, so the image shown is the one released last. It
  // has to be looked up during xrEndFrame, because the next release changes it.
  if (auto* chain = FindSwapchain(sub.swapchain, &out.swapchain)) out.image = chain->lastReleased;
  return out;
}

// Declared ahead because EndFrame calls it while its body stands with the other PNG code.
void WritePngs(hv::test::xr::FakeFrame& frame, std::size_t index);

XrResult EndFrame(XrSession session, const XrFrameEndInfo* info) {
  HV_SCRIPTED("xrEndFrame");
  if (!ValidSession(session)) return XR_ERROR_HANDLE_INVALID;
  if (info == nullptr || info->type != XR_TYPE_FRAME_END_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // The layers belong to the application and need to last only for this call, so everything a test
  // may want later is copied into the frame.
  hv::test::xr::FakeFrame frame;
  frame.displayTime = info->displayTime;
  frame.blendMode = info->environmentBlendMode;
  for (std::uint32_t i = 0; i < info->layerCount; ++i) {
    const XrCompositionLayerBaseHeader* base = info->layers[i];
    hv::test::xr::FakeLayer layer;
    layer.type = base->type;
    layer.space = SpaceOf(base->space);
    layer.flags = base->layerFlags;
    // The type decides which structure the header begins and so which cast is valid. A layer of
    // another type is recorded with its type, space and flags only. Images, poses and fields of
    // view are pushed together, so entry 1 of each list belongs to the second view.
    if (base->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
      const auto* p = reinterpret_cast<const XrCompositionLayerProjection*>(base);
      for (std::uint32_t v = 0; v < p->viewCount; ++v) {
        layer.images.push_back(SubImage(p->views[v].subImage));
        layer.poses.push_back(p->views[v].pose);
        layer.fovs.push_back(p->views[v].fov);
      }
    } else if (base->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
      const auto* q = reinterpret_cast<const XrCompositionLayerQuad*>(base);
      layer.eyeVisibility = q->eyeVisibility;
      layer.images.push_back(SubImage(q->subImage));
      layer.poses.push_back(q->pose);
      layer.size = q->size;
    }
    frame.layers.push_back(std::move(layer));
  }
  FakeRuntime& s = State();
  auto& frames = s.record.frames;
  // The local frame is empty after the move; the code below works on frames.back().
  frames.push_back(std::move(frame));
  const std::int64_t index = static_cast<std::int64_t>(frames.size()) - 1;
  // Gets the stored frame, since WritePngs also puts the pixels into it. This runs before
  // xrEndFrame returns, while the released images still hold what the application drew.
  if (!s.pngFolder.empty() && (s.pngFrame < 0 || s.pngFrame == index)) WritePngs(frames.back(), frames.size() - 1);
  if (!s.recordFile.empty()) {
    std::string line = "frame " + std::to_string(index) + ":";
    char size[64];
    for (const hv::test::xr::FakeLayer& layer : frames.back().layers) {
      // A line reads like "frame 0: projection 1000x1100 quad 1.500x0.750", with pixels of the
      // first view for a projection and metres for a quad. Other layers take the second form too.
      if (layer.type == XR_TYPE_COMPOSITION_LAYER_PROJECTION && !layer.images.empty()) {
        const XrRect2Di& r = layer.images[0].rect;
        std::snprintf(size, sizeof size, " projection %dx%d", r.extent.width, r.extent.height);
      } else {
        std::snprintf(size, sizeof size, " quad %.3fx%.3f", layer.size.width, layer.size.height);
      }
      line += size;
    }
    // Opened for appending and closed again for each frame, so the lines written so far survive if
    // the program ends abruptly. A file from an earlier run is extended, and when the file cannot
    // be opened the line is dropped.
    if (FILE* f = std::fopen(s.recordFile.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  // The equality makes this happen for one frame only: with a value of 3, at index 2. The states
  // step down from focus in the order OpenXR gives them, and the application sees them at its next
  // polls.
  if (s.exitAfterFrames > 0 && index + 1 == s.exitAfterFrames) {
    for (XrSessionState next : {XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING,
                                XR_SESSION_STATE_EXITING}) {
      s.QueueState(next);
    }
  }
  return XR_SUCCESS;
}
// ---------------------------------------------------------------- PNG of a frame

// Reads one released image back (it is in COLOR_ATTACHMENT_OPTIMAL, as the
// application leaves it) and writes it as RGBA.
void WriteImagePng(const hv::test::xr::FakeSwapchain& chain, std::int64_t index, const std::string& file,
                   std::vector<std::uint8_t>& out) {
  FakeRuntime& s = State();
  // The index is negative when the swapchain had no released image, and on a DirectX 12 session
  // the list of images is empty. Either way there is nothing to read.
  if (index < 0 || static_cast<std::size_t>(index) >= chain.images.size()) return;
  const bool bgra = chain.format == VK_FORMAT_B8G8R8A8_SRGB || chain.format == VK_FORMAT_B8G8R8A8_UNORM;
  const bool rgba = chain.format == VK_FORMAT_R8G8B8A8_SRGB || chain.format == VK_FORMAT_R8G8B8A8_UNORM;
  // The copy size and the PNG below assume four channels of 8 bits, so other formats give neither
  // a file nor pixels.
  if (!bgra && !rgba) return;
  const VkDevice device = s.boundDevice;
// Declares a local pointer with the name of the Vulkan function. It hides the prototype from
// vulkan.h, so the calls below read like plain Vulkan but go through the application's own lookup.
#define HV_VK(name) const auto name = VulkanFunction<PFN_##name>(#name)
  HV_VK(vkGetDeviceQueue);
  HV_VK(vkCreateCommandPool);
  HV_VK(vkDestroyCommandPool);
  HV_VK(vkAllocateCommandBuffers);
  HV_VK(vkBeginCommandBuffer);
  HV_VK(vkEndCommandBuffer);
  HV_VK(vkCmdPipelineBarrier);
  HV_VK(vkCmdCopyImageToBuffer);
  HV_VK(vkQueueSubmit);
  HV_VK(vkQueueWaitIdle);
  HV_VK(vkCreateBuffer);
  HV_VK(vkDestroyBuffer);
  HV_VK(vkGetBufferMemoryRequirements);
  HV_VK(vkGetPhysicalDeviceMemoryProperties);
  HV_VK(vkAllocateMemory);
  HV_VK(vkFreeMemory);
  HV_VK(vkBindBufferMemory);
  HV_VK(vkMapMemory);
#undef HV_VK
  // When the lookup function or the bound instance is absent, VulkanFunction gives null for each
  // name, and the read-back is skipped.
  if (vkGetDeviceQueue == nullptr || vkMapMemory == nullptr) return;
  VkQueue queue = VK_NULL_HANDLE;
  vkGetDeviceQueue(device, s.boundQueueFamily, 0, &queue);
  // Four bytes a pixel without padding: 100 x 50 pixels make 20000 bytes. The first factor is 64
  // bits wide, so the product is as well.
  const VkDeviceSize bytes = VkDeviceSize{chain.width} * chain.height * 4;
  VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bufferInfo.size = bytes;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (vkCreateBuffer(device, &bufferInfo, nullptr, &buffer) != VK_SUCCESS) return;
  VkMemoryRequirements needs{};
  vkGetBufferMemoryRequirements(device, buffer, &needs);
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(s.boundPhysicalDevice, &memory);
  std::uint32_t type = 0;
  constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Stops at the first type that the buffer permits and that has both flags; comparing with kHost,
  // and not with 0, demands both. Coherent memory spares an explicit invalidate before the mapped
  // bytes are read.
  while (type < memory.memoryTypeCount && ((needs.memoryTypeBits & (1u << type)) == 0 ||
                                           (memory.memoryTypes[type].propertyFlags & kHost) != kHost)) {
    ++type;
  }
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = needs.size;
  alloc.memoryTypeIndex = type;
  VkDeviceMemory bound = VK_NULL_HANDLE;
  // The test for an exhausted search comes first, so the allocation is never tried with a type out
  // of range. The buffer is all there is to give back at this point.
  if (type == memory.memoryTypeCount || vkAllocateMemory(device, &alloc, nullptr, &bound) != VK_SUCCESS) {
    vkDestroyBuffer(device, buffer, nullptr);
    return;
  }
  vkBindBufferMemory(device, buffer, bound, 0);
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.queueFamilyIndex = s.boundQueueFamily;
  VkCommandPool pool = VK_NULL_HANDLE;
  vkCreateCommandPool(device, &poolInfo, nullptr, &pool);
  VkCommandBufferAllocateInfo cbInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cbInfo.commandPool = pool;
  cbInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cbInfo.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  vkAllocateCommandBuffers(device, &cbInfo, &cb);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &begin);
  // Makes the application's colour writes finish and become visible before the copy reads them,
  // and moves the image to the layout the copy needs. The old layout has to match the real one, or
  // the contents may be lost.
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = chain.images[static_cast<std::size_t>(index)];
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &barrier);
  // The zeroed row length and image height mean rows packed without gaps, on which the stride of
  // width * 4 given to stb relies.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {chain.width, chain.height, 1};
  vkCmdCopyImageToBuffer(cb, barrier.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
  // The same barrier turned round puts the image back into the layout the application left it in.
  // Both the application's next use and another read-back of the same image start from that
  // layout.
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &barrier);
  // Waiting for the queue shows that the copy is done but does not by itself make its bytes
  // visible to the processor; this barrier does.
  VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = buffer;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0,
                       nullptr);
  vkEndCommandBuffer(cb);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cb;
  // The first wait lets work already on the queue finish, and the second lets the copy finish
  // before the memory is read and the objects it uses are destroyed. No fence is needed, at the
  // price of a full stall per image.
  vkQueueWaitIdle(queue);
  vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
  vkQueueWaitIdle(queue);
  void* mapped = nullptr;
  if (vkMapMemory(device, bound, 0, bytes, 0, &mapped) == VK_SUCCESS) {
    // Copied out, because the mapped pointer ends with the memory freed below.
    std::vector<unsigned char> pixels(static_cast<const unsigned char*>(mapped),
                                      static_cast<const unsigned char*>(mapped) + bytes);
    if (bgra) {
      // Swaps the first and third byte so that both orders end as RGBA: a pixel stored as 10, 20,
      // 30, 255 becomes 30, 20, 10, 255.
      for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    }
    stbi_write_png(file.c_str(), static_cast<int>(chain.width), static_cast<int>(chain.height), 4, pixels.data(),
                   static_cast<int>(chain.width * 4));
    // Handed over whether or not the file could be written, so a test can examine the pixels in
    // the record. The vector must not be used here after the move.
    out = std::move(pixels);
  }
  // Destroying the pool frees its command buffer, and freeing the memory also ends the mapping, so
  // neither needs a call of its own.
  vkDestroyCommandPool(device, pool, nullptr);
  vkDestroyBuffer(device, buffer, nullptr);
  vkFreeMemory(device, bound, nullptr);
}

void WritePngs(hv::test::xr::FakeFrame& frame, std::size_t index) {
  const auto& chains = State().record.swapchains;
  // File names are made of frame, layer and image, counted from 0: the first image of the second
  // layer in frame 7 is "7-1-0.png".
  for (std::size_t l = 0; l < frame.layers.size(); ++l) {
    for (std::size_t i = 0; i < frame.layers[l].images.size(); ++i) {
      hv::test::xr::FakeSubImage& sub = frame.layers[l].images[i];
      // A negative index refers to no recorded swapchain, so it must not be used as a position in
      // the list.
      if (sub.swapchain < 0) continue;
      WriteImagePng(chains[static_cast<std::size_t>(sub.swapchain)], sub.image,
                    State().pngFolder + "/" + std::to_string(index) + "-" + std::to_string(l) + "-" +
                        std::to_string(i) + ".png",
                    sub.rgba);
    }
  }
}

struct Entry {
  const char* name;
  PFN_xrVoidFunction function;
  bool withoutInstance;  // may be asked for with a null instance
};

// OpenXR hands out all functions under one pointer type. The caller has to cast back to the exact
// type before calling, so each function above must keep the signature OpenXR gives the name it is
// listed under.
template <typename F>
PFN_xrVoidFunction Fn(F f) {
  return reinterpret_cast<PFN_xrVoidFunction>(f);
}


// Declared ahead because the table lists this function, while its body searches the table.
XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

// A function can be reached by an application only through its line here, so a new entry point
// needs one. The last field is true for the three functions that can be asked for before an
// instance exists. The table is built once, on first use.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries{
      {"xrGetInstanceProcAddr", Fn(&GetInstanceProcAddr), true},
      {"xrEnumerateInstanceExtensionProperties", Fn(&EnumerateInstanceExtensionProperties), true},
      {"xrCreateInstance", Fn(&CreateInstance), true},
      {"xrDestroyInstance", Fn(&DestroyInstance), false},
      {"xrGetInstanceProperties", Fn(&GetInstanceProperties), false},
      {"xrGetSystem", Fn(&GetSystem), false},
      {"xrGetSystemProperties", Fn(&GetSystemProperties), false},
      {"xrResultToString", Fn(&ResultToString), false},
      {"xrStructureTypeToString", Fn(&StructureTypeToString), false},
      {"xrEnumerateViewConfigurationViews", Fn(&EnumerateViewConfigurationViews), false},
      {"xrEnumerateEnvironmentBlendModes", Fn(&EnumerateEnvironmentBlendModes), false},
      {"xrGetVulkanGraphicsRequirements2KHR", Fn(&GetVulkanGraphicsRequirements2), false},
      {"xrCreateVulkanInstanceKHR", Fn(&CreateVulkanInstance), false},
      {"xrGetVulkanGraphicsDevice2KHR", Fn(&GetVulkanGraphicsDevice2), false},
      {"xrCreateVulkanDeviceKHR", Fn(&CreateVulkanDevice), false},
      {"xrGetD3D12GraphicsRequirementsKHR", Fn(&GetD3D12GraphicsRequirements), false},
      {"xrPollEvent", Fn(&PollEvent), false},
      {"xrCreateSession", Fn(&CreateSession), false},
      {"xrDestroySession", Fn(&DestroySession), false},
      {"xrBeginSession", Fn(&BeginSession), false},
      {"xrEndSession", Fn(&EndSession), false},
      {"xrRequestExitSession", Fn(&RequestExitSession), false},
      {"xrCreateReferenceSpace", Fn(&CreateReferenceSpace), false},
      {"xrEnumerateReferenceSpaces", Fn(&EnumerateReferenceSpaces), false},
      {"xrCreateActionSpace", Fn(&CreateActionSpace), false},
      {"xrLocateSpace", Fn(&LocateSpace), false},
      {"xrDestroySpace", Fn(&DestroySpace), false},
      {"xrEnumerateSwapchainFormats", Fn(&EnumerateSwapchainFormats), false},
      {"xrCreateSwapchain", Fn(&CreateSwapchain), false},
      {"xrDestroySwapchain", Fn(&DestroySwapchain), false},
      {"xrEnumerateSwapchainImages", Fn(&EnumerateSwapchainImages), false},
      {"xrAcquireSwapchainImage", Fn(&AcquireSwapchainImage), false},
      {"xrWaitSwapchainImage", Fn(&WaitSwapchainImage), false},
      {"xrReleaseSwapchainImage", Fn(&ReleaseSwapchainImage), false},
      {"xrWaitFrame", Fn(&WaitFrame), false},
      {"xrBeginFrame", Fn(&BeginFrame), false},
      {"xrEndFrame", Fn(&EndFrame), false},
      {"xrLocateViews", Fn(&LocateViews), false},
      {"xrStringToPath", Fn(&StringToPath), false},
      {"xrPathToString", Fn(&PathToString), false},
      {"xrCreateActionSet", Fn(&CreateActionSet), false},
      {"xrDestroyActionSet", Fn(&DestroyActionSet), false},
      {"xrCreateAction", Fn(&CreateAction), false},
      {"xrSuggestInteractionProfileBindings", Fn(&SuggestBindings), false},
      {"xrAttachSessionActionSets", Fn(&AttachActionSets), false},
      {"xrGetCurrentInteractionProfile", Fn(&GetCurrentInteractionProfile), false},
      {"xrEnumerateBoundSourcesForAction", Fn(&EnumerateBoundSources), false},
      {"xrSyncActions", Fn(&SyncActions), false},
      {"xrGetActionStateBoolean", Fn(&GetBoolean), false},
      {"xrGetActionStateVector2f", Fn(&GetVector2f), false},
      {"xrGetActionStatePose", Fn(&GetPose), false},
      {"xrApplyHapticFeedback", Fn(&ApplyHaptic), false},
  };
  return entries;
}

XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  if (name == nullptr || function == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *function = nullptr;
  // Comes before the table and the handle checks, so a name the script calls missing is
  // unsupported with or without an instance. Lookups themselves are not noted in record.calls.
  if (State().script.missing.count(name) != 0) return XR_ERROR_FUNCTION_UNSUPPORTED;
  for (const Entry& e : Entries()) {
    if (std::strcmp(e.name, name) != 0) continue;
    // A null instance is accepted only for flagged entries. A handle that is not null must be the
    // living instance even for those, so a stale handle finds nothing.
    if (instance == XR_NULL_HANDLE && !e.withoutInstance) return XR_ERROR_HANDLE_INVALID;
    if (instance != XR_NULL_HANDLE && !ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    *function = e.function;
    return XR_SUCCESS;
  }
  return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace

// Exported by a plain C name, so a test that loads this library can find it and reach the same
// state the entry points use. The object is static: it lasts as long as the library and must not
// be deleted by the caller.
extern "C" __attribute__((visibility("default"))) FakeRuntime* HvFakeXrRuntime() { return &State(); }

#ifdef HV_FAKE_XR_AS_LOADER
// In this build the library takes the loader's place: the application gets the functions straight
// from here, and no negotiation happens.
extern "C" __attribute__((visibility("default"))) XrResult xrGetInstanceProcAddr(XrInstance instance,
                                                                               const char* name,
                                                                               PFN_xrVoidFunction* function) {
  return GetInstanceProcAddr(instance, name, function);
}
#else
extern "C" __attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(
    const hv::test::xr::NegotiateLoaderInfo* loaderInfo, hv::test::xr::NegotiateRuntimeRequest* runtimeRequest) {
  using namespace hv::test::xr;
  // Recorded by hand, as this function does not go through HV_SCRIPTED and so cannot be given a
  // scripted result.
  State().record.calls.emplace_back("xrNegotiateLoaderRuntimeInterface");
  // Types, versions and sizes must match exactly before a field is written, since both sides have
  // to agree on the layout. The interface version only needs to lie between the loader's minimum
  // and maximum.
  if (loaderInfo == nullptr || runtimeRequest == nullptr ||
      loaderInfo->structType != kLoaderInterfaceStructLoaderInfo ||
      loaderInfo->structVersion != kLoaderInfoStructVersion || loaderInfo->structSize != sizeof(NegotiateLoaderInfo) ||
      runtimeRequest->structType != kLoaderInterfaceStructRuntimeRequest ||
      runtimeRequest->structVersion != kRuntimeInfoStructVersion ||
      runtimeRequest->structSize != sizeof(NegotiateRuntimeRequest) ||
      loaderInfo->minInterfaceVersion > kLoaderRuntimeInterfaceVersion ||
      loaderInfo->maxInterfaceVersion < kLoaderRuntimeInterfaceVersion) {
    return XR_ERROR_INITIALIZATION_FAILED;
  }
  runtimeRequest->runtimeInterfaceVersion = kLoaderRuntimeInterfaceVersion;
  runtimeRequest->runtimeApiVersion = XR_CURRENT_API_VERSION;
  // The loader reaches the rest of the runtime through this pointer, so the other functions need
  // no export.
  runtimeRequest->getInstanceProcAddr = &GetInstanceProcAddr;
  return XR_SUCCESS;
}
#endif
