// The demo event dispatcher and the event functors: the event table, the
// timing of "ExecCommand" nodes, camera parameters, the screen functors, the
// scenery hold, sounds, messages, the player's take-over, nested demos, UI
// commands and recorded values. Nodes are built in memory; the game's side
// is a set of hooks that record what reaches them.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "game/cutscenes/demo_player.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

using game::DemoPlayer;
using game::RunningDemo;

// Functor kinds as Functor() stores them in functorCode. Each literal fits in 48 bits, the width
// HashName48 yields, and the first test below compares kFadeIn and kSetFadeColor with names hashed
// at run time.
constexpr std::uint64_t kFadeIn = 0xfa384e14ab0eull;
constexpr std::uint64_t kFadeOut = 0xdcb1edce2762ull;
constexpr std::uint64_t kSetFadeColor = 0x2210363b6ed3ull;
constexpr std::uint64_t kBlur = 0x5200186357d4ull;
constexpr std::uint64_t kGrain = 0x92ee88a8cdddull;
constexpr std::uint64_t kBlurValue1 = 0xc47b4c2312d7ull;
constexpr std::uint64_t kBlurValue2 = 0x80f81ac653dcull;
constexpr std::uint64_t kBandingOn = 0x7985ab60c5d8ull;
constexpr std::uint64_t kHandyOn = 0x36a45bc5da0bull;
constexpr std::uint64_t kHandyLumen = 0x94e41e1ee297ull;
constexpr std::uint64_t kSound = 0x1ca12dc9f6c4ull;
constexpr std::uint64_t kSoundByName = 0x222ada450a7dull;
constexpr std::uint64_t kMessage = 0xcee2edd67199ull;
constexpr std::uint64_t kTake = 0x9fe662692727ull;
constexpr std::uint64_t kRelease = 0x7cbf30bccfc2ull;
constexpr std::uint64_t kSubtitle = 0x4d4d2a467cb6ull;
constexpr std::uint64_t kNested = 0xd4ba82456d41ull;
constexpr std::uint64_t kUiText = 0xecec4d259e21ull;
constexpr std::uint64_t kColorScale = 0x1b110a64f883ull;
constexpr std::uint64_t kAperture = 0x132a74bfdab0ull;
constexpr std::uint64_t kAddExp = 0x9b8d9550e838ull;
// A kind without a handler of its own in the player: its evaluated parameters end up in
// functorValues instead of reaching a hook.
constexpr std::uint64_t kUnknown = 0x123456789abcull;

// Holds a player whose hooks write one line of text each into `game`, so a test can compare both
// what reached the game and in which order. The hooks capture `this`, and the screen pointers aim
// at the fixture's own members, so a test reads the effect of a screen functor directly from those
// members.
class FunctorTest : public testing::Test {
 protected:
  FunctorTest() : player(nullptr) {
    player.hooks.postMessage = [this](std::string_view demo, std::string_view m) {
      game.push_back(fmt::format("{} post {}", demo, m));
    };
    player.hooks.setFadeColor = [this](int r, int g, int b, int a) {
      game.push_back(fmt::format("colour {} {} {} {}", r, g, b, a));
    };
    player.hooks.fadeIn = [this](float s) { game.push_back(fmt::format("fade in {:.2f}", s)); };
    player.hooks.fadeOut = [this](float s) { game.push_back(fmt::format("fade out {:.2f}", s)); };
    player.hooks.showCaption = [this](std::uint32_t id) { game.push_back(fmt::format("caption {:#x}", id)); };
    player.hooks.playSoundId = [this](std::uint32_t id) { game.push_back(fmt::format("sound {:#x}", id)); };
    // Returning true reports that there is a player to place. The hook reads the two fields on
    // each call, so a test can set them after construction, right up to the take-over.
    player.hooks.playerPlacement = [this](glm::vec3& p, float& yaw) {
      p = playerPosition;
      yaw = playerYaw;
      return true;
    };
    // This list is positional. Swapping two float pointers would still compile, but the tests
    // would then look at the wrong variable.
    player.hooks.screen = {&blur, &blurValues[0], &blurValues[1], &grain, &banding, &handyOn, &lumen};
  }

  // Tests keep several of these references at once, such as `a` and `b` in the colour grade test,
  // so adding another demo must not move the earlier records.
  RunningDemo& Demo(const std::string& name = "d", double frame = 0.0) {
    return AddRunningDemo(player, StartedDemo(name, frame));
  }

  // Builds a node to hand straight to RunFunctor, which needs no stream or event list. With the
  // default section 0 to 0 the start equals the end, the form that ProcessEvents runs once; the
  // start also supplies the frame number seen in the log lines.
  DemoEvent& Functor(std::uint64_t kind, std::int32_t start = 0, std::int32_t end = 0) {
    DemoEvent& e = nodes.emplace_back();
    e.type = kEventExecCommand;
    e.functor = true;
    e.functorCode = kind;
    e.sections = {{start, end, false, false}};
    return e;
  }
  // `index` is where the value begins in the pool that matches its type (floats, ints or strings).
  // Callers pass the pool's current size before they push, so the index names the first element
  // about to be added; pushing first would leave it one too high.
  static DemoEventParam& Param(DemoEvent& e, std::uint32_t key, std::uint8_t type, std::size_t index) {
    DemoEventParam& p = e.params.emplace_back();
    p.code = key;
    p.paramType = type;
    p.valueIndex = static_cast<std::uint16_t>(index);
    return p;
  }
  // An interpolated value takes two neighbouring floats, start then end. On an empty node, a = 100
  // and b = 4 give floats {100, 4} with valueIndex 0; without `b` there is one float and the value
  // is held.
  static void Float(DemoEvent& e, std::uint32_t key, float a, std::optional<float> b = std::nullopt) {
    DemoEventParam& p = Param(e, key, kParamFloat, e.floats.size());
    e.floats.push_back(a);
    if (b) {
      p.interpolated = true;
      e.floats.push_back(*b);
    }
  }
  // Booleans share the integer pool and differ only in `type`. rawIntCount is kept equal to the
  // pool's size after each push.
  static void Int(DemoEvent& e, std::uint32_t key, std::int32_t v, std::uint8_t type = kParamInt) {
    Param(e, key, type, e.ints.size());
    e.ints.push_back(v);
    e.rawIntCount = static_cast<std::uint32_t>(e.ints.size());
  }
  static void Code(DemoEvent& e, std::uint32_t key, std::uint64_t v) {
    Param(e, key, kParamCode, e.strings.size());
    e.strings.push_back(v);
  }
  // Pushes four floats per end whatever `type` says, so the end value starts four places after the
  // start value. A kParamVec3 node built here therefore still has components = 4, which the
  // recorded functor test relies on.
  static void Vector(DemoEvent& e, std::uint32_t key, glm::vec4 a, std::optional<glm::vec4> b = std::nullopt,
                     std::uint8_t type = kParamVec4) {
    DemoEventParam& p = Param(e, key, type, e.floats.size());
    p.components = 4;
    for (int i = 0; i < 4; ++i) e.floats.push_back(a[i]);
    if (b) {
      p.interpolated = true;
      for (int i = 0; i < 4; ++i) e.floats.push_back((*b)[i]);
    }
  }

  DemoPlayer player;
  // A deque, because Functor() hands out references and tests add further nodes while holding
  // them. Growing a deque at its end leaves references to its elements valid; a vector could move
  // them.
  std::deque<DemoEvent> nodes;
  std::vector<std::string> game;
  glm::vec3 playerPosition{0.0f};
  float playerYaw = 0.0f;
  bool blur = false;
  float blurValues[2] = {0.85f, 2.5f};
  float grain = 1.0f;
  bool banding = false;
  bool handyOn = false;
  float lumen = 1.0f;
};

// A change to HashName48 shows up here as a direct mismatch. The other tests mix literal kinds
// with keys hashed from names, where the same change would be harder to trace.
TEST_F(FunctorTest, KindsHashedAtRunTimeEqualTheConstants) {
  EXPECT_EQ(HashName48("FxEffectCreateEventFunctor"), 0xba70c25c5ca2ull);
  EXPECT_EQ(HashName48("FadeIn"), kFadeIn);
  EXPECT_EQ(HashName48("SetFadeColor"), kSetFadeColor);
}

// ---- Events -----------------------------------------------------------------

DemoEvent Plain(std::uint32_t type, std::uint64_t first = 0) {
  DemoEvent e;
  e.type = type;
  e.sections = {{0, 0, false, false}};
  // Zero means "no string": the pool stays empty, as for the camera events, instead of holding a
  // zero hash.
  if (first != 0) e.strings = {first};
  return e;
}

// The camera's linger and hand-back are the demo camera's tests.
TEST_F(FunctorTest, CameraEventsEnableAndDeleteTheCamera) {
  RunningDemo& d = Demo();
  player.RunEvent(d, Plain(kEventCreateCamera));
  EXPECT_TRUE(d.cameraEnabled);
  // A left-over linger, non-zero so that the last check can see the delete event clear it.
  d.cameraLinger = 0.5;
  player.RunEvent(d, Plain(kEventDeleteCamera));  // no stream: the camera never became active
  EXPECT_FALSE(d.cameraEnabled);
  EXPECT_FALSE(d.cameraActive);
  EXPECT_EQ(d.cameraLinger, 0.0);
}

// A locator event carries only a hash, and the test covers two sources for its name: the player's
// demoNames table and the locator tracks of the demo's stream. A hash that neither can resolve
// adds nothing, and deletion finds its entry through the same hash.
TEST_F(FunctorTest, LocatorsAreNamedAddedAndRemovedByHash) {
  RunningDemo& d = Demo();
  auto stream = std::make_shared<DemoStream>();
  DemoTrack locator;
  locator.kind = kTrackLocatorMove;
  locator.name = "loc_track";
  DemoTrack motion;
  motion.kind = kTrackMotionMove;
  motion.name = "motion_only";
  stream->file.tracks = {motion, locator};
  d.stream = stream;
  player.demoNames[HashName48("named")] = "loc_named";
  player.RunEvent(d, Plain(kEventCreateLocator, HashName48("named")));
  // The bits above the low 48 are set on purpose: they must be ignored when the hash is matched
  // with a track name.
  player.RunEvent(d, Plain(kEventCreateLocator, HashName48("loc_track") | 0xabcd000000000000ull));
  player.RunEvent(d, Plain(kEventCreateLocator, HashName48("motion_only")));  // not a locator track
  player.RunEvent(d, Plain(kEventCreateLocator, HashName48("nothing")));
  EXPECT_EQ(d.locatorNames, (std::set<std::string>{"loc_named", "loc_track"}));
  player.RunEvent(d, Plain(kEventDeleteLocator, HashName48("loc_track")));
  EXPECT_EQ(d.locatorNames, std::set<std::string>{"loc_named"});
}

TEST_F(FunctorTest, StartEndAndUnknownEventsDoNothing) {
  RunningDemo& d = Demo();
  // The last value is no known event type. It has to be passed over just like the three known
  // types that need no action.
  for (std::uint32_t type : {kEventDemoStart, kEventDemoEnd, kEventClipEnd, 0x12345678u})
    player.RunEvent(d, Plain(type, 5));
  EXPECT_FALSE(d.cameraEnabled);
  EXPECT_TRUE(d.locatorNames.empty());
  EXPECT_TRUE(d.rangedFunctors.empty());
  EXPECT_TRUE(game.empty());
}

// ---- Timing of "ExecCommand" -----------------------------------------------

// A player that records the functor calls instead of running them.
class TimingPlayer : public DemoPlayer {
 public:
  TimingPlayer() : DemoPlayer(nullptr) {}
  // Overriding the virtual call cuts the dispatch off just before a functor would act. What
  // remains to test is when a call comes, with which t and with which start flag.
  void RunFunctor(RunningDemo&, const DemoEvent& node, float t, bool start) override {
    calls.push_back(fmt::format("{:#x} t {:.3f}{}", node.functorCode, t, start ? " start" : ""));
  }
  std::vector<std::string> calls;
};

// One node with its section and the exact list of calls expected from it. An empty list means that
// the functor must not run at all.
struct TimingCase {
  const char* name;
  std::int32_t start, end;
  // Goes into the descriptor from bit 16 upwards. With the value 2 the node stays silent during
  // normal play and runs once, at t = 1, when the demo is skipped.
  std::uint16_t flags;
  bool skip;  // skip the demo at frame 5
  std::vector<std::string> calls;
};

// For a ranged node t is (frame - start) / (end - start): with the section 2 to 6, frame 3 gives 1
// / 4 = 0.250 and frame 6 gives 1.000. A section whose start equals its end makes a single call at
// t = 1 with the start flag. The skippable node also gets that single call, although its section 2
// to 3 spans a frame.
TEST(DemoFunctorTiming, ExecCommandNodes) {
  const std::vector<TimingCase> cases = {
      {"once", 2, 2, 0, false, {"0xaaa t 1.000 start"}},
      {"skippable, played", 2, 3, 2, false, {}},
      {"skippable, skipped", 2, 3, 2, true, {"0xaaa t 1.000 start"}},
      // The tick that starts a ranged functor also steps it at its own frame.
      {"ranged", 2, 6, 0, false, {"0xaaa t 0.000 start", "0xaaa t 0.000", "0xaaa t 0.250", "0xaaa t 0.500",
                                   "0xaaa t 0.750", "0xaaa t 1.000"}},
      {"span one", 2, 3, 0, false, {"0xaaa t 0.000 start", "0xaaa t 0.000", "0xaaa t 1.000"}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimingPlayer player;
    DemoEvent node;
    node.type = kEventExecCommand;
    node.functor = true;
    node.functorCode = 0xaaa;
    node.sections = {{c.start, c.end, false, false}};
    node.descriptor = std::uint32_t{c.flags} << 16;
    node.length = 100;
    auto stream = std::make_shared<DemoStream>();
    // Both this limit and frameCount lie above frame 10, where the loop stops, so the calls come
    // from the section alone and not from the demo reaching its end.
    stream->frameLimit = 20;
    stream->orderedEvents = {&node};
    RunningDemo& d = AddRunningDemo(player, StartedDemo("d"));
    d.stream = stream;
    d.frameCount = 20;
    for (int f = 0; f <= 10; ++f) {
      d.frame = f;
      // By now the loop has passed frame 2 without a call from the skippable node. Finish with
      // `true` is what makes it run, so the expected call can only come from the skip.
      if (c.skip && f == 5) {
        player.Finish(d, true);
        break;
      }
      // The order matters. ProcessEvents puts the ranged functor into the list and the update then
      // steps it in the same tick; the other way round, the list would still be empty at frame 2
      // and the step at t 0.000 would be missing.
      player.ProcessEvents(d);
      player.UpdateRangedFunctors(d);
    }
    EXPECT_EQ(player.calls, c.calls);
    // Holds for each case: a functor that reached its end frame has left the list, and the nodes
    // that run once never stay in it.
    EXPECT_TRUE(d.rangedFunctors.empty());
  }
}

// A section from a file may start at the lowest frame: its length does not
// overflow, and the functor steps near its end.
TEST(DemoFunctorTiming, ARangedFunctorFromTheLowestFrameSteps) {
  TimingPlayer player;
  DemoEvent node;
  node.type = kEventExecCommand;
  node.functor = true;
  node.functorCode = 0xaaa;
  node.length = 100;
  RunningDemo& d = AddRunningDemo(player, StartedDemo("d"));
  d.frame = 0;
  // Put straight into the list, without ProcessEvents. The span is 1 - (-2147483648) = 2147483649,
  // one more than 2^31 and too large for 32 signed bits. At frame 0 the elapsed part is
  // 2147483648, so t falls just short of 1 and prints as 1.000.
  d.rangedFunctors.push_back({&node, std::numeric_limits<std::int32_t>::min(), 1});
  player.UpdateRangedFunctors(d);
  EXPECT_EQ(player.calls, std::vector<std::string>{"0xaaa t 1.000"});
  // Frame 0 is still before the end frame 1, so the functor has to stay in the list although its t
  // already prints as 1.000.
  EXPECT_EQ(d.rangedFunctors.size(), 1u);
}

// ---- Camera parameters ------------------------------------------------------

TEST_F(FunctorTest, RelativeCameraParameterMovesFromItsStartValue) {
  RunningDemo& d = Demo();
  const std::uint32_t key = HashName32("aperture");
  d.cameraParams[2] = 2.0f;
  DemoEvent& rel = Functor(kAperture, 0, 10);
  // Flag 8 in the upper half of the descriptor makes the parameter relative: it starts from what
  // the slot holds when the functor starts, not from its own first value. The 100 below is there
  // to show that it is ignored.
  rel.descriptor = 8u << 16;
  Float(rel, key, 100.0f, 4.0f);
  // The call with the start flag remembers the slot's value, 2. Without it the later step would
  // have no start value to move from.
  player.RunFunctor(d, rel, 0.0f, true);
  EXPECT_FLOAT_EQ(d.cameraParams[2], 2.0f);
  d.cameraParams[2] = 50.0f;  // another functor meanwhile
  player.RunFunctor(d, rel, 0.5f, false);
  // Halfway from the remembered 2 to the target 4: 2 + (4 - 2) * 0.5 = 3. Starting from the 50
  // written in between would give 27.
  EXPECT_FLOAT_EQ(d.cameraParams[2], 3.0f);
  EXPECT_EQ(d.cameraParams.flags, 0x2u);

  // Without flag 8 the node uses both of its own values: 10 + (20 - 10) * 0.25 = 12.5. It needs no
  // earlier start call.
  DemoEvent& own = Functor(kAperture, 0, 10);
  Float(own, key, 10.0f, 20.0f);
  player.RunFunctor(d, own, 0.25f, false);
  EXPECT_FLOAT_EQ(d.cameraParams[2], 12.5f);
}

// The flag bit marks that the functor ran, not that a value was found. Code that reads the flags
// may therefore meet a slot that still holds its earlier value.
TEST_F(FunctorTest, CameraParameterWithoutItsValueKeepsTheSlotAndSetsTheBit) {
  RunningDemo& d = Demo();
  d.cameraParams[2] = 7.0f;
  player.RunFunctor(d, Functor(kAperture), 1.0f, true);
  EXPECT_FLOAT_EQ(d.cameraParams[2], 7.0f);
  EXPECT_EQ(d.cameraParams.flags, 0x2u);
}

TEST_F(FunctorTest, AddedExposureCompensationsWriteSixSlots) {
  RunningDemo& d = Demo();
  DemoEvent& e = Functor(kAddExp);
  // The order of the keys is the order of the slots, 13 to 18. Each parameter gets a different
  // value, 1 to 6, so two keys in the wrong order would fail the comparison.
  const std::uint32_t keys[] = {HashName32("addExpComp0"), HashName32("addExpComp1"), HashName32("addExpComp2"),
                                0x0a82d753, 0x2d2ae594, 0x7012bef6};
  for (int i = 0; i < 6; ++i) Float(e, keys[i], 1.0f + static_cast<float>(i));
  player.RunFunctor(d, e, 1.0f, true);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(d.cameraParams[13 + i], 1.0f + static_cast<float>(i)) << i;
  // All six slots share one bit. Since slot 2 sets 0x2 and slots 13 to 18 set 0x2000, the bit
  // cannot be worked out as slot minus one.
  EXPECT_EQ(d.cameraParams.flags, 0x2000u);
}

// ---- Screen functors -------------------------------------------------------

TEST_F(FunctorTest, FadeColourChannelsAreClampedAndNaNIsZero) {
  RunningDemo& d = Demo();
  DemoEvent& e = Functor(kSetFadeColor);
  // A channel is scaled by 255 and rounded after clamping: -0.5 becomes 0, 0.5 gives 127.5 and so
  // 128, and 1.5 stops at 255. In the second node 0.2 gives 51.
  Vector(e, HashName32("color"), {-0.5f, 0.5f, 1.5f, 1.0f});
  player.RunFunctor(d, e, 1.0f, true);
  DemoEvent& n = Functor(kSetFadeColor);
  Vector(n, HashName32("color"), {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 0.2f});
  player.RunFunctor(d, n, 1.0f, true);
  EXPECT_EQ(game, (std::vector<std::string>{"colour 0 128 255 255", "colour 0 0 255 51"}));
}

// Reaches the colour through the stream's events at frame 50 instead of a direct RunFunctor call.
// Converting a NaN to an integer is undefined in C++, so it has to become 0 before the conversion
// on this path too.
TEST_F(FunctorTest, SkippingToTheEndMapsANaNFadeComponentToZero) {
  RunningDemo& d = Demo();
  DemoEvent& n = Functor(kSetFadeColor, 50, 50);
  Vector(n, HashName32("color"), {0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f});
  auto stream = std::make_shared<DemoStream>();
  stream->orderedEvents = {&n};
  d.stream = stream;
  ASSERT_TRUE(player.SkipToEnd("d", 0.5f));
  // Only the first entry is compared, since skipping to the end may go on to call other hooks.
  EXPECT_EQ(game.front(), "colour 128 0 255 255");
}

TEST_F(FunctorTest, FadesActAtTheirStartAndLog) {
  RunningDemo& d = Demo();
  DemoEvent& in = Functor(kFadeIn, 12, 12);
  Float(in, HashName32("fadeTime"), 0.5f);
  LogCapture log;
  player.RunFunctor(d, in, 1.0f, true);
  // A later step without the start flag must not fade again; `game` holds a single "fade in".
  player.RunFunctor(d, in, 1.0f, false);
  // This node has no fadeTime parameter, which gives the default of one second.
  player.RunFunctor(d, Functor(kFadeOut, 30, 30), 1.0f, true);
  EXPECT_EQ(game, (std::vector<std::string>{"fade in 0.50", "fade out 1.00"}));
  EXPECT_TRUE(log.Contains("demo: d fade in 0.50 s at frame 12"));
  EXPECT_TRUE(log.Contains("demo: d fade out 1.00 s at frame 30"));
}

TEST_F(FunctorTest, GrainBlurBandingAndHandyLight) {
  RunningDemo& d = Demo();
  LogCapture log;
  DemoEvent& g = Functor(kGrain);
  Float(g, 0x88a8cddd, 3.0f);
  player.RunFunctor(d, g, 1.0f, true);
  EXPECT_EQ(grain, 1.0f);
  DemoEvent& g2 = Functor(kGrain);
  // Interpolates to -1 + (0.5 - (-1)) * 0.5 = -0.25, which is then clamped to 0. The clamp has to
  // come after the interpolation, because the result can leave the range even when one end lies
  // inside it.
  Float(g2, 0x88a8cddd, -1.0f, 0.5f);
  player.RunFunctor(d, g2, 0.5f, false);
  EXPECT_EQ(grain, 0.0f);

  // Blur takes its state from the "enable" parameter, whereas the banding and handy light kinds
  // further down switch on without any parameter.
  DemoEvent& b = Functor(kBlur);
  Int(b, HashName32("enable"), 1, kParamBool);
  player.RunFunctor(d, b, 1.0f, true);
  EXPECT_TRUE(blur);
  player.RunFunctor(d, Functor(kBandingOn, 4, 4), 1.0f, true);
  EXPECT_TRUE(banding);

  DemoEvent& l = Functor(kHandyLumen, 6, 6);
  // An integer placed first, to show that the search goes by type: it is passed over and the float
  // after it is used.
  Int(l, 0x1111, 5);
  Float(l, 0x2222, 250.0f);  // any key: the first float parameter
  // Setting the lumen does not switch the light on, so the log still says "off". The node at frame
  // 7 changes nothing, yet it logs the current state as well.
  player.RunFunctor(d, l, 1.0f, true);
  EXPECT_EQ(lumen, 250.0f);
  player.RunFunctor(d, Functor(kHandyLumen, 7, 7), 1.0f, true);  // no float: nothing changes
  EXPECT_EQ(lumen, 250.0f);
  player.RunFunctor(d, Functor(kHandyOn, 8, 8), 1.0f, true);
  EXPECT_TRUE(handyOn);
  EXPECT_TRUE(log.Contains("demo: d full screen blur on"));
  EXPECT_TRUE(log.Contains("demo: d colour banding canceller on at frame 4"));
  EXPECT_TRUE(log.Contains("demo: d handy light off (lumen 250) at frame 6"));
  EXPECT_TRUE(log.Contains("demo: d handy light off (lumen 250) at frame 7"));
  EXPECT_TRUE(log.Contains("demo: d handy light on (lumen 250) at frame 8"));
}

// A NaN screen parameter from a damaged cutscene keeps the current value,
// whether the parameter holds it or interpolates to it.
TEST_F(FunctorTest, ANaNScreenParameterKeepsTheCurrentValue) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  RunningDemo& d = Demo();
  // Moved off its initial 1.0 to a value inside the range, so that a NaN turned into either limit,
  // 0 or 1, would be noticed.
  grain = 0.25f;
  struct Case {
    std::uint64_t kind;
    std::uint32_t key;
    float* target;
  };
  for (const Case c : {Case{kGrain, 0x88a8cddd, &grain}, Case{kBlurValue1, 0x6e577f36, &blurValues[0]},
                       Case{kBlurValue2, 0x7eb7d23a, &blurValues[1]}, Case{kHandyLumen, 0x2222, &lumen}}) {
    const float before = *c.target;
    DemoEvent& held = Functor(c.kind);
    Float(held, c.key, kNaN);
    player.RunFunctor(d, held, 1.0f, true);
    // A NaN never compares equal, not even to itself, so this check also fails if the NaN was
    // stored.
    EXPECT_EQ(*c.target, before) << std::hex << c.kind;
    DemoEvent& ranged = Functor(c.kind);
    // The first value is a valid number, but 0.5 + (NaN - 0.5) * 0.5 is NaN again. The check
    // therefore has to look at the interpolated result and not just at the first float.
    Float(ranged, c.key, 0.5f, kNaN);
    player.RunFunctor(d, ranged, 0.5f, true);
    EXPECT_EQ(*c.target, before) << std::hex << c.kind;
  }
}

// A demo with a hold frame suppresses the kinds that the player or the scenery would notice:
// sounds, messages, fades, blur, the handy light, subtitles and UI text. Camera parameters, grain
// and the colour scale still act.
TEST_F(FunctorTest, AHeldDemoKeepsItsSceneryFunctorsSilent) {
  RunningDemo& d = Demo();
  d.holdFrame = 10.0;
  DemoEvent& sound = Functor(kSound);
  Int(sound, 0xe715467f, 0x1234);
  DemoEvent& message = Functor(kMessage);
  Code(message, HashName32("message"), HashName48("OpenDoor20"));
  DemoEvent& colour = Functor(kSetFadeColor);
  Vector(colour, HashName32("color"), {1.0f, 1.0f, 1.0f, 1.0f});
  DemoEvent& blurOn = Functor(kBlur);
  Int(blurOn, HashName32("enable"), 1, kParamBool);
  DemoEvent& subtitle = Functor(kSubtitle);
  Code(subtitle, 0xb03cd7c0, 0x55);
  for (DemoEvent* e : {&sound, &message, &colour, &blurOn, &subtitle, &Functor(kFadeIn), &Functor(kHandyOn),
                       &Functor(kUiText)})
    player.RunFunctor(d, *e, 1.0f, true);
  EXPECT_TRUE(game.empty());
  EXPECT_FALSE(blur);
  EXPECT_FALSE(handyOn);
  EXPECT_TRUE(player.uiCommands.empty());
  // The others still act.
  DemoEvent& aperture = Functor(kAperture);
  Float(aperture, HashName32("aperture"), 9.0f);
  player.RunFunctor(d, aperture, 1.0f, true);
  EXPECT_FLOAT_EQ(d.cameraParams[2], 9.0f);
  DemoEvent& g = Functor(kGrain);
  Float(g, 0x88a8cddd, 0.25f);
  player.RunFunctor(d, g, 1.0f, true);
  EXPECT_EQ(grain, 0.25f);
  // The node has no colour parameter, yet it marks the grade as set.
  player.RunFunctor(d, Functor(kColorScale), 1.0f, true);
  EXPECT_TRUE(d.colorGradeSet);
}

// ---- Sounds, messages, subtitles -------------------------------------------

TEST_F(FunctorTest, SoundsSkipEmptyIdsAndLogTheirLength) {
  RunningDemo& d = Demo();
  LogCapture log;
  // Either id counts as "no sound": the hook must not be called for it.
  for (std::uint32_t id : {0u, 0x811c9dc5u}) {
    DemoEvent& e = Functor(kSound);
    Int(e, 0xe715467f, static_cast<std::int32_t>(id));
    player.RunFunctor(d, e, 1.0f, true);
  }
  EXPECT_TRUE(game.empty());
  DemoEvent& a = Functor(kSound, 14, 14);
  Int(a, 0xe715467f, 0xabc);
  // The length shows up in the log line only when the node has one. The second sound leaves it
  // unset, and its line must end without the bracket.
  a.length = 40;
  player.RunFunctor(d, a, 1.0f, true);
  DemoEvent& b = Functor(kSoundByName, 15, 15);
  Int(b, HashName32("eventName"), 0xdef);
  player.RunFunctor(d, b, 1.0f, true);
  EXPECT_EQ(game, (std::vector<std::string>{"sound 0xabc", "sound 0xdef"}));
  EXPECT_TRUE(log.Contains("demo: d sound 0xabc at frame 14 (length 40)"));
  EXPECT_TRUE(log.Contains("demo: d sound 0xdef at frame 15") && !log.Contains("0xdef at frame 15 ("));
}

// The first six names belong to the player itself, so a node that carries one of them posts
// nothing. "FinishMotion" does go out, and finishMotionPosted then stops Finish from sending it a
// second time.
TEST_F(FunctorTest, MessagesSkipThePlayersOwnAndFinishMotionIsPostedOnce) {
  RunningDemo& d = Demo();
  for (const char* name : {"Play", "PlayEnd", "Finish", "Interrupt", "Skip", "Start", "FinishMotion"}) {
    DemoEvent& e = Functor(kMessage);
    Code(e, HashName32("message"), HashName48(name));
    player.RunFunctor(d, e, 1.0f, true);
  }
  EXPECT_EQ(game, std::vector<std::string>{"d post FinishMotion"});
  EXPECT_TRUE(d.finishMotionPosted);
  player.Finish(d, false);
  EXPECT_EQ(std::count(game.begin(), game.end(), "d post FinishMotion"), 1);
}

TEST_F(FunctorTest, SubtitlesShowTheLowWordOfTheirId) {
  RunningDemo& d = Demo();
  DemoEvent& e = Functor(kSubtitle, 3, 3);
  // The id is stored in 64 bits and the hook takes 32: 0x123489abcdef is cut to 0x89abcdef.
  Code(e, 0xb03cd7c0, 0x1234'89abcdefull);
  LogCapture log;
  player.RunFunctor(d, e, 1.0f, true);
  EXPECT_EQ(game, std::vector<std::string>{"caption 0x89abcdef"});
  EXPECT_TRUE(log.Contains("demo: d subtitle 0x89abcdef at frame 3"));
}

// ---- The player -------------------------------------------------------------

TEST_F(FunctorTest, TakeOverNeedsAPlayerCharacterAndHappensOnce) {
  RunningDemo& none = Demo("none");
  // This demo names no player character, so there is nobody to take and the functor leaves
  // holdsPlayer false.
  player.RunFunctor(none, Functor(kTake), 1.0f, true);
  EXPECT_FALSE(none.holdsPlayer);

  RunningDemo& d = Demo("d", 12.0);
  d.playerCharacterId = "pc";
  d.placement.position = {1.0f, 0.0f, 0.0f};
  d.placement.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  playerPosition = {1.0f, 0.0f, 2.0f};
  playerYaw = glm::radians(-170.0f);
  LogCapture log;
  player.RunFunctor(d, Functor(kTake), 1.0f, true);
  EXPECT_TRUE(d.holdsPlayer);
  // The player stands 2 m along world +Z: along the demo's -X. The yaw
  // -170 - 90 wraps to 100 degrees. Without a stream there is no pose.
  EXPECT_EQ(log.LinesStartingWith("demo: d takes the player").size(), 1u);
  // The text stops before z, which is close to zero after the rotation and could print with either
  // sign.
  EXPECT_TRUE(log.Contains("demo: d takes the player (pc) at frame 12.0: feet in demo space (-2.0000 0.0000 "))
      << log.Text();
  EXPECT_TRUE(log.Contains(") zelk yaw 100.00, jump to the root -1.0000 m")) << log.Text();
  player.RunFunctor(d, Functor(kTake), 1.0f, true);
  EXPECT_EQ(log.LinesStartingWith("demo: d takes the player").size(), 1u);

  player.RunFunctor(d, Functor(kRelease), 1.0f, true);
  EXPECT_TRUE(d.playerReleased);
  // Cleared by hand, so that playerReleased alone is left to refuse the next take-over. Once
  // released, the player is not taken again by the same demo.
  d.holdsPlayer = false;
  player.RunFunctor(d, Functor(kTake), 1.0f, true);
  EXPECT_FALSE(d.holdsPlayer);
}

// ---- Nested demos and UI commands -------------------------------------------

TEST_F(FunctorTest, NestedDemosAreQueuedWithTheirParentAndOffset) {
  IndexBareDemo(player, "child");
  IndexBareDemo(player, "other");
  RunningDemo& d = Demo();
  DemoEvent& e = Functor(kNested, 40, 40);
  // The upper 16 bits are noise that the lookup must drop before it compares with the hash of
  // "child".
  Code(e, 0xab55d7a3, HashName48("child") | 0xffff000000000000ull);
  DemoEvent& unknown = Functor(kNested, 41, 41);
  Code(unknown, 0xab55d7a3, 0x42);
  LogCapture log;
  player.RunFunctor(d, e, 1.0f, true);
  player.RunFunctor(d, unknown, 1.0f, true);
  // The functor only queues the child. The parent's name and the node's start frame, 40, travel
  // with the entry as its offset; the unknown hash adds no entry and leaves a warning.
  ASSERT_EQ(player.queuedPlays.size(), 1u);
  EXPECT_EQ(player.queuedPlays[0].name, "child");
  EXPECT_EQ(player.queuedPlays[0].parentName, "d");
  EXPECT_EQ(player.queuedPlays[0].parentFrameOffset, 40.0);
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"demo: d plays unknown demo 0x42 at frame 41"});
}

TEST_F(FunctorTest, UiCommandsKeepTheNewest256AndLogTheirFile) {
  RunningDemo& d = Demo();
  d.info = std::make_shared<game::DemoInfo>();
  d.info->fileParams["ui_file"] = "/Assets/ui/graph.uig";
  LogCapture log;
  // One command more than the list keeps. The oldest, with text id 0, drops out, which leaves the
  // ids 1 to 256.
  for (int i = 0; i < 257; ++i) {
    DemoEvent& e = Functor(kUiText, i, i);
    // The file code is the hash of a key in the demo's fileParams and is replaced by the path
    // stored there. The first command uses a hash without an entry, so its log line shows the
    // number itself.
    Code(e, 0xebd4ebe2, i == 0 ? 0x77 : HashName48("ui_file"));
    Code(e, 0xe5b44417, static_cast<std::uint64_t>(i));
    player.RunFunctor(d, e, 1.0f, true);
  }
  ASSERT_EQ(player.uiCommands.size(), 256u);
  EXPECT_EQ(player.uiCommands.front().textId, 1u);
  EXPECT_EQ(player.uiCommands.back().textId, 256u);
  EXPECT_EQ(player.uiCommands.back().filePath, "/Assets/ui/graph.uig");
  EXPECT_TRUE(log.Contains("demo: d UI text at frame 0 graph 0x0 file 0x77 text 0x0"));
  EXPECT_TRUE(log.Contains("demo: d UI text at frame 5 graph 0x0 file /Assets/ui/graph.uig text 0x5"));
}

// ---- Recorded functors -------------------------------------------------------

TEST_F(FunctorTest, UnknownKindsAreRecordedAndLoggedOncePerDemo) {
  RunningDemo& d = Demo();
  DemoEvent& e = Functor(kUnknown, 9, 19);
  Int(e, 0x1, 3);
  Int(e, 0x2, 1, kParamBool);
  Float(e, 0x3, 0.0f, 10.0f);
  Code(e, 0x4, 0x999);
  Vector(e, 0x5, {1, 2, 3, 4}, glm::vec4(3, 4, 5, 6), kParamVec3);
  LogCapture log;
  player.RunFunctor(d, e, 0.5f, true);
  player.RunFunctor(d, e, 0.25f, false);
  player.RunFunctor(d, e, 0.5f, true);
  // Values follow the order of the parameters: 3, then 1 for the bool, then 0 to 10 at t 0.5 gives
  // 5. The code parameter adds nothing. The vector adds four values, (1 + 3) / 2 = 2 up to (4 + 6)
  // / 2 = 5, because its component count is 4 in spite of its type. Seven values after three calls
  // show that each call replaces the record instead of adding to it.
  EXPECT_EQ(d.functorValues[kUnknown], (std::vector<float>{3, 1, 5, 2, 3, 4, 5}));
  EXPECT_EQ(log.LinesStartingWith("demo: d functor 0x123456789abc at frame 9 (5 params) recorded").size(), 1u);
}

// A demo counts once it has a grade or a recorded functor. Demo "c" is the newest but has neither,
// so the search passes over it.
TEST_F(FunctorTest, TheColourGradeComesFromTheNewestUnfinishedDemo) {
  EXPECT_EQ(player.ColorGradeDemo(), nullptr);
  RunningDemo& a = Demo("a");
  RunningDemo& b = Demo("b");
  Demo("c");  // neither grade nor values
  DemoEvent& scale = Functor(kColorScale);
  Vector(scale, HashName32("colorScale"), {0.5f, 0.5f, 0.5f, 1.0f});
  player.RunFunctor(a, scale, 1.0f, true);
  EXPECT_EQ(player.ColorGradeDemo(), &a);
  EXPECT_EQ(a.colorScale, glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
  // This node has no parameters, so it records no numbers; having run is enough to put "b" ahead
  // of "a".
  player.RunFunctor(b, Functor(kUnknown), 1.0f, true);
  EXPECT_EQ(player.ColorGradeDemo(), &b);
  b.finished = true;
  EXPECT_EQ(player.ColorGradeDemo(), &a);
}

// The defaults are taken over when a demo starts playing and fill slots 1 to 3. A demo that is
// already running keeps what it has, so changing them in the middle of a cutscene does not alter
// its camera.
TEST_F(FunctorTest, CameraParameterDefaultsReachOnlyLaterDemos) {
  IndexBareDemo(player, "late");
  RunningDemo& early = Demo("early");
  player.SetCameraParamDefaults(2.0f, 16.0f, 0.01f);
  ASSERT_TRUE(player.Play("late"));
  const RunningDemo& late = *player.FindRecord("late");
  EXPECT_FLOAT_EQ(late.cameraParams[1], 2.0f);
  EXPECT_FLOAT_EQ(late.cameraParams[2], 16.0f);
  EXPECT_FLOAT_EQ(late.cameraParams[3], 0.01f);
  EXPECT_FLOAT_EQ(early.cameraParams[2], game::DemoCameraParams{}[2]);
}

}  // namespace
}  // namespace hv::test
