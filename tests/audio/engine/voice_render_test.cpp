// Rendering voices and the bus mix: resampling and the pitch glide, source
// ends, the tone generator, the low-pass with its response, the 5.1 and 7.1
// layouts, clipping, spatial objects, and the mended downmix and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "audio/media/level_math.h"
#include "audio/media/media.h"
#include "mix_rig.h"
#include "support/audio/test_media.h"

namespace {

using hv::audio::SoundEngineTestAccess;
using hv::audio::Voice;
using hv::test::audio::Channel;
using hv::test::audio::ConstantMedia;
using hv::test::audio::MixRig;
using hv::test::audio::Rms;
using hv::test::audio::SineMedia;

constexpr float kHalfPower = 0.70710677f;

MixRig SoundRig(std::shared_ptr<const hv::audio::Media> media) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1);
  r.media = {{1, std::move(media)}};
  return r;
}

TEST(VoiceRender, PitchZeroReadsOneInputFramePerOutputFrame) {
  MixRig r = SoundRig(ConstantMedia({0.25f}, 1u << 20));
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  for (int block = 1; block <= 4; ++block) {
    r.Render(256);
    const Voice& v = r.VoiceAt(0);
    EXPECT_EQ(v.pitchStep, 65536);
    EXPECT_EQ(v.readPosition, 1.0) << block;
  }
}

// After a change to +1200 cents the step moves from 65536 to 131072 over
// 1024 output frames: frame j (from 1) advances by 65536 + floor(65536 j / 1024).
TEST(VoiceRender, APitchChangeGlidesOver1024Frames) {
  MixRig r = SoundRig(ConstantMedia({0.25f}, 1u << 20));
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);
  hv::audio::ActionModifier up;
  up.ramps[1].Start(1200.0f, 0, 0.0f, 4, false, false);
  SoundEngineTestAccess::ActionModifiers(*r.engine, 0x10).push_back(up);
  double expected = 1.0;
  std::int64_t progress = 0;
  for (int block = 0; block < 5; ++block) {
    r.Render(256);
    for (int j = 0; j < 256; ++j) {
      std::int64_t step = 131072;
      if (progress < 1024) step = 65536 + (65536 * ++progress) / 1024;
      expected += static_cast<double>(step) / 65536.0;
    }
    expected -= std::trunc(expected) - 1.0;  // the history shift keeps one frame
    const Voice& v = r.VoiceAt(0);
    EXPECT_DOUBLE_EQ(v.readPosition, expected) << block;
    EXPECT_EQ(v.stepProgress, static_cast<std::uint32_t>(std::min<std::int64_t>(progress, 1024))) << block;
  }
  EXPECT_EQ(r.VoiceAt(0).pitchStep, 131072);
}

TEST(VoiceRender, ASourceEndingInsideABlockEndsTheVoiceAtThatFrame) {
  MixRig r = SoundRig(ConstantMedia({0.5f}, 300));
  r.Build();
  const std::uint32_t id = r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);
  const std::vector<float> left = Channel(r.Render(256), 2, 0);
  for (std::size_t j = 0; j < 44; ++j) EXPECT_GT(left[j], 0.3f) << j;
  for (std::size_t j = 44; j < 256; ++j) EXPECT_EQ(left[j], 0.0f) << j;
  EXPECT_EQ(r.VoiceCount(), 0u);
  EXPECT_FALSE(r.engine->IsPlaying(id));
}

std::vector<std::uint8_t> ToneBlock(float hz, std::uint32_t wave) {
  std::vector<std::uint8_t> block(65, 0);
  const float start = hz, stop = hz, seconds = 1.0f;
  std::memcpy(block.data() + 4, &start, 4);
  std::memcpy(block.data() + 8, &stop, 4);
  std::memcpy(block.data() + 33, &wave, 4);
  std::memcpy(block.data() + 41, &seconds, 4);
  return block;
}

TEST(VoiceRender, A12kHzSquareFromPhaseZero) {
  MixRig r;
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10).source = {.pluginId = 0x00660002, .sourceId = 0x50};
  r.b.Fx(0x50, 0x00660002).params = ToneBlock(12000.0f, 2);
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);  // the master bus's gain settles in the first block
  const std::vector<float> left = Channel(r.Render(512), 2, 0);
  const float a = left[0];  // frame 256: the pattern's first
  EXPECT_NEAR(a, kHalfPower * r.VoiceAt(0).voiceGain * r.engine->FindBus(hv::test::audio::kMaster)->gain, 1e-6f);
  const float pattern[4] = {1.0f, -1.0f, -1.0f, 1.0f};
  for (std::size_t j = 0; j < left.size(); ++j) ASSERT_EQ(left[j], a * pattern[j % 4]) << j;
}

TEST(VoiceRender, ALowPassMovesInEightChunksAndZeroFiltersNothing) {
  MixRig r = SoundRig(SineMedia({.frequency = 5000.0, .frames = 1u << 16}));
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  // At 0 the output is the media's samples times the gains, unfiltered
  // (after the first block, where the master bus's gain settles).
  r.Render(256);
  const std::vector<float> left = Channel(r.Render(256), 2, 0);
  const float gain = r.VoiceAt(0).voiceGain * kHalfPower * r.engine->FindBus(hv::test::audio::kMaster)->gain;
  for (std::size_t j = 0; j < 256; ++j) {
    const double t = static_cast<double>(j + 256) / 48000.0;
    const float sample =
        static_cast<float>(std::lround(std::sin(2.0 * M_PI * 5000.0 * t) * 0.5 * 32767.0)) / 32768.0f;
    ASSERT_NEAR(left[j], sample * gain, 1e-6f) << j;
  }
  hv::audio::ActionModifier lowPass;
  lowPass.ramps[2].Start(50.0f, 0, 0.0f, 4, false, false);
  SoundEngineTestAccess::ActionModifiers(*r.engine, 0x10).push_back(lowPass);
  for (int block = 1; block <= 4; ++block) {
    r.Render(256);
    const Voice& v = r.VoiceAt(0);
    EXPECT_FLOAT_EQ(v.lowPass[0], 50.0f * static_cast<float>(2 * block) / 8.0f) << block;
  }
  r.Render(256);
  EXPECT_EQ(r.VoiceAt(0).lowPass[0], 50.0f);
}

// The Butterworth section is 3 dB down at its cut-off: a sine at the cut-off
// of low-pass value 40 keeps 0.7071 of its level.
TEST(VoiceRender, TheLowPassIsThreeDecibelsDownAtItsCutOff) {
  const double cutoff = hv::audio::LowPassValueToHz(40.0f);
  double level[2];
  for (int filtered = 0; filtered < 2; ++filtered) {
    MixRig r = SoundRig(SineMedia({.frequency = cutoff, .frames = 1u << 16}));
    if (filtered) r.b.Sound(0x10, 0, 1).node.props = {{3, 40.0f}};
    r.Build();
    r.engine->PostEvent(0x100, 0, nullptr);
    level[filtered] = Rms(Channel(r.Render(24000), 2, 0), 4800);
  }
  EXPECT_NEAR(level[1] / level[0], 0.70710677, 0.01);
}

// A mono voice panned fully to the side left speaker: 5.1 carries it in the
// surround left channel at -3 dB and nowhere else.
TEST(VoiceRender, SideLeftComesOutOfSurroundLeftAtMinus3dB) {
  MixRig r = SoundRig(ConstantMedia({0.5f}, 1u << 20));
  hv::test::audio::MakeSpatial(r.b.Sound(0x10, 0, 1).node);
  r.Build();
  // 142 pan units towards the left; the side vector is -x, so left is +x.
  const double theta = -142.0 / 81.48733;
  r.engine->QueueSetPosition(5, {static_cast<float>(-std::sin(theta) * 5.0), 0.0f, static_cast<float>(std::cos(theta) * 5.0)},
                             {0.0f, 0.0f, 1.0f});
  r.engine->PostEvent(0x100, 5, nullptr);
  r.Render(256);
  const std::vector<float> out = r.Render(256, 6);
  const float gain = r.VoiceAt(0).voiceGain * r.engine->FindBus(hv::test::audio::kMaster)->pathGain;
  for (std::uint32_t c = 0; c < 6; ++c) {
    const std::vector<float> channel = Channel(out, 6, c);
    if (c == 4) {
      EXPECT_NEAR(channel[100], 0.5f * gain * kHalfPower, 1e-5f);
    } else {
      EXPECT_NEAR(channel[100], 0.0f, 1e-6f) << c;
    }
  }
}

// An eight-channel media of the 7.1 layout, channel c at 1 / (c + 1) of the
// level: 7.1 output channel c carries media channel c.
TEST(VoiceRender, SevenOneTakesTheSpeakerBuffersInItsOrder) {
  std::vector<float> frame;
  for (int c = 0; c < 8; ++c) frame.push_back(0.5f / static_cast<float>(c + 1));
  MixRig r = SoundRig(ConstantMedia(frame, 1u << 20, 0x63F));
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  const std::vector<float> out = r.Render(512, 8);
  const float gain = r.VoiceAt(0).voiceGain * r.engine->FindBus(hv::test::audio::kMaster)->pathGain;
  for (std::uint32_t c = 0; c < 8; ++c) EXPECT_NEAR(out[300 * 8 + c], frame[c] * gain, 1e-6f) << c;
}

TEST(VoiceRender, MasterVolumeTwoClipsAFullScaleSignal) {
  MixRig r = SoundRig(SineMedia({.amplitude = 1.0, .frames = 1u << 16}));
  r.b.Sound(0x10, 0, 1).node.props = {{0, 3.0f}};  // a full-scale pair
  r.Build();
  r.engine->QueueSetMasterVolume(2.0f);
  r.engine->PostEvent(0x100, 0, nullptr);
  const std::vector<float> out = r.Render(4800);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -1.0f);
  EXPECT_GT(std::count(out.begin(), out.end(), 1.0f), 100);
  EXPECT_FLOAT_EQ(r.engine->CopyStatistics().peakLeft, 1.0f);
}

// During a spatial call with room for no object, a positioned voice is heard
// in the bed; with room for one it becomes that object and leaves the bed.
TEST(VoiceRender, SpatialObjectsAndTheBed) {
  for (const std::uint32_t maxCount : {0u, 1u}) {
    MixRig r = SoundRig(ConstantMedia({0.5f}, 1u << 20));
    hv::test::audio::MakeSpatial(r.b.Sound(0x10, 0, 1).node);
    r.Build();
    r.engine->QueueSetPosition(5, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
    r.engine->PostEvent(0x100, 5, nullptr);
    hv::audio::AudioObjectMix mix;
    mix.maxCount = maxCount;
    std::vector<float> bed(600 * 8);
    r.engine->RenderWithObjects(bed.data(), 600, mix);
    double bedLevel = 0.0;
    for (const float s : bed) bedLevel += std::abs(s);
    ASSERT_EQ(mix.count, maxCount);
    if (maxCount == 0) {
      EXPECT_GT(bedLevel, 10.0);
      continue;
    }
    EXPECT_EQ(bedLevel, 0.0);
    const auto& object = mix.objects[0];
    EXPECT_EQ(object.id, r.VoiceAt(0).id);
    EXPECT_EQ((std::array<float, 3>{object.x, object.y, object.z}), (std::array<float, 3>{-1.0f, 2.0f, 3.0f}));
    ASSERT_EQ(object.samples.size(), 600u);
    const float path = r.engine->FindBus(hv::test::audio::kMaster)->pathGain;
    EXPECT_NEAR(object.samples[599], 0.5f * r.VoiceAt(0).voiceGain * path, 1e-5f);
  }
}

// Two positioned voices of a spatial sound, the first at `first` and the
// second at (-4, 0, 1), rendered once with room for one object: the first
// becomes the object, the second is heard in the bed.
MixRig TwoPositionedVoices(const hv::audio::Vec3& first, float masterVolume, hv::audio::AudioObjectMix& mix,
                           std::vector<float>& bed) {
  MixRig r = SoundRig(ConstantMedia({0.5f}, 1u << 20));
  hv::test::audio::MakeSpatial(r.b.Sound(0x10, 0, 1).node);
  r.Build();
  r.engine->QueueSetMasterVolume(masterVolume);
  r.engine->QueueSetPosition(5, first, {0.0f, 0.0f, 1.0f});
  r.engine->QueueSetPosition(6, {-4.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f});
  r.engine->PostEvent(0x100, 5, nullptr);
  r.engine->PostEvent(0x100, 6, nullptr);
  mix.maxCount = 1;
  bed.assign(600 * 8, 0.0f);
  r.engine->RenderWithObjects(bed.data(), 600, mix);
  return r;
}

// The master volume reaches the spatial objects as it reaches the bed: each
// volume is compared with a render at 1.0 of the same two positioned voices,
// one becoming the object and the other staying in the bed.
TEST(VoiceRender, TheMasterVolumeScalesSpatialObjectsAndTheBed) {
  struct Render {
    std::vector<float> bed;
    std::vector<float> object;
  };
  const auto render = [](float volume) {
    hv::audio::AudioObjectMix mix;
    Render result;
    const MixRig r = TwoPositionedVoices({1.0f, 2.0f, 3.0f}, volume, mix, result.bed);
    EXPECT_EQ(mix.count, 1u);
    if (mix.count == 1) result.object = mix.objects[0].samples;
    return result;
  };
  const Render full = render(1.0f);
  ASSERT_EQ(full.object.size(), 600u);
  ASSERT_GT(std::abs(full.object[599]), 0.1f);
  ASSERT_GT(*std::max_element(full.bed.begin(), full.bed.end()), 0.05f);
  ASSERT_LT(*std::max_element(full.bed.begin(), full.bed.end()), 0.5f);  // no clipping at 2.0

  for (const float volume : {0.0f, 0.5f, 2.0f}) {
    const Render scaled = render(volume);
    ASSERT_EQ(scaled.object.size(), full.object.size()) << volume;
    for (std::size_t j = 0; j < full.object.size(); ++j)
      ASSERT_NEAR(scaled.object[j], volume * full.object[j], 1e-6f) << volume << " object frame " << j;
    if (volume == 0.0f) {
      EXPECT_TRUE(std::all_of(scaled.object.begin(), scaled.object.end(), [](float s) { return s == 0.0f; }));
    }
    for (std::size_t j = 0; j < full.bed.size(); ++j)
      ASSERT_NEAR(scaled.bed[j], volume * full.bed[j], 1e-6f) << volume << " bed sample " << j;
  }
}

// Two positioned voices and room for one object: the first voice becomes the
// object, the second is heard in the bed.
TEST(VoiceRender, AVoiceBeyondTheObjectLimitStaysInTheBed) {
  hv::audio::AudioObjectMix mix;
  std::vector<float> bed;
  MixRig r = TwoPositionedVoices({1.0f, 0.0f, 3.0f}, 1.0f, mix, bed);
  ASSERT_EQ(r.VoiceCount(), 2u);
  ASSERT_EQ(mix.count, 1u);
  EXPECT_EQ(mix.objects[0].id, r.VoiceAt(0).id);
  EXPECT_GT(std::abs(mix.objects[0].samples[599]), 0.1f);
  double bedLevel = 0.0;
  for (const float s : bed) bedLevel += std::abs(s);
  EXPECT_GT(bedLevel, 10.0);
}

// Media of more than eight channels: frames are strided by the media's own
// channel count and the first eight channels mixed.
TEST(VoiceRender, MediaOfTenChannelsMixesTheRightSamples) {
  std::vector<float> frame(10, 0.0f);
  frame[0] = 0.5f;
  frame[9] = 0.25f;  // past the eighth channel: never mixed
  MixRig r = SoundRig(ConstantMedia(frame, 1u << 20, 0x6FF));
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);  // the master bus's gain settles in the first block
  const std::vector<float> left = Channel(r.Render(512), 2, 0);
  for (std::size_t j = 1; j < left.size(); ++j) ASSERT_EQ(left[j], left[0]) << j;
  EXPECT_NEAR(left[0], 0.5f * r.VoiceAt(0).voiceGain * r.engine->FindBus(hv::test::audio::kMaster)->gain, 1e-6f);
}

// A reader that yields nothing on an endlessly looping sound: the source
// ends instead of seeking and reading for ever.
TEST(VoiceRender, AnEndlessLoopOverAReaderThatGivesNothingEnds) {
  class EmptyReader : public hv::audio::MediaReader {
   public:
    std::uint32_t Read(float*, std::uint32_t) override { return 0; }
    bool Seek(std::uint64_t) override { return true; }
    std::uint64_t Position() const override { return 0; }
  };
  MixRig r = SoundRig(hv::audio::MakeGeneratedMedia(
      1, 48000, 1000, [] { return std::make_unique<EmptyReader>(); }, 0));
  r.b.Sound(0x10, 0, 1).node.props = {{7, 0.0f}};  // endless
  r.Build();
  const std::uint32_t id = r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);
  EXPECT_EQ(r.VoiceCount(), 0u);
  EXPECT_FALSE(r.engine->IsPlaying(id));
}

// A sample that is not finite reaches the device as 0.
TEST(VoiceRender, NotFiniteSamplesBecomeSilence) {
  MixRig r = SoundRig(ConstantMedia({std::numeric_limits<float>::quiet_NaN()}, 1u << 20));
  r.Build();
  r.engine->PostEvent(0x100, 0, nullptr);
  for (const std::uint32_t channels : {2u, 6u, 8u}) {
    const std::vector<float> out = r.Render(256, channels);
    for (const float s : out) ASSERT_EQ(s, 0.0f) << channels;
  }
  EXPECT_EQ(r.engine->CopyStatistics().peakLeft, 0.0f);
}

}  // namespace
