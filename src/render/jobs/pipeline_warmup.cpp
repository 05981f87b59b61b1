#include "render/jobs/pipeline_warmup.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "gpu/vk/pipeline_log.h"
#include "platform/threads.h"

namespace hv::vk {

PipelineWarmup::PipelineWarmup() = default;

PipelineWarmup::PipelineWarmup(Clock clock) : clock_(std::move(clock)) {}

PipelineWarmup::~PipelineWarmup() { Join(); }

std::int64_t PipelineWarmup::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PipelineWarmup::Add(std::function<unsigned int()> job) {
  if (running) return;
  jobs.push_back(std::move(job));
}

void PipelineWarmup::Start(unsigned int n) {
  if (running) return;
  running = true;
  const std::int64_t now = Now();
  start_ns.exchange(now);
  if (jobs.empty()) {
    finish_ns.exchange(now);
    return;
  }
  const std::size_t count = std::min<std::size_t>(jobs.size(), std::max(n, 1u));
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    threads.push_back(threadStart_ ? threadStart_([this] { RunJobs(); }) : StartThread([this] { RunJobs(); }));
  }
}

void StartPipelineWarmup(PipelineWarmup& warmup, unsigned int n) {
  try {
    warmup.Start(n);
  } catch (const std::exception& e) {
    // Too many threads or too little memory.
    LogWarn("pipelines: warm-up thread cannot start ({})", e.what());
    if (warmup.threads.empty()) {
      // No worker reads the list: it may change. Empty, the run counts as
      // finished at once, as a start without jobs does.
      warmup.jobs.clear();
      warmup.finish_ns.exchange(warmup.start_ns.load());
    }
  }
}

void PipelineWarmup::RunJobs() {
  MarkWarmupThread();
  const std::uint64_t total = jobs.size();
  for (;;) {
    const std::uint64_t i = next.fetch_add(1);
    if (i >= total) return;
    const unsigned int result = jobs[i]();
    made.fetch_add(result);
    const std::uint64_t d = done.fetch_add(1) + 1;
    if (d == total) finish_ns.exchange(Now());
  }
}

double PipelineWarmup::ElapsedSeconds() const {
  if (!running) return 0.0;
  std::int64_t end = finish_ns.load();
  if (end == 0 || done.load() != jobs.size()) end = Now();
  return static_cast<double>(end - start_ns.load()) * 1e-9;
}

void PipelineWarmup::Join() {
  // A worker joining its own pool would wait for itself. Refuse that before
  // joining anything, rather than by a self-join, which thread checkers such
  // as ThreadSanitizer cannot follow.
  const std::thread::id self = std::this_thread::get_id();
  for (const std::thread& t : threads) {
    if (t.get_id() == self) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
  threads.clear();
}

unsigned int PipelineWarmupThreads(unsigned int hardwareThreads) {
  if (hardwareThreads < 4) return 1;
  if (hardwareThreads >= 20) return 4;
  return hardwareThreads / 4;
}

}  // namespace hv::vk
