// A Vulkan device for tests: Mesa's software rasteriser (lavapipe) with the
// Khronos validation layer on and a debug messenger that records every
// validation error. One device is made per test process, on first use, and
// kept until the test program ends; then it is destroyed, and every object a
// test left on it fails the program.
//
// Test fixtures derive from VulkanTest: SetUp fails the test when no device
// can be made, and TearDown fails it when validation reported an error during
// the test.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <volk.h>

namespace hv::test {

// "llvmpipe (...), Vulkan 1.4.305, driver llvmpipe Mesa 25.0.7 (...)": the
// device, its Vulkan version and its driver's name and version.
std::string DescribeVulkanDevice(VkPhysicalDevice physical);

// Prints once per process, into the test's log, which device and driver
// the test runs on.
void ReportTestDevice(VkPhysicalDevice physical);

class VulkanTestDevice {
 public:
  // The process's test device, or null with the reason in `why`.
  static VulkanTestDevice* Get(std::string* why);


  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t queueFamily = 0;
  VkPhysicalDeviceProperties properties{};
  bool depthBounds = false;  // the depthBounds feature is on

  // Validation errors recorded since the last call.
  std::vector<std::string> TakeValidationErrors();

  // Records `record` into a fresh command buffer, submits it and waits.
  bool Run(const std::function<void(VkCommandBuffer)>& record);

  // A buffer of `size` bytes in host-visible coherent memory, mapped.
  struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
  };
  bool CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out);
  void DestroyHostBuffer(HostBuffer& buffer);

  // Records one validation message (called by the messenger).
  void RecordValidationError(std::string text);

  // Destroys the pool, the device and the instance, and returns the
  // validation errors recorded until the device was gone (the layer names
  // every object left on it there).
  std::vector<std::string> Destroy();

 private:
  VulkanTestDevice() = default;
  bool Create(std::string* why);

  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  VulkanTestDevice* vk = nullptr;
  VkDevice device = VK_NULL_HANDLE;
};

}  // namespace hv::test
