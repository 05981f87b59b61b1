// Threads started through the platform layer: the body runs with its
// arguments, and on a thread that has the program's alternate signal stack.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <stdexcept>
#include <utility>

namespace hv {
namespace {

TEST(StartThread, RunsTheBodyWithItsArgumentsOnASignalStack) {
  int seen = 0;
  stack_t stack{};
  bool asked = false;
  auto moved = std::make_unique<int>(7);
  std::thread t = StartThread(
      [&](std::unique_ptr<int> value, int add) {
        seen = *value + add;
        asked = ::sigaltstack(nullptr, &stack) == 0;
      },
      std::move(moved), 35);
  t.join();
  EXPECT_EQ(seen, 42);
  ASSERT_TRUE(asked);
  EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
  EXPECT_EQ(stack.ss_size, kSignalStackSize);
}

TEST(StartThread, AMemberFunctionAndItsObject) {
  struct Counter {
    int total = 0;
    void Add(int n) { total += n; }
  } counter;
  StartThread(&Counter::Add, &counter, 5).join();
  EXPECT_EQ(counter.total, 5);
}

TEST(StartAsync, TheResultComesFromAThreadWithASignalStack) {
  std::future<std::size_t> size = StartAsync([] {
    stack_t stack{};
    if (::sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE) != 0) return std::size_t{0};
    return stack.ss_size;
  });
  EXPECT_EQ(size.get(), kSignalStackSize);
  std::future<void> failing = StartAsync([] { throw std::runtime_error("paint failed"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

std::size_t MappingCount() {
  std::ifstream maps("/proc/self/maps");
  std::size_t lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

TEST(StartThread, AnEndedThreadGivesItsSignalStackBack) {
  // Warm up: the thread library keeps a few ended threads' stacks for reuse.
  for (int i = 0; i < 8; ++i) StartThread([] {}).join();
  const std::size_t before = MappingCount();
  constexpr int kThreads = 200;
  for (int i = 0; i < kThreads; ++i) StartThread([] {}).join();
  // A kept signal stack costs two mappings (its guard page splits it).
  EXPECT_LT(MappingCount(), before + kThreads / 4);
}

}  // namespace
}  // namespace hv
