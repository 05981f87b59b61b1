/*
 * Lists the Vulkan physical devices and turns them into log lines and a yes or no about NVIDIA
 * hardware. ListGraphicsAdapters does the work: it finds the loader, creates an instance, loads
 * the instance's functions, has Describe copy the facts of each device into plain values, and
 * destroys the instance. Nothing in the result refers to Vulkan objects, so it stays usable
 * afterwards. The list is not kept: LogGraphicsAdapters and HasNvidiaAdapter each build their own.
 */
#include "display/gpu_adapters.h"

#include <volk.h>

#include <cstring>

#include "core/log.h"

namespace hv {
namespace {

// Instance-level functions of our own short-lived instance, looked up here
// rather than through volk's globals, which belong to the renderer's instance.
struct InstanceFunctions {
  PFN_vkDestroyInstance destroyInstance = nullptr;
  PFN_vkEnumeratePhysicalDevices enumeratePhysicalDevices = nullptr;
  PFN_vkGetPhysicalDeviceProperties getProperties = nullptr;
  // The one entry that may stay null: it is loaded only for a 1.1 instance, and Describe checks it
  // before the call.
  PFN_vkGetPhysicalDeviceProperties2 getProperties2 = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties = nullptr;
};

template <class F>
void Load(VkInstance instance, const char* name, F& out) {
  // The loader answers null for a function it does not know, so the caller has to test the
  // pointers it depends on.
  out = reinterpret_cast<F>(vkGetInstanceProcAddr(instance, name));
}

GraphicsAdapter Describe(const InstanceFunctions& fn, VkPhysicalDevice device, bool instance11) {
  GraphicsAdapter a;
  VkPhysicalDeviceProperties props{};
  fn.getProperties(device, &props);
  // The length is bounded by the array, so a name that fills it without a terminating zero is not
  // read past its end.
  a.name.assign(props.deviceName, strnlen(props.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
  a.vendorId = props.vendorID;
  a.deviceId = props.deviceID;
  a.software = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  a.driverVersion = DriverVersionText(props.vendorID, props.driverVersion);

  // Both sides must offer Vulkan 1.1: a 1.1 instance can still list a device that supports only
  // 1.0, and such a device must not be asked through the 1.1 function.
  if (instance11 && fn.getProperties2 != nullptr && props.apiVersion >= VK_API_VERSION_1_1) {
    VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
    VkPhysicalDeviceProperties2 props2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props2.pNext = &id;
    fn.getProperties2(device, &props2);
    // The LUID bytes mean something only when the driver sets this flag; otherwise both halves
    // stay 0.
    if (id.deviceLUIDValid) {
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      // The LUID is eight raw bytes with the low half first. Copying them avoids reading a byte
      // array through an integer pointer.
      std::memcpy(&low, id.deviceLUID, 4);
      std::memcpy(&high, id.deviceLUID + 4, 4);
      a.luidLow = low;
      a.luidHigh = high;
    }
  }

  if (props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ||
      props.deviceType == VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU) {
    VkPhysicalDeviceMemoryProperties memory{};
    fn.getMemoryProperties(device, &memory);
    for (std::uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
      // Device-local heaps add up: one of 8 GiB and one of 256 MiB give 8448 MB in the log line.
      // Heaps in system memory lack the flag and are left out.
      if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) a.dedicatedBytes += memory.memoryHeaps[i].size;
    }
  }
  return a;
}

}  // namespace

std::string DriverVersionText(const std::array<std::uint16_t, 4>& parts) {
  return fmt::format("{}.{}.{}.{}", parts[0], parts[1], parts[2], parts[3]);
}

std::string IntelDriverVersionText(std::uint32_t driverVersion) {
  // For example, 1656909 is 101 * 16384 + 2125 and gives "31.0.101.2125".
  return fmt::format("31.0.{}.{}", driverVersion >> 14, driverVersion & 0x3FFFu);
}

std::string DriverVersionText(std::uint32_t vendorId, std::uint32_t v) {
  if (vendorId == kVendorNvidia) {
    return fmt::format("{}.{}.{}.{}", (v >> 22) & 0x3ffu, (v >> 14) & 0xffu, (v >> 6) & 0xffu, v & 0x3fu);
  }
  return fmt::format("{}.{}.{}", VK_API_VERSION_MAJOR(v), VK_API_VERSION_MINOR(v), VK_API_VERSION_PATCH(v));
}

bool ListGraphicsAdapters(std::vector<GraphicsAdapter>& out, std::string& reason) {
  out.clear();
  // volkInitialize fills in vkGetInstanceProcAddr, so a pointer already set means the loader is
  // there and is used without a second initialization.
  if (vkGetInstanceProcAddr == nullptr && volkInitialize() != VK_SUCCESS) {
    reason = "no Vulkan loader";
    return false;
  }
  auto createInstance =
      reinterpret_cast<PFN_vkCreateInstance>(vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
  // A Vulkan 1.0 loader lacks this function; the null pointer then leaves loaderVersion at 1.0.
  auto enumerateVersion = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
      vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
  if (createInstance == nullptr) {
    reason = "the Vulkan loader has no vkCreateInstance";
    return false;
  }
  std::uint32_t loaderVersion = VK_API_VERSION_1_0;
  if (enumerateVersion != nullptr && enumerateVersion(&loaderVersion) != VK_SUCCESS) loaderVersion = VK_API_VERSION_1_0;
  const bool instance11 = loaderVersion >= VK_API_VERSION_1_1;

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Halvane adapter list";
  // A 1.0 loader may refuse an instance that asks for a higher version, so 1.1 is requested only
  // where it was reported.
  app.apiVersion = instance11 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  const VkResult created = createInstance(&info, nullptr, &instance);
  if (created != VK_SUCCESS) {
    reason = fmt::format("vkCreateInstance failed ({})", static_cast<int>(created));
    return false;
  }

  InstanceFunctions fn;
  Load(instance, "vkDestroyInstance", fn.destroyInstance);
  Load(instance, "vkEnumeratePhysicalDevices", fn.enumeratePhysicalDevices);
  Load(instance, "vkGetPhysicalDeviceProperties", fn.getProperties);
  Load(instance, "vkGetPhysicalDeviceMemoryProperties", fn.getMemoryProperties);
  if (instance11) Load(instance, "vkGetPhysicalDeviceProperties2", fn.getProperties2);
  // getProperties2 is not tested here because a list without LUIDs is still useful. This return
  // comes before the common clean-up, so it destroys the instance itself.
  if (fn.destroyInstance == nullptr || fn.enumeratePhysicalDevices == nullptr || fn.getProperties == nullptr ||
      fn.getMemoryProperties == nullptr) {
    if (fn.destroyInstance) fn.destroyInstance(instance, nullptr);
    reason = "the Vulkan instance lacks the enumeration functions";
    return false;
  }

  // From here on a failure is recorded instead of returned, so that every path reaches
  // destroyInstance.
  bool ok = true;
  std::uint32_t count = 0;
  VkResult r = fn.enumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices;
  if (r == VK_SUCCESS) {
    devices.resize(count);
    r = fn.enumeratePhysicalDevices(instance, &count, devices.data());
    // VK_INCOMPLETE: a device appeared between the calls; the ones given count.
    if (r == VK_INCOMPLETE) r = VK_SUCCESS;
    // The second call writes back how many handles it filled in; when that is fewer than first
    // counted, the empty ones at the end are dropped.
    devices.resize(count);
  }
  if (r != VK_SUCCESS) {
    reason = fmt::format("vkEnumeratePhysicalDevices failed ({})", static_cast<int>(r));
    ok = false;
  } else {
    // The handles belong to the instance, so the devices must be described before it is destroyed.
    for (VkPhysicalDevice d : devices) out.push_back(Describe(fn, d, instance11));
  }
  fn.destroyInstance(instance, nullptr);
  return ok;
}

std::string AdapterLine(std::size_t index, const GraphicsAdapter& a) {
  // The shift by 20 turns bytes into whole MB, rounded down. The LUID is printed high half first.
  return fmt::format("gpu: adapter {}: {} (vendor {:04x} device {:04x}, {} MB dedicated, LUID {:08x}:{:08x}{}{})",
                     index, EscapeLogText(a.name), a.vendorId, a.deviceId, a.dedicatedBytes >> 20, a.luidHigh,
                     a.luidLow, a.driverVersion.empty() ? std::string() : ", driver " + a.driverVersion,
                     a.software ? ", software" : "");
}

void LogGraphicsAdapters() {
  std::vector<GraphicsAdapter> adapters;
  std::string reason;
  // A successful but empty list is no failure: it gives neither the warning nor an adapter line.
  if (!ListGraphicsAdapters(adapters, reason)) {
    LogWarn("gpu: Vulkan could not list the graphics adapters: {}", reason);
    return;
  }
  for (std::size_t i = 0; i < adapters.size(); ++i) LogLine(kLogInfo, AdapterLine(i, adapters[i]));
}

bool OnlyBasicRenderDriver() { return false; }

bool HasNvidiaHardware(const std::vector<GraphicsAdapter>& adapters) {
  for (const GraphicsAdapter& a : adapters) {
    if (a.vendorId == kVendorNvidia && !a.software) return true;
  }
  return false;
}

bool HasNvidiaAdapter() {
  std::vector<GraphicsAdapter> adapters;
  std::string reason;
  return ListGraphicsAdapters(adapters, reason) && HasNvidiaHardware(adapters);
}

}  // namespace hv
