// Event dispatch: actions at once or at their frame, the trace line, dialogue
// events, PlayTarget's warnings, depth and budget, the life of a playing id,
// and stops of delayed actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "audio/engine/sound_engine.h"
#include "engine_test_access.h"
#include "support/audio/bank_set_builder.h"
#include "support/common/log_capture.h"

namespace {

using hv::audio::ActionObject;
using hv::audio::CommandKind;
using hv::audio::DecisionNode;
using hv::audio::EngineCommand;
using hv::audio::EngineNotification;
using hv::audio::SoundEngine;
using hv::audio::SoundEngineTestAccess;
using hv::test::audio::BankSetBuilder;

// The trace line prints an action's type in this hexadecimal form, so the expected strings below
// contain 0x0403, while ids are printed in decimal: 0x11 shows as 17 and 0x201 as 513.
constexpr std::uint16_t kPlay = 0x0403;
constexpr std::uint16_t kStop = 0x0103;
constexpr std::uint16_t kSetVolume = 0x0A03;

// The engine has to be constructed while env is still in scope, so that the switch is set when the
// constructor runs. Callers get the engine after env is gone and still see trace lines.
std::unique_ptr<SoundEngine> MakeTraced(BankSetBuilder& b) {
  hv::test::ScopedEnv env;
  env.Set("HV_AUDIO_TRACE", "1");
  return std::make_unique<SoundEngine>(b.Build());
}

// Moves the engine's clock on by this many frames and discards the sound. The buffer holds two
// floats a frame for the stereo output, and the cast comes before the doubling so the product is
// computed as size_t.
void RenderFrames(SoundEngine& engine, std::uint32_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  engine.Render(out.data(), frames, 2);
}

// An action with its delay (property 14, ms) and an optional random range.
ActionObject& DelayedAction(BankSetBuilder& b, std::uint32_t id, std::uint16_t type, std::uint32_t target,
                            float delayMs) {
  ActionObject& action = b.Action(id, type, target);
  // The assignment replaces the whole property list, so further properties, such as the fade in
  // property 15, have to be appended through the returned reference.
  action.props = {{14, delayMs}};
  return action;
}

// The kind is checked with EXPECT, so a notification of another kind fails the test but its id is
// still collected, and the caller's comparison shows the full list.
std::vector<std::uint32_t> Ended(const std::vector<EngineNotification>& notifications) {
  std::vector<std::uint32_t> ids;
  for (const EngineNotification& n : notifications) {
    EXPECT_EQ(n.kind, EngineNotification::kEnded);
    ids.push_back(n.playingId);
  }
  return ids;
}

TEST(SoundEngineDispatch, MsToFrames) {
  struct Case {
    double ms;
    std::uint64_t frames;
  };
  // NaN needs a case of its own because every ordered comparison with it is false, so a range
  // check can let it through to the integer conversion, which is undefined for NaN.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0},
      {-5.0, 0},
      {nan, 0},
      {-inf, 0},
      {0.004, 0},
      {1.0, 48},
      {100.0, 4800},
      {0.03125, 2},  // 1.5 frames: ties go to even
      {0.09375, 4},  // 4.5 frames
      {0.0625, 3},
      {1e300, hv::audio::kMaxFrameSpan},
      {inf, hv::audio::kMaxFrameSpan},
      {static_cast<double>(std::numeric_limits<float>::max()), hv::audio::kMaxFrameSpan},
  };
  for (const Case& c : cases) EXPECT_EQ(hv::audio::MsToFrames(c.ms), c.frames) << c.ms;
}

// Delays 0, 100 and 100 ms posted at frame 1000: the first runs at once, the
// others at 5800 (mid-block) in list order, each at its own frame.
TEST(SoundEngineDispatch, ActionsRunAtOnceOrAtTheirFrame) {
  // None of the targets 0x201 to 0x203 is in the bank, so each Play that runs leaves a "not found"
  // warning right after its trace line. This shows which actions ran, and when, without any media.
  BankSetBuilder b;
  b.Event(0x100, {0x11, 0x12, 0x13});
  DelayedAction(b, 0x11, kPlay, 0x201, 0.0f);
  DelayedAction(b, 0x12, kPlay, 0x202, 100.0f);
  DelayedAction(b, 0x13, kPlay, 0x203, 100.0f).props.push_back({15, 250.0f});
  const auto engine = MakeTraced(b);
  RenderFrames(*engine, 1000);

  hv::test::LogCapture log;
  const std::uint32_t id = engine->PostEvent(0x100, 9, nullptr);
  // A render of 0 frames handles the queued commands but leaves the clock where it is, so the
  // undelayed action is logged at 1000 / 48000 = 0.0208 s.
  engine->Render(nullptr, 0, 2);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "debug audio 0.0208: action 0x0403 17 target 513 object 9 fade 0 ms",
                                  "warn audio: play target 513 not found",
                              }));
  const auto& delayed = SoundEngineTestAccess::DelayedActions(*engine);
  ASSERT_EQ(delayed.size(), 2u);
  // The 100 ms delay is 4800 frames, counted from the frame at which the post is dispatched: 1000
  // + 4800 = 5800. Both actions share that frame, so the serial number is what keeps them in list
  // order.
  EXPECT_EQ(delayed[0].due, 5800u);
  EXPECT_EQ(delayed[1].due, 5800u);
  EXPECT_EQ(delayed[0].action->id, 0x12u);
  EXPECT_LT(delayed[0].serial, delayed[1].serial);
  EXPECT_EQ(delayed[0].playingId, id);
  EXPECT_EQ(delayed[0].gameObject, 9u);
  EXPECT_TRUE(engine->TakeNotifications().empty());  // held by the delayed actions

  // This render covers frames 1000 to 5799. An action due at exactly the end of a render waits for
  // the next one, so the log still has its first two lines.
  RenderFrames(*engine, 4800);  // up to frame 5800: not yet
  EXPECT_EQ(log.LevelLines().size(), 2u);
  RenderFrames(*engine, 100);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "debug audio 0.0208: action 0x0403 17 target 513 object 9 fade 0 ms",
                                  "warn audio: play target 513 not found",
                                  "debug audio 0.1208: action 0x0403 18 target 514 object 9 fade 0 ms",
                                  "warn audio: play target 514 not found",
                                  "debug audio 0.1208: action 0x0403 19 target 515 object 9 fade 250 ms",
                                  "warn audio: play target 515 not found",
                              }));
  // The id ends once, after the last of its delayed actions has run, although none of the three
  // Plays started a voice.
  EXPECT_EQ(Ended(engine->TakeNotifications()), std::vector<std::uint32_t>{id});
  EXPECT_FALSE(engine->IsPlaying(id));
}

// Whether an action is delayed is decided on the milliseconds, not on the rounded frames. A delay
// of 0.004 ms is above 0 and is queued even though it comes to 0 frames; 10 ms plus a draw from
// -20 to -10 is at most 0 and runs during the dispatch.
TEST(SoundEngineDispatch, TinyAndNegativeDelays) {
  BankSetBuilder b;
  b.Event(0x100, {0x11});
  b.Event(0x101, {0x12});
  DelayedAction(b, 0x11, kPlay, 0x201, 0.004f);  // 0.192 frames: due at now, still delayed
  DelayedAction(b, 0x12, kPlay, 0x202, 10.0f).propRanges = {{14, -20.0f, -10.0f}};
  const auto engine = MakeTraced(b);
  RenderFrames(*engine, 1000);

  hv::test::LogCapture log;
  engine->PostEvent(0x100, 0, nullptr);
  engine->PostEvent(0x101, 0, nullptr);
  engine->Render(nullptr, 0, 2);
  // The random range takes the second to 0 or below: it ran at once.
  EXPECT_EQ(log.Lines("debug"),
            std::vector<std::string>{"audio 0.0208: action 0x0403 18 target 514 object 0 fade 0 ms"});
  const auto& delayed = SoundEngineTestAccess::DelayedActions(*engine);
  ASSERT_EQ(delayed.size(), 1u);
  EXPECT_EQ(delayed[0].due, 1000u);
  // The queued action is due at the current frame, but the render of 0 frames did not take it. It
  // needs at least one rendered frame, and so it logs after the action of the event posted later.
  RenderFrames(*engine, 1);
  EXPECT_EQ(log.Lines("debug"), (std::vector<std::string>{
                                    "audio 0.0208: action 0x0403 18 target 514 object 0 fade 0 ms",
                                    "audio 0.0208: action 0x0403 17 target 513 object 0 fade 0 ms",
                                }));
  EXPECT_TRUE(SoundEngineTestAccess::DelayedActions(*engine).empty());
}

// Without the trace switch nothing is written for an action.
TEST(SoundEngineDispatch, NoTraceLineWithoutTheSwitch) {
  // Sound 0x201 exists but its media 0x999 (2457 in the log) does not, so the action certainly
  // runs and leaves a warning. The missing trace line is then due to the switch and not to an
  // action that did nothing.
  BankSetBuilder b;
  b.Event(0x100, {0x11});
  b.Sound(0x201, 0, 0x999);
  b.Action(0x11, kPlay, 0x201);
  hv::test::ScopedEnv env;
  env.Unset("HV_AUDIO_TRACE");
  SoundEngine engine(b.Build());
  hv::test::LogCapture log;
  const std::uint32_t id = engine.PostEvent(0x100, 0, nullptr);
  RenderFrames(engine, 256);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"audio: media 2457 of sound 513 not loaded"});
  // Its media is missing, so the sound starts nothing and its playing id
  // ended with the dispatch.
  EXPECT_EQ(Ended(engine.TakeNotifications()), std::vector<std::uint32_t>{id});
}

// The seed is queued ahead of the three posts, so it takes effect before their delays are drawn.
// The returned values are absolute frames, and the caller has to subtract the frame at which the
// call began.
std::vector<std::uint64_t> DrawnDelays(SoundEngine& engine, std::uint32_t seed) {
  engine.QueueSeedRandom(seed);
  for (int i = 0; i < 3; ++i) engine.PostEvent(0x100, 0, nullptr);
  engine.Render(nullptr, 0, 2);
  std::vector<std::uint64_t> dues;
  for (const auto& d : SoundEngineTestAccess::DelayedActions(engine)) dues.push_back(d.due);
  // Sorting makes two runs comparable without relying on the order in which the engine keeps its
  // delayed actions.
  std::sort(dues.begin(), dues.end());
  // The longest delay used here is 600 ms, or 28800 frames, so 48000 frames empty the list.
  // Otherwise leftovers would show up among the next call's values.
  RenderFrames(engine, 48000);  // every delayed action runs
  return dues;
}

TEST(SoundEngineDispatch, SeedRandomRepeatsTheDrawnDelays) {
  BankSetBuilder b;
  b.Event(0x100, {0x11});
  DelayedAction(b, 0x11, 0x1203, 0, 100.0f).propRanges = {{14, 0.0f, 500.0f}};  // a Set state action
  SoundEngine engine(b.Build());
  const std::vector<std::uint64_t> first = DrawnDelays(engine, 1234);
  // The first call starts at frame 0, so its values are plain delays. Each call advances the clock
  // by 48000 frames, hence the second is shifted by now and the third by twice now.
  const std::uint64_t now = SoundEngineTestAccess::Now(engine);
  std::vector<std::uint64_t> again = DrawnDelays(engine, 1234);
  for (std::uint64_t& due : again) due -= now;
  EXPECT_EQ(again, first);
  std::vector<std::uint64_t> other = DrawnDelays(engine, 4321);
  for (std::uint64_t& due : other) due -= 2 * now;
  EXPECT_NE(other, first);
  // The delay is 100 ms plus a draw from 0 to 500 ms, which gives 4800 frames at the least and
  // stays under 600 ms, or 28800 frames.
  for (const std::uint64_t due : first) {
    EXPECT_GE(due, 4800u);
    EXPECT_LT(due, 28800u);
  }
}

// Posts check the event table, so an unknown event only reaches the render
// side as a command queued as it is.
TEST(SoundEngineDispatch, AnUnknownEventEndsWithOneNotificationAndNoLine) {
  BankSetBuilder b;
  b.Event(0x100);
  const auto engine = MakeTraced(b);
  hv::test::LogCapture log;
  // The command is filled in by hand, with a playing id that no post handed out. The engine still
  // has to report the end of id 77 and must not keep a record for it.
  EngineCommand post;
  post.kind = CommandKind::PostEvent;
  post.playingId = 77;
  post.id = 0x9999;
  post.gameObject = 12;
  SoundEngineTestAccess::Enqueue(*engine, std::move(post));
  RenderFrames(*engine, 256);
  EXPECT_EQ(Ended(engine->TakeNotifications()), std::vector<std::uint32_t>{77});
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(SoundEngineTestAccess::HasPlayingRecord(*engine, 77));
  EXPECT_NE(SoundEngineTestAccess::FindGameObject(*engine, 12), nullptr);  // the object came into being
}

// Leaf ids are missing nodes, so the node played shows as its warning.
DecisionNode Leaf(std::uint32_t key, std::uint32_t node) { return DecisionNode{key, 0, 0, node, {}}; }
// An inner node carries node id 0 and has children; a leaf has a node id and no children. The key
// is what the walk compares with the argument value of its level.
DecisionNode Inner(std::uint32_t key, std::vector<DecisionNode> children) {
  return DecisionNode{key, 0, 0, 0, std::move(children)};
}

TEST(SoundEngineDispatch, DialogueEventsWalkTheirTree) {
  struct Case {
    const char* what;
    std::uint32_t dialogue;
    std::vector<std::uint32_t> values;
    const char* warning;  // null: nothing played
  };
  const Case cases[] = {
      {"7: the last child keyed 7, then the last keyed 0", 0x700, {7}, "audio: play target 1286 not found"},
      {"7, 5: no child keyed 5 below, the last keyed 0", 0x700, {7, 5}, "audio: play target 1286 not found"},
      {"3: none keyed 3, the last keyed 0", 0x700, {3}, "audio: play target 1287 not found"},
      {"0, 9: the last keyed 0, then keyed 9", 0x700, {0, 9}, "audio: play target 1288 not found"},
      {"no values count as 0", 0x700, {}, "audio: play target 1287 not found"},
      {"extra values are not read", 0x700, {7, 0, 4}, "audio: play target 1286 not found"},
      {"no child of the value and none keyed 0", 0x701, {1, 3}, nullptr},
      {"a leaf of node 0", 0x701, {1, 4}, nullptr},
      {"no decision tree", 0x702, {7}, nullptr},
      {"not a dialogue event", 0x9999, {7}, nullptr},
  };
  // Each case gets its own engine because a missing target is warned about once per engine. Target
  // 1286 is expected in three cases, and a shared engine would log it only for the first.
  for (const Case& c : cases) {
    BankSetBuilder b;
    auto& dialogue = b.DialogueEvent(0x700);
    dialogue.arguments.resize(2);
    // For the values 7, 5 the walk takes the third child, the last one keyed 7. It has no child
    // keyed 5, so its last child keyed 0 wins: 0x506, or 1286. The walk does not go back to the
    // first child, where a 5 exists.
    dialogue.tree = Inner(0, {
                                 Inner(7, {Leaf(0, 0x501), Leaf(5, 0x502), Leaf(0, 0x503)}),
                                 Inner(0, {Leaf(0, 0x504)}),
                                 Inner(7, {Leaf(0, 0x505), Leaf(0, 0x506)}),
                                 Inner(0, {Leaf(0, 0x507), Leaf(9, 0x508)}),
                             });
    auto& failing = b.DialogueEvent(0x701);
    failing.arguments.resize(2);
    // No child here is keyed 0, so there is nothing to fall back on: the values 1, 3 find no leaf,
    // and 1, 4 find a leaf whose node id is 0. Both play nothing and log nothing.
    failing.tree = Inner(0, {Inner(1, {Leaf(2, 0x600), Leaf(4, 0)})});
    b.DialogueEvent(0x702).arguments.resize(1);
    SoundEngine engine(b.Build());

    hv::test::LogCapture log;
    EngineCommand post;
    post.kind = CommandKind::PostDialogueEvent;
    post.playingId = 5;
    post.id = c.dialogue;
    post.idList = c.values;
    SoundEngineTestAccess::Enqueue(engine, std::move(post));
    engine.Render(nullptr, 0, 2);
    EXPECT_EQ(log.Lines(), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{}) << c.what;
    // The playing id ends exactly once in every case, including those where the walk finds nothing
    // or the id is not a dialogue event.
    EXPECT_EQ(Ended(engine.TakeNotifications()), std::vector<std::uint32_t>{5}) << c.what;
  }
}

TEST(SoundEngineDispatch, PostedDialogueEventsEndAndLeaveTheRegistry) {
  BankSetBuilder b;
  auto& dialogue = b.DialogueEvent(0x700);
  dialogue.arguments.resize(1);
  dialogue.tree = Inner(0, {Leaf(3, 0x31)});
  b.Sound(0x31, 0, 0x999);
  SoundEngine engine(b.Build());
  const std::uint32_t id = engine.PostDialogueEvent(0x700, {3}, 4);
  // The event counts as playing from the moment of the post, before any render has dispatched it.
  EXPECT_TRUE(engine.IsEventPlaying(0x700));
  hv::test::LogCapture log;
  engine.Render(nullptr, 0, 2);
  // The sound was found; its media is missing, so it plays nothing.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"audio: media 2457 of sound 49 not loaded"});
  EXPECT_EQ(Ended(engine.TakeNotifications()), std::vector<std::uint32_t>{id});
  EXPECT_FALSE(engine.IsPlaying(id));
  EXPECT_FALSE(engine.IsEventPlaying(0x700));
}

// The two posts run ten actions, four of them on the missing 0x201, yet each target is reported
// once, in the order first met. The warning also differs by cause: no such node, a type that
// cannot be played, or media not loaded.
TEST(SoundEngineDispatch, PlayTargetWarnsOncePerId) {
  BankSetBuilder b;
  b.Event(0x100, {0x11, 0x12, 0x13, 0x14, 0x15});
  b.Action(0x11, kPlay, 0x201);            // missing
  b.Action(0x12, 0x0502, 0x202);           // the second Play type, on a music switch container
  b.Action(0x13, kPlay, 0x203);            // an actor-mixer
  b.Action(0x14, kPlay, 0x204);            // a sound of a missing media
  b.Action(0x15, kPlay, 0x201);            // missing again
  b.Add<hv::audio::MusicSwitchObject>(12, 0x202);
  b.ActorMixer(0x203);
  b.Sound(0x204, 0, 0x999);
  SoundEngine engine(b.Build());
  hv::test::LogCapture log;
  engine.PostEvent(0x100, 0, nullptr);
  engine.PostEvent(0x100, 0, nullptr);
  RenderFrames(engine, 256);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "warn audio: play target 513 not found",
                                  "warn audio: MusicSwitchCntr 514 cannot be played",
                                  "warn audio: ActorMixer 515 cannot be played",
                                  "warn audio: media 2457 of sound 516 not loaded",
                              }));
  EXPECT_EQ(engine.TakeNotifications().size(), 2u);
}

// Depth 32 is the last one allowed. At 33 the refusal comes before the lookup, so the missing node
// 0x77 (119) is not reported until the call at depth 32. The context names no event, which is why
// the message says event 0.
TEST(SoundEngineDispatch, NodesBelow32LevelsDoNotPlay) {
  BankSetBuilder b;
  SoundEngine engine(b.Build());
  hv::test::LogCapture log;
  hv::audio::PlayContext context;
  context.depth = 33;
  EXPECT_EQ(SoundEngineTestAccess::PlayTarget(engine, 0x77, context), 0u);
  EXPECT_EQ(SoundEngineTestAccess::PlayTarget(engine, 0x77, context), 0u);
  const std::string refused = "audio: event 0 nests containers deeper than 32 levels and is refused";
  EXPECT_EQ(log.Lines(), std::vector<std::string>{refused});  // once per event
  context.depth = 32;
  EXPECT_EQ(SoundEngineTestAccess::PlayTarget(engine, 0x77, context), 0u);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{refused, "audio: play target 119 not found"}));
}

// One dispatch plays at most 4096 nodes; the next dispatch has its own budget.
TEST(SoundEngineDispatch, OneDispatchStartsAtMost4096Nodes) {
  constexpr std::uint32_t kActions = 4100;
  constexpr std::uint32_t kFirstTarget = 0x10000;
  BankSetBuilder b;
  auto& big = b.Event(0x100);
  for (std::uint32_t i = 0; i < kActions; ++i) {
    big.actions.push_back(0x20000 + i);
    b.Action(0x20000 + i, kPlay, kFirstTarget + i);
  }
  b.Event(0x101, {0x30000});
  // This is target 69632, the first one past the budget of event 0x100. The first dispatch does
  // not reach it, so its warning later proves that event 0x101 started with a fresh budget.
  b.Action(0x30000, kPlay, kFirstTarget + 4096);
  SoundEngine engine(b.Build());

  hv::test::LogCapture log;
  engine.PostEvent(0x100, 0, nullptr);
  engine.Render(nullptr, 0, 2);
  std::vector<std::string> lines = log.Lines("warn");
  // Targets that are not found count against the budget too: 4096 of them warn, 65536 to 69631,
  // and the remaining four actions share a single line about the event.
  ASSERT_EQ(lines.size(), 4097u);
  EXPECT_EQ(lines[0], "audio: play target 65536 not found");
  EXPECT_EQ(lines[4095], "audio: play target 69631 not found");
  EXPECT_EQ(lines[4096], "audio: event 256 starts too many nodes");

  engine.PostEvent(0x101, 0, nullptr);
  // This repeat adds no line, since its targets and its budget message were all reported in the
  // first dispatch. Only event 0x101 adds one, which makes 4098.
  engine.PostEvent(0x100, 0, nullptr);  // warned about already
  engine.Render(nullptr, 0, 2);
  lines = log.Lines("warn");
  ASSERT_EQ(lines.size(), 4098u);
  EXPECT_EQ(lines[4097], "audio: play target 69632 not found");
  // The notifications were not taken after the first render, so this counts all three posts,
  // including the two that ran out of budget.
  EXPECT_EQ(engine.TakeNotifications().size(), 3u);
}

// An event of one delayed Play, one delayed Stop and one delayed Set volume.
BankSetBuilder ThreeDelayedActions() {
  BankSetBuilder b;
  b.Event(0x100, {0x11, 0x12, 0x13});
  DelayedAction(b, 0x11, kPlay, 0x201, 100.0f);
  DelayedAction(b, 0x12, kStop, 0x201, 100.0f);
  DelayedAction(b, 0x13, kSetVolume, 0x201, 100.0f);
  return b;
}

// Lists the cancelled flags of one playing id, sorted by action id. For ThreeDelayedActions the
// order is therefore Play, Stop, Set volume, whatever order the engine keeps.
std::vector<bool> Cancelled(const SoundEngine& engine, std::uint32_t playingId) {
  std::vector<std::pair<std::uint32_t, bool>> byAction;
  for (const auto& d : SoundEngineTestAccess::DelayedActions(engine))
    if (d.playingId == playingId) byAction.emplace_back(d.action->id, d.cancelled);
  std::sort(byAction.begin(), byAction.end());
  std::vector<bool> flags;
  for (const auto& entry : byAction) flags.push_back(entry.second);
  return flags;
}

// The posts and the stop are handled in queue order within one render, so the actions are already
// waiting when the stop arrives. It reaches both game objects but leaves the delayed Stop and Set
// volume due.
TEST(SoundEngineDispatch, StopAllCancelsOnlyDelayedPlays) {
  BankSetBuilder b = ThreeDelayedActions();
  SoundEngine engine(b.Build());
  const std::uint32_t a = engine.PostEvent(0x100, 1, nullptr);
  const std::uint32_t c = engine.PostEvent(0x100, 2, nullptr);
  engine.QueueStopAll(0.5f);
  engine.Render(nullptr, 0, 2);
  EXPECT_EQ(Cancelled(engine, a), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Cancelled(engine, c), (std::vector<bool>{true, false, false}));
}

// Both posts use game object 1, so only the playing id can tell their actions apart. Unlike a stop
// of everything, this one also cancels the delayed Stop and Set volume.
TEST(SoundEngineDispatch, StopPlayingIdCancelsEveryDelayedActionOfItsId) {
  BankSetBuilder b = ThreeDelayedActions();
  SoundEngine engine(b.Build());
  const std::uint32_t a = engine.PostEvent(0x100, 1, nullptr);
  const std::uint32_t c = engine.PostEvent(0x100, 1, nullptr);
  engine.QueueStopPlayingId(a, 0.0f, 4);
  engine.QueueStopPlayingId(999, 0.0f, 4);  // matches nothing
  engine.Render(nullptr, 0, 2);
  EXPECT_EQ(Cancelled(engine, a), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Cancelled(engine, c), (std::vector<bool>{false, false, false}));
}

// A cancelled action never runs, but holds its playing id until its frame.
TEST(SoundEngineDispatch, ACancelledActionHoldsItsPlayingIdUntilItsFrame) {
  BankSetBuilder b;
  b.Event(0x100, {0x11});
  DelayedAction(b, 0x11, kPlay, 0x201, 100.0f);
  const auto engine = MakeTraced(b);
  hv::test::LogCapture log;
  const std::uint32_t id = engine->PostEvent(0x100, 0, nullptr);
  engine->QueueStopPlayingId(id, 0.0f, 4);
  RenderFrames(*engine, 4800);  // the block loop takes what is due before frame 4800
  EXPECT_TRUE(engine->IsPlaying(id));
  EXPECT_TRUE(engine->TakeNotifications().empty());
  // The action is due at frame 4800, which is the first frame of this render. Reaching it removes
  // the cancelled entry, and with that the playing id ends.
  RenderFrames(*engine, 1);
  EXPECT_EQ(Ended(engine->TakeNotifications()), std::vector<std::uint32_t>{id});
  EXPECT_FALSE(engine->IsPlaying(id));
  // With tracing on and a missing target, an action that ran would have left both a trace line and
  // a warning, so an empty log proves that it did not run.
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(SoundEngineTestAccess::DelayedActions(*engine).empty());
}

}  // namespace
