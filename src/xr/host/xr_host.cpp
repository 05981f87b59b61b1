/*
 * Brings up OpenXR step by step and then answers the renderer's questions from what was found.
 * Init writes the loader, entry points, instance, system id and graphics requirements into the
 * shared Impl record, stopping at the first required step that fails. The Vulkan creation methods
 * and D3D12Requirements read that record later, so they depend on Init having run. Failures pass
 * through Fail or CheckResult, and ResultText turns codes into words by asking the runtime first
 * and the local table second.
 */
#include "xr/host/xr_host.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "core/log.h"
#include "platform/env.h"
#include "platform/module_loader.h"
#include "platform/signed_module.h"
#include "xr/host/xr_entry_points.h"
#include "xr/host/xr_host_impl.h"

#include <openxr/openxr_reflection.h>

namespace hv::xr {
namespace {

constexpr const char* kVulkanExtensionName = "XR_KHR_vulkan_enable2";
// The OpenXR version the instance asks for.
constexpr XrVersion kApiVersion = XR_MAKE_VERSION(1, 0, 63);
// The lowest Vulkan version the renderer runs on.
constexpr XrVersion kVulkanNeeded = XR_MAKE_VERSION(1, 3, 0);
constexpr std::size_t kMaxApplicationName = XR_MAX_APPLICATION_NAME_SIZE - 1;

// Result codes whose meaning a player can act on, with the reason; the
// extension code's reason depends on the graphics API.
struct KnownResult {
  XrResult code;
  const char* name;
  // Null marks a reason that KnownText has to build, because it names the extension of the
  // graphics API in use.
  const char* reason;  // empty: the name alone
};
// The count must match the rows: a larger count would add a zeroed row, whose code equals
// XR_SUCCESS and whose name is null.
constexpr std::array<KnownResult, 7> kKnownResults{{
    {XR_ERROR_RUNTIME_UNAVAILABLE, "XR_ERROR_RUNTIME_UNAVAILABLE", "no OpenXR runtime is installed or active"},
    {XR_ERROR_FORM_FACTOR_UNAVAILABLE, "XR_ERROR_FORM_FACTOR_UNAVAILABLE", "no headset is connected"},
    {XR_ERROR_FORM_FACTOR_UNSUPPORTED, "XR_ERROR_FORM_FACTOR_UNSUPPORTED", "the runtime has no headset"},
    {XR_ERROR_EXTENSION_NOT_PRESENT, "XR_ERROR_EXTENSION_NOT_PRESENT", nullptr},
    {XR_ERROR_INITIALIZATION_FAILED, "XR_ERROR_INITIALIZATION_FAILED", ""},
    {XR_ERROR_API_VERSION_UNSUPPORTED, "XR_ERROR_API_VERSION_UNSUPPORTED", ""},
    {XR_ERROR_RUNTIME_FAILURE, "XR_ERROR_RUNTIME_FAILURE", "the OpenXR runtime failed"},
}};

// XR_ERROR_FORM_FACTOR_UNAVAILABLE becomes "XR_ERROR_FORM_FACTOR_UNAVAILABLE (no headset is
// connected)", while XR_ERROR_INITIALIZATION_FAILED has an empty reason and stays without
// brackets.
std::string KnownText(const KnownResult& known, bool d3d12) {
  std::string reason;
  // Null is sorted out first, since a std::string must not be assigned from a null pointer.
  if (known.reason == nullptr) {
    reason = fmt::format("the runtime has no {}", d3d12 ? kD3D12ExtensionName : kVulkanExtensionName);
  } else {
    reason = known.reason;
  }
  if (reason.empty()) return known.name;
  return fmt::format("{} ({})", known.name, reason);
}

// The pointer leads into the constant table, so it stays valid for the whole run; null means the
// code is not listed.
const KnownResult* FindKnown(XrResult code) {
  for (const KnownResult& known : kKnownResults) {
    if (known.code == code) return &known;
  }
  return nullptr;
}

// Whether OpenXR (as far as this build's headers know it) has the code: the
// runtime is only asked to name those.
bool IsOpenXrResult(XrResult code) {
  switch (code) {
// The reflection header's list expands to one case label per result code, all falling through to
// the single `return true`.
#define HV_XR_RESULT_CASE(name, value) case name:
    XR_LIST_ENUM_XrResult(HV_XR_RESULT_CASE)
#undef HV_XR_RESULT_CASE
    return true;
    default:
      return false;
  }
}

// A fixed-size text field of an OpenXR record, up to its first zero.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // strnlen stops at N, so a field the runtime filled without a terminating zero gives all N
  // characters and nothing beyond the array is read.
  return std::string(field, strnlen(field, N));
}

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // `text[end]` is the first byte left out, and it exists because the text is longer than the
  // limit. While it is a continuation byte (10xxxxxx), the cut would fall inside a character, so
  // it moves back. The bytes 61 C3 A9 with limit 2: A9 is a continuation byte, C3 is not, so the
  // cut ends at 1 and only 61 is kept.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace


// impl_ is filled here, and the other methods dereference it without a null test.
Host::Host()
    : inputTrace(EnvIsSet("HV_VR_INPUT_TRACE")),
      renderTrace(EnvIsSet("HV_VR_RENDER_TRACE")),
      impl_(std::make_unique<Impl>()) {}

// Defined here rather than in the header because destroying impl_ needs the complete Impl type. An
// exception out of Shutdown ends the program.
Host::~Host() {
  try {
    Shutdown();
  } catch (...) {
    std::terminate();
  }
}

// Becomes true at step 6 of Init, so it does not tell whether the later checks passed.
bool Host::HasSystem() const { return impl_->instance != XR_NULL_HANDLE && impl_->systemId != XR_NULL_SYSTEM_ID; }

bool Host::UsesD3D12() const { return impl_->d3d12; }

void Host::D3D12Requirements(std::array<std::uint8_t, 8>& luid, std::int32_t& minimumFeatureLevel) const {
  // The copy below fills exactly eight bytes; the assertion stops the build if the record's size
  // ever differs from the array's.
  static_assert(sizeof(D3D12Luid) == 8);
  std::memcpy(luid.data(), &impl_->adapterLuid, luid.size());
  minimumFeatureLevel = impl_->minFeatureLevel;
}

bool Host::Fail(std::string text) {
  error_ = std::move(text);
  LogError("vr: {}", error_);
  return false;
}

// The runtime is asked only with a live instance, its entry point and a code the headers list. In
// all other cases the table answers, then the bare number: an unlisted -7 before the instance
// exists gives "-7".
std::string Host::ResultText(std::int32_t result) const {
  const XrResult code = static_cast<XrResult>(result);
  const KnownResult* known = FindKnown(code);
  if (impl_->instance != XR_NULL_HANDLE && impl_->entries.xrResultToString != nullptr && IsOpenXrResult(code)) {
    char buffer[XR_MAX_RESULT_STRING_SIZE] = {};
    if (XR_SUCCEEDED(impl_->entries.xrResultToString(impl_->instance, code, buffer))) {
      std::string name = FieldText(buffer);
      // The runtime's name, with the reason where the host knows one.
      if (known != nullptr && name == known->name) return KnownText(*known, impl_->d3d12);
      // An empty name from the runtime falls through to the table and the number.
      if (!name.empty()) return name;
    }
  }
  if (known != nullptr) return KnownText(*known, impl_->d3d12);
  return std::to_string(result);
}

bool Host::CheckResult(std::int32_t result, const char* what, std::string* errorText) {
  // OpenXR errors are negative. Positive codes such as XR_TIMEOUT_EXPIRED are successes with extra
  // information, so they pass and are not logged.
  if (result >= 0) return true;
  const std::string text = ResultText(result);
  LogError("vr: {} failed: {}", what, text);
  if (errorText != nullptr) *errorText = fmt::format("{}: {}", what, text);
  return false;
}

bool Host::Init(std::string_view applicationName, bool d3d12) {
  Impl& x = *impl_;
  EntryPoints& f = x.entries;
  // Set before anything can fail: ResultText reads it to name the right extension when
  // xrCreateInstance reports XR_ERROR_EXTENSION_NOT_PRESENT.
  x.d3d12 = d3d12;

  // 1. The loader, by its full path beside the program.
  const std::filesystem::path loaderPath = ProgramFolder() / kLoaderFileName;
  std::string reason;
  int errorNumber = 0;
  LoadedModule loader = LoadModuleByPath(loaderPath, reason, &errorNumber);
  if (!loader) {
    // A missing file gets a text naming the file and where it belongs; other load failures pass on
    // `reason`.
    if (errorNumber == ENOENT) return Fail(fmt::format("{} was not found next to {}", kLoaderFileName, kProgramFileName));
    return Fail(reason);
  }
  // Taken out of the local wrapper so that the library outlives this function: the entry points
  // found next are code inside it.
  x.loader = loader.Release();

  // 2. The loader's two entry points.
  f.xrGetInstanceProcAddr =
      reinterpret_cast<PFN_xrGetInstanceProcAddr>(FindModuleExport(x.loader, "xrGetInstanceProcAddr"));
  if (f.xrGetInstanceProcAddr == nullptr) return Fail("the OpenXR loader has no xrGetInstanceProcAddr");
  PFN_xrVoidFunction found = nullptr;
  // OpenXR hands out xrCreateInstance without an instance, but most other functions need one,
  // hence the second lookup in step 4. A failed lookup resets the pointer, so one null test covers
  // both cases.
  if (XR_FAILED(f.xrGetInstanceProcAddr(XR_NULL_HANDLE, "xrCreateInstance", &found))) found = nullptr;
  f.xrCreateInstance = reinterpret_cast<PFN_xrCreateInstance>(found);
  if (f.xrCreateInstance == nullptr) return Fail("the OpenXR loader has no xrCreateInstance");

  // 3. The instance, with the one graphics extension.
  XrInstanceCreateInfo create{XR_TYPE_INSTANCE_CREATE_INFO};
  const std::string_view name = CutUtf8(applicationName, kMaxApplicationName);
  // No terminator is copied. The record starts zeroed and the name is cut one byte short of the
  // field, so a zero always follows it.
  std::memcpy(create.applicationInfo.applicationName, name.data(), name.size());
  create.applicationInfo.applicationVersion = 1;
  std::strcpy(create.applicationInfo.engineName, "hv-port");
  create.applicationInfo.engineVersion = 1;
  create.applicationInfo.apiVersion = kApiVersion;
  const char* extension = d3d12 ? kD3D12ExtensionName : kVulkanExtensionName;
  create.enabledExtensionCount = 1;
  // Points at the local variable as an array of one, which has to live until xrCreateInstance
  // returns.
  create.enabledExtensionNames = &extension;
  XrInstance instance = XR_NULL_HANDLE;
  if (!CheckResult(f.xrCreateInstance(&create, &instance),
                   "xrCreateInstance (is an OpenXR runtime installed and active?)", &error_)) {
    return false;
  }
  // Until this assignment ResultText cannot ask the runtime, so a failure of xrCreateInstance is
  // worded from kKnownResults.
  x.instance = instance;

  // 4. The runtime's entry points; a missing one the VR code needs ends here.
  LookUpEntryPoints(f, instance);
  // The steps below call through these pointers without null tests, so this check has to come
  // before them.
  if (const char* missing = FirstMissingEntryPoint(f, d3d12)) return Fail(fmt::format("the runtime has no {}", missing));

  // 5. Who the runtime is; a failure here is only logged.
  XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
  if (CheckResult(f.xrGetInstanceProperties(instance, &properties), "xrGetInstanceProperties", nullptr)) {
    const XrVersion v = properties.runtimeVersion;
    runtime_ = fmt::format("{} {}.{}.{}", FieldText(properties.runtimeName), XR_VERSION_MAJOR(v), XR_VERSION_MINOR(v),
                           XR_VERSION_PATCH(v));
  }

  // 6. The headset.
  XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
  systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  XrSystemId systemId = XR_NULL_SYSTEM_ID;
  if (!CheckResult(f.xrGetSystem(instance, &systemInfo, &systemId), "xrGetSystem (is the headset connected?)",
                   &error_)) {
    // Clears any id from before, so HasSystem answers false although the instance exists.
    x.systemId = XR_NULL_SYSTEM_ID;
    return false;
  }
  x.systemId = systemId;

  // 7. Its name and tracking; a failure here is only logged.
  XrSystemProperties system{XR_TYPE_SYSTEM_PROPERTIES};
  // The record starts zeroed; if the runtime leaves it untouched, the summary prints an empty
  // name, vendor 0 and no tracking.
  CheckResult(f.xrGetSystemProperties(instance, systemId, &system), "xrGetSystemProperties", nullptr);

  // 8. Two stereo views.
  std::uint32_t viewCount = 0;
  const XrResult views = f.xrEnumerateViewConfigurationViews(instance, systemId,
                                                             XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                             static_cast<std::uint32_t>(x.views.size()), &viewCount,
                                                             x.views.data());
  // One error text serves both cases, a failed call and a successful one that reports another
  // number of views, such as 1. The runtime's own reason for a failed call goes to the log.
  if (!CheckResult(views, "xrEnumerateViewConfigurationViews", nullptr) || viewCount != 2) {
    error_ = "the headset has no stereo view configuration";
    return false;
  }

  // 9. The opaque blend mode.
  std::array<XrEnvironmentBlendMode, 8> modes{};
  std::uint32_t modeCount = 0;
  bool opaque = false;
  if (CheckResult(f.xrEnumerateEnvironmentBlendModes(instance, systemId, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                                     static_cast<std::uint32_t>(modes.size()), &modeCount,
                                                     modes.data()),
                  "xrEnumerateEnvironmentBlendModes", nullptr)) {
    // The second bound keeps the loop inside the array even if the reported count exceeds its
    // eight slots.
    for (std::uint32_t i = 0; i < modeCount && i < modes.size(); ++i) {
      if (modes[i] == XR_ENVIRONMENT_BLEND_MODE_OPAQUE) opaque = true;
    }
  }
  if (!opaque) return Fail("the headset has no opaque blend mode");

  // 10. The graphics requirements.
  if (d3d12) {
    D3D12GraphicsRequirements requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D12_KHR};
    if (!CheckResult(f.xrGetD3D12GraphicsRequirementsKHR(instance, systemId, &requirements),
                     "xrGetD3D12GraphicsRequirementsKHR", &error_)) {
      return false;
    }
    // Kept for D3D12Requirements, which the start-up reads to make its device on this adapter.
    x.adapterLuid = requirements.adapterLuid;
    x.minFeatureLevel = requirements.minFeatureLevel;
    LogInfo("vr: DirectX 12, the runtime renders on adapter {:08x}:{:08x}, feature level {:#x} or higher",
            static_cast<std::uint32_t>(x.adapterLuid.highPart), x.adapterLuid.lowPart,
            static_cast<std::uint32_t>(x.minFeatureLevel));
  } else {
    XrGraphicsRequirementsVulkan2KHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN2_KHR};
    // OpenXR demands this query before a session may be created, so the call is needed even though
    // its answer leads to no more than a warning here.
    if (!CheckResult(f.xrGetVulkanGraphicsRequirements2KHR(instance, systemId, &requirements),
                     "xrGetVulkanGraphicsRequirements2KHR", &error_)) {
      return false;
    }
    const XrVersion highest = requirements.maxApiVersionSupported;
    // XrVersion holds major, minor and patch from the highest bits down, so a plain comparison
    // orders versions: 1.2.200 is below 1.3.0 and warns, 1.3.0 does not. Init goes on either way.
    if (highest < kVulkanNeeded) {
      LogWarn("vr: runtime max Vulkan {}.{}, port needs 1.3", XR_VERSION_MAJOR(highest), XR_VERSION_MINOR(highest));
    }
  }

  // 11. The summary.
  const XrViewConfigurationView& first = x.views[0];
  LogInfo("vr: runtime {}, system '{}' (vendor {:#x}), views {}x{} (max {}x{}), tracking orientation {} position {}",
          runtime_, FieldText(system.systemName), system.vendorId, first.recommendedImageRectWidth,
          first.recommendedImageRectHeight, first.maxImageRectWidth, first.maxImageRectHeight,
          system.trackingProperties.orientationTracking == XR_TRUE,
          system.trackingProperties.positionTracking == XR_TRUE);
  return true;
}

// Two results come back: the OpenXR one says whether the call worked, the Vulkan one whether the
// instance was made. `instance` is written only when both are good.
VkResult Host::CreateInstance(const VkInstanceCreateInfo& info, VkInstance& instance) {
  Impl& x = *impl_;
  if (!HasSystem() || x.entries.xrCreateVulkanInstanceKHR == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  XrVulkanInstanceCreateInfoKHR create{XR_TYPE_VULKAN_INSTANCE_CREATE_INFO_KHR};
  create.systemId = x.systemId;
  create.createFlags = 0;
  // The runtime finds the Vulkan functions it needs through this pointer.
  create.pfnGetInstanceProcAddr = vkGetInstanceProcAddr;
  create.vulkanCreateInfo = &info;
  create.vulkanAllocator = nullptr;
  // Starts as a failure, so a runtime that leaves it unwritten is not taken for a success.
  VkResult result = VK_ERROR_INITIALIZATION_FAILED;
  VkInstance made = VK_NULL_HANDLE;
  if (!CheckResult(x.entries.xrCreateVulkanInstanceKHR(x.instance, &create, &made, &result),
                   "xrCreateVulkanInstanceKHR", nullptr)) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  if (result == VK_SUCCESS) {
    instance = made;
    x.vulkanInstance = made;
  }
  return result;
}

// Comes between CreateInstance and CreateDevice: the runtime chooses the adapter for the given
// Vulkan instance, and the device has to be made on that adapter.
VkPhysicalDevice Host::PickPhysicalDevice(VkInstance instance) {
  Impl& x = *impl_;
  if (!HasSystem() || x.entries.xrGetVulkanGraphicsDevice2KHR == nullptr) return VK_NULL_HANDLE;
  XrVulkanGraphicsDeviceGetInfoKHR get{XR_TYPE_VULKAN_GRAPHICS_DEVICE_GET_INFO_KHR};
  get.systemId = x.systemId;
  get.vulkanInstance = instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  if (!CheckResult(x.entries.xrGetVulkanGraphicsDevice2KHR(x.instance, &get, &physical),
                   "xrGetVulkanGraphicsDevice2KHR", nullptr)) {
    return VK_NULL_HANDLE;
  }
  return physical;
}

VkResult Host::CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo& info, VkDevice& device) {
  Impl& x = *impl_;
  if (!HasSystem() || x.entries.xrCreateVulkanDeviceKHR == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  XrVulkanDeviceCreateInfoKHR create{XR_TYPE_VULKAN_DEVICE_CREATE_INFO_KHR};
  create.systemId = x.systemId;
  create.createFlags = 0;
  create.pfnGetInstanceProcAddr = vkGetInstanceProcAddr;
  create.vulkanPhysicalDevice = physicalDevice;
  create.vulkanCreateInfo = &info;
  create.vulkanAllocator = nullptr;
  VkResult result = VK_ERROR_INITIALIZATION_FAILED;
  VkDevice made = VK_NULL_HANDLE;
  if (!CheckResult(x.entries.xrCreateVulkanDeviceKHR(x.instance, &create, &made, &result), "xrCreateVulkanDeviceKHR",
                   nullptr)) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  // If the call works but the runtime reports, for example, VK_ERROR_EXTENSION_NOT_PRESENT, that
  // code is returned and `device` keeps its old value.
  if (result == VK_SUCCESS) device = made;
  return result;
}

}  // namespace hv::xr
