/*
 * Stands between the code under test and the driver by replacing chosen entries of a copied volk
 * device table. Each replacement notes its call in the current recorder, some also keep the
 * arguments, and then it forwards to the real function. Replacements that return a VkResult first
 * ask whether a planned failure is due, and if so return it without reaching the driver. Handles
 * made successfully stay in the recorder's live map until their destroy call, so what remains
 * there has not been destroyed. The replacements find the recorder through one global pointer, so
 * it must exist for as long as its table is called.
 */
#include "support/vulkan/vk_call_recorder.h"

#include <utility>

namespace hv::test {
namespace {

// Vulkan's function pointers carry no user data, so the replacements reach their recorder through
// this global. The constructor sets it, and the recorder constructed last receives the calls, even
// those made through an earlier one's table.
VkCallRecorder* gCurrent = nullptr;

// Turns handles of different Vulkan types into one integer type, so that a single map can hold
// them all. The cast relies on handles being pointers, as they are on 64-bit platforms.
template <class T>
std::uint64_t Key(T handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// Notes the call; true (with the result to give) when it must fail.
bool Enter(const char* function, VkResult& result) {
  // Noted before the failure check, so a call that is made to fail still appears in the list.
  gCurrent->calls.emplace_back(function);
  return gCurrent->ShouldFail(function, result);
}

// The other create functions follow this pattern: keep the request if it is of interest, note the
// call, fail if planned, forward, and enter the handle as live only on success. The request is
// kept first, so a call that fails is recorded too.
VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorSetLayout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                                         const VkAllocationCallbacks* allocator,
                                                         VkDescriptorSetLayout* out) {
  VkCallRecorder::SetLayout record;
  record.bindings.assign(info->pBindings, info->pBindings + info->bindingCount);
  // The bindings are copied but the sampler arrays they point to belong to the caller and may be
  // gone when a test looks, so the pointer is dropped.
  for (VkDescriptorSetLayoutBinding& b : record.bindings) b.pImmutableSamplers = nullptr;
  record.flags = info->flags;
  record.next = info->pNext;
  gCurrent->setLayouts.push_back(std::move(record));
  VkResult result = VK_SUCCESS;
  // On a planned failure the output handle is left unwritten and nothing becomes live.
  if (Enter("vkCreateDescriptorSetLayout", result)) return result;
  result = gCurrent->Real().vkCreateDescriptorSetLayout(device, info, allocator, out);
  if (result == VK_SUCCESS) gCurrent->live[Key(*out)] = "vkCreateDescriptorSetLayout";
  return result;
}

// Destroy functions return nothing, so they are noted directly and cannot be made to fail.
// Destroying a null handle is legal in Vulkan; it is still noted, and the erase then finds no
// entry.
VKAPI_ATTR void VKAPI_CALL DestroyDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout layout,
                                                      const VkAllocationCallbacks* allocator) {
  gCurrent->calls.emplace_back("vkDestroyDescriptorSetLayout");
  gCurrent->live.erase(Key(layout));
  gCurrent->Real().vkDestroyDescriptorSetLayout(device, layout, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                    const VkAllocationCallbacks* allocator, VkDescriptorPool* out) {
  // The sizes are copied into a vector because the caller's array need only last for this call.
  gCurrent->pools.push_back({info->maxSets, info->flags,
                             std::vector<VkDescriptorPoolSize>(info->pPoolSizes, info->pPoolSizes + info->poolSizeCount)});
  VkResult result = VK_SUCCESS;
  if (Enter("vkCreateDescriptorPool", result)) return result;
  result = gCurrent->Real().vkCreateDescriptorPool(device, info, allocator, out);
  if (result == VK_SUCCESS) gCurrent->live[Key(*out)] = "vkCreateDescriptorPool";
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyDescriptorPool(VkDevice device, VkDescriptorPool pool,
                                                 const VkAllocationCallbacks* allocator) {
  gCurrent->calls.emplace_back("vkDestroyDescriptorPool");
  gCurrent->live.erase(Key(pool));
  gCurrent->Real().vkDestroyDescriptorPool(device, pool, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateDescriptorSets(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                      VkDescriptorSet* out) {
  VkResult result = VK_SUCCESS;
  if (Enter("vkAllocateDescriptorSets", result)) return result;
  result = gCurrent->Real().vkAllocateDescriptorSets(device, info, out);
  if (result == VK_SUCCESS) {
    // Sets are listed apart from the live handles because destroying their pool frees them without
    // a call for each set.
    for (std::uint32_t i = 0; i < info->descriptorSetCount; ++i) gCurrent->allocatedSets.push_back(out[i]);
  }
  return result;
}

// Flattens the writes of one call into one record per descriptor, and keeps one list per call, so
// tests can see how writes were batched. A call with no writes adds an empty list. Descriptor
// copies are forwarded but not recorded.
VKAPI_ATTR void VKAPI_CALL UpdateDescriptorSets(VkDevice device, std::uint32_t writeCount,
                                                const VkWriteDescriptorSet* writes, std::uint32_t copyCount,
                                                const VkCopyDescriptorSet* copies) {
  gCurrent->calls.emplace_back("vkUpdateDescriptorSets");
  std::vector<VkCallRecorder::Write> update;
  for (std::uint32_t w = 0; w < writeCount; ++w) {
    const VkWriteDescriptorSet& x = writes[w];
    for (std::uint32_t e = 0; e < x.descriptorCount; ++e) {
      VkCallRecorder::Write r;
      r.set = x.dstSet;
      r.binding = x.dstBinding;
      // A write that starts at array element 4 with a count of 3 gives records for elements 4, 5
      // and 6, taken from info entries 0, 1 and 2.
      r.element = x.dstArrayElement + e;
      r.type = x.descriptorType;
      // The info arrays are read whenever their pointer is set, whatever the descriptor type, so
      // callers must leave the ones they don't use null.
      if (x.pImageInfo != nullptr) {
        r.view = x.pImageInfo[e].imageView;
        r.sampler = x.pImageInfo[e].sampler;
        r.layout = x.pImageInfo[e].imageLayout;
      }
      if (x.pBufferInfo != nullptr) {
        r.buffer = x.pBufferInfo[e].buffer;
        r.offset = x.pBufferInfo[e].offset;
        r.range = x.pBufferInfo[e].range;
      }
      update.push_back(r);
    }
  }
  gCurrent->updates.push_back(std::move(update));
  gCurrent->Real().vkUpdateDescriptorSets(device, writeCount, writes, copyCount, copies);
}

VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                    const VkAllocationCallbacks* allocator, VkPipelineLayout* out) {
  // Both arrays are copied, so the set layout order and push constant ranges can be checked after
  // the caller's are gone.
  gCurrent->pipelineLayouts.push_back(
      {std::vector<VkDescriptorSetLayout>(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount),
       std::vector<VkPushConstantRange>(info->pPushConstantRanges,
                                        info->pPushConstantRanges + info->pushConstantRangeCount)});
  VkResult result = VK_SUCCESS;
  if (Enter("vkCreatePipelineLayout", result)) return result;
  result = gCurrent->Real().vkCreatePipelineLayout(device, info, allocator, out);
  if (result == VK_SUCCESS) gCurrent->live[Key(*out)] = "vkCreatePipelineLayout";
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipelineLayout(VkDevice device, VkPipelineLayout layout,
                                                 const VkAllocationCallbacks* allocator) {
  gCurrent->calls.emplace_back("vkDestroyPipelineLayout");
  gCurrent->live.erase(Key(layout));
  gCurrent->Real().vkDestroyPipelineLayout(device, layout, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateShaderModule(VkDevice device, const VkShaderModuleCreateInfo* info,
                                                  const VkAllocationCallbacks* allocator, VkShaderModule* out) {
  VkResult result = VK_SUCCESS;
  if (Enter("vkCreateShaderModule", result)) return result;
  result = gCurrent->Real().vkCreateShaderModule(device, info, allocator, out);
  if (result == VK_SUCCESS) gCurrent->live[Key(*out)] = "vkCreateShaderModule";
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyShaderModule(VkDevice device, VkShaderModule module,
                                               const VkAllocationCallbacks* allocator) {
  gCurrent->calls.emplace_back("vkDestroyShaderModule");
  gCurrent->live.erase(Key(module));
  gCurrent->Real().vkDestroyShaderModule(device, module, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateComputePipelines(VkDevice device, VkPipelineCache cache, std::uint32_t count,
                                                      const VkComputePipelineCreateInfo* infos,
                                                      const VkAllocationCallbacks* allocator, VkPipeline* out) {
  // One entry point name is stored per pipeline, not per call, and before the failure check, so
  // names from failed calls are included.
  for (std::uint32_t i = 0; i < count; ++i) gCurrent->computePipelineEntryPoints.emplace_back(infos[i].stage.pName);
  VkResult result = VK_SUCCESS;
  if (Enter("vkCreateComputePipelines", result)) {
    // Vulkan sets the handles of pipelines it could not create to null, and the planned failure
    // does the same, so the caller never sees stale values.
    for (std::uint32_t i = 0; i < count; ++i) out[i] = VK_NULL_HANDLE;
    return result;
  }
  result = gCurrent->Real().vkCreateComputePipelines(device, cache, count, infos, allocator, out);
  // Goes by each handle and not by the result, since a batch can fail in part: if the second of
  // three pipelines fails, the other two may exist and must be destroyed.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (out[i] != VK_NULL_HANDLE) gCurrent->live[Key(out[i])] = "vkCreateComputePipelines";
  }
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice device, VkPipeline pipeline,
                                           const VkAllocationCallbacks* allocator) {
  gCurrent->calls.emplace_back("vkDestroyPipeline");
  gCurrent->live.erase(Key(pipeline));
  gCurrent->Real().vkDestroyPipeline(device, pipeline, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice device) {
  VkResult result = VK_SUCCESS;
  // A planned failure returns at once, without waiting for the device.
  if (Enter("vkDeviceWaitIdle", result)) return result;
  return gCurrent->Real().vkDeviceWaitIdle(device);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateAccelerationStructure(VkDevice device,
                                                           const VkAccelerationStructureCreateInfoKHR* info,
                                                           const VkAllocationCallbacks* allocator,
                                                           VkAccelerationStructureKHR* out) {
  VkResult result = VK_SUCCESS;
  if (Enter("vkCreateAccelerationStructureKHR", result)) return result;
  result = gCurrent->Real().vkCreateAccelerationStructureKHR(device, info, allocator, out);
  if (result == VK_SUCCESS) gCurrent->live[Key(*out)] = "vkCreateAccelerationStructureKHR";
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyAccelerationStructure(VkDevice device, VkAccelerationStructureKHR structure,
                                                        const VkAllocationCallbacks* allocator) {
  gCurrent->calls.emplace_back("vkDestroyAccelerationStructureKHR");
  gCurrent->live.erase(Key(structure));
  gCurrent->Real().vkDestroyAccelerationStructureKHR(device, structure, allocator);
}

}  // namespace

VkCallRecorder::VkCallRecorder(VkDevice device) {
  volkLoadDeviceTable(&real_, device);
  // Starting from a full copy means that functions not replaced below go straight to the driver,
  // unrecorded.
  wrapped_ = real_;
  wrapped_.vkCreateDescriptorSetLayout = CreateDescriptorSetLayout;
  wrapped_.vkDestroyDescriptorSetLayout = DestroyDescriptorSetLayout;
  wrapped_.vkCreateDescriptorPool = CreateDescriptorPool;
  wrapped_.vkDestroyDescriptorPool = DestroyDescriptorPool;
  wrapped_.vkAllocateDescriptorSets = AllocateDescriptorSets;
  wrapped_.vkUpdateDescriptorSets = UpdateDescriptorSets;
  wrapped_.vkCreatePipelineLayout = CreatePipelineLayout;
  wrapped_.vkDestroyPipelineLayout = DestroyPipelineLayout;
  wrapped_.vkCreateShaderModule = CreateShaderModule;
  wrapped_.vkDestroyShaderModule = DestroyShaderModule;
  wrapped_.vkCreateComputePipelines = CreateComputePipelines;
  wrapped_.vkDestroyPipeline = DestroyPipeline;
  wrapped_.vkDeviceWaitIdle = DeviceWaitIdle;
  // The entry is null when the device lacks the extension. Leaving it null keeps that visible to
  // code that tests the pointer, and the replacement never forwards to a null function.
  if (real_.vkCreateAccelerationStructureKHR != nullptr) {
    wrapped_.vkCreateAccelerationStructureKHR = CreateAccelerationStructure;
    wrapped_.vkDestroyAccelerationStructureKHR = DestroyAccelerationStructure;
  }
  gCurrent = this;
}

VkCallRecorder::~VkCallRecorder() {
  // A recorder constructed later may have taken over, and its registration must survive this one's
  // end.
  if (gCurrent == this) gCurrent = nullptr;
}

// Plans one failure, replacing any earlier plan. Counting starts with the next call of that
// function, so 1 fails the very next one, and 0 or less fails none.
void VkCallRecorder::Fail(std::string function, int nth, VkResult result) {
  failFunction_ = std::move(function);
  failCountdown_ = nth;
  failResult_ = result;
}

// Counts down on matching calls and fires once. With a count of 2, the first call lowers it to 1
// and goes through, the second reaches 0 and fails, and later calls find 0 and go through. The
// result is written only when it fires.
bool VkCallRecorder::ShouldFail(const char* function, VkResult& result) {
  // The name must match in full, "vk" prefix and any "KHR" suffix included; calls of other
  // functions leave the countdown alone.
  if (failFunction_.empty() || failFunction_ != function || failCountdown_ <= 0) return false;
  if (--failCountdown_ != 0) return false;
  result = failResult_;
  return true;
}

}  // namespace hv::test
