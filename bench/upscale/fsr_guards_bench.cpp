// The present queue's submit filter on a submission with nothing to drop (a
// present marker whose timeline values are all set), read as a ratio to a
// pass-through that takes the same lock and calls the same counting submit
// through the same entry point (vkQueueSubmit).
#include <benchmark/benchmark.h>

#include <mutex>

#include "upscale/fsr_guards/fsr_guards.h"

namespace {

std::uint64_t g_submits = 0;
std::uint32_t g_signals = 0;

VKAPI_ATTR VkResult VKAPI_CALL CountingSubmit(VkQueue, std::uint32_t count, const VkSubmitInfo* submits, VkFence) {
  ++g_submits;
  g_signals = count > 0 ? submits[0].signalSemaphoreCount : 0;
  return VK_SUCCESS;
}

struct Marker {
  std::uint64_t values[2] = {11, 12};
  VkSemaphore sems[2] = {reinterpret_cast<VkSemaphore>(1), reinterpret_cast<VkSemaphore>(2)};
  VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  Marker() {
    timeline.signalSemaphoreValueCount = 2;
    timeline.pSignalSemaphoreValues = values;
    submit.pNext = &timeline;
    submit.signalSemaphoreCount = 2;
    submit.pSignalSemaphores = sems;
  }
};

void BM_Reference_LockedPassThrough(benchmark::State& state) {
  Marker m;
  const VkQueue queue = reinterpret_cast<VkQueue>(0x61);
  vkQueueSubmit = CountingSubmit;
  g_submits = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&m.submit);
    std::lock_guard lock(hv::FsrQueueLock());
    vkQueueSubmit(queue, 1, &m.submit, VK_NULL_HANDLE);
    if (g_signals != 2) {
      state.SkipWithError("the submission changed");
      return;
    }
  }
  if (g_submits != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a submit was lost");
}
BENCHMARK(BM_Reference_LockedPassThrough);

void BM_FsrPresentQueueSubmit_NothingToDrop(benchmark::State& state) {
  Marker m;
  vkQueueSubmit = CountingSubmit;
  hv::SetFsrPresentQueue(reinterpret_cast<VkQueue>(0x61));
  g_submits = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&m.submit);
    hv::FsrPresentQueueSubmit(1, &m.submit, VK_NULL_HANDLE);
    if (g_signals != 2) {
      state.SkipWithError("a signal was dropped");
      return;
    }
  }
  if (g_submits != static_cast<std::uint64_t>(state.iterations()) || hv::TakeFsrDroppedSignals() != 0) {
    state.SkipWithError("a submit was lost or a signal dropped");
  }
}
BENCHMARK(BM_FsrPresentQueueSubmit_NothingToDrop);

}  // namespace
