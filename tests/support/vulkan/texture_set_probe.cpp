/*
 * Builds a temporary compute pipeline around the caller's texture set, runs the dispatches in one
 * submission and copies the results to the host. What is made here is destroyed before the return,
 * while the texture set and its layout stay the caller's. A results buffer or pipeline that cannot
 * be made shows up as a failed gtest expectation, not in the return value.
 */
#include "support/vulkan/texture_set_probe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hv::test {
namespace {

constexpr std::uint32_t kStorageBuffer = 7;
constexpr std::uint32_t kStageCompute = 0x20;
constexpr std::uint32_t kBindCompute = 1;

}  // namespace

std::vector<float> ProbeTextureSet(gpu::Device& device, std::uint64_t textureSetLayout, std::uint64_t textureSet,
                                   std::uint32_t textureCapacity, const char* shader, std::uint32_t pushSize,
                                   std::span<const ProbeDispatch> dispatches, std::size_t resultCount) {
  gpu::SetLayoutDesc resultsLayout;
  resultsLayout.bindings = {{0, kStorageBuffer, 1, kStageCompute, 0}};
  const std::uint64_t setLayout = device.CreateSetLayout(resultsLayout);
  gpu::DescriptorPoolDesc poolDesc;
  poolDesc.sizes = {{kStorageBuffer, 1}};
  poolDesc.maxSets = 1;
  const std::uint64_t pool = device.CreateDescriptorPool(poolDesc);
  const std::uint64_t set = device.AllocateSet(pool, setLayout, 0);
  gpu::BufferDesc bufferDesc;
  // A vec4 is 16 bytes, so 3 results take 48 bytes and come back as 12 floats.
  bufferDesc.size = resultCount * 16;
  bufferDesc.usage = 0x20;  // storage
  bufferDesc.readback = true;
  gpu::BufferResource results;
  EXPECT_TRUE(device.CreateBuffer(bufferDesc, results));
  const gpu::DescriptorBufferInfo info{results.handle, 0, results.size};
  gpu::DescriptorWrite write;
  write.set = set;
  write.descriptorType = kStorageBuffer;
  write.buffers = std::span(&info, 1);
  device.UpdateSets(std::span(&write, 1));

  gpu::PipelineLayoutDesc layoutDesc;
  // The position in this list is the set number, so the array given to BindSets must keep the same
  // order.
  layoutDesc.setLayouts = {textureSetLayout, setLayout};
  layoutDesc.pushConstantSize = pushSize;
  layoutDesc.pushConstantStages = kStageCompute;
  const std::uint64_t layout = device.CreatePipelineLayout(layoutDesc);
  gpu::ComputePipelineDesc pipelineDesc;
  pipelineDesc.layout = layout;
  pipelineDesc.shader = shader;
  pipelineDesc.specialization = {{0, textureCapacity}};
  const std::uint64_t pipeline = device.CreateComputePipeline(pipelineDesc);
  EXPECT_NE(pipeline, 0u);

  const std::uint64_t sets[2] = {textureSet, set};
  device.Submit([&](gpu::CommandList& list) {
    list.BindPipeline(kBindCompute, pipeline);
    list.BindSets(kBindCompute, layout, 0, sets);
    // No barrier is recorded between dispatches, so one must not rely on what an earlier one
    // wrote.
    for (const ProbeDispatch& dispatch : dispatches) {
      list.PushConstants(layout, kStageCompute, 0, pushSize, dispatch.push);
      list.Dispatch(dispatch.x, dispatch.y, 1);
    }
    list.MemoryBarrier(0x800, 0x40, 0x4000, 0x2000);  // shader write -> host read
  });
  // Makes the GPU's writes visible through the mapping, so it has to come before the copy.
  device.InvalidateBuffer(results, 0, results.size);
  std::vector<float> values(resultCount * 4);
  // The vector starts as zeros and stays so when nothing is mapped.
  if (results.mapped != nullptr) std::memcpy(values.data(), results.mapped, values.size() * 4);
  device.DestroyPipeline(pipeline);
  device.DestroyPipelineLayout(layout);
  device.DestroyBuffer(results);
  device.DestroyDescriptorPool(pool);
  device.DestroySetLayout(setLayout);
  return values;
}

}  // namespace hv::test
