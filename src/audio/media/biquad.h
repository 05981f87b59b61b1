// Designers of second-order filter sections (biquads) at the engine's fixed
// rate of 48000 Hz, after the closed forms of the audio EQ cookbook:
//
//   ButterworthLowPass  the voice low-pass; out = (b0, b1, b2, a1, a2), run as
//                       y = b0 x0 + b1 x1 + b2 x2 - a1 y1 - a2 y2
//   DesignEqFilter      the bus effects' EQ; c1, c2 are stored NEGATED, run as
//                       y = b0 x0 + b1 x1 + b2 x2 + c1 y1 + c2 y2
//   DesignBiquad        the synthesised sounds' filter; c1, c2 with their own
//                       sign, run as y = b0 x0 + b1 x1 + b2 x2 - c1 y1 - c2 y2
//
// The two sign conventions are those of the code that runs each section; keep
// them apart. Pure functions in single precision; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace hv::audio {

// One second-order section normalised to a0 = 1.
struct BiquadCoefficients {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float c1 = 0.0f;
  float c2 = 0.0f;
};

// Butterworth low-pass (bilinear transform) at `cutoffHz`, held at or below
// 0.45 x 48000 = 21600 Hz; writes b0, b1, b2, a1, a2.
void ButterworthLowPass(float cutoffHz, std::span<float, 5> out);

// Kinds of DesignEqFilter.
enum class EqFilterKind : std::uint32_t {
  LowShelf = 0,
  Peaking = 1,
  HighShelf = 2,
  LowPass = 3,   // Butterworth
  HighPass = 4,  // Butterworth
  BandPass = 5,
  Notch = 6,
};

// The EQ section of `kind` at `frequencyHz` (held between 1 and 21600 Hz)
// with `gainDb` (peaking and shelves) and `q` (peaking, band-pass, notch; the
// shelves use a fixed slope). A kind above 6 leaves `out` as it was (callers
// start from the identity). A q that is not above 0 (a missing effect
// parameter reads as 0) counts as 0.01, as in DesignBiquad, instead of
// dividing by zero. The gain is held between -144 and +144 dB.
void DesignEqFilter(BiquadCoefficients& out, std::uint32_t kind, float frequencyHz, float gainDb, float q);

// The last two inputs and outputs of one running section.
struct BiquadState {
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

// One sample through a section of DesignEqFilter's sign (c1, c2 negated):
// y = b0 x0 + b1 x1 + b2 x2 + c1 y1 + c2 y2; `s` moves on by the sample.
inline float RunEqSample(const BiquadCoefficients& c, BiquadState& s, float in) {
  const float out = c.b0 * in + c.b1 * s.x1 + c.b2 * s.x2 + c.c1 * s.y1 + c.c2 * s.y2;
  s.x2 = s.x1;
  s.x1 = in;
  s.y2 = s.y1;
  s.y1 = out;
  return out;
}

// Kinds of DesignBiquad.
enum class BiquadKind : std::uint32_t {
  LowPass = 0,
  HighPass = 1,
  BandPass = 2,
  Notch = 3,
  Peaking = 4,
  LowShelf = 5,
  HighShelf = 6,
};

// The section of `kind` at `frequencyHz` (held between 1 and 23520 Hz), with
// q at least 0.01 and `gainDb` held to +-144 dB, NaN as 0 (peaking, shelves;
// the shelves' slope follows q). Any other kind gives the identity (1, 0, 0, 0, 0).
void DesignBiquad(BiquadCoefficients& out, std::uint32_t kind, float frequencyHz, float q, float gainDb);

}  // namespace hv::audio
