/*
 * Backs Vulkan buffers and images with device memory, mostly by cutting ranges out of larger
 * blocks pooled by memory type, tiling and host access. A create call makes the Vulkan object,
 * asks the driver what memory it needs, picks the cheapest suitable type, takes a range or a
 * memory object of its own, and binds it; a type that fails is dropped and the next best tried.
 * Destruction runs the other way, and merged free ranges show when a block is empty and may go
 * back to the driver. One mutex guards pools, blocks and counters, and the helpers ending in
 * Locked expect it to be held.
 */
#include "gpu/vulkan/memory_allocator.h"

#include <algorithm>
#include <bit>

#include "core/log.h"

namespace hv::vk {

// ------------------------------------------------------------------ BlockSpace

BlockSpace::BlockSpace(std::uint64_t size) : size_(size), freeBytes_(size) {
  // free_ maps the offset of each free range to its length. An empty map means a full space, or
  // one of size zero.
  if (size > 0) free_.emplace(0, size);
}

// First fit by address. With a free range at 100 of length 200, size 50 and alignment 64 give
// aligned 128, padding 28 and tail 122: the map then holds (100, 28) and (178, 122), and 128 is
// returned.
std::optional<std::uint64_t> BlockSpace::Allocate(std::uint64_t size, std::uint64_t alignment) {
  // The total is only a quick refusal: enough free bytes may still lie scattered in ranges that
  // are each too small, and then the loop finds nothing.
  if (size == 0 || size > freeBytes_) return std::nullopt;
  if (alignment == 0) alignment = 1;
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    const std::uint64_t start = it->first;
    const std::uint64_t length = it->second;
    // The mask rounds up correctly only for powers of two, which Vulkan guarantees for its
    // alignments.
    const std::uint64_t aligned = (start + alignment - 1) & ~(alignment - 1);
    const std::uint64_t padding = aligned - start;
    // Padding is compared first because length - padding is unsigned and would wrap when the
    // aligned start lies past the range.
    if (padding > length || length - padding < size) continue;
    const std::uint64_t tail = length - padding - size;
    free_.erase(it);
    if (padding > 0) free_.emplace(start, padding);
    if (tail > 0) free_.emplace(aligned + size, tail);
    // Padding is not charged, since it went back into the map as a free range of its own.
    freeBytes_ -= size;
    return aligned;
  }
  return std::nullopt;
}

// Takes back exactly the offset and size that were allocated and joins them with free neighbours,
// so no two free ranges ever touch. With (0, 64) and (128, 64) free, freeing (64, 64) first grows
// to (0, 128), then to (0, 192). Empty() can only be relied on if every byte is returned.
void BlockSpace::Free(std::uint64_t offset, std::uint64_t size) {
  if (size == 0) return;
  freeBytes_ += size;
  // The first free range at or after the offset. Erasing its predecessor below leaves this
  // iterator valid, as std::map erasure affects only the erased element.
  auto next = free_.lower_bound(offset);
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == offset) {
      offset = prev->first;
      size += prev->second;
      free_.erase(prev);
    }
  }
  if (next != free_.end() && offset + size == next->first) {
    size += next->second;
    free_.erase(next);
  }
  free_.emplace(offset, size);
}

// ------------------------------------------------------------------ choices

namespace {

// Types that need device features the program never enables.
constexpr VkMemoryPropertyFlags kNeverUsed = VK_MEMORY_PROPERTY_PROTECTED_BIT |
                                             VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT |
                                             VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD |
                                             VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD;

constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kLargeHeap = 1024 * kMiB;
constexpr std::uint64_t kLargeHeapBlock = 256 * kMiB;

int Bits(std::uint32_t v) { return std::popcount(v); }

}  // namespace

// Picks the allowed type with the lowest cost, or UINT32_MAX if none has the required flags.
// Without host access, a purely device-local type costs 0, one that is also host-visible and
// coherent costs 2, and a host-visible, coherent type outside device memory costs 1 + 2 + 3 = 6.
std::uint32_t ChooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits,
                               const MemoryRequest& request) {
  VkMemoryPropertyFlags required = 0;
  VkMemoryPropertyFlags preferred = 0;
  VkMemoryPropertyFlags avoided = 0;
  if (request.use == MemoryUse::HostAccess) {
    required |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    preferred |= VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  } else {
    preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // Avoided flags add cost but do not exclude a type, so devices whose device-local memory is
    // all host-visible still get a match.
    avoided |= VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
               VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  }
  if (request.requireDeviceLocal) required |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

  std::uint32_t best = UINT32_MAX;
  int bestCost = 0;
  const std::uint32_t count = std::min<std::uint32_t>(properties.memoryTypeCount, VK_MAX_MEMORY_TYPES);
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((typeBits & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
    if ((flags & kNeverUsed) != 0 || (flags & required) != required) continue;
    // Missing device-local memory weighs more than every host flag together.
    const VkMemoryPropertyFlags missing = preferred & ~flags;
    int cost = Bits(missing) + Bits(avoided & flags);
    if (missing & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) cost += 3;
    // The strict comparison gives ties to the lower index.
    if (best == UINT32_MAX || cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

// Heaps above 1 GiB use 256 MiB blocks; smaller ones use an eighth of the heap, rounded up to a
// multiple of 32 bytes, so a 512 MiB heap gets 64 MiB. The minimum keeps the result above zero
// even for an empty heap.
std::uint64_t PreferredBlockSize(std::uint64_t heapSize) {
  if (heapSize > kLargeHeap) return kLargeHeapBlock;
  return std::max<std::uint64_t>(((heapSize / 8) + 31) & ~std::uint64_t{31}, 32);
}

// Starts small and grows with the pool: halves up to three times while the half still exceeds the
// largest existing block and holds the request twice. With 256 MiB preferred and small requests,
// successive blocks are 32, 64, 128 and 256 MiB; a first request of 20 MiB stops at 64, because 32
// is less than 40.
std::uint64_t NewBlockSize(std::uint64_t preferred, std::uint64_t largestBlock, std::uint64_t size) {
  std::uint64_t n = preferred;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t half = n / 2;
    if (half > largestBlock && half >= size * 2) {
      n = half;
    } else {
      break;
    }
  }
  return std::max(n, size);
}

// ------------------------------------------------------------------ records

struct MemoryBlock {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint64_t size = 0;
  // The whole block stays mapped for its lifetime in host-access pools; null elsewhere. It also
  // tells FreeMemoryLocked whether to unmap.
  void* mapped = nullptr;
  BlockSpace space{0};
};

struct MemoryPool {
  std::uint32_t type = 0;
  // Held by pointer because each Allocation keeps the address of its block, which must survive
  // growth and erasure in this vector.
  std::vector<std::unique_ptr<MemoryBlock>> blocks;
};

struct Allocation {
  MemoryPool* pool = nullptr;    // null: memory of its own
  MemoryBlock* block = nullptr;  // null: memory of its own
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;        // the requirements' size
  VkDeviceSize taken = 0;       // bytes held in the block: size, or more (see AllocateFromType)
  VkDeviceSize memorySize = 0;  // size of the memory object
  std::uint32_t memoryType = 0;
  void* mapped = nullptr;  // the allocation's first byte when host access
};

namespace {

// Packs the three properties into one key: type 3, linear and host gives 12 + 1 + 2 = 15.
// Separating linear from optimal resources keeps them from being neighbours in a block, where
// bufferImageGranularity would apply; separating host access makes a block either wholly mapped or
// not at all.
std::uint32_t PoolKey(std::uint32_t type, bool linear, bool host) {
  return type * 4 + (linear ? 1u : 0u) + (host ? 2u : 0u);
}

}  // namespace

// ------------------------------------------------------------------ allocator

MemoryAllocator::MemoryAllocator(const MemoryAllocatorConfig& config) : config_(config) {
  vkGetPhysicalDeviceMemoryProperties(config.physicalDevice, &properties_);
  VkPhysicalDeviceProperties deviceProperties{};
  vkGetPhysicalDeviceProperties(config.physicalDevice, &deviceProperties);
  nonCoherentAtom_ = std::max<std::uint64_t>(deviceProperties.limits.nonCoherentAtomSize, 1);
  for (std::uint32_t h = 0; h < properties_.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h) {
    // Zero means no limit. A lower limit replaces the reported heap size, so block sizes and
    // budgets are derived from it as well.
    const std::uint64_t limit = config.heapSizeLimit[h];
    if (limit != 0 && limit < properties_.memoryHeaps[h].size) properties_.memoryHeaps[h].size = limit;
    preferredBlock_[h] = PreferredBlockSize(properties_.memoryHeaps[h].size);
  }
}

MemoryAllocator::~MemoryAllocator() {
  std::lock_guard lock(mutex_);
  if (liveAllocations_ != 0) {
    LogError("vulkan: {} GPU allocations ({} of their own memory) were not freed before the allocator", liveAllocations_,
             dedicated_.size());
  }
  // No memory object may outlive the device, which goes after the allocator.
  for (Allocation* a : dedicated_) {
    FreeMemoryLocked(a->memoryType, a->memory, a->memorySize, a->mapped != nullptr);
    delete a;
  }
  dedicated_.clear();
  for (auto& [key, pool] : pools_) {
    for (auto& block : pool->blocks) {
      FreeMemoryLocked(pool->type, block->memory, block->size, block->mapped != nullptr);
    }
  }
  pools_.clear();
}

// Makes one memory object, mapped whole if asked; on failure both outputs are null and the heap
// counter is unchanged.
VkResult MemoryAllocator::AllocateMemoryLocked(std::uint32_t type, VkDeviceSize size, bool map,
                                               VkBuffer dedicatedBuffer, VkImage dedicatedImage,
                                               VkDeviceMemory* memory, void** mapped) {
  *memory = VK_NULL_HANDLE;
  *mapped = nullptr;
  const std::uint32_t heap = properties_.memoryTypes[type].heapIndex;
  const std::uint64_t limit = config_.heapSizeLimit[heap];
  // Refuses with the driver's own error code, so callers treat a configured limit like a full
  // heap. The first test keeps the subtraction from wrapping: with limit 100 and 70 in use, 40
  // exceeds the remaining 30.
  if (limit != 0 && (blockBytes_[heap] > limit || size > limit - blockBytes_[heap])) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = size;
  info.memoryTypeIndex = type;
  VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
  VkMemoryDedicatedAllocateInfo dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO};
  // Points at the pNext to fill next, so either structure can be chained alone, or both in the
  // order flags, dedicated.
  const void** next = &info.pNext;
  // Blocks are shared by many resources, so each memory object gets the flag that buffers with
  // device addresses need from their memory.
  if (config_.bufferDeviceAddress) {
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    *next = &flags;
    next = &flags.pNext;
  }
  if (dedicatedBuffer != VK_NULL_HANDLE || dedicatedImage != VK_NULL_HANDLE) {
    dedicated.buffer = dedicatedBuffer;
    dedicated.image = dedicatedImage;
    *next = &dedicated;
  }
  VkResult result = vkAllocateMemory(config_.device, &info, nullptr, memory);
  if (result != VK_SUCCESS) {
    *memory = VK_NULL_HANDLE;
    return result;
  }
  if (map) {
    // Vulkan does not allow a memory object to be mapped twice at once, so it is mapped here in
    // full and allocations inside it only add their offset.
    result = vkMapMemory(config_.device, *memory, 0, VK_WHOLE_SIZE, 0, mapped);
    if (result != VK_SUCCESS || *mapped == nullptr) {
      vkFreeMemory(config_.device, *memory, nullptr);
      *memory = VK_NULL_HANDLE;
      *mapped = nullptr;
      return result != VK_SUCCESS ? result : VK_ERROR_MEMORY_MAP_FAILED;
    }
  }
  blockBytes_[heap] += size;
  return VK_SUCCESS;
}

void MemoryAllocator::FreeMemoryLocked(std::uint32_t type, VkDeviceMemory memory, VkDeviceSize size, bool mapped) {
  if (memory == VK_NULL_HANDLE) return;
  if (mapped) vkUnmapMemory(config_.device, memory);
  vkFreeMemory(config_.device, memory, nullptr);
  const std::uint32_t heap = properties_.memoryTypes[type].heapIndex;
  blockBytes_[heap] -= std::min<std::uint64_t>(blockBytes_[heap], size);
}

// Covers all pools on the heap, since blocks of other types use up the same limit. Only blocks are
// erased, never pools, so the pool reference held by AllocateFromType stays valid. The result says
// whether trying again is worthwhile.
bool MemoryAllocator::FreeSpareBlocksLocked(std::uint32_t heap) {
  bool freed = false;
  for (auto& [key, pool] : pools_) {
    if (properties_.memoryTypes[pool->type].heapIndex != heap) continue;
    auto& blocks = pool->blocks;
    for (auto it = blocks.begin(); it != blocks.end();) {
      if ((*it)->space.Empty()) {
        FreeMemoryLocked(pool->type, (*it)->memory, (*it)->size, (*it)->mapped != nullptr);
        it = blocks.erase(it);
        freed = true;
      } else {
        ++it;
      }
    }
  }
  return freed;
}

std::uint64_t MemoryAllocator::BudgetOfLocked(std::uint32_t heap) const {
  return properties_.memoryHeaps[heap].size / 10 * 8;
}

// Tries existing blocks, then a new block, then a memory object of its own. The mutex is held
// throughout, including the driver calls.
VkResult MemoryAllocator::AllocateFromType(std::uint32_t type, const VkMemoryRequirements& requirements,
                                           bool dedicated, const MemoryRequest& request, bool linear,
                                           VkBuffer dedicatedBuffer, VkImage dedicatedImage, Allocation** out) {
  const bool host = request.use == MemoryUse::HostAccess;
  const std::uint32_t heap = properties_.memoryTypes[type].heapIndex;
  const std::uint64_t size = requirements.size;
  std::uint64_t alignment = std::max<std::uint64_t>(requirements.alignment, 1);
  std::uint64_t taken = size;
  // Flushes and invalidates of non-coherent memory widen to whole atoms: a
  // mapped range that starts and ends on atoms keeps them off its neighbours.
  // Both are powers of two, so the larger is a multiple of the other.
  if (host && (properties_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
    alignment = std::max(alignment, nonCoherentAtom_);
    // With atoms of 64 bytes, a request of 100 holds 128 in the block, while the allocation still
    // reports 100.
    taken = (size + nonCoherentAtom_ - 1) / nonCoherentAtom_ * nonCoherentAtom_;
  }
  const std::uint64_t preferred = preferredBlock_[heap];

  std::lock_guard lock(mutex_);
  auto finish = [&](Allocation* a) {
    allocationBytes_[heap] += a->size;
    ++liveAllocations_;
    *out = a;
    return VK_SUCCESS;
  };

  VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
  // A request above half the preferred block size goes straight to its own memory: with 256 MiB
  // blocks, 128 MiB is still placed in a block.
  if (!dedicated && taken <= preferred / 2) {
    std::unique_ptr<MemoryPool>& slot = pools_[PoolKey(type, linear, host)];
    if (!slot) {
      slot = std::make_unique<MemoryPool>();
      slot->type = type;
    }
    MemoryPool& pool = *slot;
    auto place = [&](MemoryBlock& block) -> Allocation* {
      const std::optional<std::uint64_t> offset = block.space.Allocate(taken, alignment);
      if (!offset) return nullptr;
      auto* a = new Allocation;
      a->pool = &pool;
      a->block = &block;
      a->memory = block.memory;
      a->offset = *offset;
      a->size = size;
      a->taken = taken;
      a->memorySize = block.size;
      a->memoryType = type;
      a->mapped = block.mapped ? static_cast<std::uint8_t*>(block.mapped) + *offset : nullptr;
      return a;
    };
    for (auto& block : pool.blocks) {
      if (Allocation* a = place(*block)) return finish(a);
    }
    std::uint64_t largest = 0;
    for (auto& block : pool.blocks) largest = std::max(largest, block->size);
    // The second attempt runs only if spare blocks were freed, and begins again at the full block
    // size.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::uint64_t blockSize = NewBlockSize(preferred, largest, taken);
      VkDeviceMemory memory = VK_NULL_HANDLE;
      void* mapped = nullptr;
      for (;;) {
        result = AllocateMemoryLocked(type, blockSize, host, VK_NULL_HANDLE, VK_NULL_HANDLE, &memory, &mapped);
        const bool outOfMemory =
            result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY;
        // Only running out of memory is answered with a smaller block. If 64 MiB fails for a 20
        // MiB request, 32 is tried, but not 16.
        if (result == VK_SUCCESS || !outOfMemory || blockSize / 2 < taken) break;
        blockSize /= 2;
      }
      if (result == VK_SUCCESS) {
        auto block = std::make_unique<MemoryBlock>();
        block->memory = memory;
        block->size = blockSize;
        block->mapped = mapped;
        block->space = BlockSpace(blockSize);
        pool.blocks.push_back(std::move(block));
        if (Allocation* a = place(*pool.blocks.back())) return finish(a);
        result = VK_ERROR_OUT_OF_DEVICE_MEMORY;  // cannot happen: a new block holds any aligned range at 0
        break;
      }
      // Empty blocks kept for reuse may stand in the way of a heap limit.
      if (attempt == 0 && !FreeSpareBlocksLocked(heap)) break;
    }
    // A block could not be made: memory of the allocation's own size may still fit.
  }

  for (int attempt = 0; attempt < 2; ++attempt) {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    // Uses size, not taken: no neighbour shares this memory, so it needs no rounding to atoms.
    // FlushOrInvalidate handles the uneven end.
    result = AllocateMemoryLocked(type, size, host, dedicatedBuffer, dedicatedImage, &memory, &mapped);
    if (result == VK_SUCCESS) {
      auto* a = new Allocation;
      a->memory = memory;
      a->offset = 0;
      a->size = size;
      a->taken = size;
      a->memorySize = size;
      a->memoryType = type;
      a->mapped = mapped;
      // Blocks are reachable through the pools, but this memory only through its record, so the
      // set lets the destructor find it.
      dedicated_.insert(a);
      return finish(a);
    }
    if (attempt == 0 && !FreeSpareBlocksLocked(heap)) break;
  }
  return result;
}

// Each failed round clears one type bit, so the loop ends with a success or with the error of the
// last type tried. If bits 0, 1 and 3 are allowed and type 1 fails, 0 and 3 remain.
VkResult MemoryAllocator::Allocate(const VkMemoryRequirements& requirements, bool dedicatedWanted,
                                   const MemoryRequest& request, bool linear, VkBuffer dedicatedBuffer,
                                   VkImage dedicatedImage, Allocation** out) {
  *out = nullptr;
  std::uint32_t typeBits = requirements.memoryTypeBits;
  VkResult last = VK_ERROR_FEATURE_NOT_PRESENT;  // no memory type fits at all
  for (;;) {
    const std::uint32_t type = ChooseMemoryType(properties_, typeBits, request);
    if (type == UINT32_MAX) return last;
    // The buffer or image is passed on only if the driver asked for dedicated memory. A request
    // that ends up with its own memory for another reason is not tied to its object.
    last = AllocateFromType(type, requirements, dedicatedWanted, request, linear,
                            dedicatedWanted ? dedicatedBuffer : VK_NULL_HANDLE,
                            dedicatedWanted ? dedicatedImage : VK_NULL_HANDLE, out);
    if (last == VK_SUCCESS) return last;
    typeBits &= ~(1u << type);
  }
}

// Null is ignored. The GPU must be finished with the range, because the next allocation may
// receive it at once.
void MemoryAllocator::Free(Allocation* a) {
  if (a == nullptr) return;
  std::lock_guard lock(mutex_);
  const std::uint32_t heap = properties_.memoryTypes[a->memoryType].heapIndex;
  if (a->block == nullptr) {
    FreeMemoryLocked(a->memoryType, a->memory, a->memorySize, a->mapped != nullptr);
    dedicated_.erase(a);
  } else {
    MemoryBlock* block = a->block;
    // Returns taken rather than size: giving back 100 of 128 held bytes would lose 28 and the
    // block would never become empty.
    block->space.Free(a->offset, a->taken);
    if (block->space.Empty()) {
      // Keep one empty block per pool for reuse while the heap is within
      // its budget; free any other.
      auto& blocks = a->pool->blocks;
      bool otherEmpty = false;
      for (auto& b : blocks) otherEmpty = otherEmpty || (b.get() != block && b->space.Empty());
      // blockBytes_ still includes this block, so the heap is judged as if it were kept.
      if (otherEmpty || blockBytes_[heap] > BudgetOfLocked(heap)) {
        FreeMemoryLocked(a->memoryType, block->memory, block->size, block->mapped != nullptr);
        // Destroys the block and leaves a->block dangling; the lines below read only the record's
        // own fields.
        blocks.erase(std::find_if(blocks.begin(), blocks.end(), [&](auto& b) { return b.get() == block; }));
      }
    }
  }
  allocationBytes_[heap] -= std::min<std::uint64_t>(allocationBytes_[heap], a->size);
  --liveAllocations_;
  delete a;
}

// The outputs are set only after binding succeeds; an earlier failure undoes the steps already
// taken and returns its error.
VkResult MemoryAllocator::CreateBuffer(const VkBufferCreateInfo& info, const MemoryRequest& request, VkBuffer* buffer,
                                       Allocation** allocation) {
  *buffer = VK_NULL_HANDLE;
  *allocation = nullptr;
  VkBuffer made = VK_NULL_HANDLE;
  VkResult result = vkCreateBuffer(config_.device, &info, nullptr, &made);
  if (result != VK_SUCCESS) return result;
  VkBufferMemoryRequirementsInfo2 which{VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2};
  which.buffer = made;
  VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
  VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
  // The driver answers through this chained structure whether the resource prefers or requires
  // memory of its own.
  requirements.pNext = &dedicated;
  vkGetBufferMemoryRequirements2(config_.device, &which, &requirements);
  const bool wantsOwn = dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
  Allocation* a = nullptr;
  // Buffers always count as linear resources, hence the fixed true.
  result = Allocate(requirements.memoryRequirements, wantsOwn, request, true, made, VK_NULL_HANDLE, &a);
  if (result == VK_SUCCESS) {
    result = vkBindBufferMemory(config_.device, made, a->memory, a->offset);
    if (result != VK_SUCCESS) Free(a);
  }
  if (result != VK_SUCCESS) {
    vkDestroyBuffer(config_.device, made, nullptr);
    return result;
  }
  *buffer = made;
  *allocation = a;
  return VK_SUCCESS;
}

// Follows the steps of CreateBuffer, but the tiling decides which kind of pool is used.
VkResult MemoryAllocator::CreateImage(const VkImageCreateInfo& info, const MemoryRequest& request, VkImage* image,
                                      Allocation** allocation) {
  *image = VK_NULL_HANDLE;
  *allocation = nullptr;
  VkImage made = VK_NULL_HANDLE;
  VkResult result = vkCreateImage(config_.device, &info, nullptr, &made);
  if (result != VK_SUCCESS) return result;
  VkImageMemoryRequirementsInfo2 which{VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2};
  which.image = made;
  VkMemoryDedicatedRequirements dedicated{VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS};
  VkMemoryRequirements2 requirements{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
  requirements.pNext = &dedicated;
  vkGetImageMemoryRequirements2(config_.device, &which, &requirements);
  const bool wantsOwn = dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
  const bool linear = info.tiling == VK_IMAGE_TILING_LINEAR;
  Allocation* a = nullptr;
  result = Allocate(requirements.memoryRequirements, wantsOwn, request, linear, VK_NULL_HANDLE, made, &a);
  if (result == VK_SUCCESS) {
    result = vkBindImageMemory(config_.device, made, a->memory, a->offset);
    if (result != VK_SUCCESS) Free(a);
  }
  if (result != VK_SUCCESS) {
    vkDestroyImage(config_.device, made, nullptr);
    return result;
  }
  *image = made;
  *allocation = a;
  return VK_SUCCESS;
}

// The object goes before its memory, so the range cannot be handed to another resource while this
// one is still bound to it. Either argument may be null; DestroyImage keeps the same order.
void MemoryAllocator::DestroyBuffer(VkBuffer buffer, Allocation* allocation) {
  if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(config_.device, buffer, nullptr);
  Free(allocation);
}

void MemoryAllocator::DestroyImage(VkImage image, Allocation* allocation) {
  if (image != VK_NULL_HANDLE) vkDestroyImage(config_.device, image, nullptr);
  Free(allocation);
}

// Needs no lock, as a record does not change between its creation and Free; the caller must keep
// it from being freed meanwhile. Null gives a default record.
AllocationInfo MemoryAllocator::Info(const Allocation* a) const {
  AllocationInfo info;
  if (a == nullptr) return info;
  info.memoryType = a->memoryType;
  info.memory = a->memory;
  info.offset = a->offset;
  info.size = a->size;
  info.mapped = a->mapped;
  return info;
}

// Takes an offset relative to the allocation and widens the range to whole atoms of the memory
// object. With atoms of 64 and an allocation at 128, offset 10 and size 20 cover 138 to 158,
// widened to 128 to 192. Unmapped or coherent memory and empty ranges succeed without a driver
// call.
VkResult MemoryAllocator::FlushOrInvalidate(const Allocation* a, VkDeviceSize offset, VkDeviceSize size,
                                            bool flush) const {
  if (a == nullptr || a->mapped == nullptr) return VK_SUCCESS;
  if (properties_.memoryTypes[a->memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) return VK_SUCCESS;
  if (offset >= a->size) return VK_SUCCESS;
  const std::uint64_t available = a->size - offset;
  // Clamping to what is left also prevents overflow when begin + length is formed.
  const std::uint64_t length = size == VK_WHOLE_SIZE ? available : std::min<std::uint64_t>(size, available);
  if (length == 0) return VK_SUCCESS;
  const std::uint64_t begin = a->offset + offset;
  const std::uint64_t end = begin + length;
  const std::uint64_t alignedBegin = begin / nonCoherentAtom_ * nonCoherentAtom_;
  std::uint64_t alignedEnd = (end + nonCoherentAtom_ - 1) / nonCoherentAtom_ * nonCoherentAtom_;
  alignedEnd = std::min<std::uint64_t>(alignedEnd, a->memorySize);
  VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
  range.memory = a->memory;
  range.offset = alignedBegin;
  // Vulkan accepts a size that is not a multiple of the atom only if the range reaches the end of
  // the memory. For 100 bytes of own memory and atoms of 64, the end 128 was cut to 100, so the
  // whole remainder is named instead.
  range.size = alignedEnd == a->memorySize ? VK_WHOLE_SIZE : alignedEnd - alignedBegin;
  return flush ? vkFlushMappedMemoryRanges(config_.device, 1, &range)
               : vkInvalidateMappedMemoryRanges(config_.device, 1, &range);
}

// Makes host writes visible to the device; needed after writing and before submitting work that
// reads them.
VkResult MemoryAllocator::Flush(const Allocation* a, VkDeviceSize offset, VkDeviceSize size) const {
  return FlushOrInvalidate(a, offset, size, true);
}

// Makes device writes visible to the host; call it once the GPU work has finished and before
// reading.
VkResult MemoryAllocator::Invalidate(const Allocation* a, VkDeviceSize offset, VkDeviceSize size) const {
  return FlushOrInvalidate(a, offset, size, false);
}

// Copies the counters under the lock and queries the driver after releasing it, so the two sets of
// figures may be from slightly different moments.
std::vector<HeapBudget> MemoryAllocator::Budgets() const {
  const std::uint32_t heaps = std::min<std::uint32_t>(properties_.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
  std::vector<HeapBudget> out(heaps);
  {
    std::lock_guard lock(mutex_);
    for (std::uint32_t h = 0; h < heaps; ++h) {
      out[h].blockBytes = blockBytes_[h];
      out[h].allocationBytes = allocationBytes_[h];
    }
  }
  VkPhysicalDeviceMemoryBudgetPropertiesEXT driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
  if (config_.memoryBudget) {
    VkPhysicalDeviceMemoryProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
    properties.pNext = &driver;
    vkGetPhysicalDeviceMemoryProperties2(config_.physicalDevice, &properties);
  }
  for (std::uint32_t h = 0; h < heaps; ++h) {
    const std::uint64_t heapSize = properties_.memoryHeaps[h].size;
    const std::uint64_t share = heapSize / 10 * 8;
    if (config_.memoryBudget) {
      out[h].usage = driver.heapUsage[h];
      const std::uint64_t budget = driver.heapBudget[h];
      // A driver budget of zero falls back to four fifths of the heap. A larger one is capped at
      // heapSize, which the constructor may have lowered to the configured limit.
      out[h].budget = budget == 0 ? share : std::min(budget, heapSize);
    } else {
      // Without the driver's figures, only the memory taken by this allocator is known.
      out[h].usage = out[h].blockBytes;
      out[h].budget = share;
    }
  }
  return out;
}

std::uint64_t MemoryAllocator::LiveAllocations() const {
  std::lock_guard lock(mutex_);
  return liveAllocations_;
}

// Counts pooled blocks, including empty ones kept for reuse, but not memory objects owned by a
// single allocation.
std::uint64_t MemoryAllocator::BlockCount() const {
  std::lock_guard lock(mutex_);
  std::uint64_t n = 0;
  for (auto& [key, pool] : pools_) n += pool->blocks.size();
  return n;
}

}  // namespace hv::vk
