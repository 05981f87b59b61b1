// The memory allocator: free-range placement against a byte-map model,
// memory-type choice over memory layouts of several kinds of GPU, block
// sizing, and sub-allocation, mapping, heap limits and budgets on lavapipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "gpu/vulkan/memory_allocator.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::vk {
namespace {

using ::testing::ElementsAre;

// 64 bits wide, so products such as 16384 * kMiB, which is 2^34, don't overflow.
constexpr std::uint64_t kMiB = 1024ull * 1024;

// ------------------------------------------------------------- BlockSpace

// The lowest aligned offset where `size` free bytes start, or nothing.
std::optional<std::uint64_t> ModelAllocate(std::vector<bool>& used, std::uint64_t size, std::uint64_t alignment) {
  // Tries aligned offsets from the bottom, so the first hit is the lowest. With bytes 0 to 9 used
  // and an alignment of 8, it skips 0 and 8 and returns 16. Sizes must be at least 1: a zero size
  // would fit at offset 0 here, while BlockSpace refuses it.
  for (std::uint64_t off = 0; off + size <= used.size(); off += alignment) {
    bool free = true;
    for (std::uint64_t i = off; i < off + size && free; ++i) free = !used[i];
    if (free) {
      std::fill(used.begin() + off, used.begin() + off + size, true);
      return off;
    }
  }
  return std::nullopt;
}

// Runs the same random steps through BlockSpace and a plain map of used bytes, and compares the
// two after each step. The map is slow but simple enough to trust as the definition of lowest fit.
TEST(BlockSpace, PlacesLikeTheLowestFitAndMergesFreedNeighbours) {
  constexpr std::uint64_t kSize = 4096;
  // The fixed seed makes a failing round and step come back in the next run.
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    BlockSpace space(kSize);
    std::vector<bool> model(kSize, false);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> live;
    for (int step = 0; step < 400; ++step) {
      // Two steps in three allocate, and an empty space always does, so each round tends to fill
      // up and also reaches requests that find no room.
      if (live.empty() || random() % 3 != 0) {
        const std::uint64_t size = 1 + random() % 300;
        // Powers of two from 1 to 256.
        const std::uint64_t alignment = 1ull << (random() % 9);
        const std::optional<std::uint64_t> got = space.Allocate(size, alignment);
        const std::optional<std::uint64_t> want = ModelAllocate(model, size, alignment);
        // Compares the optionals themselves, so a refusal must match a refusal as well as an
        // offset an offset.
        ASSERT_EQ(got, want) << "round " << round << " step " << step << " size " << size << " align " << alignment;
        if (got) live.emplace_back(*got, size);
      } else {
        const std::size_t pick = random() % live.size();
        const auto [offset, size] = live[pick];
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        space.Free(offset, size);
        std::fill(model.begin() + offset, model.begin() + offset + size, false);
      }
      // The free ranges are exactly the model's free runs, each maximal.
      std::uint64_t freeBytes = 0;
      // No offset can equal this value, so the first range passes the check for touching
      // neighbours.
      std::uint64_t previousEnd = UINT64_MAX;
      for (const auto& [offset, size] : space.FreeRanges()) {
        // The ranges must come in rising order for this to work. Two that touch mean that Free
        // didn't merge, and a later request spanning both would be refused although it fits.
        ASSERT_NE(offset, previousEnd) << "two free ranges touch at " << offset;
        for (std::uint64_t i = offset; i < offset + size; ++i) ASSERT_FALSE(model[i]) << "byte " << i;
        // A range has to end at the end of the space or at a used byte; otherwise it stops short
        // of the free run it belongs to.
        ASSERT_TRUE(offset + size == kSize || model[offset + size]);
        previousEnd = offset + size;
        freeBytes += size;
      }
      // Each listed byte is known to be free by now, so equal totals prove that no free run is
      // missing from the list.
      ASSERT_EQ(freeBytes, static_cast<std::uint64_t>(std::count(model.begin(), model.end(), false)));
      ASSERT_EQ(space.FreeBytes(), freeBytes);
    }
  }
}

// Goes from refusals on a fresh space to a full one, then frees it all, which must bring back the
// single range it began with.
TEST(BlockSpace, RefusesEmptyAndOversizedRanges) {
  BlockSpace space(256);
  EXPECT_EQ(space.Allocate(0, 1), std::nullopt);
  EXPECT_EQ(space.Allocate(257, 1), std::nullopt);
  EXPECT_EQ(space.Allocate(256, 1), 0u);
  EXPECT_EQ(space.Allocate(1, 1), std::nullopt);
  space.Free(0, 256);
  EXPECT_TRUE(space.Empty());
  // Alignment past the end of the only range.
  EXPECT_EQ(space.Allocate(1, 512), 0u);
  // Bytes 1 to 255 are free, but the first offset aligned to 128 is 128, and 128 + 200 = 328 is
  // past the end at 256.
  EXPECT_EQ(space.Allocate(200, 128), std::nullopt);
}

// ------------------------------------------------------- memory-type choice

constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr VkMemoryPropertyFlags AMD_COHERENT = VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD;
constexpr VkMemoryPropertyFlags PROTECTED = VK_MEMORY_PROPERTY_PROTECTED_BIT;

// Bit i of typeBits admits entry i of types, and want is the index of the expected entry, or
// UINT32_MAX when none will do.
struct ChoiceCase {
  const char* what;
  std::vector<VkMemoryPropertyFlags> types;
  std::uint32_t typeBits;
  MemoryUse use;
  bool requireDeviceLocal;
  std::uint32_t want;
};

class MemoryTypeChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MemoryTypeChoice, PicksTheBestFittingType) {
  const ChoiceCase& c = GetParam();
  VkPhysicalDeviceMemoryProperties p{};
  p.memoryHeapCount = 2;
  p.memoryHeaps[0] = {8192 * kMiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  p.memoryHeaps[1] = {16384 * kMiB, 0};
  // Types are added in table order, so an index in the case is the index in the Vulkan structure.
  // Device-local types go to heap 0 and all others to heap 1.
  for (VkMemoryPropertyFlags f : c.types) p.memoryTypes[p.memoryTypeCount++] = {f, (f & DL) ? 0u : 1u};
  EXPECT_EQ(ChooseMemoryType(p, c.typeBits, MemoryRequest{c.use, c.requireDeviceLocal}), c.want) << c.what;
}

// The order matters to the cases that name an index: type 2 is the cached one for the host, and
// type 3 is both device local and host visible.
const std::vector<VkMemoryPropertyFlags> kDiscrete = {DL, HV | HC, HV | HC | CA, DL | HV | HC};
const std::vector<VkMemoryPropertyFlags> kIntegrated = {DL, DL | HV | HC, DL | HV | HC | CA};

// The masks pick what a resource allows. 0xF admits types 0 to 3, 0xE leaves out type 0 and so
// forces the fallback to type 3, and 0x6 leaves only types 1 and 2, neither of them device local
// on the discrete layout.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MemoryTypeChoice,
    ::testing::Values(
        ChoiceCase{"discrete, GPU only: plain video memory", kDiscrete, 0xF, MemoryUse::GpuOnly, false, 0},
        ChoiceCase{"discrete, host access: cached coherent system memory", kDiscrete, 0xF, MemoryUse::HostAccess,
                   false, 2},
        ChoiceCase{"discrete, GPU only without type 0: the host-visible video memory", kDiscrete, 0xE,
                   MemoryUse::GpuOnly, false, 3},
        ChoiceCase{"discrete, host access that must be device local", kDiscrete, 0xF, MemoryUse::HostAccess, true, 3},
        ChoiceCase{"integrated, GPU only", kIntegrated, 0x7, MemoryUse::GpuOnly, false, 0},
        ChoiceCase{"integrated, host access", kIntegrated, 0x7, MemoryUse::HostAccess, false, 2},
        ChoiceCase{"one type for everything (software)", {DL | HV | HC | CA}, 0x1, MemoryUse::GpuOnly, false, 0},
        ChoiceCase{"one type for everything, host access", {DL | HV | HC | CA}, 0x1, MemoryUse::HostAccess, true, 0},
        ChoiceCase{"device-coherent types are never used", {DL | AMD_COHERENT, DL}, 0x3, MemoryUse::GpuOnly, false,
                   1},
        ChoiceCase{"protected memory is never used", {DL | PROTECTED}, 0x1, MemoryUse::GpuOnly, false, UINT32_MAX},
        ChoiceCase{"host access without a host-visible type", kDiscrete, 0x1, MemoryUse::HostAccess, false,
                   UINT32_MAX},
        ChoiceCase{"device local required, none allowed", kDiscrete, 0x6, MemoryUse::GpuOnly, true, UINT32_MAX},
        ChoiceCase{"no type bits", kDiscrete, 0x0, MemoryUse::GpuOnly, false, UINT32_MAX}));

TEST(BlockSizes, FollowTheHeapAndStartSmall) {
  // The three heaps shown all get an eighth of their size as block size: 2048 / 8 = 256, 512 / 8 =
  // 64 and 16 / 8 = 2.
  EXPECT_EQ(PreferredBlockSize(2048 * kMiB), 256 * kMiB);
  EXPECT_EQ(PreferredBlockSize(512 * kMiB), 64 * kMiB);
  EXPECT_EQ(PreferredBlockSize(16 * kMiB), 2 * kMiB);
  // A first block starts at an eighth, growing as the pool fills.
  EXPECT_EQ(NewBlockSize(256 * kMiB, 0, 4096), 32 * kMiB);
  // The second argument is what the pool already holds. With 32 MiB in it the next block is 64
  // MiB, and the size doubles until it reaches the preferred 256.
  EXPECT_EQ(NewBlockSize(256 * kMiB, 32 * kMiB, 4096), 64 * kMiB);
  EXPECT_EQ(NewBlockSize(256 * kMiB, 64 * kMiB, 4096), 128 * kMiB);
  EXPECT_EQ(NewBlockSize(256 * kMiB, 256 * kMiB, 4096), 256 * kMiB);
  // Never smaller than twice the allocation that asks for it.
  EXPECT_EQ(NewBlockSize(256 * kMiB, 0, 64 * kMiB), 128 * kMiB);
  // Twice the request is 200 MiB, which is no step of the 32, 64, 128, 256 series, so the next
  // step above it is taken.
  EXPECT_EQ(NewBlockSize(256 * kMiB, 0, 100 * kMiB), 256 * kMiB);
}

// ----------------------------------------------------------- on lavapipe

class AllocatorOnDevice : public test::VulkanContextTest {
 protected:
  // A fresh allocator on the shared device, apart from the context's own, so its block and
  // allocation counts start at zero. The limit goes to all heaps, and the default of 0 sets none.
  std::unique_ptr<MemoryAllocator> Make(std::uint64_t heapLimit = 0) {
    MemoryAllocatorConfig config;
    config.physicalDevice = ctx->physicalDevice;
    config.device = ctx->device;
    for (auto& l : config.heapSizeLimit) l = heapLimit;
    return std::make_unique<MemoryAllocator>(config);
  }

  static VkBufferCreateInfo BufferInfo(std::uint64_t size) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    return info;
  }
};

// The sizes run from 4096 to 12080 bytes, about 4 million bytes in all. That fits easily into one
// first block of 32 MiB, so more than two blocks would mean that the buffers don't share.
TEST_F(AllocatorOnDevice, SmallBuffersShareBlocksWithoutOverlapping) {
  auto allocator = Make();
  struct Made {
    VkBuffer buffer;
    Allocation* allocation;
  };
  std::vector<Made> made;
  for (int i = 0; i < 500; ++i) {
    Made m{};
    ASSERT_EQ(allocator->CreateBuffer(BufferInfo(4096 + 16 * i), {}, &m.buffer, &m.allocation), VK_SUCCESS);
    made.push_back(m);
  }
  EXPECT_EQ(allocator->LiveAllocations(), 500u);
  EXPECT_LE(allocator->BlockCount(), 2u);
  std::vector<AllocationInfo> infos;
  for (const Made& m : made) infos.push_back(allocator->Info(m.allocation));
  // Sorted by memory and then by offset, neighbours in the list are neighbours in the block, and
  // one comparison with the predecessor is enough to find an overlap.
  std::sort(infos.begin(), infos.end(), [](const AllocationInfo& a, const AllocationInfo& b) {
    return std::tie(a.memory, a.offset) < std::tie(b.memory, b.offset);
  });
  for (std::size_t i = 1; i < infos.size(); ++i) {
    // Offsets can only be compared within the same memory object, so the step from one block to
    // the next is skipped.
    if (infos[i].memory != infos[i - 1].memory) continue;
    EXPECT_GE(infos[i].offset, infos[i - 1].offset + infos[i - 1].size) << "allocation " << i << " overlaps";
  }
  for (const Made& m : made) allocator->DestroyBuffer(m.buffer, m.allocation);
  EXPECT_EQ(allocator->LiveAllocations(), 0u);
  // One empty block per pool stays for reuse.
  EXPECT_EQ(allocator->BlockCount(), 1u);
}

TEST_F(AllocatorOnDevice, HostAccessMemoryStaysMappedAndFlushes) {
  auto allocator = Make();
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation* allocation = nullptr;
  ASSERT_EQ(allocator->CreateBuffer(BufferInfo(1000), {MemoryUse::HostAccess, false}, &buffer, &allocation),
            VK_SUCCESS);
  const AllocationInfo info = allocator->Info(allocation);
  ASSERT_NE(info.mapped, nullptr);
  std::memset(info.mapped, 0x5A, 1000);
  EXPECT_EQ(allocator->Flush(allocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
  // A range that starts and ends at odd places, which the allocator has to accept as it is. The
  // byte read afterwards shows that the mapping is still there and the data intact.
  EXPECT_EQ(allocator->Invalidate(allocation, 10, 20), VK_SUCCESS);
  EXPECT_EQ(static_cast<std::uint8_t*>(info.mapped)[999], 0x5A);
  // GPU-only memory carries no address even where the host could see it.
  VkBuffer gpuBuffer = VK_NULL_HANDLE;
  Allocation* gpuAllocation = nullptr;
  ASSERT_EQ(allocator->CreateBuffer(BufferInfo(1000), {}, &gpuBuffer, &gpuAllocation), VK_SUCCESS);
  EXPECT_EQ(allocator->Info(gpuAllocation).mapped, nullptr);
  allocator->DestroyBuffer(buffer, allocation);
  allocator->DestroyBuffer(gpuBuffer, gpuAllocation);
}

// The device's memory as seen while alive: no type is host coherent and the
// non-coherent atom is 256 bytes.
class NonCoherentMemory {
 public:
  // Replaces the global Vulkan function pointers, so everything in the process sees the altered
  // memory while the object lives. current_ is set first because the replacements reach the real
  // functions through it. Only one object may exist at a time, as a second would take over
  // current_ and clear it at its end.
  NonCoherentMemory() {
    current_ = this;
    realMemory_ = std::exchange(vkGetPhysicalDeviceMemoryProperties, &MemoryProperties);
    realProperties_ = std::exchange(vkGetPhysicalDeviceProperties, &Properties);
  }
  // The real functions are put back before current_ is cleared, so no replacement can be called
  // without an object behind it.
  ~NonCoherentMemory() {
    vkGetPhysicalDeviceMemoryProperties = realMemory_;
    vkGetPhysicalDeviceProperties = realProperties_;
    current_ = nullptr;
  }
  NonCoherentMemory(const NonCoherentMemory&) = delete;
  NonCoherentMemory& operator=(const NonCoherentMemory&) = delete;

  static constexpr std::uint64_t kAtom = 256;

 private:
  static VKAPI_ATTR void VKAPI_CALL MemoryProperties(VkPhysicalDevice device, VkPhysicalDeviceMemoryProperties* p) {
    // The real function fills the structure first and only then is the flag removed, so heaps,
    // type count and all other flags stay the driver's.
    current_->realMemory_(device, p);
    for (std::uint32_t i = 0; i < p->memoryTypeCount; ++i) {
      p->memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
  }
  static VKAPI_ATTR void VKAPI_CALL Properties(VkPhysicalDevice device, VkPhysicalDeviceProperties* p) {
    current_->realProperties_(device, p);
    p->limits.nonCoherentAtomSize = kAtom;
  }

  // Static because the Vulkan signatures have no user pointer through which a replacement could
  // find its object.
  static inline NonCoherentMemory* current_ = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties realMemory_ = nullptr;
  PFN_vkGetPhysicalDeviceProperties realProperties_ = nullptr;
};

// Small host buffers in non-coherent memory share a block but never an
// atom, so flushing or invalidating one never touches the bytes of another.
TEST_F(AllocatorOnDevice, NonCoherentHostBuffersNeverShareAnAtom) {
  std::unique_ptr<MemoryAllocator> allocator;
  {
    // The replacement covers only the making of the allocator. What it learns about coherence and
    // atom size there has to last, because the buffers below are made with the real functions back
    // in place.
    NonCoherentMemory memory;
    allocator = Make();
  }
  std::vector<std::pair<VkBuffer, Allocation*>> made;
  // Less than an atom, more than one, a single byte and exactly one atom. They need 1, 2, 1 and 1
  // atoms, so packed in this order they would start at 0, 256, 768 and 1024.
  for (const std::uint64_t size : {100u, 300u, 1u, 256u}) {
    VkBuffer b = VK_NULL_HANDLE;
    Allocation* a = nullptr;
    ASSERT_EQ(allocator->CreateBuffer(BufferInfo(size), {MemoryUse::HostAccess, false}, &b, &a), VK_SUCCESS);
    made.emplace_back(b, a);
  }
  EXPECT_EQ(allocator->BlockCount(), 1u);
  std::vector<AllocationInfo> infos;
  for (const auto& [b, a] : made) infos.push_back(allocator->Info(a));
  std::sort(infos.begin(), infos.end(),
            [](const AllocationInfo& a, const AllocationInfo& b) { return a.offset < b.offset; });
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].offset % NonCoherentMemory::kAtom, 0u) << "allocation at " << infos[i].offset;
    if (i == 0) continue;
    // The atom of the last byte in use, hence the minus one. For 300 bytes at offset 256 that is
    // 555 / 256 = 2, so the next allocation has to start in atom 3 or later.
    const std::uint64_t lastAtomOfPrevious = (infos[i - 1].offset + infos[i - 1].size - 1) / NonCoherentMemory::kAtom;
    EXPECT_GT(infos[i].offset / NonCoherentMemory::kAtom, lastAtomOfPrevious)
        << "allocations at " << infos[i - 1].offset << " and " << infos[i].offset << " share an atom";
  }
  for (const auto& [b, a] : made) {
    EXPECT_EQ(allocator->Flush(a, 0, VK_WHOLE_SIZE), VK_SUCCESS);
    EXPECT_EQ(allocator->Invalidate(a, 0, 1), VK_SUCCESS);
  }
  for (const auto& [b, a] : made) allocator->DestroyBuffer(b, a);
  EXPECT_EQ(allocator->LiveAllocations(), 0u);
}

// Vulkan asks for a distance between linear and optimally tiled resources in the same memory.
// Separate blocks keep to that without any padding, so even this tiny pair has to end up in two.
TEST_F(AllocatorOnDevice, BuffersAndImagesNeverShareABlock) {
  auto allocator = Make();
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation* bufferAllocation = nullptr;
  ASSERT_EQ(allocator->CreateBuffer(BufferInfo(256), {}, &buffer, &bufferAllocation), VK_SUCCESS);
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {16, 16, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  VkImage image = VK_NULL_HANDLE;
  Allocation* imageAllocation = nullptr;
  ASSERT_EQ(allocator->CreateImage(info, {}, &image, &imageAllocation), VK_SUCCESS);
  EXPECT_NE(allocator->Info(bufferAllocation).memory, allocator->Info(imageAllocation).memory);
  EXPECT_EQ(allocator->BlockCount(), 2u);
  allocator->DestroyImage(image, imageAllocation);
  allocator->DestroyBuffer(buffer, bufferAllocation);
}

TEST_F(AllocatorOnDevice, LargeResourcesGetMemoryOfTheirOwn) {
  auto allocator = Make();
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation* allocation = nullptr;
  // Above half the 256 MiB block of lavapipe's 2 GiB heap.
  ASSERT_EQ(allocator->CreateBuffer(BufferInfo(160 * kMiB), {}, &buffer, &allocation), VK_SUCCESS);
  // No block was made, so the memory belongs to this buffer alone and its offset has to be 0.
  EXPECT_EQ(allocator->BlockCount(), 0u);
  EXPECT_EQ(allocator->Info(allocation).offset, 0u);
  allocator->DestroyBuffer(buffer, allocation);
  // Memory of its own is given back at once, unlike a pool's last empty block, which is kept.
  EXPECT_EQ(allocator->Budgets()[0].blockBytes, 0u);
}

// Fills a heap limited to 8 MiB with buffers of 512 KiB. At most 16 fit, so the 64 tries are only
// there to end the loop if the limit isn't kept.
TEST_F(AllocatorOnDevice, HeapLimitFailsWithOutOfDeviceMemoryAndRecovers) {
  auto allocator = Make(8 * kMiB);
  // The limit also shows in the reported heap size, so whatever derives block sizes from it works
  // with 8 MiB and not with the real heap.
  EXPECT_EQ(allocator->Properties().memoryHeaps[0].size, 8 * kMiB);
  std::vector<std::pair<VkBuffer, Allocation*>> made;
  VkResult last = VK_SUCCESS;
  for (int i = 0; i < 64 && last == VK_SUCCESS; ++i) {
    VkBuffer b = VK_NULL_HANDLE;
    Allocation* a = nullptr;
    last = allocator->CreateBuffer(BufferInfo(512 * 1024), {}, &b, &a);
    if (last == VK_SUCCESS) {
      made.emplace_back(b, a);
    } else {
      // A failed call must leave both outputs null, so there is nothing for the caller to destroy.
      EXPECT_EQ(b, VK_NULL_HANDLE);
      EXPECT_EQ(a, nullptr);
    }
  }
  EXPECT_EQ(last, VK_ERROR_OUT_OF_DEVICE_MEMORY);
  EXPECT_LE(allocator->Budgets()[0].blockBytes, 8 * kMiB);
  // 12 buffers are 6 MiB of the 8. Block sizes must therefore shrink near the limit, where one
  // large block would no longer fit.
  EXPECT_GE(made.size(), 12u) << "the limit should be usable almost to the end";
  // Room freed is room to allocate again.
  allocator->DestroyBuffer(made.back().first, made.back().second);
  made.pop_back();
  VkBuffer again = VK_NULL_HANDLE;
  Allocation* againAllocation = nullptr;
  EXPECT_EQ(allocator->CreateBuffer(BufferInfo(512 * 1024), {}, &again, &againAllocation), VK_SUCCESS);
  made.emplace_back(again, againAllocation);
  for (auto& [b, a] : made) allocator->DestroyBuffer(b, a);
}

TEST_F(AllocatorOnDevice, BudgetsWithoutTheExtensionAreAShareOfTheHeap) {
  auto allocator = Make(100 * kMiB);
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation* allocation = nullptr;
  ASSERT_EQ(allocator->CreateBuffer(BufferInfo(1000), {}, &buffer, &allocation), VK_SUCCESS);
  const std::vector<HeapBudget> budgets = allocator->Budgets();
  ASSERT_EQ(budgets.size(), 1u);
  // The share is taken from the limited heap: 104857600 / 10 * 8 = 83886080 bytes, which is 80
  // MiB.
  EXPECT_EQ(budgets[0].budget, 100 * kMiB / 10 * 8);
  // Without the driver's numbers the allocator knows only its own blocks, so usage has to equal
  // them. The next two checks hold the order: blocks contain allocations, and allocations contain
  // at least the bytes asked for.
  EXPECT_EQ(budgets[0].usage, budgets[0].blockBytes);
  EXPECT_GE(budgets[0].blockBytes, budgets[0].allocationBytes);
  EXPECT_GE(budgets[0].allocationBytes, 1000u);
  allocator->DestroyBuffer(buffer, allocation);
}

// Allocations left at the allocator's end are logged as leaks, and the
// memory of those with memory of their own is freed with the blocks: none
// may outlive the device, whose destruction the validation layer checks.
// The ones freed before are not freed again.
TEST(AllocatorTeardown, FreesTheOwnMemoryOfLeftAllocationsBeforeTheDevice) {
  // Has a context of its own because the test destroys the device at the end, which the shared one
  // couldn't survive.
  test::TestContext t;
  ASSERT_TRUE(t.Create());
  test::LogCapture log;
  MemoryAllocatorConfig config;
  config.physicalDevice = t.context.physicalDevice;
  config.device = t.context.device;
  // A 64 MiB heap has blocks of 8 MiB: 5 MiB is above half of one.
  for (auto& l : config.heapSizeLimit) l = 64 * kMiB;
  auto allocator = std::make_unique<MemoryAllocator>(config);
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  struct Made {
    std::uint64_t size;
    MemoryUse use;
    bool freed;  // before the allocator goes
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation* allocation = nullptr;
  };
  Made made[] = {
      {4096, MemoryUse::GpuOnly, true},
      {5 * kMiB, MemoryUse::GpuOnly, true},
      {5 * kMiB, MemoryUse::GpuOnly, false},
      {5 * kMiB, MemoryUse::HostAccess, false},  // mapped: unmapped before it is freed
  };
  for (Made& m : made) {
    info.size = m.size;
    ASSERT_EQ(allocator->CreateBuffer(info, {m.use, false}, &m.buffer, &m.allocation), VK_SUCCESS);
  }
  // The 4096-byte buffer accounts for the one block. The three of 5 MiB are above the 4 MiB that
  // is half a block, so they add none.
  EXPECT_EQ(allocator->BlockCount(), 1u) << "the large ones were to have memory of their own";
  for (Made& m : made) {
    if (m.freed) {
      allocator->DestroyBuffer(m.buffer, m.allocation);
    } else {
      // The VkBuffer is destroyed directly and the allocator isn't told. Only the memory is left
      // over, so the allocator's teardown is all that this tests.
      vkDestroyBuffer(config.device, m.buffer, nullptr);
    }
  }
  // Has to come before the context's end, because freeing the left memory needs a live device.
  allocator.reset();
  for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
  // The layer reports memory left at the device's end through the context's
  // own messenger, which logs it.
  t.Destroy();
  // One line only: two allocations were left, both with their own memory. A second line would come
  // from the layer and mean that memory outlived the device.
  EXPECT_THAT(log.Lines("error"),
              ElementsAre("vulkan: 2 GPU allocations (2 of their own memory) were not freed before the allocator"));
}

}  // namespace
}  // namespace hv::vk
