/*
 * Builds the acceleration structures that fragment and compute shaders trace rays against, with
 * one set of per-frame objects in each frame slot. Init makes the layouts, descriptor sets and
 * skinning pipeline. Build then turns a list of instances into bottom-level structures, cached per
 * mesh submesh for static ones and remade each frame for skinned ones and effects, and ends with a
 * top-level structure over them. Structures travel between the methods as device addresses, where
 * 0 means that an instance has none and is left out. Running out of memory starts a back-off
 * shared by all slots.
 */
#include "render/rt/vk_ray_tracing.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/vk/check.h"
#include "gpu/vk/shaders.h"
#include "render/scene/gpu_mesh.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/device.h"
#include "gpu/vulkan/handles.h"

namespace hv {
namespace {

// Rays are traced from ordinary fragment and compute shaders, so no ray tracing pipeline stages
// appear here or in the barriers of Build.
constexpr VkShaderStageFlags kTraceStages = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
constexpr const char* kSkinShader = "rt_skin.comp";

// The set's bindings: number, type, count, stages.
struct BindingShape {
  std::uint32_t binding;
  VkDescriptorType type;
  std::uint32_t count;
  VkShaderStageFlags stages;
};
// Init copies this table into the set layout. The pool sizes in Init are written out by hand, so a
// binding added or enlarged here needs its descriptors counted there too. Bindings 0 and 1 are
// filled by Build, 8 and 13 by InitSlot, and the image bindings by the Write methods.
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
// The buffers behind this binding and the next are made once in InitSlot and are not replaced
// until Shutdown, so descriptorsWritten does not cover them.
constexpr std::uint32_t kFullTierBinding = 8;
constexpr std::uint32_t kLightRemapBinding = 13;

constexpr std::int64_t kBackOffNs = 1'000'000'000;
constexpr std::uint64_t kVertexStride = sizeof(RtEffectVertex);  // 88, as hv::Vertex
// Skinned vertices are bare positions: three 32-bit floats, 12 bytes, which matches the R32G32B32
// format set in SetTriangles.
constexpr std::uint64_t kSkinnedStride = 12;
// Used for two things: the start of each pair's vertices, and the start of each structure in the
// shared storage buffer. Vulkan demands a multiple of 256 for the second, so this must not be
// lowered.
constexpr std::uint64_t kSkinnedAlign = 256;
constexpr std::uint32_t kFirstCapacity = 1024;

constexpr VkBufferUsageFlags kStorageUsage =
    VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
// Storage use lets the skinning shader write the vertices, build input lets the structure build
// read them, and the device address is how both of them reach the buffer.
constexpr VkBufferUsageFlags kInputUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                           VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                           VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t alignment) { return RtRoundUp(value, alignment); }

// A submesh's triangles: primitive count = index count / 3 (trailing
// indices ignored), primitive offset = first index x 4. Its vertex offset is
// folded into the vertex address instead of the range's first vertex (the
// same fetch by the API's rules): lavapipe 25 builds nothing visible from a
// range with a first vertex other than 0.
void SetTriangles(RtBuildItem& item, std::uint64_t vertices, std::uint64_t stride, std::uint32_t vertexCount,
                  std::uint64_t indices, VkBuildAccelerationStructureFlagsKHR flags);
// The caller must have checked that baseVertex is below vertexCount, or the subtraction wraps.
// With stride 88, baseVertex 10 and vertexCount 100, the address moves on by 880 bytes and 90
// vertices remain, so maxVertex becomes 89. The indices stay as they are, since they count from
// the base vertex.
void SetSubmesh(RtBuildItem& item, std::uint64_t vertices, std::uint64_t stride, std::uint32_t vertexCount,
                std::uint64_t indices, const SubMesh& range, VkBuildAccelerationStructureFlagsKHR flags) {
  SetTriangles(item, vertices + range.baseVertex * stride, stride, vertexCount - range.baseVertex, indices, flags);
  item.range.primitiveCount = range.indexCount / 3;
  // In bytes, because the indices are 32-bit: firstIndex 36 gives offset 144.
  item.range.primitiveOffset = range.firstIndex * 4;
  item.range.firstVertex = 0;
}

// A triangle geometry over 32-bit indices, opaque.
void SetTriangles(RtBuildItem& item, std::uint64_t vertices, std::uint64_t stride, std::uint32_t vertexCount,
                  std::uint64_t indices, VkBuildAccelerationStructureFlagsKHR flags) {
  // Leaves item.range, the scratch size and the destination structure to the caller.
  // item.info.pGeometries is not set either: items are copied between vectors, so a pointer into
  // the item is valid only once it has reached its final place, and RecordBuilds sets it there.
  item.geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
  item.geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
  VkAccelerationStructureGeometryTrianglesDataKHR& t = item.geometry.geometry.triangles;
  t.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
  t.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
  t.vertexData.deviceAddress = vertices;
  t.vertexStride = stride;
  // The highest index that may be fetched, not a count, so vertexCount must be at least 1.
  t.maxVertex = vertexCount - 1;
  t.indexType = VK_INDEX_TYPE_UINT32;
  t.indexData.deviceAddress = indices;
  item.info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
  item.info.flags = flags;
  item.info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
  item.info.geometryCount = 1;
}

gpu::BufferResource ToResource(const hv::vk::Buffer& b) { return gpu::vk::ToResource(b); }

}  // namespace

// A table passed in is used through its pointer and not copied, so it must outlive this object.
// With null, Init loads a table of its own.
VkRayTracing::VkRayTracing(const VolkDeviceTable* calls) : givenCalls_(calls), staticBlas_(8) {}

VkRayTracing::~VkRayTracing() = default;

// Each step needs the handles of the ones before it: set layout, pool, slot sets, pipeline layout,
// skinning pipeline. A failure returns at once and leaves what was already made in the members.
// Since device_ is set by then, Shutdown can release it.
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

  // Totals over all slots, one set per slot. Each set has three storage buffers (bindings 1, 8 and
  // 13). Its storage images are five single ones (3 to 7), 15 in binding 9 and 2 in binding 10,
  // which makes 22 and leaves 15 of the 37 for the two path arrays of bindings 11 and 12.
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

  // The order fixes the set numbers: the scene's two sets are 0 and 1, and the ray tracing set is
  // 2.
  const VkDescriptorSetLayout setLayouts[] = {gpu::vk::ToVk<VkDescriptorSetLayout>(sceneSetLayout0),
                                              gpu::vk::ToVk<VkDescriptorSetLayout>(sceneSetLayout1), setLayout_};
  // One range shared by three stages. Vulkan wants a push to name all stages of the range it
  // touches, so BuildSkinned passes all three even though its shader is a compute shader.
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

// Makes what a slot keeps for its whole life: its descriptor set and two fixed-size buffers, which
// are bound here once. The other buffers of the slot are made by Build when first needed.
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
  // The same write is reused: set, type and count still hold, and only the binding and the buffer
  // differ.
  write.dstBinding = kLightRemapBinding;
  write.pBufferInfo = &remap;
  vk_->vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
  return true;
}

// The pipeline uses the common pipeline layout but needs no descriptor set, because its buffers
// arrive as addresses in the push constants. An unreadable or empty shader file makes Init fail.
bool VkRayTracing::CreateSkinningPipeline() {
  std::vector<std::uint32_t> words;
  if (!hv::vk::ReadShaderWords(hv::vk::ShaderFolder() / (std::string(kSkinShader) + ".spv"), words) ||
      words.empty()) {
    return false;
  }
  VkShaderModuleCreateInfo moduleInfo{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // Vulkan takes the code size in bytes, not in words.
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
  // A shader module is needed only while the pipeline is being created, so it goes before the
  // result is looked at, and neither outcome leaks it.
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

// Each structure lives inside its storage buffer, so the structure goes first. Entries are reset,
// which also clears their failed mark. The caller must make sure the GPU no longer uses them.
void VkRayTracing::DestroyStatic(RtStaticBlas& entry) {
  for (RtStaticEntry& e : entry.entries) {
    if (e.structure != VK_NULL_HANDLE) vk_->vkDestroyAccelerationStructureKHR(device_, e.structure, nullptr);
    DestroyBuffer(e.storage);
    e = RtStaticEntry{};
  }
}

// Structures go before the buffers that hold them. The descriptor set is merely forgotten here; it
// is released with the pool. The device must be idle.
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
  // A null device_ means that Init got no device or that Shutdown already ran, so a second call
  // does nothing. Other entry points, such as Build and ForgetMesh, test the same member.
  if (device_ == VK_NULL_HANDLE) return;
  vk_->vkDeviceWaitIdle(device_);
  for (auto& [mesh, entry] : staticBlas_) DestroyStatic(entry);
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

// To be called before a mesh goes away. The cache is keyed by the mesh's address, so a later mesh
// placed at the same address would otherwise be given the old one's structures. It waits for the
// whole device, because frames in flight may still trace the structures, and is therefore costly
// when a mesh has an entry; without one it returns at once.
void VkRayTracing::ForgetMesh(const GpuMesh& mesh) {
  const auto it = staticBlas_.find(&mesh);
  if (it == staticBlas_.end() || device_ == VK_NULL_HANDLE) return;
  vk_->vkDeviceWaitIdle(device_);
  DestroyStatic(it->second);
  staticBlas_.erase(it);
  for (RtFrameSlot& slot : slots_) {
    // Otherwise ForgetUnsubmitted could look up a new mesh at the same address and undo a
    // structure that this slot did not make.
    std::erase_if(slot.madeStatic, [&mesh](const auto& made) { return made.first == &mesh; });
  }
}

// Takes back what StaticStructure did for one entry: the totals, the structure and its storage.
// The entry must hold a structure, and no submitted work may use it. The reset entry is made anew
// by the next StaticStructure call that asks for it.
void VkRayTracing::UndoStatic(RtStaticEntry& entry) {
  --stats_.staticStructures;
  stats_.staticTriangles -= entry.triangles;
  stats_.staticBytes -= entry.bytes;
  vk_->vkDestroyAccelerationStructureKHR(device_, entry.structure, nullptr);
  DestroyBuffer(entry.storage);
  entry = RtStaticEntry{};
}

// For a frame whose commands were recorded but will not be submitted. StaticStructure caches a
// structure as soon as its build is queued, so without this call later frames would trace
// structures that were never filled. Skinned and effect structures need nothing here, as the
// slot's next Build destroys them anyway.
void VkRayTracing::ForgetUnsubmitted(std::uint32_t slotIndex) {
  if (slotIndex >= kRtFrameSlots || device_ == VK_NULL_HANDLE) return;
  RtFrameSlot& slot = slots_[slotIndex];
  slot.ready = false;
  // The commands that would have built these never ran; no other recorded
  // work refers to them yet.
  for (const auto& [mesh, submesh] : slot.madeStatic) {
    // Looked up again by mesh and submesh instead of through a kept pointer, as the cache may have
    // changed since Build. Entries already gone are passed over.
    const auto it = staticBlas_.find(mesh);
    if (it == staticBlas_.end() || submesh >= it->second.entries.size()) continue;
    RtStaticEntry& entry = it->second.entries[submesh];
    if (entry.structure != VK_NULL_HANDLE) UndoStatic(entry);
  }
  slot.madeStatic.clear();
}

// Before Init there is no context to ask, so the steady clock stands in.
std::int64_t VkRayTracing::NowNs() const {
  if (context_ != nullptr) return context_->NowNs();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every failure pushes the retry time to one second from now, but only the first of a run is
// logged. A failure at 10.0 s logs and sets 11.0 s; one at 10.4 s moves it to 11.4 s silently; one
// at 12.0 s logs again.
void VkRayTracing::BackOff(const char* what) {
  const std::int64_t now = NowNs();
  const bool episode = now >= retryTimeNs_;
  retryTimeNs_ = now + kBackOffNs;
  if (episode) LogWarn("ray tracing: {} not allocated (out of video memory), tried again in 1 s", what);
}

// The buffer must have been created with shader device address usage, as Vulkan requires for this
// query.
std::uint64_t VkRayTracing::Address(VkBuffer buffer) const {
  VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
  info.buffer = buffer;
  return static_cast<std::uint64_t>(vk_->vkGetBufferDeviceAddress(device_, &info));
}

std::uint64_t VkRayTracing::Address(VkAccelerationStructureKHR structure) const {
  VkAccelerationStructureDeviceAddressInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
  info.accelerationStructure = structure;
  return static_cast<std::uint64_t>(vk_->vkGetAccelerationStructureDeviceAddressKHR(device_, &info));
}

// Makes the buffer at least as large as needed; old contents are not carried over, so callers fill
// it afterwards. The buffers grown this way are reached by device address and are not bound in the
// descriptor set, so replacing one needs no descriptor update. An address taken before the call
// may be stale after it.
bool VkRayTracing::Grow(RtFrameSlot& slot, hv::vk::Buffer& buffer, std::uint64_t needed, VkBufferUsageFlags usage,
                        bool hostVisible) {
  if (buffer.buffer != VK_NULL_HANDLE && buffer.size >= needed) return true;
  // Commands recorded earlier in this Build may still read the old buffer.
  if (buffer.buffer != VK_NULL_HANDLE) slot.retired.push_back(buffer);
  // Emptied first, so that the old handle, now owned by the retired list, is not also held here if
  // the creation fails.
  buffer = hv::vk::Buffer{};
  return context_->CreateBuffer(buffer, RtGrownSize(needed), usage, hostVisible);
}

// Asks how much storage and scratch a build of up to the given number of primitives takes. It
// works on a copy of the info, so the item's own geometry pointer stays unset.
VkAccelerationStructureBuildSizesInfoKHR VkRayTracing::Sizes(const RtBuildItem& item, std::uint32_t primitives) {
  VkAccelerationStructureBuildGeometryInfoKHR info = item.info;
  info.pGeometries = &item.geometry;
  VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
  vk_->vkGetAccelerationStructureBuildSizesKHR(device_, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
                                               &primitives, &sizes);
  return sizes;
}

void VkRayTracing::Barrier(VkCommandBuffer cmd, VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                           VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess) {
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = srcStages;
  barrier.srcAccessMask = srcAccess;
  barrier.dstStageMask = dstStages;
  barrier.dstAccessMask = dstAccess;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vk_->vkCmdPipelineBarrier2(cmd, &dependency);
}

// Returns the address of the submesh's shared structure, creating it and queuing its build on
// first use. A second instance of the same submesh in the same Build finds the structure already
// there and queues nothing. The address can be used at once, but the structure has contents only
// after RecordBuilds has recorded the item and the GPU has run it.
std::uint64_t VkRayTracing::StaticStructure(const GpuMesh& mesh, std::uint32_t submesh,
                                            std::vector<RtBuildItem>& items, std::vector<CreatedStatic>& created) {
  RtStaticBlas& cache = staticBlas_[&mesh];
  if (cache.entries.size() < mesh.submeshes.size()) cache.entries.resize(mesh.submeshes.size());
  if (submesh >= cache.entries.size()) return 0;
  RtStaticEntry& entry = cache.entries[submesh];
  if (entry.structure != VK_NULL_HANDLE) return entry.address;
  // A failed mark is lasting: it stands for geometry that cannot be built or a creation that was
  // refused. Running out of memory does not set it and is tried again after the back-off.
  if (entry.failed) return 0;
  const SubMesh& range = mesh.submeshes[submesh];
  const std::uint64_t vertexCount = mesh.vertexBuffer.size / kVertexStride;
  // Whole vertices only: a buffer of 880 bytes holds 880 / 88 = 10. The tests make sure of at
  // least one triangle, a count that fits 32 bits, and a base vertex inside the buffer, which
  // SetSubmesh relies on.
  if (range.indexCount < 3 || vertexCount == 0 || vertexCount > UINT32_MAX || range.baseVertex >= vertexCount) {
    entry.failed = true;
    return 0;
  }
  // Tested after the cache lookup, so structures already made stay usable during a back-off and
  // only new ones wait.
  if (NowNs() < retryTimeNs_) return 0;

  RtBuildItem item;
  SetSubmesh(item, Address(gpu::vk::ToVk<VkBuffer>(mesh.vertexBuffer.handle)), kVertexStride,
             static_cast<std::uint32_t>(vertexCount), Address(gpu::vk::ToVk<VkBuffer>(mesh.indexBuffer.handle)),
             range, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR);
  const VkAccelerationStructureBuildSizesInfoKHR sizes = Sizes(item, item.range.primitiveCount);
  if (!context_->CreateBuffer(entry.storage, std::max<VkDeviceSize>(sizes.accelerationStructureSize, 1),
                              kStorageUsage, false)) {
    BackOff("a static BLAS");
    return 0;
  }
  VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
  create.buffer = entry.storage.buffer;
  create.size = sizes.accelerationStructureSize;
  create.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
  if (!hv::vk::Check(vk_->vkCreateAccelerationStructureKHR(device_, &create, nullptr, &entry.structure),
                     "vkCreateAccelerationStructureKHR (BLAS)")) {
    entry.structure = VK_NULL_HANDLE;
    DestroyBuffer(entry.storage);
    entry.failed = true;
    return 0;
  }
  entry.address = Address(entry.structure);
  entry.bytes = sizes.accelerationStructureSize;
  entry.triangles = item.range.primitiveCount;
  item.info.dstAccelerationStructure = entry.structure;
  item.scratchBytes = sizes.buildScratchSize;
  items.push_back(item);
  // Keeps a pointer to the entry, which Build uses for undoing if the recording fails. It must be
  // used before anything resizes this mesh's entries.
  created.push_back(CreatedStatic{&mesh, submesh, &entry});
  ++stats_.staticStructures;
  stats_.staticTriangles += item.range.primitiveCount;
  stats_.staticBytes += sizes.accelerationStructureSize;
  return entry.address;
}

// Records the queued builds in batches that share one scratch buffer, then empties the list. On
// failure nothing is recorded and the items stay, so the caller has to clear them and drop their
// structures. Build calls it up to three times with work: for static structures, for skinned ones
// and effects, and for the top level.
bool VkRayTracing::RecordBuilds(VkCommandBuffer cmd, RtFrameSlot& slot, std::vector<RtBuildItem>& items) {
  if (items.empty()) return true;
  std::vector<std::uint64_t> scratch(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) scratch[i] = items[i].scratchBytes;
  const RtScratchPlan plan = PlanRtScratch(scratch, context_->scratchAlignment);
  // The extra alignment bytes make room for rounding the base address up: with alignment 256 and a
  // buffer at 1000, the base becomes 1024, and the whole budget still fits behind it.
  if (!Grow(slot, slot.scratch, plan.budget + plan.alignment, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                                                  VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
            false)) {
    BackOff("the build scratch buffer");
    return false;
  }
  const std::uint64_t base = RoundUp(Address(slot.scratch.buffer), plan.alignment);
  std::vector<VkAccelerationStructureBuildGeometryInfoKHR> infos;
  std::vector<const VkAccelerationStructureBuildRangeInfoKHR*> ranges;
  infos.reserve(items.size());
  ranges.reserve(items.size());
  for (std::size_t first = 0; first < items.size();) {
    std::size_t end = first;
    infos.clear();
    ranges.clear();
    // Consecutive items with the same batch number go into one command. Within it the builds may
    // run at the same time, so each gets its own offset into the scratch buffer.
    while (end < items.size() && plan.batches[end] == plan.batches[first]) {
      RtBuildItem& item = items[end];
      // The info points into its own item, and so does the range pointer below. The items vector
      // must therefore not change between here and the build command.
      item.info.pGeometries = &item.geometry;
      item.info.scratchData.deviceAddress = base + plan.offsets[end];
      infos.push_back(item.info);
      ranges.push_back(&item.range);
      ++end;
    }
    vk_->vkCmdBuildAccelerationStructuresKHR(cmd, static_cast<std::uint32_t>(infos.size()), infos.data(),
                                             ranges.data());
    // Needed after each batch for two reasons: the next batch reuses the same scratch memory, and
    // a later top-level build reads the bottom-level structures written here.
    Barrier(cmd, VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
            VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR, VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
            VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR);
    first = end;
  }
  stats_.structuresBuilt += static_cast<std::uint32_t>(items.size());
  items.clear();
  return true;
}

// Works in two stages. First each distinct pair of mesh and skin is skinned once by a compute
// dispatch into a shared vertex buffer; then each skinned instance gets a structure of its own
// over its submesh's part of those vertices. Instances that cannot be built keep the address 0
// that StaticAddresses gave them. Build ignores the result, so a failure costs the skinned
// instances and not the frame.
bool VkRayTracing::BuildSkinned(VkCommandBuffer cmd, RtFrameSlot& slot, std::span<const RtInstance> instances,
                                std::span<const std::uint32_t> skinned, std::vector<std::uint64_t>& addresses,
                                std::vector<RtBuildItem>& items) {
  if (skinned.empty()) return true;
  struct Pair {
    const GpuMesh* mesh;
    std::int32_t skin;
    std::uint32_t vertexCount;
    std::uint64_t offset;
  };
  std::vector<Pair> pairs;
  std::vector<std::uint32_t> pairOf(skinned.size(), UINT32_MAX);  // per entry of `skinned`
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < skinned.size(); ++k) {
    const RtInstance& r = instances[skinned[k]];
    std::uint32_t p = 0;
    while (p < pairs.size() && !(pairs[p].mesh == r.mesh && pairs[p].skin == r.skin)) ++p;
    if (p == pairs.size()) {
      const std::uint64_t count = r.mesh->vertexBuffer.size / kVertexStride;
      if (count == 0 || count > UINT32_MAX) continue;
      pairs.push_back({r.mesh, r.skin, static_cast<std::uint32_t>(count), total});
      // Offsets are running sums of rounded sizes: 100 vertices take 1200 bytes, rounded up to
      // 1280, so the next pair starts at byte 1280.
      total += RoundUp(count * kSkinnedStride, kSkinnedAlign);
    }
    pairOf[k] = p;
  }
  if (pairs.empty()) return true;
  if (!Grow(slot, slot.skinnedVertices, total, kInputUsage, false)) return false;

  const std::uint64_t skinnedBase = Address(slot.skinnedVertices.buffer);
  vk_->vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, skinPipeline_);
  for (const Pair& p : pairs) {
    const RtSkinPush push{Address(gpu::vk::ToVk<VkBuffer>(p.mesh->vertexBuffer.handle)), skinnedBase + p.offset,
                          p.vertexCount, static_cast<std::uint32_t>(p.skin)};
    vk_->vkCmdPushConstants(cmd, pipelineLayout_,
                            VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, 0,
                            sizeof(push), &push);
    // Rounded up so that the last, partly filled group is dispatched too: with groups of 64, 100
    // vertices would need (100 + 63) / 64 = 2. No barrier is needed between dispatches, as the
    // pairs write to separate ranges.
    vk_->vkCmdDispatch(cmd, (p.vertexCount + kRtSkinGroupSize - 1) / kRtSkinGroupSize, 1, 1);
    stats_.skinnedVertices += p.vertexCount;
  }
  // The builds must not fetch vertices before the shader has written them. Build inputs are read
  // with shader read access, hence the second flag.
  Barrier(cmd, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
          VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
          VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_2_SHADER_READ_BIT);

  struct Planned {
    std::size_t instance;
    RtBuildItem item;
    std::uint64_t size;
    std::uint64_t offset;
  };
  // Planned first and created afterwards: all structures share one storage buffer, whose size is
  // known only after the sizes have been added up, and growing it later would leave earlier
  // structures in the old buffer.
  std::vector<Planned> planned;
  planned.reserve(skinned.size());
  std::uint64_t storage = 0;
  for (std::size_t k = 0; k < skinned.size(); ++k) {
    if (pairOf[k] == UINT32_MAX) continue;
    const std::size_t i = skinned[k];
    const RtInstance& r = instances[i];
    if (r.submesh >= r.mesh->submeshes.size()) continue;
    const SubMesh& range = r.mesh->submeshes[r.submesh];
    const Pair& p = pairs[pairOf[k]];
    if (range.indexCount < 3 || range.baseVertex >= p.vertexCount) continue;
    Planned plan{i, {}, 0, 0};
    SetSubmesh(plan.item, skinnedBase + p.offset, kSkinnedStride, p.vertexCount,
               Address(gpu::vk::ToVk<VkBuffer>(r.mesh->indexBuffer.handle)), range,
               VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR);
    const VkAccelerationStructureBuildSizesInfoKHR sizes = Sizes(plan.item, plan.item.range.primitiveCount);
    plan.size = sizes.accelerationStructureSize;
    plan.item.scratchBytes = sizes.buildScratchSize;
    plan.offset = storage;
    // A structure of 1000 bytes takes up 1024, so the next one starts on a multiple of 256.
    storage += RoundUp(plan.size, kSkinnedAlign);
    planned.push_back(plan);
  }
  if (planned.empty()) return true;
  if (!Grow(slot, slot.skinnedStorage, storage, kStorageUsage, false)) return false;
  for (Planned& plan : planned) {
    VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    create.buffer = slot.skinnedStorage.buffer;
    create.offset = plan.offset;
    create.size = plan.size;
    create.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
    if (!hv::vk::Check(vk_->vkCreateAccelerationStructureKHR(device_, &create, nullptr, &structure),
                       "vkCreateAccelerationStructureKHR (skinned)")) {
      // Only this instance is left out, with its address still 0 and no build queued; the others
      // go on.
      continue;
    }
    // Handed to the slot, which destroys it at its next Build.
    slot.frameStructures.push_back(structure);
    addresses[plan.instance] = Address(structure);
    plan.item.info.dstAccelerationStructure = structure;
    items.push_back(plan.item);
    ++stats_.skinnedStructures;
  }
  return true;
}

// Queues one structure over the triangles last given to SetFrameLists and returns its address, or
// 0 if there is nothing to build or a step fails. The build itself is recorded by the next
// RecordBuilds, so the address must be dropped if that call fails.
std::uint64_t VkRayTracing::BuildEffects(RtFrameSlot& slot, std::vector<RtBuildItem>& items) {
  // Leftover indices are not counted: 8 indices make 2 triangles.
  const auto triangles = static_cast<std::uint32_t>(std::min<std::size_t>(effectIndices_.size() / 3, UINT32_MAX));
  if (triangles == 0 || effectVertices_.empty() || effectVertices_.size() > UINT32_MAX) return 0;
  const std::uint64_t vertexBytes = effectVertices_.size() * kVertexStride;
  const std::uint64_t indexBytes = effectIndices_.size() * sizeof(std::uint32_t);
  if (!Grow(slot, slot.effectVertices, vertexBytes, kInputUsage, true) ||
      !Grow(slot, slot.effectIndices, indexBytes, kInputUsage, true)) {
    return 0;
  }
  // Writing over the mapped buffers relies on the slot's previous frame being finished. No barrier
  // follows, because host writes made before the submission are visible to its commands.
  std::memcpy(slot.effectVertices.mapped, effectVertices_.data(), vertexBytes);
  std::memcpy(slot.effectIndices.mapped, effectIndices_.data(), indexBytes);
  if (context_->allocator != nullptr) {
    context_->allocator->Flush(slot.effectVertices.allocation, 0, VK_WHOLE_SIZE);
    context_->allocator->Flush(slot.effectIndices.allocation, 0, VK_WHOLE_SIZE);
  }
  RtBuildItem item;
  SetTriangles(item, Address(slot.effectVertices.buffer), kVertexStride,
               static_cast<std::uint32_t>(effectVertices_.size()), Address(slot.effectIndices.buffer),
               VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR);
  item.range.primitiveCount = triangles;
  const VkAccelerationStructureBuildSizesInfoKHR sizes = Sizes(item, triangles);
  // The structure that lived in this storage last time was destroyed at the start of Build, so the
  // storage can be reused.
  if (!Grow(slot, slot.effectStorage, sizes.accelerationStructureSize, kStorageUsage, false)) return 0;
  VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
  create.buffer = slot.effectStorage.buffer;
  create.size = sizes.accelerationStructureSize;
  create.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
  VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
  if (!hv::vk::Check(vk_->vkCreateAccelerationStructureKHR(device_, &create, nullptr, &structure),
                     "vkCreateAccelerationStructureKHR (effects)")) {
    return 0;
  }
  slot.frameStructures.push_back(structure);
  item.info.dstAccelerationStructure = structure;
  item.scratchBytes = sizes.buildScratchSize;
  items.push_back(item);
  stats_.effectTriangles = triangles;
  return Address(structure);
}

// Fills addresses_ with one entry per instance, in the same order, and lists the skinned instances
// in skinned_. A skin of -1 marks a static instance. Null meshes get 0 and go no further; skinned
// instances get 0 until BuildSkinned sets their address.
void VkRayTracing::StaticAddresses(std::span<const RtInstance> instances) {
  // Every element of addresses_ is written below.
  addresses_.resize(instances.size());
  skinned_.clear();
  std::uint64_t* addresses = addresses_.data();
  // Instances of one mesh usually follow each other: its cache entry is
  // looked up once per run of them. The run's entries are held in locals:
  // the stores into addresses_ could otherwise alias them.
  const GpuMesh* runMesh = nullptr;
  const RtStaticEntry* runEntries = nullptr;
  std::size_t runCount = 0;
  for (std::size_t i = 0, n = instances.size(); i < n; ++i) {
    const RtInstance& r = instances[i];
    if (r.mesh == nullptr || r.skin != -1) {
      addresses[i] = 0;
      if (r.mesh != nullptr) skinned_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    if (r.mesh != runMesh) {
      const auto found = staticBlas_.find(r.mesh);
      // This lookup does not insert, so a mesh not seen before gives a count of 0 and falls
      // through to StaticStructure.
      runEntries = found == staticBlas_.end() ? nullptr : found->second.entries.data();
      runCount = found == staticBlas_.end() ? 0 : found->second.entries.size();
      runMesh = r.mesh;
    }
    if (r.submesh < runCount && runEntries[r.submesh].structure != VK_NULL_HANDLE) {
      addresses[i] = runEntries[r.submesh].address;
      continue;
    }
    addresses[i] = StaticStructure(*r.mesh, r.submesh, items_, created_);
    runMesh = nullptr;  // the slow path may have inserted the mesh or grown its entries
  }
}

// Writes the kept instances one after another to two parallel arrays, so that the custom index in
// a top-level record also finds the shading data. If the second of three instances has address 0,
// the first gets index 0 and the third index 1. Both outputs need room for all instances. Returns
// the number written.
std::uint32_t VkRayTracing::WriteInstances(std::span<const RtInstance> instances, const std::uint64_t* blas,
                                           VkAccelerationStructureInstanceKHR* tlasOut, RtInstanceData* dataOut) const {
  // A function of its own, its few values in registers; the stores into the
  // mapped buffers could alias members, which are read once here instead.
  std::uint32_t written = 0;
  const GpuMesh* lastMesh = nullptr;
  const SubMesh* lastRanges = nullptr;
  std::uint64_t lastVertices = 0;
  std::uint64_t lastIndices = 0;
  for (const RtInstance& r : instances) {
    const std::uint64_t address = *blas++;
    // A null mesh has address 0, so the mesh can be read below without a test of its own. An
    // instance with mask 0 could not be hit by any ray.
    if (address == 0 || r.mask == 0) continue;
    if (r.mesh != lastMesh) {
      lastMesh = r.mesh;
      lastRanges = r.mesh->submeshes.data();
      lastVertices = Address(gpu::vk::ToVk<VkBuffer>(r.mesh->vertexBuffer.handle));
      lastIndices = Address(gpu::vk::ToVk<VkBuffer>(r.mesh->indexBuffer.handle));
    }
    const SubMesh& range = lastRanges[r.submesh];
    dataOut[written] = MakeRtInstanceData(r, lastVertices, lastIndices, range.firstIndex, range.baseVertex);
    WriteTlasInstance(tlasOut + written, r, written, address);
    ++written;
  }
  return written;
}

// Records the whole structure update for one slot. The caller must have waited for the slot's
// previous frame, since its structures and buffers are destroyed or overwritten here. Losing
// static, skinned or effect structures merely shrinks the scene; false is returned when the slot,
// device or list is unsuitable, or when the top level cannot be made.
bool VkRayTracing::Build(gpu::CommandList& list, std::uint32_t slotIndex, std::span<const RtInstance> instances) {
  // The list type is tested before the cast below, which is unchecked.
  if (slotIndex >= kRtFrameSlots || device_ == VK_NULL_HANDLE || list.IsD3D12()) return false;
  const VkCommandBuffer cmd = static_cast<gpu::vk::CommandList&>(list).Native();
  gpu::AllocationScope label("ray tracing");
  RtFrameSlot& slot = slots_[slotIndex];
  // Cleared first, so that each early return leaves the slot marked as not traceable.
  slot.ready = false;

  // The slot's previous frame has finished: its per-frame structures and
  // replaced buffers can go.
  for (VkAccelerationStructureKHR s : slot.frameStructures) vk_->vkDestroyAccelerationStructureKHR(device_, s, nullptr);
  slot.frameStructures.clear();
  for (hv::vk::Buffer& b : slot.retired) DestroyBuffer(b);
  slot.retired.clear();
  stats_.structuresBuilt = 0;
  list.BeginLabel("ray tracing structures");

  // Static instances: their shared structures, made once; the skinned ones
  // are noted for the skinning pass.
  items_.clear();
  created_.clear();
  slot.madeStatic.clear();
  StaticAddresses(instances);
  // The static builds go in separately, before the skinned ones and effects are queued, so a
  // failure in the later group does not cost the static structures.
  if (!RecordBuilds(cmd, slot, items_)) {
    // Undo this Build's new structures: they are made again on a later frame.
    for (const CreatedStatic& made : created_) UndoStatic(*made.entry);
    items_.clear();
    for (std::size_t i = 0; i < instances.size(); ++i) {
      if (addresses_[i] == 0) continue;
      // At this point an address other than 0 belongs to a static instance, so its mesh is set and
      // its entry exists. Instances whose structures were built in earlier frames keep their
      // addresses.
      const RtStaticEntry& entry = staticBlas_[instances[i].mesh].entries[instances[i].submesh];
      if (entry.structure == VK_NULL_HANDLE) addresses_[i] = 0;
    }
  } else {
    // Which entries this frame builds, in case the frame never goes in.
    for (const CreatedStatic& made : created_) slot.madeStatic.emplace_back(made.mesh, made.submesh);
  }

  // Skinned instances: one skinning per (mesh, skin), one structure each.
  stats_.skinnedStructures = 0;
  stats_.skinnedVertices = 0;
  BuildSkinned(cmd, slot, instances, skinned_, addresses_, items_);

  // The effects soup.
  stats_.effectTriangles = 0;
  std::uint64_t effectsAddress = BuildEffects(slot, items_);
  // When this fails, the skinned instances and effects drop out, and the top level is still built
  // over the static ones. The structures created for them stay in frameStructures and are
  // destroyed by the slot's next Build.
  if (!RecordBuilds(cmd, slot, items_)) {
    for (const std::uint32_t i : skinned_) addresses_[i] = 0;
    effectsAddress = 0;
    stats_.effectTriangles = 0;
    items_.clear();
  }

  // Instance buffers, doubled from 1024 when too small.
  const std::size_t needed = instances.size() + (effectsAddress != 0 ? 1 : 0);
  if (slot.tlasInstances.buffer == VK_NULL_HANDLE || slot.instanceCapacity < needed) {
    // 3000 records go 1024, 2048, 4096. With no instances at all the buffers are still made, so
    // the top-level structure exists and is empty.
    std::uint64_t capacity = kFirstCapacity;
    while (capacity < needed) capacity *= 2;
    hv::vk::Buffer records;
    hv::vk::Buffer data;
    // A custom index has 24 bits. Doubling reaches 2^23 = 8388608, which passes, and then 2^24 =
    // 16777216, which is one above the limit and is refused. Both buffers are made before either
    // replaces an old one, so a failure leaves the slot with its matching old pair.
    if (capacity > 0xFFFFFFu ||
        !context_->CreateBuffer(records, capacity * sizeof(VkAccelerationStructureInstanceKHR),
                                VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                    VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                true) ||
        !context_->CreateBuffer(data, capacity * sizeof(RtInstanceData), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true)) {
      DestroyBuffer(records);
      DestroyBuffer(data);
      BackOff("the TLAS instance buffers");
      list.EndLabel();
      return false;
    }
    if (slot.tlasInstances.buffer != VK_NULL_HANDLE) slot.retired.push_back(slot.tlasInstances);
    if (slot.instanceData.buffer != VK_NULL_HANDLE) slot.retired.push_back(slot.instanceData);
    slot.tlasInstances = records;
    slot.instanceData = data;
    slot.instanceCapacity = static_cast<std::uint32_t>(capacity);
    // Binding 1 still names the old buffer. If a later step fails, the flag stays false and the
    // next Build that gets that far writes the descriptors.
    slot.descriptorsWritten = false;
  }

  // The instances and their records, custom indices dense.
  auto* tlasOut = static_cast<VkAccelerationStructureInstanceKHR*>(slot.tlasInstances.mapped);
  auto* dataOut = static_cast<RtInstanceData*>(slot.instanceData.mapped);
  std::uint32_t written = WriteInstances(instances, addresses_.data(), tlasOut, dataOut);
  if (effectsAddress != 0) {
    // Its index follows on from the last instance, so records and shading data stay parallel.
    tlasOut[written] = MakeEffectsTlasInstance(written, effectsMask_, effectsAddress);
    dataOut[written] = MakeRtEffectsData(Address(slot.effectVertices.buffer), Address(slot.effectIndices.buffer));
    ++written;
  }
  if (context_->allocator != nullptr) {
    context_->allocator->Flush(slot.tlasInstances.allocation, 0, VK_WHOLE_SIZE);
    context_->allocator->Flush(slot.instanceData.allocation, 0, VK_WHOLE_SIZE);
  }
  stats_.instances = written;

  // The top-level structure, sized for the capacity.
  RtBuildItem top;
  top.geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
  top.geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
  top.geometry.geometry.instances.arrayOfPointers = VK_FALSE;
  top.geometry.geometry.instances.data.deviceAddress = Address(slot.tlasInstances.buffer);
  top.info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
  top.info.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
  top.info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
  top.info.geometryCount = 1;
  // Sized for the capacity and not for the current count, so the structure is remade when the
  // capacity grows and not each time the number of instances changes.
  if (slot.tlas == VK_NULL_HANDLE || slot.tlasCapacity < slot.instanceCapacity) {
    const VkAccelerationStructureBuildSizesInfoKHR sizes = Sizes(top, slot.instanceCapacity);
    hv::vk::Buffer storage;
    if (!context_->CreateBuffer(storage, std::max<VkDeviceSize>(sizes.accelerationStructureSize, 1), kStorageUsage,
                                false)) {
      BackOff("the TLAS");
      list.EndLabel();
      return false;
    }
    VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    create.buffer = storage.buffer;
    create.size = sizes.accelerationStructureSize;
    create.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
    if (!hv::vk::Check(vk_->vkCreateAccelerationStructureKHR(device_, &create, nullptr, &tlas),
                       "vkCreateAccelerationStructureKHR (TLAS)")) {
      DestroyBuffer(storage);
      list.EndLabel();
      return false;
    }
    // The old handle can go at once because the slot's previous frame is over. The new one is
    // already created by now, so a failure above keeps the old structure.
    if (slot.tlas != VK_NULL_HANDLE) vk_->vkDestroyAccelerationStructureKHR(device_, slot.tlas, nullptr);
    if (slot.tlasStorage.buffer != VK_NULL_HANDLE) slot.retired.push_back(slot.tlasStorage);
    slot.tlas = tlas;
    slot.tlasStorage = storage;
    slot.tlasCapacity = slot.instanceCapacity;
    slot.descriptorsWritten = false;
  }
  // Asked again with the real count, because the scratch needed for this build may be less than
  // for the full capacity.
  const VkAccelerationStructureBuildSizesInfoKHR sizes = Sizes(top, written);
  top.info.dstAccelerationStructure = slot.tlas;
  top.range.primitiveCount = written;
  top.scratchBytes = sizes.buildScratchSize;
  items_.push_back(top);
  if (!RecordBuilds(cmd, slot, items_)) {
    items_.clear();
    list.EndLabel();
    return false;
  }
  // Tracing in fragment or compute shaders later in the same submission must wait until the
  // top-level build is done.
  Barrier(cmd, VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
          VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR,
          VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
          VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR);

  // Skipped in most frames that reuse the same structure and buffer: rebuilding in place keeps
  // their handles valid in the set. The set may be changed here because the slot's previous frame
  // is over.
  if (!slot.descriptorsWritten) {
    VkWriteDescriptorSetAccelerationStructureKHR structure{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structure.accelerationStructureCount = 1;
    structure.pAccelerationStructures = &slot.tlas;
    const VkDescriptorBufferInfo data{slot.instanceData.buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet writes[2]{{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET},
                                   {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
    writes[0].pNext = &structure;
    writes[0].dstSet = slot.set;
    writes[0].dstBinding = 0;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    writes[1].dstSet = slot.set;
    writes[1].dstBinding = 1;
    writes[1].descriptorCount = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[1].pBufferInfo = &data;
    vk_->vkUpdateDescriptorSets(device_, 2, writes, 0, nullptr);
    slot.descriptorsWritten = true;
  }
  slot.ready = true;
  list.EndLabel();
  return true;
}

// Copies both lists, so the caller's memory may go afterwards. They stay in force for each Build
// until the next call, and empty lists switch the effects off. Call it before Build for the lists
// to count in that frame.
void VkRayTracing::SetFrameLists(std::span<const RtEffectVertex> vertices, std::span<const std::uint32_t> indices,
                                 int mask) {
  effectVertices_.assign(vertices.begin(), vertices.end());
  effectIndices_.assign(indices.begin(), indices.end());
  effectsMask_ = mask;
}

bool VkRayTracing::IsReady(std::uint32_t slot) const { return slot < kRtFrameSlots && slots_[slot].ready; }

// True when the slot has a finished Build, or when the back-off is over and a new Build is worth
// trying. So true does not promise that there is a structure to trace; IsReady tells that.
bool VkRayTracing::CanTrace(std::uint32_t slot) const {
  if (slot >= kRtFrameSlots) return false;
  return slots_[slot].ready || NowNs() >= retryTimeNs_;
}

// Writes the image to the sets of all slots at once. The layout has no update-after-bind flag, so
// no submitted frame may still be using any of these sets; WriteStorageImages has the same
// condition.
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
  // Filled completely before any pointer into it is taken, and shared by the writes of all slots.
  std::vector<VkDescriptorImageInfo> images(writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    // Storage images are accessed in the general layout and have no sampler. The caller has to
    // bring the images into that layout.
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
    // Each view has a binding of its own: view 0 goes to binding 3, view 2 to binding 5. Views
    // beyond the limit are ignored.
    writes.push_back({static_cast<std::uint32_t>(3 + i), 0, gpu::vk::ToVk<VkImageView>(views[i])});
  }
  WriteStorageImages(writes);
}

void VkRayTracing::WriteImages(std::span<const std::uint64_t> views) {
  std::vector<ImageWrite> writes;
  for (std::size_t i = 0; i < std::min<std::size_t>(views.size(), kRtFullTierImages); ++i) {
    const auto k = static_cast<std::uint32_t>(i);
    // Views 0 to 3 go to binding 9, elements 0 to 3; views 4 and 5 to binding 10, elements 0 and
    // 1; from view 6 on, binding 9 continues at element 4. View 16 would land on element 14, the
    // last one that binding 9 has.
    const ImageWrite w = k < 4 ? ImageWrite{9, k, VK_NULL_HANDLE}
                         : k < 6 ? ImageWrite{10, k - 4, VK_NULL_HANDLE}
                                 : ImageWrite{9, k - 2, VK_NULL_HANDLE};
    writes.push_back({w.binding, w.element, gpu::vk::ToVk<VkImageView>(views[i])});
  }
  WriteStorageImages(writes);
}

void VkRayTracing::WritePathImages(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  std::vector<ImageWrite> writes;
  // Counts through both lists as one: the first fills binding 11, and the second starts again at
  // element 0 of binding 12. Where a list is shorter than its array, the remaining elements keep
  // what they had.
  for (std::uint32_t k = 0; k < kRtPathImagesFirst + kRtPathImagesSecond; ++k) {
    const bool inFirst = k < kRtPathImagesFirst;
    const std::uint32_t index = inFirst ? k : k - kRtPathImagesFirst;
    const std::span<const std::uint64_t> list = inFirst ? first : second;
    if (index >= list.size()) continue;
    writes.push_back({inFirst ? 11u : 12u, index, gpu::vk::ToVk<VkImageView>(list[index])});
  }
  WriteStorageImages(writes);
}

// An index out of range gives an empty resource. The buffer is host visible and holds -1 in each
// entry after Init.
gpu::BufferResource VkRayTracing::LightRemapBuffer(std::uint32_t slot) const {
  return slot < kRtFrameSlots ? ToResource(slots_[slot].lightRemap) : gpu::BufferResource{};
}

std::uint64_t VkRayTracing::PipelineLayout() const { return gpu::vk::FromVk(pipelineLayout_); }

gpu::BufferResource VkRayTracing::FullTierBuffer(std::uint32_t slot) const {
  return slot < kRtFrameSlots ? ToResource(slots_[slot].fullTier) : gpu::BufferResource{};
}

// To be bound as set 2 with PipelineLayout. Build may rewrite the set, so it should be bound for
// tracing after Build has returned true for the slot.
std::uint64_t VkRayTracing::DescriptorSet(std::uint32_t slot) const {
  return slot < kRtFrameSlots ? gpu::vk::FromVk(slots_[slot].set) : 0;
}

// A view of the live counters, not a snapshot. The static totals carry over from frame to frame,
// while the skinned, effect and build counts start again in each Build.
const RtStats* VkRayTracing::Stats() const { return &stats_; }

}  // namespace hv
