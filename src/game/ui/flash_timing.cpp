#include "game/ui/flash_timing.h"

#include <algorithm>
#include <cmath>

namespace hv::game {
namespace {

// An update runs steps while this much time is gathered (a little below
// 1/30 s, so that float sums of frame times do not lose a step).
constexpr float kStepThreshold = 0.0333f;
// One update always runs the steps of up to a second, so that the flicker
// keeps its pace at low frame rates, and never more than a minute's.
constexpr std::uint64_t kStepFloor = 30;
constexpr std::uint64_t kStepLimit = 30 * 60;

std::uint64_t PhaseSteps(const FadeEnvelope::Phase& phase) {
  if (!(phase.duration > 0.0f)) return 0;
  const double left = std::max(0.0, static_cast<double>(phase.duration) - phase.elapsed);
  // One step more than the time left: a phase ends in the step after it is
  // used up, and a hold ends only once its time has passed.
  return static_cast<std::uint64_t>(std::min(std::ceil(left / SubliminalFlash::kStepSeconds), 1e9)) + 1;
}

std::uint64_t EnvelopeSteps(const FadeEnvelope& e) {
  return PhaseSteps(e.attack) + PhaseSteps(e.hold) + PhaseSteps(e.release);
}

}  // namespace

void FadeEnvelope::Set(float attackSeconds, float holdSeconds, float releaseSeconds) {
  value = 0.0f;
  attack = {0.0f, attackSeconds};
  hold = {0.0f, holdSeconds};
  release = {0.0f, releaseSeconds};
}

void FadeEnvelope::Step(float seconds, bool& holdEnded) {
  holdEnded = false;
  if (attack.duration > 0.0f) {
    attack.elapsed = std::min(attack.elapsed + seconds, attack.duration);
    value = attack.elapsed / attack.duration;
    if (value >= 1.0f) attack.duration = 0.0f;
  } else if (hold.duration > 0.0f) {
    hold.elapsed += seconds;
    if (hold.elapsed > hold.duration) {
      hold.duration = 0.0f;
      holdEnded = true;
    }
  } else if (release.duration > 0.0f) {
    release.elapsed = std::min(release.elapsed + seconds, release.duration);
    value = 1.0f - release.elapsed / release.duration;
    if (value <= 0.0f) release.duration = 0.0f;
  }
}

void SubliminalFlash::Init() {
  noise_.Set(0.03f, 0.001f, 0.03f);
  accumulator_ = kStepSeconds;
}

void SubliminalFlash::Start(std::int32_t kind, bool blip, bool noImage, std::array<float, 2> position,
                            float holdSeconds) {
  if (kind > kFixedImageKind) return;
  noise_.Set(0.03f, 0.001f, 0.03f);
  image_.attack.elapsed = 0.0f;
  if (noImage) {
    image_ = FadeEnvelope{};
  } else {
    image_.Set(0.03f, holdSeconds, 0.03f);
    position_ = position;
    kind_ = kind;
  }
  blipPending_ = blip;
  accumulator_ = kStepSeconds;
}

void SubliminalFlash::ShowFixedImage(float holdSeconds) {
  image_.Set(0.001f, holdSeconds, 0.03f);
  kind_ = kFixedImageKind;
}

std::uint64_t SubliminalFlash::StepsToFinish() const {
  // The blip waits for the noise's hold; the image's end brings a closing
  // noise flash of two steps.
  const std::uint64_t noise = EnvelopeSteps(noise_) + (blipPending_ ? 3 : 0);
  const std::uint64_t image = EnvelopeSteps(image_) + (image_.hold.duration > 0.0f ? 3 : 0);
  return std::max({noise, EnvelopeSteps(blip_), image}) + 1;
}

float SubliminalFlash::Update(float seconds) {
  if (!(seconds > 0.0f)) return 0.0f;
  accumulator_ += seconds;
  const std::uint64_t limit = std::clamp(StepsToFinish(), kStepFloor, kStepLimit);
  float result = 0.0f;
  std::uint64_t steps = 0;
  while (accumulator_ >= kStepThreshold) {
    if (steps == limit) {
      // Past what the envelopes can use: the rest is dropped, not queued.
      accumulator_ = 0.0f;
      break;
    }
    accumulator_ = std::max(0.0f, accumulator_ - kStepSeconds);
    result = Step();
    ++steps;
  }
  return result;
}

float SubliminalFlash::Step() {
  bool holdEnded = false;
  noise_.Step(kStepSeconds, holdEnded);
  if (holdEnded && blipPending_) {
    blip_.Set(0.01f, 0.0f, 0.01f);
    blipPending_ = false;
  }
  blip_.Step(kStepSeconds, holdEnded);
  image_.Step(kStepSeconds, holdEnded);
  if (holdEnded) noise_.Set(0.03f, 0.0f, 0.03f);
  flickerPhase_ += 0.7f;
  if (flickerPhase_ > 1.0f) {
    flickerPhase_ -= 1.0f;
    return flickerPhase_;
  }
  return 0.0f;
}

}  // namespace hv::game
