#include "support/gpu/vulkan_test_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "support/common/test_driver.h"

namespace hv::test {
namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                         VkDebugUtilsMessageTypeFlagsEXT,
                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    static_cast<VulkanTestDevice*>(user)->RecordValidationError(data && data->pMessage ? data->pMessage : "?");
  }
  return VK_FALSE;
}

bool HasLayer(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const auto& l : layers) {
    if (std::string(l.layerName) == name) return true;
  }
  return false;
}

}  // namespace

// The validation layer now and then keeps one small block of its own past
// the device's end (a 48-byte object allocated inside the layer, seen once in
// a ray-traced run). Debian's layer is stripped, so its frames have no names
// and only the library's name tells its blocks apart. That does not hide an
// object of ours: one left on the device when the program ends is named by
// the layer itself when the environment below destroys the device, and fails
// the program. The driver needs no suppression: with the device destroyed at
// the end it leaks nothing.
//
// A support library of a few programs adds lines of its own through
// hv_test_more_leak_suppressions (support/xr: the OpenXR loader's). The
// text is put together without allocating: the leak check asks for it.
extern "C" __attribute__((weak)) const char* hv_test_more_leak_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  static char text[1024] = "leak:libVkLayer_khronos_validation.so\n";
  static bool joined = false;
  if (!joined && hv_test_more_leak_suppressions != nullptr) {
    std::strncat(text, hv_test_more_leak_suppressions(), sizeof text - std::strlen(text) - 1);
  }
  joined = true;
  return text;
}

std::string DescribeVulkanDevice(VkPhysicalDevice physical) {
  VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  properties.pNext = &driver;
  vkGetPhysicalDeviceProperties2(physical, &properties);
  const VkPhysicalDeviceProperties& p = properties.properties;
  // The driver fills its names as terminated strings within their arrays.
  return std::string(p.deviceName) + ", Vulkan " + std::to_string(VK_API_VERSION_MAJOR(p.apiVersion)) + "." +
         std::to_string(VK_API_VERSION_MINOR(p.apiVersion)) + "." + std::to_string(VK_API_VERSION_PATCH(p.apiVersion)) +
         ", driver " + driver.driverName + " " + driver.driverInfo;
}

void ReportTestDevice(VkPhysicalDevice physical) {
  static std::once_flag once;
  std::call_once(once, [physical] {
    const char* icd = std::getenv("VK_ICD_FILENAMES");
    std::printf("vulkan test device: %s (ICD %s)\n", DescribeVulkanDevice(physical).c_str(),
                icd != nullptr ? icd : "of the system");
    std::fflush(stdout);
  });
}

namespace {

// The process's device, made on first use. It lives until the test program
// ends, when the environment below destroys it.
VulkanTestDevice* shared_device = nullptr;
bool device_made = false;
std::string device_reason;

// At the end of the test program the device is destroyed with validation
// still on: a buffer, image or pipeline a test made and never destroyed
// makes the layer report it at vkDestroyDevice, and that report fails the
// program. Destroying it also unloads what the driver holds, so that the
// leak check at exit sees a leaked object's memory as unreachable.
class DeviceEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (shared_device == nullptr) return;
    for (const std::string& e : shared_device->Destroy()) ADD_FAILURE() << "validation at the device's end: " << e;
    delete shared_device;
    shared_device = nullptr;
    device_reason = "the test device was destroyed at the end of the test program";
  }
};

[[maybe_unused]] ::testing::Environment* const kDeviceEnvironment =
    ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

}  // namespace

VulkanTestDevice* VulkanTestDevice::Get(std::string* why) {
  // Tests of threaded code may ask from several threads at once.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (!device_made) {
    device_made = true;
    auto* d = new VulkanTestDevice;
    if (d->Create(&device_reason)) {
      shared_device = d;
    } else {
      d->Destroy();
      delete d;
    }
  }
  if (!shared_device && why) *why = device_reason;
  return shared_device;
}

std::vector<std::string> VulkanTestDevice::Destroy() {
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool_, nullptr);
    pool_ = VK_NULL_HANDLE;
    vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
    queue = VK_NULL_HANDLE;
  }
  // The device's report comes before the messenger goes.
  std::vector<std::string> errors = TakeValidationErrors();
  if (messenger_ != VK_NULL_HANDLE) vkDestroyDebugUtilsMessengerEXT(instance, messenger_, nullptr);
  messenger_ = VK_NULL_HANDLE;
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  instance = VK_NULL_HANDLE;
  physical = VK_NULL_HANDLE;
  return errors;
}

bool VulkanTestDevice::Create(std::string* why) {
  // Pin the tests' software device so results do not depend on the
  // machine's GPU.
  UseTestVulkanDriver();
  if (volkInitialize() != VK_SUCCESS) {
    *why = "no Vulkan loader";
    return false;
  }
  if (!HasLayer("VK_LAYER_KHRONOS_validation")) {
    *why = "the Khronos validation layer is not installed";
    return false;
  }
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "hv tests";
  app.apiVersion = VK_API_VERSION_1_3;
  const char* layers[] = {"VK_LAYER_KHRONOS_validation"};
  const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
  VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  messenger.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
  messenger.pfnUserCallback = OnMessage;
  messenger.pUserData = this;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pNext = &messenger;  // also covers instance creation itself
  info.pApplicationInfo = &app;
  info.enabledLayerCount = 1;
  info.ppEnabledLayerNames = layers;
  info.enabledExtensionCount = 1;
  info.ppEnabledExtensionNames = extensions;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
    *why = "vkCreateInstance failed";
    return false;
  }
  volkLoadInstance(instance);
  if (vkCreateDebugUtilsMessengerEXT(instance, &messenger, nullptr, &messenger_) != VK_SUCCESS) {
    *why = "vkCreateDebugUtilsMessengerEXT failed";
    return false;
  }

  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    if (p.apiVersion >= VK_API_VERSION_1_3) {
      physical = d;
      properties = p;
      break;
    }
  }
  if (physical == VK_NULL_HANDLE) {
    *why = "no Vulkan 1.3 device";
    return false;
  }
  ReportTestDevice(physical);

  std::uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
  std::vector<VkQueueFamilyProperties> props(families);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, props.data());
  bool found = false;
  for (std::uint32_t i = 0; i < families; ++i) {
    if ((props[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) ==
        (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) {
      queueFamily = i;
      found = true;
      break;
    }
  }
  if (!found) {
    *why = "no graphics and compute queue";
    return false;
  }

  VkPhysicalDeviceFeatures supported{};
  vkGetPhysicalDeviceFeatures(physical, &supported);
  VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &features13;
  features.features.depthBounds = supported.depthBounds;
  features.features.independentBlend = supported.independentBlend;
  depthBounds = supported.depthBounds == VK_TRUE;

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queueInfo.queueFamilyIndex = queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo deviceInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  deviceInfo.pNext = &features;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
    *why = "vkCreateDevice failed";
    return false;
  }
  volkLoadDevice(device);
  vkGetDeviceQueue(device, queueFamily, 0, &queue);

  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = queueFamily;
  if (vkCreateCommandPool(device, &poolInfo, nullptr, &pool_) != VK_SUCCESS) {
    *why = "vkCreateCommandPool failed";
    return false;
  }
  return true;
}

void VulkanTestDevice::RecordValidationError(std::string text) {
  std::lock_guard lock(mutex_);
  errors_.push_back(std::move(text));
}

std::vector<std::string> VulkanTestDevice::TakeValidationErrors() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.swap(errors_);
  return out;
}

bool VulkanTestDevice::Run(const std::function<void(VkCommandBuffer)>& record) {
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(device, &alloc, &cmd) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  record(cmd);
  vkEndCommandBuffer(cmd);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  bool ok = vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS;
  ok = vkQueueWaitIdle(queue) == VK_SUCCESS && ok;
  vkFreeCommandBuffers(device, pool_, 1, &cmd);
  return ok;
}

bool VulkanTestDevice::CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out) {
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  if (vkCreateBuffer(device, &info, nullptr, &out.buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, out.buffer, &req);
  VkPhysicalDeviceMemoryProperties mem;
  vkGetPhysicalDeviceMemoryProperties(physical, &mem);
  const VkMemoryPropertyFlags want = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  std::uint32_t type = UINT32_MAX;
  for (std::uint32_t i = 0; i < mem.memoryTypeCount; ++i) {
    if ((req.memoryTypeBits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & want) == want) {
      type = i;
      break;
    }
  }
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  if (type == UINT32_MAX || vkAllocateMemory(device, &alloc, nullptr, &out.memory) != VK_SUCCESS) {
    DestroyHostBuffer(out);
    return false;
  }
  vkBindBufferMemory(device, out.buffer, out.memory, 0);
  vkMapMemory(device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
  return out.mapped != nullptr;
}

void VulkanTestDevice::DestroyHostBuffer(HostBuffer& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer.buffer, nullptr);
  if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(device, buffer.memory, nullptr);
  buffer = HostBuffer{};
}

void VulkanTest::SetUp() {
  std::string why;
  vk = VulkanTestDevice::Get(&why);
  ASSERT_NE(vk, nullptr) << "no Vulkan test device: " << why;
  device = vk->device;
  vk->TakeValidationErrors();
}

void VulkanTest::TearDown() {
  if (vk == nullptr) return;
  vkDeviceWaitIdle(device);
  const std::vector<std::string> errors = vk->TakeValidationErrors();
  for (const std::string& e : errors) ADD_FAILURE() << "validation: " << e;
}

}  // namespace hv::test
