// The look-ahead peak limiter of the master bus: delays every channel by the
// look-ahead K, follows the peak of the undelayed signal with a hold of K
// frames, smooths the gain reduction with attack and release coefficients and
// applies one gain to all channels, up to ten (left, right and the eight
// output channels of a 6- or 8-channel master bus).
//
// Parameter block (byte offsets; f32):
//   0 threshold dB   4 ratio   8 look-ahead s   12 release s   16 output dB
//
// The detector is max(|left|, |right|) per frame, or for one call the levels
// given by SetPeakInput.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/effects/effect.h"

namespace hv::audio {

class PeakLimiter final : public Effect {
 public:
  static std::unique_ptr<PeakLimiter> Create(std::span<const std::uint8_t> block);

  void Process(float* left, float* right, std::uint32_t frames) override;
  void ProcessMultichannel(float* left, float* right, float* channels[8], std::uint32_t frames) override;
  float TailSeconds() const override { return static_cast<float>(lookAhead_) * 2.0f / 48000.0f + 0.02f; }
  void Reset() override;
  void SetPeakInput(const float* levels) override { pending_ = levels; }

  std::uint32_t LookAheadFrames() const { return lookAhead_; }
  float AttackCoefficient() const { return attack_; }
  float ReleaseCoefficient() const { return release_; }
  // The envelope (dB of reduction above the threshold), its target and the
  // held peak, as the last frame left them.
  float Envelope() const { return envelope_; }
  float Target() const { return target_; }
  float HeldPeak() const { return peak_; }

 private:
  PeakLimiter() = default;
  void Run(float* const* buffers, std::uint32_t count, std::uint32_t frames);

  float threshold_ = 0.0f;
  float ratio_ = 0.0f;  // (1 / ratio - 1) / 20
  float output_ = 1.0f;
  float attack_ = 0.0f;
  float release_ = 0.0f;
  std::uint32_t lookAhead_ = 1;
  std::array<std::vector<float>, 10> lines_;
  std::uint32_t write_ = 0;
  std::uint32_t hold_ = 0;
  float peak_ = 0.0f;
  float target_ = 0.0f;
  float envelope_ = 0.0f;
  const float* pending_ = nullptr;
  bool first_ = true;
};

}  // namespace hv::audio
