// The stereo delay: one delay line per side, each fed from a selectable input
// (its own channel, the mono mix or silence), with feedback into itself,
// crossfeed into the other line and one optional EQ section inside the loop,
// mixed with the dry signal.
//
// Parameter block (byte offsets; f32 unless said):
//   0 u32 left input mode   4 left delay s    8 left feedback dB
//  12 left-to-right crossfeed dB
//  16 u32 right input mode 20 right delay s  24 right feedback dB
//  28 right-to-left crossfeed dB
//  32 u32 filter type (0 none, else EQ kind + 1)  36 gain dB  40 Hz  44 Q
//  48 dry dB  52 wet dB  56 placement -100..100
//  60 u8 feedback on  61 u8 crossfeed on
// Input modes: 0 the side's own channel, 3 silence, anything else (L+R)/2.
//
// Set-up scales the four feedback and crossfeed gains down together when,
// with the filter's largest gain, the loop could grow from pass to pass; a
// loop that already decays keeps its gains.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/effects/effect.h"
#include "audio/media/biquad.h"

namespace hv::audio {

class StereoDelay final : public Effect {
 public:
  static std::unique_ptr<StereoDelay> Create(std::span<const std::uint8_t> block);

  void Process(float* left, float* right, std::uint32_t frames) override;
  float TailSeconds() const override { return tail_; }
  void Reset() override;
  void MuteDry() override { dry_ = 0.0f; }
  bool WantsStereoSend() const override { return leftMode_ == 0 && rightMode_ == 0; }

  std::uint32_t LeftLength() const { return left_.Length(); }
  std::uint32_t RightLength() const { return right_.Length(); }

 private:
  StereoDelay() = default;

  std::uint32_t leftMode_ = 0;
  std::uint32_t rightMode_ = 0;
  float leftFeedback_ = 0.0f;
  float leftToRight_ = 0.0f;
  float rightFeedback_ = 0.0f;
  float rightToLeft_ = 0.0f;
  float dry_ = 1.0f;
  float wet_ = 1.0f;
  float placement_ = 1.0f;  // p1 + p2
  float tail_ = 1.0f;
  DelayLine left_;
  DelayLine right_;
  bool filterOn_ = false;
  BiquadCoefficients coefficients_;
  std::array<BiquadState, 2> filter_{};
};

}  // namespace hv::audio
