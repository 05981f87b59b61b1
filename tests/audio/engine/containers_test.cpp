// Random/sequence containers: picks in step mode, container players that
// schedule their items (loops, transition modes, empty items, fades, pause,
// stop, break, nesting, playback limits), and layer containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine_rig.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::ContainerPlayer;
using hv::audio::ContainerState;
using hv::audio::RanSeqObject;
using hv::audio::Voice;
using hv::test::audio::ActionCode;
using hv::test::audio::EngineRig;
using hv::test::audio::kPlayAction;
using hv::test::audio::PcmMedia;
using Access = hv::audio::SoundEngineTestAccess;

constexpr std::uint32_t kContainer = 0x30;

// Container 0x30 over `items` sounds 0x10, 0x11, ... (media 1, ten seconds);
// event 0x900 plays it. A sound of `missing` plays media 9, which is not loaded.
RanSeqObject& AddContainer(EngineRig& r, std::uint32_t items, std::vector<std::uint32_t> weights = {},
                           std::set<std::uint32_t> missing = {}) {
  RanSeqObject& c = r.b.Add<RanSeqObject>(5, kContainer);
  for (std::uint32_t i = 0; i < items; ++i) {
    c.playlist.push_back({0x10 + i, i < weights.size() ? weights[i] : 50000});
    c.children.push_back(0x10 + i);
    r.b.Sound(0x10 + i, kContainer, missing.contains(i) ? 9 : 1);
  }
  r.EventAction(0x900, 0x800, kPlayAction, kContainer);
  r.media[1] = PcmMedia(1, 480000);
  return c;
}

// The same container playing its items in sequence through a player.
RanSeqObject& AddContinuousSequence(EngineRig& r, std::uint32_t items, std::vector<std::uint32_t> weights = {},
                                    std::set<std::uint32_t> missing = {}) {
  RanSeqObject& c = AddContainer(r, items, std::move(weights), std::move(missing));
  c.sequence = true;
  c.continuous = true;
  return c;
}

std::vector<std::uint32_t> Items(const std::vector<Voice*>& voices) {
  std::vector<std::uint32_t> items;
  for (const Voice* v : voices) items.push_back(v->node->id - 0x10);
  return items;
}

// Plays the player's items one after the other by ending each item's voice
// as soon as it started; the indices of the first `count` items.
std::vector<std::uint32_t> RunItems(EngineRig& r, std::size_t count) {
  std::vector<std::uint32_t> items;
  for (int guard = 0; items.size() < count && guard < 1000; ++guard) {
    for (Voice* v : r.NewVoices()) {
      items.push_back(v->node->id - 0x10);
      r.EndVoice(*v, v->startFrame);
    }
    r.Frames(256);
  }
  return items;
}

TEST(SoundEngineContainers, AStepSequenceContinuesPerObjectUnlessGlobal) {
  for (const bool global : {false, true}) {
    SCOPED_TRACE(global);
    EngineRig r;
    RanSeqObject& c = AddContainer(r, 3);
    c.sequence = true;
    c.global = global;
    r.Build();
    for (int i = 0; i < 5; ++i) r.Post(0x900, 1);
    EXPECT_EQ(Items(r.NewVoices()), (std::vector<std::uint32_t>{0, 1, 2, 0, 1}));
    r.Post(0x900, 2);
    EXPECT_EQ(Items(r.NewVoices()), std::vector<std::uint32_t>{global ? 2u : 0u});
  }
}

TEST(SoundEngineContainers, PicksOfEachMode) {
  EngineRig r;
  r.Build();
  const auto picks = [&](RanSeqObject& c, int count) {
    ContainerState state;
    std::vector<std::int64_t> out;
    for (int i = 0; i < count; ++i) out.push_back(Access::PickItem(r.E(), c, state));
    return out;
  };
  RanSeqObject c;
  c.playlist = {{1, 1}, {2, 1}, {3, 1}, {4, 1}};
  c.sequence = true;
  c.restartBackward = true;
  EXPECT_EQ(picks(c, 9), (std::vector<std::int64_t>{0, 1, 2, 3, 2, 1, 0, 1, 2}));
  c.restartBackward = false;
  EXPECT_EQ(picks(c, 6), (std::vector<std::int64_t>{0, 1, 2, 3, 0, 1}));

  RanSeqObject none;
  ContainerState state;
  EXPECT_EQ(Access::PickItem(r.E(), none, state), -1);

  // Avoid-repeat 2: never one of the last two; 10 acts as 3 of 4, a cycle.
  c.sequence = false;
  for (const std::uint16_t avoid : {2, 10}) {
    c.avoidRepeatCount = avoid;
    const std::vector<std::int64_t> drawn = picks(c, 200);
    const std::size_t window = std::min<std::size_t>(avoid, 3);
    for (std::size_t i = window; i < drawn.size(); ++i)
      for (std::size_t k = 1; k <= window; ++k) ASSERT_NE(drawn[i], drawn[i - k]) << avoid << " at " << i;
  }

  // Shuffle: each of three once in every three picks.
  c.playlist.resize(3);
  c.avoidRepeatCount = 0;
  c.shuffle = true;
  const std::vector<std::int64_t> shuffled = picks(c, 99);
  for (std::size_t i = 0; i < shuffled.size(); i += 3) {
    std::vector<std::int64_t> round(shuffled.begin() + static_cast<std::ptrdiff_t>(i),
                                    shuffled.begin() + static_cast<std::ptrdiff_t>(i + 3));
    std::sort(round.begin(), round.end());
    ASSERT_EQ(round, (std::vector<std::int64_t>{0, 1, 2})) << i;
  }

  // Weights that are all 0: the first candidate, without a draw.
  RanSeqObject weighted;
  weighted.useWeight = true;
  weighted.playlist = {{1, 0}, {2, 0}, {3, 0}};
  const std::mt19937 before = Access::Generator(r.E());
  EXPECT_EQ(picks(weighted, 5), (std::vector<std::int64_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Access::Generator(r.E()), before);
  // A negative weight counts 0.
  weighted.playlist = {{1, 0}, {2, 0xFFFFFFFFu}, {3, 7}};
  EXPECT_EQ(picks(weighted, 5), (std::vector<std::int64_t>{2, 2, 2, 2, 2}));
}

TEST(SoundEngineContainers, AContinuousSequencePlaysItsPassesAndEnds) {
  for (const std::uint16_t loops : {2, 0}) {
    SCOPED_TRACE(loops);
    EngineRig r;
    RanSeqObject& c = AddContinuousSequence(r, 3);
    c.loopCount = loops;
    r.Build();
    const std::uint32_t id = r.Post(0x900);
    const std::vector<std::uint32_t> items = RunItems(r, loops == 2 ? 7 : 12);
    if (loops == 2) {
      EXPECT_EQ(items, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));
      EXPECT_TRUE(Access::ContainerPlayers(r.E()).empty());
      EXPECT_FALSE(r.E().IsPlaying(id));
    } else {
      EXPECT_EQ(items, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
      EXPECT_EQ(Access::ContainerPlayers(r.E()).size(), 1u);
      EXPECT_TRUE(r.E().IsPlaying(id));
    }
  }
}

TEST(SoundEngineContainers, LoopModifiersDrawThePasses) {
  std::set<std::int32_t> seen;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    EngineRig r;
    RanSeqObject& c = AddContinuousSequence(r, 2);
    c.loopCount = 3;
    c.loopModMin = 1;
    c.loopModMax = 1;
    r.Build();
    r.E().QueueSeedRandom(seed);
    r.Post(0x900);
    seen.insert(Access::ContainerPlayers(r.E()).at(0)->passesLeft);
  }
  EXPECT_EQ(seen, (std::set<std::int32_t>{2, 3, 4}));

  // A draw below one pass plays one.
  EngineRig r;
  RanSeqObject& c = AddContainer(r, 2);
  c.continuous = true;
  c.loopCount = 1;
  c.loopModMin = 5;
  r.Build();
  for (int i = 0; i < 10; ++i) {
    r.Post(0x900);
    EXPECT_EQ(Access::ContainerPlayers(r.E()).back()->passesLeft, 1);
  }
}

struct Timing {
  const char* name;
  std::uint8_t mode;
  float transitionMs;
  std::uint64_t postAt;
  std::uint64_t endAt;  // the first item's voice ends here; 0: it plays on
  std::vector<std::uint64_t> starts;
  std::uint64_t renderTo;
};

TEST(SoundEngineContainers, TransitionModesPlaceTheNextItem) {
  const std::vector<Timing> cases = {
      {"trigger rate 500 ms", 5, 500.0f, 0, 0, {0, 24000, 48000, 72000, 96000}, 96001},
      {"trigger rate 0 ms: every frame", 5, 0.0f, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
      {"delay 250 ms after the end", 3, 250.0f, 0, 10000, {0, 22000}, 22001},
      {"whole 1024-frame units", 0, 0.0f, 1000, 5000, {1000, 5096}, 5097},
      {"other modes: at the end", 1, 0.0f, 1000, 5000, {1000, 5000}, 5001},
  };
  for (const Timing& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    RanSeqObject& container = AddContinuousSequence(r, 3);
    container.transitionMode = c.mode;
    container.transitionTime = c.transitionMs;
    r.Build();
    r.Until(c.postAt);
    r.Post(0x900);
    std::vector<std::uint64_t> starts = {r.Voices().at(0)->startFrame};
    r.NewVoices();
    if (c.endAt != 0) r.EndVoice(*r.Voices().at(0), c.endAt);
    r.Until(c.renderTo);
    for (const Voice* v : r.NewVoices()) starts.push_back(v->startFrame);
    starts.resize(std::min(starts.size(), c.starts.size()));
    EXPECT_EQ(starts, c.starts);
  }
}

TEST(SoundEngineContainers, AnItemWithoutSoundIsRetriedAfter100Ms) {
  EngineRig r;
  AddContinuousSequence(r, 2, {}, {0});
  r.Build();
  r.Post(0x900);
  r.Frames(4801);
  const std::vector<Voice*> voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]->node->id, 0x11u);
  EXPECT_EQ(voices[0]->startFrame, 4800u);
}

// Two items, both missing, endless: the ninth empty item in a row ends it.
TEST(SoundEngineContainers, APlayerOfMissingItemsGivesUp) {
  EngineRig r;
  RanSeqObject& c = AddContinuousSequence(r, 2, {}, {0, 1});
  c.loopCount = 0;
  r.Build();
  const std::uint32_t id = r.Post(0x900);
  r.Until(8 * 4800);
  EXPECT_TRUE(r.E().IsPlaying(id));
  r.Frames(256);
  EXPECT_FALSE(r.E().IsPlaying(id));
  EXPECT_TRUE(Access::ContainerPlayers(r.E()).empty());
}

TEST(SoundEngineContainers, OnlyTheFirstItemFadesIn) {
  EngineRig r;
  RanSeqObject& c = AddContinuousSequence(r, 2);
  c.transitionMode = 5;
  c.transitionTime = 100.0f;
  r.EventAction(0x901, 0x801, kPlayAction, kContainer).props = {{15, 300.0f}};
  r.Build();
  r.Post(0x901);
  r.Frames(4801);
  const std::vector<Voice*> voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[0]->playFade.length, hv::audio::RampFrames(300.0f));
  EXPECT_EQ(voices[1]->playFade.length, 0u);
}

TEST(SoundEngineContainers, PauseShiftsTheNextItem) {
  EngineRig r;
  RanSeqObject& c = AddContinuousSequence(r, 2);
  c.transitionMode = 5;
  c.transitionTime = 500.0f;
  r.EventAction(0x950, 0x850, ActionCode(2, 2), kContainer);
  r.EventAction(0x951, 0x851, ActionCode(3, 2), kContainer);
  r.Build();
  r.Post(0x900);
  r.Until(12000);
  r.Post(0x950);
  r.Until(60000);
  EXPECT_EQ(r.NewVoices().size(), 1u);
  r.Post(0x951);
  r.Until(72001);
  const std::vector<Voice*> voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0]->startFrame, 72000u);
}

TEST(SoundEngineContainers, StopAndBreakEndThePlayer) {
  struct Case {
    const char* name;
    std::uint16_t code;  // 0: the playing id is stopped
    bool itemGoesOn;
  };
  const std::vector<Case> cases = {
      {"stop action", ActionCode(1, 2), false},
      {"stop playing id", 0, false},
      {"break", ActionCode(28, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    RanSeqObject& container = AddContinuousSequence(r, 2);
    container.loopCount = 0;
    if (c.code != 0) r.EventAction(0x950, 0x850, c.code, kContainer);
    r.Build();
    const std::uint32_t id = r.Post(0x900);
    r.Frames(256);
    EXPECT_EQ(r.NewVoices().size(), 1u);
    if (c.code != 0) {
      r.Post(0x950);
    } else {
      r.E().QueueStopPlayingId(id, 0.0f, 4);
    }
    r.Frames(256);
    const auto& players = Access::ContainerPlayers(r.E());
    EXPECT_EQ(r.Playing(), c.itemGoesOn ? 1u : 0u);
    if (c.itemGoesOn) {
      ASSERT_EQ(players.size(), 1u);
      EXPECT_TRUE(players[0]->breakRequested);
      r.EndVoice(*r.Voices().at(0), Access::Now(r.E()));
      r.Frames(256);
    }
    EXPECT_TRUE(players.empty());
    EXPECT_TRUE(r.NewVoices().empty());  // no further item
    EXPECT_FALSE(r.E().IsPlaying(id));
  }
}

// Media ids posted with the event choose the items: the first in step mode,
// all of them in order (once) through a player.
TEST(SoundEngineContainers, PostedMediaIdsChooseTheItems) {
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous);
    EngineRig r;
    RanSeqObject& c = r.b.Add<RanSeqObject>(5, kContainer);
    c.continuous = continuous;
    c.loopCount = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
      c.playlist.push_back({0x10 + i, 1});
      r.b.Sound(0x10 + i, kContainer, i + 1);
      r.media[i + 1] = PcmMedia(i + 1, 48000);
    }
    r.EventAction(0x900, 0x800, kPlayAction, kContainer);
    r.Build();
    const std::uint32_t id = r.E().PostEventWithMediaIds(0x900, 0, {3, 9, 1});
    r.Frames(0);
    const std::vector<std::uint32_t> items = RunItems(r, continuous ? 2 : 1);
    EXPECT_EQ(items, continuous ? (std::vector<std::uint32_t>{2, 0}) : std::vector<std::uint32_t>{2});
    r.Frames(4096);
    EXPECT_TRUE(r.NewVoices().empty());
    EXPECT_FALSE(r.E().IsPlaying(id));
  }
}

// An outer sequence of [inner sequence of 0x10, 0x11; sound 0x12]: the inner
// player counts as a voice of the outer item.
TEST(SoundEngineContainers, ContainerPlayersNest) {
  EngineRig r;
  RanSeqObject& outer = r.b.Add<RanSeqObject>(5, kContainer);
  outer.playlist = {{0x31, 1}, {0x12, 1}};
  RanSeqObject& inner = r.b.Add<RanSeqObject>(5, 0x31);
  inner.node.parentId = kContainer;
  inner.playlist = {{0x10, 1}, {0x11, 1}};
  for (RanSeqObject* c : {&outer, &inner}) {
    c->sequence = true;
    c->continuous = true;
    c->loopCount = 1;
  }
  r.b.Sound(0x10, 0x31, 1);
  r.b.Sound(0x11, 0x31, 1);
  r.b.Sound(0x12, kContainer, 1);
  r.EventAction(0x900, 0x800, kPlayAction, kContainer);
  r.media[1] = PcmMedia(1, 480000);
  r.Build();
  const std::uint32_t id = r.Post(0x900);
  EXPECT_EQ(Access::ContainerPlayers(r.E()).size(), 2u);
  EXPECT_EQ(RunItems(r, 3), (std::vector<std::uint32_t>{0, 1, 2}));
  r.Frames(4096);  // the outer player learns at its next item that the pass is over
  EXPECT_TRUE(Access::ContainerPlayers(r.E()).empty());
  EXPECT_FALSE(r.E().IsPlaying(id));
}

// A container whose one item is itself, stepping or continuous: the play
// stops at 32 container levels with one warning, the event's players end,
// and the engine plays the next event.
TEST(SoundEngineContainers, AContainerThatPlaysItselfIsRefusedAt32Levels) {
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous);
    EngineRig r;
    RanSeqObject& c = r.b.Add<RanSeqObject>(5, kContainer);
    c.playlist = {{kContainer, 1}};
    c.sequence = true;
    c.continuous = continuous;
    c.loopCount = 0;
    r.EventAction(0x900, 0x800, kPlayAction, kContainer);
    r.b.Sound(0x10, 0, 1);
    r.EventAction(0x901, 0x801, kPlayAction, 0x10);
    r.media[1] = PcmMedia(1, 480000);
    r.Build();
    hv::test::LogCapture log;
    r.Post(0x900);
    EXPECT_LE(Access::ContainerPlayers(r.E()).size(), 33u);
    EXPECT_EQ(log.Lines("warn"),
              (std::vector<std::string>{"audio: event 2304 nests containers deeper than 32 levels and is refused"}));
    r.Frames(48000);
    EXPECT_TRUE(Access::ContainerPlayers(r.E()).empty());
    r.Post(0x901);
    EXPECT_EQ(r.VoiceNodes(), (std::vector<std::uint32_t>{0x10}));
    EXPECT_EQ(log.Lines("warn").size(), 1u);
  }
}

// The container allows one instance and stops the oldest: the player whose
// voice is stopped starts no further item.
TEST(SoundEngineContainers, APlaybackLimitFinishesThePlayerOfTheOldestVoice) {
  EngineRig r;
  RanSeqObject& c = AddContinuousSequence(r, 2);
  c.loopCount = 0;
  c.node.advanced.maxInstances = 1;
  r.Build();
  r.Post(0x900);
  r.Post(0x900);
  const auto& players = Access::ContainerPlayers(r.E());
  ASSERT_EQ(players.size(), 2u);
  EXPECT_TRUE(players[0]->finished);
  EXPECT_FALSE(players[1]->finished);
  EXPECT_TRUE(r.Voices().at(0)->stopping);
  r.Frames(hv::audio::RampFrames(5.0f) + 256);
  EXPECT_EQ(players.size(), 1u);
}

TEST(SoundEngineContainers, LayerChildrenCarryTheirLayers) {
  EngineRig r;
  auto& layer = r.b.Add<hv::audio::LayerObject>(9, kContainer);
  layer.children = {0x10, 0x11};
  hv::audio::LayerEntry crossfaded;
  crossfaded.crossfadeGameParameterId = 0xAA;
  crossfaded.associations = {{0x10, {{0.0f, 1.0f, 4}, {100.0f, 0.0f, 4}}}, {0x11, {}}};
  hv::audio::LayerEntry plain;
  plain.associations = {{0x10, {{0.0f, 1.0f, 4}}}};
  layer.layers = {crossfaded, plain};
  r.b.Sound(0x10, kContainer, 1);
  r.b.Sound(0x11, kContainer, 1);
  r.EventAction(0x900, 0x800, kPlayAction, kContainer);
  r.media[1] = PcmMedia(1, 48000);
  r.Build();
  r.Post(0x900);
  const std::vector<Voice*> voices = r.NewVoices();
  ASSERT_EQ(voices.size(), 2u);
  ASSERT_EQ(voices[0]->layers.size(), 2u);
  EXPECT_NE(voices[0]->layers[0].crossfade, nullptr);
  EXPECT_EQ(voices[0]->layers[1].crossfade, nullptr);  // no crossfade parameter
  ASSERT_EQ(voices[1]->layers.size(), 1u);
  EXPECT_EQ(voices[1]->layers[0].crossfade, nullptr);  // no points
}

}  // namespace

// An endless player whose one item is a continuous container with nothing to
// play: each pass ends at once, so the next must not be started on the same
// stack over and over.
TEST(SoundEngineContainers, AnEndlessPlayerOfAnEmptyContainerDoesNotRecurse) {
  EngineRig r;
  RanSeqObject& outer = r.b.Add<RanSeqObject>(5, kContainer);
  outer.playlist = {{0x31, 1}};
  RanSeqObject& inner = r.b.Add<RanSeqObject>(5, 0x31);
  inner.node.parentId = kContainer;
  for (RanSeqObject* c : {&outer, &inner}) {
    c->sequence = true;
    c->continuous = true;
  }
  outer.loopCount = 0;
  inner.loopCount = 1;
  r.EventAction(0x900, 0x800, kPlayAction, kContainer);
  r.media[1] = PcmMedia(1, 480000);
  r.Build();
  const std::uint32_t id = r.Post(0x900);
  // Retried as an item that plays nothing, then given up.
  r.Frames(48000 * 2);
  EXPECT_TRUE(Access::ContainerPlayers(r.E()).empty());
  EXPECT_FALSE(r.E().IsPlaying(id));
}
