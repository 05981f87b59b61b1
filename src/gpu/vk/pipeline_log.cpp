/*
 * Wraps the Vulkan pipeline creation calls so that the driver's time is measured and booked per
 * device. Both public wrappers go through one template, which looks up the device's cache under
 * the registry's mutex, runs the driver call unlocked, then locks again to add the counts and
 * hands the time to the line formatter. A device must be registered before its pipelines count;
 * the warm-up mark is per thread, the playing flag is shared by the process.
 */
#include "gpu/vk/pipeline_log.h"

#include <atomic>
#include <chrono>
#include <unordered_map>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"

namespace hv::vk {
namespace {

struct Entry {
  VkPipelineCache cache = VK_NULL_HANDLE;
  PipelineStats stats;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<VkDevice, Entry> entries;
};

// Never destroyed: warm-up threads may still create pipelines while static
// objects are torn down at exit.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

thread_local bool tWarmupThread = false;
std::atomic<bool> gPlaying{false};
const bool kPipelineLog = EnvIsSet("HV_PIPELINE_LOG");

std::uint64_t NowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Copies the handle out under the lock and lets go before the driver call, so threads can create
// pipelines in parallel. An unknown device gives a null cache, with which Vulkan creates pipelines
// uncached.
VkPipelineCache CacheOf(VkDevice device) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(device);
  return it == r.entries.end() ? VK_NULL_HANDLE : it->second.cache;
}

void Count(VkDevice device, bool compute, std::uint32_t count, std::uint64_t ns, bool warmup) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(device);
  // Not registered, or unregistered while the driver call ran: the creation is left out, and no
  // entry is made for it.
  if (it == r.entries.end()) return;
  PipelineStats& s = it->second.stats;
  (compute ? s.computePipelines : s.graphicsPipelines) += count;
  s.totalNs += ns;
  // Warm-up work is part of the totals too, so totalNs minus warmupNs is the other threads' time.
  // Times of overlapping calls add up: two 5 ms calls at once count 10 ms.
  if (warmup) {
    s.warmupPipelines += count;
    s.warmupNs += ns;
  }
}

template <class CreateCall>
VkResult Timed(VkDevice device, bool compute, std::uint32_t count, const char* name, CreateCall&& call) {
  const VkPipelineCache cache = CacheOf(device);
  const std::uint64_t start = NowNs();
  const VkResult result = call(cache);
  const std::uint64_t ns = NowNs() - start;
  const bool warmup = tWarmupThread;
  Count(device, compute, count, ns, warmup);
  const std::string line = PipelineCreationLine(compute, name, static_cast<double>(ns) / 1e6, warmup, kPipelineLog,
                                                gPlaying.load());
  if (!line.empty()) LogInfo("{}", line);
  return result;
}

}  // namespace

void RegisterPipelineCache(VkDevice device, VkPipelineCache cache) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // A device registered again gets the new cache but keeps its counters.
  r.entries[device].cache = cache;
}

void UnregisterPipelineCache(VkDevice device) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.entries.erase(device);
}

PipelineStats GetPipelineStats(VkDevice device) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(device);
  return it == r.entries.end() ? PipelineStats{} : it->second.stats;
}

// The mutex is not recursive: a thread holding it must not call the functions here that lock it,
// such as GetPipelineStats or the timed creations, or it deadlocks.
std::mutex& PipelineRegistryMutex() { return TheRegistry().mutex; }

void MarkWarmupThread() { tWarmupThread = true; }
bool IsWarmupThread() { return tWarmupThread; }
bool SetPlaying(bool playing) { return gPlaying.exchange(playing); }
bool IsPlaying() { return gPlaying.load(); }
bool PipelineLogEnabled() { return kPipelineLog; }

std::string PipelineCreationLine(bool compute, const char* name, double milliseconds, bool warmupThread,
                                 bool logEnabled, bool playing) {
  const char* shown = name ? name : "?";
  if (logEnabled) {
    return fmt::format("pipeline: {} {} {:.2f} ms{}", compute ? "compute" : "graphics", EscapeLogText(shown),
                       milliseconds, warmupThread ? " (warm-up)" : "");
  }
  // The full log above takes precedence, so one creation never gives two lines.
  if (playing && !warmupThread) {
    return fmt::format("pipeline: {} made while playing in {:.1f} ms", EscapeLogText(shown), milliseconds);
  }
  return {};
}

VkResult CreateGraphicsPipelinesTimed(VkDevice device, std::uint32_t count, const VkGraphicsPipelineCreateInfo* infos,
                                      const VkAllocationCallbacks* allocator, VkPipeline* out, const char* name) {
  return Timed(device, false, count, name, [&](VkPipelineCache cache) {
    return vkCreateGraphicsPipelines(device, cache, count, infos, allocator, out);
  });
}

VkResult CreateComputePipelinesTimed(VkDevice device, std::uint32_t count, const VkComputePipelineCreateInfo* infos,
                                     const VkAllocationCallbacks* allocator, VkPipeline* out, const char* name) {
  return Timed(device, true, count, name, [&](VkPipelineCache cache) {
    return vkCreateComputePipelines(device, cache, count, infos, allocator, out);
  });
}

}  // namespace hv::vk
