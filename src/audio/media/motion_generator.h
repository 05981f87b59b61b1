// Motion generators: sounds that drive the controller's two rumble motors.
// Their effect object's parameter block gives a duration, an optional
// attack/decay/sustain/release envelope and one curve per motor. Parsed once
// per effect object and then shared read-only by the voices that play it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/media/curves.h"

namespace hv::audio {

struct MotionGeneratorParams {
  float cycles = 1.0f;        // one pass of the curves, in cycles; the position wraps here when above 0
  float cycleSeconds = 1.0f;  // seconds per cycle
  float fixedSeconds = 1.0f;  // the duration in mode 1
  float attack = 0.0f;        // envelope times, seconds
  float decay = 0.0f;
  float sustain = 0.0f;
  float release = 0.0f;
  float sustainLevel = 1.0f;       // linear gain
  std::uint16_t durationMode = 0;  // 0 cycles, 1 fixed, 2 envelope
  // Curve 0 drives the first motor, curve 1 the second; points owned here.
  std::vector<std::vector<GraphPoint>> curves;

  // Seconds: cycles x cycleSeconds, fixedSeconds, or the sum of the envelope
  // times, by mode; 0 for an unknown mode.
  float Duration() const;
  // The envelope gain at t seconds; 1 unless the mode is 2.
  float Envelope(double seconds) const;
  // The position on the curves at t seconds, wrapped at `cycles`.
  float CurvePosition(double seconds) const;
  // Curve `index` at the curve position times the envelope; 0 without that curve.
  float Value(std::uint64_t index, double seconds) const;
};

// Fills `params` from a parameter block (little-endian): nine values at 0 to
// 34, then the announced curves, each a u16 point count and 12-byte points.
// False for a block under 36 bytes or a curve list cut short; `params` may
// then be partly written. Shapes of 9 or more are stored as 9 (hold).
bool ParseMotionGeneratorParams(MotionGeneratorParams& params, std::span<const std::uint8_t> block);

// A motor level as a rumble byte: 255 above 1, 255 x level truncated within
// (0, 1], else 0 (NaN too).
std::uint8_t MotorByte(float level);

}  // namespace hv::audio
