// Posted events are heard: a sound on a 1 kHz sine rendered offline through
// Render, written as a float WAV and measured by sox; sample-exact starts,
// loop passes, marker notifications and the falling peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/media/media.h"
#include "mix_rig.h"
#include "support/audio/float_wav_writer.h"
#include "support/audio/riff_writer.h"
#include "support/audio/sox_stat.h"
#include "support/audio/test_media.h"
#include "support/common/scratch.h"

namespace {

using hv::audio::EngineNotification;
using hv::test::audio::Channel;
using hv::test::audio::MixRig;
using hv::test::audio::SineMedia;
using hv::test::audio::SineSpec;
using hv::test::audio::SoxStats;

constexpr std::uint32_t kFrames = 48000;

// One second of event 0x100 (sound 0x10 on a 1 kHz sine at half scale) with
// the sound's properties and pitch as given, measured by sox.
SoxStats HeardSine(std::vector<hv::audio::PropValue> props) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1).node.props = std::move(props);
  r.media = {{1, SineMedia({.frames = 2 * kFrames})}};
  r.Build();
  EXPECT_NE(r.engine->PostEvent(0x100, 0, nullptr), 0u);
  const std::vector<float> out = r.Render(kFrames);
  hv::test::ScratchDir dir;
  const std::vector<std::uint8_t> wav = hv::test::audio::FloatWave(out, 2, 48000);
  hv::test::WriteFileBytes(dir / "render.wav", wav);
  const SoxStats stats = hv::test::audio::SoxStat(dir / "render.wav");
  EXPECT_TRUE(stats.ok) << stats.error;
  return stats;
}

TEST(MixHeard, VolumeAndPitchMeasuredBySox) {
  ASSERT_TRUE(std::filesystem::exists(hv::test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  const SoxStats plain = HeardSine({});
  // Mono at half scale into both sides at -3 dB, through a 2D identity pair.
  EXPECT_NEAR(plain.rms, 0.5 * 0.70710677 / std::sqrt(2.0), 0.01 * plain.rms);
  EXPECT_NEAR(plain.roughFrequency, 1000.0, 20.0);

  const SoxStats quieter = HeardSine({{0, -6.0f}});
  EXPECT_NEAR(quieter.rms / plain.rms, 0.5, 0.005);

  const SoxStats higher = HeardSine({{2, 1200.0f}});
  EXPECT_NEAR(higher.roughFrequency / plain.roughFrequency, 2.0, 0.04);
}

// A voice whose start lies 100 frames into a block plays its first frame at
// frame 100: the render equals the render of a voice started at 0, shifted.
TEST(MixHeard, AStartInsideABlockIsSampleExact) {
  std::vector<float> renders[2];
  for (int delayed = 0; delayed < 2; ++delayed) {
    MixRig r;
    auto& play = r.PlayEvent(0x100, 0x1, 0x10);
    if (delayed) play.props = {{14, 100.0f / 48.0f}};  // a delay of 100 frames
    r.b.Sound(0x10, 0, 1);
    r.media = {{1, SineMedia({.frames = kFrames})}};
    r.Build();
    r.Render(256);  // the master bus's gain settles in the first block
    r.engine->PostEvent(0x100, 0, nullptr);
    renders[delayed] = Channel(r.Render(1024), 2, 0);
  }
  for (std::size_t j = 0; j < 100; ++j) ASSERT_EQ(renders[1][j], 0.0f) << j;
  for (std::size_t j = 0; j + 100 < 1024; ++j) ASSERT_EQ(renders[1][j + 100], renders[0][j]) << j;
  EXPECT_NE(renders[1][101], 0.0f);
}

TEST(MixHeard, ThreeLoopsPlayExactlyThreePasses) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1).node.props = {{7, 3.0f}};
  r.b.Sound(0x11, 0, 1);
  r.PlayEvent(0x101, 0x2, 0x11);
  r.media = {{1, SineMedia({.frequency = 375.0, .frames = 1000})}};
  r.Build();
  r.Render(256);  // the master bus's gain settles in the first block
  const std::uint32_t looped = r.engine->PostEvent(0x100, 0, nullptr);
  const std::vector<float> three = Channel(r.Render(4096), 2, 0);
  EXPECT_FALSE(r.engine->IsPlaying(looped));
  r.engine->PostEvent(0x101, 0, nullptr);
  const std::vector<float> once = Channel(r.Render(4096), 2, 0);
  for (std::size_t j = 0; j < 3000; ++j) ASSERT_NEAR(three[j], once[j % 1000], 1e-6f) << j;
  for (std::size_t j = 3000; j < 4096; ++j) ASSERT_EQ(three[j], 0.0f) << j;
  EXPECT_NE(three[2999], 0.0f);
}

// A cue with a label is a marker notification; one without a label is not.
TEST(MixHeard, MarkersAreNotifiedWithTheirLabel) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1);
  const std::vector<std::int16_t> samples(2000, 1000);
  auto image = std::make_shared<std::vector<std::uint8_t>>(hv::test::WriteRiffWave(
      {hv::test::FmtChunk({}), hv::test::DataChunk(hv::test::Pcm16Bytes(samples)),
       hv::test::CueChunk({{1, 0}, {2, 300}, {3, 1500}}),
       hv::test::AdtlList({hv::test::LablChunk(1, "start"), hv::test::LablChunk(2, ""), hv::test::LablChunk(3, "late")})}));
  const std::uint64_t size = image->size();
  r.media = {{1, hv::audio::MakeMedia(1, image, 0, size, nullptr)}};
  r.Build();
  const std::uint32_t id = r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(1024);
  std::vector<EngineNotification> got = r.engine->TakeNotifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, EngineNotification::kMarker);
  EXPECT_EQ(got[0].playingId, id);
  EXPECT_EQ(got[0].label, "start");
  r.Render(1024);
  got = r.engine->TakeNotifications();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].label, "late");
}

TEST(MixHeard, TheStoredPeakFallsPerSilentBlock) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, hv::test::audio::ConstantMedia({0.8f}, 256)}};
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);
  const float peak = r.engine->CopyStatistics().peakLeft;
  EXPECT_NEAR(peak, 0.8f * 0.70710677f * r.VoiceAt(0).voiceGain, 1e-5f);
  r.Render(256);
  EXPECT_FLOAT_EQ(r.engine->CopyStatistics().peakLeft, peak * 0.95f);
  r.Render(256);
  EXPECT_FLOAT_EQ(r.engine->CopyStatistics().peakLeft, peak * 0.95f * 0.95f);
}

}  // namespace

namespace {

// Writes `samples` (stereo) as a float WAV and measures it with sox.
SoxStats Measure(const std::vector<float>& samples) {
  hv::test::ScratchDir dir;
  hv::test::WriteFileBytes(dir / "render.wav", hv::test::audio::FloatWave(samples, 2, 48000));
  const SoxStats stats = hv::test::audio::SoxStat(dir / "render.wav");
  EXPECT_TRUE(stats.ok) << stats.error;
  return stats;
}

// Set volume of -6 dB on a sine that already plays halves what is
// heard once its 100 ms ramp is over.
TEST(MixHeard, SetVolumeOnAPlayingSineHalvesItsLevel) {
  ASSERT_TRUE(std::filesystem::exists(hv::test::audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  constexpr std::uint16_t kSetVolume = 0x0A02;  // volume modifier on the target
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.b.Event(0x200, {0x2});
  hv::audio::ActionObject& set = r.b.Action(0x2, kSetVolume, 0x10);
  set.valueMeaning = 0;  // sets the value rather than adding to it
  set.value = -6.0f;
  set.props = {{15, 100.0f}};  // ramp time in ms
  r.media = {{1, SineMedia({.frames = 3 * kFrames})}};
  r.Build();
  r.Render(256);  // the master bus's gain settles in the first block
  ASSERT_NE(r.engine->PostEvent(0x100, 0, nullptr), 0u);
  const SoxStats before = Measure(r.Render(kFrames / 2));
  ASSERT_NE(r.engine->PostEvent(0x200, 0, nullptr), 0u);
  r.Render(kFrames / 8);  // the ramp
  const SoxStats after = Measure(r.Render(kFrames / 2));
  EXPECT_NEAR(after.rms / before.rms, 0.5, 0.01);
  EXPECT_NEAR(after.roughFrequency, 1000.0, 20.0);
}

}  // namespace
