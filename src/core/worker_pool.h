// The process-wide worker pool: background tasks (ParallelTask) and parallel
// loops (ParallelFor) share one queue and up to 8 worker threads.
//
// The pool starts at its first use and is never torn down: its threads are
// detached and end with the process; work still queued then never runs.
// When a worker thread cannot be started, the pool is not created: the first
// use throws the std::system_error of the thread start (the threads started
// so far end first), and the next use tries again.
// Work items stay in the queue while workers run them, so several workers
// that wake meanwhile share a parallel loop's chunks.
//
// Task and chunk functions must not let exceptions escape: one that escapes
// on a pool thread ends the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace hv {

// A unit of posted work, always held by shared_ptr.
class PoolWork {
 public:
  virtual ~PoolWork() = default;
  // Does part of the work on the calling thread. True asks the caller to call
  // again (more may remain); false means this caller is done with the item.
  virtual bool Run() = 0;
};

namespace detail {

// Appends the item and wakes one worker when `wake` is 1, every worker
// otherwise.
void PostWork(std::shared_ptr<PoolWork> work, std::uint64_t wake);
// Removes the first queue entry holding this item, if any.
void RemoveWork(const PoolWork* work);

// Number of pool threads for a hardware thread count: clamp(hw, 1, 8).
unsigned WorkerCountFor(unsigned hardwareThreads);
// Number of threads that ParallelFor wakes for a batch of `chunks`: one for
// two chunks (the caller runs the other), all for more.
inline std::uint64_t WakeCountForChunks(std::uint64_t chunks) { return chunks - 1; }
// First index of chunk `c` when `count` items are split into `chunks`:
// c * count / chunks, computed in 128 bits so huge counts cannot overflow.
inline std::uint64_t ChunkBegin(std::uint64_t c, std::uint64_t count, std::uint64_t chunks) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(c) * count / chunks);
}

class WorkerPool {
 public:
  // The one pool, created on first use (thread-safe) and never destroyed.
  // Throws std::system_error when a worker thread cannot be started; the next
  // call then creates the pool again.
  static WorkerPool& Instance();

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces std::thread as the way the pool starts its threads, so that tests
  // can make a start fail; empty restores std::thread. Not synchronised: call
  // it while no other thread can be creating the pool.
  static void SetThreadStartForTesting(ThreadStart start);

  void Post(std::shared_ptr<PoolWork> work, std::uint64_t wake);
  void Remove(const PoolWork* work);
  unsigned WorkerCount() const { return workers_; }

 private:
  WorkerPool();
  ~WorkerPool();
  void WorkerMain();

  struct Queue;
  std::unique_ptr<Queue> queue_;
  unsigned workers_ = 0;
};

// A parallel loop's shared state: hands out chunk indices and counts those
// finished. The context lives on the caller's stack; workers that arrive
// after the last chunk only touch the counters.
class ChunkBatch final : public PoolWork {
 public:
  using ChunkFunction = void (*)(void* context, std::uint64_t chunk);
  ChunkBatch(ChunkFunction fn, void* context, std::uint64_t chunks)
      : fn_(fn), context_(context), chunks_(chunks) {}

  bool Run() override;
  // Blocks until every chunk is done.
  void WaitAll();

 private:
  ChunkFunction fn_;
  void* context_;
  std::uint64_t chunks_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> done_{0};
  std::mutex mutex_;
  std::condition_variable allDone_;
};

// Runs `chunks` (at least 2) chunks through the pool and the calling thread;
// returns when all are done. Throws std::system_error, before any chunk runs,
// when the pool cannot be created.
void RunChunks(std::uint64_t chunks, ChunkBatch::ChunkFunction fn, void* context);

}  // namespace detail

// One function run once in the background. It can be waited for (and runs on
// the waiting thread when no worker has begun it), or dropped before it
// begins. The destructor drops a task that has not begun and waits for one
// that runs, so a task never outlives its owner.
class ParallelTask {
 public:
  // Posts the task; throws std::system_error when the pool cannot be created.
  explicit ParallelTask(std::function<void()> fn);
  ~ParallelTask();
  ParallelTask(ParallelTask&&) noexcept = default;
  ParallelTask& operator=(ParallelTask&& other) noexcept;
  ParallelTask(const ParallelTask&) = delete;
  ParallelTask& operator=(const ParallelTask&) = delete;

  // Returns once the task has run (running it here when no worker began it)
  // or when it was dropped.
  void Wait();
  // True when the task was dropped before anything began it; false when it
  // had begun (after it is done) or was dropped already.
  bool Cancel();
  // Done or dropped; never waits.
  bool Finished() const;

  enum : std::int32_t { kQueued = 0, kRunning = 1, kDone = 2, kCancelled = 3 };

  class State final : public PoolWork {
   public:
    explicit State(std::function<void()> fn) : function_(std::move(fn)) {}
    bool Run() override;
    void Execute();
    void WaitDone();

    std::function<void()> function_;
    std::atomic<std::int32_t> state_{kQueued};
    std::mutex mutex_;
    std::condition_variable finished_;
  };

 private:
  std::shared_ptr<State> state_;
};

// Calls body(i) for every i in [0, count), split into min(count, largest)
// chunks that the pool's workers and the calling thread run together. Chunk
// c covers [c*count/chunks, (c+1)*count/chunks) in increasing order. With at
// most one chunk everything runs in order on the caller. Returns when every
// index has been processed; throws std::system_error, before any index is
// processed, when the pool cannot be created.
template <class Body>
void ParallelFor(std::uint64_t count, std::uint64_t largestChunks, Body&& body) {
  const std::uint64_t chunks = count < largestChunks ? count : largestChunks;
  if (chunks <= 1) {
    for (std::uint64_t i = 0; i < count; ++i) body(i);
    return;
  }
  using B = std::remove_reference_t<Body>;
  struct Context {
    B* body;
    std::uint64_t count;
    std::uint64_t chunks;
  } context{std::addressof(body), count, chunks};
  detail::RunChunks(
      chunks,
      [](void* p, std::uint64_t c) {
        const Context& ctx = *static_cast<const Context*>(p);
        const std::uint64_t end = detail::ChunkBegin(c + 1, ctx.count, ctx.chunks);
        for (std::uint64_t i = detail::ChunkBegin(c, ctx.count, ctx.chunks); i < end; ++i) (*ctx.body)(i);
      },
      &context);
}

}  // namespace hv
