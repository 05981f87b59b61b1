// The tests' scripted OpenXR runtime (see fake_xr_runtime.h). The functions
// the instance and system start needs answer as the script says and follow
// OpenXR's rules for them (two-call counts, handle and type checks), so the
// core validation layer between the loader and this library finds nothing to
// report about the runtime's side; the session and frame functions fail with
// XR_ERROR_RUNTIME_FAILURE until they are scripted too.
#define XR_NO_PROTOTYPES 1
#define XR_USE_GRAPHICS_API_VULKAN 1
#include <vulkan/vulkan.h>

#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/xr/fake_xr_runtime.h"
#include "support/xr/loader_negotiation.h"
#include "xr/host/xr_d3d12.h"

using hv::test::xr::FakeRuntime;
using hv::test::xr::FakeVulkanCall;

namespace {

FakeRuntime& State() {
  static FakeRuntime state;
  return state;
}

// Records the call; true (with the result) when the script decides it.
bool Scripted(const char* name, XrResult& result) {
  FakeRuntime& s = State();
  s.record.calls.emplace_back(name);
  const auto it = s.script.results.find(name);
  if (it == s.script.results.end()) return false;
  result = it->second;
  return true;
}

#define HV_SCRIPTED(name)                      \
  do {                                         \
    XrResult scripted = XR_SUCCESS;            \
    if (Scripted(name, scripted)) return scripted; \
  } while (0)

bool ValidInstance(XrInstance instance) { return instance != XR_NULL_HANDLE && instance == State().instance; }

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The two-call rule for an array of `size` items.
template <typename T, typename Fill>
XrResult Enumerate(std::uint32_t capacity, std::uint32_t* count, T* items, std::uint32_t size, Fill fill) {
  if (count == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *count = size;
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < size) return XR_ERROR_SIZE_INSUFFICIENT;
  if (items == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  for (std::uint32_t i = 0; i < size; ++i) fill(items[i], i);
  return XR_SUCCESS;
}

XrResult EnumerateInstanceExtensionProperties(const char* layerName, uint32_t capacity, uint32_t* count,
                                              XrExtensionProperties* properties) {
  HV_SCRIPTED("xrEnumerateInstanceExtensionProperties");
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
  s.record.applicationName.assign(app.applicationName, strnlen(app.applicationName, sizeof app.applicationName));
  s.record.applicationVersion = app.applicationVersion;
  s.record.engineName.assign(app.engineName, strnlen(app.engineName, sizeof app.engineName));
  s.record.engineVersion = app.engineVersion;
  s.record.apiVersion = app.apiVersion;
  s.record.enabledExtensions.clear();
  for (std::uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    const std::string name = info->enabledExtensionNames[i];
    s.record.enabledExtensions.push_back(name);
    if (std::find(s.script.extensions.begin(), s.script.extensions.end(), name) == s.script.extensions.end()) {
      return XR_ERROR_EXTENSION_NOT_PRESENT;
    }
  }
  if (XR_VERSION_MAJOR(app.apiVersion) != 1) return XR_ERROR_API_VERSION_UNSUPPORTED;
  if (State().instance != XR_NULL_HANDLE) return XR_ERROR_LIMIT_REACHED;
  State().instance = reinterpret_cast<XrInstance>(static_cast<std::uintptr_t>(s.nextHandle++) << 4);
  *instance = State().instance;
  return XR_SUCCESS;
}

XrResult DestroyInstance(XrInstance instance) {
  HV_SCRIPTED("xrDestroyInstance");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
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
  if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  *systemId = State().script.systemId;
  return XR_SUCCESS;
}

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
  properties->graphicsProperties.maxLayerCount = XR_MIN_COMPOSITION_LAYERS_SUPPORTED;
  properties->trackingProperties.orientationTracking = script.orientationTracking ? XR_TRUE : XR_FALSE;
  properties->trackingProperties.positionTracking = script.positionTracking ? XR_TRUE : XR_FALSE;
  return XR_SUCCESS;
}

XrResult ResultToString(XrInstance instance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  HV_SCRIPTED("xrResultToString");
  if (!ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
  switch (value) {
#define HV_RESULT_NAME(name, number) \
  case name:                         \
    std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", #name); \
    return XR_SUCCESS;
    XR_LIST_ENUM_XrResult(HV_RESULT_NAME)
#undef HV_RESULT_NAME
    default:
      std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_UNKNOWN_%s_%d", value < 0 ? "FAILURE" : "SUCCESS",
                    static_cast<int>(value));
      return XR_SUCCESS;
  }
}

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
  requirements->minApiVersionSupported = State().script.vulkanMin;
  requirements->maxApiVersionSupported = State().script.vulkanMax;
  return XR_SUCCESS;
}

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
  FakeVulkanCall call;
  call.function = "xrCreateVulkanInstanceKHR";
  call.systemId = info->systemId;
  call.createFlags = info->createFlags;
  call.getInstanceProcAddr = true;
  call.allocator = info->vulkanAllocator != nullptr;
  const VkInstanceCreateInfo& vk = *info->vulkanCreateInfo;
  call.apiVersion = vk.pApplicationInfo != nullptr ? vk.pApplicationInfo->apiVersion : 0;
  call.extensions = Names(vk.enabledExtensionCount, vk.ppEnabledExtensionNames);
  const auto create =
      reinterpret_cast<PFN_vkCreateInstance>(info->pfnGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
  if (create == nullptr) return XR_ERROR_RUNTIME_FAILURE;
  *vulkanResult = create(&vk, info->vulkanAllocator, vulkanInstance);
  call.result = *vulkanResult;
  if (*vulkanResult == VK_SUCCESS) {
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
  if (s.getInstanceProcAddr == nullptr || info->vulkanInstance != s.vulkanInstance) return XR_ERROR_VALIDATION_FAILURE;
  const auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(
      s.getInstanceProcAddr(info->vulkanInstance, "vkEnumeratePhysicalDevices"));
  std::uint32_t count = 0;
  if (enumerate == nullptr || enumerate(info->vulkanInstance, &count, nullptr) != VK_SUCCESS || count == 0) {
    return XR_ERROR_RUNTIME_FAILURE;
  }
  std::vector<VkPhysicalDevice> devices(count);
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
  if (s.vulkanInstance == VK_NULL_HANDLE) return XR_ERROR_VALIDATION_FAILURE;
  FakeVulkanCall call;
  call.function = "xrCreateVulkanDeviceKHR";
  call.systemId = info->systemId;
  call.createFlags = info->createFlags;
  call.getInstanceProcAddr = true;
  call.allocator = info->vulkanAllocator != nullptr;
  call.physicalDevice = info->vulkanPhysicalDevice;
  const VkDeviceCreateInfo& vk = *info->vulkanCreateInfo;
  call.queueCreateInfos = vk.queueCreateInfoCount;
  call.extensions = Names(vk.enabledExtensionCount, vk.ppEnabledExtensionNames);
  const auto create =
      reinterpret_cast<PFN_vkCreateDevice>(info->pfnGetInstanceProcAddr(s.vulkanInstance, "vkCreateDevice"));
  if (create == nullptr) return XR_ERROR_RUNTIME_FAILURE;
  *vulkanResult = create(info->vulkanPhysicalDevice, &vk, info->vulkanAllocator, vulkanDevice);
  call.result = *vulkanResult;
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
  requirements->adapterLuid = {script.luidLow, script.luidHigh};
  requirements->minFeatureLevel = script.featureLevel;
  return XR_SUCCESS;
}

// The session and frame functions, not scripted yet: the right signature,
// a failure for an answer.
template <typename F>
struct Unscripted;
template <typename... A>
struct Unscripted<XrResult(XRAPI_PTR*)(A...)> {
  static XrResult XRAPI_CALL Call(A...) { return XR_ERROR_RUNTIME_FAILURE; }
};

struct Entry {
  const char* name;
  PFN_xrVoidFunction function;
  bool withoutInstance;  // may be asked for with a null instance
};

template <typename F>
PFN_xrVoidFunction Fn(F f) {
  return reinterpret_cast<PFN_xrVoidFunction>(f);
}

#define HV_UNSCRIPTED(name) {#name, Fn(&Unscripted<PFN_##name>::Call), false},

XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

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
      HV_UNSCRIPTED(xrPollEvent) HV_UNSCRIPTED(xrCreateSession) HV_UNSCRIPTED(xrDestroySession)
      HV_UNSCRIPTED(xrBeginSession) HV_UNSCRIPTED(xrEndSession) HV_UNSCRIPTED(xrRequestExitSession)
      HV_UNSCRIPTED(xrCreateReferenceSpace) HV_UNSCRIPTED(xrEnumerateReferenceSpaces)
      HV_UNSCRIPTED(xrCreateActionSpace) HV_UNSCRIPTED(xrLocateSpace) HV_UNSCRIPTED(xrDestroySpace)
      HV_UNSCRIPTED(xrEnumerateSwapchainFormats) HV_UNSCRIPTED(xrCreateSwapchain) HV_UNSCRIPTED(xrDestroySwapchain)
      HV_UNSCRIPTED(xrEnumerateSwapchainImages) HV_UNSCRIPTED(xrAcquireSwapchainImage)
      HV_UNSCRIPTED(xrWaitSwapchainImage) HV_UNSCRIPTED(xrReleaseSwapchainImage) HV_UNSCRIPTED(xrWaitFrame)
      HV_UNSCRIPTED(xrBeginFrame) HV_UNSCRIPTED(xrEndFrame) HV_UNSCRIPTED(xrLocateViews)
      HV_UNSCRIPTED(xrStringToPath) HV_UNSCRIPTED(xrPathToString) HV_UNSCRIPTED(xrCreateActionSet)
      HV_UNSCRIPTED(xrDestroyActionSet) HV_UNSCRIPTED(xrCreateAction)
      HV_UNSCRIPTED(xrSuggestInteractionProfileBindings) HV_UNSCRIPTED(xrAttachSessionActionSets)
      HV_UNSCRIPTED(xrGetCurrentInteractionProfile) HV_UNSCRIPTED(xrEnumerateBoundSourcesForAction)
      HV_UNSCRIPTED(xrSyncActions) HV_UNSCRIPTED(xrGetActionStateBoolean) HV_UNSCRIPTED(xrGetActionStateVector2f)
      HV_UNSCRIPTED(xrGetActionStatePose) HV_UNSCRIPTED(xrApplyHapticFeedback)};
  return entries;
}

XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  if (name == nullptr || function == nullptr) return XR_ERROR_VALIDATION_FAILURE;
  *function = nullptr;
  if (State().script.missing.count(name) != 0) return XR_ERROR_FUNCTION_UNSUPPORTED;
  for (const Entry& e : Entries()) {
    if (std::strcmp(e.name, name) != 0) continue;
    if (instance == XR_NULL_HANDLE && !e.withoutInstance) return XR_ERROR_HANDLE_INVALID;
    if (instance != XR_NULL_HANDLE && !ValidInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    *function = e.function;
    return XR_SUCCESS;
  }
  return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) FakeRuntime* HvFakeXrRuntime() { return &State(); }

#ifdef HV_FAKE_XR_AS_LOADER
extern "C" __attribute__((visibility("default"))) XrResult xrGetInstanceProcAddr(XrInstance instance,
                                                                               const char* name,
                                                                               PFN_xrVoidFunction* function) {
  return GetInstanceProcAddr(instance, name, function);
}
#else
extern "C" __attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(
    const hv::test::xr::NegotiateLoaderInfo* loaderInfo, hv::test::xr::NegotiateRuntimeRequest* runtimeRequest) {
  using namespace hv::test::xr;
  State().record.calls.emplace_back("xrNegotiateLoaderRuntimeInterface");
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
  runtimeRequest->getInstanceProcAddr = &GetInstanceProcAddr;
  return XR_SUCCESS;
}
#endif
