/*
 * Checks how the shared worker pool splits loops into chunks and how it runs, cancels and releases
 * single tasks. ParallelFor lets the caller work alongside the pool, and a ParallelTask that is
 * still queued can be run by the thread that waits for it or be dropped. Gate and Counter fix the
 * order of events between threads without sleeping. BusyWorkers builds on both to block all
 * workers, which makes the queued state certain instead of a matter of timing.
 */
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {
namespace {

// A latch-like gate: threads wait until it is opened.
class Gate {
 public:
  void Open() {
    {
      // The flag changes under the mutex, so a waiter between its check and its sleep cannot miss
      // the notification.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // The gate never closes again, so a thread that arrives after Open passes straight through.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts up and lets a thread wait for a value.
class Counter {
 public:
  void Add() {
    {
      std::lock_guard lock(mutex_);
      ++value_;
    }
    cv_.notify_all();
  }
  void WaitFor(int value) {
    std::unique_lock lock(mutex_);
    // Compares with >= because the count may have passed the value before the waiter looks.
    cv_.wait(lock, [&] { return value_ >= value; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int value_ = 0;
};

// Keeps every pool worker blocked in a task of its own until destroyed, so
// that a task posted meanwhile stays queued.
class BusyWorkers {
 public:
  BusyWorkers() {
    const unsigned n = detail::WorkerPool::Instance().WorkerCount();
    // One task per worker: a worker blocked in the gate cannot take a second one, so n started
    // tasks mean that n workers are held.
    for (unsigned i = 0; i < n; ++i) {
      tasks_.emplace_back([this] {
        started_.Add();
        gate_.Wait();
      });
    }
    // Without this wait a worker could still be free and take the task that a test posts next.
    started_.WaitFor(static_cast<int>(n));
  }
  ~BusyWorkers() {
    // The gate must open before the waits, or the tasks would never end.
    gate_.Open();
    for (auto& t : tasks_) t.Wait();
  }

 private:
  // gate_ and started_ are declared before tasks_ and so destroyed after it; the tasks use both
  // through this.
  Gate gate_;
  Counter started_;
  std::vector<ParallelTask> tasks_;
};

TEST(WorkerPool, ThreadCountIsClampedToOneThroughEight) {
  // hardware_concurrency() may return 0 when the number is unknown, and the pool still needs one
  // worker.
  EXPECT_EQ(detail::WorkerCountFor(0), 1u);
  EXPECT_EQ(detail::WorkerCountFor(1), 1u);
  EXPECT_EQ(detail::WorkerCountFor(4), 4u);
  EXPECT_EQ(detail::WorkerCountFor(8), 8u);
  EXPECT_EQ(detail::WorkerCountFor(32), 8u);
  const unsigned started = detail::WorkerPool::Instance().WorkerCount();
  EXPECT_EQ(started, detail::WorkerCountFor(std::thread::hardware_concurrency()));
}

TEST(WorkerPool, TwoChunksWakeOneWorkerMoreWakeAll) {
  EXPECT_EQ(detail::WakeCountForChunks(2), 1u);  // the caller runs the other chunk
  EXPECT_GT(detail::WakeCountForChunks(3), 1u);
  EXPECT_GT(detail::WakeCountForChunks(16), 1u);
}

TEST(WorkerPool, ChunkBoundaries) {
  struct Case {
    std::uint64_t count, chunks;
    std::vector<std::uint64_t> begins;  // chunks + 1 entries, the last is count
  };
  // Chunk i begins at i * count / chunks, rounded down. For 10 in 4 that is 0, 2.5, 5, 7.5 and 10,
  // so the chunks hold 2, 3, 2 and 3 indices.
  const Case cases[] = {
      {10, 4, {0, 2, 5, 7, 10}},
      {3, 3, {0, 1, 2, 3}},
      {7, 2, {0, 3, 7}},
      // Near the top of the range c * count would overflow 64 bits.
      {UINT64_MAX, 3, {0, UINT64_MAX / 3, UINT64_MAX / 3 * 2, UINT64_MAX}},
  };
  for (const Case& c : cases) {
    // Runs up to and including chunks, since the end of the last chunk must be count.
    for (std::uint64_t i = 0; i <= c.chunks; ++i) {
      EXPECT_EQ(detail::ChunkBegin(i, c.count, c.chunks), c.begins[i]) << c.count << "/" << c.chunks << " #" << i;
    }
  }
}

TEST(ParallelFor, EveryIndexOnceInIncreasingOrderWithinEachChunk) {
  struct Case {
    std::uint64_t count, largest;
  };
  for (const Case& c : {Case{10, 4}, Case{1000, 8}, Case{5, 64}, Case{100000, 3}, Case{2, 2}}) {
    std::vector<std::atomic<int>> hits(c.count);
    std::vector<std::uint64_t> order(c.count);
    // One counter for all threads stamps each call, so the stamps give the order in which the
    // indices ran.
    std::atomic<std::uint64_t> sequence{0};
    ParallelFor(c.count, c.largest, [&](std::uint64_t i) {
      hits[i].fetch_add(1);
      order[i] = sequence.fetch_add(1);
    });
    // There are never more chunks than indices: 5 indices with at most 64 chunks make 5.
    const std::uint64_t chunks = std::min(c.count, c.largest);
    std::vector<bool> chunkStart(c.count, false);
    for (std::uint64_t k = 0; k < chunks; ++k) chunkStart[detail::ChunkBegin(k, c.count, chunks)] = true;
    for (std::uint64_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(hits[i].load(), 1) << "index " << i << " of " << c.count;
      // Order is promised only inside a chunk. For 10 in 4, index 5 opens a chunk and may run
      // before index 4, so the pair is not compared.
      if (i > 0 && !chunkStart[i]) {
        ASSERT_GT(order[i], order[i - 1]) << "index " << i << " of " << c.count;
      }
    }
  }
}

TEST(ParallelFor, OneChunkOrLessRunsInOrderOnTheCaller) {
  struct Case {
    std::uint64_t count, largest;
  };
  const auto self = std::this_thread::get_id();
  for (const Case& c : {Case{5, 0}, Case{5, 1}, Case{1, 8}}) {
    // A plain vector without a lock is enough only because the calls stay on this thread, which
    // otherThread checks.
    std::vector<std::uint64_t> seen;
    bool otherThread = false;
    ParallelFor(c.count, c.largest, [&](std::uint64_t i) {
      seen.push_back(i);
      otherThread |= std::this_thread::get_id() != self;
    });
    EXPECT_FALSE(otherThread);
    ASSERT_EQ(seen.size(), c.count);
    for (std::uint64_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i], i);
  }
  int calls = 0;
  ParallelFor(0, 8, [&](std::uint64_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ParallelFor, CompletesWhenEveryWorkerIsBusy) {
  // The caller runs every chunk itself when no worker comes.
  BusyWorkers busy;
  std::vector<int> hits(64, 0);
  ParallelFor(64, 8, [&](std::uint64_t i) { ++hits[i]; });
  for (int h : hits) EXPECT_EQ(h, 1);
}

TEST(ParallelFor, ConcurrentLoopsFromSeveralThreads) {
  std::vector<std::thread> callers;
  std::atomic<std::uint64_t> total{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        // The sum is local to the round and read as soon as the loop returns, so a loop that
        // returned before its last chunk would show. The indices 0 to 199 add up to 19900.
        std::atomic<std::uint64_t> sum{0};
        ParallelFor(200, 8, [&](std::uint64_t i) { sum.fetch_add(i); });
        EXPECT_EQ(sum.load(), 199u * 200u / 2);
        total.fetch_add(1);
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(total.load(), 200u);
}

TEST(ParallelTask, RunsInTheBackgroundAndCanBeWaitedFor) {
  std::atomic<int> value{0};
  ParallelTask task([&] { value.store(7); });
  task.Wait();
  EXPECT_EQ(value.load(), 7);
  EXPECT_TRUE(task.Finished());
  // false means that nothing was dropped, because the work has already run.
  EXPECT_FALSE(task.Cancel());  // done already
}

TEST(ParallelTask, WaitRunsAQueuedTaskOnTheCaller) {
  BusyWorkers busy;
  std::thread::id ranOn;
  ParallelTask task([&] { ranOn = std::this_thread::get_id(); });
  // All workers are blocked, so the task is certain to be queued still.
  EXPECT_FALSE(task.Finished());
  task.Wait();
  // Wait took the task from the queue and ran it here; waiting for a worker would hang, as busy
  // opens its gate only at the end of the scope.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(task.Finished());
}

TEST(ParallelTask, CancelDropsAQueuedTask) {
  bool ran = false;
  {
    BusyWorkers busy;
    ParallelTask task([&] { ran = true; });
    EXPECT_TRUE(task.Cancel());
    EXPECT_TRUE(task.Finished());
    EXPECT_FALSE(task.Cancel());  // dropped already: false at once
    task.Wait();                  // returns at once for a dropped task
  }
  EXPECT_FALSE(ran);
}

TEST(ParallelTask, CancelOfARunningTaskWaitsForIt) {
  Gate gate;
  Counter started;
  std::atomic<bool> finished{false};
  ParallelTask task([&] {
    started.Add();
    gate.Wait();
    finished.store(true);
  });
  // The task must be running by now: a queued one would be dropped and Cancel would return true.
  started.WaitFor(1);
  // Cancel blocks this thread until the task ends, so another thread has to open the gate.
  std::thread opener([&] { gate.Open(); });
  EXPECT_FALSE(task.Cancel());
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(task.Finished());
  opener.join();
}

TEST(ParallelTask, DestroyingAQueuedTaskDropsIt) {
  bool ran = false;
  {
    // The task is destroyed while the workers are still blocked. They are released at the end of
    // this scope, when a task left in the queue could still run.
    BusyWorkers busy;
    { ParallelTask task([&] { ran = true; }); }
  }
  EXPECT_FALSE(ran);
}

TEST(ParallelTask, DestroyingARunningTaskWaitsForIt) {
  Gate gate;
  Counter started;
  std::atomic<bool> finished{false};
  // Declared outside the scope so that it can be joined after the task's destructor, which depends
  // on it to open the gate.
  std::thread opener;
  {
    ParallelTask task([&] {
      started.Add();
      gate.Wait();
      finished.store(true);
    });
    started.WaitFor(1);
    opener = std::thread([&] { gate.Open(); });
  }
  EXPECT_TRUE(finished.load());
  opener.join();
}

TEST(ParallelTask, CapturesAreReleasedWhenTheTaskIsDone) {
  auto resource = std::make_shared<int>(1);
  std::weak_ptr<int> watch = resource;
  // The pointer is moved in, so the task holds the only reference. It must be gone after Wait
  // although the task object still exists.
  ParallelTask task([r = std::move(resource)] { (void)*r; });
  task.Wait();
  EXPECT_TRUE(watch.expired());

  auto dropped = std::make_shared<int>(2);
  std::weak_ptr<int> watchDropped = dropped;
  {
    BusyWorkers busy;
    ParallelTask queued([d = std::move(dropped)] { (void)*d; });
    EXPECT_TRUE(queued.Cancel());
    // Cancel itself releases the captures; the workers are still blocked and cannot have done it.
    EXPECT_TRUE(watchDropped.expired());
  }
}

TEST(ParallelTask, MovedTaskKeepsItsWork) {
  std::atomic<int> runs{0};
  ParallelTask a([&] { runs.fetch_add(1); });
  // The work moves with the handle and runs once, not once per object.
  ParallelTask b(std::move(a));
  EXPECT_TRUE(a.Finished());  // a moved-from task holds nothing
  EXPECT_FALSE(a.Cancel());
  b.Wait();
  EXPECT_EQ(runs.load(), 1);

  std::atomic<bool> movedRan{false};
  ParallelTask moved([&] { movedRan.store(true); });
  ParallelTask target([] {});
  target = std::move(moved);  // target's own task is dropped or waited for first
  target.Wait();
  EXPECT_TRUE(movedRan.load());
}

TEST(ParallelTask, ManyTasksFromManyThreads) {
  std::atomic<int> runs{0};
  std::vector<std::thread> owners;
  for (int t = 0; t < 4; ++t) {
    owners.emplace_back([&] {
      std::vector<ParallelTask> tasks;
      // The vector moves its tasks when it grows, possibly while some are already running.
      for (int i = 0; i < 100; ++i) tasks.emplace_back([&] { runs.fetch_add(1); });
      for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (i % 2 == 0) tasks[i].Wait();
      }
      // The odd ones: waited for by the destructor when running, dropped
      // when still queued.
    });
  }
  for (auto& o : owners) o.join();
  // Each of the 4 threads waits for its 50 even tasks, so at least 200 run; the odd ones may add
  // up to 200 more.
  EXPECT_GE(runs.load(), 200);
  EXPECT_LE(runs.load(), 400);
}

}  // namespace
}  // namespace hv
