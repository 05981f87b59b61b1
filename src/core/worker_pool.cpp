#include "core/worker_pool.h"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/threads.h"

namespace hv {
namespace detail {

struct WorkerPool::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<PoolWork>> items;
  // Set when the pool's creation fails: the workers started so far return.
  bool stopping = false;

  // Under `mutex`: drops the first entry holding `work`.
  void EraseFirst(const PoolWork* work) {
    const auto it = std::find_if(items.begin(), items.end(), [work](const auto& p) { return p.get() == work; });
    if (it != items.end()) items.erase(it);
  }
};

unsigned WorkerCountFor(unsigned hardwareThreads) { return std::clamp(hardwareThreads, 1u, 8u); }

namespace {

WorkerPool::ThreadStart& ThreadStartHook() {
  static WorkerPool::ThreadStart start;
  return start;
}

}  // namespace

WorkerPool& WorkerPool::Instance() {
  // Never destroyed: detached workers may still be waiting on its queue while
  // static objects are torn down at exit. A constructor that throws leaves the
  // static unset, so the next call constructs again.
  static WorkerPool* const pool = new WorkerPool();
  return *pool;
}

void WorkerPool::SetThreadStartForTesting(ThreadStart start) { ThreadStartHook() = std::move(start); }

// The threads stay joinable until all have started: when one cannot start,
// those already running are stopped and joined before the error leaves the
// constructor, so none of them is left on a pool that was never created.
// Instance()'s static is then still unset and the next use tries again.
WorkerPool::WorkerPool() : queue_(std::make_unique<Queue>()) {
  const unsigned wanted = WorkerCountFor(std::thread::hardware_concurrency());
  const ThreadStart& hook = ThreadStartHook();
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  auto stopStarted = [&] {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->stopping = true;
    }
    queue_->wake.notify_all();
    for (std::thread& t : threads) t.join();
  };
  try {
    for (unsigned i = 0; i < wanted; ++i) {
      std::function<void()> body = [this] { WorkerMain(); };
      threads.push_back(hook ? hook(std::move(body)) : StartThread(std::move(body)));
    }
  } catch (const std::system_error& e) {
    const std::size_t started = threads.size();
    stopStarted();
    LogError("pool: worker thread {} of {} could not be started ({})", started + 1, wanted, e.what());
    throw;
  } catch (...) {
    stopStarted();
    throw;
  }
  for (std::thread& t : threads) t.detach();
  workers_ = wanted;
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::Post(std::shared_ptr<PoolWork> work, std::uint64_t wake) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->items.push_back(std::move(work));
  }
  if (wake == 1) {
    queue_->wake.notify_one();
  } else {
    queue_->wake.notify_all();
  }
}

void WorkerPool::Remove(const PoolWork* work) {
  std::lock_guard lock(queue_->mutex);
  queue_->EraseFirst(work);
}

void WorkerPool::WorkerMain() {
  Queue& q = *queue_;
  for (;;) {
    std::shared_ptr<PoolWork> item;
    {
      std::unique_lock lock(q.mutex);
      q.wake.wait(lock, [&q] { return !q.items.empty() || q.stopping; });
      if (q.stopping) return;
      item = q.items.front();  // stays queued while it runs
    }
    while (item->Run()) {
    }
    {
      std::lock_guard lock(q.mutex);
      q.EraseFirst(item.get());
    }
  }
}

void PostWork(std::shared_ptr<PoolWork> work, std::uint64_t wake) {
  WorkerPool::Instance().Post(std::move(work), wake);
}

void RemoveWork(const PoolWork* work) { WorkerPool::Instance().Remove(work); }

bool ChunkBatch::Run() {
  const std::uint64_t i = next_.fetch_add(1);
  if (i >= chunks_) return false;
  fn_(context_, i);
  const std::uint64_t d = done_.fetch_add(1) + 1;
  if (d == chunks_) {
    std::lock_guard lock(mutex_);
    allDone_.notify_all();
  }
  return true;
}

void ChunkBatch::WaitAll() {
  // A worker that took the last chunks is running them now: for short
  // chunks, a brief spin is much cheaper than sleeping and being woken.
  for (int i = 0; i < 256 && done_.load() != chunks_; ++i) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  if (done_.load() == chunks_) return;
  std::unique_lock lock(mutex_);
  allDone_.wait(lock, [this] { return done_.load() == chunks_; });
}

namespace {

// noexcept: a body that throws on the calling thread would otherwise unwind
// the stack context that workers are still using.
void RunPostedChunks(ChunkBatch& batch) noexcept {
  while (batch.Run()) {
  }
  batch.WaitAll();
  RemoveWork(&batch);
}

}  // namespace

void RunChunks(std::uint64_t chunks, ChunkBatch::ChunkFunction fn, void* context) {
  auto batch = std::make_shared<ChunkBatch>(fn, context, chunks);
  PostWork(batch, WakeCountForChunks(chunks));  // may create the pool, and throw
  RunPostedChunks(*batch);
}

}  // namespace detail

bool ParallelTask::State::Run() {
  std::int32_t expected = kQueued;
  if (state_.compare_exchange_strong(expected, kRunning)) Execute();
  return false;
}

void ParallelTask::State::Execute() {
  function_();
  function_ = nullptr;  // release what it captured before anyone sees "done"
  {
    std::lock_guard lock(mutex_);
    state_.store(kDone);
  }
  finished_.notify_all();
}

void ParallelTask::State::WaitDone() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return state_.load() == kDone; });
}

ParallelTask::ParallelTask(std::function<void()> fn) : state_(std::make_shared<State>(std::move(fn))) {
  detail::PostWork(state_, 1);
}

ParallelTask::~ParallelTask() {
  if (state_) Cancel();
}

ParallelTask& ParallelTask::operator=(ParallelTask&& other) noexcept {
  if (this != &other) {
    if (state_) Cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ParallelTask::Wait() {
  if (!state_) return;
  std::int32_t expected = kQueued;
  if (state_->state_.compare_exchange_strong(expected, kRunning)) {
    detail::RemoveWork(state_.get());
    state_->Execute();
    return;
  }
  if (expected == kCancelled) return;
  state_->WaitDone();
}

bool ParallelTask::Cancel() {
  if (!state_) return false;
  std::int32_t expected = kQueued;
  if (state_->state_.compare_exchange_strong(expected, kCancelled)) {
    detail::RemoveWork(state_.get());
    state_->function_ = nullptr;
    return true;
  }
  if (expected != kCancelled) state_->WaitDone();
  return false;
}

bool ParallelTask::Finished() const {
  if (!state_) return true;
  const std::int32_t s = state_->state_.load();
  return s == kDone || s == kCancelled;
}

}  // namespace hv
