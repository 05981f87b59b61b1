// Timed pipeline creation and the process-wide pipeline registry.
//
// Every Vulkan pipeline of the program is made through
// CreateGraphicsPipelinesTimed or CreateComputePipelinesTimed. They use the
// device's registered pipeline cache, count pipelines and creation time per
// device (separately for warm-up threads), and log slow or late creation:
// with HV_PIPELINE_LOG set (any value, read once at start) every creation is
// logged; otherwise only pipelines made on a non-warm-up thread after play
// began, since those are the ones that stutter.
//
// Threads: any. The registry's mutex is held only for lookups and counter
// updates, never around a driver call.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <volk.h>

namespace hv::vk {

struct PipelineStats {
  std::uint64_t graphicsPipelines = 0;
  std::uint64_t computePipelines = 0;
  std::uint64_t totalNs = 0;
  std::uint64_t warmupPipelines = 0;
  std::uint64_t warmupNs = 0;
};

// Creates the device's entry with zero counters when missing and sets its cache.
void RegisterPipelineCache(VkDevice device, VkPipelineCache cache);
void UnregisterPipelineCache(VkDevice device);
// The device's counters; all zero for an unknown device.
PipelineStats GetPipelineStats(VkDevice device);
// Held by the context while it reads the cache data for its final save, so no
// creation counts at that moment.
std::mutex& PipelineRegistryMutex();

// Marks the calling thread as a pipeline warm-up thread (never cleared).
void MarkWarmupThread();
bool IsWarmupThread();
// Sets whether play has begun; returns the previous value.
bool SetPlaying(bool playing);
bool IsPlaying();
// HV_PIPELINE_LOG was set when the program started.
bool PipelineLogEnabled();

// vkCreateGraphicsPipelines / vkCreateComputePipelines with the device's
// registered cache, counted and logged under `name` ("?" when null). The
// Vulkan result is returned unchanged; counters grow even when it failed.
VkResult CreateGraphicsPipelinesTimed(VkDevice device, std::uint32_t count, const VkGraphicsPipelineCreateInfo* infos,
                                      const VkAllocationCallbacks* allocator, VkPipeline* out, const char* name);
VkResult CreateComputePipelinesTimed(VkDevice device, std::uint32_t count, const VkComputePipelineCreateInfo* infos,
                                     const VkAllocationCallbacks* allocator, VkPipeline* out, const char* name);

// The log line of one timed creation, or empty when none is due.
std::string PipelineCreationLine(bool compute, const char* name, double milliseconds, bool warmupThread,
                                 bool logEnabled, bool playing);

}  // namespace hv::vk

namespace hv {
// The start-up's job pool marks its workers through this name.
using vk::MarkWarmupThread;
}  // namespace hv
