// The matrix reverb: a feedback delay network of 4, 8, 12 or 16 lines. Each
// line has a one-pole low-pass that sets its decay (60 dB over the reverb
// time at low frequencies, faster above as the high-frequency ratio asks);
// the lines feed back through a Householder reflection followed by a
// rotation by one line, every line takes the same input (DC-blocked,
// pre-delayed and tone-corrected mono), and fixed sign patterns mix the lines
// to stereo.
//
// Parameter block (byte offsets; f32 unless said):
//   0 reverb time s   4 high-frequency ratio   8 u32 line count
//  12 dry dB   16 wet dB   20 pre-delay s   25 u32 delay mode
//  29 + 4i line i's delay in ms (delay mode 1 only)
// Any other line count makes the effect pass its input through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/effects/effect.h"

namespace hv::audio {

class MatrixReverb final : public Effect {
 public:
  static constexpr std::uint32_t kMaxLines = 16;

  static std::unique_ptr<MatrixReverb> Create(std::span<const std::uint8_t> block);

  void Process(float* left, float* right, std::uint32_t frames) override;
  float TailSeconds() const override { return lines_ == 0 ? 0.0f : tail_; }
  void Reset() override;
  void MuteDry() override { dry_ = 0.0f; }
  bool IsMatrixReverb() const override { return true; }

  std::uint32_t LineCount() const { return lines_; }
  std::uint32_t LineLength(std::uint32_t i) const { return line_[i].Length(); }
  float InputGain(std::uint32_t i) const { return b_[i]; }
  float Feedback(std::uint32_t i) const { return t_[i]; }
  float ToneBeta() const { return beta_; }
  float DryGain() const { return dry_; }
  std::uint32_t PreDelayFrames() const { return preDelay_.Length(); }

 private:
  MatrixReverb() = default;

  std::uint32_t lines_ = 0;
  float tail_ = 0.0f;
  float dry_ = 1.0f;
  float wet_ = 1.0f;
  float mix_ = 0.0f;  // -2 / N
  std::array<DelayLine, kMaxLines> line_;
  std::array<float, kMaxLines> b_{};
  std::array<float, kMaxLines> t_{};
  std::array<float, kMaxLines> y_{};
  std::array<float, kMaxLines> toLeft_{};
  std::array<float, kMaxLines> toRight_{};
  float beta_ = 0.0f;
  float k0_ = 1.0f;
  float k1_ = 0.0f;
  float previousTone_ = 0.0f;
  float dcIn_ = 0.0f;
  float dcOut_ = 0.0f;
  DelayLine preDelay_;
};

// A delay time in ms as a line length for the matrix reverb: the frame count
// made odd, then raised by 2 until no odd number from 3 up to the square root
// of the first candidate divides it.
std::uint32_t MatrixLineLength(float ms);

}  // namespace hv::audio
