// The warm-up job pool: a fixed list of independent jobs run once, on a few
// threads of its own, while the main thread goes on. The frame loop fills it
// with pipeline-building jobs, starts it, compares `done` with the number of
// jobs each frame, and joins it once they are equal.
//
// Filling (Add) -> running (Start; workers take jobs until none remain) ->
// finished (`done` equals the job count, `finish_ns` set) -> joined. There is
// no queue that grows after the start and no reuse: a second Start does
// nothing and a job added after the start never runs. A run that ends early
// hands out no further job (CancelRemaining); the jobs under way finish.
//
// Threads: only the owner calls Add, Start, Join and the destructor. Workers
// share the atomic counters and the job list, which does not change once
// `running` is set; handing out a job is one atomic increment, no mutex. Each
// job runs on one worker, in parallel with the others and the main thread, so
// it may touch only what it owns or what is safe for concurrent use. A job
// that throws, or an empty job, ends the process as any standard thread does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace hv::vk {

class PipelineWarmup {
 public:
  // Steady-clock nanoseconds. The clock must be safe to call from any thread.
  using Clock = std::function<std::int64_t()>;

  PipelineWarmup();
  explicit PipelineWarmup(Clock clock);
  // Joins the workers, then frees the threads and the jobs.
  ~PipelineWarmup();
  PipelineWarmup(const PipelineWarmup&) = delete;
  PipelineWarmup& operator=(const PipelineWarmup&) = delete;

  // Appends a job before the start; drops it silently after.
  void Add(std::function<unsigned int()> job);
  // Runs once: starts min(jobs, n) workers (n = 0 counts as 1), none for an
  // empty list. A thread that cannot be started raises std::system_error;
  // the workers already started keep working.
  void Start(unsigned int n);
  // The run's duration so far in seconds: fixed once the last job finished,
  // 0 before the start.
  double ElapsedSeconds() const;
  // Hands out no further job: the workers finish the jobs they hold and end
  // (for a program that ends before its warm-up is done). `done` then stays
  // below the job count.
  void CancelRemaining() { next.store(jobs.size()); }
  // Waits for every worker and empties the thread list. From a worker of this
  // pool it raises the standard deadlock error, as joining oneself does.
  void Join();

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces StartThread as the way Start starts the workers, so that tests
  // can make a start fail; empty restores StartThread. Call it before Start.
  void SetThreadStartForTesting(ThreadStart start) { threadStart_ = std::move(start); }

  std::vector<std::function<unsigned int()>> jobs;  // in the order added
  std::vector<std::thread> threads;
  std::atomic<std::uint64_t> next{0};  // index of the next job to hand out
  std::atomic<std::uint64_t> done{0};  // jobs finished
  std::atomic<std::uint32_t> made{0};  // sum of the finished jobs' results
  std::atomic<std::int64_t> start_ns{0};
  std::atomic<std::int64_t> finish_ns{0};  // 0 until the last job finished
  bool running = false;                    // set by the start, never cleared

 private:
  void RunJobs();
  std::int64_t Now() const;

  Clock clock_;
  ThreadStart threadStart_;  // empty: StartThread
};

// Start for the program's start-up, which must not end over a warm-up: when
// a worker cannot be started it logs "pipelines: warm-up thread cannot start
// (<why>)"; the workers already started make every job, and when none could
// be started the jobs are dropped as if the list had been empty (their
// pipelines are then made when first needed).
void StartPipelineWarmup(PipelineWarmup& warmup, unsigned int n);

// Worker threads for the warm-up on a machine with `hardwareThreads`: a
// quarter of them, at least 1 and at most 4.
unsigned int PipelineWarmupThreads(unsigned int hardwareThreads);

}  // namespace hv::vk
