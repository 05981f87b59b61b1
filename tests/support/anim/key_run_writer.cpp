/*
 * Encodes animation keys as a bit-packed run: a first value without a delta, then pairs of an
 * 8-bit delta and a value. PutKeyValue picks the value's form by key type, quantised rotation or
 * separate components, and everything goes through one BitWriter, so keys aren't aligned to bytes.
 */
#include "support/anim/key_run_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "formats/demo/track_keys.h"

namespace hv::test::anim {

std::uint16_t PackFloat16(float v) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  // Moves the exponent from bias 127 to bias 8, so 1.0 becomes 0x2000. Magnitudes below 2^-7
  // become a signed zero.
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 119;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent <= 0) return sign;
  // Round the 23-bit mantissa to 10 bits, carrying into the exponent.
  std::uint32_t m = (mantissa + (1u << 12)) >> 13;
  int e = exponent;
  if (m == 1024) {
    m = 0;
    ++e;
  }
  // Values of 2^24 and up, infinities and NaNs included, saturate here.
  if (e > 31) return static_cast<std::uint16_t>(sign | 0x7FFF);
  return static_cast<std::uint16_t>(sign | (e << 10) | m);
}

PackedRotation PackRotation(const glm::vec4& q, unsigned width) {
  glm::vec4 n = q;
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w);
  if (len > 0.0f) n /= len;
  // q and -q are the same rotation, so this keeps the half angle within 0 to 90 degrees, the range
  // `angle` covers.
  if (n.w < 0.0f) n = -n;
  const double max = std::ldexp(1.0, static_cast<int>(width)) - 1.0;
  PackedRotation r;
  const double halfAngle = std::acos(std::min(1.0, static_cast<double>(n.w)));
  r.angle = static_cast<std::uint64_t>(std::llround(halfAngle / (3.14159265358979323846 * 0.5) * max));
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const double sum = ax + ay + az;
  if (sum > 0.0) {
    r.first = static_cast<std::uint64_t>(std::llround(ax / sum * max));
    r.second = static_cast<std::uint64_t>(std::llround(ay / sum * max));
    // Both shares can round up: at width 8, equal x and y with z zero give 128 + 128 = 256, so
    // `second` drops to 127.
    if (r.first + r.second > static_cast<std::uint64_t>(max)) r.second = static_cast<std::uint64_t>(max) - r.first;
  }
  r.signs = (n.x < 0.0f ? 1u : 0u) | (n.y < 0.0f ? 2u : 0u) | (n.z < 0.0f ? 4u : 0u);
  return r;
}

void PutRotation(BitWriter& bits, const PackedRotation& r, unsigned width) {
  bits.Put(r.angle, width);
  bits.Put(r.first, width);
  bits.Put(r.second, width);
  bits.Put(r.signs, 3);
}

void PutKeyValue(BitWriter& bits, unsigned keyType, unsigned width, const glm::vec4& value) {
  if (hv::IsRotationKeyType(keyType)) {
    PutRotation(bits, PackRotation(value, width), width);
    return;
  }
  const int count = hv::KeyComponentCount(keyType);
  for (int i = 0; i < count; ++i) {
    if (width == 32) {
      bits.Put(std::bit_cast<std::uint32_t>(value[i]), 32);
    } else {
      bits.Put(PackFloat16(value[i]), std::min(width, 16u));
      if (width > 16) bits.Put(0, width - 16);
    }
  }
}

std::vector<std::uint8_t> WriteKeyRun(unsigned keyType, unsigned width, const glm::vec4& first,
                                      const std::vector<RunKey>& rest, bool zeroDeltaEnd) {
  BitWriter bits;
  PutKeyValue(bits, keyType, width, first);
  for (const RunKey& k : rest) {
    bits.Put(k.delta, 8);
    PutKeyValue(bits, keyType, width, k.value);
  }
  if (zeroDeltaEnd) bits.Put(0, 8);
  // Unused bits of the last byte are zero: a lone 16-bit-wide rotation takes 51 bits, hence 7
  // bytes.
  return bits.Bytes();
}

}  // namespace hv::test::anim
