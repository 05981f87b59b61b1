// Saves the driver's pipeline cache to its file while the game runs, on a
// worker thread, when new pipelines have been made.
//
// The renderer calls Tick at the start of every frame; Tick only reads
// counters and may start a worker, so the main thread never waits for a save.
// Saves wait for a quiet period (3 s without new pipelines) and never come
// closer than the minimum interval (30 s), except that RequestSave (asked once
// when the warm-up ends) lets the next tick that finds new pipelines save at
// once. A worker skips the write when the data equals what is on disk.
//
// Threads: Start, Tick, RequestSave and Stop run on one thread (the main
// thread); one worker at a time reads the cache and writes the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <volk.h>

#include "gpu/vk/pipeline_cache_file.h"

namespace hv::vk {

// When to save, from the pipeline count and a monotonic time in nanoseconds.
struct PipelineSavePolicy {
  std::uint64_t quietNs = 3'000'000'000ull;
  std::uint64_t intervalNs = 30'000'000'000ull;
  std::uint64_t attemptCount = 0;  // count at the last save attempt
  std::uint64_t seenCount = 0;     // count last seen
  std::uint64_t seenTime = 0;      // when seenCount was first seen
  std::uint64_t attemptTime = 0;   // time of the last attempt
  bool attempted = false;          // an attempt was made
  bool saveSoon = false;           // RequestSave was called

  bool ShouldSave(std::uint64_t count, std::uint64_t now);
  void MarkAttempt(std::uint64_t count, std::uint64_t now);
};

// What the saver asks of the world. Empty members keep the defaults: a
// monotonic clock, the device's pipeline count from the registry, the cache
// data from vkGetPipelineCacheData, SavePipelineCacheFile and StartThread.
struct PipelineSaverHooks {
  // Monotonic time in nanoseconds; called on the main thread and the worker.
  std::function<std::uint64_t()> now;
  // Graphics plus compute pipelines made on the saver's device.
  std::function<std::uint64_t()> pipelineCount;
  // Sets `size` to the cache data's size and, when that is within the file's
  // limit, fills `data`; returns the driver's result.
  std::function<VkResult(std::vector<std::uint8_t>& data, std::size_t& size)> readCache;
  // Writes the file.
  std::function<bool(const std::filesystem::path&, const PipelineCacheIdentity&, std::span<const std::uint8_t>,
                     std::string&)>
      save;
  // Starts a thread running `body` (StartThread by default); throws
  // std::system_error when it cannot.
  std::function<std::thread(std::function<void()> body)> startThread;
};

class PipelineCacheSaver {
 public:
  PipelineCacheSaver();
  explicit PipelineCacheSaver(PipelineSaverHooks hooks);
  // Stops the worker. Must not run on the worker itself.
  ~PipelineCacheSaver();
  PipelineCacheSaver(const PipelineCacheSaver&) = delete;
  PipelineCacheSaver& operator=(const PipelineCacheSaver&) = delete;

  // Stops a running worker, takes over the arguments and resets the policy.
  // `loaded` is the cache data read from the file at start (empty when none).
  void Start(VkDevice device, VkPipelineCache cache, std::filesystem::path path, const PipelineCacheIdentity& identity,
             std::span<const std::uint8_t> loaded);
  // May start a save; returns at once. When the worker's thread cannot be
  // created, logs a warning and counts the save as a failed one.
  void Tick();
  // The next tick that finds pipelines made since the last attempt saves
  // without waiting for the quiet period or the interval.
  void RequestSave();
  // Waits for a running worker to end. Called on the worker itself (from the
  // file writer), it cannot wait for itself: it logs and returns false.
  bool Stop();

  bool Saving() const { return saving_.load(); }
  const PipelineSavePolicy& Policy() const { return policy_; }

 private:
  void Work(std::uint64_t count);

  PipelineSaverHooks hooks_;
  VkDevice device_ = VK_NULL_HANDLE;
  VkPipelineCache cache_ = VK_NULL_HANDLE;
  std::filesystem::path path_;
  PipelineCacheIdentity identity_;
  PipelineSavePolicy policy_;
  std::thread worker_;
  std::atomic<bool> saving_{false};
  std::uint64_t lastSavedHash_ = 0;  // written by the worker only while it runs
};

}  // namespace hv::vk
