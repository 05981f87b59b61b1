// A recording layer over a device's entry-point table: code that takes a
// VolkDeviceTable gets Table(), whose entries note each call (and what it
// was asked to make or write) before passing it to the driver, and can fail
// a chosen call with a chosen result instead of making it.
//
// The wrapped entry points are plain functions, so one recorder is current
// per process at a time (the newest; the destructor ends it). Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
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

  // Acceleration structures as asked for (the handle 0 when the call failed).
  struct Structure {
    VkAccelerationStructureCreateInfoKHR info{};
    VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
  };
  std::vector<Structure> structures;
  // One build-size query and what it answered (after any scripting).
  struct SizeQuery {
    VkAccelerationStructureTypeKHR type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
    std::uint32_t primitives = 0;
    VkAccelerationStructureBuildSizesInfoKHR sizes{};
  };
  std::vector<SizeQuery> sizeQueries;
  // Scratch sizes the next size queries answer instead of the driver's,
  // first first; the driver is asked all the same.
  std::vector<VkDeviceSize> scriptedScratch;
  // One structure build of a vkCmdBuildAccelerationStructuresKHR.
  struct Build {
    VkAccelerationStructureTypeKHR type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    VkBuildAccelerationStructureModeKHR mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_MAX_ENUM_KHR;
    VkAccelerationStructureKHR destination = VK_NULL_HANDLE;
    VkDeviceAddress scratch = 0;
    VkGeometryTypeKHR geometryType = VK_GEOMETRY_TYPE_MAX_ENUM_KHR;
    VkGeometryFlagsKHR geometryFlags = 0;
    VkAccelerationStructureGeometryTrianglesDataKHR triangles{};  // pNext cleared
    VkDeviceAddress instances = 0;
    VkAccelerationStructureBuildRangeInfoKHR range{};
  };
  std::vector<std::vector<Build>> builds;  // one entry per command
  struct Barrier {
    VkPipelineStageFlags2 srcStages = 0;
    VkAccessFlags2 srcAccess = 0;
    VkPipelineStageFlags2 dstStages = 0;
    VkAccessFlags2 dstAccess = 0;
    bool operator==(const Barrier&) const = default;
  };
  std::vector<Barrier> barriers;  // the memory barriers of vkCmdPipelineBarrier2
  struct Push {
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderStageFlags stages = 0;
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Push> pushes;
  std::vector<std::array<std::uint32_t, 3>> dispatches;
  std::vector<std::pair<VkPipelineBindPoint, VkPipeline>> boundPipelines;
  // How many calls of `function` were made.
  std::size_t Count(const std::string& function) const;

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
