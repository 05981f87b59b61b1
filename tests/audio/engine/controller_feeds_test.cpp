// The controller feeds: the capture of chosen events into speaker and haptics
// blocks and their ring, and the rumble word that motion voices drive.
#include "audio/engine/controller_capture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/engine/sound_engine.h"
#include "engine_test_access.h"
#include "mix_rig.h"
#include "support/audio/motion_block.h"
#include "support/audio/test_media.h"

namespace {

using hv::audio::ControllerCapture;
using hv::audio::ControllerPcmBlock;
using hv::test::audio::MixRig;
using hv::test::audio::MotionBlock;
using Access = hv::audio::SoundEngineTestAccess;

constexpr std::uint32_t kEvent = 0x100;

TEST(ControllerCapture, BlockLayout) {
  EXPECT_EQ(sizeof(ControllerPcmBlock), 4100u);
  EXPECT_EQ(offsetof(ControllerPcmBlock, frames), 0u);
  EXPECT_EQ(offsetof(ControllerPcmBlock, speaker), 4u);
  EXPECT_EQ(offsetof(ControllerPcmBlock, haptics), 2052u);
}

// One frame added by events 1 (speaker), 2 (haptics), 3 (in both sets) or
// 4 (in neither), read back from the pushed block.
TEST(ControllerCapture, WhereAFrameGoes) {
  struct Case {
    std::uint32_t event;
    float speaker;
    float haptics;
  };
  const Case cases[] = {{1, 0.5f, 0.5f}, {2, 0.0f, 0.5f * 0.35f}, {3, 0.5f, 0.5f}, {4, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    ControllerCapture capture;
    const std::vector<std::uint32_t> speaker{1, 3};
    const std::vector<std::uint32_t> haptic{2, 3};
    capture.SetSpeakerEvents(speaker);
    capture.SetHapticEvents(haptic);
    capture.BeginBlock(4);
    ASSERT_TRUE(capture.HasEvents());
    capture.AddFrame(c.event, 2, 0.5f, -0.5f);
    capture.AddFrame(c.event, 4, 1.0f, 1.0f);  // past the block: ignored
    capture.EndBlock();
    ControllerPcmBlock block;
    if (c.event == 4) {
      EXPECT_FALSE(capture.PopBlock(block));
      continue;
    }
    ASSERT_TRUE(capture.PopBlock(block)) << c.event;
    EXPECT_EQ(block.frames, 4u);
    const std::vector<float> speakerHalf(block.speaker.begin(), block.speaker.begin() + 8);
    const std::vector<float> hapticHalf(block.haptics.begin(), block.haptics.begin() + 8);
    EXPECT_EQ(speakerHalf, (std::vector<float>{0, 0, 0, 0, c.speaker, -c.speaker, 0, 0})) << c.event;
    EXPECT_EQ(hapticHalf, (std::vector<float>{0, 0, 0, 0, c.haptics, -c.haptics, 0, 0})) << c.event;
  }
}

TEST(ControllerCapture, EventSets) {
  ControllerCapture capture;
  capture.BeginBlock(8);
  EXPECT_FALSE(capture.HasEvents());

  std::vector<std::uint32_t> many(20);
  for (std::uint32_t i = 0; i < 20; ++i) many[i] = 100 + i;
  capture.SetSpeakerEvents(many);
  capture.BeginBlock(8);
  EXPECT_TRUE(capture.Captures(115));
  EXPECT_FALSE(capture.Captures(116));  // only sixteen entries are kept

  capture.SetSpeakerEvent(7);
  capture.BeginBlock(8);
  EXPECT_TRUE(capture.Captures(7));
  EXPECT_FALSE(capture.Captures(100));
  EXPECT_FALSE(capture.Captures(0));

  capture.SetSpeakerEvents({});
  capture.SetHapticEvents(std::vector<std::uint32_t>{9});
  capture.BeginBlock(8);
  EXPECT_TRUE(capture.Captures(9));
  capture.SetHapticEvents({});
  capture.BeginBlock(8);
  EXPECT_FALSE(capture.HasEvents());

  // A block longer than 256 frames captures nothing.
  capture.SetSpeakerEvent(7);
  capture.BeginBlock(257);
  EXPECT_FALSE(capture.HasEvents());
  capture.AddFrame(7, 0, 1.0f, 1.0f);
  capture.EndBlock();
  ControllerPcmBlock block;
  EXPECT_FALSE(capture.PopBlock(block));
}

TEST(ControllerCapture, PushRefusesWhatIsNotABlock) {
  ControllerCapture capture;
  std::vector<float> samples(512, 0.25f);
  EXPECT_FALSE(capture.PushBlock(nullptr, 4, nullptr));
  EXPECT_FALSE(capture.PushBlock(samples.data(), 0, nullptr));
  EXPECT_FALSE(capture.PushBlock(samples.data(), 257, nullptr));
  EXPECT_EQ(capture.Overruns(), 0u);
  ControllerPcmBlock block;
  EXPECT_FALSE(capture.PopBlock(block));
  // Without haptics the speaker samples go to both halves.
  ASSERT_TRUE(capture.PushBlock(samples.data(), 256, nullptr));
  ASSERT_TRUE(capture.PopBlock(block));
  EXPECT_EQ(block.frames, 256u);
  EXPECT_EQ(block.haptics, block.speaker);
}

TEST(ControllerCapture, AFullRingDropsAndCounts) {
  ControllerCapture capture;
  std::vector<float> samples(2);
  for (int i = 0; i < 9; ++i) {
    samples[0] = static_cast<float>(i);
    EXPECT_EQ(capture.PushBlock(samples.data(), 1, nullptr), i < 8) << i;
  }
  EXPECT_EQ(capture.Overruns(), 1u);
  ControllerPcmBlock block;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(capture.PopBlock(block));
    EXPECT_EQ(block.speaker[0], static_cast<float>(i));
  }
  EXPECT_FALSE(capture.PopBlock(block));
  samples[0] = 42.0f;
  EXPECT_TRUE(capture.PushBlock(samples.data(), 1, nullptr));
  ASSERT_TRUE(capture.PopBlock(block));
  EXPECT_EQ(block.speaker[0], 42.0f);
}

// A render thread pushes numbered blocks while a game thread pops them and
// rewrites the event sets: every block arrives whole and in order, and each
// one pushed is either popped or counted as dropped.
TEST(ControllerCapture, ARenderThreadAndAGameThread) {
  ControllerCapture capture;
  constexpr int kBlocks = 3000;
  std::atomic<bool> done{false};
  int accepted = 0;
  std::thread render([&] {
    std::vector<float> speaker(512), haptics(512);
    for (int k = 0; k < kBlocks; ++k) {
      const auto frames = static_cast<std::uint32_t>(1 + k % 256);
      std::fill_n(speaker.begin(), 2 * frames, static_cast<float>(k));
      std::fill_n(haptics.begin(), 2 * frames, -static_cast<float>(k));
      if (capture.PushBlock(speaker.data(), frames, haptics.data())) ++accepted;
      capture.BeginBlock(frames);  // reads the sets the game thread writes
      if (k % 16 == 0) std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
  });
  int popped = 0;
  int last = -1;
  ControllerPcmBlock block;
  for (std::uint32_t round = 0;; ++round) {
    capture.SetSpeakerEvent(round);
    if (capture.PopBlock(block)) {
      const auto k = static_cast<int>(block.speaker[0]);
      ASSERT_GT(k, last);
      ASSERT_EQ(block.frames, static_cast<std::uint32_t>(1 + k % 256));
      for (std::uint32_t i = 0; i < 2 * block.frames; ++i) {
        ASSERT_EQ(block.speaker[i], static_cast<float>(k));
        ASSERT_EQ(block.haptics[i], -static_cast<float>(k));
      }
      last = k;
      ++popped;
    } else if (done.load(std::memory_order_acquire) && !capture.PopBlock(block)) {
      break;
    } else {
      std::this_thread::yield();
    }
  }
  render.join();
  EXPECT_EQ(popped, accepted);
  EXPECT_EQ(static_cast<std::uint32_t>(accepted) + capture.Overruns(), static_cast<std::uint32_t>(kBlocks));
}

// A sine sound of event 0x100 on the master bus; after the first call the
// bus gain is settled, so the stereo output is the voice's own signal times
// that gain.
MixRig SineRig() {
  MixRig r;
  r.PlayEvent(kEvent, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, hv::test::audio::SineMedia({.frequency = 440.0, .amplitude = 0.5, .frames = 1u << 18})}};
  r.Build();
  r.engine->PostEvent(kEvent, 0, nullptr);
  r.Render(256);
  return r;
}

std::vector<ControllerPcmBlock> PopAll(ControllerCapture& capture) {
  std::vector<ControllerPcmBlock> blocks;
  ControllerPcmBlock block;
  while (capture.PopBlock(block)) blocks.push_back(block);
  return blocks;
}

TEST(ControllerCapture, NoEventsNoBlocks) {
  MixRig r = SineRig();
  r.Render(1024);
  EXPECT_TRUE(PopAll(r.engine->Capture()).empty());
}

// The captured halves against the rendered output: a speaker event's voice
// fills both at full level, a haptic event's only the haptics at 0.35, and an
// id in both sets counts as a speaker event.
TEST(ControllerCapture, AVoiceOfACapturedEvent) {
  struct Case {
    bool speakerSet;
    bool hapticSet;
    float speaker;
    float haptics;
  };
  for (const Case& c : {Case{true, false, 1.0f, 1.0f}, Case{false, true, 0.0f, 0.35f}, Case{true, true, 1.0f, 1.0f}}) {
    MixRig r = SineRig();
    ControllerCapture& capture = r.engine->Capture();
    if (c.speakerSet) capture.SetSpeakerEvent(kEvent);
    if (c.hapticSet) capture.SetHapticEvents(std::vector<std::uint32_t>{kEvent});
    const std::vector<float> out = r.Render(600);
    const float busGain = r.engine->FindBus(hv::test::audio::kMaster)->gain;
    ASSERT_GT(busGain, 0.99f);
    const std::vector<ControllerPcmBlock> blocks = PopAll(capture);
    ASSERT_EQ(blocks.size(), 3u);
    std::uint32_t frame = 0;
    for (const ControllerPcmBlock& block : blocks) {
      ASSERT_EQ(block.frames, frame < 512 ? 256u : 88u);
      for (std::uint32_t i = 0; i < 2 * block.frames; ++i) {
        const float signal = out[2 * frame + i] / busGain;
        ASSERT_NEAR(block.speaker[i], c.speaker * signal, 1e-6f) << frame << " " << i;
        ASSERT_NEAR(block.haptics[i], c.haptics * signal, 1e-6f) << frame << " " << i;
      }
      frame += block.frames;
    }
    double level = 0.0;
    for (const float s : out) level += std::abs(s);
    EXPECT_GT(level, 100.0);  // the comparison above was with sound
  }
}

// Event 0x200 plays motion node 0x30 (its generator lasting `seconds`, at
// `volumeDb`, `loops` passes); the master bus is there for the engine.
MixRig MotionRig(float seconds, float volumeDb, float loops = 1.0f) {
  MixRig r;
  r.PlayEvent(0x200, 0x2, 0x30);
  auto& motion = r.b.Add<hv::audio::FeedbackNodeObject>(17, 0x30);
  hv::audio::FeedbackSource source;
  source.deviceId = 406;
  source.volumeOffset = volumeDb;
  source.source.pluginId = 0x01950005;
  source.source.sourceId = 0x60;
  motion.sources = {source};
  motion.node.props = {{7, loops}};
  r.b.Fx(0x60, 0x01950005).params = MotionBlock(seconds, {0.8f, 1.6f});
  r.Build();
  return r;
}

std::uint16_t Word(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::uint16_t>(second * 256 + first);
}

TEST(Rumble, AMotionVoiceAtHalfGain) {
  MixRig r = MotionRig(1.0f, 0.0f);
  r.engine->PostEvent(0x200, 0, nullptr);
  r.Render(0);
  hv::audio::Voice& v = r.VoiceAt(0);
  ASSERT_EQ(v.source, hv::audio::SourceKind::Motion);
  v.voiceGain = 0.5f;
  EXPECT_EQ(Access::AdvanceMotionVoice(*r.engine, v, 10, 256), 246u);
  const std::array<float, 2> sums = Access::MotorSums(*r.engine);
  EXPECT_EQ(hv::audio::MotorByte(sums[0]), 102);
  EXPECT_EQ(hv::audio::MotorByte(sums[1]), 204);
  EXPECT_EQ(v.generatorPosition, 246u);
}

// Through the block loop, where the engine's fast level math makes -5.97 dB
// a gain just above 0.5.
TEST(Rumble, TheWordOfOneAndOfTwoMotionVoices) {
  MixRig r = MotionRig(1.0f, -5.97f);
  r.engine->PostEvent(0x200, 0, nullptr);
  r.Render(256);
  ASSERT_GE(r.VoiceAt(0).voiceGain, 0.5f);
  ASSERT_LT(r.VoiceAt(0).voiceGain, 0.502f);
  EXPECT_EQ(r.engine->RumbleWord(), Word(102, 204));
  r.engine->PostEvent(0x200, 0, nullptr);
  r.Render(256);
  EXPECT_EQ(r.engine->RumbleWord(), Word(204, 255));

  EXPECT_FALSE(r.engine->SetMuted(true));
  r.Render(256);
  EXPECT_EQ(r.engine->RumbleWord(), 0u);
  r.engine->SetMuted(false);
  r.Render(256);
  EXPECT_EQ(r.engine->RumbleWord(), Word(204, 255));
}

// A motion of 300 frames played twice ends at frame 600, in its third
// block; the word falls to 0 in the block after it.
TEST(Rumble, AMotionVoiceEndsWhenItsPassesAreDone) {
  MixRig r = MotionRig(300.0f / 48000.0f, 0.0f, 2.0f);
  const std::uint32_t playing = r.engine->PostEvent(0x200, 0, nullptr);
  r.Render(512);
  ASSERT_EQ(r.VoiceCount(), 1u);
  EXPECT_EQ(r.VoiceAt(0).generatorPosition, 212u);  // 512 - 300 into the second pass
  EXPECT_EQ(r.VoiceAt(0).loopsLeft, 0);
  EXPECT_NE(r.engine->RumbleWord(), 0u);
  r.Render(256);
  EXPECT_EQ(r.VoiceCount(), 0u);
  EXPECT_FALSE(r.engine->IsPlaying(playing));
  EXPECT_NE(r.engine->RumbleWord(), 0u);  // it still moved the motors in its last block
  r.Render(256);
  EXPECT_EQ(r.engine->RumbleWord(), 0u);
}

}  // namespace
