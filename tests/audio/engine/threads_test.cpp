// The render entry on its own thread while game threads post, stop, mute and
// ask (run under ThreadSanitizer too): every post ends exactly once and is
// handed back, nothing is lost between the queue and the hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "support/audio/bank_set_builder.h"

namespace {

using hv::audio::EngineNotification;
using hv::audio::SoundEngine;
using hv::test::audio::BankSetBuilder;

TEST(SoundEngineThreads, PostsStopsAndQuestionsWhileRendering) {
  BankSetBuilder b;
  b.Event(0x100, {0x11});
  b.Action(0x11, 0x0403, 0x201).props = {{14, 5.0f}};  // 240 frames after the post
  b.Event(0x101);
  SoundEngine engine(b.Build());
  constexpr int kPosts = 1500;

  std::atomic<int> postersDone{0};
  std::vector<std::uint32_t> posted[2];
  std::vector<EngineNotification> taken;  // by the second poster
  std::thread render([&] {
    std::vector<float> out(256 * 2);
    while (postersDone.load() < 2) engine.Render(out.data(), 256, 2);
    engine.SetMuted(false);
    // Whatever was queued last: applied, run and ended within three calls.
    for (int i = 0; i < 3; ++i) engine.Render(out.data(), 256, 2);
  });
  std::thread first([&] {
    for (int i = 0; i < kPosts; ++i) {
      const std::uint32_t id = engine.PostEvent(0x100, static_cast<std::uint64_t>(i % 4), nullptr);
      posted[0].push_back(id);
      if (i % 3 == 0) engine.QueueStopPlayingId(id, 0.0f, 4);
      if (i % 50 == 0) engine.QueueSetPosition(i % 4, {1, 0, 0}, {0, 0, 1});
      // Asked in this order, a playing id still registered implies its event.
      const bool eventPlaying = engine.IsEventPlaying(0x100);
      EXPECT_TRUE(eventPlaying || !engine.IsPlaying(id));
    }
    postersDone.fetch_add(1);
  });
  std::thread second([&] {
    for (int i = 0; i < kPosts; ++i) {
      posted[1].push_back(engine.PostEvent(0x101, 7, nullptr));
      if (i % 100 == 0) engine.QueueStopAll(0.0f);
      if (i % 200 == 0) engine.SetMuted(i % 400 == 0);
      const auto stats = engine.CopyStatistics();
      EXPECT_EQ(stats.activeVoices, 0u);
      static_cast<void>(engine.FramesPlayed());
      for (EngineNotification& n : engine.TakeNotifications()) taken.push_back(std::move(n));
    }
    postersDone.fetch_add(1);
  });
  first.join();
  second.join();
  render.join();
  for (EngineNotification& n : engine.TakeNotifications()) taken.push_back(std::move(n));

  std::set<std::uint32_t> ended;
  for (const EngineNotification& n : taken) {
    EXPECT_EQ(n.kind, EngineNotification::kEnded);
    EXPECT_TRUE(ended.insert(n.playingId).second) << "ended twice: " << n.playingId;
  }
  std::set<std::uint32_t> all(posted[0].begin(), posted[0].end());
  all.insert(posted[1].begin(), posted[1].end());
  EXPECT_EQ(all.size(), 2u * kPosts);
  EXPECT_EQ(ended, all);
  for (const std::uint32_t id : all) ASSERT_FALSE(engine.IsPlaying(id)) << id;
  EXPECT_FALSE(engine.IsEventPlaying(0x100));
  EXPECT_FALSE(engine.IsEventPlaying(0x101));
  EXPECT_EQ(engine.CopyStatistics().playingIds, 0u);
}

}  // namespace
