// Threads started through the platform layer: the body runs with its
// arguments, and on a thread that has the program's alternate signal stack.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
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

}  // namespace
}  // namespace hv
