/*
 * Turns a little-endian parameter block into timings, an envelope and motor curves, then evaluates
 * them at a given time. ParseMotionGeneratorParams must succeed first; after that Value combines
 * CurvePosition, the chosen curve and Envelope without changing the parameters. MotorByte works on
 * its own, converting a level to the rumble byte range.
 */
#include "audio/media/motion_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hv::audio {
namespace {

// These readers do no bounds check: the caller must have made sure that the bytes from `at` on
// exist.
std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

float ReadF32(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint32_t bits = ReadU32(b, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

float MotionGeneratorParams::Duration() const {
  switch (durationMode) {
    case 0:
      return cycles * cycleSeconds;
    case 1:
      return fixedSeconds;
    case 2:
      return attack + decay + sustain + release;
    default:
      return 0.0f;
  }
}

// A stage of length 0 is skipped by the strict comparisons.
float MotionGeneratorParams::Envelope(double t) const {
  if (durationMode != 2) return 1.0f;
  const double level = sustainLevel;
  if (t < attack) return static_cast<float>(t / attack);
  t -= attack;
  // Falls linearly from 1 to the sustain level: with decay 2 and level 0.5, one second into the
  // stage gives 1 - 1 x 0.5 / 2 = 0.75.
  if (t < decay) return static_cast<float>(1.0 - t * (1.0 - level) / decay);
  t -= decay;
  if (t < sustain) return sustainLevel;
  t -= sustain;
  if (t < release) return static_cast<float>((1.0 - t / release) * level);
  return 0.0f;
}

float MotionGeneratorParams::CurvePosition(double seconds) const {
  // The floor keeps the division finite when cycleSeconds is zero or negative. With cycleSeconds
  // 0.5 and cycles 2, 1.25 s gives 2.5, which wraps to 0.5.
  double x = seconds / std::max(0.000001, static_cast<double>(cycleSeconds));
  if (cycles > 0.0f) x = std::fmod(x, static_cast<double>(cycles));
  return static_cast<float>(x);
}

float MotionGeneratorParams::Value(std::uint64_t index, double seconds) const {
  if (index >= curves.size()) return 0.0f;
  const Curve curve{0, curves[index]};
  return curve.Evaluate(CurvePosition(seconds)) * Envelope(seconds);
}

bool ParseMotionGeneratorParams(MotionGeneratorParams& params, std::span<const std::uint8_t> block) {
  if (block.size() < 36) return false;
  params.cycles = ReadF32(block, 0);
  params.cycleSeconds = ReadF32(block, 4);
  params.fixedSeconds = ReadF32(block, 8);
  params.attack = ReadF32(block, 12);
  params.decay = ReadF32(block, 16);
  params.sustain = ReadF32(block, 20);
  params.release = ReadF32(block, 24);
  // The block stores decibels: 0 gives a gain of 1, -20 gives 0.1.
  params.sustainLevel = std::pow(10.0f, ReadF32(block, 28) * 0.05f);
  params.durationMode = ReadU16(block, 32);
  const std::uint16_t count = ReadU16(block, 34);
  params.curves.clear();
  std::size_t at = 36;
  for (std::uint16_t c = 0; c < count; ++c) {
    // `at` never passes the block's end, so these unsigned subtractions cannot wrap.
    if (block.size() - at < 2) return false;
    const std::size_t points = ReadU16(block, at);
    if (block.size() - at - 2 < points * 12) return false;
    at += 2;
    std::vector<GraphPoint> curve(points);
    for (GraphPoint& point : curve) {
      point.x = ReadF32(block, at);
      point.y = ReadF32(block, at + 4);
      point.interpolation = std::min<std::uint32_t>(ReadU32(block, at + 8), 9);
      at += 12;
    }
    params.curves.push_back(std::move(curve));
  }
  return true;
}

std::uint8_t MotorByte(float level) {
  if (level > 1.0f) return 255;
  if (level > 0.0f) return static_cast<std::uint8_t>(255.0f * level);
  return 0;
}

}  // namespace hv::audio
