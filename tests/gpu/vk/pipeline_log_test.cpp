/*
 * Checks the text logged for a new pipeline, the marks that decide which text applies, and the
 * per-device registry of counters. The playing mark is shared by all threads while the warm-up
 * mark belongs to one, so the tests put back the first and set the second only in a short-lived
 * thread.
 */
#include "gpu/vk/pipeline_log.h"

#include <gtest/gtest.h>

#include <thread>

namespace hv::vk {
namespace {

TEST(PipelineCreationLine, WhichLineWhen) {
  struct Case {
    bool compute;
    const char* name;
    double ms;
    bool warmup;
    bool log;
    bool playing;
    const char* line;
  };
  // An empty line means that nothing is logged. The second case has both log and playing set: the
  // full listing wins over the stutter line.
  const Case cases[] = {
      // With the log on every creation is listed, warm-up ones marked.
      {false, "composite.frag", 12.346, true, true, false, "pipeline: graphics composite.frag 12.35 ms (warm-up)"},
      {true, "fill.comp", 0.5, false, true, true, "pipeline: compute fill.comp 0.50 ms"},
      {false, nullptr, 1.0, false, true, false, "pipeline: graphics ? 1.00 ms"},
      // With it off: nothing before play, nothing from warm-up threads ...
      {false, "a.frag", 3.0, false, false, false, ""},
      {false, "a.frag", 3.0, true, false, true, ""},
      // ... and the stutter line for the main thread during play.
      {false, "a.frag", 3.04, false, false, true, "pipeline: a.frag made while playing in 3.0 ms"},
      {true, nullptr, 7.26, false, false, true, "pipeline: ? made while playing in 7.3 ms"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PipelineCreationLine(c.compute, c.name, c.ms, c.warmup, c.log, c.playing), c.line);
  }
}

// The newline comes out as a backslash and an n, so one name cannot spread over two lines.
TEST(PipelineCreationLine, NamesCannotForgeLogLines) {
  EXPECT_EQ(PipelineCreationLine(false, "a\nb", 1.0, false, false, true), "pipeline: a\\nb made while playing in 1.0 ms");
}

TEST(PipelineMarks, PlayingIsAnExchangeAndWarmupIsPerThread) {
  // SetPlaying returns the value it replaces; it is kept here and put back below, so later tests
  // find the mark unchanged.
  const bool before = SetPlaying(true);
  EXPECT_TRUE(IsPlaying());
  EXPECT_TRUE(SetPlaying(false));
  EXPECT_FALSE(SetPlaying(before));

  EXPECT_FALSE(IsWarmupThread());
  bool inThread = false;
  // The join comes before inThread is read, so the plain bool needs no lock.
  std::thread([&] {
    MarkWarmupThread();
    inThread = IsWarmupThread();
  }).join();
  EXPECT_TRUE(inThread);
  EXPECT_FALSE(IsWarmupThread());
}

TEST(PipelineRegistry, UnknownDevicesHaveZeroStatsAndEntriesComeAndGo) {
  // A made-up handle with no device behind it: the registry may use it as a key but must not call
  // Vulkan with it.
  const VkDevice device = reinterpret_cast<VkDevice>(std::uintptr_t{0xD0});
  const PipelineStats none = GetPipelineStats(device);
  EXPECT_EQ(none.graphicsPipelines + none.computePipelines + none.totalNs + none.warmupPipelines + none.warmupNs, 0u);
  RegisterPipelineCache(device, reinterpret_cast<VkPipelineCache>(std::uintptr_t{0xC0}));
  RegisterPipelineCache(device, VK_NULL_HANDLE);  // an existing entry keeps its counters
  EXPECT_EQ(GetPipelineStats(device).graphicsPipelines, 0u);
  UnregisterPipelineCache(device);
  // Removing an entry that is already gone must do no harm.
  UnregisterPipelineCache(device);
  std::lock_guard lock(PipelineRegistryMutex());  // the context's final save holds it
}

}  // namespace
}  // namespace hv::vk
