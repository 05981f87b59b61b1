/*
 * Decides once per Tick whether the pipeline cache is due for saving and, if so, hands the work to
 * a single worker thread. The policy belongs to the ticking thread; the worker reads the cache,
 * compares its hash with the last saved one and writes the file. saving_ keeps Tick from starting
 * a second worker, and Start joins the old worker before it changes the fields the worker reads.
 */
#include "gpu/vk/pipeline_saver.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "core/log.h"
#include "gpu/vk/check.h"
#include "gpu/vk/pipeline_log.h"
#include "platform/threads.h"

namespace hv::vk {
namespace {

// The saver whose worker runs on this thread, so that Stop can tell that it
// is asked to wait for itself.
thread_local const PipelineCacheSaver* tWorkerOf = nullptr;

std::uint64_t MonotonicNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Needs pipelines beyond the last attempt, then quiet, then the interval. With 5 pipelines first
// seen at 10 s the first save is due at 13 s; two more seen at 14 s are quiet at 17 s but wait
// until 43 s, 30 s after that attempt.
bool PipelineSavePolicy::ShouldSave(std::uint64_t count, std::uint64_t now) {
  if (count != seenCount) {
    seenCount = count;
    seenTime = now;
  }
  // Nothing new, which also ends a pending RequestSave.
  if (count == attemptCount) {
    saveSoon = false;
    return false;
  }
  if (saveSoon) return true;
  // The order tests come before the unsigned subtractions, which would wrap to a huge elapsed time
  // if the clock read earlier than the stored time.
  if (now < seenTime || now - seenTime < quietNs) return false;
  return !attempted || (now >= attemptTime && now - attemptTime >= intervalNs);
}

void PipelineSavePolicy::MarkAttempt(std::uint64_t count, std::uint64_t now) {
  attemptCount = count;
  attemptTime = now;
  attempted = true;
  saveSoon = false;
}

PipelineCacheSaver::PipelineCacheSaver() : PipelineCacheSaver(PipelineSaverHooks{}) {}

PipelineCacheSaver::PipelineCacheSaver(PipelineSaverHooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.now) hooks_.now = MonotonicNs;
  if (!hooks_.pipelineCount) {
    // The defaults read device_ and cache_ when called, so they follow each Start; capturing this
    // holds as the saver cannot be copied.
    hooks_.pipelineCount = [this] {
      const PipelineStats stats = GetPipelineStats(device_);
      return stats.graphicsPipelines + stats.computePipelines;
    };
  }
  if (!hooks_.readCache) {
    hooks_.readCache = [this](std::vector<std::uint8_t>& data, std::size_t& size) {
      size = 0;
      // The first call asks for the size only, the second fills the buffer. Should the cache grow
      // in between, the driver answers VK_INCOMPLETE and Work skips the save; if less is written,
      // the second resize trims the rest.
      VkResult result = vkGetPipelineCacheData(device_, cache_, &size, nullptr);
      if (result == VK_SUCCESS && size <= kPipelineCacheMaxData) {
        data.resize(size);
        result = vkGetPipelineCacheData(device_, cache_, &size, data.data());
        data.resize(size);
      }
      return result;
    };
  }
  if (!hooks_.save) hooks_.save = SavePipelineCacheFile;
  if (!hooks_.startThread) {
    hooks_.startThread = [](std::function<void()> body) { return StartThread(std::move(body)); };
  }
}

PipelineCacheSaver::~PipelineCacheSaver() { Stop(); }

void PipelineCacheSaver::Start(VkDevice device, VkPipelineCache cache, std::filesystem::path path,
                               const PipelineCacheIdentity& identity, std::span<const std::uint8_t> loaded) {
  Stop();
  device_ = device;
  cache_ = cache;
  path_ = std::move(path);
  identity_ = identity;
  policy_ = PipelineSavePolicy{};
  lastSavedHash_ = loaded.empty() ? 0 : HashCacheData(loaded);
}

void PipelineCacheSaver::Tick() {
  if (device_ == VK_NULL_HANDLE || cache_ == VK_NULL_HANDLE || path_.empty() || saving_.load()) return;
  const std::uint64_t count = hooks_.pipelineCount();
  const std::uint64_t now = hooks_.now();
  if (!policy_.ShouldSave(count, now)) return;
  // A save that then fails is not tried again until more pipelines are made.
  policy_.MarkAttempt(count, now);
  if (worker_.joinable()) worker_.join();  // finished: the flag is clear
  // Set before the start, as the worker clears it when it ends.
  saving_.store(true);
  try {
    worker_ = hooks_.startThread([this, count] { Work(count); });
  } catch (const std::exception& e) {
    // Too many threads or too little memory: no worker will clear the flag.
    saving_.store(false);
    LogWarn("vulkan: pipeline cache not saved while running (its thread cannot start: {})", e.what());
  }
}

void PipelineCacheSaver::RequestSave() { policy_.saveSoon = true; }

bool PipelineCacheSaver::Stop() {
  if (tWorkerOf == this) {
    LogWarn("vulkan: pipeline cache saver asked to stop from its own worker; not waiting for itself");
    return false;
  }
  if (worker_.joinable()) worker_.join();
  return true;
}

void PipelineCacheSaver::Work(std::uint64_t count) {
  tWorkerOf = this;
  const std::uint64_t start = hooks_.now();
  std::vector<std::uint8_t> data;
  std::size_t size = 0;
  const VkResult result = hooks_.readCache(data, size);
  if (result != VK_SUCCESS || size > kPipelineCacheMaxData || data.size() != size) {
    LogWarn("vulkan: pipeline cache not saved while running ({}, {} bytes)", ResultName(result), size);
  } else {
    const std::uint64_t hash = HashCacheData(data);
    // The stored hash moves only after a successful write, so data that failed to save is written
    // on a later attempt even if unchanged.
    if (hash != lastSavedHash_) {
      std::string status;
      if (hooks_.save(path_, identity_, data, status)) {
        lastSavedHash_ = hash;
        const std::uint64_t end = hooks_.now();
        const double ms = end >= start ? static_cast<double>(end - start) / 1e6 : 0.0;
        LogInfo("vulkan: pipeline cache saved {} bytes while running ({} pipelines made, {:.0f} ms on a worker)",
                data.size(), count, ms);
      } else {
        LogWarn("vulkan: pipeline cache not saved while running ({})", status);
      }
    }
  }
  tWorkerOf = nullptr;
  // Last, as Tick joins the worker once it sees the flag clear and should wait only for the
  // thread's exit.
  saving_.store(false);
}

}  // namespace hv::vk
