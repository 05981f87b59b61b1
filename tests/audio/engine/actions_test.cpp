// Actions posted through events: the scopes of Stop, Pause and Resume, the
// all-paused flag, pauses that shift what waits, the modifier ramps, Break,
// Seek, and the types the engine does not support.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine_rig.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::ActionObject;
using hv::audio::Voice;
using hv::test::audio::ActionCode;
using hv::test::audio::EngineRig;
using hv::test::audio::kPlayAction;
using hv::test::audio::PcmMedia;
using Access = hv::audio::SoundEngineTestAccess;

// Buses 0x100 (master) > 0x200, 0x300; actor-mixer 5 holds sound 0x10 on bus
// 0x200 and 0x11 on bus 0x300; 0x12 stands alone; 0x13 starts one second
// late; 0x14 loops for ever over a media loop. Event 0x90n plays 0x1n.
void AddSounds(EngineRig& r) {
  r.b.Bus(0x100);
  r.b.Bus(0x200, 0x100);
  r.b.Bus(0x300, 0x100);
  r.b.ActorMixer(5);
  // Sounds 0x10 and 0x11 share a parent but leave through different buses. A scope can therefore
  // reach them together through node 5 or apart through bus 0x200.
  r.b.Sound(0x10, 5, 1).node.outputBusId = 0x200;
  r.b.Sound(0x11, 5, 1).node.outputBusId = 0x300;
  r.b.Sound(0x12, 0, 1);
  // Property 25 on a sound counts in seconds, so 1.0 puts the start 48000 frames after the play.
  // The delay on an action, property 14, counts in milliseconds instead.
  r.b.Sound(0x13, 0, 1).node.props = {{25, 1.0f}};
  // A loop count of 0 in property 7 means endless; the voice then carries -1 in loopsLeft.
  r.b.Sound(0x14, 0, 2).node.props = {{7, 0.0f}};
  for (std::uint32_t i = 0; i < 5; ++i) r.EventAction(0x900 + i, 0x800 + i, kPlayAction, 0x10 + i);
  // Media 1 lasts 480000 frames, 10 s at 48 kHz. That is longer than the tests here render, so a
  // voice of 0x10 to 0x13 that disappears was ended by an action and not by running out. Media 2
  // holds 48000 frames and loops over [1000, 5000).
  r.media[1] = PcmMedia(1, 480000);
  r.media[2] = PcmMedia(2, 48000, 1000, 5000);
}

// Looks the voice up by the id of its sound node and hands out a reference to the engine's own
// object. Tests keep that reference while they render, to watch the fields change, so it must not
// be touched once the voice has ended.
Voice& OnlyVoiceOf(EngineRig& r, std::uint32_t node) {
  Voice* found = nullptr;
  for (const auto& v : r.Voices())
    if (v->node->id == node) found = v.get();
  EXPECT_NE(found, nullptr) << node;
  return *found;
}

// Plays three sounds on each of two game objects, which makes six voices, then posts one Stop on
// object 1 and compares the voices that remain. Since the Stop comes from object 1, scopes 3, 5
// and 9 must leave object 2 alone, while 2, 4 and 8 reach both objects.
TEST(SoundEngineActions, StopTakesWhatItsScopeCovers) {
  struct Case {
    const char* name;
    // Low byte of the action code. 2 is the target on all objects and 3 the target on the posting
    // object; 4 and 5 are the same pair for everything, and 8 and 9 for everything but the
    // exceptions.
    std::uint8_t scope;
    std::uint32_t target;
    std::vector<hv::audio::ExceptionEntry> exceptions;
    std::set<std::pair<std::uint32_t, std::uint64_t>> left;  // (node, game object) still playing
  };
  // The flag in an exception tells a bus from a node. Excepting bus 0x200 spares 0x10, which plays
  // into it, on both objects. Excepting node 5 with scope 9 spares its children, so only 0x12 on
  // object 1 is stopped.
  const std::vector<Case> cases = {
      {"container, every object", 2, 5, {}, {{0x12, 1}, {0x12, 2}}},
      {"container, own object", 3, 5, {}, {{0x10, 2}, {0x11, 2}, {0x12, 1}, {0x12, 2}}},
      {"everything", 4, 0, {}, {}},
      {"everything on the object", 5, 0, {}, {{0x10, 2}, {0x11, 2}, {0x12, 2}}},
      {"all but a bus and below", 8, 0, {{0x200, true}}, {{0x10, 1}, {0x10, 2}}},
      {"all but a node, own object", 9, 0, {{5, false}}, {{0x10, 1}, {0x11, 1}, {0x10, 2}, {0x11, 2}, {0x12, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    AddSounds(r);
    r.EventAction(0x950, 0x850, ActionCode(1, c.scope), c.target).exceptions = c.exceptions;
    r.Build();
    for (std::uint64_t object : {1, 2})
      for (std::uint32_t event : {0x900, 0x901, 0x902}) r.Post(event, object);
    r.Frames(256);
    r.Post(0x950, 1);
    // The Stop has no fade, so one block is enough for the stopped voices to leave the list.
    r.Frames(256);
    std::set<std::pair<std::uint32_t, std::uint64_t>> left;
    for (const auto& v : r.Voices()) left.insert({v->node->id, v->gameObject});
    EXPECT_EQ(left, c.left);
  }
}

// The Play is due at frame 48000 and has no voice yet when the Stop arrives, so the Stop has to
// find it among the delayed actions.
TEST(SoundEngineActions, AStopCancelsAPendingDelayedPlayOfItsTarget) {
  EngineRig r;
  AddSounds(r);
  r.EventAction(0x940, 0x840, kPlayAction, 0x12).props = {{14, 1000.0f}};
  r.EventAction(0x950, 0x850, ActionCode(1, 2), 0x12);
  r.Build();
  const std::uint32_t id = r.Post(0x940);
  r.Post(0x950);
  // The entry stays in the list and is only marked as cancelled, so code that walks the list has
  // to look at the flag.
  ASSERT_EQ(Access::DelayedActions(r.E()).size(), 1u);
  EXPECT_TRUE(Access::DelayedActions(r.E())[0].cancelled);
  // Two seconds, well past the due frame of 48000, to show that the cancelled Play starts nothing
  // and that its playing id is released.
  r.Frames(96000);
  EXPECT_TRUE(r.Voices().empty());
  EXPECT_FALSE(r.E().IsPlaying(id));
}

// A delayed Stop or Pause takes a delayed Play due after it wherever the
// blocks fall: the Play is due at 4800, in the block [4608, 4864); a Stop or
// Pause at 90 ms is due in the block before, at 98 ms in the same block.
TEST(SoundEngineActions, ADelayedStopOrPauseTakesAPlayDueLaterInItsBlock) {
  struct Case {
    std::uint8_t type;
    float delayMs;
  };
  const std::vector<Case> cases = {{1, 90.0f}, {1, 98.0f}, {2, 90.0f}, {2, 98.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.type == 1 ? "stop " : "pause ") << c.delayMs << " ms");
    EngineRig r;
    AddSounds(r);
    r.EventAction(0x940, 0x840, kPlayAction, 0x12).props = {{14, 100.0f}};
    r.EventAction(0x950, 0x850, ActionCode(c.type, 2), 0x12).props = {{14, c.delayMs}};
    r.EventAction(0x951, 0x851, ActionCode(3, 2), 0x12);
    r.Build();
    // The Play is posted before the Stop or Pause, and both delays count from frame 0.
    const std::uint32_t id = r.Post(0x940);
    r.Post(0x950);
    r.Frames(9600);  // one call: blocks of 256 from frame 0
    EXPECT_TRUE(r.Voices().empty());
    if (c.type == 1) {
      EXPECT_FALSE(r.E().IsPlaying(id));
      // A stopped Play is gone for good, so the resume below has meaning for the pause cases only.
      continue;
    }
    // Held until the resume, then due later by the paused time.
    ASSERT_EQ(Access::DelayedActions(r.E()).size(), 1u);
    // A paused Play stays in the list past its due frame of 4800, with neither a voice nor a
    // cancellation.
    EXPECT_TRUE(Access::DelayedActions(r.E())[0].paused);
    r.Post(0x951);
    // The paused time counts from the frame the Pause was due, not from an edge of its block. A
    // Pause at 98 ms is due at 4704 and the resume comes at 9600, so the Play moves by 4896 frames
    // to 9696. At 90 ms it moves by 5280 to 10080.
    EXPECT_EQ(Access::DelayedActions(r.E())[0].due, 4800u + (9600u - hv::audio::MsToFrames(c.delayMs)));
  }
}

// The all-paused flag stops the count of frames played. It is separate from the paused state of
// the voices: the voice is paused and resumed in all the cases, while the flag follows the scopes
// alone.
TEST(SoundEngineActions, ThePauseOfEverythingHoldsTheClock) {
  struct Case {
    std::uint8_t pauseScope;
    std::uint8_t resumeScope;
    bool pausedAll;
    bool pausedAfterResume;
  };
  // Pause scopes 4 and 8 set the flag, and resume scopes 4 and 8 both clear it, whichever of the
  // two set it. A resume of one target, scope 2, frees its voice but leaves the flag set. Scopes 5
  // and 9 act on one object and never set it.
  const std::vector<Case> cases = {
      {4, 2, true, true},  {4, 4, true, false},  {8, 8, true, false},
      {4, 8, true, false}, {5, 4, false, false}, {9, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.pauseScope) << " then " << int(c.resumeScope));
    EngineRig r;
    AddSounds(r);
    r.EventAction(0x950, 0x850, ActionCode(2, c.pauseScope), 0x12);
    r.EventAction(0x951, 0x851, ActionCode(3, c.resumeScope), 0x12);
    r.Build();
    r.Post(0x902, 1);
    r.Frames(256);
    r.Post(0x950, 1);
    EXPECT_EQ(Access::AllPaused(r.E()), c.pausedAll);
    EXPECT_TRUE(OnlyVoiceOf(r, 0x12).paused);
    const std::uint64_t before = r.E().FramesPlayed();
    r.Frames(1000);
    // While the flag is set the count must not move at all; otherwise it grows by exactly the 1000
    // frames rendered, although the one voice is paused.
    EXPECT_EQ(r.E().FramesPlayed(), before + (c.pausedAll ? 0 : 1000));
    r.Post(0x951, 1);
    EXPECT_EQ(Access::AllPaused(r.E()), c.pausedAfterResume);
    EXPECT_FALSE(OnlyVoiceOf(r, 0x12).paused);
  }
}

// The voices a pause of everything holds play on through its fade-out, and
// the game's clock counts with them: a cutscene that follows the clock stays
// with its sound across the pause. A second pause once they are held counts
// nothing, though a voice started since fades out under it.
TEST(SoundEngineActions, ThePauseOfEverythingCountsThroughItsFadeOut) {
  for (const float fadeMs : {0.0f, 100.0f, 250.0f}) {
    SCOPED_TRACE(testing::Message() << fadeMs << " ms");
    EngineRig r;
    AddSounds(r);
    // Property 15 is the fade time in milliseconds. With 0 the pause holds at once, so the clock
    // may count next to nothing.
    r.EventAction(0x950, 0x850, ActionCode(2, 4), 0).props = {{15, fadeMs}};
    r.Build();
    r.Post(0x902);
    r.Frames(256);
    const Voice& voice = OnlyVoiceOf(r, 0x12);
    const std::uint64_t played = r.E().FramesPlayed();
    const std::uint64_t position = voice.position;
    r.Post(0x950);
    r.Frames(48000);
    EXPECT_TRUE(voice.paused);
    const std::uint64_t counted = r.E().FramesPlayed() - played;
    // Compares two differences, as the clock and the voice need not have started at the same
    // frame.
    EXPECT_EQ(counted, voice.position - position) << "the clock stays with the voice";
    EXPECT_GE(counted, static_cast<std::uint64_t>(fadeMs * 48.0f));
    // The 2048 frames of slack leave room for the rounding of the ramp and for the block in which
    // the pause takes hold. For 100 ms the count must lie in [4800, 6848).
    EXPECT_LT(counted, static_cast<std::uint64_t>(fadeMs * 48.0f) + 2048);

    // This voice starts while everything is already paused. It plays until the second pause fades
    // it out, and the clock must stay still all that time.
    r.Post(0x902);
    r.Frames(256);
    r.Post(0x950);
    r.Frames(48000);
    EXPECT_EQ(r.E().FramesPlayed() - played, counted);
    EXPECT_EQ(r.Voices().size(), 2u);
    for (const auto& v : r.Voices()) EXPECT_TRUE(v->paused);
  }
}

// A voice under a pause fade is pausing but not yet paused and still moves through its media. Only
// when the fade is over does it switch to paused and keep its position.
TEST(SoundEngineActions, APauseFadeHoldsAndTheResumeFadesBack) {
  EngineRig r;
  AddSounds(r);
  r.EventAction(0x950, 0x850, ActionCode(2, 2), 0x12).props = {{15, 200.0f}};
  r.EventAction(0x951, 0x851, ActionCode(3, 2), 0x12).props = {{15, 100.0f}};
  r.Build();
  r.Post(0x902);
  r.Frames(256);
  Voice& v = OnlyVoiceOf(r, 0x12);
  r.Post(0x950);
  EXPECT_TRUE(v.pausing);
  EXPECT_FALSE(v.paused);
  EXPECT_EQ(v.pauseFade.to, 0.0f);
  EXPECT_EQ(v.pauseFade.length, hv::audio::RampFrames(200.0f));
  // One block more than the ramp, so that the switch from pausing to paused has surely been made.
  r.Frames(hv::audio::RampFrames(200.0f) + 256);
  EXPECT_TRUE(v.paused);
  EXPECT_FALSE(v.pausing);
  EXPECT_EQ(v.pauseFade.ValueAt(Access::Now(r.E())), 0.0f);
  const std::uint64_t position = v.position;

  r.Frames(48000);
  // Read before the resume is posted, because the fade back has to start at this very frame: 0
  // here and 1 after 100 ms. A ramp that ran on from the time of the pause would already be over.
  const std::uint64_t resumed = Access::Now(r.E());
  r.Post(0x951);
  EXPECT_FALSE(v.paused);
  EXPECT_FALSE(v.pausing);
  EXPECT_EQ(v.pauseFade.ValueAt(resumed), 0.0f);
  EXPECT_EQ(v.pauseFade.length, hv::audio::RampFrames(100.0f));
  EXPECT_EQ(v.pauseFade.ValueAt(resumed + v.pauseFade.length), 1.0f);
  // The second spent paused must not move the voice, so it goes on from the frame where it was
  // held.
  EXPECT_EQ(v.position, position);
}

// A stop ends the voice when its fade is over, whether the voice is paused
// before the stop fade ends or was pausing when the stop came.
TEST(SoundEngineActions, AStoppedVoiceEndsOnTimeThoughPaused) {
  struct Case {
    const char* name;
    float pauseFadeMs;
    bool pauseFirst;
    std::uint64_t renderedFirst;  // frames before the first action
  };
  const std::vector<Case> cases = {
      {"pausing, then stopped", 200.0f, true, 256},
      {"stopping, then paused", 0.0f, false, 256},
      {"stopping before its first block, then paused", 0.0f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    AddSounds(r);
    r.EventAction(0x950, 0x850, ActionCode(2, 2), 0x12).props = {{15, c.pauseFadeMs}};
    r.Build();
    const std::uint32_t id = r.Post(0x902);
    r.Frames(c.renderedFirst);
    const auto stop = [&] {
      r.E().QueueStopPlayingId(id, 0.5f, 4);
      // Rendering zero frames carries out the queued stop without moving the clock, so stop and
      // pause fall on the same frame in either order.
      r.Frames(0);
    };
    if (!c.pauseFirst) stop();
    r.Post(0x950);
    if (c.pauseFirst) stop();
    const Voice& v = OnlyVoiceOf(r, 0x12);
    ASSERT_TRUE(v.stopping);
    // Copied out as an absolute frame while the voice still exists, since the reference is of no
    // use after the voice has ended.
    const std::uint64_t stopEnd = v.stopFade.startFrame + v.stopFade.length;
    // One block before and one after the computed end, since a voice leaves the list at the edge
    // of a block.
    r.Until(stopEnd - 256);
    EXPECT_EQ(r.Voices().size(), 1u) << "not before the stop fade is over";
    r.Until(stopEnd + 256);
    EXPECT_TRUE(r.Voices().empty());
    EXPECT_FALSE(r.E().IsPlaying(id));
  }
}

// Due at 1 s, paused at 0.25 s, resumed at 2.25 s: due at 3 s.
TEST(SoundEngineActions, APauseShiftsWhatHasNotStartedYet) {
  EngineRig r;
  AddSounds(r);
  r.EventAction(0x940, 0x840, kPlayAction, 0x12).props = {{14, 1000.0f}};
  // Two kinds of waiting are paused here: 0x13 already has a voice with a later start frame, while
  // the Play of 0x12 is still a delayed action without a voice. Each needs its own pause and
  // resume, and both must move by the same 96000 frames.
  r.EventAction(0x950, 0x850, ActionCode(2, 2), 0x13);
  r.EventAction(0x951, 0x851, ActionCode(3, 2), 0x13);
  r.EventAction(0x952, 0x852, ActionCode(2, 2), 0x12);
  r.EventAction(0x953, 0x853, ActionCode(3, 2), 0x12);
  r.Build();
  r.Post(0x903);
  r.Post(0x940);
  EXPECT_EQ(OnlyVoiceOf(r, 0x13).startFrame, 48000u);
  r.Until(12000);
  r.Post(0x950);
  r.Post(0x952);
  r.Until(108000);
  r.Post(0x951);
  r.Post(0x953);
  // Paused from 12000 to 108000, which is 96000 frames, so the start moves from 48000 to 144000.
  EXPECT_EQ(OnlyVoiceOf(r, 0x13).startFrame, 144000u);
  ASSERT_EQ(Access::DelayedActions(r.E()).size(), 1u);
  EXPECT_EQ(Access::DelayedActions(r.E())[0].due, 144000u);
  r.Until(144000 + 256);
  EXPECT_TRUE(OnlyVoiceOf(r, 0x13).started);
  // The voice made by the delayed Play takes the shifted due frame as its start.
  EXPECT_EQ(OnlyVoiceOf(r, 0x12).startFrame, 144000u);
}

// The fade-in of a voice that waits for its start runs from where the pause
// moved the start: paused at 0.25 s, resumed at 2.25 s, starts at 3 s.
TEST(SoundEngineActions, APauseShiftsTheFadeInOfWhatHasNotStartedYet) {
  EngineRig r;
  AddSounds(r);
  r.EventAction(0x940, 0x840, kPlayAction, 0x13).props = {{15, 500.0f}};
  r.EventAction(0x950, 0x850, ActionCode(2, 2), 0x13);
  r.EventAction(0x951, 0x851, ActionCode(3, 2), 0x13);
  r.Build();
  r.Post(0x940);
  r.Until(12000);
  r.Post(0x950);
  r.Until(108000);
  r.Post(0x951);
  const Voice& v = OnlyVoiceOf(r, 0x13);
  ASSERT_EQ(v.startFrame, 144000u);
  // Roughly 24000 frames. A fade left at the old start of 48000 would be over long before 144000,
  // and the voice would come in at full level.
  const std::uint64_t fadeIn = hv::audio::RampFrames(500.0f);
  EXPECT_EQ(v.playFade.ValueAt(144000), 0.0f);
  EXPECT_GT(v.playFade.ValueAt(144000 + fadeIn / 2), 0.0f);
  EXPECT_LT(v.playFade.ValueAt(144000 + fadeIn / 2), 1.0f);
  EXPECT_EQ(v.playFade.ValueAt(144000 + fadeIn), 1.0f);
}

// Runs a list of modifier actions on one node and reads the sums that hold for a given object. A
// sum adds the global record, made by scope 2, to the record of that object, made by scope 3.
TEST(SoundEngineActions, ModifierRamps) {
  struct Step {
    std::uint16_t code;
    std::uint32_t target;
    std::uint64_t object;
    // How the value is applied: 0 replaces the current one and 2 adds to it. Two steps of -12 dB
    // thus give -12 or -24.
    std::uint8_t meaning;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::uint32_t target;
    std::uint64_t object;
    std::array<float, 4> sums;  // volume, pitch, low-pass, bus volume
  };
  // Scope 4 overwrites the records that exist, so -6 becomes -1. Scope 5 touches only the records
  // of the posting object: for object 7 the global -6 stays and its own -3 becomes -1, which sums
  // to -7.
  const std::vector<Case> cases = {
      {"volume adds",
       {{ActionCode(10, 2), 0x12, 0, 2, -12.0f}, {ActionCode(10, 2), 0x12, 0, 2, -12.0f}},
       0x12,
       0,
       {-24, 0, 0, 0}},
      {"volume sets",
       {{ActionCode(10, 2), 0x12, 0, 0, -12.0f}, {ActionCode(10, 2), 0x12, 0, 0, -12.0f}},
       0x12,
       0,
       {-12, 0, 0, 0}},
      {"mute", {{ActionCode(6, 2), 0x12, 0, 0, 0.0f}}, 0x12, 0, {-96.3f, 0, 0, 0}},
      {"unmute", {{ActionCode(6, 2), 0x12, 0, 0, 0.0f}, {ActionCode(7, 2), 0x12, 0, 0, 0.0f}}, 0x12, 0, {0, 0, 0, 0}},
      {"pitch, then reset",
       {{ActionCode(8, 2), 0x12, 0, 0, 300.0f}, {ActionCode(9, 2), 0x12, 0, 0, 0.0f}},
       0x12,
       0,
       {0, 0, 0, 0}},
      {"low-pass and bus volume",
       {{ActionCode(14, 2), 0x12, 0, 0, 40.0f}, {ActionCode(12, 2), 0x12, 0, 0, -3.0f}},
       0x12,
       0,
       {0, 0, 40, -3}},
      {"object 7 and global add",
       {{ActionCode(10, 2), 0x12, 0, 0, -6.0f}, {ActionCode(10, 3), 0x12, 7, 0, -3.0f}},
       0x12,
       7,
       {-9, 0, 0, 0}},
      {"object 7 only",
       {{ActionCode(10, 2), 0x12, 0, 0, -6.0f}, {ActionCode(10, 3), 0x12, 7, 0, -3.0f}},
       0x12,
       8,
       {-6, 0, 0, 0}},
      {"scope 4 changes existing records",
       {{ActionCode(10, 2), 0x12, 0, 0, -6.0f}, {ActionCode(10, 4), 0, 0, 0, -1.0f}},
       0x12,
       0,
       {-1, 0, 0, 0}},
      {"scope 5 only the object's records",
       {{ActionCode(10, 2), 0x12, 0, 0, -6.0f},
        {ActionCode(10, 3), 0x12, 7, 0, -3.0f},
        {ActionCode(10, 5), 0, 7, 0, -1.0f}},
       0x12,
       7,
       {-7, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig r;
    std::uint32_t n = 0;
    for (const Step& s : c.steps) {
      // Each step gets an event and an action of its own, so the same kind of action can run twice
      // with different values.
      ActionObject& a = r.EventAction(0x900 + n, 0x800 + n, s.code, s.target);
      a.valueMeaning = s.meaning;
      a.value = s.value;
      ++n;
    }
    r.Build();
    n = 0;
    for (const Step& s : c.steps) r.Post(0x900 + n++, s.object);
    // No frames are rendered first: without a fade the new value holds as soon as the action has
    // run.
    const std::array<float, 4> sums = Access::ModifierSums(r.E(), c.target, c.object);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(sums[i], c.sums[i], 1e-4) << i;
  }
}

// Scope 4 only changes records that are there already. With none present it must leave node 0x12
// without a list, even though the action names that node.
TEST(SoundEngineActions, AScopeOfEverythingCreatesNoRecord) {
  EngineRig r;
  r.EventAction(0x900, 0x800, ActionCode(8, 4), 0x12).value = 200.0f;
  r.EventAction(0x901, 0x801, ActionCode(8, 2), 0x12).value = 200.0f;
  r.Build();
  r.Post(0x900);
  EXPECT_FALSE(Access::HasModifierList(r.E(), 0x12));
  r.Post(0x901);
  ASSERT_TRUE(Access::HasModifierList(r.E(), 0x12));
  const auto& records = Access::ActionModifiers(r.E(), 0x12);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].global);
  // The ramps are in the order of the sums, so index 1 is pitch. Without a fade the ramp is at its
  // end value from its first frame.
  EXPECT_EQ(records[0].ramps[1].ValueAt(0), 200.0f);
}

TEST(SoundEngineActions, UnregisteringAnObjectDropsItsModifierRecords) {
  EngineRig r;
  r.EventAction(0x900, 0x800, ActionCode(10, 2), 0x12).value = -6.0f;
  r.EventAction(0x901, 0x801, ActionCode(10, 3), 0x12).value = -3.0f;
  r.Build();
  // Scope 2 makes a global record even though object 7 posts it, so it has to outlive that object.
  // The two posts of 0x901 add one record each, for objects 7 and 8.
  r.Post(0x900, 7);
  r.Post(0x901, 7);
  r.Post(0x901, 8);
  r.E().QueueUnregisterGameObject(7);
  r.Frames(0);
  const auto& records = Access::ActionModifiers(r.E(), 0x12);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].global);
  EXPECT_EQ(records[1].gameObject, 8u);
}

// A fade ramps the modifier over its time in decibels: half-way down in gain
// from 0 to -6 dB is well above -3 dB.
TEST(SoundEngineActions, AModifierRampsOverTheFade) {
  EngineRig r;
  ActionObject& a = r.EventAction(0x900, 0x800, ActionCode(10, 2), 0x12);
  a.value = -6.0f;
  // The fade time of a modifier is the same property 15 that plays and pauses use.
  a.props = {{15, 500.0f}};
  r.Build();
  r.Post(0x900);
  const auto& ramp = Access::ActionModifiers(r.E(), 0x12)[0].ramps[0];
  EXPECT_EQ(ramp.length, hv::audio::RampFrames(500.0f));
  EXPECT_TRUE(ramp.decibelMode);
  // The action ran at frame 0, so a frame number is also the time into the ramp. -6 dB is a gain
  // of about 0.5, half-way there is about 0.75, and that is about -2.5 dB.
  const float middle = ramp.ValueAt(ramp.length / 2);
  EXPECT_LT(middle, -2.0f);
  EXPECT_GT(middle, -3.5f);
  r.Frames(ramp.length);
  // The end value is the target as the fast gain approximations round it.
  EXPECT_NEAR(Access::ModifierSums(r.E(), 0x12, 0)[0], -6.0f, 0.02);
}

TEST(SoundEngineActions, BreakEndsTheLoopingOfAVoice) {
  EngineRig r;
  AddSounds(r);
  r.EventAction(0x950, 0x850, ActionCode(28, 2), 0x14);
  r.Build();
  r.Post(0x904);
  Voice& v = OnlyVoiceOf(r, 0x14);
  EXPECT_EQ(v.loopsLeft, -1);
  EXPECT_TRUE(v.mediaLoop);
  r.Post(0x950);
  EXPECT_EQ(v.loopsLeft, 0);
  // Break ends the repeats but does not cut the voice, which plays on to its end.
  EXPECT_FALSE(v.ending);
}

// Seeks right after the play with nothing rendered in between, so the position read is exactly the
// one the seek has set.
TEST(SoundEngineActions, SeekMovesInsideTheRegion) {
  struct Case {
    std::uint32_t node;
    // True takes the value as a part of the duration, false as milliseconds: 0.5 of 480000 frames
    // is 240000, while 3 ms is 144 frames.
    bool fraction;
    float value;
    std::uint64_t position;
  };
  // Without a loop the result is clamped to the media, so 7.0 ends at 480000 and -5 ms at 0. With
  // the loop, 9600 lies 8600 past the loop start; less two passes of 4000 frames that leaves 600,
  // hence 1600.
  const std::vector<Case> cases = {
      {0x12, true, 0.5f, 240000}, {0x12, false, 3.0f, 144},    {0x12, true, 7.0f, 480000},
      {0x12, false, -5.0f, 0},    {0x14, false, 200.0f, 1600},  // 9600 wraps into [1000, 5000)
      {0x14, false, 50.0f, 2400},
      // Non-finite values from a bank: NaN seeks to the start either way,
      // infinity to the region's end.
      {0x12, true, std::numeric_limits<float>::quiet_NaN(), 0},
      {0x12, false, std::numeric_limits<float>::quiet_NaN(), 0},
      {0x12, true, std::numeric_limits<float>::infinity(), 480000},
      {0x12, true, -std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.node << " " << c.value);
    EngineRig r;
    AddSounds(r);
    ActionObject& seek = r.EventAction(0x950, 0x850, ActionCode(30, 2), c.node);
    seek.seekRelativeToDuration = c.fraction;
    seek.seekValue = c.value;
    r.Build();
    r.Post(c.node == 0x12 ? 0x902 : 0x904);
    r.Post(0x950);
    EXPECT_EQ(OnlyVoiceOf(r, c.node).position, c.position);
  }
}

TEST(SoundEngineActions, UnsupportedTypesWarnOncePerAction) {
  EngineRig r;
  const std::vector<std::uint8_t> types = {16, 17, 21, 22, 23, 26, 27, 29, 32, 48};
  for (std::uint32_t i = 0; i < types.size(); ++i) r.EventAction(0x900 + i, 0x800 + i, ActionCode(types[i], 3), 0x12);
  r.Build();
  // Begins after the build, so that only what the posts log is counted.
  hv::test::LogCapture log;
  for (int round = 0; round < 2; ++round)
    for (std::uint32_t i = 0; i < types.size(); ++i) r.Post(0x900 + i);
  const std::vector<std::string> lines = log.LevelLines();
  // Twenty posts but ten lines: the second round stays silent because each action warns once.
  ASSERT_EQ(lines.size(), types.size());
  // The code holds the type in the high byte and the scope in the low one, so type 16 with scope 3
  // prints as 0x1003. The id is printed in decimal: 0x800 is 2048.
  EXPECT_EQ(lines[0], "warn audio: action 0x1003 (2048) not supported");
  EXPECT_EQ(lines[9], "warn audio: action 0x3003 (2057) not supported");
}

}  // namespace
