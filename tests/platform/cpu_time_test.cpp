/*
 * Checks ReadCpuCounters by taking one snapshot before a load and one after it, then comparing the
 * two. The load is a volatile arithmetic loop for cycles and freshly allocated memory for page
 * faults.
 */
#include "platform/cpu_time.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace hv {
namespace {

// Work the optimiser cannot drop.
std::uint64_t Spin(std::uint64_t n) {
  volatile std::uint64_t x = 1;
  for (std::uint64_t i = 0; i < n; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  return x;
}

TEST(CpuCounters, CyclesAdvanceWithWorkOnTheCallingThread) {
  CpuCounters before;
  ReadCpuCounters(before);
  Spin(20'000'000);
  CpuCounters after;
  ReadCpuCounters(after);
  EXPECT_GT(before.cycles, 0u);
  EXPECT_GT(after.cycles, before.cycles);
}

TEST(CpuCounters, EachThreadCountsItsOwnCycles) {
  CpuCounters main;
  ReadCpuCounters(main);
  std::uint64_t first = 0, second = 0;
  std::thread worker([&] {
    CpuCounters a, b;
    ReadCpuCounters(a);
    Spin(1'000'000);
    ReadCpuCounters(b);
    first = a.cycles;
    second = b.cycles;
  });
  worker.join();
  EXPECT_GT(second, first);
}

TEST(CpuCounters, PageFaultsCountTouchedFreshMemory) {
  CpuCounters before;
  ReadCpuCounters(before);
  constexpr std::size_t kBytes = 32u << 20;
  std::unique_ptr<char[]> block(new char[kBytes]);
  // new char[] leaves the block uninitialised, so this loop is the first to write to it: 8192
  // writes, one per 4096 bytes of the 32 MiB. Any multiple of 4096 is 0 as a char.
  for (std::size_t i = 0; i < kBytes; i += 4096) block[i] = static_cast<char>(i);
  CpuCounters after;
  ReadCpuCounters(after);
  EXPECT_GT(after.pageFaults, before.pageFaults);
  EXPECT_NE(block[4096], 1);
}

}  // namespace
}  // namespace hv
