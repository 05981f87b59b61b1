// Playing demos: the stream wait, lead-in and tick clock, the messages of a
// demo's ends, Play's rules, loops, the audio clock over a real sound system
// rendered offline, parent follow, the order of due events, scenery holds
// and skipping to the end. Streams are built in memory; the dispatchers are
// watched through a player that records what reaches them.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio/sound/sound_system.h"
#include "core/name_hash.h"
#include "display/scoped_env.h"
#include "formats/demo/demo_stream.h"
#include "game/audio_interface/game_audio.h"
#include "game/cutscenes/demo_player.h"
#include "support/audio/package_writer.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::test {
namespace {

using game::DemoPlayer;
using game::kDemoFrameRate;
using game::RunningDemo;

constexpr float kTick = 1.0f / 60.0f;
// One tick of demo time in frames, as Update computes it.
const double kTickFrames = static_cast<double>(kTick) * kDemoFrameRate;

constexpr std::uint64_t kOtherKind = 0x111111111111ull;
constexpr std::uint64_t kEffectKind = 0xba70c25c5ca2ull;  // "FxEffectCreateEventFunctor"
constexpr std::uint64_t kFirstKind = 0x62b47a5b81ecull;
constexpr std::uint64_t kSetFadeColor = 0x2210363b6ed3ull;
constexpr std::uint64_t kFadeOut = 0xdcb1edce2762ull;

// A player whose dispatchers write what reaches them into `trail`, next to
// the posted messages; subtitle functors also run as the player runs them.
class WatchedPlayer : public DemoPlayer {
 public:
  WatchedPlayer() : DemoPlayer(nullptr) {}
  static constexpr std::uint64_t kSubtitleKind = 0x4d4d2a467cb6ull;
  void RunEvent(RunningDemo& demo, const DemoEvent& node) override {
    trail.push_back(fmt::format("event {:#x} at {}", node.functor ? node.functorCode : node.type,
                                game::EventStartFrame(node)));
    if (node.functor && node.functorCode == kSubtitleKind) {
      DemoPlayer::RunEvent(demo, node);
      return;
    }
    // A functor that starts another demo while the dispatch runs.
    if (node.functor && node.functorCode == kStartsOther) Play("other");
    demo.locatorNames.insert("touched after the dispatch");
  }
  static constexpr std::uint64_t kStartsOther = 0x444444444444ull;
  void RunFunctor(RunningDemo& demo, const DemoEvent& node, float t, bool start) override {
    trail.push_back(fmt::format("functor {:#x} t {:.2f}{}", node.functorCode, t, start ? " start" : ""));
    if (node.functorCode == kSubtitleKind) DemoPlayer::RunFunctor(demo, node, t, start);
  }
  std::vector<std::string> trail;
};

// A sound front end over a real sound system, which the tests render offline
// to move the audio output's count.
class OfflineAudio : public game::GameAudio {
 public:
  game::PlayingId PostEvent(std::string_view, game::GameObject) override { return 0; }
  game::PlayingId PostEventId(std::uint32_t, game::GameObject) override { return 0; }
  bool IsEventPlaying(std::string_view) override { return false; }
  bool IsPlaying(game::PlayingId) override { return false; }
  void SetListener(const game::Vec3&, const game::Vec3&, const game::Vec3&) override {}
  void Update(double) override {}
  game::PlayingId PlayWav(std::vector<std::uint8_t> bytes, game::GameObject) override {
    played.push_back(bytes.size());
    return 9;
  }
  void SeekPlaying(game::PlayingId id, float seconds) override { seeks.push_back({id, seconds}); }
  void StopPlaying(game::PlayingId id, float fade) override { stops.push_back({id, fade}); }
  std::optional<std::uint64_t> OutputFramesPlayed() override {
    if (sound == nullptr) return std::nullopt;
    return sound->FramesPlayed();
  }
  // Renders `frames` sample frames of the output.
  void Render(std::uint32_t frames) {
    std::vector<float> out(std::size_t{frames} * 2);
    sound->RenderOffline(out.data(), frames);
  }

  hv::audio::SoundSystem* sound = nullptr;
  std::vector<std::size_t> played;
  std::vector<std::pair<game::PlayingId, float>> seeks;
  std::vector<std::pair<game::PlayingId, float>> stops;
};

class DemoPlaybackTest : public testing::Test {
 protected:
  DemoPlaybackTest() {
    player.hooks.postMessage = [this](std::string_view demo, std::string_view message) {
      player.trail.push_back(fmt::format("{} {}", demo, message));
    };
    player.hooks.markReached = [this](std::string_view key) { reached.emplace_back(key); };
    player.hooks.gameClock = [this] { return clock; };
    player.hooks.lastSaveTime = [this] { return lastSave; };
    player.hooks.gameFrame = [] { return std::uint64_t{77}; };
  }

  // An event node at `frame`: a functor of `kind` ("ExecCommand"), or a
  // plain event of that type when `kind` fits 32 bits and `plain` is set.
  const DemoEvent* Node(std::int32_t frame, std::uint64_t kind, bool plain = false) {
    DemoEvent& e = nodes.emplace_back();
    e.sections = {{frame, frame + 1, false, false}};
    if (plain) {
      e.type = static_cast<std::uint32_t>(kind);
    } else {
      e.type = kEventExecCommand;
      e.functor = true;
      e.functorCode = kind;
    }
    return &e;
  }
  // `node` shows subtitle `id` (its "subtitleId" parameter), and the
  // caption hooks are watched: `caption` is the one on screen,
  // `captionTimes` each time the demo set for it.
  void WatchedSubtitle(DemoEvent& node, std::uint32_t id) {
    DemoEventParam& p = node.params.emplace_back();
    p.code = 0xb03cd7c0;  // "subtitleId"
    p.paramType = kParamCode;
    p.valueIndex = 0;
    node.strings.push_back(id);
    player.hooks.showCaption = [this](std::uint32_t shown) { caption = shown; };
    player.hooks.currentCaption = [this] { return caption; };
    player.hooks.setCaptionTime = [this](float seconds) { captionTimes.push_back(seconds); };
  }
  std::uint32_t caption = 0;
  std::vector<float> captionTimes;
  // A vector parameter of four floats on `node`.
  void VectorParam(const DemoEvent* node, std::string_view name, glm::vec4 v, std::uint8_t type = kParamVec4) {
    DemoEvent& e = const_cast<DemoEvent&>(*node);
    DemoEventParam p;
    p.code = HashName32(name);
    p.paramType = type;
    p.valueIndex = static_cast<std::uint16_t>(e.floats.size());
    p.components = 4;
    e.params.push_back(p);
    for (int i = 0; i < 4; ++i) e.floats.push_back(v[i]);
  }
  // Indexes `name` with a stream of `frames` frames and `events` (in start
  // order, as the loader lists them) and, when not empty, a sound stream.
  void Index(const std::string& name, std::uint32_t frames, std::vector<const DemoEvent*> events = {},
             std::vector<std::uint8_t> sound = {}) {
    auto stream = std::make_shared<DemoStream>();
    stream->frameLimit = frames;
    stream->orderedEvents = std::move(events);
    stream->audio = std::move(sound);
    auto info = std::make_shared<game::DemoInfo>();
    info->demoId = name;
    info->length = static_cast<std::int32_t>(frames);
    info->stream = std::move(stream);
    player.index[name] = std::move(info);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) player.Update(kTick);
  }
  RunningDemo& Demo(std::string_view name) { return *player.FindRecord(name); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const std::string& s : player.trail)
      if (s.rfind("event ", 0) != 0) out.push_back(s);
    return out;
  }

  WatchedPlayer player;
  std::deque<DemoEvent> nodes;
  std::vector<std::string> reached;
  double clock = 100.0;
  double lastSave = -1e9;
};

TEST_F(DemoPlaybackTest, TheStreamWaitTheLeadInAndTheTickClock) {
  Index("d", 300, {Node(0, kOtherKind), Node(1, kEffectKind)});
  LogCapture log;
  ASSERT_TRUE(player.Play("d"));
  for (int i = 1; i <= 5; ++i) {
    player.Update(kTick);
    EXPECT_FALSE(Demo("d").started) << i;
  }
  EXPECT_EQ(player.trail, std::vector<std::string>{"d PlayInit"});
  player.Update(kTick);  // the sixth: the wait of 3/30 s is over
  EXPECT_TRUE(Demo("d").started);
  EXPECT_EQ(player.trail, (std::vector<std::string>{"d PlayInit", "d Play", "d Start", "event 0x111111111111 at 0"}));
  EXPECT_EQ(Demo("d").frame, 0.0);
  player.Update(kTick);  // the lead-in gathers
  EXPECT_EQ(Demo("d").frame, 0.0);
  EXPECT_EQ(player.trail.size(), 4u);
  player.Update(kTick);
  EXPECT_NEAR(Demo("d").frame, 2.0 / 60.0 * kDemoFrameRate, 1e-6);
  EXPECT_EQ(player.trail.back(), "event 0xba70c25c5ca2 at 1");
  const double before = Demo("d").frame;
  player.Update(kTick);
  EXPECT_NEAR(Demo("d").frame - before, kTickFrames, 1e-9);
  EXPECT_NEAR(kTickFrames, 0.999, 1e-3);
  EXPECT_FALSE(log.Contains("save in progress"));
  EXPECT_EQ(reached, std::vector<std::string>{"demo:d"});
}

TEST_F(DemoPlaybackTest, ASaveInProgressAddsOneWaitFrameOnce) {
  Index("d", 300);
  ASSERT_TRUE(player.Play("d"));
  lastSave = clock - 0.1;  // a save 0.1 s old when the wait runs out
  LogCapture log;
  Ticks(6);
  EXPECT_FALSE(Demo("d").started);
  EXPECT_EQ(log.LinesStartingWith("demo: d stream wait +1 frame, save in progress").size(), 1u);
  Ticks(1);
  EXPECT_FALSE(Demo("d").started);  // 7/60 s of the 4/30 s
  Ticks(1);
  EXPECT_TRUE(Demo("d").started);
  EXPECT_EQ(log.LinesStartingWith("demo: d stream wait").size(), 1u);
}

TEST_F(DemoPlaybackTest, TheDemoFinishesAFifteenthOfASecondAfterItsEnd) {
  Index("d", 30);
  ASSERT_TRUE(player.Play("d"));
  LogCapture log;
  int ticks = 0;
  while (!Demo("d").reachedEnd && ticks < 100) {
    player.Update(kTick);
    ++ticks;
  }
  ASSERT_TRUE(Demo("d").reachedEnd);
  EXPECT_EQ(Demo("d").frame, 30.0);
  Ticks(3);
  ASSERT_TRUE(player.IsPlaying("d"));
  Ticks(1);  // 4/60 s = 1/15 s at the end
  EXPECT_FALSE(player.IsPlaying("d"));
  EXPECT_TRUE(player.demos.empty());
  EXPECT_TRUE(log.Contains("demo: d finished at frame 30.0, game frame 77"));
}

TEST_F(DemoPlaybackTest, TheMessagesOfEachEnd) {
  struct Case {
    const char* name;
    int end;  // 0 normal, 1 skip, 2 interrupt
    bool quiet;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"normal", 0, false, {"d PlayInit", "d Play", "d Start", "d FinishMotion", "d Finish", "d PlayEnd"}},
      {"skipped", 1, false,
       {"d PlayInit", "d Play", "d Start", "d Skip", "functor 0x111111111111 t 1.00 start", "d Finish", "d PlayEnd"}},
      {"interrupted", 2, false, {"d PlayInit", "d Play", "d Start", "d Interrupt"}},
      {"quiet", 0, true, {}},
  };
  for (const Case& c : cases) {
    player.trail.clear();
    player.demos.clear();
    Index("d", 20);
    LogCapture log;
    ASSERT_TRUE(player.Play("d", c.quiet)) << c.name;
    Ticks(8);
    if (c.end == 1) {
      DemoEvent& skippable = nodes.emplace_back();
      skippable.functorCode = kOtherKind;
      skippable.length = 1000;  // its until frame
      Demo("d").skippableFunctors.push_back(&skippable);
      player.Skip("d");
      player.Skip("d");  // a demo already skipping is left alone
    } else if (c.end == 2) {
      player.Interrupt();
    }
    Ticks(40);
    EXPECT_TRUE(player.demos.empty()) << c.name;
    EXPECT_EQ(Messages(), c.messages) << c.name;
    if (c.quiet) { EXPECT_TRUE(log.Contains("demo: d message PlayInit at frame 0.0 (quiet: not posted)")); }
    if (c.end == 1) { EXPECT_TRUE(log.Contains("demo: d skip event functor 0x111111111111 (until frame 1000)")); }
    if (c.end == 1) { EXPECT_TRUE(log.Contains(" (skipped), game frame 77")); }
    if (c.end == 2) { EXPECT_TRUE(log.Contains("demo: d interrupted")); }
  }
}

TEST_F(DemoPlaybackTest, PlayRules) {
  Index("d", 300);
  LogCapture log;
  player.SetTransform("d", glm::quat(0.0f, 0.0f, 1.0f, 0.0f), glm::vec3(1, 2, 3));
  player.SetCameraParamDefaults(2.0f, 3.0f, 4.0f);
  const float row[3] = {-5.0f, 7.0f, 0.5f};
  player.hooks.floorRow = [&row] { return row; };
  ASSERT_TRUE(player.Play("d"));
  ASSERT_TRUE(player.Play("d"));
  EXPECT_TRUE(log.Contains("demo: d is already playing, Play ignored"));
  ASSERT_EQ(player.demos.size(), 1u);
  const RunningDemo& d = *player.demos[0];
  EXPECT_EQ(d.placement.position, glm::vec3(1, 2, 3));
  EXPECT_EQ(d.placement.rotation, glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
  EXPECT_TRUE(player.pendingPlacements.empty());
  EXPECT_EQ(d.cameraParams[1], 2.0f);
  EXPECT_EQ(d.cameraParams[2], 3.0f);
  EXPECT_EQ(d.cameraParams[3], 4.0f);
  EXPECT_EQ(d.cameraParams[4], 0.5f);   // compensation
  EXPECT_EQ(d.cameraParams[5], -5.0f);  // min exposure
  EXPECT_EQ(d.cameraParams[6], 7.0f);   // max exposure
  EXPECT_EQ(d.cameraParams[7], 2.0f);   // the defaults of the rest
  EXPECT_EQ(d.frameCount, 300u);
  EXPECT_TRUE(log.Contains("demo: d playing (300 frames, 5.00 s) at (1.000 2.000 3.000) rot (0.000 1.000 0.000 "
                           "0.000), game frame 77"));
  EXPECT_EQ(reached, std::vector<std::string>{"demo:d"});

  EXPECT_FALSE(player.Play("nothing"));
  EXPECT_TRUE(log.Contains("demo: nothing has no DemoData"));
  EXPECT_EQ(player.demos.size(), 1u);

  // A finished demo played again in the same tick gives way to the new one.
  player.demos[0]->finished = true;
  player.demos[0]->frame = 42.0;
  ASSERT_TRUE(player.Play("d"));
  ASSERT_EQ(player.demos.size(), 1u);
  EXPECT_FALSE(player.demos[0]->finished);
  EXPECT_EQ(player.demos[0]->frame, 0.0);
}

TEST_F(DemoPlaybackTest, LoopsWrapAndDispatchTheirEventsAgain) {
  Index("d", 10, {Node(0, kOtherKind)});
  LogCapture log;
  ASSERT_TRUE(player.Play("d"));
  player.SetLoop("d");
  player.SetLoop("d");
  EXPECT_FALSE(Demo("d").looping);
  player.SetLoop("d");
  EXPECT_TRUE(Demo("d").looping);
  EXPECT_EQ(log.LinesStartingWith("demo: d loop "),
            (std::vector<std::string>{"demo: d loop on", "demo: d loop off", "demo: d loop on"}));
  int ticks = 0;
  while (!log.Contains("demo: d loops") && ticks < 40) {
    player.Update(kTick);
    ++ticks;
  }
  ASSERT_TRUE(log.Contains("demo: d loops"));
  const RunningDemo& d = Demo("d");
  EXPECT_FALSE(d.finished);
  EXPECT_LT(d.frame, 1.0);  // wrapped: the frame less the count
  EXPECT_GE(d.frame, 0.0);
  int dispatched = 0;
  for (const std::string& s : player.trail) dispatched += s == "event 0x111111111111 at 0";
  EXPECT_EQ(dispatched, 2);
  Ticks(60);
  EXPECT_TRUE(player.IsPlaying("d"));
}

// The audio clock over a sound system rendered offline.
class DemoAudioClockTest : public DemoPlaybackTest {
 protected:
  void SetUp() override {
    env.Set("SDL_AUDIODRIVER", "dummy");
    vfs.SetOverrides(files);
    for (auto& [path, bytes] : audio::SyntheticSoundFiles()) files->Set(path, bytes);
    ASSERT_TRUE(sound.Init(vfs, false, false));
    audioFront.sound = &sound;
    player.hooks.audio = [this] { return &audioFront; };
  }
  // A demo playing on the audio clock from frame 100.
  RunningDemo& Running() {
    RunningDemo d = StartedDemo("a", 100.0, 100000);
    d.previousFrame = 100.0;
    d.audioClock = true;
    d.audioStartFrame = 100.0;
    d.audioBaseFrames = d.audioLastFrames = sound.FramesPlayed();
    return AddRunningDemo(player, std::move(d));
  }
  // Renders the output up to the sample that plays demo frame `frame`.
  void AudioAt(const RunningDemo& d, double frame) {
    const double samples = (frame - d.audioStartFrame) / kDemoFrameRate * 48000.0;
    const std::uint64_t want = d.audioBaseFrames + static_cast<std::uint64_t>(std::llround(samples));
    ASSERT_GT(want, sound.FramesPlayed());
    audioFront.Render(static_cast<std::uint32_t>(want - sound.FramesPlayed()));
    ASSERT_EQ(sound.FramesPlayed(), want);
  }

  ScopedEnv env;
  std::shared_ptr<FakeOverrides> files = std::make_shared<FakeOverrides>();
  Vfs vfs;
  hv::audio::SoundSystem sound;
  OfflineAudio audioFront;
};

TEST_F(DemoAudioClockTest, FarAheadSnapsButNeverBelowThePreviousFrame) {
  struct Case {
    const char* name;
    double audioAhead;  // frames ahead of the tick clock
    double expected;    // frame after the tick
  };
  const Case cases[] = {{"10 ahead", 10.0, 100.0 + kTickFrames + 10.0}, {"10 behind", -10.0, 100.0}};
  for (const Case& c : cases) {
    player.demos.clear();
    RunningDemo& d = Running();
    if (c.audioAhead < 0) {
      // Behind the demo: the output starts later than the demo's frame 100.
      d.audioStartFrame = 100.0 - 20.0;
    }
    AudioAt(d, 100.0 + kTickFrames + c.audioAhead);
    player.Update(kTick);
    EXPECT_NEAR(d.frame, c.expected, 0.01) << c.name;
    EXPECT_EQ(d.audioError, 0.0) << c.name;
  }
}

TEST_F(DemoAudioClockTest, SmallLeadsAreCorrectedGentlyOrLeftAlone) {
  struct Case {
    const char* name;
    double ahead;
    float rate;
    bool corrected;
  };
  const Case cases[] = {{"3 ahead", 3.0, 1.0f, true}, {"1 ahead", 1.0, 1.0f, false}, {"rate 0.5", 10.0, 0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.demos.clear();
    player.rate = c.rate;
    RunningDemo& d = Running();
    const double tick = kTickFrames * c.rate;
    const double maxStep = tick * 0.05;
    double clockFrame = 100.0;  // where the tick clock alone would be
    bool sawCorrection = false;
    for (int i = 0; i < 120; ++i) {
      clockFrame += tick;
      AudioAt(d, clockFrame + c.ahead);
      const double before = d.frame;
      player.Update(kTick);
      const double correction = d.frame - before - tick;
      EXPECT_GE(correction, -1e-9) << i;
      EXPECT_LE(correction, maxStep + 1e-9) << i;
      if (correction > 1e-9) {
        sawCorrection = true;
        EXPECT_GT(d.audioError + correction, 1.5) << i;  // only past the dead band
      }
    }
    EXPECT_EQ(sawCorrection, c.corrected);
  }
  player.rate = 1.0f;
}

TEST_F(DemoAudioClockTest, AnOutputWhoseCountRestartsRebasesInsteadOfJumping) {
  RunningDemo& d = Running();
  audioFront.Render(48000 * 2);
  AudioAt(d, 100.0 + 2.0 * kDemoFrameRate + 1.0);  // two seconds in
  player.Update(kTick);
  const double before = d.frame;
  // The output opens again: its count starts from 0.
  sound.Shutdown();
  ASSERT_TRUE(sound.Init(vfs, false, false));
  audioFront.Render(800);
  player.Update(kTick);
  EXPECT_NEAR(d.frame - before, kTickFrames, 1e-9);  // the tick's own advance
  EXPECT_EQ(d.audioBaseFrames, 800u);
  EXPECT_EQ(d.audioLastFrames, 800u);
  EXPECT_EQ(d.audioStartFrame, d.frame);
  // From there the audio clock follows the new count.
  const double rebased = d.frame;
  audioFront.Render(800);
  player.Update(kTick);
  EXPECT_NEAR(d.frame, rebased + kTickFrames, 0.01);
  EXPECT_LT(d.frame, 1000.0);
}

// A hitch: the ticks fall behind the audio and the demo's clock jumps to it.
// The caption a subtitle functor of the demo showed jumps with it, so its
// later lines stay with the voice.
TEST_F(DemoAudioClockTest, ADemosCaptionKeepsTheDemosTimeWhenItsClockJumpsToTheAudio) {
  DemoEvent& subtitle = nodes.emplace_back();
  subtitle.sections = {{10, 10, false, false}};
  subtitle.type = kEventExecCommand;
  subtitle.functor = true;
  subtitle.functorCode = WatchedPlayer::kSubtitleKind;
  WatchedSubtitle(subtitle, 0x77);
  RunningDemo& d = Running();
  auto stream = std::make_shared<DemoStream>();
  stream->frameLimit = 100000;
  stream->orderedEvents = {&subtitle};
  d.stream = stream;

  AudioAt(d, 100.0 + kTickFrames);
  player.Update(kTick);
  ASSERT_EQ(caption, 0x77u);
  // The output runs a second ahead of the ticks.
  const double ahead = 100.0 + 2.0 * kTickFrames + kDemoFrameRate;
  AudioAt(d, ahead);
  player.Update(kTick);
  ASSERT_NEAR(d.frame, ahead, 0.01);
  ASSERT_FALSE(captionTimes.empty());
  EXPECT_NEAR(captionTimes.back(), d.seconds - 10.0 / kDemoFrameRate, 1e-4);

  // Another caption took the screen: the demo leaves it alone.
  caption = 0x99;
  captionTimes.clear();
  AudioAt(d, ahead + kTickFrames);
  player.Update(kTick);
  EXPECT_TRUE(captionTimes.empty());
}

TEST_F(DemoPlaybackTest, ALoopingDemoLeavesItsLastPassCaptionAloneUntilTheSubtitleComesAgain) {
  DemoEvent& subtitle = const_cast<DemoEvent&>(*Node(30, WatchedPlayer::kSubtitleKind));
  WatchedSubtitle(subtitle, 0x77);
  Index("d", 60, {&subtitle});
  ASSERT_TRUE(player.Play("d"));
  player.SetLoop("d");

  // The first pass: the caption follows the demo from frame 30 on.
  int ticks = 0;
  while (Demo("d").frame < 50.0 && ticks < 200) {
    player.Update(kTick);
    ++ticks;
  }
  ASSERT_EQ(caption, 0x77u);
  ASSERT_FALSE(captionTimes.empty());
  EXPECT_NEAR(captionTimes.back(), Demo("d").seconds - 30.0 / kDemoFrameRate, 1e-4);

  // Past the wrap the caption, still on screen, is the last pass's: the demo
  // does not drive it before its subtitle shows it again.
  while (Demo("d").frame >= 30.0 && ticks < 200) {
    captionTimes.clear();
    player.Update(kTick);
    ++ticks;
  }
  ASSERT_LT(Demo("d").frame, 30.0);
  while (Demo("d").frame < 30.0 && ticks < 200) {
    EXPECT_TRUE(captionTimes.empty()) << "at frame " << Demo("d").frame;
    captionTimes.clear();
    player.Update(kTick);
    ++ticks;
  }
  // Shown again at frame 30, it follows the new pass.
  ASSERT_FALSE(captionTimes.empty());
  EXPECT_NEAR(captionTimes.back(), Demo("d").seconds - 30.0 / kDemoFrameRate, 1e-4);
}

TEST_F(DemoAudioClockTest, AChildFollowsItsParentAndSeeksItsSound) {
  Index("parent", 5000);
  Index("child", 5000, {}, std::vector<std::uint8_t>(64, 1));
  Index("orphan", 5000, {}, std::vector<std::uint8_t>(64, 1));
  AddRunningDemo(player, StartedDemo("parent", 0.0, 5000));
  player.queuedPlays.push_back({"child", "parent", 120.0});
  player.queuedPlays.push_back({"orphan", "missing", 120.0});
  LogCapture log;
  player.Update(kTick);  // the queued demos start after the loop
  ASSERT_TRUE(player.IsPlaying("child"));
  EXPECT_EQ(Demo("child").parentName, "parent");
  // The child's wait ends in six ticks, the parent then at frame 150.
  Demo("parent").frame = 150.0 - 6 * kTickFrames;
  Ticks(6);
  ASSERT_TRUE(Demo("child").started);
  ASSERT_EQ(audioFront.seeks.size(), 1u);
  EXPECT_EQ(audioFront.seeks[0].first, 9u);
  EXPECT_NEAR(audioFront.seeks[0].second, 30.0 / kDemoFrameRate, 1e-5);
  EXPECT_NEAR(Demo("child").frame, 30.0, 1e-6);
  EXPECT_TRUE(log.Contains("demo: child sound stream playing id 9, clock follows the audio output, from 0.501 s "
                           "(parent parent frame 150.0)"));
  Ticks(5);
  EXPECT_NEAR(Demo("child").frame, Demo("parent").frame - 120.0, 1e-9);
  // Without its parent the orphan keeps its own clock.
  EXPECT_TRUE(log.Contains("demo: orphan sound stream playing id 9, clock follows the audio output"));
  EXPECT_LT(Demo("orphan").frame, 10.0);
}

TEST_F(DemoPlaybackTest, DueEventsRunByFramePriorityThenStreamOrder) {
  const DemoEvent* ranged = Node(0, 0x222222222222ull);
  Index("d", 300,
        {Node(0, kOtherKind), Node(3, kOtherKind), Node(3, kEffectKind), Node(3, 0x7a5b7a5bull, true),
         Node(3, kFirstKind), Node(3, 0x458172c4fcb2ull), Node(3, 0x333333333333ull)});
  ASSERT_TRUE(player.Play("d"));
  Ticks(6);
  RunningDemo& d = Demo("d");
  d.rangedFunctors.push_back({ranged, 0, 3});   // ends at frame 3: runs to its end before the events there
  d.rangedFunctors.push_back({ranged, 0, 50});  // still running
  DemoEvent& dropped = nodes.emplace_back();
  dropped.length = 2;
  d.skippableFunctors.push_back(&dropped);
  Ticks(3);  // the lead-in, then frames 1.998 and 2.997
  EXPECT_TRUE(d.skippableFunctors.empty());  // past its until frame
  EXPECT_EQ(d.rangedFunctors.size(), 2u);
  player.trail.clear();
  Ticks(1);  // frame 3.996
  const std::vector<std::string> expected = {
      "functor 0x222222222222 t 1.00",
      "event 0x62b47a5b81ec at 3",
      "event 0xba70c25c5ca2 at 3",
      "event 0x458172c4fcb2 at 3",
      "event 0x111111111111 at 3",
      "event 0x7a5b7a5b at 3",
      "event 0x333333333333 at 3",
      "functor 0x222222222222 t 0.08",
  };
  EXPECT_EQ(player.trail, expected);
  EXPECT_EQ(d.rangedFunctors.size(), 1u);
  EXPECT_EQ(d.nextEvent, 7u);
}

// Demos started during a pass join it, and the demo whose event started
// them stays valid while the list grows (each is owned on its own).
TEST_F(DemoPlaybackTest, ADemoStartedDuringTheDispatchJoinsThePass) {
  Index("other", 300);
  std::vector<const DemoEvent*> starts;
  for (int i = 0; i < 64; ++i) starts.push_back(Node(0, WatchedPlayer::kStartsOther));
  Index("d", 300, starts);
  ASSERT_TRUE(player.Play("d"));
  Ticks(6);  // the wait ends: every frame-0 event runs, the first one starts "other"
  ASSERT_TRUE(player.IsPlaying("other"));
  ASSERT_EQ(player.demos.size(), 2u);
  EXPECT_TRUE(Demo("d").locatorNames.contains("touched after the dispatch"));
  EXPECT_NEAR(Demo("other").startWait, kTick, 1e-9);  // it waited in the same pass
}

TEST_F(DemoPlaybackTest, AHeldSceneryDemoRunsToItsFrameAndStays) {
  OfflineAudio audio;
  player.hooks.audio = [&audio] { return &audio; };
  Index("s", 3000, {}, std::vector<std::uint8_t>(64, 1));
  LogCapture log;
  ASSERT_TRUE(player.HoldAsScenery("s", 1000.0));
  EXPECT_TRUE(log.Contains("demo: s held as scenery at frame 1000"));
  EXPECT_TRUE(player.IsHeldAsScenery("s"));
  Ticks(6);
  EXPECT_EQ(Demo("s").frame, 0.0);
  EXPECT_EQ(player.HeldSceneryDemo(), nullptr);
  EXPECT_NE(player.HeldSceneryCameraParams(), nullptr);
  std::vector<double> frames;
  for (int i = 0; i < 6; ++i) {
    player.Update(kTick);
    frames.push_back(Demo("s").frame);
  }
  EXPECT_EQ(frames, (std::vector<double>{240, 480, 720, 960, 1000, 1000}));
  EXPECT_EQ(player.HeldSceneryDemo(), &Demo("s"));
  EXPECT_TRUE(audio.played.empty());  // no stream sound for scenery
  EXPECT_TRUE(player.IsPlaying("s"));
}

// A hold at or past the demo's last frame holds it at that frame: the
// scenery stays up rather than ending with the demo.
TEST_F(DemoPlaybackTest, AHoldAtOrPastTheEndHoldsTheLastFrame) {
  for (const double hold : {3000.0, 2999.5, 5000.0}) {
    SCOPED_TRACE(hold);
    player.Interrupt();
    Index("s", 3000);
    ASSERT_TRUE(player.HoldAsScenery("s", hold));
    Ticks(6 + 13 + 30);  // the stream wait, the run up to the end, and well past the end's linger
    ASSERT_TRUE(player.IsPlaying("s"));
    EXPECT_EQ(Demo("s").frame, std::min(hold, 3000.0));
    EXPECT_EQ(player.HeldSceneryDemo(), &Demo("s"));
  }
}

TEST_F(DemoPlaybackTest, SkipToTheEndLeavesTheFadeAsTheDemoWould) {
  std::vector<std::string> fade;
  player.hooks.setFadeColor = [&fade](int r, int g, int b, int a) {
    fade.push_back(fmt::format("colour {} {} {} {}", r, g, b, a));
  };
  player.hooks.fadeOut = [&fade](float s) { fade.push_back(fmt::format("out {:.2f}", s)); };
  player.hooks.fadeIn = [&fade](float s) { fade.push_back(fmt::format("in {:.2f}", s)); };
  const DemoEvent* colour = Node(100, kSetFadeColor);
  VectorParam(colour, "color", glm::vec4(0.5f, 0.25f, 1.5f, 1.0f));
  Index("d", 300, {Node(50, kOtherKind), colour, Node(120, kFadeOut)});
  Index("plain", 300, {Node(50, kOtherKind)});
  ASSERT_TRUE(player.Play("d"));
  ASSERT_TRUE(player.Play("plain"));
  LogCapture log;
  EXPECT_FALSE(player.SkipToEnd("none", 0.5f));
  EXPECT_TRUE(player.SkipToEnd("d", 0.75f));
  EXPECT_EQ(fade, (std::vector<std::string>{"colour 128 64 255 255", "out 0.75"}));
  EXPECT_TRUE(log.Contains("demo: d skipped to its end at frame 0.0 of 300 (fade out, colour of its end)"));
  EXPECT_TRUE(Demo("d").skipping);
  EXPECT_FALSE(player.SkipToEnd("d", 0.75f));  // already skipping
  EXPECT_TRUE(player.SkipToEnd("plain", 0.5f));
  EXPECT_TRUE(log.Contains("demo: plain skipped to its end at frame 0.0 of 300 (fade kept)"));
  EXPECT_EQ(fade.size(), 2u);
  player.Update(kTick);
  EXPECT_TRUE(player.demos.empty());
}

TEST_F(DemoPlaybackTest, QueriesOverTheRunningDemos) {
  EXPECT_EQ(player.DemoDuration("d"), 0.0);
  EXPECT_EQ(player.CurrentFrame("d"), -1.0);
  EXPECT_FALSE(player.AnyPlaying());
  RunningDemo& d = AddRunningDemo(player, StartedDemo("d", 2.0 * kDemoFrameRate, 600));
  EXPECT_DOUBLE_EQ(player.DemoDuration("d"), 2.0);
  EXPECT_DOUBLE_EQ(player.CurrentFrame("d"), 2.0 * kDemoFrameRate);
  EXPECT_TRUE(player.AnyPlaying());
  EXPECT_EQ(player.DemoHoldingPlayer(), nullptr);
  d.holdsPlayer = true;
  EXPECT_EQ(player.DemoHoldingPlayer(), &d);
  d.finished = true;
  EXPECT_DOUBLE_EQ(player.DemoDuration("d"), 2.0);  // finished records still answer
  EXPECT_EQ(player.CurrentFrame("d"), -1.0);
  EXPECT_FALSE(player.IsPlaying("d"));
}

TEST_F(DemoPlaybackTest, KeepingThePlayersMeshesShowsTheBody) {
  RunningDemo& d = AddRunningDemo(player, StartedDemo("d"));
  RunningDemo& done = AddRunningDemo(player, StartedDemo("d"));
  done.finished = true;
  player.KeepPlayerMeshes("d", true);
  EXPECT_TRUE(d.keepPlayerMeshes);
  EXPECT_TRUE(d.bodyVisible);
  EXPECT_TRUE(player.playerPartsLoaded);
  EXPECT_FALSE(done.keepPlayerMeshes);  // finished demos are left alone
  player.KeepPlayerMeshes("d", false);
  EXPECT_FALSE(d.keepPlayerMeshes);
  EXPECT_TRUE(d.bodyVisible);
}

TEST(FunctorParamsTest, FloatsAndVectorsInterpolateBetweenTheirTwoSets) {
  DemoEvent e;
  const auto param = [&e](std::string_view name, std::uint8_t type, std::uint32_t components, bool two,
                          std::vector<float> values) {
    DemoEventParam p;
    p.code = HashName32(name);
    p.paramType = type;
    p.components = components;
    p.interpolated = two;
    p.valueIndex = static_cast<std::uint16_t>(e.floats.size());
    e.params.push_back(p);
    e.floats.insert(e.floats.end(), values.begin(), values.end());
  };
  param("one", kParamFloat, 1, false, {3.0f});
  param("two", kParamFloat, 1, true, {2.0f, 4.0f});
  param("vec", kParamVec3, 3, true, {0, 0, 0, 2, 4, 6});
  const float s = std::sqrt(0.5f);
  param("rot", kParamVec4b, 4, true, {0, 0, 0, 1, 0, s, 0, s});  // identity to 90 degrees about y
  EXPECT_EQ(game::FunctorFloat(e, HashName32("one"), 9.0f, 0.5f), 3.0f);
  EXPECT_EQ(game::FunctorFloat(e, HashName32("two"), 9.0f, 0.5f), 3.0f);
  EXPECT_EQ(game::FunctorFloat(e, HashName32("none"), 9.0f, 0.5f), 9.0f);
  EXPECT_EQ(game::FunctorFloat(e, HashName32("vec"), 9.0f, 0.5f), 9.0f);  // not a float
  const glm::vec4 v = game::FunctorVector(e, HashName32("vec"), glm::vec4(7.0f), 0.5f);
  EXPECT_EQ(v, glm::vec4(1.0f, 2.0f, 3.0f, 7.0f));  // the missing component from the default
  const glm::vec4 q = game::FunctorVector(e, HashName32("rot"), glm::vec4(0.0f), 0.5f);
  const float half = std::sin(0.3926991f);  // 45 degrees: sin and cos of 22.5
  EXPECT_NEAR(q.y, half, 1e-5f);
  EXPECT_NEAR(q.w, std::cos(0.3926991f), 1e-5f);
  EXPECT_EQ(game::FunctorVector(e, HashName32("none"), glm::vec4(5.0f), 0.5f), glm::vec4(5.0f));
}

}  // namespace
}  // namespace hv::test
