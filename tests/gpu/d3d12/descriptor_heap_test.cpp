// The descriptor heaps' first-fit run allocator, on a fresh heap of the
// views' size made on the recording fake runtime: the order of the runs it
// hands out, the merging of returned runs, the calls it ignores, and eight
// threads sharing one heap.
#include "gpu/d3d12/descriptor_heap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "fake_context.h"
#include "platform/threads.h"

namespace hv::gpu::d3d12 {
namespace {

class DescriptorHeapTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(context.Open(Options(), error)) << error;
    ASSERT_TRUE(heap.Create(context.Device(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kViews, true, L"hv views"));
  }

  static constexpr std::uint32_t kViews = 262144;
  hv::d3d12::Context context;
  DescriptorHeap heap;
};

TEST_F(DescriptorHeapTest, CreateMakesTheWholeHeapOneFreeRun) {
  EXPECT_EQ(heap.Capacity(), kViews);
  EXPECT_EQ(heap.Used(), 0u);
  EXPECT_EQ(heap.FreeRuns(), 1u);
  EXPECT_EQ(heap.FreeRunAt(0), kViews);
  EXPECT_EQ(heap.Increment(), test::d3d12::kFakeDescriptorIncrement);
  EXPECT_EQ(heap.Cpu(3).ptr - heap.Cpu(0).ptr, 3u * heap.Increment());
  EXPECT_EQ(heap.Gpu(3).ptr - heap.Gpu(0).ptr, 3u * heap.Increment());
  EXPECT_EQ(fake.ArgsOf("ID3D12Device::CreateDescriptorHeap"),
            (std::vector<std::string>{"type 0 count 262144 flags 1 node 0"}));
  // A second Create starts over.
  ASSERT_NE(heap.Allocate(10), kNoDescriptor);
  ASSERT_TRUE(heap.Create(context.Device(), D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2048, false, L"hv samplers"));
  EXPECT_EQ(heap.Used(), 0u);
  EXPECT_EQ(heap.FreeRunAt(0), 2048u);
  EXPECT_EQ(heap.Gpu(5).ptr, 5u * heap.Increment());  // not shader visible: no GPU start
}

TEST_F(DescriptorHeapTest, AFailedCreateLeavesNoHeap) {
  fake.FailCall("ID3D12Device::CreateDescriptorHeap", E_OUTOFMEMORY);
  DescriptorHeap other;
  EXPECT_FALSE(other.Create(context.Device(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4096, false, L"hv rtv"));
  EXPECT_EQ(other.Native(), nullptr);
  EXPECT_EQ(other.Allocate(1), kNoDescriptor);
}

// One step of the allocator and what it must answer.
struct Step {
  enum Kind { kAllocate, kFree } kind;
  std::uint32_t first;  // Free's first
  std::uint32_t count;
  std::uint32_t expected;  // Allocate's answer
};

struct AllocatorCase {
  const char* name;
  std::vector<Step> steps;
  std::uint32_t used;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // the free runs afterwards
};

void PrintTo(const AllocatorCase& c, std::ostream* os) { *os << c.name; }

class Allocator : public DescriptorHeapTest, public ::testing::WithParamInterface<AllocatorCase> {};

Step A(std::uint32_t n, std::uint32_t expected) { return {Step::kAllocate, 0, n, expected}; }
Step F(std::uint32_t first, std::uint32_t n) { return {Step::kFree, first, n, 0}; }

TEST_P(Allocator, FirstFitAndMerging) {
  const AllocatorCase& c = GetParam();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    if (s.kind == Step::kAllocate) {
      EXPECT_EQ(heap.Allocate(s.count), s.expected) << "step " << i;
    } else {
      heap.Free(s.first, s.count);
    }
  }
  EXPECT_EQ(heap.Used(), c.used);
  EXPECT_EQ(heap.FreeRuns(), c.runs.size());
  for (const auto& [first, length] : c.runs) EXPECT_EQ(heap.FreeRunAt(first), length) << "run at " << first;
}

constexpr std::uint32_t kAll = 262144;

INSTANTIATE_TEST_SUITE_P(
    Table, Allocator,
    ::testing::Values(
        AllocatorCase{"blocks_in_address_order", {A(48, 0), A(48, 48), A(48, 96)}, 144, {{144, kAll - 144}}},
        // The 32 left at 64 are too short for 40: the run after the highest
        // block is taken.
        AllocatorCase{"a_freed_block_is_reused_first_fit",
                      {A(48, 0), A(48, 48), A(48, 96), F(48, 48), A(16, 48), A(40, 144)},
                      152,
                      {{64, 32}, {184, kAll - 184}}},
        AllocatorCase{"returned_runs_merge_both_ways",
                      {A(48, 0), A(48, 48), A(48, 96), F(96, 48), F(48, 48)},
                      48,
                      {{48, kAll - 48}}},
        AllocatorCase{"a_run_between_two_merges_into_one",
                      {A(48, 0), A(48, 48), A(48, 96), A(48, 144), F(48, 48), F(144, 48), F(96, 48)},
                      48,
                      {{48, kAll - 48}}},
        AllocatorCase{"no_descriptor_and_count_0_change_nothing",
                      {A(48, 0), F(kNoDescriptor, 48), F(0, 0), F(kNoDescriptor, 0)},
                      48,
                      {{48, kAll - 48}}},
        AllocatorCase{"a_run_of_0_is_refused_and_reserves_nothing",
                      {A(0, kNoDescriptor), A(1, 0), A(0, kNoDescriptor), A(1, 1)},
                      2,
                      {{2, kAll - 2}}},
        AllocatorCase{"a_run_too_long_is_refused", {A(48, 0), A(kAll, kNoDescriptor)}, 48, {{48, kAll - 48}}},
        AllocatorCase{"the_whole_heap", {A(kAll, 0), A(1, kNoDescriptor), F(0, kAll), A(1, 0)}, 1, {{1, kAll - 1}}},
        AllocatorCase{"a_run_outside_the_heap_is_not_taken_in",
                      {A(kAll, 0), F(kAll, 16), F(kAll - 8, 16), A(1, kNoDescriptor)},
                      kAll,
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Eight threads allocate blocks of 48 at once, then return them at once: no
// two live blocks overlap, every call got a block, and the heap is one run
// again at the end (under ThreadSanitizer too).
TEST_F(DescriptorHeapTest, EightThreadsShareOneHeap) {
  constexpr int kThreads = 8;
  constexpr int kBlocks = 200;
  std::vector<std::vector<std::uint32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(StartThread([this, &taken, t] {
      for (int i = 0; i < kBlocks; ++i) {
        const std::uint32_t first = heap.Allocate(48);
        taken[static_cast<std::size_t>(t)].push_back(first);
        // Every other block goes back at once and is taken again.
        if (i % 2 == 0) {
          heap.Free(first, 48);
          taken[static_cast<std::size_t>(t)].back() = heap.Allocate(48);
        }
      }
    }));
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();

  std::vector<std::uint32_t> all;
  for (const auto& list : taken) all.insert(all.end(), list.begin(), list.end());
  ASSERT_EQ(all.size(), std::size_t{kThreads} * kBlocks);
  EXPECT_EQ(std::count(all.begin(), all.end(), kNoDescriptor), 0);
  std::sort(all.begin(), all.end());
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i], all[i - 1] + 48) << "blocks overlap at " << all[i];
  EXPECT_EQ(heap.Used(), std::uint32_t{kThreads} * kBlocks * 48);

  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(StartThread([this, &taken, t] {
      for (std::uint32_t first : taken[static_cast<std::size_t>(t)]) heap.Free(first, 48);
    }));
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(heap.Used(), 0u);
  EXPECT_EQ(heap.FreeRuns(), 1u);
  EXPECT_EQ(heap.FreeRunAt(0), kViews);
}

}  // namespace
}  // namespace hv::gpu::d3d12
