// The effect factory's plug-in table, the parameter-block reads, and what
// every effect makes of levels beyond its range and of non-finite input.
#include "audio/effects/effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/banks/structure_objects.h"
#include "audio/effects/param_block.h"

namespace {

using hv::audio::EffectPlugin;
using hv::audio::EffectPluginOf;

TEST(CreateEffect, KnowsExactlyTheFourPluginIds) {
  const std::uint32_t ids[] = {0x006E0003, 0x00730003, 0x00760003, 0x00870003};
  const EffectPlugin plugins[] = {EffectPlugin::PeakLimiter, EffectPlugin::MatrixReverb, EffectPlugin::RoomVerb,
                                  EffectPlugin::StereoDelay};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(EffectPluginOf(ids[i]), plugins[i]) << std::hex << ids[i];
    for (int bit = 0; bit < 32; ++bit) {
      const std::uint32_t other = ids[i] ^ (1u << bit);
      EXPECT_EQ(EffectPluginOf(other), EffectPlugin::None) << std::hex << other;
    }
  }
  EXPECT_EQ(EffectPluginOf(0), EffectPlugin::None);

  // The stereo delay's id with its lowest bit cleared gives no effect; each
  // of the four ids gives its effect.
  hv::audio::FxObject fx;
  fx.type = 18;
  fx.params.assign(64, 0);
  for (const std::uint32_t id : {0x00870002u, 0u, 0x00760002u}) {
    fx.pluginId = id;
    EXPECT_EQ(hv::audio::CreateEffect(fx), nullptr) << std::hex << id;
  }
  for (const std::uint32_t id : {0x006E0003u, 0x00730003u, 0x00760003u, 0x00870003u}) {
    fx.pluginId = id;
    EXPECT_NE(hv::audio::CreateEffect(fx), nullptr) << std::hex << id;
  }
}

TEST(EffectParams, ReadsInsideTheBlockAndZeroPastIt) {
  const std::vector<std::uint8_t> block = {0x00, 0x00, 0x80, 0x3F, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(hv::audio::ParamF32(block, 0), 1.0f);
  EXPECT_EQ(hv::audio::ParamU32(block, 4), 0x44332211u);
  EXPECT_EQ(hv::audio::ParamU32(block, 5), 0x55443322u);  // unaligned, ends at the last byte
  EXPECT_EQ(hv::audio::ParamU32(block, 6), 0u);           // one byte short
  EXPECT_EQ(hv::audio::ParamF32(block, 7), 0.0f);
  EXPECT_EQ(hv::audio::ParamU32(block, 9), 0u);
  EXPECT_EQ(hv::audio::ParamU32(block, SIZE_MAX - 1), 0u);
  EXPECT_EQ(hv::audio::ParamU8(block, 8), 0x55);
  EXPECT_EQ(hv::audio::ParamU8(block, 9), 0);
  EXPECT_EQ(hv::audio::ParamU8({}, 0), 0);
}

// The base operations: the eight extra buffers of a multichannel call are
// left alone, the queries answer false, and the peak input is ignored.
TEST(Effect, BaseOperations) {
  struct Gain : hv::audio::Effect {
    void Process(float* left, float* right, std::uint32_t frames) override {
      for (std::uint32_t i = 0; i < frames; ++i) {
        left[i] *= 2.0f;
        right[i] *= 3.0f;
      }
    }
    float TailSeconds() const override { return 0.0f; }
    void Reset() override {}
  };
  Gain gain;
  float left[2] = {1.0f, 2.0f};
  float right[2] = {1.0f, 2.0f};
  float extra[8][2] = {};
  extra[3][1] = 7.0f;
  float* channels[8];
  for (int c = 0; c < 8; ++c) channels[c] = extra[c];
  gain.SetPeakInput(left);
  gain.MuteDry();
  gain.ProcessMultichannel(left, right, channels, 2);
  EXPECT_EQ(left[1], 4.0f);
  EXPECT_EQ(right[1], 6.0f);
  EXPECT_EQ(extra[3][1], 7.0f);
  EXPECT_EQ(extra[0][0], 0.0f);
  EXPECT_FALSE(gain.IsRoomVerb());
  EXPECT_FALSE(gain.WantsStereoSend());
  EXPECT_FALSE(gain.IsMatrixReverb());
}

}  // namespace

namespace {

// Each effect from an empty block (every parameter missing) and from a block
// of its usual size: finite output, and after Reset the output a fresh effect
// gives for the same input.
TEST(CreateEffect, EveryEffectResetsToSilenceAndStaysFinite) {
  struct Case {
    hv::audio::EffectPlugin plugin;
    std::size_t size;
    bool roomVerb, matrixReverb, stereoSend;
  };
  const Case cases[] = {{EffectPlugin::PeakLimiter, 20, false, false, false},
                        {EffectPlugin::MatrixReverb, 100, false, true, false},
                        {EffectPlugin::RoomVerb, 186, true, false, false},
                        {EffectPlugin::StereoDelay, 62, false, false, true}};
  for (const Case& c : cases) {
    for (const std::size_t size : {std::size_t{0}, c.size}) {
      std::vector<std::uint8_t> block(size, 0);
      if (size > 12) block[8] = 4;  // four matrix lines; elsewhere a small value
      auto fresh = hv::audio::CreateEffect(c.plugin, block);
      auto used = hv::audio::CreateEffect(c.plugin, block);
      ASSERT_NE(fresh, nullptr);
      EXPECT_EQ(fresh->IsRoomVerb(), c.roomVerb);
      EXPECT_EQ(fresh->IsMatrixReverb(), c.matrixReverb);
      EXPECT_EQ(fresh->WantsStereoSend(), c.stereoSend);
      EXPECT_TRUE(std::isfinite(fresh->TailSeconds()));
      std::vector<float> l(4096), r(4096);
      for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = static_cast<float>((i * 7919) % 200) / 100.0f - 1.0f;
        r[i] = static_cast<float>((i * 104729) % 200) / 100.0f - 1.0f;
      }
      std::vector<float> l1 = l, r1 = r, l2 = l, r2 = r;
      for (std::size_t at = 0; at < l.size(); at += 256) used->Process(l2.data() + at, r2.data() + at, 256);
      used->Reset();
      l2 = l;
      r2 = r;
      for (std::size_t at = 0; at < l.size(); at += 256) {
        fresh->Process(l1.data() + at, r1.data() + at, 256);
        used->Process(l2.data() + at, r2.data() + at, 256);
      }
      EXPECT_EQ(l1, l2) << static_cast<std::uint32_t>(c.plugin) << " " << size;
      EXPECT_EQ(r1, r2);
      for (std::size_t i = 0; i < l1.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l1[i]) && std::isfinite(r1[i])) << i;
      }
    }
  }
}

}  // namespace

namespace {

using hv::test::ParamBlock;

// A plausible block of each effect, every level at 0 dB: a limiter at -6 dB
// with a 1 ms look-ahead; an eight-line matrix reverb of 1 s with a 20 ms
// pre-delay; a room reverb of 1 s with four units and early reflections; a
// stereo delay of 50 ms lines with -6 dB feedback through a low-pass.
ParamBlock Plausible(EffectPlugin plugin) {
  ParamBlock b;
  switch (plugin) {
    case EffectPlugin::PeakLimiter:
      b.F32(0, -6.0f).F32(4, 10.0f).F32(8, 0.001f).F32(12, 0.1f).F32(16, 0.0f);
      break;
    case EffectPlugin::MatrixReverb:
      b.F32(0, 1.0f).F32(4, 0.5f).U32(8, 8).F32(12, 0.0f).F32(16, 0.0f).F32(20, 0.02f);
      break;
    case EffectPlugin::RoomVerb:
      b.F32(0, 1.0f).F32(4, 0.5f).F32(8, 80.0f).F32(12, 90.0f);
      b.U8(80, 1).U32(81, 10).F32(85, 10.0f).F32(93, 10.0f).F32(97, 50.0f).F32(101, 50.0f).U32(105, 4);
      b.F32(142, 20.0f).F32(146, 60.0f).F32(150, 20.0f).F32(154, 0.3f).F32(158, 0.6f);
      b.F32(162, 70.0f).F32(166, 8.0f).F32(170, 20.0f).F32(174, 10.0f).F32(178, 10.0f).F32(182, 30.0f);
      break;
    case EffectPlugin::StereoDelay:
      b.F32(4, 0.05f).F32(20, 0.05f).F32(8, -6.0f).F32(24, -6.0f).F32(12, -200.0f).F32(28, -200.0f);
      b.U32(32, 4).F32(40, 5000.0f).F32(44, 0.7f).U8(60, 1).U8(61, 1);
      break;
    case EffectPlugin::None:
      break;
  }
  return b;
}

// The output of `frames` frames of `in` on both sides, in 256-frame calls.
std::vector<float> Processed(hv::audio::Effect& effect, const std::vector<float>& in) {
  std::vector<float> left = in, right = in, out;
  for (std::size_t at = 0; at < in.size(); at += 256) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, in.size() - at));
    effect.Process(left.data() + at, right.data() + at, n);
  }
  out = left;
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

std::vector<float> Sine(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  return v;
}

// A finite level far above what a gain can hold reads as the highest level,
// +144 dB, instead of an infinite gain that turns even silence into NaN.
TEST(CreateEffect, LevelsAboveTheHighestActAsTheHighest) {
  struct Case {
    EffectPlugin plugin;
    std::size_t offset;
    const char* field;
  };
  const Case cases[] = {
      {EffectPlugin::PeakLimiter, 16, "output"},      {EffectPlugin::MatrixReverb, 12, "dry"},
      {EffectPlugin::MatrixReverb, 16, "wet"},        {EffectPlugin::RoomVerb, 52, "group 1"},
      {EffectPlugin::RoomVerb, 56, "group 2"},        {EffectPlugin::RoomVerb, 60, "common"},
      {EffectPlugin::RoomVerb, 68, "dry"},            {EffectPlugin::RoomVerb, 72, "early reflections"},
      {EffectPlugin::RoomVerb, 76, "reverb"},         {EffectPlugin::StereoDelay, 8, "left feedback"},
      {EffectPlugin::StereoDelay, 12, "left-to-right"}, {EffectPlugin::StereoDelay, 24, "right feedback"},
      {EffectPlugin::StereoDelay, 28, "right-to-left"}, {EffectPlugin::StereoDelay, 48, "dry"},
      {EffectPlugin::StereoDelay, 52, "wet"},
  };
  // Silence first, then a second of sine.
  std::vector<float> in(1024, 0.0f);
  const std::vector<float> sine = Sine(48000);
  in.insert(in.end(), sine.begin(), sine.end());
  for (const Case& c : cases) {
    ParamBlock loud = Plausible(c.plugin);
    ParamBlock highest = Plausible(c.plugin);
    loud.F32(c.offset, 800.0f);
    highest.F32(c.offset, 144.0f);
    auto a = hv::audio::CreateEffect(c.plugin, loud.Bytes());
    auto b = hv::audio::CreateEffect(c.plugin, highest.Bytes());
    ASSERT_NE(a, nullptr);
    const std::vector<float> out = Processed(*a, in);
    const auto bad = std::find_if(out.begin(), out.end(), [](float v) { return !std::isfinite(v); });
    ASSERT_EQ(bad, out.end()) << c.field << " at " << (bad - out.begin());
    EXPECT_EQ(out, Processed(*b, in)) << c.field;
  }
}

// One NaN or infinity from upstream leaves no trace in an effect's lines and
// filters: a block or two later the effect gives finite sound again.
TEST(CreateEffect, EveryEffectRecoversFromANonFiniteInput) {
  const EffectPlugin plugins[] = {EffectPlugin::PeakLimiter, EffectPlugin::MatrixReverb, EffectPlugin::RoomVerb,
                                  EffectPlugin::StereoDelay};
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (const EffectPlugin plugin : plugins) {
    for (const float value : values) {
      const auto name = static_cast<std::uint32_t>(plugin);
      auto effect = hv::audio::CreateEffect(plugin, Plausible(plugin).Bytes());
      ASSERT_NE(effect, nullptr);
      std::vector<float> left = Sine(3 * 48000), right = left;
      left[10] = value;
      for (std::size_t at = 0; at < left.size(); at += 256) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, left.size() - at));
        effect->Process(&left[at], &right[at], n);
      }
      // The value is in the first call; from the third on all is finite.
      for (std::size_t i = 512; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
            << std::hex << name << " " << value << " at " << std::dec << i;
      }
      // Still sounding at the end.
      float peak = 0.0f;
      for (std::size_t i = left.size() - 4800; i < left.size(); ++i) peak = std::max(peak, std::fabs(left[i]));
      EXPECT_GT(peak, 0.1f) << std::hex << name << " " << value;
    }
  }
}

}  // namespace
