/*
 * Pins down what GameAudio does for an implementation that overrides just the required operations.
 * MinimalAudio records the posts that reach it, which shows whether a default forwards a call or
 * drops it. Reference counts show that defaults keep nothing they are handed.
 */
#include "game/audio_interface/game_audio.h"

#include <gtest/gtest.h>

#include <string>


namespace hv::game {
namespace {

// A share of a media that is never looked into: it keeps `owner` alive, as a
// real media keeps its data, and points at a distinct address.
SharedMedia FakeMedia(const std::shared_ptr<int>& owner) {
  // The aliasing constructor shares the owner's count but stores another pointer. That pointer
  // really addresses an int, so it must not be dereferenced as a Media.
  return SharedMedia(owner, reinterpret_cast<const audio::Media*>(owner.get()));
}

// An implementation of only the six required operations, recording its posts.
class MinimalAudio final : public GameAudio {
 public:
  PlayingId PostEvent(std::string_view name, GameObject object) override {
    posts.push_back(std::string(name) + (object ? "@object" : ""));
    // Posts by name return 11 and posts by id 12, so a result tells which of the two was reached.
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
  // The override for names says true to everything, so false here shows that the default for ids
  // does not ask it.
  EXPECT_FALSE(a.IsEventIdPlaying(99));
  a.Footstep(1, &where);
  a.AnimEvent("FOOT_CREAK", 0x1234, nullptr);
  a.StopAll();
  a.Reset();
  a.SeekPlaying(11, 2.0f);
  a.StopPlaying(11, 0.5f);
  a.SetState("Loop", "f010");
  a.SetRtpc("volumeRtpc", 0.5f);
  a.SetChannelPosition(0, &where);
  EXPECT_EQ(a.PlayWav({1, 2, 3}, nullptr), 0u);
  EXPECT_EQ(a.PlayWavAs({1}, "Play_radio", &where), 0u);
  EXPECT_EQ(a.PostEventWithMedia("Play_x", {1, 2}, nullptr), 0u);
  EXPECT_EQ(a.FindMedia(5), nullptr);
  a.SetCaptionCallback([](std::uint32_t, std::optional<Vec3>) {});
  // Only the explicit post reached the implementation.
  EXPECT_EQ(audio.posts, std::vector<std::string>{"Play_door@object"});
}

TEST(GameAudio, ChannelPostsFallBackToOrdinaryPosts) {
  MinimalAudio audio;
  const Vec3 where{};
  // The channel number is dropped: the post arrives as a plain one by name, hence 11.
  EXPECT_EQ(audio.PostEventOnChannel(3, "Play_phone", &where), 11u);
  EXPECT_EQ(audio.PostEventIdOnChannel(9, 77, nullptr), 12u);
  EXPECT_EQ(audio.posts, (std::vector<std::string>{"Play_phone@object", "#77"}));
}

TEST(GameAudio, DefaultsReleaseWhatTheyAreHanded) {
  MinimalAudio audio;
  auto owner = std::make_shared<int>(0);
  SharedMedia media = FakeMedia(owner);
  ASSERT_EQ(owner.use_count(), 2);
  EXPECT_EQ(audio.PlayMedia(std::move(media), nullptr), 0u);
  EXPECT_EQ(owner.use_count(), 1);
  EXPECT_EQ(audio.PlayMediaAs(FakeMedia(owner), 5, nullptr), 0u);
  EXPECT_EQ(owner.use_count(), 1);
  // The capture is a second owner, so a count back at 1 means the callback was destroyed and not
  // stored.
  audio.SetCaptionCallback([keep = owner](std::uint32_t, std::optional<Vec3>) {});
  EXPECT_EQ(owner.use_count(), 1);
}

}  // namespace
}  // namespace hv::game
