// Game parameters set by actions, state changes that ramp their bindings,
// switches read at a container's start, and the session reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "engine_rig.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::ActionObject;
using hv::test::audio::ActionCode;
using hv::test::audio::EngineRig;
using hv::test::audio::kPlayAction;
using hv::test::audio::PcmMedia;
using Access = hv::audio::SoundEngineTestAccess;

constexpr std::uint32_t kParam = 0xAA;

// Object 0 stands for the global value, so ValueOf(r, 0) reads the parameter's global setting.
float ValueOf(EngineRig& r, std::uint64_t object) { return Access::GameParameterValue(r.E(), kParam, object); }

// The relative set has to pick a base for an object that has no value of its own. The bank default
// is 100 and the global value is 50, and the expected start of 50 shows that the present global
// value is the base, not the default.
TEST(SoundEngineGameState, ASetActionOnAnObjectStartsFromTheGlobalValue) {
  EngineRig r;
  r.b.Settings().rtpcRamping = {{kParam, 100.0f}};
  ActionObject& set = r.EventAction(0x900, 0x800, ActionCode(19, 3), kParam);
  set.value = 10.0f;
  // Meaning 2 makes the value an offset: 50 + 10 gives the target 60, and the second post gives
  // 70.
  set.valueMeaning = 2;
  // Property 15 is the fade time in milliseconds, which is why rendering RampFrames(1000) frames
  // at the end reaches the target.
  set.props = {{15, 1000.0f}};
  r.Build();
  r.E().QueueSetGameParameter(kParam, 50.0f, 0, false);
  r.Post(0x900, 3);
  const hv::audio::GameObject* three = Access::FindGameObject(r.E(), 3);
  ASSERT_NE(three, nullptr);
  // The reference is kept across the second post, so that post must update the object's ramp in
  // place for the later check to see 70.
  const hv::audio::Ramp& ramp = three->gameParameters.at(kParam);
  EXPECT_EQ(ramp.from, 50.0f);
  EXPECT_EQ(ramp.to, 60.0f);
  // Object 4 has no value of its own and falls back to the global one, which the action on object
  // 3 must leave at 50.
  EXPECT_EQ(ValueOf(r, 4), 50.0f);
  r.Post(0x900, 3);
  EXPECT_EQ(ramp.to, 70.0f);  // adds to the present target, not the value on the way
  r.Frames(hv::audio::RampFrames(1000.0f));
  EXPECT_EQ(ValueOf(r, 3), 70.0f);
}

// A reset goes to the banks' default where one is listed, 100 for kParam, and to 0 where none is,
// as for 0xBB. The second action has no property 15, so its value is 0 at once, with no frame
// rendered.
TEST(SoundEngineGameState, AResetActionRampsToTheDefault) {
  EngineRig r;
  r.b.Settings().rtpcRamping = {{kParam, 100.0f}};
  r.EventAction(0x900, 0x800, ActionCode(20, 2), kParam).props = {{15, 500.0f}};
  r.EventAction(0x901, 0x801, ActionCode(20, 2), 0xBB);
  r.Build();
  r.E().QueueSetGameParameter(kParam, 20.0f, 0, false);
  r.E().QueueSetGameParameter(0xBB, 20.0f, 0, false);
  r.Post(0x900, 3);  // no object bit: the global value
  r.Post(0x901);
  const hv::audio::Ramp* global = Access::GlobalGameParameter(r.E(), kParam);
  EXPECT_EQ(global->to, 100.0f);
  EXPECT_EQ(global->length, hv::audio::RampFrames(500.0f));
  EXPECT_EQ(Access::GlobalGameParameter(r.E(), 0xBB)->ValueAt(0), 0.0f);
  // Object 3 never got a value of its own, so after the fade it reads the global 100.
  r.Frames(global->length);
  EXPECT_EQ(ValueOf(r, 3), 100.0f);
}

// The object bit in the scope is not enough for the trace to say "object": the third post uses the
// same action as the first, but on game object 0, and is reported as global.
TEST(SoundEngineGameState, TheParameterTraceSaysObjectOnlyForAnObjectValue) {
  EngineRig r;
  r.EventAction(0x900, 0x800, ActionCode(19, 3), kParam).value = 5.0f;
  r.EventAction(0x901, 0x801, ActionCode(19, 2), kParam).value = 6.0f;
  r.EventAction(0x902, 0x802, ActionCode(20, 3), kParam);
  r.Build();
  hv::test::ScopedEnv env;
  env.Set("HV_TRACE_RTPC", "");
  // The capture has to exist before the posts, since each post applies its action and writes its
  // trace line right away.
  hv::test::LogCapture log;
  r.Post(0x900, 3);
  r.Post(0x901, 3);
  r.Post(0x900, 0);
  r.Post(0x902, 3);
  // The type is printed as the whole action code: 19 << 8 | 3 is 0x1303 and 20 << 8 | 3 is 0x1403,
  // while 0xAA is printed as 170. The reset targets 0 because this rig lists no default for
  // kParam.
  EXPECT_EQ(log.LinesStartingWith("rtpc trace"),
            (std::vector<std::string>{
                "rtpc trace: action type 0x1303 parameter 170 object object 3 target 5.000 fade 0.000",
                "rtpc trace: action type 0x1302 parameter 170 global object 3 target 6.000 fade 0.000",
                "rtpc trace: action type 0x1303 parameter 170 global object 0 target 5.000 fade 0.000",
                "rtpc trace: action type 0x1403 parameter 170 object object 3 target 0.000 fade 0.000",
            }));
}

// Group 0x40 with states 1 (A) and 2 (B); node 0x12 binds them to state
// objects 0x61 (A: volume -6, pitch 100) and 0x62 (B: volume -12); state 3
// names no state object.
void AddStates(EngineRig& r) {
  hv::audio::StateGroupSettings group;
  group.groupId = 0x40;
  group.defaultTransitionTime = 500;
  // The one listed transition is directed: from state 1 to state 2 in 2000 ms. Other changes, 2 to
  // 1 included, take the default 500 ms.
  group.transitions = {{1, 2, 2000}};
  r.b.Settings().stateGroups = {group};
  // Property 0 ends up in the binding's ramp 0 and property 2 in its ramp 1, which is how the
  // tests below index them.
  r.b.Add<hv::audio::StateObject>(1, 0x61).props = {{0, -6.0f}, {2, 100.0f}};
  r.b.Add<hv::audio::StateObject>(1, 0x62).props = {{0, -12.0f}};
  hv::audio::StateGroupRef ref;
  ref.groupId = 0x40;
  // No object 0x999 is added to the banks, so entering state 3 finds nothing to apply.
  ref.states = {{1, 0x61}, {2, 0x62}, {3, 0x999}};
  r.b.Sound(0x12, 0, 1).node.stateGroups = {ref};
}

TEST(SoundEngineGameState, StateChangesRampTheirBindings) {
  EngineRig r;
  AddStates(r);
  r.Build();
  ASSERT_EQ(r.E().StateBindings().size(), 1u);
  const hv::audio::StateBinding& binding = r.E().StateBindings()[0];

  r.E().QueueSetState(0x40, 1);  // none -> A: default time
  r.Frames(0);
  EXPECT_EQ(binding.ramps[0].to, -6.0f);
  EXPECT_EQ(binding.ramps[1].to, 100.0f);
  EXPECT_EQ(binding.ramps[0].length, hv::audio::RampFrames(500.0f));
  EXPECT_TRUE(binding.ramps[0].decibelMode);
  EXPECT_FALSE(binding.ramps[1].decibelMode);
  // One second is well past the 500 ms transition, so the ramps are at rest before the next
  // change. It also moves the clock on, so that a restarted ramp would show a different start
  // frame below.
  r.Frames(48000);

  const std::uint64_t startFrame = binding.ramps[0].startFrame;
  r.E().QueueSetState(0x40, 1);  // already A: nothing restarts
  r.Frames(0);
  EXPECT_EQ(binding.ramps[0].startFrame, startFrame);

  r.E().QueueSetState(0x40, 2);  // A -> B: the listed 2000 ms
  r.Frames(0);
  EXPECT_EQ(binding.ramps[0].to, -12.0f);
  // State object 0x62 has no pitch, so the pitch ramp returns to 0 instead of keeping the 100 of
  // state A.
  EXPECT_EQ(binding.ramps[1].to, 0.0f);
  EXPECT_EQ(binding.ramps[0].length, hv::audio::RampFrames(2000.0f));
  r.Frames(hv::audio::RampFrames(2000.0f));

  r.E().QueueSetState(0x40, 1);  // B -> A: no triple, the default time
  r.Frames(0);
  EXPECT_EQ(binding.ramps[0].length, hv::audio::RampFrames(500.0f));
  r.Frames(48000);

  r.E().QueueSetState(0x40, 3);  // no state object: back to neutral
  r.Frames(hv::audio::RampFrames(2000.0f));
  // Decibel ramps end on 0 dB as the fast gain approximations round it.
  for (std::size_t slot = 0; slot < 6; ++slot) EXPECT_NEAR(binding.ramps[slot].ValueAt(Access::Now(r.E())), 0.0f, 0.05);
}

// The action's target is 0: the group and the state come from its own fields. The check reads the
// ramp's target, since no frame has been rendered for the value to move.
TEST(SoundEngineGameState, ASetStateActionChangesTheState) {
  EngineRig r;
  AddStates(r);
  ActionObject& set = r.EventAction(0x900, 0x800, ActionCode(18, 4), 0);
  set.stateGroupId = 0x40;
  set.stateId = 2;
  r.Build();
  r.Post(0x900);
  EXPECT_EQ(r.E().StateBindings()[0].ramps[0].to, -12.0f);
}

// The reset clears parameters, switches, states, modifiers and the pause, but keeps object
// positions and the voices. It runs with no state group set and with three, because the log line
// reports that count.
TEST(SoundEngineGameState, TheSessionResetPutsEverythingBack) {
  for (const int groups : {0, 3}) {
    SCOPED_TRACE(groups);
    EngineRig r;
    AddStates(r);
    r.b.Settings().rtpcRamping = {{kParam, 100.0f}};
    r.EventAction(0x901, 0x801, ActionCode(10, 2), 0x12).value = -6.0f;
    r.EventAction(0x902, 0x802, ActionCode(2, 4), 0);
    r.EventAction(0x903, 0x803, kPlayAction, 0x12);
    r.media[1] = PcmMedia(1, 480000);
    r.Build();
    // Groups 0x41 and 0x42 have no settings in the banks, yet they count in the log line; only
    // 0x40 has a binding to check.
    for (int g = 0; g < groups; ++g) r.E().QueueSetState(0x40 + g, 1);
    r.E().QueueSetGameParameter(kParam, 20.0f, 0, false);
    r.E().QueueSetGameParameter(kParam, 30.0f, 5, false);
    r.E().QueueSetSwitch(0x70, 0x71, 5);
    r.E().QueueSetPosition(5, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
    // The play comes before the pause of everything, so a voice exists for the reset to leave in
    // place.
    r.Post(0x903, 5);
    r.Post(0x901);
    r.Post(0x902);
    ASSERT_TRUE(Access::AllPaused(r.E()));

    hv::test::LogCapture log;
    r.E().QueueResetSession();
    // Rendering 0 frames applies the queued reset without moving the clock, so the values below
    // must be back at once and not on a ramp.
    r.Frames(0);
    EXPECT_EQ(
        log.LinesStartingWith("sound: session reset"),
        std::vector<std::string>{"sound: session reset (" + std::to_string(groups) + " state groups back to none)"});
    EXPECT_EQ(ValueOf(r, 0), 100.0f);
    // Object 5 had its own value of 30; reading 100 shows that neither it nor the global 20 is
    // left.
    EXPECT_EQ(ValueOf(r, 5), 100.0f);
    const hv::audio::GameObject* five = Access::FindGameObject(r.E(), 5);
    EXPECT_TRUE(five->switches.empty());
    EXPECT_EQ(five->position, (hv::audio::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(Access::HasModifierList(r.E(), 0x12));
    EXPECT_FALSE(Access::AllPaused(r.E()));
    EXPECT_EQ(r.Playing(), 1u);
    if (groups == 3) {
      EXPECT_EQ(r.E().StateBindings()[0].ramps[0].to, 0.0f);
    }
  }
}

// Switch group 0x70 picks package 0x71 (sound 0x10) or 0x72 (0x11); the
// default 0x72; a second package 0x71 (sound 0x13) comes later and wins.
TEST(SoundEngineGameState, ASwitchContainerReadsTheSwitchWhenItStarts) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> switches;  // (object, switch) set before the play
    std::uint32_t defaultValue;
    std::vector<std::uint32_t> plays;
  };
  // Two rows are easily confused. An own switch of 0 ends the look-up and gives the default, so
  // object 0's 0x71 is not used and 0x11 plays. With no own switch at all, object 0's 0x71 is used
  // and 0x13 plays. A default without a package, 0x7E, starts no voice.
  const std::vector<Case> cases = {
      {"own switch, later package wins", {{5, 0x71}}, 0x72, {0x13}},
      {"object 0's switch", {{0, 0x71}}, 0x72, {0x13}},
      {"own beats object 0", {{0, 0x71}, {5, 0x72}}, 0x72, {0x11}},
      {"a switch of 0 is the default", {{5, 0}, {0, 0x71}}, 0x72, {0x11}},
      {"the default", {}, 0x72, {0x11}},
      {"unknown switch, default", {{5, 0x7F}}, 0x72, {0x11}},
      {"no package for the default", {}, 0x7E, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    auto& container = r.b.Add<hv::audio::SwitchObject>(6, 0x30);
    container.groupId = 0x70;
    container.defaultSwitchId = c.defaultValue;
    container.packages = {{0x71, {0x10}}, {0x72, {0x11}}, {0x71, {0x13}}};
    for (std::uint32_t s : {0x10, 0x11, 0x13}) r.b.Sound(s, 0x30, 1);
    r.EventAction(0x900, 0x800, kPlayAction, 0x30);
    r.media[1] = PcmMedia(1, 48000);
    r.Build();
    // The switches are only queued here; the Render call inside Post applies them ahead of the
    // play, in queue order.
    for (const auto& [object, value] : c.switches) r.E().QueueSetSwitch(0x70, value, object);
    r.Post(0x900, 5);
    EXPECT_EQ(r.VoiceNodes(), c.plays);
  }
}

TEST(SoundEngineGameState, ASwitchChangeLeavesWhatPlaysAndTakesTheNextStart) {
  EngineRig r;
  auto& container = r.b.Add<hv::audio::SwitchObject>(6, 0x30);
  container.groupId = 0x70;
  container.packages = {{0x71, {0x10}}, {0x72, {0x11}}};
  for (std::uint32_t s : {0x10, 0x11}) r.b.Sound(s, 0x30, 1);
  r.EventAction(0x900, 0x800, kPlayAction, 0x30);
  ActionObject& set = r.EventAction(0x901, 0x801, ActionCode(25, 2), 0);
  set.switchGroupId = 0x70;
  set.switchStateId = 0x72;
  r.media[1] = PcmMedia(1, 48000);
  r.Build();
  r.E().QueueSetSwitch(0x70, 0x71, 5);
  r.Post(0x900, 5);
  // The action names no object, so the switch is set on the object of the post. It must be 5, the
  // object the container plays on.
  r.Post(0x901, 5);
  // Still the one voice: the change neither stops sound 0x10 nor starts 0x11. Only the next play
  // reads the new switch.
  EXPECT_EQ(r.VoiceNodes(), (std::vector<std::uint32_t>{0x10}));
  EXPECT_EQ(r.Playing(), 1u);
  r.Post(0x900, 5);
  EXPECT_EQ(r.VoiceNodes(), (std::vector<std::uint32_t>{0x10, 0x11}));
}

TEST(SoundEngineGameState, AStateGroupSwitchReadsThePresentState) {
  EngineRig r;
  auto& container = r.b.Add<hv::audio::SwitchObject>(6, 0x30);
  // Kind 1 makes groupId name a state group, so the container follows the engine-wide state and
  // not a switch of the game object.
  container.groupKind = 1;
  container.groupId = 0x40;
  container.defaultSwitchId = 2;
  container.packages = {{1, {0x10}}, {2, {0x11}}};
  for (std::uint32_t s : {0x10, 0x11}) r.b.Sound(s, 0x30, 1);
  r.EventAction(0x900, 0x800, kPlayAction, 0x30);
  r.media[1] = PcmMedia(1, 48000);
  r.Build();
  r.Post(0x900, 5);  // no state: the default
  r.E().QueueSetState(0x40, 1);
  r.Post(0x900, 5);
  // Voices are listed in start order: 0x11 from the default 2, then 0x10 after state 1 was set.
  // The first voice plays on through the change.
  EXPECT_EQ(r.VoiceNodes(), (std::vector<std::uint32_t>{0x11, 0x10}));
}

}  // namespace
