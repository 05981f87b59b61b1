#include "game/audio_interface/game_audio.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "game/audio_interface/game_sound.h"

namespace hv::game {
namespace {

// A share of a media that is never looked into: it keeps `owner` alive, as a
// real media keeps its data, and points at a distinct address.
SharedMedia FakeMedia(const std::shared_ptr<int>& owner) {
  return SharedMedia(owner, reinterpret_cast<const audio::Media*>(owner.get()));
}

// An implementation of only the six required operations, recording its posts.
class MinimalAudio final : public GameAudio {
 public:
  PlayingId PostEvent(std::string_view name, GameObject object) override {
    posts.push_back(std::string(name) + (object ? "@object" : ""));
    return 11;
  }
  PlayingId PostEventId(std::uint32_t id, GameObject object) override {
    posts.push_back("#" + std::to_string(id) + (object ? "@object" : ""));
    return 12;
  }
  bool IsEventPlaying(std::string_view) override { return true; }
  bool IsPlaying(PlayingId id) override { return id == 11; }
  void SetListener(const Vec3&, const Vec3&, const Vec3&) override { ++listenerMoves; }
  void Update(double) override { ++updates; }

  std::vector<std::string> posts;
  int listenerMoves = 0;
  int updates = 0;
};

TEST(GameAudio, DefaultsOfAnImplementationWithTheRequiredOperationsOnly) {
  MinimalAudio audio;
  GameAudio& a = audio;
  const Vec3 where{1, 2, 3};
  EXPECT_EQ(a.PostEvent("Play_door", &where), 11u);
  EXPECT_TRUE(a.IsPlaying(11));
  EXPECT_FALSE(a.IsEventIdPlaying(99));
  a.Footstep(1, &where);
  a.AnimEvent("FOOT_CREAK", nullptr);
  a.StopAll();
  a.ResetAll();
  a.SeekPlaying(11, 2.0f);
  a.StopPlaying(11, 0.5f);
  a.SetState("Loop", "f010");
  a.SetParameter("volumeRtpc", 0.5f);
  a.PreparePadSpeaker(0, &where);
  EXPECT_EQ(a.PlayExternalSource({1, 2, 3}, nullptr), 0u);
  EXPECT_EQ(a.PlayWithDonorEvent({1}, "Play_radio", &where), 0u);
  EXPECT_EQ(a.PostEventWithList("Play_x", {1, 2}, nullptr), 0u);
  EXPECT_EQ(a.FindMedia(5), nullptr);
  a.SetCaptionCallback([](std::uint32_t, std::optional<Vec3>) {});
  // Only the explicit post reached the implementation.
  EXPECT_EQ(audio.posts, std::vector<std::string>{"Play_door@object"});
}

TEST(GameAudio, PadPostsFallBackToOrdinaryPosts) {
  MinimalAudio audio;
  const Vec3 where{};
  EXPECT_EQ(audio.PostEventOnPad(3, "Play_phone", &where), 11u);
  EXPECT_EQ(audio.PostEventIdOnPad(9, 77, nullptr), 12u);
  EXPECT_EQ(audio.posts, (std::vector<std::string>{"Play_phone@object", "#77"}));
}

TEST(GameAudio, DefaultsReleaseWhatTheyAreHanded) {
  MinimalAudio audio;
  auto owner = std::make_shared<int>(0);
  SharedMedia media = FakeMedia(owner);
  ASSERT_EQ(owner.use_count(), 2);
  EXPECT_EQ(audio.PlayMedia(std::move(media), nullptr), 0u);
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_EQ(audio.PlayMediaWithDonorEvent(FakeMedia(owner), 5, nullptr), 0u);
  EXPECT_EQ(owner.use_count(), 1);
  audio.SetCaptionCallback([keep = owner](std::uint32_t, std::optional<Vec3>) {});
  EXPECT_EQ(owner.use_count(), 1);
}

// A sound layer that records what the game sound asks of it.
class RecordingLayer final : public GameSoundLayer {
 public:
  bool IsEventIdPlaying(std::uint32_t id) override {
    ++asked;
    return id == 42;
  }
  SharedMedia FindMedia(std::uint32_t id) override {
    ++asked;
    return id == 7 ? media : SharedMedia();
  }
  void SetCaptionCallback(CaptionCallback callback) override {
    std::lock_guard lock(mutex);
    caption = std::move(callback);
  }

  int asked = 0;
  SharedMedia media = FakeMedia(std::make_shared<int>(7));
  std::mutex mutex;
  CaptionCallback caption;
};

// The front end with its posting operations silenced; started on request.
class TestGameSound final : public GameSound {
 public:
  using GameSound::GameSound;
  using GameSound::SetStarted;
  PlayingId PostEvent(std::string_view, GameObject) override { return 0; }
  PlayingId PostEventId(std::uint32_t, GameObject) override { return 0; }
  bool IsEventPlaying(std::string_view) override { return false; }
  bool IsPlaying(PlayingId) override { return false; }
  void SetListener(const Vec3&, const Vec3&, const Vec3&) override {}
  void Update(double) override {}
};

TEST(GameSound, QueriesWaitForTheSoundSystem) {
  RecordingLayer layer;
  TestGameSound sound(layer);
  GameAudio& audio = sound;
  EXPECT_FALSE(audio.IsEventIdPlaying(42));
  EXPECT_EQ(audio.FindMedia(7), nullptr);
  EXPECT_EQ(layer.asked, 0);

  int captions = 0;
  audio.SetCaptionCallback([&captions](std::uint32_t, std::optional<Vec3>) { ++captions; });
  ASSERT_TRUE(layer.caption);  // kept before the start
  layer.caption(1, std::nullopt);
  EXPECT_EQ(captions, 1);

  sound.SetStarted(true);
  EXPECT_TRUE(audio.IsEventIdPlaying(42));
  EXPECT_FALSE(audio.IsEventIdPlaying(43));
  EXPECT_EQ(audio.FindMedia(7), layer.media);
  EXPECT_EQ(audio.FindMedia(8), nullptr);
  EXPECT_EQ(layer.asked, 4);
}

TEST(GameSound, CaptionCallbackReplacesTheOldOne) {
  RecordingLayer layer;
  TestGameSound sound(layer);
  auto first = std::make_shared<int>(0);
  sound.SetCaptionCallback([first](std::uint32_t, std::optional<Vec3>) {});
  EXPECT_EQ(first.use_count(), 2);
  sound.SetCaptionCallback({});
  EXPECT_EQ(first.use_count(), 1);
}

TEST(GameSound, DeletedThroughTheInterface) {
  RecordingLayer layer;
  std::unique_ptr<GameAudio> audio = std::make_unique<TestGameSound>(layer);
  audio.reset();  // ASan reports a leak or a bad delete if the destructor is not virtual
  SUCCEED();
}

}  // namespace
}  // namespace hv::game
