// The per-block voice parameters: levels, the 2D balance, 3D panning, the
// pitch step, sends, the trace line and virtual voices.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "audio/media/level_math.h"
#include "mix_rig.h"
#include "support/audio/riff_writer.h"
#include "support/audio/test_media.h"
#include "platform/env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace {

using hv::audio::FastPow10;
using hv::audio::SoundEngineTestAccess;
using hv::audio::Voice;
using hv::test::audio::MixRig;
using hv::test::audio::SilentMedia;
using Matrix = std::array<float, 4>;

constexpr float kHalfPower = 0.70710677f;

float G(float db) { return FastPow10(db * 0.05f); }

// A mono 16-bit PCM media of 48000 frames of zeros with a media loop
// [12000, 24000).
std::shared_ptr<const hv::audio::Media> LoopedPcm() {
  auto image = std::make_shared<std::vector<std::uint8_t>>(hv::test::WriteRiffWave(
      {hv::test::FmtChunk({}), hv::test::DataChunk(std::vector<std::uint8_t>(48000 * 2, 0)),
       hv::test::SmplChunk(1, 12000, 24000 - 1)}));
  const std::uint64_t size = image->size();
  return hv::audio::MakeMedia(1, image, 0, size, nullptr);
}

// A rig whose sound 0x10 (media 1, silent, long) plays through event 0x100.
MixRig SoundRig(std::uint32_t sampleRate = 48000) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, SilentMedia(1, 1u << 20, 0, sampleRate)}};
  return r;
}

TEST(VoiceParams, A2DVoiceWithoutBalance) {
  MixRig r = SoundRig();
  r.b.Bus(hv::test::audio::kMaster).props = {{0, -2.0f}};
  auto& node = r.b.Sound(0x10, 0, 1).node;
  node.props = {{0, -3.0f}, {33, 2.0f}, {23, -1.0f}};
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);
  const Voice& v = r.VoiceAt(0);
  EXPECT_EQ(v.pairMatrix, (Matrix{1, 0, 0, 1}));
  EXPECT_EQ(v.frontPairMatrix, v.pairMatrix);
  // The cone's 0 dB counts as a fast gain too.
  EXPECT_FLOAT_EQ(v.voiceGain, G(-3.0f - 2.0f) * G(2.0f) * G(-1.0f) * G(0.0f));
}

TEST(VoiceParams, TheBalanceOfA2DPanner) {
  struct Case {
    float balance;
    Matrix matrix;
  };
  for (const Case c : {Case{50.0f, {0.5f, 0, 0, 1}}, Case{-100.0f, {1, 0, 0, 0}}, Case{0.0f, {1, 0, 0, 1}},
                       Case{300.0f, {0, 0, 0, 1}}}) {
    MixRig r = SoundRig();
    auto& node = r.b.Sound(0x10, 0, 1).node;
    node.positioning.overrideParent = true;
    node.positioning.has2D = true;
    node.positioning.pannerEnabled = true;
    node.props = {{11, c.balance}};
    r.Build();
    r.engine->PostEvent(0x100, 0, nullptr);
    r.Render(256);
    EXPECT_EQ(r.VoiceAt(0).pairMatrix, c.matrix) << c.balance;
  }
}

// A 3D spatialised mono voice on game object 5 at `position`; the listener
// stands at the origin facing +z.
MixRig Spatial(const hv::audio::Vec3& position) {
  MixRig r = SoundRig();
  hv::test::audio::MakeSpatial(r.b.Sound(0x10, 0, 1).node);
  r.Build();
  r.engine->QueueSetPosition(5, position, {0.0f, 0.0f, 1.0f});
  r.engine->PostEvent(0x100, 5, nullptr);
  r.Render(256);
  return r;
}

TEST(VoiceParams, AMonoVoiceStraightAheadSpreadsOverTheFrontPair) {
  MixRig r = Spatial({0.0f, 0.0f, 5.0f});
  const Voice& v = r.VoiceAt(0);
  EXPECT_NEAR(v.speakerRows[0][0], kHalfPower, 1e-6f);
  EXPECT_NEAR(v.speakerRows[0][1], kHalfPower, 1e-6f);
  for (int s = 2; s < 7; ++s) EXPECT_EQ(v.speakerRows[0][s], 0.0f) << s;
  for (const float m : v.pairMatrix) EXPECT_NEAR(m, 0.5f, 1e-6f);
  EXPECT_TRUE(v.hasRelativePosition);
  EXPECT_EQ(v.relativePosition, (hv::audio::Vec3{0.0f, 0.0f, 5.0f}));
}

TEST(VoiceParams, AVoiceAtTheListenerPansAheadAndIsNoObject) {
  MixRig r = Spatial({0.0f, 0.0f, 0.00005f});
  const Voice& v = r.VoiceAt(0);
  EXPECT_NEAR(v.speakerRows[0][0], kHalfPower, 1e-6f);
  EXPECT_NEAR(v.speakerRows[0][1], kHalfPower, 1e-6f);
  EXPECT_FALSE(v.hasRelativePosition);
}

// Side vector -x: a source at -x lies on the listener's right.
TEST(VoiceParams, ASourceOnTheSideVectorPansRight) {
  MixRig r = Spatial({-5.0f, 0.0f, 5.0f});
  const Voice& v = r.VoiceAt(0);
  EXPECT_GT(v.speakerRows[0][1], v.speakerRows[0][0]);
  EXPECT_GT(v.pairMatrix[2], v.pairMatrix[0]);
}

TEST(VoiceParams, PitchStepFromCentsAndMediaRate) {
  struct Case {
    std::uint32_t rate;
    float cents;
    std::uint32_t step;
  };
  for (const Case c : {Case{24000, 1200.0f, 65536}, Case{48000, 0.0f, 65536}, Case{48000, 3000.0f, 262144},
                       Case{48000, -3000.0f, 16384}, Case{44100, 0.0f, 60211},
                       Case{48000, std::numeric_limits<float>::quiet_NaN(), 65536}}) {
    MixRig r = SoundRig(c.rate);
    r.b.Sound(0x10, 0, 1).node.props = {{2, c.cents}};
    r.Build();
    r.engine->PostEvent(0x100, 0, nullptr);
    r.Render(256);
    const Voice& v = r.VoiceAt(0);
    EXPECT_EQ(v.targetStep, c.step) << c.rate << " " << c.cents;
    EXPECT_EQ(static_cast<std::uint32_t>(v.pitchStep), c.step);
    EXPECT_DOUBLE_EQ(v.playbackRate, c.step / 65536.0);
  }
}

// A NaN low-pass in the bank counts as no filtering: the filter must never
// start from a NaN target, or its state stays NaN and the mix goes silent.
TEST(VoiceParams, ANaNLowPassCountsAsNoFilter) {
  MixRig r = SoundRig();
  r.b.Sound(0x10, 0, 1).node.props = {{3, std::numeric_limits<float>::quiet_NaN()}};
  r.media = {{1, hv::test::audio::ConstantMedia({0.5f}, 1u << 20)}};
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  for (int block = 0; block < 2; ++block) {
    const std::vector<float> out = r.Render(256);
    const Voice& v = r.VoiceAt(0);
    for (const float lp : v.lowPass) EXPECT_EQ(lp, 0.0f) << block;
    for (const float c : v.lowPassCoefficients) EXPECT_TRUE(std::isfinite(c)) << block;
    bool heard = false;
    for (const float x : out) {
      ASSERT_TRUE(std::isfinite(x)) << block;
      heard = heard || x != 0.0f;
    }
    EXPECT_TRUE(heard) << block;
  }
}

// A layer's crossfade curve scales its child's level; a NaN point in it
// counts as full level rather than silencing the child.
TEST(VoiceParams, ANaNCrossfadePointCountsAsFullLevel) {
  const auto play = [](float y) {
    MixRig r;
    r.PlayEvent(0x100, 0x1, 0x30);
    auto& layer = r.b.Add<hv::audio::LayerObject>(9, 0x30);
    layer.children = {0x10};
    hv::audio::LayerEntry entry;
    entry.crossfadeGameParameterId = 0xAA;
    entry.associations = {{0x10, {{0.0f, y, 4}, {100.0f, y, 4}}}};
    layer.layers = {entry};
    r.b.Sound(0x10, 0x30, 1);
    r.media = {{1, hv::test::audio::ConstantMedia({0.5f}, 1u << 20)}};
    r.Build();
    r.engine->PostEvent(0x100, 0, nullptr);
    const std::vector<float> out = r.Render(256);
    EXPECT_EQ(r.VoiceCount(), 1u) << y;
    EXPECT_FALSE(r.VoiceCount() == 1 && r.VoiceAt(0).isVirtual) << y;
    return std::pair{r.VoiceCount() == 1 ? r.VoiceAt(0).voiceGain : -1.0f, out.back()};
  };
  const auto [fullGain, fullSample] = play(1.0f);
  ASSERT_GT(fullGain, 0.0f);
  const auto [nanGain, nanSample] = play(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nanGain, fullGain);
  EXPECT_EQ(nanSample, fullSample);
  EXPECT_NE(nanSample, 0.0f);
}

// Game object 5 sends to nine aux buses: the ninth is dropped. A send new in
// a later block ramps up from 0 over the block.
TEST(VoiceParams, SendsNewInABlockRampFromZeroAndANinthIsDropped) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  auto& node = r.b.Sound(0x10, 0, 1).node;
  node.aux.overrideGameSends = true;
  node.aux.useGameSends = true;
  for (std::uint32_t k = 0; k < 9; ++k) r.b.Bus(0x200 + k, hv::test::audio::kMaster, true);
  r.media = {{1, hv::test::audio::ConstantMedia({0.5f}, 1u << 20)}};
  r.Build();
  r.engine->PostEvent(0x100, 5, nullptr);
  r.Render(256);
  EXPECT_EQ(r.VoiceAt(0).sendCount, 0u);

  std::vector<hv::audio::AuxSend> sends;
  for (std::uint32_t k = 0; k < 9; ++k) sends.push_back({0x200 + k, 1.0f});
  sends.push_back({0x999, 1.0f});  // no such bus
  r.engine->QueueSetAuxSends(5, sends);
  r.Render(256);
  const Voice& v = r.VoiceAt(0);
  ASSERT_EQ(v.sendCount, 8u);
  for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(v.sends[k].auxBusId, 0x200 + k);
  const hv::audio::BusState* aux = r.engine->FindBus(0x200);
  // The bus pass has applied the aux bus's own gain since.
  const float full = 0.5f * kHalfPower * v.sends[0].gain * aux->gain;
  EXPECT_NEAR(aux->left[0], full / 256.0f, 1e-6f);
  EXPECT_NEAR(aux->left[127], full * 128.0f / 256.0f, 1e-6f);
  EXPECT_NEAR(aux->left[255], full, 1e-6f);
  EXPECT_EQ(r.engine->FindBus(0x208)->left[255], 0.0f);
  r.Render(256);
  EXPECT_NEAR(aux->left[0], full, 1e-6f);  // steady from then on
}

// Obstruction reads the first environment curve, occlusion the third: each
// lowers the voice's level by its curve's dB at 100 times its amount, and the
// two add.
TEST(VoiceParams, ObstructionAndOcclusionLowerTheLevel) {
  struct Case {
    float obstruction, occlusion, db;
  };
  const auto gainOf = [](float obstruction, float occlusion) {
    MixRig r = SoundRig();
    auto& curves = r.b.Environment().curves;
    curves[0] = {true, 0, {{0.0f, 0.0f, 4}, {100.0f, -12.0f, 4}}};
    curves[2] = {true, 0, {{0.0f, 0.0f, 4}, {100.0f, -24.0f, 4}}};
    r.Build();
    r.engine->QueueSetObstructionOcclusion(5, obstruction, occlusion);
    r.engine->PostEvent(0x100, 5, nullptr);
    r.Render(256);
    return r.VoiceAt(0).voiceGain;
  };
  const float open = gainOf(0.0f, 0.0f);
  ASSERT_GT(open, 0.0f);
  for (const Case c : {Case{0.5f, 0.0f, -6.0f}, Case{0.0f, 0.5f, -12.0f}, Case{0.5f, 0.25f, -12.0f},
                       Case{1.0f, 1.0f, -36.0f}}) {
    const float gain = gainOf(c.obstruction, c.occlusion);
    EXPECT_NEAR(20.0 * std::log10(gain / open), c.db, 1e-3) << c.obstruction << " " << c.occlusion;
  }
}

TEST(VoiceParams, OneTraceLinePerVoiceAtItsFirstUpdate) {
  MixRig r = SoundRig();
  r.Build();
  SoundEngineTestAccess::SetVoiceTrace(*r.engine, true);
  hv::test::LogCapture log;
  const std::uint32_t id = r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(1024);
  const std::vector<std::string> lines = log.Lines("info");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "voice trace: playing " + std::to_string(id) +
                          " node 16 object 0 distance -1.00 volume 0.0 bus 0.0 attenuation 0.0 obstruction 0.0 "
                          "occlusion 0.0 output bus 0.0 makeup 0.0 dry 0.0 dB, lpf 0, 0 sends, loudest 0.0 dB");
}

// The switch is the variable's existence, whatever its value (even empty):
// this test runs itself again with the variable set and unset.
TEST(VoiceParams, TheTraceSwitchIsTheVariablesExistence) {
  EXPECT_EQ(hv::audio::VoiceTraceEnabled(), hv::EnvIsSet("HV_TRACE_VOICES"));
  if (hv::EnvIsSet("HV_TRACE_CHILD")) return;
  hv::test::ScratchDir dir;
  for (const bool set : {true, false}) {
    hv::test::RunOptions options;
    options.workDir = dir.path();
    options.program = std::filesystem::read_symlink("/proc/self/exe");
    options.env["HV_TRACE_CHILD"] = "1";
    if (set) options.env["HV_TRACE_VOICES"] = "";
    const hv::test::RunResult run =
        hv::test::RunProgram({"--gtest_filter=VoiceParams.TheTraceSwitchIsTheVariablesExistence"}, options);
    EXPECT_EQ(run.exitCode, 0) << set << run.out;
  }
}

// Below the threshold (-80 dB) with behaviour 3: a looping voice becomes
// virtual, one without loops is killed.
TEST(VoiceParams, BelowTheThresholdLoopingVoicesGoVirtualOthersEnd) {
  for (const bool looping : {true, false}) {
    MixRig r = SoundRig();
    auto& node = r.b.Sound(0x10, 0, 1).node;
    node.props = {{0, -100.0f}};
    if (looping) node.props.push_back({7, 0.0f});  // endless
    node.advanced.virtualVoiceOptionsOverrideParent = true;
    node.advanced.belowThresholdBehavior = 3;
    r.Build();
    const std::uint32_t id = r.engine->PostEvent(0x100, 0, nullptr);
    r.Render(256);
    if (looping) {
      ASSERT_EQ(r.VoiceCount(), 1u);
      EXPECT_TRUE(r.VoiceAt(0).isVirtual);
      EXPECT_EQ(r.VoiceAt(0).position, 0u);  // a virtual voice reads nothing
      EXPECT_TRUE(r.engine->IsPlaying(id));
    } else {
      EXPECT_EQ(r.VoiceCount(), 0u);
      EXPECT_FALSE(r.engine->IsPlaying(id));
    }
  }
}

// A looping voice that went virtual and is then stopped with a fade: it is
// not rendered, yet it ends when its fade would be over, by each way of
// stopping it, and so frees its playing id, its event and its game object.
TEST(VoiceParams, AStoppedVirtualVoiceEndsWithItsFade) {
  enum class Stop { PlayingId, All, GameObject };
  for (const Stop stop : {Stop::PlayingId, Stop::All, Stop::GameObject}) {
    SCOPED_TRACE(static_cast<int>(stop));
    MixRig r = SoundRig();
    auto& node = r.b.Sound(0x10, 0, 1).node;
    node.props = {{0, -200.0f}, {7, 0.0f}};  // endless
    node.advanced.virtualVoiceOptionsOverrideParent = true;
    node.advanced.belowThresholdBehavior = 2;
    r.Build();
    const std::uint32_t id = r.engine->PostEvent(0x100, 5, nullptr);
    r.Render(256);
    ASSERT_EQ(r.VoiceCount(), 1u);
    ASSERT_TRUE(r.VoiceAt(0).isVirtual);
    switch (stop) {
      case Stop::PlayingId:
        r.engine->QueueStopPlayingId(id, 0.5f, 4);
        break;
      case Stop::All:
        r.engine->QueueStopAll(0.5f);
        break;
      case Stop::GameObject:
        r.engine->QueueUnregisterGameObject(5);
        break;
    }
    r.Render(48000);
    EXPECT_EQ(r.VoiceCount(), 0u);
    EXPECT_FALSE(r.engine->IsPlaying(id));
    EXPECT_FALSE(r.engine->IsEventPlaying(0x100));
    if (stop == Stop::GameObject) {
      EXPECT_EQ(SoundEngineTestAccess::FindGameObject(*r.engine, 5), nullptr);
    }
  }
}

// A virtual voice with passes left ends when its last pass would: loop
// count 2 on a 1 s media ends at 2 s; 3 passes over a media loop play to the
// loop's end, twice the loop, then the rest; at half the rate it takes twice
// as long.
TEST(VoiceParams, AVirtualVoiceEndsAfterItsLoopPasses) {
  struct Case {
    std::shared_ptr<const hv::audio::Media> media;
    float loops;
    std::uint32_t end;
  };
  const std::vector<Case> cases = {
      {SilentMedia(1, 48000), 2.0f, 96000},
      {LoopedPcm(), 3.0f, 24000 + 2 * 12000 + 24000},
      {SilentMedia(1, 48000, 0, 24000), 2.0f, 192000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    MixRig r = SoundRig();
    auto& node = r.b.Sound(0x10, 0, 1).node;
    node.props = {{0, -200.0f}, {7, c.loops}};
    node.advanced.virtualVoiceOptionsOverrideParent = true;
    node.advanced.belowThresholdBehavior = 2;
    r.media = {{1, c.media}};
    r.Build();
    const std::uint32_t id = r.engine->PostEvent(0x100, 0, nullptr);
    r.Render(256);
    ASSERT_EQ(r.VoiceCount(), 1u);
    ASSERT_TRUE(r.VoiceAt(0).isVirtual);
    r.Render(c.end - 256);  // up to the block that starts at its end
    EXPECT_TRUE(r.engine->IsPlaying(id));
    r.Render(256);
    EXPECT_EQ(r.VoiceCount(), 0u);
    EXPECT_FALSE(r.engine->IsPlaying(id));
  }
}

// Sound 0x10 on a silent media of `frames` frames (or `media`), with `loops`
// passes when not 1, below the threshold with behaviour 2 and virtual queue
// behaviour 1: posted, it goes virtual at once and stays so for
// `quietFrames` frames; then it is loud again. Event 0x200 pauses it over
// `pauseFadeMs`, 0x201 resumes it, 0x202 seeks it to 2 s.
struct VirtualRig {
  MixRig r;
  std::uint32_t id = 0;

  explicit VirtualRig(std::uint64_t frames, float loops = 1.0f, std::uint32_t quietFrames = 1024,
                      std::shared_ptr<const hv::audio::Media> media = nullptr, float pauseFadeMs = 0.0f) {
    r.PlayEvent(0x100, 0x1, 0x10);
    r.b.Event(0x200, {0x2});
    r.b.Action(0x2, 0x0202, 0x10).props = {{15, pauseFadeMs}};  // pause, one target
    r.b.Event(0x201, {0x3});
    r.b.Action(0x3, 0x0302, 0x10);  // resume, one target
    r.b.Event(0x202, {0x4});
    r.b.Action(0x4, 0x1E02, 0x10).seekValue = 2000.0f;  // seek to 2 s, one target
    auto& node = r.b.Sound(0x10, 0, 1).node;
    if (loops != 1.0f) node.props = {{7, loops}};
    node.advanced.virtualVoiceOptionsOverrideParent = true;
    node.advanced.belowThresholdBehavior = 2;
    node.advanced.virtualQueueBehavior = 1;
    r.media = {{1, media ? media : SilentMedia(1, frames)}};
    r.Build();
    SetQuiet(true);
    id = r.engine->PostEvent(0x100, 0, nullptr);
    r.Render(quietFrames);
    EXPECT_EQ(r.VoiceCount(), 1u);
    EXPECT_TRUE(r.VoiceCount() == 1 && r.VoiceAt(0).isVirtual);
    SetQuiet(false);
  }
  void SetQuiet(bool quiet) {
    auto& modifiers = SoundEngineTestAccess::ActionModifiers(*r.engine, 0x10);
    modifiers.clear();
    if (!quiet) return;
    hv::audio::ActionModifier modifier;
    modifier.ramps[0].Start(-100.0f, 0, 0.0f, 4, false, false);
    modifiers.push_back(modifier);
  }
};

// Returning in the block where its 1000 frames would have ended: it ends.
TEST(VoiceParams, AVirtualVoiceReturningAfterItsEndEnds) {
  VirtualRig v(1000);
  v.r.Render(256);
  EXPECT_EQ(v.r.VoiceCount(), 0u);
  EXPECT_FALSE(v.r.engine->IsPlaying(v.id));
}

// Queue behaviour 1 resumes where the media would be by now.
TEST(VoiceParams, AVirtualVoiceReturnsWhereItWouldBe) {
  VirtualRig v(100000);
  v.r.Render(256);
  const Voice& voice = v.r.VoiceAt(0);
  EXPECT_FALSE(voice.isVirtual);
  // Back at 1024, then one block rendered with its read-ahead.
  EXPECT_GE(voice.position, 1024u + 256u);
  EXPECT_LE(voice.position, 1024u + 256u + 3u);
}

// A virtual voice's clock stands while it is paused, as a real voice's
// does: paused at 1024 and resumed a second later, it comes back where the
// quiet time before and after the pause (and its pause fade) took it; loud
// again while still paused, it waits at the place where it was paused.
TEST(VoiceParams, AVirtualVoicesClockStandsWhilePaused) {
  struct Case {
    const char* name;
    float fadeMs;
    bool loudWhilePaused;
    std::uint64_t position;  // where it goes on after the resume
  };
  const std::vector<Case> cases = {
      {"paused at once", 0.0f, false, 1024 + 512},
      {"paused over 100 ms", 100.0f, false, 1024 + hv::audio::RampFrames(100.0f) + 512},
      {"loud while paused", 0.0f, true, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualRig v(200000, 1.0f, 1024, nullptr, c.fadeMs);
    v.SetQuiet(true);
    v.r.engine->PostEvent(0x200, 0, nullptr);
    v.r.Render(48000);
    ASSERT_EQ(v.r.VoiceCount(), 1u);
    const Voice& voice = v.r.VoiceAt(0);
    EXPECT_TRUE(voice.paused);
    EXPECT_TRUE(voice.isVirtual);
    if (c.loudWhilePaused) {
      v.SetQuiet(false);
      v.r.Render(256);
      EXPECT_FALSE(voice.isVirtual);
      EXPECT_EQ(voice.position, 1024u);
      v.r.engine->PostEvent(0x201, 0, nullptr);
    } else {
      v.r.engine->PostEvent(0x201, 0, nullptr);
      v.r.Render(512);
      EXPECT_TRUE(voice.isVirtual);
      v.SetQuiet(false);
    }
    v.r.Render(256);
    ASSERT_EQ(v.r.VoiceCount(), 1u);
    EXPECT_FALSE(voice.isVirtual);
    // One block rendered with its read-ahead.
    EXPECT_GE(voice.position, c.position + 256u);
    EXPECT_LE(voice.position, c.position + 256u + 3u);
  }
}

// A seek of a virtual voice moves its clock too: sought to 2 s while
// quiet, by the playing id or by a seek action, it comes back from 2 s plus
// the quiet time after the seek.
TEST(VoiceParams, AVirtualVoiceComesBackFromWhereItWasSought) {
  for (const bool byAction : {false, true}) {
    SCOPED_TRACE(byAction);
    VirtualRig v(200000);
    v.SetQuiet(true);
    if (byAction) {
      v.r.engine->PostEvent(0x202, 0, nullptr);
    } else {
      v.r.engine->QueueSeekPlayingId(v.id, 2.0f);
    }
    v.r.Render(512);
    ASSERT_EQ(v.r.VoiceCount(), 1u);
    const Voice& voice = v.r.VoiceAt(0);
    EXPECT_TRUE(voice.isVirtual);
    v.SetQuiet(false);
    v.r.Render(256);
    EXPECT_FALSE(voice.isVirtual);
    // One block rendered with its read-ahead.
    EXPECT_GE(voice.position, 96000u + 512u + 256u);
    EXPECT_LE(voice.position, 96000u + 512u + 256u + 3u);
  }
}

// The marker labels of the notifications for playing id `id`.
std::vector<std::string> MarkerLabels(const std::vector<hv::audio::EngineNotification>& notifications,
                                      std::uint32_t id) {
  std::vector<std::string> labels;
  for (const auto& n : notifications)
    if (n.kind == hv::audio::EngineNotification::kMarker && n.playingId == id) labels.push_back(n.label);
  return labels;
}

// The markers that a virtual voice's clock passes are reported while it is
// quiet, each once (a voice line's subtitle hangs on them), and rendering
// goes on from there when it is loud again: virtual from 0 to 4096 it
// reports the markers at 1500 and 3000 (not the unlabelled one), back at
// 4096 the one at 6000; an endless loop over 2000 frames reports its marker
// at 500 on every pass, here from 1024 to 6144; three passes over the media
// loop [12000, 24000) report a marker in the loop three times, then one in
// the tail after it.
TEST(VoiceParams, AVirtualVoiceReportsTheMarkersItPasses) {
  struct Case {
    const char* name;
    std::shared_ptr<const hv::audio::Media> media;
    std::uint64_t frames;
    float loops;
    std::vector<hv::audio::WaveMarker> markers;
    std::uint32_t quiet;  // more quiet frames after the first 1024
    std::vector<std::string> whileQuiet;
    std::vector<std::string> whenLoud;  // over the next 4096 frames
  };
  const std::vector<Case> cases = {
      {"once", nullptr, 200000, 1.0f, {{1, 1500, "a"}, {2, 3000, "b"}, {3, 3500, ""}, {4, 6000, "c"}}, 3072,
       {"a", "b"}, {"c"}},
      {"endless loop", nullptr, 2000, 0.0f, {{1, 500, "x"}}, 5120, {"x", "x"}, {"x", "x"}},
      {"loop passes", LoopedPcm(), 48000, 3.0f, {{1, 18000, "m"}, {2, 30000, "t"}}, 58880, {"m", "m", "m", "t"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualRig v(c.frames, c.loops, 1024, c.media);
    (void)v.r.engine->TakeNotifications();
    v.r.VoiceAt(0).markers = c.markers;
    v.SetQuiet(true);
    v.r.Render(c.quiet);
    ASSERT_EQ(v.r.VoiceCount(), 1u);
    EXPECT_TRUE(v.r.VoiceAt(0).isVirtual);
    EXPECT_EQ(MarkerLabels(v.r.engine->TakeNotifications(), v.id), c.whileQuiet);
    v.SetQuiet(false);
    v.r.Render(4096);
    EXPECT_FALSE(v.r.VoiceAt(0).isVirtual);
    EXPECT_EQ(MarkerLabels(v.r.engine->TakeNotifications(), v.id), c.whenLoud);
  }
}

// Back from virtual, a voice with passes left takes off the passes it went
// through while quiet and plays only what is left: loop count 2 on a 1 s
// media back at 1.5 s plays its last half second; over the media loop
// [12000, 24000) with 3 passes, back past the loops it plays the tail, back
// in the first pass it has one more loop to go; an endless loop wraps and
// goes on.
TEST(VoiceParams, AVoiceBackFromVirtualPlaysOnlyThePassesLeft) {
  struct Case {
    std::shared_ptr<const hv::audio::Media> media;
    float loops;
    std::uint32_t quiet;
    std::uint64_t position;  // where it goes on
    std::int32_t loopsLeft;
    std::uint32_t end;  // 0: it does not end
  };
  const std::vector<Case> cases = {
      {SilentMedia(1, 48000), 2.0f, 72000, 24000, 0, 96000},
      {LoopedPcm(), 3.0f, 51200, 27200, 0, 72000},
      {LoopedPcm(), 3.0f, 25600, 13600, 1, 72000},
      {SilentMedia(1, 48000), 0.0f, 72000, 24000, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.loops << " " << c.quiet);
    VirtualRig v(48000, c.loops, c.quiet, c.media);
    v.r.Render(256);
    ASSERT_EQ(v.r.VoiceCount(), 1u);
    const Voice& voice = v.r.VoiceAt(0);
    EXPECT_FALSE(voice.isVirtual);
    EXPECT_EQ(voice.loopsLeft, c.loopsLeft);
    // One block rendered with its read-ahead.
    EXPECT_GE(voice.position, c.position + 256u);
    EXPECT_LE(voice.position, c.position + 256u + 3u);
    const std::uint32_t end = c.end != 0 ? c.end : 200000;
    v.r.Render(end - c.quiet - 512);
    EXPECT_TRUE(v.r.engine->IsPlaying(v.id));
    v.r.Render(768);
    EXPECT_EQ(v.r.engine->IsPlaying(v.id), c.end == 0);
  }
}

}  // namespace
