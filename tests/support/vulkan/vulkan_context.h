// Vulkan contexts for tests of the back end: Mesa's lavapipe with the
// Khronos validation layer, and a messenger of the test's own on each
// context's instance that records every validation error.
//
// One context (with its device) is made per test process, on first use, and
// kept until the test program ends; then it is destroyed with validation on,
// and whatever a test left on it fails the program. Tests that need a context made under other
// conditions (environment switches, hooks, a window) make a TestContext.
//
// The messenger is attached after creation: errors during Create itself
// reach the context's own validation callback, which logs them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <volk.h>

#include "gpu/vulkan/context.h"
#include "gpu/vulkan/device.h"

struct SDL_Window;

namespace hv::test {

// Points the Vulkan loader at the tests' lavapipe (unless VK_ICD_FILENAMES
// is set) and turns off Mesa's shader cache, for this process.
void PinLavapipe();

// Records the validation errors of one instance.
class ValidationRecorder {
 public:
  ValidationRecorder() = default;
  ~ValidationRecorder();
  ValidationRecorder(const ValidationRecorder&) = delete;
  ValidationRecorder& operator=(const ValidationRecorder&) = delete;

  // Adds a messenger for errors to the instance (which must have
  // VK_EXT_debug_utils). False when none could be made.
  bool Attach(VkInstance instance);
  // Removes the messenger; must run before the instance is destroyed.
  void Detach();
  // Errors recorded since the last call.
  std::vector<std::string> Take();
  void Record(std::string text);

 private:
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

// A context of a test's own: created with validation by Create, destroyed
// with the object. Making one also makes the shared context (below).
class TestContext {
 public:
  TestContext();
  ~TestContext();
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  // Context::Create with validation on, then the recorder.
  bool Create(SDL_Window* window = nullptr, bool hdr = false);
  // Detaches the recorder and destroys the context (also done by the
  // destructor).
  void Destroy();

  hv::vk::Context context;
  ValidationRecorder recorder;
};

// The budget the driver reports (VK_EXT_memory_budget) over its
// device-local heaps, in bytes.
std::uint64_t DriverDeviceLocalBudget(VkPhysicalDevice physical);

// The process's shared context and device, or null with the reason.
struct SharedVulkan {
  hv::vk::Context context;
  std::unique_ptr<gpu::vk::Device> device;
  ValidationRecorder recorder;
};
SharedVulkan* SharedVulkanContext(std::string* why);

// Fixture on the shared context: SetUp fails the test when there is none;
// TearDown waits for the GPU and fails the test for every validation error
// recorded during it.
class VulkanContextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  SharedVulkan* shared = nullptr;
  hv::vk::Context* ctx = nullptr;
  gpu::vk::Device* device = nullptr;
};

}  // namespace hv::test
