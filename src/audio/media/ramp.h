// The parameter ramp of the sound engine: a value that moves from where it is
// to a target over a time given in milliseconds, in steps of 1024 output
// frames (48000 per second). Between two steps the value runs in a straight
// line, so a ramp costs two shaped-curve samples per look-up. Fades, state
// changes and game-parameter transitions all use it.
//
// Times come from bank data: a NaN time counts as 0 (no ramp) and times past
// 2^31 - 1 ms count as that, so no time can leave the integer range.
// A ramp belongs to one owner on the audio thread; no locking.
#pragma once

#include <cstdint>

#include "audio/media/curves.h"

namespace hv::audio {

// The frames a ramp of `ms` milliseconds lasts: 0 for less than 1 ms (the time
// is truncated toward zero), else one step of 1024 frames per started 21 ms
// plus one more step.
std::uint64_t RampFrames(float ms);

struct Ramp {
  float from = 0.0f;   // value at the start
  float to = 0.0f;     // target
  float final = 0.0f;  // value once over; in decibel mode the target as the gain approximations round it
  std::uint64_t startFrame = 0;
  std::uint64_t length = 0;  // frames; 0: at rest at `final`
  std::uint32_t steps = 0;
  std::int32_t shape = static_cast<std::int32_t>(CurveShape::Linear);
  bool decibelMode = false;  // from and to are decibels; the shape runs over their gains

  // The value at step k: `from` before step 0, `final` from step `steps` on,
  // else the shaped value at k / steps.
  float StepValue(std::int64_t k) const;
  // The value at output frame `now`.
  float ValueAt(std::uint64_t now) const;
  // Moves to `target` from the present value at `now` over `ms` milliseconds
  // with `shape` (Hold runs as Linear). With `mirror`, a falling ramp takes the
  // mirrored shape (8 - shape: ease-out and ease-in trade places), except the
  // two symmetric shapes InverseS and SCurve. Less than 1 ms, or a target equal
  // to the present value, puts the ramp at rest on the target at once.
  void Start(float target, std::uint64_t now, float ms, std::int32_t shape, bool decibelMode, bool mirror);
};

}  // namespace hv::audio
