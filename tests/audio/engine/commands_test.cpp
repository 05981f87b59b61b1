// Commands on game objects and the listener: positions and fronts, the
// listener's axes, obstruction and occlusion, switches, sends and game
// parameters, and the life of an unregistered game object's record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"

namespace {

using hv::audio::CommandKind;
using hv::audio::EngineCommand;
using hv::audio::GameObject;
using hv::audio::SoundEngine;
using hv::audio::SoundEngineTestAccess;
using hv::audio::Vec3;
using hv::test::audio::BankSetBuilder;

// Rendering zero frames into a null buffer applies the queued commands without completing a block,
// so work done at the end of a block, such as dropping unregistered records, does not happen here.
void Apply(SoundEngine& engine) { engine.Render(nullptr, 0, 2); }

// Unlike Apply, this completes a real block: 256 stereo frames, hence 512 floats. Commands still
// in the queue are applied first.
void RenderBlock(SoundEngine& engine) {
  std::vector<float> out(256 * 2);
  engine.Render(out.data(), 256, 2);
}

// Compares within 1e-6 because scaling a vector to unit length rounds; positions are copied
// unscaled and are compared exactly instead.
void ExpectNear(const Vec3& got, const Vec3& want, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " [" << i << "]";
}

// A missing object fails the test but still yields a reference, to an empty static object, so the
// caller's later checks run without reading through null. The reference otherwise points at the
// engine's own record, so do not hold it across a block that may remove that record.
const GameObject& ObjectOf(const SoundEngine& engine, std::uint64_t id) {
  const GameObject* object = SoundEngineTestAccess::FindGameObject(engine, id);
  EXPECT_NE(object, nullptr) << id;
  static const GameObject kNone;
  return object ? *object : kNone;
}

TEST(SoundEngineCommands, SetPositionKeepsTheFrontWhenTheNewOneIsZero) {
  SoundEngine engine(nullptr);
  engine.QueueSetPosition(4, {1, 2, 3}, {0, 0, 2});
  Apply(engine);
  EXPECT_TRUE(ObjectOf(engine, 4).hasPosition);
  // The front {0, 0, 2} has length 2 and is stored divided by it.
  ExpectNear(ObjectOf(engine, 4).front, {0, 0, 1}, "unit front");
  engine.QueueSetPosition(4, {5, 6, 7}, {0, 0, 0});
  // This front is not exactly zero but is too short to give a direction, so it is treated like the
  // zero one above. The position in the same command is still taken.
  engine.QueueSetPosition(4, {5, 6, 7}, {1e-7f, 0, 0});  // squared length 1e-14
  Apply(engine);
  EXPECT_EQ(ObjectOf(engine, 4).position, (Vec3{5, 6, 7}));
  ExpectNear(ObjectOf(engine, 4).front, {0, 0, 1}, "kept front");
  // Squaring 3e30 gives 9e60, beyond the float maximum of about 3.4e38. The true length is 5e30,
  // so the unit front is {0.6, 0.8, 0}.
  engine.QueueSetPosition(4, {0, 0, 0}, {3e30f, 4e30f, 0});  // no overflow to infinity
  Apply(engine);
  ExpectNear(ObjectOf(engine, 4).front, {0.6f, 0.8f, 0}, "large front");
}

TEST(SoundEngineCommands, TheListenerKeepsItsAxesOrthogonal) {
  struct Step {
    const char* what;
    Vec3 front;
    Vec3 top;
    Vec3 wantFront;
    Vec3 wantTop;
    // The side is the cross product front x top: {0, 0, 1} x {0, 1, 0} = {-1, 0, 0}. In the fourth
    // step front and top coincide and the product would be zero, so the side of the third step is
    // expected.
    Vec3 wantSide;
  };
  // Applied in order: each step starts from the listener the last one left.
  const Step steps[] = {
      {"scaled axes", {0, 0, 2}, {0, 3, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"a tilted top loses its part along the front", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"a top parallel to the front takes the previous top", {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"the previous top parallel too: top and side stay", {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}},
      {"a zero front keeps the previous front", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  SoundEngine engine(nullptr);
  for (const Step& s : steps) {
    engine.QueueSetListener({1, 2, 3}, s.front, s.top);
    Apply(engine);
    const hv::audio::Listener& listener = SoundEngineTestAccess::ListenerOf(engine);
    EXPECT_EQ(listener.position, (Vec3{1, 2, 3})) << s.what;
    ExpectNear(listener.front, s.wantFront, s.what);
    ExpectNear(listener.top, s.wantTop, s.what);
    ExpectNear(listener.side, s.wantSide, s.what);
  }
}

TEST(SoundEngineCommands, ObstructionAndOcclusionAreClamped) {
  SoundEngine engine(nullptr);
  // Both values are limited to 0..1 separately: 1.5 becomes 1 and -0.2 becomes 0. Object 4 shows
  // that values inside the range pass through unchanged.
  engine.QueueSetObstructionOcclusion(3, 1.5f, -0.2f);
  engine.QueueSetObstructionOcclusion(4, 0.25f, 0.75f);
  Apply(engine);
  EXPECT_EQ(ObjectOf(engine, 3).obstruction, 1.0f);
  EXPECT_EQ(ObjectOf(engine, 3).occlusion, 0.0f);
  EXPECT_EQ(ObjectOf(engine, 4).obstruction, 0.25f);
  EXPECT_EQ(ObjectOf(engine, 4).occlusion, 0.75f);
}

TEST(SoundEngineCommands, SwitchesSendsAndGameParameters) {
  BankSetBuilder b;
  // Gives 0xAA a default of 100, the value a global reset returns to; 0xBB has no entry here.
  b.Settings().rtpcRamping = {{0xAA, 100.0f}};
  SoundEngine engine(b.Build());
  engine.QueueSetSwitch(0x50, 0x51, 6);
  engine.QueueSetSwitch(0x50, 0x52, 6);  // overwrites
  engine.QueueSetAuxSends(6, {{0x40, 0.5f}, {0x41, 0.25f}});
  // Object id 0 addresses the global value, any other id that object's own value, so the 50 here
  // and the 20 for object 3 exist side by side.
  engine.QueueSetGameParameter(0xAA, 50.0f, 0, false);
  engine.QueueSetGameParameter(0xAA, 20.0f, 3, false);
  engine.QueueSetGameParameter(0xBB, 7.0f, 0, false);
  Apply(engine);
  EXPECT_EQ(ObjectOf(engine, 6).switches.at(0x50), 0x52u);
  EXPECT_TRUE(ObjectOf(engine, 6).hasAuxSends);
  ASSERT_EQ(ObjectOf(engine, 6).auxSends.size(), 2u);
  EXPECT_EQ(ObjectOf(engine, 6).auxSends[1].auxBusId, 0x41u);
  EXPECT_EQ(SoundEngineTestAccess::GlobalGameParameter(engine, 0xAA)->ValueAt(0), 50.0f);
  EXPECT_EQ(ObjectOf(engine, 3).gameParameters.at(0xAA).ValueAt(0), 20.0f);
  // A length of 0 means no ramp is running, so ValueAt(0) already gives the new value.
  EXPECT_EQ(ObjectOf(engine, 3).gameParameters.at(0xAA).length, 0u);

  engine.QueueSetGameParameter(0xAA, 0.0f, 3, true);  // the object's own value goes
  engine.QueueSetGameParameter(0xAA, 0.0f, 0, true);  // the global one back to the default
  engine.QueueSetGameParameter(0xBB, 0.0f, 0, true);  // no default: 0
  Apply(engine);
  EXPECT_FALSE(ObjectOf(engine, 3).gameParameters.contains(0xAA));
  EXPECT_EQ(SoundEngineTestAccess::GlobalGameParameter(engine, 0xAA)->ValueAt(0), 100.0f);
  EXPECT_EQ(SoundEngineTestAccess::GlobalGameParameter(engine, 0xBB)->ValueAt(0), 0.0f);
}

TEST(SoundEngineCommands, UnregisterClearsTheObjectAndCancelsItsDelayedActions) {
  BankSetBuilder b;
  b.Event(0x100, {0x11, 0x12});
  b.Action(0x11, 0x0403, 0x201).props = {{14, 100.0f}};
  b.Action(0x12, 0x0103, 0x201).props = {{14, 100.0f}};
  SoundEngine engine(b.Build());
  engine.QueueRegisterGameObject(5, "door");
  engine.QueueSetPosition(5, {1, 1, 1}, {1, 0, 0});
  engine.QueueSetSwitch(0x50, 0x51, 5);
  engine.QueueSetGameParameter(0xAA, 3.0f, 5, false);
  engine.QueueSetAuxSends(5, {{0x40, 0.5f}});
  engine.QueueSetObstructionOcclusion(5, 0.5f, 0.5f);
  engine.PostEvent(0x100, 5, nullptr);
  engine.PostEvent(0x100, 6, nullptr);
  // Queued last on purpose: commands apply in order, so everything set above, and both posted
  // events, are in place when the object is unregistered.
  engine.QueueUnregisterGameObject(5);
  Apply(engine);

  const GameObject& object = ObjectOf(engine, 5);
  EXPECT_EQ(object.name, "door");
  EXPECT_TRUE(object.hasPosition);  // place and name stay while the record lives
  EXPECT_TRUE(object.switches.empty());
  EXPECT_TRUE(object.gameParameters.empty());
  EXPECT_FALSE(object.hasAuxSends);
  EXPECT_TRUE(object.auxSends.empty());
  EXPECT_EQ(object.obstruction, 0.0f);
  EXPECT_EQ(object.occlusion, 0.0f);
  // Cancelling marks a delayed action instead of erasing it, and goes by game object: the same
  // event posted on object 6 keeps its actions.
  for (const auto& delayed : SoundEngineTestAccess::DelayedActions(engine))
    EXPECT_EQ(delayed.cancelled, delayed.gameObject == 5) << delayed.gameObject;
}

// The record of an unregistered object goes at the end of the first block in
// which nothing plays on it; a register before then keeps it; the global
// object stays.
TEST(SoundEngineCommands, UnregisteredObjectsGoAfterTheirLastBlock) {
  SoundEngine engine(nullptr);
  engine.QueueRegisterGameObject(5, "a");
  engine.QueueRegisterGameObject(6, "b");
  engine.QueueRegisterGameObject(7, "c");
  Apply(engine);
  engine.QueueUnregisterGameObject(5);
  engine.QueueUnregisterGameObject(6);
  engine.QueueUnregisterGameObject(0);
  engine.QueueUnregisterGameObject(7);
  engine.QueueRegisterGameObject(7, "c again");  // in the same call: kept
  Apply(engine);                                 // no block yet: all still there
  // Four records: 5, 6, 7 and the global object 0, which exists without being registered.
  EXPECT_EQ(SoundEngineTestAccess::GameObjectCount(engine), 4u);
  // The unregister of 6 was applied in an earlier call, but this register is applied at the start
  // of the next block, before the removal at its end.
  engine.QueueRegisterGameObject(6, "b again");
  RenderBlock(engine);
  EXPECT_EQ(SoundEngineTestAccess::FindGameObject(engine, 5), nullptr);
  EXPECT_EQ(ObjectOf(engine, 6).name, "b again");
  EXPECT_EQ(ObjectOf(engine, 7).name, "c again");
  EXPECT_EQ(ObjectOf(engine, 0).name, "global");
  RenderBlock(engine);
  // A second block removes nothing more, so registering again withdraws the pending removal rather
  // than delaying it by a block. Objects 0, 6 and 7 are left.
  EXPECT_EQ(SoundEngineTestAccess::GameObjectCount(engine), 3u);

  // Named again after its removal, the object comes back as a new record.
  engine.QueueSetSwitch(0x50, 0x51, 5);
  Apply(engine);
  // A switch command alone creates the record, and the empty name shows that nothing of the old
  // "a" was carried over.
  EXPECT_EQ(ObjectOf(engine, 5).name, "");
}

TEST(SoundEngineCommands, AnUnknownKindIsIgnored) {
  SoundEngine engine(nullptr);
  EngineCommand odd;
  odd.kind = static_cast<CommandKind>(200);
  odd.gameObject = 9;
  SoundEngineTestAccess::Enqueue(engine, std::move(odd));
  engine.QueueSeedRandom(5);
  RenderBlock(engine);
  // An ignored command must not create a record for the object it names, as the known commands do.
  EXPECT_EQ(SoundEngineTestAccess::FindGameObject(engine, 9), nullptr);
  std::mt19937 seeded(5);
  // Generators compare equal only when their whole state matches, so this also shows that the
  // block drew no random number after seeding.
  EXPECT_TRUE(SoundEngineTestAccess::Generator(engine) == seeded);  // the next command still applied
}

}  // namespace
