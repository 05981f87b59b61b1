// The bus pass: a bus with effects is heard through them (stereo through the
// master bus, 5.1 through the front speakers when its parent is direct), and
// its effects run on silence for their tail, then are reset.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/effects/effect.h"
#include "mix_rig.h"
#include "support/audio/test_media.h"

namespace {

using hv::test::audio::Channel;
using hv::test::audio::MixRig;

// Halves its input and counts its calls.
class HalvingEffect : public hv::audio::Effect {
 public:
  struct Calls {
    int process = 0;
    int reset = 0;
  };
  explicit HalvingEffect(Calls& calls) : calls_(calls) {}
  void Process(float* left, float* right, std::uint32_t frames) override {
    ++calls_.process;
    for (std::uint32_t j = 0; j < frames; ++j) {
      left[j] *= 0.5f;
      right[j] *= 0.5f;
    }
  }
  float TailSeconds() const override { return 0.01f; }  // 480 frames
  void Reset() override { ++calls_.reset; }

 private:
  Calls& calls_;
};

// Sound 0x10 plays `frames` frames of 0.5 into bus 0x200 (under the master)
// whose one effect halves it.
MixRig EffectRig(HalvingEffect::Calls& calls, std::uint64_t frames) {
  MixRig r;
  r.b.Bus(0x200, hv::test::audio::kMaster);
  r.PlayEvent(0x100, 0x1, 0x10);
  r.b.Sound(0x10, 0, 1).node.outputBusId = 0x200;
  r.media = {{1, hv::test::audio::ConstantMedia({0.5f}, frames)}};
  r.Build();
  hv::audio::AttachEffect(*r.engine->FindBus(0x200), std::make_unique<HalvingEffect>(calls), false);
  r.Render(256);  // bus gains settle
  return r;
}

TEST(BusPass, ABusWithEffectsIsHeardThroughThem) {
  for (const std::uint32_t channels : {2u, 6u}) {
    HalvingEffect::Calls calls;
    MixRig r = EffectRig(calls, 1u << 20);
    r.engine->PostEvent(0x100, 0, nullptr);
    r.Render(256, channels);
    const std::vector<float> out = r.Render(256, channels);
    const float gain = r.VoiceAt(0).voiceGain;
    const float busGain = r.engine->FindBus(0x200)->gain;
    const float master = r.engine->FindBus(hv::test::audio::kMaster)->gain;
    const float dry = 0.5f * 0.70710677f * gain * busGain;
    // Stereo: through the master bus and its gain; 5.1: the processed pair
    // reaches the front speakers at the master's path gain (the same here),
    // and the unprocessed pair never does.
    const float expected = dry * 0.5f * master;
    EXPECT_NEAR(Channel(out, channels, 0)[100], expected, 1e-6f) << channels;
    EXPECT_NEAR(Channel(out, channels, 1)[100], expected, 1e-6f) << channels;
    if (channels == 6) {
      for (std::uint32_t c = 2; c < 6; ++c) EXPECT_EQ(Channel(out, channels, c)[100], 0.0f) << c;
    }
  }
}

TEST(BusPass, EffectsRunOnSilenceForTheirTailThenReset) {
  HalvingEffect::Calls calls;
  MixRig r = EffectRig(calls, 256);
  EXPECT_EQ(calls.process, 0);  // no input and no tail yet: skipped
  r.engine->PostEvent(0x100, 0, nullptr);
  r.Render(256);  // the voice plays its 256 frames; tail end = 512 + 480
  EXPECT_EQ(calls.process, 1);
  r.Render(256);  // the voice ends without a frame; silence inside the tail
  r.Render(256);
  r.Render(256);  // now = 1024 >= 992: past the tail
  EXPECT_EQ(calls.process, 3);
  EXPECT_EQ(calls.reset, 1);
  r.Render(1024);
  EXPECT_EQ(calls.process, 3);
  EXPECT_EQ(calls.reset, 1);
}

}  // namespace
