#include "support/vulkan/vulkan_context.h"

#include <cstdlib>
#include <filesystem>

#include "support/common/log_capture.h"
#include "support/common/test_driver.h"
#include "support/gpu/vulkan_test_device.h"

// The leak suppressions for Mesa's driver live with the test device; taking
// their address links them into every program that makes a test context.
extern "C" const char* __lsan_default_suppressions();

namespace hv::test {
namespace {

__attribute__((used)) const char* (*const kKeepSuppressions)() = &__lsan_default_suppressions;

VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                         VkDebugUtilsMessageTypeFlagsEXT,
                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    static_cast<ValidationRecorder*>(user)->Record(data && data->pMessage ? data->pMessage : "?");
  }
  return VK_FALSE;
}

}  // namespace

void PinLavapipe() { UseTestVulkanDriver(); }

ValidationRecorder::~ValidationRecorder() { Detach(); }

bool ValidationRecorder::Attach(VkInstance instance) {
  Detach();
  if (instance == VK_NULL_HANDLE || vkCreateDebugUtilsMessengerEXT == nullptr) return false;
  VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
  info.pfnUserCallback = OnMessage;
  info.pUserData = this;
  if (vkCreateDebugUtilsMessengerEXT(instance, &info, nullptr, &messenger_) != VK_SUCCESS) {
    messenger_ = VK_NULL_HANDLE;
    return false;
  }
  instance_ = instance;
  return true;
}

void ValidationRecorder::Detach() {
  if (messenger_ != VK_NULL_HANDLE) vkDestroyDebugUtilsMessengerEXT(instance_, messenger_, nullptr);
  messenger_ = VK_NULL_HANDLE;
  instance_ = VK_NULL_HANDLE;
}

std::vector<std::string> ValidationRecorder::Take() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.swap(errors_);
  return out;
}

void ValidationRecorder::Record(std::string text) {
  std::lock_guard lock(mutex_);
  errors_.push_back(std::move(text));
}

TestContext::TestContext() {
  // The shared context keeps the driver loaded after this one is destroyed,
  // so that the driver's own leaks stay attributed to it.
  SharedVulkanContext(nullptr);
}

TestContext::~TestContext() { Destroy(); }

bool TestContext::Create(SDL_Window* window, bool hdr) {
  const bool ok = context.Create(window, true, hdr);
  if (context.instance != VK_NULL_HANDLE) recorder.Attach(context.instance);
  if (context.physicalDevice != VK_NULL_HANDLE) ReportTestDevice(context.physicalDevice);
  return ok;
}

void TestContext::Destroy() {
  recorder.Detach();
  context.Destroy();
}

std::uint64_t DriverDeviceLocalBudget(VkPhysicalDevice physical) {
  VkPhysicalDeviceMemoryBudgetPropertiesEXT driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
  VkPhysicalDeviceMemoryProperties2 memory{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
  memory.pNext = &driver;
  vkGetPhysicalDeviceMemoryProperties2(physical, &memory);
  std::uint64_t budget = 0;
  for (std::uint32_t h = 0; h < memory.memoryProperties.memoryHeapCount; ++h) {
    if (memory.memoryProperties.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) budget += driver.heapBudget[h];
  }
  return budget;
}

namespace {

// The process's shared context, made on first use and destroyed by the
// environment below when the test program ends.
SharedVulkan* shared_context = nullptr;
bool context_made = false;
std::string context_reason;

SharedVulkan* MakeSharedContext() {
  PinLavapipe();
  auto s = std::make_unique<SharedVulkan>();
  if (const std::string missing = TestVulkanIcdMissing();
      !missing.empty() && std::getenv("VK_ICD_FILENAMES") == std::string(TestVulkanIcd())) {
    context_reason = missing;
    return nullptr;
  }
  if (!s->context.Create(nullptr, true, false)) {
    context_reason = "the Vulkan context could not be created (see the log)";
    s->context.Destroy();
    return nullptr;
  }
  if (!s->recorder.Attach(s->context.instance)) {
    context_reason = "no validation messenger";
    s->context.Destroy();
    return nullptr;
  }
  ReportTestDevice(s->context.physicalDevice);
  s->device = std::make_unique<gpu::vk::Device>(s->context);
  return s.release();
}

// At the end of the test program the shared context is destroyed with
// validation on. Buffers and images still made through it, and every object
// the layer finds left on the device, fail the program: a test that leaks a
// Vulkan object is caught here, and the leak check at exit then sees the
// object's memory as unreachable.
class SharedContextEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (shared_context == nullptr) return;
    SharedVulkan& s = *shared_context;
    vkDeviceWaitIdle(s.context.device);
    s.context.RetireDeferred(true);
    s.device.reset();
    for (const std::string& e : s.recorder.Take()) ADD_FAILURE() << "validation: " << e;
    s.recorder.Detach();
    {
      // The context reports what was left through its own messenger and log.
      LogCapture log;
      s.context.Destroy();
      for (const std::string& line : log.Lines("error")) {
        if (line.starts_with("vulkan: ")) ADD_FAILURE() << "at the shared context's end: " << line;
      }
    }
    delete shared_context;
    shared_context = nullptr;
    context_reason = "the shared context was destroyed at the end of the test program";
  }
};

[[maybe_unused]] ::testing::Environment* const kSharedContextEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedContextEnvironment);

}  // namespace

SharedVulkan* SharedVulkanContext(std::string* why) {
  if (!context_made) {
    context_made = true;
    shared_context = MakeSharedContext();
  }
  if (shared_context == nullptr && why != nullptr) *why = context_reason;
  return shared_context;
}

void VulkanContextTest::SetUp() {
  std::string why;
  shared = SharedVulkanContext(&why);
  ASSERT_NE(shared, nullptr) << "no Vulkan test context: " << why;
  ctx = &shared->context;
  device = shared->device.get();
  shared->recorder.Take();
}

void VulkanContextTest::TearDown() {
  if (shared == nullptr) return;
  vkDeviceWaitIdle(ctx->device);
  ctx->RetireDeferred(true);
  for (const std::string& e : shared->recorder.Take()) ADD_FAILURE() << "validation: " << e;
}

}  // namespace hv::test
