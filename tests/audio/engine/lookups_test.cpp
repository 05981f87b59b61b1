// Shared look-ups: the targets an action covers, game-parameter values, bus
// gains along the bus tree, ducking, and a voice's position on its path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "audio/media/level_math.h"
#include "audio/media/media.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"
#include "support/audio/test_media.h"

namespace {

using hv::audio::ActionObject;
using hv::audio::PlayContext;
using hv::audio::SoundEngine;
using hv::audio::Voice;
using hv::test::audio::BankSetBuilder;
using Access = hv::audio::SoundEngineTestAccess;

constexpr std::uint16_t kPlay = 0x0403;

// The 512 floats hold 256 stereo frames. The tests below count time in these blocks, and the buses
// are updated once in each.
void RenderBlocks(SoundEngine& e, int blocks) {
  std::vector<float> out(512);
  for (int i = 0; i < blocks; ++i) e.Render(out.data(), 256, 2);
}

// A media id of 0 adds no media. Otherwise the media has 2^40 frames, some 265 days at 48000 Hz,
// so no voice runs out during a test and disturbs the counts.
std::unique_ptr<SoundEngine> Build(BankSetBuilder& b, std::uint32_t mediaId = 0) {
  auto set = b.Build();
  if (mediaId)
    set->media[mediaId] = hv::test::audio::SilentMedia(1, std::uint64_t{1} << 40);
  return std::make_unique<SoundEngine>(std::move(set));
}

ActionObject Scoped(std::uint8_t scope, std::uint32_t target, bool isBus) {
  ActionObject a;
  a.actionType = static_cast<std::uint16_t>(0x0100 | scope);
  a.targetId = target;
  a.targetIsBus = isBus;
  return a;
}

// The low bit of the scope limits an action to its own game object (3 and 5 against 2 and 4), and
// scope 8 covers everything but its exceptions. Targets and exceptions reach down the tree: bus
// 0x100 covers 0x200, and node 5 covers sound 0x10.
TEST(SoundEngineLookups, ActionScopes) {
  BankSetBuilder b;
  b.Bus(0x100);
  b.Bus(0x200, 0x100);
  b.Bus(0x300);
  b.ActorMixer(5);
  b.Sound(0x10, 5);
  b.Sound(0x11);
  auto engine = Build(b);
  ActionObject allBut = Scoped(8, 0, false);
  allBut.exceptions = {{5, false}};
  ActionObject allButBus = Scoped(8, 0, false);
  allButBus.exceptions = {{0x100, true}};
  struct Case {
    const char* what;
    ActionObject action;
    std::uint64_t object;
    std::uint32_t node, bus;
    bool matches;
  };
  // Node and bus are passed separately, so a row can pair a sound with a bus it is not routed to.
  // This keeps the node rule and the bus rule apart.
  const Case cases[] = {
      {"bus target covers a child bus", Scoped(2, 0x100, true), 1, 0x11, 0x200, true},
      {"bus target misses another tree", Scoped(2, 0x100, true), 1, 0x11, 0x300, false},
      {"own object, same object", Scoped(3, 0x100, true), 2, 0x11, 0x200, true},
      {"own object, another object", Scoped(3, 0x100, true), 1, 0x11, 0x200, false},
      {"node target covers its children", Scoped(2, 5, false), 1, 0x10, 0x300, true},
      {"node target misses other nodes", Scoped(2, 5, false), 1, 0x11, 0x300, false},
      {"all", Scoped(4, 0, false), 1, 0x11, 0x300, true},
      {"all on the own object, another object", Scoped(5, 0, false), 1, 0x11, 0x300, false},
      {"all but node 5, below it", allBut, 1, 0x10, 0x300, false},
      {"all but node 5, elsewhere", allBut, 1, 0x11, 0x300, true},
      {"all but bus 0x100, its child bus", allButBus, 1, 0x11, 0x200, false},
      {"all but bus 0x100, another bus", allButBus, 1, 0x11, 0x300, true},
  };
  // The last argument, 2, is the action's own game object, so the rows for "own object" match on
  // object 2 and fail on object 1.
  for (const Case& c : cases)
    EXPECT_EQ(Access::ActionMatches(*engine, c.action, c.object, c.node, c.bus, 2), c.matches) << c.what;
}

// The look-up goes from the object's own value to the global one, then to the banks' default, then
// to 0. Object 7 has its own 80, while object 8 falls back to the global 30.
TEST(SoundEngineLookups, GameParameterValues) {
  BankSetBuilder b;
  b.Settings().rtpcRamping = {{0x51, 12.5f}};
  auto engine = Build(b);
  engine->QueueSetGameParameter(0x50, 30.0f, 0, false);
  engine->QueueSetGameParameter(0x50, 80.0f, 7, false);
  RenderBlocks(*engine, 1);
  EXPECT_EQ(Access::GameParameterValue(*engine, 0x50, 7), 80.0f);
  EXPECT_EQ(Access::GameParameterValue(*engine, 0x50, 8), 30.0f);
  EXPECT_EQ(Access::GameParameterValue(*engine, 0x50, 0), 30.0f);
  EXPECT_EQ(Access::GameParameterValue(*engine, 0x51, 7), 12.5f);  // the banks' default
  EXPECT_EQ(Access::GameParameterValue(*engine, 0x52, 7), 0.0f);
}

// Property 4, the bus volume, makes the gain, while volume, pitch and low-pass are summed down the
// tree for the voices. The parent's gain is 10^(-6/20) = 10^-0.3, without its -2 dB volume; the
// child's volume is -2 + -1 = -3.
TEST(SoundEngineLookups, BusGainsAlongTheTree) {
  BankSetBuilder b;
  b.Bus(0x100).props = {{4, -6.0f}, {0, -2.0f}, {2, 100.0f}};
  b.Bus(0x200, 0x100).props = {{4, -6.0f}, {0, -1.0f}, {3, 10.0f}};
  auto engine = Build(b);
  Access::ActionModifiers(*engine, 0x200).push_back({});  // at rest on 0: adds nothing
  RenderBlocks(*engine, 1);
  const auto* parent = engine->FindBus(0x100);
  const auto* child = engine->FindBus(0x200);
  EXPECT_EQ(parent->gain, hv::audio::FastPow10(-0.3f));
  // Two buses of -6 dB make -12 dB along the path, about 0.251.
  EXPECT_NEAR(child->pathGain, 0.25f, 0.005f);
  EXPECT_FLOAT_EQ(child->volume, -3.0f);
  EXPECT_FLOAT_EQ(child->pitch, 100.0f);
  EXPECT_FLOAT_EQ(child->lowPass, 10.0f);
  EXPECT_TRUE(child->direct);

  // A global modifier adds its bus volume and volume to the bus's gain.
  hv::audio::ActionModifier modifier;
  // Slot 3 is the bus volume. With the bus's own -6 dB it makes -12 dB, hence 10^-0.6 after the
  // next block.
  modifier.ramps[3].Start(-6.0f, 0, 0.0f, 4, false, false);
  Access::ActionModifiers(*engine, 0x100).push_back(modifier);
  RenderBlocks(*engine, 1);
  EXPECT_EQ(parent->previousGain, hv::audio::FastPow10(-0.3f));
  EXPECT_EQ(parent->gain, hv::audio::FastPow10(-0.6f));
}

struct DuckRig {
  BankSetBuilder b;
  std::unique_ptr<SoundEngine> engine;
  std::uint32_t playingId = 0;

  // Sounds of bus 0x300 (a child of the ducking bus 0x200) duck bus 0x100.
  DuckRig(std::int32_t fadeOut, std::int32_t fadeIn, std::int32_t recoveryMs) {
    b.Bus(0x100);
    auto& ducker = b.Bus(0x200);
    ducker.u32Setting = static_cast<std::uint32_t>(recoveryMs);
    ducker.ducking = {{0x100, -12.0f, fadeOut, fadeIn}};
    b.Bus(0x300, 0x200);
    // The sound goes to the child bus 0x300, so ducking starts only if the ducking bus 0x200
    // counts the voices of the buses below it.
    b.Sound(0x10, 0, 1).node.outputBusId = 0x300;
    b.Event(0x1000, {0x1});
    b.Action(0x1, kPlay, 0x10);
    // The engine takes the finished bank set, so this has to follow the last change to the
    // builder.
    engine = Build(b, 1);
  }
  float Ducking() const { return engine->FindBus(0x100)->ducking; }
  // Posts the event and renders the block in which its voice starts: the
  // buses were updated before it started, so nothing is ducked yet.
  void Play() {
    playingId = engine->PostEvent(0x1000, 0, nullptr);
    RenderBlocks(*engine, 1);
    EXPECT_EQ(Ducking(), 0.0f);
  }
};

// With 500 ms of fade-out, 24000 frames, each block of 256 moves the ducking by 12 * 256 / 24000 =
// 0.128 dB, and the full -12 dB takes 93.75 blocks.
TEST(SoundEngineLookups, DuckingFallsOverTheFadeOutHoldsAndRecovers) {
  DuckRig r(500, 1000, 100);
  r.Play();
  RenderBlocks(*r.engine, 1);
  EXPECT_NEAR(r.Ducking(), -0.128f, 1e-5);
  // The count starts at 1 for the block already rendered above; the limit of 200 ends the loop if
  // the ducking never gets down to -12.
  int blocks = 1;
  while (r.Ducking() > -12.0f && blocks < 200) {
    RenderBlocks(*r.engine, 1);
    ++blocks;
  }
  EXPECT_NEAR(blocks, 94, 1);
  EXPECT_EQ(r.Ducking(), -12.0f);

  r.engine->QueueStopPlayingId(r.playingId, 0.0f, 4);
  RenderBlocks(*r.engine, 1);  // the voice ends in this block, after the bus update
  RenderBlocks(*r.engine, 1);  // no voice: the recovery time runs
  EXPECT_EQ(r.Ducking(), -12.0f);
  // 100 ms of recovery is 4800 frames, under 19 blocks.
  blocks = 0;
  while (r.Ducking() == -12.0f && blocks < 100) {
    RenderBlocks(*r.engine, 1);
    ++blocks;
  }
  // The first block without a voice already used 256 of the 4800 frames, which leaves 17.75
  // blocks.
  EXPECT_NEAR(blocks, 18, 1);
  // The loop stops on the first block that moves, one step of the fade-in: 12 * 256 / 48000 =
  // 0.064 dB.
  EXPECT_NEAR(r.Ducking(), -12.0f + 0.064f, 1e-4);  // 1000 ms of fade-in
  // The 48000 frames of fade-in take 187.5 blocks, so 200 are enough to land on exactly 0.
  RenderBlocks(*r.engine, 200);
  EXPECT_EQ(r.Ducking(), 0.0f);
}

TEST(SoundEngineLookups, DuckingWithoutFadeOutTakesOneBlock) {
  DuckRig r(0, 0, 0);
  r.Play();
  RenderBlocks(*r.engine, 1);
  EXPECT_EQ(r.Ducking(), -12.0f);
}

TEST(SoundEngineLookups, APausedVoiceDucksNothingAStoppingOneDoes) {
  DuckRig r(0, 0, 0);
  r.Play();
  RenderBlocks(*r.engine, 1);
  ASSERT_EQ(r.Ducking(), -12.0f);
  // The engine owns the voice, so this reference holds only while the voice lives; the long fade
  // below keeps it alive to the end of the test.
  Voice& v = *Access::Voices(*r.engine).at(0);
  v.paused = true;
  RenderBlocks(*r.engine, 2);
  EXPECT_EQ(r.Ducking(), 0.0f);
  v.paused = false;
  // A fade of 10 s lasts 1875 blocks, so two blocks later the voice is stopping but still there,
  // and it must still duck.
  r.engine->QueueStopPlayingId(r.playingId, 10.0f, 4);  // a 10 s fade
  RenderBlocks(*r.engine, 2);
  ASSERT_TRUE(v.stopping);
  EXPECT_EQ(r.Ducking(), -12.0f);
}

TEST(SoundEngineLookups, AVoiceMovesAlongItsPath) {
  for (const bool looping : {false, true}) {
    BankSetBuilder b;
    auto& sound = b.Sound(0x10, 0, 1);
    auto& p = sound.node.positioning;
    p.overrideParent = true;
    p.has3D = true;
    p.positioningType = 0;  // a path
    p.looping = looping;
    // The first vertex's 1000 ms is the travel time to the second, so the path takes 48000 frames.
    p.vertices = {{0.0f, 0.0f, 0.0f, 1000}, {10.0f, 2.0f, 4.0f, 0}};
    p.paths = {{0, 2}};
    auto engine = Build(b, 1);
    // This block brings the clock to 256, the start frame given to the voice below, so the path's
    // time begins at 0.
    RenderBlocks(*engine, 1);
    PlayContext context;
    context.startFrame = 256;
    const Voice* v = Access::StartVoice(*engine, 0x10, context);
    ASSERT_NE(v, nullptr);
    // The listener stands at the origin facing +z with side -x.
    RenderBlocks(*engine, 24000 / 256);  // now = 256 + 23808
    auto at = Access::EmitterPosition(*engine, *v, 0);
    EXPECT_NEAR(at[0], -10.0f * 23808 / 48000, 1e-3) << looping;
    EXPECT_NEAR(at[1], 2.0f * 23808 / 48000, 1e-3);
    EXPECT_NEAR(at[2], 4.0f * 23808 / 48000, 1e-3);
    // These 51200 frames carry the voice past the path's 48000. Without looping it stays exactly
    // on the last vertex; with looping it has left that end point again.
    RenderBlocks(*engine, 200);
    at = Access::EmitterPosition(*engine, *v, 0);
    if (looping) {
      EXPECT_GT(at[0], -10.0f);
    } else {
      EXPECT_EQ(at, (hv::audio::Vec3{-10.0f, 2.0f, 4.0f}));
    }
  }
}

// The same voice is asked about twice, so the game object passed in decides the result: object 3
// has a position, while object 4 was never given one and takes the listener's.
TEST(SoundEngineLookups, WithoutAPathAVoiceSoundsFromItsGameObjectOrTheListener) {
  BankSetBuilder b;
  b.Sound(0x10, 0, 1);
  auto engine = Build(b, 1);
  engine->QueueSetPosition(3, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
  engine->QueueSetListener({5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
  RenderBlocks(*engine, 1);
  const Voice* v = Access::StartVoice(*engine, 0x10, PlayContext{});
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Access::EmitterPosition(*engine, *v, 3), (hv::audio::Vec3{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(Access::EmitterPosition(*engine, *v, 4), (hv::audio::Vec3{5.0f, 0.0f, 0.0f}));
}

}  // namespace
