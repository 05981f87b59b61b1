// Bit-packed animation keys of cutscene streams and motion files, and the
// curves built from them.
//
// A key run of one channel, at a byte offset of a span:
//   first value            k bits
//   { frame delta  8 bits, value  k bits }*   until a zero delta, the run's
//                                             frame count, or the span's end
// Bits are numbered least significant first: bit p is bit (p mod 8) of byte
// p / 8; bits past the end of the span read as zero.
//
// Values by key type (the 4-bit type of the channel's layout entry):
//   0, 5   packed rotation, 3 x width + 3 bits: angle A, axis fields F and G,
//          then sign bits x, y, z; the quaternion is
//          (+-f u, +-g u, +-h u, cos a) with f = F s, g = G s, h = 1 - f - g,
//          s = 1 / (2^width - 1), a = A s pi / 2, u = sin a / |(f, g, h)|
//   1, 2, 3, 6   1, 2, 3, 3 plain components
//   4, 7..15     4 plain components
// A plain component of 32 bits is a float's bit pattern; a narrower one is a
// 16-bit float with exponent bias 8 (sign, 5-bit exponent, 10-bit mantissa;
// exponent 0 is a plain zero-exponent float, 31 is finite).
//
// A curve keeps one channel's keys as segments, one per packet of keys, and
// samples them with linear blends (spherical for rotations). Decoding and
// sampling allocate nothing beyond appending keys. Pure functions; a curve is
// safe to sample from several threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec4.hpp>

#include "formats/pathcode/span_read.h"

namespace hv {

// One decoded key: its frame and up to four components (a quaternion x, y, z,
// w for rotation types; unused components are 0).
struct DemoKey {
  std::uint32_t frame = 0;
  glm::vec4 value{0.0f};
};

// The bit field of `width` bits at bit `bitPos` (widths of 64 or more give the
// 64 bits read).
std::uint64_t ReadBits(ByteSpan span, std::uint64_t bitPos, unsigned width);

// The 16-bit float of the key encoding (exponent bias 8).
float UnpackFloat16(std::uint16_t bits);

// A packed rotation of component width `width` (1..32) at `bitPos`.
glm::vec4 UnpackRotation(ByteSpan span, std::uint64_t bitPos, unsigned width);

// `components` plain components of `width` bits each at `bitPos`; counts above
// 4 read 4, counts of 0 or less give zeros.
glm::vec4 UnpackComponents(ByteSpan span, std::uint64_t bitPos, unsigned width, int components);

int KeyComponentCount(unsigned keyType);
bool IsRotationKeyType(unsigned keyType);
std::uint64_t KeyStrideBits(unsigned keyType, unsigned width);

// Appends the keys of the run at `byteOffset`: the first at `startFrame`, the
// rest at the running sum of their deltas (saturating at the largest u32).
// With `singleKey` or a zero `frameCount` only the first key is read.
// False, appending nothing, for a width outside 1..32 or an offset outside
// the span; also false when `budget` (keys still allowed) runs out, with the
// keys that fitted appended. A null budget is unlimited.
bool DecodeKeys(ByteSpan span, std::uint64_t byteOffset, unsigned keyType, unsigned width, bool singleKey,
                std::uint32_t frameCount, std::uint32_t startFrame, std::vector<DemoKey>& out,
                std::uint64_t* budget = nullptr);

// Shortest-arc spherical blend of two quaternions (x, y, z, w) in double
// precision, normalised; a plain normalised blend when they are within
// acos(0.9995) of each other.
glm::vec4 Slerp(const glm::vec4& a, const glm::vec4& b, float t);

// Rotation types blend by Slerp, all others component-wise on all four.
glm::vec4 InterpolateKey(unsigned keyType, const glm::vec4& a, const glm::vec4& b, float t);

// Samples one run of keys at `time` (frames): identity (rotations) or zeros
// without keys, the only key's value, else the blend of the two keys around
// the time, held at the ends. A NaN time counts as frame 0.
glm::vec4 SampleKeys(std::span<const DemoKey> keys, unsigned keyType, double time);

struct DemoCurveSegment {
  std::uint32_t startFrame = 0;
  std::uint32_t frameCount = 0;
  std::uint32_t slotFlags = 0;
  std::uint32_t firstKey = 0;
  std::uint32_t keyCount = 0;
};

// The decoded keys of one channel, one segment per packet of keys, in the
// order the packets were added; each segment's keys are contiguous.
struct DemoCurve {
  std::uint8_t keyType = 0;
  std::vector<DemoCurveSegment> segments;
  std::vector<DemoKey> keys;

  // The value at `time` (frames): the segment that covers it, else the last
  // key of the nearest earlier segment with keys, else the next segment when
  // the time has reached it. False without segments or keys to use.
  bool Sample(double time, glm::vec4& out) const;

  std::span<const DemoKey> SegmentKeys(const DemoCurveSegment& s) const {
    return std::span<const DemoKey>(keys).subspan(s.firstKey, s.keyCount);
  }
};

}  // namespace hv
