// The render entry: blocks of at most 256 frames, what a call writes for each
// channel count, the mute flag, the hand-over of ended playing ids,
// notifications and statistics, and the passes of due work in a block.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"

namespace {

using hv::audio::ScheduledStep;
using hv::audio::SoundEngine;
using hv::audio::SoundEngineTestAccess;
using hv::test::audio::BankSetBuilder;

constexpr float kUnwritten = 7.0f;

// An engine with event 0x100 (a Play of a missing node 100 ms after the post)
// and event 0x101 (no action).
std::unique_ptr<SoundEngine> MakeEngine() {
  BankSetBuilder b;
  b.Event(0x100, {0x11});
  b.Action(0x11, 0x0403, 0x201).props = {{14, 100.0f}};
  b.Event(0x101);
  return std::make_unique<SoundEngine>(b.Build());
}

void RenderFrames(SoundEngine& engine, std::uint32_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  engine.Render(out.data(), frames, 2);
}

// Each due step, as the block that ran it saw it.
struct StepRun {
  std::uint64_t stepTime;
  std::uint64_t now;
  std::uint64_t blockEnd;
  std::uint32_t blockOffset;
  bool operator==(const StepRun&) const = default;
};

TEST(SoundEngineRender, BlocksOfAtMost256Frames) {
  const auto engine = MakeEngine();
  std::vector<StepRun> runs;
  SoundEngineTestAccess::SetStepRunner(*engine, [&](SoundEngine& e, const ScheduledStep& step, std::uint64_t) {
    runs.push_back({step.time, SoundEngineTestAccess::Now(e), SoundEngineTestAccess::BlockEnd(e),
                    SoundEngineTestAccess::BlockOffset(e)});
  });
  for (const std::uint64_t t : {0, 255, 256, 511, 512, 767, 768, 999, 1000})
    SoundEngineTestAccess::ScheduleStep(*engine, t, 1);

  RenderFrames(*engine, 1000);
  EXPECT_EQ(runs, (std::vector<StepRun>{
                      {0, 0, 256, 0},
                      {255, 0, 256, 0},
                      {256, 256, 512, 256},
                      {511, 256, 512, 256},
                      {512, 512, 768, 512},
                      {767, 512, 768, 512},
                      {768, 768, 1000, 768},
                      {999, 768, 1000, 768},
                  }));
  EXPECT_EQ(SoundEngineTestAccess::Now(*engine), 1000u);
  EXPECT_EQ(SoundEngineTestAccess::StepCount(*engine), 1u);  // the step at 1000 waits
  EXPECT_EQ(engine->FramesPlayed(), 1000u);
}

// A call of 0 frames applies the commands and hands over what ended, without
// rendering a block.
TEST(SoundEngineRender, ZeroFramesAppliesCommandsAndHandsOver) {
  const auto engine = MakeEngine();
  const std::uint32_t held = engine->PostEvent(0x100, 0, nullptr);
  const std::uint32_t ended = engine->PostEvent(0x101, 0, nullptr);
  engine->Render(nullptr, 0, 2);
  EXPECT_EQ(SoundEngineTestAccess::Now(*engine), 0u);
  EXPECT_EQ(engine->FramesPlayed(), 0u);
  EXPECT_EQ(SoundEngineTestAccess::DelayedActions(*engine).size(), 1u);
  const auto notifications = engine->TakeNotifications();
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].playingId, ended);
  EXPECT_FALSE(engine->IsPlaying(ended));
  EXPECT_FALSE(engine->IsEventPlaying(0x101));
  EXPECT_TRUE(engine->IsPlaying(held));
  EXPECT_EQ(engine->CopyStatistics().playingIds, 1u);
}

TEST(SoundEngineRender, EachChannelCountGetsItsFrames) {
  struct Case {
    std::uint32_t channels;
    std::size_t written;  // floats per frame
  };
  // 2, 6 and 8 are the layouts; another count of 2 or more renders 2; 0 and 1
  // get silence of their own size and nothing else happens.
  const Case cases[] = {{2, 2}, {6, 6}, {8, 8}, {3, 2}, {16, 2}, {1, 1}, {0, 0}};
  constexpr std::uint32_t kFrames = 300;
  for (const Case& c : cases) {
    const auto engine = MakeEngine();
    engine->PostEvent(0x101, 0, nullptr);
    std::vector<float> out(static_cast<std::size_t>(kFrames) * std::max(c.channels, 1u) + 16, kUnwritten);
    engine->Render(out.data(), kFrames, c.channels);
    const std::size_t written = kFrames * c.written;
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i], i < written ? 0.0f : kUnwritten) << c.channels << " channels, float " << i;
    }
    const bool rendered = c.channels >= 2;
    EXPECT_EQ(SoundEngineTestAccess::Now(*engine), rendered ? kFrames : 0u) << c.channels;
    EXPECT_EQ(engine->TakeNotifications().size(), rendered ? 1u : 0u) << c.channels;
  }
}

TEST(SoundEngineRender, MuteStandsStillUntilCleared) {
  const auto engine = MakeEngine();
  RenderFrames(*engine, 512);
  EXPECT_FALSE(engine->SetMuted(true));
  const std::uint32_t id = engine->PostEvent(0x101, 0, nullptr);
  std::vector<float> out(512 * 6, kUnwritten);
  engine->Render(out.data(), 512, 6);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 512 * 6);
  EXPECT_EQ(engine->RumbleWord(), 0u);
  EXPECT_EQ(SoundEngineTestAccess::Now(*engine), 512u);
  EXPECT_EQ(engine->FramesPlayed(), 512u);
  EXPECT_TRUE(engine->TakeNotifications().empty());
  EXPECT_TRUE(engine->IsPlaying(id));

  EXPECT_TRUE(engine->SetMuted(false));
  engine->Render(out.data(), 512, 6);
  EXPECT_EQ(SoundEngineTestAccess::Now(*engine), 1024u);
  EXPECT_EQ(engine->FramesPlayed(), 1024u);
  const auto notifications = engine->TakeNotifications();
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].playingId, id);
}

// An event's playing ids count for IsEventPlaying until the last has ended
// and been handed back.
TEST(SoundEngineRender, EndedPlayingIdsLeaveTheRegistry) {
  const auto engine = MakeEngine();
  const std::uint32_t first = engine->PostEvent(0x100, 0, nullptr);
  RenderFrames(*engine, 1000);
  const std::uint32_t second = engine->PostEvent(0x100, 0, nullptr);
  RenderFrames(*engine, 3000);  // the first ends at 4800, the second at 5800
  EXPECT_TRUE(engine->IsEventPlaying(0x100));
  EXPECT_TRUE(engine->IsPlaying(first));
  RenderFrames(*engine, 1000);
  EXPECT_FALSE(engine->IsPlaying(first));
  EXPECT_TRUE(engine->IsPlaying(second));
  EXPECT_TRUE(engine->IsEventPlaying(0x100));
  RenderFrames(*engine, 1000);
  EXPECT_FALSE(engine->IsPlaying(second));
  EXPECT_FALSE(engine->IsEventPlaying(0x100));
  EXPECT_EQ(engine->TakeNotifications().size(), 2u);
  EXPECT_EQ(engine->CopyStatistics().playingIds, 0u);
}

// Work that due work makes due in the same block runs in a further pass; the
// 65th pass of a block never runs, and what it would have run waits for the
// next block.
TEST(SoundEngineRender, DueWorkRunsInPassesOfAtMost64) {
  const auto engine = MakeEngine();
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> runs;  // step time, run time, block
  SoundEngineTestAccess::SetStepRunner(*engine, [&](SoundEngine& e, const ScheduledStep& step, std::uint64_t time) {
    runs.emplace_back(step.time, time, SoundEngineTestAccess::Now(e));
    if (step.playerId == 1) SoundEngineTestAccess::ScheduleStep(e, step.time, 1);  // again, at once
    if (step.playerId == 2) SoundEngineTestAccess::ScheduleStep(e, step.time + 100, 3);
  });
  SoundEngineTestAccess::ScheduleStep(*engine, 50, 2);
  RenderFrames(*engine, 256);
  ASSERT_EQ(runs.size(), 2u);  // the step at 150 ran in the same block
  EXPECT_EQ(runs[1], std::make_tuple(150u, 150u, 0u));

  runs.clear();
  SoundEngineTestAccess::ScheduleStep(*engine, 300, 1);
  RenderFrames(*engine, 256);
  EXPECT_EQ(runs.size(), 64u);
  EXPECT_EQ(SoundEngineTestAccess::StepCount(*engine), 1u);
  runs.clear();
  RenderFrames(*engine, 256);
  ASSERT_EQ(runs.size(), 64u);
  // The step left over from the previous block runs at this block's start.
  EXPECT_EQ(runs[0], std::make_tuple(300u, 512u, 512u));
}

}  // namespace
