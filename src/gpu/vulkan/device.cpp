/*
 * Implements the renderer's device interface on top of a Vulkan context: descriptions with plain
 * integers and 64-bit handles are turned into Vulkan structures, and the resulting objects go back
 * as handles, where 0 stands for none. Images and buffers go through the context and its
 * allocator, while samplers, descriptors, pipelines and queries are made directly on the VkDevice.
 * Preloaded shader modules are shared state under a mutex, and batch pipeline creation works from
 * a copy of that map. Recorded work is wrapped in a CommandList and submitted by the context,
 * which image read-back also uses. Destroy calls do not wait for the GPU, so the caller must know
 * that an object is no longer in use.
 */
#include "gpu/vulkan/device.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_log.h"
#include "gpu/vk/shaders.h"
#include "gpu/vulkan/command_list.h"
#include "gpu/vulkan/handles.h"

namespace hv::gpu::vk {
namespace {

// Binding flags that only the descriptor-indexing features allow.
constexpr VkDescriptorBindingFlags kIndexingBindingFlags =
    VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_UPDATE_UNUSED_WHILE_PENDING_BIT |
    VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;

// Takes a snapshot of what the context found out about the adapter. No LUID is determined here, so
// luidValid is false and the zero next to it carries no meaning.
void FillDeviceInfo(hv::vk::Context& context, DeviceInfo& info) {
  const VkPhysicalDeviceProperties& p = context.properties;
  info.backend = Backend::Vulkan;
  info.adapterName = p.deviceName;
  info.vendorId = p.vendorID;
  info.deviceId = p.deviceID;
  info.adapterLuid = 0;
  info.luidValid = false;
  info.videoMemoryBytes = context.LargestDeviceLocalHeap();
  info.rayTracing = context.rayQueriesEnabled;
  info.depthBounds = context.depthBoundsSupported;
  info.dynamicDepthBias = true;
  info.timestampPeriodNs = p.limits.timestampPeriod;
  info.descriptorLimit = 8192;
  info.maxAnisotropy = p.limits.maxSamplerAnisotropy;
  info.descriptorIndexing = context.descriptorIndexing;
  // With descriptor indexing, the limits for update-after-bind descriptors are reported, which
  // Vulkan counts separately from the ordinary ones. Without it, the plain per-stage limits apply.
  if (context.descriptorIndexing && context.physicalDevice != VK_NULL_HANDLE) {
    VkPhysicalDeviceVulkan12Properties v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES};
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // The driver fills v12 through this chain; p2 itself is needed only as its head.
    p2.pNext = &v12;
    vkGetPhysicalDeviceProperties2(context.physicalDevice, &p2);
    info.maxStageSampledImages = v12.maxPerStageDescriptorUpdateAfterBindSampledImages;
    info.maxStageSamplers = v12.maxPerStageDescriptorUpdateAfterBindSamplers;
    info.maxStageResources = v12.maxPerStageUpdateAfterBindResources;
  } else {
    info.maxStageSampledImages = p.limits.maxPerStageDescriptorSampledImages;
    info.maxStageSamplers = p.limits.maxPerStageDescriptorSamplers;
    info.maxStageResources = p.limits.maxPerStageResources;
  }
}

}  // namespace

// The context is kept by address and its VkDevice is copied, so the context must already have its
// device and must outlive this object. The info is filled once and does not follow later changes
// in the context.
Device::Device(hv::vk::Context& context) : context_(&context), device_(context.device) {
  FillDeviceInfo(context, info_);
}

Device::~Device() = default;

std::size_t Device::CachedShaderCount() const {
  std::lock_guard lock(shaderMutex_);
  return shaders_.size();
}

void Device::WarnIndexingFlagsOnce(const char* what) {
  // exchange returns the earlier value, so of several threads only the first gets past this line.
  // The flag is shared by layouts and pools: after a warning about a layout, a pool that loses its
  // flags is not logged.
  if (warnedIndexingFlags_.exchange(true)) return;
  LogWarn("vulkan: {} asks for descriptor-indexing flags this device lacks ({} missing); made without them", what,
          context_->descriptorIndexingMissing);
}

// -------------------------------------------------------- images, buffers

bool Device::CreateImage(const ImageDesc& desc, ImageResource& out) {
  // Cleared first, so a failed creation leaves an empty resource rather than an old handle.
  out = ImageResource{};
  // The scope exists only for a named image and lasts until the function returns, so the context's
  // allocation below happens inside it.
  std::optional<AllocationScope> scope;
  if (desc.name != nullptr) scope.emplace(desc.name);
  hv::vk::Image image;
  // A depth of 0 means a 2D image and becomes 1, as Vulkan does not accept an extent of 0.
  const VkExtent3D extent{desc.width, desc.height, desc.depth == 0 ? 1u : desc.depth};
  if (!context_->CreateImage(image, static_cast<VkFormat>(desc.format), extent, desc.usage, desc.mipCount,
                             desc.layerCount, desc.aspectMask, desc.cubeCompatible)) {
    return false;
  }
  FillResource(image, out);
  return true;
}

void Device::DestroyImage(ImageResource& image) {
  // Read before the resource is cleared, so that only an image that really existed is counted as
  // destroyed.
  const bool destroys = !image.Empty();
  hv::vk::Image native = ToContextImage(image);
  context_->DestroyImage(native);
  image = ImageResource{};
  if (destroys) CountDestroyedImage();
}

bool Device::CreateBuffer(const BufferDesc& desc, BufferResource& out) {
  out = BufferResource{};
  std::optional<AllocationScope> scope;
  if (desc.name != nullptr) scope.emplace(desc.name);
  hv::vk::Buffer buffer;
  // Upload and readback lead to the same request; the context is not told in which direction the
  // data goes.
  if (!context_->CreateBuffer(buffer, desc.size, desc.usage, desc.upload || desc.readback)) return false;
  out = ToResource(buffer);
  return true;
}

void Device::DestroyBuffer(BufferResource& buffer) {
  if (buffer.handle != 0) {
    hv::vk::Buffer native = ToContextBuffer(buffer);
    context_->DestroyBuffer(native);
  }
  // Clearing the caller's resource makes a second call with it do nothing. Other copies of the
  // handle are not cleared.
  buffer = BufferResource{};
}

// Belongs after CPU writes through the mapped pointer and before the GPU reads them. Without an
// allocator or an allocation it does nothing.
void Device::FlushBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size) {
  if (context_->allocator && buffer.allocation) {
    context_->allocator->Flush(static_cast<hv::vk::Allocation*>(buffer.allocation), offset, size);
  }
}

// The counterpart of FlushBuffer: it belongs after the GPU has finished writing and before the CPU
// reads, as in ReadImage.
void Device::InvalidateBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size) {
  if (context_->allocator && buffer.allocation) {
    context_->allocator->Invalidate(static_cast<hv::vk::Allocation*>(buffer.allocation), offset, size);
  }
}

std::uint64_t Device::MemoryAllocated() const {
  if (!context_->allocator) return 0;
  std::uint64_t total = 0;
  // Adds up the allocator's blocks over all heaps, system memory included. MemoryBudget looks at
  // device-local heaps only, so the two totals do not measure the same thing.
  for (const hv::vk::HeapBudget& b : context_->allocator->Budgets()) total += b.blockBytes;
  return total;
}

void Device::MemoryBudget(std::uint64_t& used, std::uint64_t& budget) const {
  used = 0;
  budget = 0;
  if (!context_->allocator) return;
  const VkPhysicalDeviceMemoryProperties& memory = context_->allocator->Properties();
  const std::vector<hv::vk::HeapBudget> budgets = context_->allocator->Budgets();
  // Entry h of the budgets describes memory heap h, which is why one index serves both. With a
  // device-local heap 0 and a system heap 1, only heap 0 is counted.
  for (std::size_t h = 0; h < budgets.size(); ++h) {
    if ((memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) == 0) continue;
    used += budgets[h].usage;
    budget += budgets[h].budget;
  }
}

// Null means that the image has no allocation or that its memory is not mapped, so callers must
// test the result.
void* Device::MappedPointer(const ImageResource& image) {
  if (image.allocation == nullptr || !context_->allocator) return nullptr;
  return context_->allocator->Info(static_cast<const hv::vk::Allocation*>(image.allocation)).mapped;
}

// ------------------------------------------------------ samplers, descriptors

std::uint64_t Device::CreateSampler(const SamplerDesc& desc) {
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = static_cast<VkFilter>(desc.magFilter);
  info.minFilter = static_cast<VkFilter>(desc.minFilter);
  info.mipmapMode = static_cast<VkSamplerMipmapMode>(desc.mipmapMode);
  info.addressModeU = static_cast<VkSamplerAddressMode>(desc.addressU);
  info.addressModeV = static_cast<VkSamplerAddressMode>(desc.addressV);
  info.addressModeW = static_cast<VkSamplerAddressMode>(desc.addressW);
  info.mipLodBias = 0.0f;
  // Anisotropy is on only above 1. With a limit of 16, a request for 32 gives 16, and a request
  // for 0 gives 1 with the feature off. The inner max keeps the upper bound at 1 or more even if
  // the device reports 0, since std::clamp needs its bounds in order.
  info.anisotropyEnable = desc.maxAnisotropy > 1.0f ? VK_TRUE : VK_FALSE;
  // Above the device's limit the driver may refuse the sampler.
  info.maxAnisotropy = std::clamp(desc.maxAnisotropy, 1.0f, std::max(1.0f, info_.maxAnisotropy));
  info.compareEnable = desc.compareEnable ? VK_TRUE : VK_FALSE;
  info.compareOp = desc.compareEnable ? static_cast<VkCompareOp>(desc.compareOp) : VK_COMPARE_OP_NEVER;
  info.minLod = desc.minLod;
  info.maxLod = desc.maxLod;
  info.borderColor = static_cast<VkBorderColor>(desc.borderColor);
  info.unnormalizedCoordinates = VK_FALSE;
  VkSampler sampler = VK_NULL_HANDLE;
  if (!hv::vk::Check(vkCreateSampler(device_, &info, nullptr, &sampler), "vkCreateSampler")) return 0;
  return FromVk(sampler);
}

void Device::DestroySampler(std::uint64_t sampler) {
  if (sampler != 0) vkDestroySampler(device_, ToVk<VkSampler>(sampler), nullptr);
}

// Builds two parallel arrays, so flags[i] belongs to bindings[i]. On a device without descriptor
// indexing, the flags that depend on it are removed and the layout is still made, with one
// warning. Returns 0 if Vulkan refuses the layout.
std::uint64_t Device::CreateSetLayout(const SetLayoutDesc& desc) {
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  std::vector<VkDescriptorBindingFlags> flags;
  bindings.reserve(desc.bindings.size());
  flags.reserve(desc.bindings.size());
  bool anyFlags = false;
  bool stripped = false;
  for (const SetLayoutBinding& b : desc.bindings) {
    bindings.push_back({b.binding, static_cast<VkDescriptorType>(b.descriptorType), b.descriptorCount, b.stageFlags,
                        nullptr});
    VkDescriptorBindingFlags f = b.bindingFlags;
    if (!context_->descriptorIndexing && (f & kIndexingBindingFlags) != 0) {
      // Only the bits that need indexing are removed; other flags of the binding stay.
      f &= ~kIndexingBindingFlags;
      stripped = true;
    }
    flags.push_back(f);
    anyFlags = anyFlags || f != 0;
  }
  bool updateAfterBind = desc.updateAfterBind;
  if (updateAfterBind && !context_->descriptorIndexing) {
    updateAfterBind = false;
    stripped = true;
  }
  if (stripped) WarnIndexingFlagsOnce("a descriptor set layout");
  VkDescriptorSetLayoutBindingFlagsCreateInfo bindingFlags{
      VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
  bindingFlags.bindingCount = static_cast<std::uint32_t>(flags.size());
  bindingFlags.pBindingFlags = flags.data();
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  // The flags record is chained only when at least one binding still has a flag, so a plain layout
  // does not depend on the extension structure.
  info.pNext = anyFlags ? &bindingFlags : nullptr;
  // Vulkan requires such a layout to be allocated from a pool with the matching flag.
  // CreateDescriptorPool drops its flag under the same condition, so layout and pool stay in step
  // when both ask for it.
  info.flags = updateAfterBind ? VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT : 0;
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  if (!hv::vk::Check(vkCreateDescriptorSetLayout(device_, &info, nullptr, &layout), "vkCreateDescriptorSetLayout")) {
    return 0;
  }
  return FromVk(layout);
}

void Device::DestroySetLayout(std::uint64_t layout) {
  if (layout != 0) vkDestroyDescriptorSetLayout(device_, ToVk<VkDescriptorSetLayout>(layout), nullptr);
}

std::uint64_t Device::CreateDescriptorPool(const DescriptorPoolDesc& desc) {
  std::vector<VkDescriptorPoolSize> sizes;
  sizes.reserve(desc.sizes.size());
  for (const PoolSize& s : desc.sizes) sizes.push_back({static_cast<VkDescriptorType>(s.descriptorType), s.count});
  bool updateAfterBind = desc.updateAfterBind;
  if (updateAfterBind && !context_->descriptorIndexing) {
    updateAfterBind = false;
    WarnIndexingFlagsOnce("a descriptor pool");
  }
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // The flag for freeing single sets is not given, so sets go back only when the whole pool is
  // reset or destroyed.
  info.flags = updateAfterBind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
  info.maxSets = desc.maxSets;
  info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  info.pPoolSizes = sizes.data();
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (!hv::vk::Check(vkCreateDescriptorPool(device_, &info, nullptr, &pool), "vkCreateDescriptorPool")) return 0;
  return FromVk(pool);
}

void Device::DestroyDescriptorPool(std::uint64_t pool) {
  if (pool != 0) vkDestroyDescriptorPool(device_, ToVk<VkDescriptorPool>(pool), nullptr);
}

std::uint64_t Device::AllocateSet(std::uint64_t pool, std::uint64_t layout, std::uint32_t variableCount) {
  const VkDescriptorSetLayout native = ToVk<VkDescriptorSetLayout>(layout);
  VkDescriptorSetVariableDescriptorCountAllocateInfo variable{
      VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
  variable.descriptorSetCount = 1;
  variable.pDescriptorCounts = &variableCount;
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  // A count of 0 means that the layout has no variable-sized binding, and the record is left out.
  // Otherwise it points at the parameter, which lives until the call returns.
  info.pNext = variableCount != 0 ? &variable : nullptr;
  info.descriptorPool = ToVk<VkDescriptorPool>(pool);
  info.descriptorSetCount = 1;
  info.pSetLayouts = &native;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (!hv::vk::Check(vkAllocateDescriptorSets(device_, &info, &set), "vkAllocateDescriptorSets")) return 0;
  return FromVk(set);
}

bool Device::AllocateSets(std::uint64_t pool, std::span<const std::uint64_t> layouts,
                          std::span<std::uint64_t> outSets) {
  // The shorter span decides: with 3 layouts and 2 outputs, 2 sets are allocated. Outputs beyond
  // that number are not written, and an empty request succeeds without touching the pool.
  const std::size_t n = std::min(layouts.size(), outSets.size());
  if (n == 0) return true;
  std::vector<VkDescriptorSetLayout> native(n);
  for (std::size_t i = 0; i < n; ++i) native[i] = ToVk<VkDescriptorSetLayout>(layouts[i]);
  std::vector<VkDescriptorSet> sets(n, VK_NULL_HANDLE);
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorPool = ToVk<VkDescriptorPool>(pool);
  info.descriptorSetCount = static_cast<std::uint32_t>(n);
  info.pSetLayouts = native.data();
  const bool ok = hv::vk::Check(vkAllocateDescriptorSets(device_, &info, sets.data()), "vkAllocateDescriptorSets");
  // One call allocates the whole group, so a failure sets each of the n outputs to 0 and no
  // partial result is handed out.
  for (std::size_t i = 0; i < n; ++i) outSets[i] = ok ? FromVk(sets[i]) : 0;
  return ok;
}

// Turns the writes into Vulkan records in two passes: the first counts the entries, the second
// fills arrays that no longer move. Unless the binding allows update after bind, a set must not be
// in use by pending GPU work when it is written.
void Device::UpdateSets(std::span<const DescriptorWrite> writes) {
  if (writes.empty()) return;
  std::size_t imageCount = 0;
  std::size_t bufferCount = 0;
  for (const DescriptorWrite& w : writes) {
    // Samplers and images share one array, because Vulkan describes both with
    // VkDescriptorImageInfo.
    imageCount += w.images.size() + w.samplers.size();
    bufferCount += w.buffers.size();
  }
  // Reserved up front: the write records point into these arrays.
  std::vector<VkDescriptorImageInfo> images;
  std::vector<VkDescriptorBufferInfo> buffers;
  std::vector<VkAccelerationStructureKHR> structures;
  std::vector<VkWriteDescriptorSetAccelerationStructureKHR> structureWrites;
  images.reserve(imageCount);
  buffers.reserve(bufferCount);
  // A write adds at most one acceleration structure, so the number of writes is a sufficient
  // bound. Growing past it would leave the pointers taken below dangling.
  structures.reserve(writes.size());
  structureWrites.reserve(writes.size());
  std::vector<VkWriteDescriptorSet> native;
  native.reserve(writes.size());
  for (const DescriptorWrite& w : writes) {
    VkWriteDescriptorSet out{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    out.dstSet = ToVk<VkDescriptorSet>(w.set);
    out.dstBinding = w.binding;
    out.dstArrayElement = w.firstArrayElement;
    out.descriptorType = static_cast<VkDescriptorType>(w.descriptorType);
    switch (WriteList(w)) {
      case DescriptorList::AccelerationStructure: {
        structures.push_back(ToVk<VkAccelerationStructureKHR>(w.accelerationStructure));
        VkWriteDescriptorSetAccelerationStructureKHR& as = structureWrites.emplace_back();
        as = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
        as.accelerationStructureCount = 1;
        as.pAccelerationStructures = &structures.back();
        // Acceleration structures have no pointer field of their own in the write record and
        // travel through pNext. Both counts have to be 1 here.
        out.pNext = &as;
        out.descriptorCount = 1;
        break;
      }
      case DescriptorList::Buffers: {
        const std::size_t first = buffers.size();
        for (const DescriptorBufferInfo& b : w.buffers) buffers.push_back({ToVk<VkBuffer>(b.buffer), b.offset, b.range});
        // Points at this write's own stretch of the shared array. After a write with 3 buffers,
        // one with 2 starts at index 3 and covers entries 3 and 4.
        out.pBufferInfo = buffers.data() + first;
        out.descriptorCount = static_cast<std::uint32_t>(w.buffers.size());
        break;
      }
      case DescriptorList::Samplers: {
        const std::size_t first = images.size();
        for (std::uint64_t s : w.samplers) {
          // For a pure sampler descriptor Vulkan ignores the view and the layout, so neutral
          // values are enough.
          images.push_back({ToVk<VkSampler>(s), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
        }
        out.pImageInfo = images.data() + first;
        out.descriptorCount = static_cast<std::uint32_t>(w.samplers.size());
        break;
      }
      case DescriptorList::Images: {
        const std::size_t first = images.size();
        for (const DescriptorImageInfo& i : w.images) {
          images.push_back({ToVk<VkSampler>(i.sampler), ToVk<VkImageView>(i.view), static_cast<VkImageLayout>(i.layout)});
        }
        out.pImageInfo = images.data() + first;
        out.descriptorCount = static_cast<std::uint32_t>(w.images.size());
        break;
      }
    }
    native.push_back(out);
  }
  vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(native.size()), native.data(), 0, nullptr);
}

std::uint64_t Device::CreatePipelineLayout(const PipelineLayoutDesc& desc) {
  std::vector<VkDescriptorSetLayout> setLayouts;
  setLayouts.reserve(desc.setLayouts.size());
  for (std::uint64_t l : desc.setLayouts) setLayouts.push_back(ToVk<VkDescriptorSetLayout>(l));
  // There is a single push constant range, starting at offset 0 and shared by all the stages named
  // in the description.
  const VkPushConstantRange range{desc.pushConstantStages, 0, desc.pushConstantSize};
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = static_cast<std::uint32_t>(setLayouts.size());
  info.pSetLayouts = setLayouts.data();
  // With size 0 the count is 0 and the range is not read; Vulkan does not allow an empty range.
  info.pushConstantRangeCount = desc.pushConstantSize != 0 ? 1 : 0;
  info.pPushConstantRanges = &range;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  if (!hv::vk::Check(vkCreatePipelineLayout(device_, &info, nullptr, &layout), "vkCreatePipelineLayout")) return 0;
  return FromVk(layout);
}

void Device::DestroyPipelineLayout(std::uint64_t layout) {
  if (layout != 0) vkDestroyPipelineLayout(device_, ToVk<VkPipelineLayout>(layout), nullptr);
}

// ---------------------------------------------------------------- pipelines

std::uint64_t Device::CreateGraphicsPipeline(const GraphicsPipelineDesc& desc) {
  // Runs a batch of one. The handle starts at 0 and stays 0 if the shaders or the pipeline fail.
  std::uint64_t pipeline = 0;
  CreateGraphicsPipelines(std::span(&desc, 1), std::span(&pipeline, 1));
  return pipeline;
}

// Resolves the shaders of the whole batch before making a pipeline. If one module cannot be
// loaded, no pipeline is made and the outputs are set to 0. If a single pipeline fails, only its
// own output is 0 and the others remain valid, so after false the caller has to look at each
// entry.
bool Device::CreateGraphicsPipelines(std::span<const GraphicsPipelineDesc> descs,
                                     std::span<std::uint64_t> outPipelines) {
  std::map<std::string, VkShaderModule> snapshot;
  {
    // The lock covers only the copy, so slow pipeline creation does not block preloading. The
    // copied handles still belong to shaders_: ReleaseShaders must not be called for these names
    // while the batch runs.
    std::lock_guard lock(shaderMutex_);
    snapshot = shaders_;
  }
  std::vector<std::pair<std::string, VkShaderModule>> loaded;  // this batch's own modules
  bool failed = false;
  auto resolve = [&](const std::string& name) -> VkShaderModule {
    if (auto it = snapshot.find(name); it != snapshot.end()) return it->second;
    // A shader used by several pipelines of the batch is loaded once.
    for (const auto& [n, m] : loaded) {
      if (n == name) return m;
    }
    const VkShaderModule m = hv::vk::LoadShaderModule(device_, name);
    // A failed load is remembered too, as a null module, so the same name is not tried again for
    // each pipeline that uses it.
    loaded.emplace_back(name, m);
    if (m == VK_NULL_HANDLE) failed = true;
    return m;
  };
  std::vector<std::pair<VkShaderModule, VkShaderModule>> modules;
  modules.reserve(descs.size());
  for (const GraphicsPipelineDesc& d : descs) {
    const VkShaderModule vertex = resolve(d.vertexShader);
    // An empty name means that the pipeline has no fragment stage, as in a depth-only pass. It is
    // not a failed load.
    const VkShaderModule fragment = d.fragmentShader.empty() ? VK_NULL_HANDLE : resolve(d.fragmentShader);
    modules.emplace_back(vertex, fragment);
  }
  const std::size_t count = std::min(descs.size(), outPipelines.size());
  bool all = !failed;
  for (std::size_t i = 0; i < count; ++i) {
    outPipelines[i] = 0;
    if (failed) continue;
    const VkPipeline p = CreateOnePipeline(descs[i], modules[i].first, modules[i].second);
    outPipelines[i] = FromVk(p);
    all = all && p != VK_NULL_HANDLE;
  }
  // Vulkan no longer needs a module once the pipeline is made. Only this batch's own modules are
  // destroyed; those from the snapshot stay cached.
  for (const auto& [name, m] : loaded) {
    if (m != VK_NULL_HANDLE) vkDestroyShaderModule(device_, m, nullptr);
  }
  return all;
}

VkPipeline Device::CreateOnePipeline(const GraphicsPipelineDesc& desc, VkShaderModule vertex,
                                     VkShaderModule fragment) {
  hv::vk::GraphicsPipelineInfo info;
  info.vertexShader = desc.vertexShader;
  info.fragmentShader = desc.fragmentShader;
  info.layout = ToVk<VkPipelineLayout>(desc.layout);
  for (Format f : desc.colorFormats) info.colorFormats.push_back(static_cast<std::uint32_t>(f));
  info.depthFormat = desc.depthFormat;
  info.vertexKind = desc.vertexKind;
  // The position in the list is the shader location, and all attributes read from vertex binding
  // 0. The third attribute is thus location 2, so reordering the list changes what the shader
  // receives.
  for (std::size_t i = 0; i < desc.attributes.size(); ++i) {
    info.attributes.push_back({static_cast<std::uint32_t>(i), 0, static_cast<VkFormat>(desc.attributes[i].format),
                               desc.attributes[i].offset});
  }
  info.vertexStride = desc.vertexStride;
  info.depthTest = desc.depthTest;
  info.depthWrite = desc.depthWrite;
  info.depthCompareOp = desc.depthCompareOp;
  info.cullMode = desc.cullMode;
  info.depthBias = desc.depthBias;
  info.depthBounds = desc.depthBounds;
  info.defaultBlendMode = desc.defaultBlendMode;
  info.blendModes = desc.blendModes;
  info.defaultWriteMask = desc.defaultWriteMask;
  info.writeMasks = desc.writeMasks;
  info.explicitBlending = desc.explicitBlending;
  // The explicit states are copied in order whether or not explicitBlending is set; the flag is
  // passed along with them.
  for (const BlendState& b : desc.blendStates) {
    VkPipelineColorBlendAttachmentState state{};
    state.blendEnable = b.enable ? VK_TRUE : VK_FALSE;
    state.srcColorBlendFactor = static_cast<VkBlendFactor>(b.srcColor);
    state.dstColorBlendFactor = static_cast<VkBlendFactor>(b.dstColor);
    state.colorBlendOp = static_cast<VkBlendOp>(b.colorOp);
    state.srcAlphaBlendFactor = static_cast<VkBlendFactor>(b.srcAlpha);
    state.dstAlphaBlendFactor = static_cast<VkBlendFactor>(b.dstAlpha);
    state.alphaBlendOp = static_cast<VkBlendOp>(b.alphaOp);
    state.colorWriteMask = b.writeMask;
    info.blendStates.push_back(state);
  }
  for (const SpecializationConstant& c : desc.specialization) info.specialization.emplace_back(c.id, c.value);
  return hv::vk::CreateGraphicsPipeline(device_, info, vertex, fragment);
}

// Loads its shader by name and does not look in shaders_, so preloading a compute shader gains
// nothing here.
std::uint64_t Device::CreateComputePipeline(const ComputePipelineDesc& desc) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> constants;
  for (const SpecializationConstant& c : desc.specialization) constants.emplace_back(c.id, c.value);
  return FromVk(
      hv::vk::CreateComputePipelineFromFile(device_, ToVk<VkPipelineLayout>(desc.layout), desc.shader, constants));
}

// Fills the cache that CreateGraphicsPipelines copies. The mutex is held while loading, so other
// users of the cache wait until the whole list is done. A failed name is skipped and not stored:
// the rest still load, the result is false, and a later call tries that name again.
bool Device::PreloadShaders(std::span<const std::string> names) {
  std::lock_guard lock(shaderMutex_);
  bool all = true;
  for (const std::string& name : names) {
    if (shaders_.count(name) != 0) continue;
    const VkShaderModule m = hv::vk::LoadShaderModule(device_, name);
    if (m != VK_NULL_HANDLE) {
      shaders_.emplace(name, m);
    } else {
      all = false;
    }
  }
  return all;
}

// Pipelines already made from these modules keep working. Names that are not cached are passed
// over, so releasing twice does no harm to the map.
void Device::ReleaseShaders(std::span<const std::string> names) {
  std::lock_guard lock(shaderMutex_);
  for (const std::string& name : names) {
    auto it = shaders_.find(name);
    if (it == shaders_.end()) continue;
    vkDestroyShaderModule(device_, it->second, nullptr);
    shaders_.erase(it);
  }
}

void Device::DestroyPipeline(std::uint64_t pipeline) {
  if (pipeline != 0) vkDestroyPipeline(device_, ToVk<VkPipeline>(pipeline), nullptr);
}

// ------------------------------------------------------------------ queries

std::uint64_t Device::CreateQueryPool(std::uint32_t count) {
  VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  // The pool holds timestamps only, and Vulkan requires its queries to be reset before they are
  // first written.
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = count;
  VkQueryPool pool = VK_NULL_HANDLE;
  if (!hv::vk::Check(vkCreateQueryPool(device_, &info, nullptr, &pool), "vkCreateQueryPool")) return 0;
  return FromVk(pool);
}

void Device::DestroyQueryPool(std::uint64_t pool) {
  if (pool != 0) vkDestroyQueryPool(device_, ToVk<VkQueryPool>(pool), nullptr);
}

// Does not wait: if a query in the range has no result yet, the call returns false and the caller
// can ask again later. out must have room for count values of 8 bytes, so 4 queries need 32 bytes.
// The values are ticks, to be multiplied by timestampPeriodNs for nanoseconds.
bool Device::QueryResults(std::uint64_t pool, std::uint32_t first, std::uint32_t count, std::uint64_t* out) {
  const VkResult result = vkGetQueryPoolResults(device_, ToVk<VkQueryPool>(pool), first, count,
                                                static_cast<std::size_t>(count) * 8, out, 8, VK_QUERY_RESULT_64_BIT);
  return result == VK_SUCCESS;
}

// --------------------------------------------------------------- submission

bool Device::Submit(const RecordFunction& record) { return SubmitWithOutcome(record) == SubmitOutcome::Done; }

SubmitOutcome Device::SubmitWithOutcome(const RecordFunction& record) {
  return context_->SubmitOneTimeWithOutcome([&](VkCommandBuffer cmd) {
    // The list is a short-lived wrapper around the context's command buffer. The record function
    // must not keep a reference to it after returning.
    CommandList list(cmd);
    record(list);
  });
}

// The recorder is captured by reference, so it has to run before this call returns; only the GPU
// work may finish later. keepAlive is handed to the context together with that work, so the caller
// must not destroy the buffer itself.
void Device::SubmitDeferred(const RecordFunction& record, BufferResource keepAlive) {
  context_->SubmitDeferred(
      [&](VkCommandBuffer cmd) {
        CommandList list(cmd);
        record(list);
      },
      ToContextBuffer(keepAlive));
}

void Device::RetireDeferred(bool wait) { context_->RetireDeferred(wait); }

void Device::WaitIdle() { vkDeviceWaitIdle(device_); }

// Returns null on each call, so a caller of this interface cannot record a frame through it;
// one-off work goes through the Submit functions.
gpu::CommandList* Device::BeginFrame(std::uint32_t) {
  LogError("gpu::vk::Device::BeginFrame: the Vulkan frame loop is the Renderer's until stage a6.2");
  return nullptr;
}

bool Device::EndFrame(std::uint32_t, RenderTarget*, std::uint32_t) {
  LogError("gpu::vk::Device::EndFrame: the Vulkan frame loop is the Renderer's until stage a6.2");
  return false;
}

// Copies mip 0 of layer 0 into a temporary buffer, waits for the copy and hands the bytes over.
// out is replaced only on success and keeps its old content on each failure path.
bool Device::ReadImage(const RenderTarget& target, std::vector<std::uint8_t>& out) {
  const std::uint64_t format = FormatInfo(target.format);
  // A depth image is read through its depth aspect, whose texels copy as at
  // most four bytes (the stencil of a combined format is left out).
  const bool depth = FormatIsDepth(format);
  // A combined format of 8 bytes per texel is read as 4, while a 16-bit depth format stays at 2.
  const std::uint64_t texel = depth ? std::min<std::uint64_t>(FormatBytes(format), 4) : FormatBytes(format);
  // Block-compressed formats are refused because their size does not follow from bytes per texel.
  if (target.image == 0 || texel == 0 || FormatIsBlock(format)) return false;
  // texel is 64 bits wide and comes first, so the product is computed in 64 bits. For 1920 by 1080
  // at 4 bytes it is 8294400.
  const std::uint64_t size = texel * target.width * target.height;
  if (size == 0) return false;
  BufferDesc desc;
  desc.size = size;
  desc.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  desc.readback = true;
  BufferResource buffer;
  if (!CreateBuffer(desc, buffer)) return false;

  // The transitions work on a copy, since target is const and its noted layout must stay as the
  // caller knows it.
  RenderTarget copy = target;
  const std::uint32_t noted = target.layout;
  const SubmitOutcome copied = context_->SubmitOneTimeWithOutcome([&](VkCommandBuffer cmd) {
    CommandList list(cmd);
    const ImageTransition toSource{&copy, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    list.TransitionImages(std::span(&toSource, 1));
    BufferImageCopy region;
    // The copy must name exactly one aspect. Depth is chosen for combined formats too, which
    // matches the texel size computed above.
    region.subresource = {depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {target.width, target.height, 1};
    list.CopyImageToBuffer(copy, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, std::span(&region, 1));
    // The host reads the copy once the fence has signalled.
    list.MemoryBarrier(VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    // Returns the image to the layout the caller has noted. UNDEFINED is left out because Vulkan
    // does not allow a transition into it, and an image that began as a transfer source is already
    // where it belongs.
    if (noted != VK_IMAGE_LAYOUT_UNDEFINED && noted != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
      const ImageTransition back{&copy, noted};
      list.TransitionImages(std::span(&back, 1));
    }
  });
  if (copied == SubmitOutcome::Unknown) {
    // The copy may still write into the buffer: it is never freed rather
    // than freed under the GPU's writes.
    LogError("vulkan: image read-back of {}x{} failed; the copy may still run, its buffer is never freed",
             target.width, target.height);
    return false;
  }
  if (copied != SubmitOutcome::Done) {
    // Nothing was read: the buffer holds no image bytes.
    LogError("vulkan: image read-back of {}x{} failed", target.width, target.height);
    DestroyBuffer(buffer);
    return false;
  }
  // Makes the GPU's writes visible to the CPU where the memory is not coherent, so it must come
  // before the first read through mapped.
  InvalidateBuffer(buffer, 0, size);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer.mapped);
  out.assign(bytes, bytes + size);
  // The bytes now live in out, so the temporary buffer can go; the copy is known to have finished.
  DestroyBuffer(buffer);
  return true;
}

}  // namespace hv::gpu::vk
