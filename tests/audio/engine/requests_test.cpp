// The request side: posts and their playing ids, the queued commands, the
// immediate answers and the media-id choice of containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "audio/media/media.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"

namespace {

using hv::audio::CommandKind;
using hv::audio::EngineCommand;
using hv::audio::Media;
using hv::audio::SoundEngine;
using hv::audio::SoundEngineTestAccess;
using hv::test::audio::BankSetBuilder;

// The ids the test banks declare. kDialogue is declared as a dialogue event only, and 0x9999 in
// the tests below is left undeclared so that it stands for an unknown id.
constexpr std::uint32_t kEvent = 0x1001;
constexpr std::uint32_t kOtherEvent = 0x1002;
constexpr std::uint32_t kDialogue = 0x2001;

// Builds an engine whose events carry no actions. A post is registered and queued, but nothing can
// start playing, and until a test calls Render the queue holds exactly what was posted.
std::unique_ptr<SoundEngine> MakeEngine() {
  BankSetBuilder b;
  b.Event(kEvent);
  b.Event(kOtherEvent);
  b.DialogueEvent(kDialogue);
  return std::make_unique<SoundEngine>(b.Build());
}

// A media of one second of silence-to-be; the requests only carry the reference.
std::shared_ptr<const Media> SomeMedia() {
  // The factory returns a null reader, so this media must not be played. The tests only compare
  // its pointer and count its owners.
  auto media = hv::audio::MakeGeneratedMedia(
      1, 48000, 48000, [] { return std::unique_ptr<hv::audio::MediaReader>(); }, 0);
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function that
  // returns void.
  EXPECT_NE(media, nullptr);
  return media;
}

TEST(SoundEngineRequests, AnUnknownEventIsRefusedWithoutATrace) {
  const auto engine = MakeEngine();
  auto media = SomeMedia();
  EXPECT_EQ(engine->PostEvent(0x9999, 0, media), 0u);
  EXPECT_EQ(engine->PostEventWithMediaIds(0x9999, 0, {1, 2}), 0u);
  EXPECT_EQ(engine->PostDonorEvent(0x9999, 0, media), 0u);
  EXPECT_EQ(engine->PostDialogueEvent(0x9999, {1}, 0), 0u);
  EXPECT_EQ(engine->PostDialogueEvent(kEvent, {}, 0), 0u);  // an event is no dialogue event
  // The local pointer is the sole owner again. A command left in the queue or an entry kept for a
  // refused post would hold a copy and raise the count above 1.
  EXPECT_EQ(media.use_count(), 1);                          // nothing kept the media
  EXPECT_FALSE(engine->IsPlaying(0));
  EXPECT_FALSE(engine->IsEventPlaying(0x9999));
  EXPECT_TRUE(SoundEngineTestAccess::TakeQueued(*engine).empty());
  // The refusals used no playing id.
  EXPECT_EQ(engine->PostEvent(kEvent, 0, nullptr), 1u);
}

TEST(SoundEngineRequests, PostsHandOutPlayingIdsAndQueueTheirCommands) {
  const auto engine = MakeEngine();
  auto media = SomeMedia();
  // A fresh engine starts its playing ids at 1, because 0 is the answer for a refused post.
  EXPECT_EQ(engine->PostEvent(kEvent, 42, media), 1u);
  // Playing is already true although no Render has run. The post itself registers the id, so a
  // caller can ask about it at once and need not wait for the render side to apply the command.
  EXPECT_TRUE(engine->IsPlaying(1));
  EXPECT_TRUE(engine->IsEventPlaying(kEvent));
  EXPECT_FALSE(engine->IsEventPlaying(kOtherEvent));
  EXPECT_EQ(engine->PostEventWithMediaIds(kOtherEvent, 43, {7, 9}), 2u);
  EXPECT_EQ(engine->PostDonorEvent(kEvent, 44, media), 3u);
  EXPECT_EQ(engine->PostDialogueEvent(kDialogue, {5, 6}, 45), 4u);
  EXPECT_TRUE(engine->IsPlaying(4));
  EXPECT_TRUE(engine->IsEventPlaying(kDialogue));
  EXPECT_FALSE(engine->IsPlaying(5));

  // No Render ran in between, so the four commands are still queued, in the order of the posts.
  // Index i belongs to playing id i + 1.
  const std::vector<EngineCommand> queued = SoundEngineTestAccess::TakeQueued(*engine);
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(queued[0].kind, CommandKind::PostEvent);
  EXPECT_EQ(queued[0].playingId, 1u);
  EXPECT_EQ(queued[0].gameObject, 42u);
  EXPECT_EQ(queued[0].id, kEvent);
  EXPECT_EQ(queued[0].secondId, 0u);
  EXPECT_EQ(queued[0].media, media);
  EXPECT_TRUE(queued[0].idList.empty());
  // The media ids keep the order they were posted in, which matters later because
  // ChildrenWithMediaIds answers in that order.
  EXPECT_EQ(queued[1].idList, (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(queued[1].media, nullptr);
  EXPECT_EQ(queued[2].secondId, 1u);  // the donor flag
  EXPECT_EQ(queued[2].media, media);
  // A dialogue post has its own command kind but shares idList with the media-id post, so the kind
  // decides how the list is to be read.
  EXPECT_EQ(queued[3].kind, CommandKind::PostDialogueEvent);
  EXPECT_EQ(queued[3].id, kDialogue);
  EXPECT_EQ(queued[3].idList, (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(queued[3].gameObject, 45u);
}

TEST(SoundEngineRequests, ADonorPostWithoutMediaIsRefused) {
  const auto engine = MakeEngine();
  // The event is known, so the null media alone causes the refusal. PostEvent accepts a null media
  // for the same event.
  EXPECT_EQ(engine->PostDonorEvent(kEvent, 0, nullptr), 0u);
  EXPECT_FALSE(engine->IsEventPlaying(kEvent));
  EXPECT_TRUE(SoundEngineTestAccess::TakeQueued(*engine).empty());
}

TEST(SoundEngineRequests, PlayingIdsSkipZeroWhenTheCounterWraps) {
  const auto engine = MakeEngine();
  // Puts the counter at the last 32-bit value. The next step would wrap to 0, which means refused,
  // so it has to go on to 1: the ids run 0xFFFFFFFF, 1, 2.
  SoundEngineTestAccess::SetNextPlayingId(*engine, 0xFFFFFFFFu);
  EXPECT_EQ(engine->PostEvent(kEvent, 0, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(engine->PostEvent(kEvent, 0, nullptr), 1u);
  EXPECT_EQ(engine->PostEvent(kEvent, 0, nullptr), 2u);
}

// Two game threads posting at once: every post gets its own playing id, and
// every id is registered and queued once.
TEST(SoundEngineRequests, PostsFromTwoThreadsNeverShareAnId) {
  const auto engine = MakeEngine();
  constexpr int kPosts = 2000;
  std::vector<std::uint32_t> a;
  std::vector<std::uint32_t> b;
  // Run by both threads at once. Each call gets its own vector and event, so the engine is the
  // only thing the threads share.
  auto post = [&](std::vector<std::uint32_t>* ids, std::uint32_t event) {
    for (int i = 0; i < kPosts; ++i) {
      const std::uint32_t id = engine->PostEvent(event, 0, nullptr);
      ids->push_back(id);
      // Without a Render no playing id can end, so an id that is not playing was handed out before
      // it was registered. The 0 pushed here marks that failure and is found by the contains(0)
      // check.
      if (!engine->IsPlaying(id)) ids->push_back(0);
    }
  };
  std::thread ta(post, &a, kEvent);
  std::thread tb(post, &b, kOtherEvent);
  ta.join();
  tb.join();

  std::set<std::uint32_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  // The set drops duplicates, so 4000 entries from 2 x 2000 posts mean that no id was given twice.
  // With a smallest id of 1 and a largest of 4000, there is no gap either.
  EXPECT_EQ(all.size(), 2u * kPosts);
  EXPECT_FALSE(all.contains(0));
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), 2u * kPosts);
  // The ids of the two threads interleave, but within one thread a later post must get a higher
  // id.
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
  EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));

  const std::vector<EngineCommand> queued = SoundEngineTestAccess::TakeQueued(*engine);
  // The size is checked before the ids go into a set, since the set would hide a command that was
  // queued twice.
  ASSERT_EQ(queued.size(), 2u * kPosts);
  std::set<std::uint32_t> queuedIds;
  for (const EngineCommand& c : queued) queuedIds.insert(c.playingId);
  EXPECT_EQ(queuedIds, all);
}

TEST(SoundEngineRequests, QueuedRequestsCarryTheirFields) {
  const auto engine = MakeEngine();
  // The fade is given in seconds and queued in milliseconds: 0.25 becomes 250, and the 2.0 of
  // QueueStopAll becomes 2000. The seek position below stays as given, at 1.5.
  engine->QueueStopPlayingId(7, 0.25f, 3);
  engine->QueueSeekPlayingId(8, 1.5f);
  engine->QueueStopAll(2.0f);
  // The last argument picks the command kind: false queues SetGameParameter, true queues
  // ResetGameParameter. The other arguments are the same in both calls.
  engine->QueueSetGameParameter(0x77, 0.75f, 9, false);
  engine->QueueSetGameParameter(0x77, 0.75f, 9, true);
  engine->QueueRegisterGameObject(10, "door");
  engine->QueueUnregisterGameObject(10);
  engine->QueueSetPosition(11, {1, 2, 3}, {0, 0, 1});
  engine->QueueSetAuxSends(12, {{0x40, 0.5f}});
  engine->QueueSetObstructionOcclusion(13, 0.25f, 1.5f);
  engine->QueueSetListener({4, 5, 6}, {1, 0, 0}, {0, 1, 0});
  engine->QueueSetState(0x50, 0x51);
  engine->QueueSetSwitch(0x60, 0x61, 14);
  engine->QueueSeedRandom(1234);
  engine->QueueSetMasterVolume(3.0f);
  engine->QueueResetSession();

  // The sixteen calls above come back in call order, so q[n] is the command of call n, counted
  // from 0. A call added in the middle shifts every later index.
  const std::vector<EngineCommand> q = SoundEngineTestAccess::TakeQueued(*engine);
  ASSERT_EQ(q.size(), 16u);
  EXPECT_EQ(q[0].kind, CommandKind::StopPlayingId);
  EXPECT_EQ(q[0].playingId, 7u);
  EXPECT_EQ(q[0].id, 3u);
  EXPECT_EQ(q[0].value, 250.0f);
  EXPECT_EQ(q[1].kind, CommandKind::SeekPlayingId);
  EXPECT_EQ(q[1].value, 1.5f);
  EXPECT_EQ(q[2].kind, CommandKind::StopAll);
  EXPECT_EQ(q[2].value, 2000.0f);
  EXPECT_EQ(q[3].kind, CommandKind::SetGameParameter);
  // The numeric values of the two game-parameter kinds are pinned here, 12 for set and 13 for
  // reset, so reordering the enum fails this test.
  EXPECT_EQ(static_cast<int>(q[3].kind), 12);
  EXPECT_EQ(q[3].value, 0.75f);
  EXPECT_EQ(q[3].gameObject, 9u);
  EXPECT_EQ(q[4].kind, CommandKind::ResetGameParameter);
  EXPECT_EQ(static_cast<int>(q[4].kind), 13);
  EXPECT_EQ(q[4].id, 0x77u);
  EXPECT_EQ(q[5].kind, CommandKind::RegisterGameObject);
  EXPECT_EQ(q[5].name, "door");
  EXPECT_EQ(q[6].kind, CommandKind::UnregisterGameObject);
  EXPECT_EQ(q[7].position, (hv::audio::Vec3{1, 2, 3}));
  EXPECT_EQ(q[7].front, (hv::audio::Vec3{0, 0, 1}));
  ASSERT_EQ(q[8].sends.size(), 1u);
  EXPECT_EQ(q[8].sends[0].auxBusId, 0x40u);
  EXPECT_EQ(q[9].value, 0.25f);
  EXPECT_EQ(q[9].secondValue, 1.5f);  // clamped only when applied
  EXPECT_EQ(q[10].kind, CommandKind::SetListener);
  EXPECT_EQ(q[10].top, (hv::audio::Vec3{0, 1, 0}));
  EXPECT_EQ(q[11].id, 0x50u);
  EXPECT_EQ(q[11].secondId, 0x51u);
  EXPECT_EQ(q[12].gameObject, 14u);
  EXPECT_EQ(q[12].secondId, 0x61u);
  EXPECT_EQ(q[13].id, 1234u);
  EXPECT_EQ(q[14].value, 3.0f);
  EXPECT_EQ(q[15].kind, CommandKind::ResetSession);
  // Only the stop and the seek, at 0 and 1, name a playing id. Every later command must leave the
  // field at 0.
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i].playingId == 0, i > 1) << i;
}

TEST(SoundEngineRequests, NotificationsAreTakenOnce) {
  const auto engine = MakeEngine();
  EXPECT_TRUE(engine->TakeNotifications().empty());
  const std::uint32_t first = engine->PostEvent(kEvent, 0, nullptr);
  const std::uint32_t second = engine->PostEvent(kOtherEvent, 0, nullptr);
  // A call with no buffer and zero frames still applies the queued commands.
  engine->Render(nullptr, 0, 2);  // both events start nothing and end at once
  const auto taken = engine->TakeNotifications();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].kind, hv::audio::EngineNotification::kEnded);
  EXPECT_EQ(taken[0].playingId, first);
  EXPECT_EQ(taken[0].label, "");
  EXPECT_EQ(taken[1].playingId, second);
  // Taking the notifications empties the list, so each end is reported to one caller only.
  EXPECT_TRUE(engine->TakeNotifications().empty());

  const hv::audio::EngineStatistics stats = engine->CopyStatistics();
  EXPECT_EQ(stats.activeVoices, 0u);
  EXPECT_EQ(stats.playingIds, 0u);
  EXPECT_EQ(stats.peakLeft, 0.0f);
}

// The media ids posted with an event stay with its playing id while it lives
// (here held by a delayed action) and go with its end.
TEST(SoundEngineRequests, ChildrenWithMediaIdsPicksTheFirstItemOfEachMedia) {
  BankSetBuilder b;
  b.Event(kEvent, {0x40});
  b.Event(kOtherEvent, {0x40});
  b.Action(0x40, 0x0403, 0x31).props = {{14, 1000.0f}};  // a Play 1 s after the post
  b.Sound(0x31, 0, 9);
  b.Sound(0x32, 0, 7);
  b.Sound(0x33, 0, 7);  // a second sound of media 7 is never picked
  b.ActorMixer(0x34);
  b.Sound(0x35, 0, 5);
  SoundEngine engine(b.Build());
  // By index: 0 is a mixer without media, 1 plays media 9, 2 and 3 play media 7, and 4 names no
  // node.
  const std::vector<hv::audio::PlaylistEntry> items = {{0x34, 1}, {0x31, 1}, {0x32, 1}, {0x33, 1}, {0x99, 1}};
  const std::vector<hv::audio::PlaylistEntry> two = {{0x31, 1}, {0x32, 1}};

  const std::uint32_t plain = engine.PostEvent(kEvent, 0, nullptr);
  const std::uint32_t withIds = engine.PostEventWithMediaIds(kEvent, 0, {7, 9, 7});
  // Media 5 belongs to sound 0x35, which is in neither list, 0x34 is a node id and not a media id,
  // and no sound has media 4.
  const std::uint32_t unmatched = engine.PostEventWithMediaIds(kOtherEvent, 0, {5, 0x34, 4});
  EXPECT_TRUE(engine.ChildrenWithMediaIds(withIds, items).empty());  // not applied yet
  engine.Render(nullptr, 0, 2);

  EXPECT_TRUE(engine.ChildrenWithMediaIds(plain, items).empty());  // no media ids for the playing id
  // One index for each posted id, in posted order and with repeats kept: 7 is first found at index
  // 2, 9 at 1, and the second 7 at 2 again.
  EXPECT_EQ(engine.ChildrenWithMediaIds(withIds, items), (std::vector<std::uint32_t>{2, 1, 2}));
  // The indexes refer to the list passed in. Here media 9 is at 0 and media 7 at 1, so 7, 9, 7
  // gives 1, 0, 1.
  EXPECT_EQ(engine.ChildrenWithMediaIds(withIds, two), (std::vector<std::uint32_t>{1, 0, 1}));
  EXPECT_TRUE(engine.ChildrenWithMediaIds(unmatched, two).empty());  // media no item plays adds nothing
  EXPECT_TRUE(engine.ChildrenWithMediaIds(withIds, {}).empty());

  // The earlier call rendered no frames, so the delay still counts from frame 0. 48000 frames
  // would stop just short of the due frame, hence one more.
  std::vector<float> out(48001 * 2);
  engine.Render(out.data(), 48001, 2);  // the delayed Play (due at 48000) runs and the playing ids end
  EXPECT_FALSE(engine.IsPlaying(withIds));
  EXPECT_TRUE(engine.ChildrenWithMediaIds(withIds, items).empty());
}

}  // namespace
