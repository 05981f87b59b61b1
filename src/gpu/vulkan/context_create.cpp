// Creation of the Vulkan context: layers, instance, messengers, surface,
// adapter choice, features and extensions (each checked before it is
// enabled), device, pipeline cache, memory allocator and command pool.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "core/env_number.h"
#include "core/log.h"
#include "display/gpu_adapters.h"
#include "gpu/allocation_scope.h"
#include "gpu/vk/adapters.h"
#include "gpu/vk/address_trace.h"
#include "gpu/vk/check.h"
#include "gpu/vk/layer_policy.h"
#include "gpu/vk/pipeline_log.h"
#include "gpu/vk/start_steps.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/neighbours.h"
#include "platform/env.h"
#include "platform/sdl.h"

namespace hv::vk {
namespace {

// Brings up Vulkan in one run that starts at Create: loader, instance, messengers, surface and
// adapter choice, then CreateDeviceAndQueues for features, extensions, device, pipeline cache,
// allocator and command pool. Earlier stages fill Context fields that later ones read, so the
// order is fixed. ChooseAdapter and PlanDeviceFeatures make the decisions from plain records,
// without calling Vulkan, which lets tests drive them. A failed step returns false and leaves what
// was already made in the fields for Destroy. Missing optional features are recorded in flags, and
// creation goes on without them.
std::atomic<bool> gCheckpointsUsable{false};

// The threshold of the Intel driver check as Intel's driver packs it.
constexpr std::uint32_t kIntelDriverFixed = 1656929;  // 31.0.101.2145

// Compares the text, not the pointers: a hook's copy of an extension name lives at another address
// than the header's macro.
bool HasName(const std::vector<const char*>& list, const char* name) {
  return std::any_of(list.begin(), list.end(), [&](const char* n) { return std::strcmp(n, name) == 0; });
}

// Used once the hooks have had their turn, because a hook may already have asked for the same
// extension. The list stores bare pointers, so the name must outlive the create call; literals do.
void AppendOnce(std::vector<const char*>& list, const char* name) {
  if (!HasName(list, name)) list.push_back(name);
}

bool Offered(const std::vector<VkExtensionProperties>& offered, const char* name) {
  return std::any_of(offered.begin(), offered.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Asks twice, first for the count and then for the entries, and trims to the count the second call
// wrote. Any result other than VK_SUCCESS, VK_INCOMPLETE included, gives an empty list, which
// callers read as a device without extensions.
std::vector<VkExtensionProperties> DeviceExtensions(VkPhysicalDevice physicalDevice) {
  std::uint32_t count = 0;
  if (vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr) != VK_SUCCESS) return {};
  std::vector<VkExtensionProperties> list(count);
  if (vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, list.data()) != VK_SUCCESS) return {};
  list.resize(count);
  return list;
}

// Puts a feature record at the front of the chain behind `features`.
template <class Record>
void Chain(VkPhysicalDeviceFeatures2& features, Record& record) {
  // Successive calls build the chain in reverse: chaining v12, rq and as in turn gives features,
  // as, rq, v12. Only the address is stored, so the record must stay alive and in place until the
  // Vulkan call that reads the chain. Chaining one record twice would make a loop.
  record.pNext = features.pNext;
  features.pNext = &record;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// HV_VK_NO_MEMORY_BUDGET begins with "1"; read once.
bool MemoryBudgetSwitchedOff() {
  // Searching backwards from position 0 can match only the first character, so "1" and "10" switch
  // the budget off while "01" and "true" do not. The static keeps the first answer for the life of
  // the process.
  static const bool off = GetEnv("HV_VK_NO_MEMORY_BUDGET").rfind('1', 0) == 0;
  return off;
}

// HV_VK_NO_DESCRIPTOR_INDEXING begins with "1": the device is made as if it
// offered none of the descriptor-indexing features, so that the path of
// devices without them (constant indices into tables sized from the
// per-stage limits) runs on one that has them. Read once, at the first
// device's creation.
bool DescriptorIndexingHidden() {
  static const bool hidden = GetEnv("HV_VK_NO_DESCRIPTOR_INDEXING").rfind('1', 0) == 0;
  return hidden;
}

// The system's report of a driver version, in the order it is shown.
std::string DxgiText(const DxgiDriverVersion& v) {
  return hv::DriverVersionText({v.product, v.version, v.subversion, v.build});
}

// Gives the adapter's locally unique id, the key by which a Vulkan device is matched to the
// system's own adapter list. Without a valid id it returns false and leaves `luid` as it was. The
// eight bytes are copied raw, so the value is good for comparing, not for showing.
bool ReadLuid(VkPhysicalDevice physicalDevice, std::uint64_t& luid) {
  VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
  VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  properties.pNext = &id;
  vkGetPhysicalDeviceProperties2(physicalDevice, &properties);
  if (!id.deviceLUIDValid) return false;
  std::memcpy(&luid, id.deviceLUID, sizeof luid);
  return true;
}

}  // namespace

// False until CreateDeviceAndQueues stores its verdict after a successful vkCreateDevice. The flag
// belongs to the process, not to a Context, so a second device overwrites the answer of the first.
bool CheckpointsUsable() { return gCheckpointsUsable.load(std::memory_order_relaxed); }

// The hook interfaces get their virtual destructors here, out of line, so that one source file
// defines them for all users of the header.
ContextHooks::~ContextHooks() = default;
ContextCreator::~ContextCreator() = default;
SwapchainHooks::~SwapchainHooks() = default;

Context::Context() = default;
Context::~Context() = default;

// ------------------------------------------------------------ small functions

bool InstanceExtensionAvailable(const char* name) {
  // The null layer name limits the answer to what the loader, the drivers and implicit layers
  // offer. An extension that only an explicitly enabled layer supplies is reported as absent. It
  // needs a loaded loader, so Create calls it after volk's initialisation.
  std::uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkExtensionProperties> list(count);
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data()) != VK_SUCCESS) return false;
  list.resize(count);
  return Offered(list, name);
}

// Looks the layer up before it is requested, because vkCreateInstance fails as a whole with
// VK_ERROR_LAYER_NOT_PRESENT when a named layer is absent. A failed query counts as not available.
bool ValidationLayerAvailable() {
  std::uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  if (vkEnumerateInstanceLayerProperties(&count, layers.data()) != VK_SUCCESS) return false;
  layers.resize(count);
  return std::any_of(layers.begin(), layers.end(), [](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0;
  });
}

bool AddressReportWantedFrom(const char* value) { return value == nullptr || DecimalPrefixValue(value) != 0; }

bool AddressReportWanted() {
  static const bool wanted = [] {
    // The set/unset test is made apart from reading the value, because an unset variable means on,
    // whereas a set one is judged by its number: unset gives true, "0" gives false, "1" gives
    // true.
    const bool set = EnvIsSet("HV_VK_ADDRESS_REPORT");
    const std::string value = GetEnv("HV_VK_ADDRESS_REPORT");
    return AddressReportWantedFrom(set ? value.c_str() : nullptr);
  }();
  return wanted;
}

// Checks the three extensions first and the feature bits after them, and stops at the first gap.
// Nothing is enabled here; CreateDeviceAndQueues repeats the extension names and feature bits when
// it builds the device, so a new requirement has to be added in both places.
bool QueryRayQuerySupport(VkPhysicalDevice physicalDevice, std::string& missing) {
  const std::vector<VkExtensionProperties> offered = DeviceExtensions(physicalDevice);
  for (const char* name : {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_QUERY_EXTENSION_NAME,
                           VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME}) {
    if (!Offered(offered, name)) {
      missing = name;
      return false;
    }
  }
  VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
  VkPhysicalDeviceRayQueryFeaturesKHR rq{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  Chain(features, v12);
  Chain(features, rq);
  Chain(features, as);
  vkGetPhysicalDeviceFeatures2(physicalDevice, &features);
  if (as.accelerationStructure && rq.rayQuery && v12.bufferDeviceAddress) {
    missing.clear();
    return true;
  }
  // Names one gap in a fixed order. With accelerationStructure on and both others off it says
  // "rayQuery"; "bufferDeviceAddress" is reported only when the first two are present. The last
  // branch can therefore assume that rayQuery is the missing one.
  if (!as.accelerationStructure) {
    missing = "accelerationStructure";
  } else if (rq.rayQuery) {
    missing = "bufferDeviceAddress";
  } else {
    missing = "rayQuery";
  }
  return false;
}

const char* DeviceTypeName(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return "integrated";
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return "discrete";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return "virtual";
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return "CPU";
    default: return "other";
  }
}

// Ranks a discrete GPU 2 and any other type 1, and replaces the choice only for a strictly higher
// rank, so ties go to the earlier entry. For integrated, discrete, discrete the ranks are 1, 2, 2
// and the result is index 1. An empty list, or one with no usable entry, gives -1.
int ChooseAdapter(std::span<const AdapterCandidate> candidates) {
  int chosen = -1;
  int bestRank = -1;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const AdapterCandidate& c = candidates[i];
    // The version test comes before the `usable` test so that an old driver is logged with its
    // reason. Create leaves such devices unusable without looking at their queue families.
    if (c.apiVersion < VK_API_VERSION_1_3) {
      LogInfo("vulkan: {} is passed over: its driver offers Vulkan {}.{}, the game needs 1.3", c.name,
              VK_API_VERSION_MAJOR(c.apiVersion), VK_API_VERSION_MINOR(c.apiVersion));
      continue;
    }
    if (!c.usable) continue;
    const int rank = c.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
    if (rank > bestRank) {
      bestRank = rank;
      chosen = static_cast<int>(i);
    }
  }
  return chosen;
}

namespace {

// The descriptor-indexing features: the renderer takes all of them or none.
struct IndexingFeature {
  // A pointer to member lets one table drive the hiding, the check and the enabling. A feature
  // added to the table takes part in all three, and devices that lack it then lose descriptor
  // indexing altogether.
  VkBool32 VkPhysicalDeviceVulkan12Features::*field;
  const char* name;
};
constexpr IndexingFeature kIndexingFeatures[] = {
    {&VkPhysicalDeviceVulkan12Features::descriptorIndexing, "descriptorIndexing"},
    {&VkPhysicalDeviceVulkan12Features::shaderSampledImageArrayNonUniformIndexing,
     "shaderSampledImageArrayNonUniformIndexing"},
    {&VkPhysicalDeviceVulkan12Features::descriptorBindingSampledImageUpdateAfterBind,
     "descriptorBindingSampledImageUpdateAfterBind"},
    {&VkPhysicalDeviceVulkan12Features::descriptorBindingStorageBufferUpdateAfterBind,
     "descriptorBindingStorageBufferUpdateAfterBind"},
    {&VkPhysicalDeviceVulkan12Features::descriptorBindingUpdateUnusedWhilePending,
     "descriptorBindingUpdateUnusedWhilePending"},
    {&VkPhysicalDeviceVulkan12Features::descriptorBindingPartiallyBound, "descriptorBindingPartiallyBound"},
    {&VkPhysicalDeviceVulkan12Features::descriptorBindingVariableDescriptorCount,
     "descriptorBindingVariableDescriptorCount"},
    {&VkPhysicalDeviceVulkan12Features::runtimeDescriptorArray, "runtimeDescriptorArray"},
};

}  // namespace

// Edits only the offer, so it must run before PlanDeviceFeatures. The plan then lists all eight
// names as missing, just as for a device without them.
void HideDescriptorIndexing(FeatureOffer& offer) {
  for (const IndexingFeature& f : kIndexingFeatures) offer.v12.*f.field = VK_FALSE;
}

// Starts from an all-zero plan and switches on what it names, so an offered feature that is not
// mentioned here stays off. The caller must look at `missingRequired` before using the plan, since
// a gap there does not stop the planning.
FeaturePlan PlanDeviceFeatures(const FeatureOffer& offer, bool bufferDeviceAddress) {
  FeaturePlan plan;
  plan.v12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  plan.v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;

  // Features the renderer cannot do without.
  auto require = [&](VkBool32 offered, VkBool32& enable, const char* name) {
    if (offered) {
      enable = VK_TRUE;
    } else {
      plan.missingRequired.emplace_back(name);
    }
  };
  require(offer.v13.dynamicRendering, plan.v13.dynamicRendering, "dynamicRendering");
  require(offer.v13.synchronization2, plan.v13.synchronization2, "synchronization2");
  require(offer.v13.shaderDemoteToHelperInvocation, plan.v13.shaderDemoteToHelperInvocation,
          "shaderDemoteToHelperInvocation");
  require(offer.v12.scalarBlockLayout, plan.v12.scalarBlockLayout, "scalarBlockLayout");
  require(offer.v12.timelineSemaphore, plan.v12.timelineSemaphore, "timelineSemaphore");
  require(offer.core.samplerAnisotropy, plan.core.samplerAnisotropy, "samplerAnisotropy");
  require(offer.core.textureCompressionBC, plan.core.textureCompressionBC, "textureCompressionBC");
  require(offer.core.fillModeNonSolid, plan.core.fillModeNonSolid, "fillModeNonSolid");
  require(offer.core.shaderInt16, plan.core.shaderInt16, "shaderInt16");
  require(offer.core.shaderClipDistance, plan.core.shaderClipDistance, "shaderClipDistance");

  // Descriptor indexing: all of it or none of it.
  for (const IndexingFeature& f : kIndexingFeatures) {
    if (!(offer.v12.*f.field)) plan.missingIndexing.emplace_back(f.name);
  }
  // A single gap turns the whole set off. With seven of the eight features offered,
  // `missingIndexing` holds one name, `descriptorIndexing` is false and none of the seven is
  // enabled.
  plan.descriptorIndexing = plan.missingIndexing.empty();
  if (plan.descriptorIndexing) {
    for (const IndexingFeature& f : kIndexingFeatures) plan.v12.*f.field = VK_TRUE;
  }

  // Optional features: on when offered.
  plan.independentBlend = offer.core.independentBlend == VK_TRUE;
  plan.core.independentBlend = offer.core.independentBlend;
  plan.depthBounds = offer.core.depthBounds == VK_TRUE;
  plan.core.depthBounds = offer.core.depthBounds;
  // Reading and writing without a format count as one ability. A device that offers just one of
  // them gets neither bit, so the flag and the enabled features cannot disagree.
  plan.storageImageWithoutFormat =
      offer.core.shaderStorageImageReadWithoutFormat && offer.core.shaderStorageImageWriteWithoutFormat;
  plan.core.shaderStorageImageReadWithoutFormat = plan.storageImageWithoutFormat ? VK_TRUE : VK_FALSE;
  plan.core.shaderStorageImageWriteWithoutFormat = plan.storageImageWithoutFormat ? VK_TRUE : VK_FALSE;
  // Needs both the wish and the offer. An offered feature nobody asked for stays off, and an unmet
  // wish does not land in `missingRequired`; the caller sees it in `plan.bufferDeviceAddress`.
  plan.bufferDeviceAddress = bufferDeviceAddress && offer.v12.bufferDeviceAddress;
  plan.v12.bufferDeviceAddress = plan.bufferDeviceAddress ? VK_TRUE : VK_FALSE;
  // The plan is returned with its v12 and v13 records unlinked. A link made here would hold the
  // address of a member of this plan, which need not be the caller's object, so the caller chains
  // them in its own copy.
  return plan;
}

// ---------------------------------------------------------------- callbacks

VKAPI_ATTR VkBool32 VKAPI_CALL ValidationMessageCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                         VkDebugUtilsMessageTypeFlagsEXT,
                                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  const bool error = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
  const bool warning = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) != 0;
  if (!error && !warning) return VK_FALSE;
  const char* message = data && data->pMessage ? data->pMessage : "";
  const char* label = nullptr;
  // The label array may be absent even for a valid message, so count and pointer are both tested
  // before the last entry is read. A null or empty name is treated as no label at all.
  if (data && data->cmdBufLabelCount > 0 && data->pCmdBufLabels) {
    label = data->pCmdBufLabels[data->cmdBufLabelCount - 1].pLabelName;
  }
  const bool withLabel = label != nullptr && label[0] != '\0';
  const char* open = withLabel ? " [pass " : "";
  const char* close = withLabel ? "]" : "";
  // With a label "shadow" the line reads "vulkan: <message> [pass shadow]"; without one, both
  // bracket parts are empty. The finished text is logged through "{}" so that braces inside a
  // driver's message are not taken for format fields.
  const std::string text = fmt::format("vulkan: {}{}{}{}", message, open, withLabel ? label : "", close);
  if (error) {
    LogError("{}", text);
  } else {
    LogWarn("{}", text);
  }
  // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make it fail
  // with a validation error. The callback only reports, so it returns the same value on every
  // path.
  return VK_FALSE;
}

VKAPI_ATTR VkBool32 VKAPI_CALL AddressBindingCallback(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                      VkDebugUtilsMessageTypeFlagsEXT types,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  if ((types & VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT) == 0 || data == nullptr) return VK_FALSE;
  // The address details are not in the callback data itself but in a record on its pNext chain.
  // The walk reads each structure through its common header and casts only after the type tag
  // matches. Records of other types are skipped, and each matching one becomes its own event.
  for (auto* s = static_cast<const VkBaseInStructure*>(data->pNext); s != nullptr; s = s->pNext) {
    if (s->sType != VK_STRUCTURE_TYPE_DEVICE_ADDRESS_BINDING_CALLBACK_DATA_EXT) continue;
    const auto* binding = reinterpret_cast<const VkDeviceAddressBindingCallbackDataEXT*>(s);
    AddressBindingEvent event;
    event.address = binding->baseAddress;
    event.size = binding->size;
    event.bind = binding->bindingType == VK_DEVICE_ADDRESS_BINDING_TYPE_BIND_EXT;
    event.internal = (binding->flags & VK_DEVICE_ADDRESS_BINDING_INTERNAL_OBJECT_BIT_EXT) != 0;
    // The first named object is taken as the owner of the range. Without one, the event keeps its
    // default handle and type and is still passed on, because the address range alone is useful
    // for tracing.
    if (data->objectCount > 0 && data->pObjects) {
      event.objectHandle = data->pObjects[0].objectHandle;
      event.objectType = static_cast<std::uint32_t>(data->pObjects[0].objectType);
    }
    AddressTrace::Instance().OnAddressBinding(event);
  }
  return VK_FALSE;
}

// ------------------------------------------------------------------ Create

bool Context::Create(SDL_Window* windowIn, bool validation, bool hdr) {
  window = windowIn;
  // Runs before the loader is initialised, let alone asked for an instance, since implicit layers
  // are picked up at instance creation. What it returns is kept and logged after vkCreateInstance,
  // whether that succeeds or fails.
  const std::vector<ImplicitLayer> implicitLayers = ApplyImplicitLayerPolicy();

  // An interposer supplies its own entry point and takes the place of the system loader for the
  // calls that follow. That route has no result to check; only the ordinary one can fail here,
  // when no Vulkan loader is found.
  if (interposerGetInstanceProcAddr != nullptr) {
    volkInitializeCustom(interposerGetInstanceProcAddr);
  } else if (!Check(volkInitialize(), "volkInitialize")) {
    return false;
  }

  // Instance extensions and layers.
  std::vector<std::string> windowExtensions;
  // A null window means no surface: no window extensions are asked for, the surface stays null,
  // and swapchain support is left out of the device later on.
  if (window != nullptr && !sdl::VulkanInstanceExtensions(window, windowExtensions)) {
    LogError("vulkan: SDL_Vulkan_GetInstanceExtensions: {}", sdl::GetError());
    return false;
  }
  std::vector<const char*> extensions;
  // These pointers lead into the strings of `windowExtensions`, which must not be changed or
  // destroyed before the instance exists.
  for (const std::string& e : windowExtensions) extensions.push_back(e.c_str());
  // Without this extension a surface reports no colour spaces beyond the standard sRGB one, so HDR
  // could not be chosen later. This is the only use of `hdr` during creation; a missing extension
  // is not an error.
  if (window != nullptr && hdr && InstanceExtensionAvailable(VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME)) {
    extensions.push_back(VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME);
  }
  std::vector<const char*> layers;
  bool validationOn = false;
  // The debug-utils extension is not looked up in this branch, because the validation layer brings
  // it along and the loader's own list need not show it. When validation was asked for but the
  // layer is absent, the next branch can still turn the extension on for address reports.
  if (validation && ValidationLayerAvailable()) {
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    debugUtils = true;
    validationOn = true;
  } else if (AddressReportWanted() && InstanceExtensionAvailable(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    debugUtils = true;
  }

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "hv-port";
  app.applicationVersion = 0;
  app.pEngineName = "hv-port";
  app.engineVersion = 0;
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instanceInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  instanceInfo.pApplicationInfo = &app;
  // The hook runs before the counts and pointers are filled in, since appending may move the
  // vector's storage. The extension and layer fields are overwritten just after, so a hook adds
  // extensions through the vector; other changes, such as a pNext chain, stay.
  if (contextHooks != nullptr) contextHooks->AddInstanceExtensions(instanceInfo, extensions);
  instanceInfo.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  instanceInfo.ppEnabledExtensionNames = extensions.data();
  instanceInfo.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  instanceInfo.ppEnabledLayerNames = layers.data();

  std::string list;
  for (const char* e : extensions) {
    if (!list.empty()) list += ", ";
    list += e;
  }
  for (const char* l : layers) {
    list += ", layer ";
    list += l;
  }
  BeginStartStep("instance",
                 fmt::format("vkCreateInstance{}: {}", contextCreator ? " through the VR runtime" : "", list));
  const VkResult instanceResult = contextCreator ? contextCreator->CreateInstance(instanceInfo, instance)
                                                 : vkCreateInstance(&instanceInfo, nullptr, &instance);
  EndStartStep(instanceResult == VK_SUCCESS ? "created" : "failed");
  if (!Check(instanceResult, "vkCreateInstance")) {
    // A failed create call leaves its output undefined. The handle is set back to null so that
    // Destroy, which the owner calls after a failure, does not find a meaningless value. The
    // surface, device and command pool get the same treatment below.
    instance = VK_NULL_HANDLE;
    LogImplicitLayers(implicitLayers);
    return false;
  }
  // Loads the instance-level functions, so everything below depends on it. Extension functions
  // that the instance does not provide stay null, which is why the messenger code tests the
  // pointer first.
  volkLoadInstance(instance);
  LogImplicitLayers(implicitLayers);
  {
    std::uint32_t count = 0;
    std::vector<VkLayerProperties> loaderLayers;
    if (vkEnumerateInstanceLayerProperties(&count, nullptr) == VK_SUCCESS) {
      loaderLayers.resize(count);
      if (vkEnumerateInstanceLayerProperties(&count, loaderLayers.data()) != VK_SUCCESS) count = 0;
      loaderLayers.resize(count);
    }
    std::vector<std::string> names;
    for (const VkLayerProperties& l : loaderLayers) names.emplace_back(l.layerName);
    LogInfo("vulkan: layers the loader lists: {}", names.empty() ? std::string("none") : Join(names, ", "));
  }

  // Messengers.
  if (validationOn && vkCreateDebugUtilsMessengerEXT != nullptr) {
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = ValidationMessageCallback;
    if (vkCreateDebugUtilsMessengerEXT(instance, &info, nullptr, &validationMessenger) != VK_SUCCESS) {
      validationMessenger = VK_NULL_HANDLE;
    }
  }
  // Accepts every severity, but only the address-binding type, so ordinary messages do not reach
  // this callback. Its handle also acts as a switch: while it is null, CreateDeviceAndQueues
  // leaves the address-binding extension off, as nobody would hear the reports.
  if (debugUtils && vkCreateDebugUtilsMessengerEXT != nullptr && AddressReportWanted()) {
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT |
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT;
    info.pfnUserCallback = AddressBindingCallback;
    if (vkCreateDebugUtilsMessengerEXT(instance, &info, nullptr, &addressMessenger) != VK_SUCCESS) {
      addressMessenger = VK_NULL_HANDLE;
    }
  }

  // Surface. The interposer's own surface path needs a Win32 window, which
  // this system never has; SDL makes the surface.
  if (window != nullptr && !sdl::CreateVulkanSurface(window, instance, &surface)) {
    surface = VK_NULL_HANDLE;
    LogError("SDL_Vulkan_CreateSurface: {}", sdl::GetError());
    return false;
  }

  // Adapters.
  BeginStartStep("devices", "vkEnumeratePhysicalDevices");
  std::uint32_t deviceCount = 0;
  const VkResult enumerateResult = vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
  std::vector<VkPhysicalDevice> devices(deviceCount);
  // Only negative results are errors. VK_INCOMPLETE is positive and keeps the devices that were
  // written, with `deviceCount` lowered to their number. Zero devices is no failure at this point;
  // ChooseAdapter then finds nothing and Create stops there.
  if (deviceCount > 0 && vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data()) < 0) deviceCount = 0;
  devices.resize(deviceCount);
  EndStartStep(fmt::format("{} device{}{}", deviceCount, deviceCount == 1 ? "" : "s",
                           enumerateResult != VK_SUCCESS
                               ? fmt::format(", VkResult {}", static_cast<int>(enumerateResult))
                               : std::string()));
  for (std::size_t i = 0; i < devices.size(); ++i) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(devices[i], &p);
    LogInfo("vulkan: device {}: {} ({}, vendor {:04x} device {:04x}, Vulkan {}.{}.{}, driver {:X})", i, p.deviceName,
            DeviceTypeName(p.deviceType), p.vendorID, p.deviceID, VK_API_VERSION_MAJOR(p.apiVersion),
            VK_API_VERSION_MINOR(p.apiVersion), VK_API_VERSION_PATCH(p.apiVersion), p.driverVersion);
  }
  if (contextCreator != nullptr) {
    const VkPhysicalDevice picked = contextCreator->PickPhysicalDevice(instance);
    // The runtime's adapter replaces the whole list, so there is no falling back to another GPU.
    // It still has to pass the version and queue checks below. A null pick leaves the list alone.
    if (picked != VK_NULL_HANDLE) devices.assign(1, picked);
  }

  // GPUs the system lists that Vulkan does not.
  {
    std::vector<std::uint64_t> luids;
    for (VkPhysicalDevice d : devices) {
      std::uint64_t luid = 0;
      if (ReadLuid(d, luid)) luids.push_back(luid);
    }
    // With no valid id on the Vulkan side there is nothing to compare, and each GPU the system
    // lists would look as if its driver were missing, so the check is skipped.
    if (!luids.empty()) {
      for (const DxgiAdapterInfo& a : ListDxgiAdapters()) {
        if (std::find(luids.begin(), luids.end(), a.luid) != luids.end()) continue;
        LogWarn("vulkan: {} (vendor {:04x}) is a GPU Windows lists that Vulkan does not: its Vulkan driver is missing "
                "or broken (a clean reinstall of its driver brings it back); DirectX 12 can still use it",
                a.name, a.vendorId);
      }
    }
  }

  // Choice.
  std::vector<AdapterCandidate> candidates;
  // Adds exactly one candidate per device, unusable ones included, so that an index into
  // `candidates` is also an index into `devices`. Skipping an entry would make the chosen index
  // point to the wrong GPU.
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    AdapterCandidate c;
    c.name = p.deviceName;
    c.apiVersion = p.apiVersion;
    c.type = p.deviceType;
    if (p.apiVersion >= VK_API_VERSION_1_3) {
      std::uint32_t familyCount = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(d, &familyCount, nullptr);
      std::vector<VkQueueFamilyProperties> families(familyCount);
      vkGetPhysicalDeviceQueueFamilyProperties(d, &familyCount, families.data());
      for (std::uint32_t f = 0; f < familyCount; ++f) {
        if ((families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
        // Takes the first family that can do graphics and, when there is a surface, also present
        // to it; one queue serves both. If family 0 draws but cannot present and family 1 does
        // both, the result is 1. A failed query counts as unable to present.
        if (surface != VK_NULL_HANDLE) {
          VkBool32 present = VK_FALSE;
          if (vkGetPhysicalDeviceSurfaceSupportKHR(d, f, surface, &present) != VK_SUCCESS || !present) continue;
        }
        c.usable = true;
        c.graphicsFamily = f;
        break;
      }
    }
    candidates.push_back(std::move(c));
  }
  const int chosen = ChooseAdapter(candidates);
  if (chosen < 0) {
    LogError("vulkan: no Vulkan 1.3 device with a graphics queue");
    return false;
  }
  physicalDevice = devices[static_cast<std::size_t>(chosen)];
  graphicsFamily = candidates[static_cast<std::size_t>(chosen)].graphicsFamily;
  vkGetPhysicalDeviceProperties(physicalDevice, &properties);

  // Driver: its name and version text (Mesa's says its release) beside the
  // packed number, which only the vendor's tools can read.
  {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    p2.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physicalDevice, &p2);
    LogInfo("vulkan: using {} (driver {:X}: {} {}, Vulkan {}.{}.{})", properties.deviceName, properties.driverVersion,
            driver.driverName, driver.driverInfo, VK_API_VERSION_MAJOR(properties.apiVersion),
            VK_API_VERSION_MINOR(properties.apiVersion), VK_API_VERSION_PATCH(properties.apiVersion));
  }
  DxgiDriverVersion dxgi;
  // 0x8086 is Intel's PCI vendor id. On other adapters the system's driver version is not looked
  // up and `dxgi` stays at its not-found default.
  if (properties.vendorID == 0x8086) {
    std::uint64_t luid = 0;
    if (ReadLuid(physicalDevice, luid)) dxgi = FindDxgiDriverVersion(luid);
    LogInfo("vulkan: Intel driver {} (DXGI {})", hv::IntelDriverVersionText(properties.driverVersion),
            dxgi.found ? DxgiText(dxgi) : std::string("has no adapter with this LUID"));
  }
  intelDriverTooOld = IsOldIntelDriver(properties.vendorID, properties.driverVersion, dxgi);
  driverVersionText = dxgi.found ? DxgiText(dxgi) : hv::IntelDriverVersionText(properties.driverVersion);
  // An old driver does not stop creation; the flag and the text stay in the context for whoever
  // informs the player. The packed threshold is 101 * 16384 + 2145 = 1656929, the last two parts
  // of the version with 14 bits for the final one.
  if (intelDriverTooOld) {
    LogWarn("vulkan: Intel driver {} is older than {}: Intel's drivers up to 31.0.101.2135 crash in "
            "vkCmdBeginRendering on the first frame (crash reports from such drivers end inside the driver, not the "
            "game); the player is asked to update the driver",
            driverVersionText, hv::IntelDriverVersionText(kIntelDriverFixed));
  }

  return CreateDeviceAndQueues(surface != VK_NULL_HANDLE);
}

bool Context::CreateDeviceAndQueues(bool hasSurface) {
  const std::vector<VkExtensionProperties> offered = DeviceExtensions(physicalDevice);
  // The self-test needs real buffer addresses, so this wish is read before the features are
  // planned: it asks for bufferDeviceAddress even when ray queries are off.
  const bool selfTestWanted = DecimalPrefixValue(GetEnv("HV_VK_ADDRESS_SELFTEST").c_str()) != 0;

  // Ray-query support decides whether buffer device addresses are needed.
  rayQueriesSupported = QueryRayQuerySupport(physicalDevice, rayQueryMissing);
  // Support is recorded whether or not ray queries are wanted, so the two can be told apart later.
  // Only both together lead to the extensions and features being requested.
  rayQueriesEnabled = rayQueriesWanted && rayQueriesSupported;

  // Features, each checked before it is enabled.
  FeatureOffer offer;
  offer.v12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  offer.v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  {
    VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // One query fills the core, 1.2 and 1.3 records through a temporary chain. The link is cut
    // afterwards so that the offer holds no pointer into itself when it is handed on or copied.
    query.pNext = &offer.v12;
    offer.v12.pNext = &offer.v13;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &query);
    offer.core = query.features;
    offer.v12.pNext = nullptr;
  }
  if (DescriptorIndexingHidden()) {
    LogInfo("vulkan: descriptor indexing hidden from the renderer (HV_VK_NO_DESCRIPTOR_INDEXING)");
    HideDescriptorIndexing(offer);
  }
  FeaturePlan plan = PlanDeviceFeatures(offer, rayQueriesEnabled || selfTestWanted);
  if (!plan.missingRequired.empty()) {
    LogError("vulkan: {} lacks features the game needs: {}", properties.deviceName,
             Join(plan.missingRequired, ", "));
    return false;
  }
  independentBlendSupported = plan.independentBlend;
  depthBoundsSupported = plan.depthBounds;
  storageImageWithoutFormat = plan.storageImageWithoutFormat;
  // These fields keep the plan's verdict and are what the rest of the program goes by.
  // CreateAllocator and RunAddressSelfTest read this one, so it must be set before they run.
  bufferDeviceAddressEnabled = plan.bufferDeviceAddress;
  descriptorIndexing = plan.descriptorIndexing;
  descriptorIndexingMissing = Join(plan.missingIndexing, ", ");

  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.features = plan.core;
  // The finished plan becomes the base of the device's feature chain: features, v12, v13. Hooks
  // and the optional records below are linked into it, and all of these are locals that must live
  // until vkCreateDevice returns.
  features.pNext = &plan.v12;
  plan.v12.pNext = &plan.v13;

  // Queues and extensions.
  std::vector<const char*> extensions;
  if (hasSurface) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // The queue request stores the address of this variable, so it has to stay in scope until the
  // device is created.
  const float priority = 1.0f;
  std::vector<VkDeviceQueueCreateInfo> queues(1);
  queues[0] = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queues[0].queueFamilyIndex = graphicsFamily;
  queues[0].queueCount = 1;
  queues[0].pQueuePriorities = &priority;
  // Hooks come after the plan is chained, so they can see and extend the enabled features, and
  // before the optional extensions, where AppendOnce drops names they have already added. Queue 0
  // of `graphicsFamily` is requested first and is the one fetched later.
  if (contextHooks != nullptr) {
    contextHooks->AddDeviceExtensions(instance, physicalDevice, extensions, features);
    contextHooks->AddQueues(physicalDevice, surface, graphicsFamily, queues);
  }

  // Optional device extensions.
  if (Offered(offered, "VK_KHR_portability_subset")) AppendOnce(extensions, "VK_KHR_portability_subset");
  if (Offered(offered, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) && !MemoryBudgetSwitchedOff()) {
    AppendOnce(extensions, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    memoryBudgetExt = true;
  }
  if (Offered(offered, VK_NV_DEVICE_DIAGNOSTIC_CHECKPOINTS_EXTENSION_NAME)) {
    AppendOnce(extensions, VK_NV_DEVICE_DIAGNOSTIC_CHECKPOINTS_EXTENSION_NAME);
    checkpointsExt = true;
  }
  // HDR metadata is set on a swapchain, so the extension is of no use without a surface.
  if (hasSurface && Offered(offered, VK_EXT_HDR_METADATA_EXTENSION_NAME)) {
    AppendOnce(extensions, VK_EXT_HDR_METADATA_EXTENSION_NAME);
    hdrMetadataExt = true;
  }
  // Declared outside the `if` because the chain keeps its address until vkCreateDevice. The
  // address-binding and ray-query records further down are at function level for the same reason.
  VkPhysicalDeviceFaultFeaturesEXT fault{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT};
  if (Offered(offered, VK_EXT_DEVICE_FAULT_EXTENSION_NAME)) {
    VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    query.pNext = &fault;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &query);
    if (fault.deviceFault) {
      // The record has just served as the query's output. It is started afresh with one bit set,
      // so that other abilities the query reported are not switched on along with it.
      fault = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT};
      fault.deviceFault = VK_TRUE;
      Chain(features, fault);
      AppendOnce(extensions, VK_EXT_DEVICE_FAULT_EXTENSION_NAME);
      deviceFaultExt = true;
    }
  }
  VkPhysicalDeviceAddressBindingReportFeaturesEXT binding{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ADDRESS_BINDING_REPORT_FEATURES_EXT};
  // Offering the extension is not enough; the feature bit is queried as well, because requesting
  // an unsupported feature makes vkCreateDevice fail. The trace is enabled before the device is
  // made, so that bindings from its first moments are recorded.
  if (addressMessenger != VK_NULL_HANDLE && Offered(offered, VK_EXT_DEVICE_ADDRESS_BINDING_REPORT_EXTENSION_NAME)) {
    VkPhysicalDeviceFeatures2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    query.pNext = &binding;
    vkGetPhysicalDeviceFeatures2(physicalDevice, &query);
    if (binding.reportAddressBinding) {
      binding = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ADDRESS_BINDING_REPORT_FEATURES_EXT};
      binding.reportAddressBinding = VK_TRUE;
      Chain(features, binding);
      AppendOnce(extensions, VK_EXT_DEVICE_ADDRESS_BINDING_REPORT_EXTENSION_NAME);
      addressBindingReportExt = true;
      AddressTrace::Instance().SetEnabled(true);
    }
  }
  // Present times ride on an extension the renderer cannot enable itself.
  if (presentTiming) {
    if (hasSurface && Offered(offered, VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME)) {
      AppendOnce(extensions, VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
      displayTimingExt = true;
    } else {
      presentTiming = false;
      LogInfo("vulkan: display timing unavailable: VK_GOOGLE_display_timing missing; presents carry no present time");
    }
  }
  LogInfo("vulkan: diagnostics: memory budget {}, device fault {}, checkpoints {}, address binding report {}",
          memoryBudgetExt, deviceFaultExt, checkpointsExt, addressBindingReportExt);

  // Ray queries.
  VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
  VkPhysicalDeviceRayQueryFeaturesKHR rq{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
  if (rayQueriesEnabled) {
    AppendOnce(extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    AppendOnce(extensions, VK_KHR_RAY_QUERY_EXTENSION_NAME);
    AppendOnce(extensions, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    as.accelerationStructure = VK_TRUE;
    rq.rayQuery = VK_TRUE;
    Chain(features, as);
    Chain(features, rq);
    VkPhysicalDeviceAccelerationStructurePropertiesKHR asProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    p2.pNext = &asProperties;
    vkGetPhysicalDeviceProperties2(physicalDevice, &p2);
    // The floor of 1 keeps the value usable for rounding and division: a reported 128 stays 128, a
    // reported 0 becomes 1.
    scratchAlignment = std::max<std::uint64_t>(asProperties.minAccelerationStructureScratchOffsetAlignment, 1);
    LogInfo("vulkan: ray queries enabled (scratch alignment {})", scratchAlignment);
  } else if (rayQueriesWanted && !rayQueriesSupported) {
    LogInfo("vulkan: ray queries unavailable: {} missing", rayQueryMissing);
  }

  // What the device lacks, said once here so a report shows it.
  if (!memoryBudgetExt && !Offered(offered, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME)) {
    LogInfo("vulkan: memory budget unavailable: VK_EXT_memory_budget missing; budgets are 80% of each heap");
  }
  if (!deviceFaultExt) {
    LogInfo("vulkan: device fault reports unavailable: {} missing",
            Offered(offered, VK_EXT_DEVICE_FAULT_EXTENSION_NAME) ? "deviceFault" : VK_EXT_DEVICE_FAULT_EXTENSION_NAME);
  }
  if (hasSurface && !hdrMetadataExt) {
    LogInfo("vulkan: HDR metadata unavailable: VK_EXT_hdr_metadata missing");
  }
  if (!descriptorIndexing) {
    const VkPhysicalDeviceLimits& l = properties.limits;
    LogInfo("vulkan: descriptor indexing unavailable: {} missing; descriptor arrays are sized from the device "
            "limits ({} sampled images, {} samplers, {} resources per stage) and reached by constant indices",
            descriptorIndexingMissing, l.maxPerStageDescriptorSampledImages, l.maxPerStageDescriptorSamplers,
            l.maxPerStageResources);
  }

  // Device.
  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The core features travel inside the chained features record, so pEnabledFeatures stays null;
  // Vulkan forbids using both.
  deviceInfo.pNext = &features;
  deviceInfo.queueCreateInfoCount = static_cast<std::uint32_t>(queues.size());
  deviceInfo.pQueueCreateInfos = queues.data();
  deviceInfo.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  deviceInfo.ppEnabledExtensionNames = extensions.data();
  // A false return is a failure staged for testing: the driver is not called, `device` stays null,
  // and the owner goes through the same cleanup as after a real one.
  if (!BeginStartStep("device",
                      fmt::format("vkCreateDevice on {}, {} extensions", properties.deviceName, extensions.size()))) {
    EndStartStep("failed (test)");
    LogError("vulkan: vkCreateDevice not called (HV_TEST_START_FAULT)");
    return false;
  }
  const VkResult deviceResult = contextCreator ? contextCreator->CreateDevice(physicalDevice, deviceInfo, device)
                                               : vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device);
  EndStartStep(deviceResult == VK_SUCCESS ? "created" : "failed");
  if (!Check(deviceResult, "vkCreateDevice")) {
    device = VK_NULL_HANDLE;
    return false;
  }
  // Replaces volk's global function pointers with ones fetched for this device, which skips the
  // loader's dispatch. They are shared by the whole process and fit this device only. The
  // checkpoint test below relies on this load having happened.
  volkLoadDevice(device);
  vkGetDeviceQueue(device, graphicsFamily, 0, &queue);
  gCheckpointsUsable.store(vkCmdSetCheckpointNV != nullptr && checkpointsExt, std::memory_order_relaxed);

  // The cache is optional and its failure is not checked here. The allocator comes next because
  // the self-test makes a buffer; the failure switch is set before that, so it is in force from
  // the start.
  CreatePipelineCache();
  if (!CreateAllocator()) return false;

  const std::string allocFail = GetEnv("HV_ALLOC_FAIL");
  if (!allocFail.empty() && !SetAllocationFailureInjection(allocFail)) {
    LogWarn("vulkan: HV_ALLOC_FAIL={} not understood (<n>, <n>+ or a probability)", allocFail);
  }

  if (selfTestWanted) RunAddressSelfTest();

  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // The reset flag lets single command buffers be recorded again, which the reuse of finished ones
  // through `spareCommandBuffers` depends on. The transient flag tells the driver that their
  // contents are short-lived.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = graphicsFamily;
  if (!Check(vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool), "vkCreateCommandPool")) {
    commandPool = VK_NULL_HANDLE;
    return false;
  }
  // Comes last because hooks may use the device, the allocator and the command pool at once. It is
  // not called when creation fails earlier.
  if (contextHooks != nullptr) contextHooks->DeviceCreated(*this);
  return true;
}

void Context::CreatePipelineCache() {
  // Vendor, device, driver version and the driver's cache UUID together tell which cache data
  // belongs to this device. The same identity picks the file path, goes into loading it and is
  // kept for the save at shutdown.
  PipelineCacheIdentity identity;
  identity.vendorId = properties.vendorID;
  identity.deviceId = properties.deviceID;
  identity.driverVersion = properties.driverVersion;
  std::memcpy(identity.uuid, properties.pipelineCacheUUID, sizeof identity.uuid);
  pipelineCacheIdentity = identity;
  const auto start = std::chrono::steady_clock::now();
  const bool withFile = !pipelineCacheFolder.empty();
  std::vector<std::uint8_t> data;
  if (withFile) {
    pipelineCachePath = PipelineCacheFilePath(pipelineCacheFolder, identity);
    std::string status;
    if (LoadPipelineCacheFile(pipelineCachePath, identity, data, status)) {
      LogInfo("vulkan: pipeline cache loaded {} bytes", data.size());
    } else {
      LogInfo("vulkan: pipeline cache cold start ({})", status);
      data.clear();
    }
  }
  VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  info.initialDataSize = data.size();
  info.pInitialData = data.empty() ? nullptr : data.data();
  VkResult result = vkCreatePipelineCache(device, &info, nullptr, &pipelineCache);
  // A driver may refuse data that loaded well from disk. The second attempt starts empty, and
  // clearing `data` also makes the run count as cold. When the first attempt was already empty,
  // repeating it would gain nothing.
  if (result != VK_SUCCESS && !data.empty()) {
    LogWarn("vulkan: cached pipeline data was rejected by the driver ({})", ResultName(result));
    data.clear();
    info.initialDataSize = 0;
    info.pInitialData = nullptr;
    result = vkCreatePipelineCache(device, &info, nullptr, &pipelineCache);
  }
  // Cold means that a cache file was wanted but gave no usable data, because it could not be
  // loaded or the driver refused it. Without a folder the flag stays false, although the cache
  // starts empty then too.
  pipelineCacheCold = withFile && data.empty();
  // Not fatal: Vulkan accepts a null cache when pipelines are created, they just take longer to
  // build. The saver is started only for a cache that exists and has a file to go to.
  if (result != VK_SUCCESS) {
    pipelineCache = VK_NULL_HANDLE;
    LogWarn("vulkan: pipeline cache unavailable ({})", ResultName(result));
  } else {
    RegisterPipelineCache(device, pipelineCache);
    if (withFile) pipelineCacheSaver.Start(device, pipelineCache, pipelineCachePath, identity, data);
  }
  if (withFile) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    LogInfo("vulkan: pipeline cache initialization {} ms", ms);
  }
}

bool Context::CreateAllocator() {
  MemoryAllocatorConfig config;
  config.physicalDevice = physicalDevice;
  config.device = device;
  config.bufferDeviceAddress = bufferDeviceAddressEnabled;
  config.memoryBudget = memoryBudgetExt;
  const long long budgetMb = DecimalPrefixValue(GetEnv("HV_VRAM_BUDGET_MB").c_str());
  if (budgetMb >= 1) {
    // Capped so that the value fits the 32-bit field. The limit is widened to 64 bits before
    // multiplying: 4096 MB is 4294967296 bytes, which 32 bits cannot hold. Only device-local heaps
    // are limited; system memory keeps its full size.
    testVramBudgetMb = static_cast<std::int32_t>(std::min<long long>(budgetMb, INT_MAX));
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
    for (std::uint32_t h = 0; h < memory.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h) {
      if (memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
        config.heapSizeLimit[h] = static_cast<std::uint64_t>(testVramBudgetMb) * 1024 * 1024;
      }
    }
    LogWarn("vulkan: test video memory budget {} MB (HV_VRAM_BUDGET_MB): device local heaps limited",
            testVramBudgetMb);
  }
  allocator = std::make_unique<MemoryAllocator>(config);
  return true;
}

// Describes one address while its buffer is alive and again after its destruction, so the log
// shows whether the trace remembers freed ranges. It runs before the command pool exists and must
// not submit work. A missing feature or a failed buffer just ends the test.
void Context::RunAddressSelfTest() {
  if (!addressBindingReportExt) {
    LogInfo("vulkan: address self-test skipped: the device has no address binding report");
    return;
  }
  if (!bufferDeviceAddressEnabled) {
    LogInfo("vulkan: address self-test skipped: bufferDeviceAddress missing");
    return;
  }
  gpu::AllocationScope scope("address self-test");
  Buffer buffer;
  if (!CreateBuffer(buffer, 1024 * 1024,
                    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, false)) {
    return;
  }
  VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
  info.buffer = buffer.buffer;
  // The offset 0x1234 is 4660 bytes, well inside the 1048576-byte buffer, so the trace has to find
  // the range that contains the address and not merely match its start. The number is kept for the
  // second look, when the buffer can no longer be asked.
  const std::uint64_t probe = vkGetBufferDeviceAddress(device, &info) + 0x1234;
  for (const std::string& line : AddressTrace::Instance().DescribeAddress(probe, 4096)) {
    LogInfo("vulkan: address self-test live {:#x} {}", probe, line);
  }
  DestroyBuffer(buffer);
  for (const std::string& line : AddressTrace::Instance().DescribeAddress(probe, 4096)) {
    LogInfo("vulkan: address self-test destroyed {:#x} {}", probe, line);
  }
}

}  // namespace hv::vk
