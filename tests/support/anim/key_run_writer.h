// Writes bit-packed key runs: the first value, then (8-bit frame delta,
// value) pairs, optionally ended by a zero delta. Includes the inverse of the
// packed rotation and of the key encoding's 16-bit float (exponent bias 8).
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec4.hpp>

#include "support/anim/byte_writer.h"

namespace hv::test::anim {

// The 16-bit key float nearest to `v` (exponent bias 8; values too small for
// the smallest exponent become a signed zero, too large ones the largest).
std::uint16_t PackFloat16(float v);

struct PackedRotation {
  std::uint64_t angle = 0;
  std::uint64_t first = 0;   // F: x share of the axis
  std::uint64_t second = 0;  // G: y share of the axis
  unsigned signs = 0;        // bit 0 x, bit 1 y, bit 2 z negative
};

// Fields that decode to `q` (x, y, z, w; normalised, w made non-negative)
// up to the quantisation of `width` bits.
PackedRotation PackRotation(const glm::vec4& q, unsigned width);

void PutRotation(BitWriter& bits, const PackedRotation& r, unsigned width);

// One key value of `keyType` (rotations packed, plain components as 32-bit
// floats for width 32, else 16-bit key floats in the low bits of the field).
void PutKeyValue(BitWriter& bits, unsigned keyType, unsigned width, const glm::vec4& value);

struct RunKey {
  std::uint8_t delta = 1;
  glm::vec4 value{0.0f};
};

std::vector<std::uint8_t> WriteKeyRun(unsigned keyType, unsigned width, const glm::vec4& first,
                                      const std::vector<RunKey>& rest, bool zeroDeltaEnd = true);

}  // namespace hv::test::anim
