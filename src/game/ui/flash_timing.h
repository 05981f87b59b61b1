// The timing of the game UI's brief image flashes: a fade envelope (attack,
// hold, release) and the flash controller that steps three of them (a noise
// flash, a short blip and the image) at a fixed 30 Hz, whatever the frame
// rate. The game UI decides what a flash draws; these records only say how
// strongly and when.
//
// Pure state over seconds. Main thread only.
#pragma once

#include <array>
#include <cstdint>

namespace hv::game {

// A value that rises from 0 to 1 over the attack, stays over the hold and
// falls back to 0 over the release. A phase of 0 seconds or less is skipped;
// a finished phase has its duration set to 0.
struct FadeEnvelope {
  struct Phase {
    float elapsed = 0.0f;
    float duration = 0.0f;
  };

  // Value 0, every elapsed time 0, the three durations stored.
  void Set(float attackSeconds, float holdSeconds, float releaseSeconds);
  // Advances the phase that runs by `seconds`; `holdEnded` tells whether the
  // hold ended in this step.
  void Step(float seconds, bool& holdEnded);
  // Some phase is still to run.
  bool Running() const { return attack.duration > 0.0f || hold.duration > 0.0f || release.duration > 0.0f; }

  float value = 0.0f;
  Phase attack;
  Phase hold;
  Phase release;
};

class SubliminalFlash {
 public:
  static constexpr float kStepSeconds = 1.0f / 30.0f;
  // Image kinds 0..10; 10 is the fixed image.
  static constexpr std::int32_t kFixedImageKind = 10;

  // The opening noise flash.
  void Init();
  // A flash of image `kind` (kinds above 10 are ignored) held `holdSeconds`
  // at `position`, with the noise flash first and, with `blip`, a blip when
  // the noise's hold ends. `noImage`: the noise (and blip) alone.
  void Start(std::int32_t kind, bool blip, bool noImage, std::array<float, 2> position, float holdSeconds);
  // The fixed image, held `holdSeconds`.
  void ShowFixedImage(float holdSeconds);
  // Runs the fixed steps that `seconds` completes and returns the flicker
  // value of the last one (0 without a step). Nothing for `seconds` of 0 or
  // less. One call runs at most the steps the envelopes can still use (and
  // at least a second's); the time beyond them (a machine resumed after
  // hours) is dropped.
  float Update(float seconds);

  const FadeEnvelope& noise() const { return noise_; }
  const FadeEnvelope& blip() const { return blip_; }
  const FadeEnvelope& image() const { return image_; }
  std::array<float, 2> position() const { return position_; }
  std::int32_t kind() const { return kind_; }
  float flickerPhase() const { return flickerPhase_; }
  bool blipPending() const { return blipPending_; }

 private:
  float Step();
  // The steps after which every envelope has finished, with those of the
  // flashes their holds start.
  std::uint64_t StepsToFinish() const;

  FadeEnvelope noise_;
  FadeEnvelope blip_;
  FadeEnvelope image_;
  std::array<float, 2> position_{};
  float flickerPhase_ = 0.0f;
  float accumulator_ = 0.0f;
  std::int32_t kind_ = 0;
  bool blipPending_ = false;
};

}  // namespace hv::game
