/*
 * Measures a process's peak resident memory and bounds its growth during one piece of work, run in
 * a death test's child that reports through its exit code.
 */
#include "support/common/peak_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace hv::test {

std::uint64_t PeakResidentBytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts kilobytes
}

// The peak never falls, so memory `work` takes below an earlier peak goes uncounted. Growth equal
// to `limit` fails, and what `work` changes in memory stays in the child.
void ExpectPeakGrowthBelow(std::uint64_t limit, const std::function<bool()>& work) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::uint64_t before = PeakResidentBytes();
        const bool ok = work();
        const std::uint64_t grown = PeakResidentBytes() - before;
        std::fprintf(stderr, "work %s; peak resident memory grew by %llu KiB (limit %llu KiB)\n",
                     ok ? "gave the expected result" : "gave the wrong result",
                     static_cast<unsigned long long>(grown >> 10), static_cast<unsigned long long>(limit >> 10));
        std::fflush(stderr);
        std::_Exit(ok && grown < limit ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace hv::test
