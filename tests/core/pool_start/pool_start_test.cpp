// The worker pool when one of its threads cannot be started: the first use
// gets the thread start's system error, the threads that did start end
// instead of serving a pool that does not exist, and the next use creates the
// pool again with all its threads. This program must be the pool's first user.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/worker_pool.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// Thread starts that fail at a chosen attempt; every started thread counts
// when its body returns. Static: the pool's threads outlive the test body.
std::atomic<int> gAttempts{0};
std::atomic<int> gFailAt{0};  // 1-based attempt that fails; 0: none
std::atomic<int> gStarted{0};
std::atomic<int> gEnded{0};

std::thread CountingStart(std::function<void()> body) {
  if (++gAttempts == gFailAt.load()) throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  ++gStarted;
  return std::thread([body = std::move(body)] {
    body();
    ++gEnded;
  });
}

void Expect(int failAt) {
  gAttempts = 0;
  gFailAt = failAt;
  gStarted = 0;
  gEnded = 0;
}

TEST(WorkerPoolStart, AFailedThreadStartFailsTheCreationUntilOneSucceeds) {
  test::LogCapture log;
  detail::WorkerPool::SetThreadStartForTesting(CountingStart);
  const unsigned wanted = detail::WorkerCountFor(std::thread::hardware_concurrency());
  // Two threads start, the third fails (the only one on a one-thread machine).
  const int failAt = wanted >= 3 ? 3 : static_cast<int>(wanted);

  // A task: the constructor throws the start's error, and the started threads
  // have ended by then.
  Expect(failAt);
  bool ran = false;
  try {
    ParallelTask task([&ran] { ran = true; });
    ADD_FAILURE() << "the task was posted to a pool with a missing thread";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::error_code(EAGAIN, std::generic_category()));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(gStarted.load(), failAt - 1);
  EXPECT_EQ(gEnded.load(), failAt - 1);
  EXPECT_TRUE(log.Contains("pool: worker thread " + std::to_string(failAt) + " of " + std::to_string(wanted) +
                           " could not be started"));

  // A parallel loop tries again, fails the same way and runs no index.
  Expect(failAt);
  std::atomic<int> indices{0};
  EXPECT_THROW(ParallelFor(10, 4, [&indices](std::uint64_t) { ++indices; }), std::system_error);
  EXPECT_EQ(gAttempts.load(), failAt);
  EXPECT_EQ(gEnded.load(), failAt - 1);
  EXPECT_EQ(indices.load(), 0);

  // Threads start again: the next use creates the whole pool.
  Expect(0);
  std::vector<int> hits(100, 0);
  ParallelFor(hits.size(), 8, [&hits](std::uint64_t i) { ++hits[i]; });
  EXPECT_EQ(hits, std::vector<int>(100, 1));
  EXPECT_EQ(gStarted.load(), static_cast<int>(wanted));
  EXPECT_EQ(detail::WorkerPool::Instance().WorkerCount(), wanted);
  ParallelTask task([&ran] { ran = true; });
  task.Wait();
  EXPECT_TRUE(ran);
  EXPECT_EQ(gAttempts.load(), static_cast<int>(wanted));  // created once
  EXPECT_EQ(gEnded.load(), 0);
  detail::WorkerPool::SetThreadStartForTesting(nullptr);
}

}  // namespace
}  // namespace hv
