// The room reverb: early reflections from a built-in tap pattern, a late
// reverb from up to 32 small four-line feedback networks (the units) fed in a
// chain through four allpass diffusers, and a common component; up to three
// EQ sections sit on the input, on the early reflections or after the
// diffusers.
//
// Parameter block (byte offsets; f32 unless said):
//   0 decay time s   4 high-frequency damping ratio   8 diffusion %
//  12 width   16/28/40 EQ 1-3 gain dB, +4 Hz, +8 Q
//  52 group 1 level dB   56 group 2 level dB   60 common level dB
//  68 dry dB   72 early reflection level dB   76 reverb level dB
//  80 u8 early reflections on   81 u32 pattern (10, 13, 24)
//  85 reverb delay ms   89 reflection time scale %   93 second-group delay ms
//  97 mean line delay position %   101 shortest line ratio position %
// 105 u32 units   109 u8 EQ on   110/118/126 u32 EQ 1-3 position, +4 curve
// 142/146 mean line delay min/max ms   150 line delay randomisation %
// 154/158 shortest line ratio min/max   162 diffuser delay ratio %
// 166 first diffuser delay ms   170 diffuser randomisation %
// 174 DC filter cutoff Hz   178 unit input delay ms   182 its randomisation %
//
// Set-up draws from two fixed generators, so one block always gives the same
// reverb.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/effects/effect.h"
#include "audio/media/biquad.h"

namespace hv::audio {

struct Reflection {
  float ms;
  float gain;
};

struct ReflectionPattern {
  std::span<const Reflection> left;
  std::span<const Reflection> right;
};

// The tap tables of pattern 10, 13 or 24; nothing for any other id.
std::optional<ReflectionPattern> EarlyReflectionPattern(std::uint32_t id);

// The set-up's random generator: state = state * 196314165 + 907633515.
std::uint32_t NextRandom(std::uint32_t& state);

// Times in ms as odd frame counts raised by 2 until no odd number from 3 below
// the square root (+1) of the first candidate divides them, each different
// from the previous result.
std::vector<std::uint32_t> PrimeDelayLengths(std::span<const double> ms);

class RoomVerb final : public Effect {
 public:
  static constexpr std::uint32_t kMaxUnits = 32;

  struct Tap {
    std::uint32_t delay;
    float gain;
  };
  enum class EqPosition : std::uint32_t { Reflections = 1, AfterDiffusers = 2, Input = 3 };

  static std::unique_ptr<RoomVerb> Create(std::span<const std::uint8_t> block);

  void Process(float* left, float* right, std::uint32_t frames) override;
  float TailSeconds() const override { return tail_; }
  void Reset() override;
  void MuteDry() override { dry_ = 0.0f; }
  bool IsRoomVerb() const override { return true; }

  // Set-up results, for checks.
  std::uint32_t UnitCount() const { return static_cast<std::uint32_t>(units_.size()); }
  std::uint32_t UnitLineLength(std::uint32_t unit, int k) const { return units_[unit].length[k]; }
  std::uint32_t UnitInputDelay(std::uint32_t unit) const { return units_[unit].input.Length(); }
  float UnitInputGain(std::uint32_t unit, int k) const { return units_[unit].b[k]; }
  float UnitFeedback(std::uint32_t unit, int k) const { return units_[unit].t[k]; }
  float DiffuserCoefficient(int j) const { return diffusers_[j].coefficient; }
  std::uint32_t DiffuserLength(int j) const { return diffusers_[j].length; }
  std::uint32_t ReverbDelayFrames() const { return reverbDelay_.Length(); }
  bool EarlyReflectionsOn() const { return early_; }
  std::uint32_t ReflectionBufferFrames() const { return reflectionFrames_; }
  const std::vector<Tap>& LeftTaps() const { return leftTaps_; }
  const std::vector<Tap>& RightTaps() const { return rightTaps_; }
  std::uint32_t SecondGroupFrames() const { return secondLeft_.Length(); }
  std::vector<EqPosition> EqPositions() const;
  float Gain(int i) const { return g_[i]; }
  float Mid() const { return mid_; }
  float Side() const { return side_; }

 private:
  struct Diffuser {
    std::uint32_t length = 4;
    std::uint32_t index = 0;
    float coefficient = 0.0f;
    std::vector<float> pairs;  // (input, output) per frame
  };
  struct Unit {
    DelayLine input;
    std::array<std::uint32_t, 4> length{};
    std::array<DelayLine, 4> line;
    std::array<float, 4> b{};
    std::array<float, 4> t{};
    std::array<float, 4> z{};
  };
  struct EqSection {
    EqPosition position;
    BiquadCoefficients coefficients;
    std::array<BiquadState, 2> state{};
    float Run(float in, int side) { return RunEqSample(coefficients, state[static_cast<std::size_t>(side)], in); }
  };

  RoomVerb() = default;
  void ProcessChunk(float* left, float* right, std::uint32_t frames);
  void Reflect(std::uint32_t frames);

  std::array<Diffuser, 4> diffusers_;
  DelayLine reverbDelay_;
  std::vector<Unit> units_;
  bool early_ = false;
  DelayLine reflectionPreDelay_;
  // The reflection buffer of N frames, as a history of the last N frames
  // followed by room for a chunk.
  std::uint32_t reflectionFrames_ = 0;
  std::vector<float> history_;
  // Per chunk: the mono input after the input EQ and the two reflection sums.
  static constexpr std::uint32_t kChunk = 256;
  std::array<float, kChunk> x_{};
  std::array<float, kChunk> e1_{};
  std::array<float, kChunk> e2_{};
  std::vector<Tap> leftTaps_;
  std::vector<Tap> rightTaps_;
  DelayLine secondLeft_;
  DelayLine secondRight_;
  std::vector<EqSection> eq_;
  float dcPole_ = 1.0f;
  std::array<float, 6> dcIn_{};
  std::array<float, 6> dcOut_{};
  float unitScale_ = 1.0f;
  std::array<float, 8> g_{};
  float common_ = 0.0f;
  float dry_ = 1.0f;
  float mid_ = 0.0f;
  float side_ = 0.0f;
  float tail_ = 0.0f;
};

}  // namespace hv::audio
