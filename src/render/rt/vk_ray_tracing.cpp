#include "render/rt/vk_ray_tracing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/vk/check.h"
#include "gpu/vk/shaders.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"

namespace hv {
namespace {

constexpr VkShaderStageFlags kTraceStages = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
constexpr const char* kSkinShader = "rt_skin.comp";

// The set's bindings: number, type, count, stages.
struct BindingShape {
  std::uint32_t binding;
  VkDescriptorType type;
  std::uint32_t count;
  VkShaderStageFlags stages;
};
constexpr BindingShape kBindings[] = {
    {0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, kTraceStages},
    {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kTraceStages},
    {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT},
    {3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kTraceStages},
    {4, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kTraceStages},
    {5, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kTraceStages},
    {6, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kTraceStages},
    {7, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, kTraceStages},
    {8, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kTraceStages},
    {9, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 15, kTraceStages},
    {10, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2, kTraceStages},
    {11, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kRtPathImagesFirst, kTraceStages},
    {12, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kRtPathImagesSecond, kTraceStages},
    {13, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kTraceStages},
};
constexpr std::uint32_t kFullTierBinding = 8;
constexpr std::uint32_t kLightRemapBinding = 13;

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

gpu::BufferResource ToResource(const hv::vk::Buffer& b) { return gpu::vk::ToResource(b); }

}  // namespace

VkAccelerationStructureInstanceKHR MakeTlasInstance(const RtInstance& r, std::uint32_t customIndex,
                                                    std::uint64_t blasAddress) {
  VkAccelerationStructureInstanceKHR out{};
  // The native transform is row-major 3x4: row i, column j is the matrix's
  // column j, row i.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) out.transform.matrix[row][column] = r.transform[column][row];
  }
  out.instanceCustomIndex = customIndex & 0xFFFFFFu;
  out.mask = r.mask;
  out.instanceShaderBindingTableRecordOffset = 0;
  VkGeometryInstanceFlagsKHR flags = 0;
  if (r.doubleSided != 0) flags |= VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
  if (glm::determinant(glm::mat3(r.transform)) < 0.0f) flags |= VK_GEOMETRY_INSTANCE_TRIANGLE_FLIP_FACING_BIT_KHR;
  flags |= r.nonOpaqueMaterial != 0 || r.nonOpaqueOverride != 0 ? VK_GEOMETRY_INSTANCE_FORCE_NO_OPAQUE_BIT_KHR
                                                                 : VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR;
  out.flags = flags & 0xFFu;
  out.accelerationStructureReference = blasAddress;
  return out;
}

VkAccelerationStructureInstanceKHR MakeEffectsTlasInstance(std::uint32_t customIndex, int mask,
                                                           std::uint64_t blasAddress) {
  VkAccelerationStructureInstanceKHR out{};
  for (int i = 0; i < 3; ++i) out.transform.matrix[i][i] = 1.0f;
  out.instanceCustomIndex = customIndex & 0xFFFFFFu;
  out.mask = static_cast<std::uint32_t>(mask) & 0xFFu;
  out.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR | VK_GEOMETRY_INSTANCE_FORCE_NO_OPAQUE_BIT_KHR;
  out.accelerationStructureReference = blasAddress;
  return out;
}

VkRayTracing::VkRayTracing(const VolkDeviceTable* calls) : givenCalls_(calls), staticBlas_(8) {}

VkRayTracing::~VkRayTracing() = default;

bool VkRayTracing::Init(gpu::Device& device, std::uint64_t sceneSetLayout0, std::uint64_t sceneSetLayout1) {
  auto* vulkan = dynamic_cast<gpu::vk::Device*>(&device);
  if (vulkan == nullptr) {
    LogError("ray tracing: the device is not a Vulkan device");
    return false;
  }
  context_ = &vulkan->Context();
  device_ = context_->device;
  if (givenCalls_ != nullptr) {
    vk_ = givenCalls_;
  } else {
    volkLoadDeviceTable(&ownCalls_, device_);
    vk_ = &ownCalls_;
  }

  VkDescriptorSetLayoutBinding bindings[std::size(kBindings)]{};
  for (std::size_t i = 0; i < std::size(kBindings); ++i) {
    bindings[i].binding = kBindings[i].binding;
    bindings[i].descriptorType = kBindings[i].type;
    bindings[i].descriptorCount = kBindings[i].count;
    bindings[i].stageFlags = kBindings[i].stages;
  }
  VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  layoutInfo.bindingCount = static_cast<std::uint32_t>(std::size(bindings));
  layoutInfo.pBindings = bindings;
  if (!hv::vk::Check(vk_->vkCreateDescriptorSetLayout(device_, &layoutInfo, nullptr, &setLayout_),
                     "ray tracing set layout")) {
    setLayout_ = VK_NULL_HANDLE;
    return false;
  }

  const VkDescriptorPoolSize sizes[] = {
      {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, kRtFrameSlots},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 3 * kRtFrameSlots},
      {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kRtFrameSlots},
      {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 37 * kRtFrameSlots},
  };
  VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  poolInfo.maxSets = kRtFrameSlots;
  poolInfo.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
  poolInfo.pPoolSizes = sizes;
  if (!hv::vk::Check(vk_->vkCreateDescriptorPool(device_, &poolInfo, nullptr, &pool_), "ray tracing descriptor pool")) {
    pool_ = VK_NULL_HANDLE;
    return false;
  }

  for (RtFrameSlot& slot : slots_) {
    if (!InitSlot(slot)) return false;
  }

  const VkDescriptorSetLayout setLayouts[] = {gpu::vk::ToVk<VkDescriptorSetLayout>(sceneSetLayout0),
                                              gpu::vk::ToVk<VkDescriptorSetLayout>(sceneSetLayout1), setLayout_};
  const VkPushConstantRange push{
      VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, 0,
      kRtPushConstantBytes};
  VkPipelineLayoutCreateInfo pipelineLayoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pipelineLayoutInfo.setLayoutCount = static_cast<std::uint32_t>(std::size(setLayouts));
  pipelineLayoutInfo.pSetLayouts = setLayouts;
  pipelineLayoutInfo.pushConstantRangeCount = 1;
  pipelineLayoutInfo.pPushConstantRanges = &push;
  if (!hv::vk::Check(vk_->vkCreatePipelineLayout(device_, &pipelineLayoutInfo, nullptr, &pipelineLayout_),
                     "ray tracing pipeline layout")) {
    pipelineLayout_ = VK_NULL_HANDLE;
    return false;
  }

  if (!CreateSkinningPipeline()) {
    LogError("ray tracing: skinning pipeline failed");
    return false;
  }
  return true;
}

bool VkRayTracing::InitSlot(RtFrameSlot& slot) {
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = pool_;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &setLayout_;
  if (!hv::vk::Check(vk_->vkAllocateDescriptorSets(device_, &allocate, &slot.set), "ray tracing descriptor set")) {
    slot.set = VK_NULL_HANDLE;
    return false;
  }

  gpu::AllocationScope label("ray tracing");
  if (!context_->CreateBuffer(slot.fullTier, kRtFullTierBufferBytes,
                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                              false)) {
    return false;
  }
  const VkDescriptorBufferInfo fullTier{slot.fullTier.buffer, 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = slot.set;
  write.dstBinding = kFullTierBinding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = &fullTier;
  vk_->vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);

  const std::uint64_t remapBytes = kRtLightRemapEntries * sizeof(std::int32_t);
  if (!context_->CreateBuffer(slot.lightRemap, remapBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true)) return false;
  // All bits set: -1 in every entry.
  std::memset(slot.lightRemap.mapped, 0xFF, remapBytes);
  if (context_->allocator != nullptr) context_->allocator->Flush(slot.lightRemap.allocation, 0, VK_WHOLE_SIZE);
  const VkDescriptorBufferInfo remap{slot.lightRemap.buffer, 0, VK_WHOLE_SIZE};
  write.dstBinding = kLightRemapBinding;
  write.pBufferInfo = &remap;
  vk_->vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
  return true;
}

bool VkRayTracing::CreateSkinningPipeline() {
  std::vector<std::uint32_t> words;
  if (!hv::vk::ReadShaderWords(hv::vk::ShaderFolder() / (std::string(kSkinShader) + ".spv"), words) ||
      words.empty()) {
    return false;
  }
  VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  moduleInfo.codeSize = words.size() * sizeof(std::uint32_t);
  moduleInfo.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (!hv::vk::Check(vk_->vkCreateShaderModule(device_, &moduleInfo, nullptr, &module), kSkinShader)) return false;
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  info.layout = pipelineLayout_;
  const VkResult result =
      vk_->vkCreateComputePipelines(device_, context_->pipelineCache, 1, &info, nullptr, &skinPipeline_);
  vk_->vkDestroyShaderModule(device_, module, nullptr);
  if (!hv::vk::Check(result, kSkinShader)) {
    skinPipeline_ = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

void VkRayTracing::DestroyBuffer(hv::vk::Buffer& buffer) {
  if (context_ != nullptr) context_->DestroyBuffer(buffer);
}

void VkRayTracing::DestroySlot(RtFrameSlot& slot) {
  for (VkAccelerationStructureKHR s : slot.frameStructures) vk_->vkDestroyAccelerationStructureKHR(device_, s, nullptr);
  slot.frameStructures.clear();
  if (slot.tlas != VK_NULL_HANDLE) vk_->vkDestroyAccelerationStructureKHR(device_, slot.tlas, nullptr);
  slot.tlas = VK_NULL_HANDLE;
  for (hv::vk::Buffer* b : {&slot.tlasInstances, &slot.instanceData, &slot.tlasStorage, &slot.scratch,
                            &slot.skinnedVertices, &slot.skinnedStorage, &slot.effectVertices, &slot.effectIndices,
                            &slot.effectStorage, &slot.fullTier, &slot.lightRemap}) {
    DestroyBuffer(*b);
  }
  for (hv::vk::Buffer& b : slot.retired) DestroyBuffer(b);
  slot = RtFrameSlot{};
}

void VkRayTracing::Shutdown() {
  if (device_ == VK_NULL_HANDLE) return;
  vk_->vkDeviceWaitIdle(device_);
  for (auto& [mesh, entry] : staticBlas_) {
    for (VkAccelerationStructureKHR s : entry.structures) {
      if (s != VK_NULL_HANDLE) vk_->vkDestroyAccelerationStructureKHR(device_, s, nullptr);
    }
    for (hv::vk::Buffer& b : entry.storage) DestroyBuffer(b);
  }
  staticBlas_.clear();
  for (RtFrameSlot& slot : slots_) DestroySlot(slot);
  if (skinPipeline_ != VK_NULL_HANDLE) vk_->vkDestroyPipeline(device_, skinPipeline_, nullptr);
  if (pipelineLayout_ != VK_NULL_HANDLE) vk_->vkDestroyPipelineLayout(device_, pipelineLayout_, nullptr);
  // The pool frees its sets.
  if (pool_ != VK_NULL_HANDLE) vk_->vkDestroyDescriptorPool(device_, pool_, nullptr);
  if (setLayout_ != VK_NULL_HANDLE) vk_->vkDestroyDescriptorSetLayout(device_, setLayout_, nullptr);
  skinPipeline_ = VK_NULL_HANDLE;
  pipelineLayout_ = VK_NULL_HANDLE;
  pool_ = VK_NULL_HANDLE;
  setLayout_ = VK_NULL_HANDLE;
  device_ = VK_NULL_HANDLE;
}

void VkRayTracing::ForgetMesh(const GpuMesh& mesh) {
  const auto it = staticBlas_.find(&mesh);
  if (it == staticBlas_.end() || device_ == VK_NULL_HANDLE) return;
  vk_->vkDeviceWaitIdle(device_);
  for (VkAccelerationStructureKHR s : it->second.structures) {
    if (s != VK_NULL_HANDLE) vk_->vkDestroyAccelerationStructureKHR(device_, s, nullptr);
  }
  for (hv::vk::Buffer& b : it->second.storage) DestroyBuffer(b);
  staticBlas_.erase(it);
}

bool VkRayTracing::Build(gpu::CommandList& list, std::uint32_t slot, std::span<const RtInstance> instances) {
  (void)list;
  (void)instances;
  if (slot >= kRtFrameSlots) return false;
  slots_[slot].ready = false;
  stats_.instances = 0;
  stats_.skinnedStructures = 0;
  stats_.skinnedVertices = 0;
  stats_.structuresBuilt = 0;
  stats_.effectTriangles = 0;
  return false;
}

void VkRayTracing::SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                                 int mask) {
  effectVertices_.assign(vertices.begin(), vertices.end());
  effectIndices_.assign(indices.begin(), indices.end());
  effectsMask_ = mask;
}

bool VkRayTracing::IsReady(std::uint32_t slot) const { return slot < kRtFrameSlots && slots_[slot].ready; }

bool VkRayTracing::CanTrace(std::uint32_t slot) const {
  if (slot >= kRtFrameSlots) return false;
  return slots_[slot].ready || SteadyNowNs() >= retryTimeNs_;
}

void VkRayTracing::WriteSampledImage(std::uint64_t view, std::uint64_t sampler) {
  if (device_ == VK_NULL_HANDLE) return;
  const VkDescriptorImageInfo image{gpu::vk::ToVk<VkSampler>(sampler), gpu::vk::ToVk<VkImageView>(view),
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  for (const RtFrameSlot& slot : slots_) {
    if (slot.set == VK_NULL_HANDLE) continue;
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = slot.set;
    write.dstBinding = 2;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vk_->vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
  }
}

void VkRayTracing::WriteStorageImages(std::span<const ImageWrite> writes) {
  if (device_ == VK_NULL_HANDLE) return;
  std::vector<VkDescriptorImageInfo> images(writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    images[i] = VkDescriptorImageInfo{VK_NULL_HANDLE, writes[i].view, VK_IMAGE_LAYOUT_GENERAL};
  }
  std::vector<VkWriteDescriptorSet> out(writes.size());
  for (const RtFrameSlot& slot : slots_) {
    if (slot.set == VK_NULL_HANDLE) continue;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      out[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      out[i].dstSet = slot.set;
      out[i].dstBinding = writes[i].binding;
      out[i].dstArrayElement = writes[i].element;
      out[i].descriptorCount = 1;
      out[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
      out[i].pImageInfo = &images[i];
    }
    vk_->vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(out.size()), out.data(), 0, nullptr);
  }
}

void VkRayTracing::WriteOcclusionImages(std::span<const std::uint64_t> views) {
  std::vector<ImageWrite> writes;
  for (std::size_t i = 0; i < std::min<std::size_t>(views.size(), kRtOcclusionImages); ++i) {
    writes.push_back({static_cast<std::uint32_t>(3 + i), 0, gpu::vk::ToVk<VkImageView>(views[i])});
  }
  WriteStorageImages(writes);
}

void VkRayTracing::WriteImages(std::span<const std::uint64_t> views) {
  std::vector<ImageWrite> writes;
  for (std::size_t i = 0; i < std::min<std::size_t>(views.size(), kRtFullTierImages); ++i) {
    const auto k = static_cast<std::uint32_t>(i);
    const ImageWrite w = k < 4 ? ImageWrite{9, k, VK_NULL_HANDLE}
                         : k < 6 ? ImageWrite{10, k - 4, VK_NULL_HANDLE}
                                 : ImageWrite{9, k - 2, VK_NULL_HANDLE};
    writes.push_back({w.binding, w.element, gpu::vk::ToVk<VkImageView>(views[i])});
  }
  WriteStorageImages(writes);
}

void VkRayTracing::WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  std::vector<ImageWrite> writes;
  for (std::uint32_t k = 0; k < kRtPathImagesFirst + kRtPathImagesSecond; ++k) {
    const bool inFirst = k < kRtPathImagesFirst;
    const std::uint32_t index = inFirst ? k : k - kRtPathImagesFirst;
    const std::span<const std::uint64_t> list = inFirst ? first : second;
    if (index >= list.size()) continue;
    writes.push_back({inFirst ? 11u : 12u, index, gpu::vk::ToVk<VkImageView>(list[index])});
  }
  WriteStorageImages(writes);
}

gpu::BufferResource VkRayTracing::LightRemapBuffer(std::uint32_t slot) const {
  return slot < kRtFrameSlots ? ToResource(slots_[slot].lightRemap) : gpu::BufferResource{};
}

std::uint64_t VkRayTracing::PipelineLayout() const { return gpu::vk::FromVk(pipelineLayout_); }

gpu::BufferResource VkRayTracing::FullTierBuffer(std::uint32_t slot) const {
  return slot < kRtFrameSlots ? ToResource(slots_[slot].fullTier) : gpu::BufferResource{};
}

std::uint64_t VkRayTracing::DescriptorSet(std::uint32_t slot) const {
  return slot < kRtFrameSlots ? gpu::vk::FromVk(slots_[slot].set) : 0;
}

const RtStats* VkRayTracing::Stats() const { return &stats_; }

}  // namespace hv
