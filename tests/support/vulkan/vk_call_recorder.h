// A recording layer over a device's entry-point table: code that takes a
// VolkDeviceTable gets Table(), whose entries note each call (and what it
// was asked to make or write) before passing it to the driver, and can fail
// a chosen call with a chosen result instead of making it.
//
// The wrapped entry points are plain functions, so one recorder is current
// per process at a time (the newest; the destructor ends it). Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <volk.h>

namespace hv::test {

class VkCallRecorder {
 public:
  explicit VkCallRecorder(VkDevice device);
  ~VkCallRecorder();
  VkCallRecorder(const VkCallRecorder&) = delete;
  VkCallRecorder& operator=(const VkCallRecorder&) = delete;

  // The table to hand to the code under test.
  const VolkDeviceTable* Table() const { return &wrapped_; }

  // Makes the nth call (from 1, counted from now) of `function` return
  // `result` without reaching the driver; an empty name fails nothing.
  void Fail(std::string function, int nth = 1, VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY);

  // Every call in order, by function name.
  std::vector<std::string> calls;
  // Objects made and not yet destroyed: handle -> function that made it.
  std::map<std::uint64_t, std::string> live;

  struct SetLayout {
    std::vector<VkDescriptorSetLayoutBinding> bindings;  // immutable samplers not kept
    VkDescriptorSetLayoutCreateFlags flags = 0;
    const void* next = nullptr;
  };
  std::vector<SetLayout> setLayouts;
  struct Pool {
    std::uint32_t maxSets = 0;
    VkDescriptorPoolCreateFlags flags = 0;
    std::vector<VkDescriptorPoolSize> sizes;
  };
  std::vector<Pool> pools;
  struct PipelineLayout {
    std::vector<VkDescriptorSetLayout> sets;
    std::vector<VkPushConstantRange> pushRanges;
  };
  std::vector<PipelineLayout> pipelineLayouts;
  std::vector<VkDescriptorSet> allocatedSets;
  // One descriptor write as made: one element per record.
  struct Write {
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::uint32_t binding = 0;
    std::uint32_t element = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize range = 0;
    bool operator==(const Write&) const = default;
  };
  // One entry per vkUpdateDescriptorSets call.
  std::vector<std::vector<Write>> updates;
  std::vector<std::string> computePipelineEntryPoints;

  // Whether this call must fail now (counts it).
  bool ShouldFail(const char* function, VkResult& result);
  const VolkDeviceTable& Real() const { return real_; }

 private:
  VolkDeviceTable real_{};
  VolkDeviceTable wrapped_{};
  std::string failFunction_;
  int failCountdown_ = 0;
  VkResult failResult_ = VK_SUCCESS;
};

}  // namespace hv::test
