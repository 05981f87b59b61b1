/*
 * Decodes bit-packed animation keys into frame and value pairs and samples curves built from them.
 * DecodeKeys takes fields through Bits and turns them into quaternions or plain components, as the
 * key type says. DemoCurve::Sample picks a segment, SampleKeys finds the two keys around the time,
 * and InterpolateKey blends them. Sampling needs the key type used in decoding, because the stored
 * vec4 does not tell a rotation from other values.
 */
#include "formats/demo/track_keys.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace hv {

namespace {

// The field of `width` bits at `bitPos`; bytes past `size` read as zero.
[[gnu::always_inline]] inline std::uint64_t Bits(const std::uint8_t* p, std::uint64_t size, std::uint64_t bitPos,
                                                 unsigned width) {
  if (width == 0) return 0;
  const std::uint64_t byte = bitPos >> 3;
  std::uint64_t word = 0;
  // The order of the tests matters: the subtraction would wrap if the byte lay past the end.
  if (byte < size && size - byte >= 8) {
    word = ReadU64LE(p + byte);
  } else {
    for (unsigned i = 0; i < 8; ++i)
      if (byte + i < size) word |= static_cast<std::uint64_t>(p[byte + i]) << (8 * i);
  }
  // Drops the bits before the field. At least 57 bits remain, so a field up to that width comes
  // out whole; bit 13 with width 5 reads from byte 1 and shifts by 5.
  word >>= static_cast<unsigned>(bitPos & 7);
  if (width >= 64) return word;
  return word & ((std::uint64_t{1} << width) - 1);
}

// 1 / (2^width - 1), the step of a packed rotation's fields.
inline double RotationScale(unsigned width) {
  // Shifting by 64 would be undefined, hence the second form. Width 8 gives a step of 1/255.
  const double steps = width < 64 ? static_cast<double>((std::uint64_t{1} << width) - 1)
                                  : std::ldexp(1.0, static_cast<int>(width)) - 1.0;
  return 1.0 / steps;
}

// Three fields hold the angle as a fraction of pi and two axis parts; the third part is what
// remains to 1, and three bits give the signs. With width 8, fields 255, 255, 0 and no signs give
// a half angle of pi/2 and axis (1, 0, 0), so the result is (1, 0, 0, 0).
[[gnu::always_inline]] inline glm::vec4 Rotation(const std::uint8_t* p, std::uint64_t size, std::uint64_t bitPos,
                                                 unsigned width, double scale) {
  const double A = static_cast<double>(Bits(p, size, bitPos, width));
  const double F = static_cast<double>(Bits(p, size, bitPos + width, width));
  const double G = static_cast<double>(Bits(p, size, bitPos + 2ull * width, width));
  const std::uint64_t signs = Bits(p, size, bitPos + 3ull * width, 3);
  const double f = F * scale;
  const double g = G * scale;
  const double h = 1.0 - f - g;
  const double halfAngle = A * scale * 3.14159265358979323846 * 0.5;
  const double n2 = f * f + g * g + h * h;
  const double n = n2 > 1.1754944e-38 ? std::sqrt(n2) : 1.0;
  const double u = std::sin(halfAngle) / n;
  const double x = (signs & 1) ? -f * u : f * u;
  const double y = (signs & 2) ? -g * u : g * u;
  const double z = (signs & 4) ? -h * u : h * u;
  return glm::vec4(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                   static_cast<float>(std::cos(halfAngle)));
}

// Width 32 holds raw float bits; any other width is read as a 16-bit float from the low 16 bits.
// Components not stored stay 0.
[[gnu::always_inline]] inline glm::vec4 Components(const std::uint8_t* p, std::uint64_t size, std::uint64_t bitPos,
                                                   unsigned width, int components) {
  glm::vec4 out(0.0f);
  if (components <= 0) return out;
  const int count = components > 4 ? 4 : components;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t field = Bits(p, size, bitPos + static_cast<std::uint64_t>(i) * width, width);
    out[i] = width == 32 ? std::bit_cast<float>(static_cast<std::uint32_t>(field))
                         : UnpackFloat16(static_cast<std::uint16_t>(field & 0xFFFF));
  }
  return out;
}

}  // namespace

std::uint64_t ReadBits(ByteSpan span, std::uint64_t bitPos, unsigned width) {
  return Bits(span.data(), span.size(), bitPos, width);
}

// Not the IEEE half format, although the 1-5-10 bit split is the same. An exponent of 8 becomes
// 127, so 0x2000 is 1.0 and 0x3C00 is 128. Exponent 31 gives ordinary finite numbers, and exponent
// 0 gives a float denormal, practically zero.
float UnpackFloat16(std::uint16_t bits) {
  const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 15) << 31;
  const std::uint32_t exponent = (bits >> 10) & 31u;
  const std::uint32_t mantissa = static_cast<std::uint32_t>(bits & 1023u) << 13;
  const std::uint32_t word = exponent == 0 ? (sign | mantissa) : (sign | ((exponent + 119u) << 23) | mantissa);
  return std::bit_cast<float>(word);
}

glm::vec4 UnpackRotation(ByteSpan span, std::uint64_t bitPos, unsigned width) {
  return Rotation(span.data(), span.size(), bitPos, width, RotationScale(width));
}

glm::vec4 UnpackComponents(ByteSpan span, std::uint64_t bitPos, unsigned width, int components) {
  return Components(span.data(), span.size(), bitPos, width, components);
}

int KeyComponentCount(unsigned keyType) {
  switch (keyType) {
    case 1: return 1;
    case 2: return 2;
    case 3:
    case 6: return 3;
    default: return 4;
  }
}

bool IsRotationKeyType(unsigned keyType) { return keyType == 0 || keyType == 5; }

// The frame step byte between keys is not counted. At width 16 a rotation takes 51 bits and a
// three-component key 48.
std::uint64_t KeyStrideBits(unsigned keyType, unsigned width) {
  if (IsRotationKeyType(keyType)) return 3ull * width + 3;
  return static_cast<std::uint64_t>(KeyComponentCount(keyType)) * width;
}

namespace {

bool TakeKey(std::uint64_t* budget) {
  if (!budget) return true;
  if (*budget == 0) return false;
  --*budget;
  return true;
}

}  // namespace

// The stream is a first value, then pairs of an 8-bit frame step and a value, packed without
// padding. Keys are appended to the list, and those added before the budget ran out remain. A
// stream that just ends early still returns true.
bool DecodeKeys(ByteSpan span, std::uint64_t byteOffset, unsigned keyType, unsigned width, bool singleKey,
                std::uint32_t frameCount, std::uint32_t startFrame, std::vector<DemoKey>& out,
                std::uint64_t* budget) {
  if (width < 1 || width > 32 || byteOffset >= span.size()) return false;
  const std::uint64_t stride = KeyStrideBits(keyType, width);
  const std::uint64_t first = byteOffset * 8;
  const std::uint8_t* p = span.data();
  const std::uint64_t size = span.size();
  const bool rotation = IsRotationKeyType(keyType);
  const int components = KeyComponentCount(keyType);
  const double scale = RotationScale(width);
  auto value = [&](std::uint64_t bit) {
    return rotation ? Rotation(p, size, bit, width, scale) : Components(p, size, bit, width, components);
  };
  if (!TakeKey(budget)) return false;
  out.push_back({startFrame, value(first)});
  if (singleKey || frameCount == 0) return true;

  const std::uint64_t limit = static_cast<std::uint64_t>(span.size()) * 8;
  // Points at a key's value, with its step in the 8 bits before. For 48-bit values from bit 0, the
  // first step is at 48 and its value at 56; the next step is at 104.
  std::uint64_t m = first + stride + 8;
  std::uint64_t total = 0;
  while (limit >= m) {
    const std::uint64_t delta = Bits(p, size, m - 8, 8);
    // A zero step ends the stream, so frames rise from key to key, as the search in SampleKeys
    // needs.
    if (delta == 0) break;
    total += delta;
    // Clamping in 64 bits stops a late frame from wrapping to a small number and breaking that
    // order.
    const std::uint64_t frame = std::min<std::uint64_t>(std::uint64_t{startFrame} + total,
                                                        std::numeric_limits<std::uint32_t>::max());
    if (!TakeKey(budget)) return false;
    out.push_back({static_cast<std::uint32_t>(frame), value(m)});
    // The key that reaches or passes the frame count is kept: with a count of 10 and steps 4 and
    // 8, the key at 12 is the last.
    if (total >= frameCount) break;
    m += stride + 8;
  }
  return true;
}

glm::vec4 Slerp(const glm::vec4& a, const glm::vec4& b, float t) {
  const double ax = a.x, ay = a.y, az = a.z, aw = a.w;
  double bx = b.x, by = b.y, bz = b.z, bw = b.w;
  double d = ax * bx + ay * by + az * bz + aw * bw;
  // A quaternion and its negative are the same rotation; flipping one makes the blend take the
  // shorter way.
  if (d < 0.0) {
    bx = -bx;
    by = -by;
    bz = -bz;
    bw = -bw;
    d = -d;
  }
  const double td = t;
  double rx, ry, rz, rw;
  // Nearly equal rotations have a sine close to 0, which the other branch divides by. A straight
  // blend, normalised below, is close enough there.
  if (d > 0.9995) {
    rx = ax + (bx - ax) * td;
    ry = ay + (by - ay) * td;
    rz = az + (bz - az) * td;
    rw = aw + (bw - aw) * td;
  } else {
    const double theta = std::acos(std::min(d, 1.0));
    const double s = std::sin(theta);
    const double wa = std::sin((1.0 - td) * theta) / s;
    const double wb = std::sin(td * theta) / s;
    rx = ax * wa + bx * wb;
    ry = ay * wa + by * wb;
    rz = az * wa + bz * wb;
    rw = aw * wa + bw * wb;
  }
  double len = std::sqrt(rx * rx + ry * ry + rz * rz + rw * rw);
  if (len == 0.0) len = 1.0;
  return glm::vec4(static_cast<float>(rx / len), static_cast<float>(ry / len), static_cast<float>(rz / len),
                   static_cast<float>(rw / len));
}

glm::vec4 InterpolateKey(unsigned keyType, const glm::vec4& a, const glm::vec4& b, float t) {
  if (IsRotationKeyType(keyType)) return Slerp(a, b, t);
  return a + (b - a) * t;
}

// Keys must be sorted by frame. Times outside them hold the first or last value, and an empty list
// gives the identity rotation or zero.
glm::vec4 SampleKeys(std::span<const DemoKey> keys, unsigned keyType, double time) {
  const std::size_t n = keys.size();
  if (n == 0) return IsRotationKeyType(keyType) ? glm::vec4(0.0f, 0.0f, 0.0f, 1.0f) : glm::vec4(0.0f);
  if (n == 1) return keys[0].value;
  if (std::isnan(time)) time = 0.0;
  // First key whose frame lies after the time.
  const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                      [](double x, const DemoKey& k) { return x < static_cast<double>(k.frame); });
  std::size_t j = after == keys.begin() ? 0 : static_cast<std::size_t>(after - keys.begin()) - 1;
  // Leaves a key after j for the pair. With keys at 0, 10 and 20, time 25 first gives j = 2, then
  // 1, and t is clamped from 1.5 to 1.
  if (j > n - 2) j = n - 2;
  const double f0 = keys[j].frame;
  const double f1 = keys[j + 1].frame;
  double t = 0.0;
  if (f1 != f0) {
    t = (time - f0) / (f1 - f0);
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
  }
  return InterpolateKey(keyType, keys[j].value, keys[j + 1].value, static_cast<float>(t));
}

// Segments must be sorted by their end frames. False leaves the output untouched.
bool DemoCurve::Sample(double time, glm::vec4& out) const {
  if (segments.empty()) return false;
  if (std::isnan(time)) time = 0.0;
  // First segment whose end is not before the time.
  const auto found = std::lower_bound(segments.begin(), segments.end(), time, [](const DemoCurveSegment& s, double x) {
    return x > static_cast<double>(s.startFrame) + static_cast<double>(s.frameCount);
  });
  std::size_t i = found == segments.end() ? segments.size() - 1 : static_cast<std::size_t>(found - segments.begin());
  // A time in a gap belongs to the segment before it: with 0-10 and 20-30, time 15 goes back to
  // the first.
  if (i > 0 && static_cast<double>(segments[i].startFrame) > time) --i;

  const DemoCurveSegment& seg = segments[i];
  if (seg.keyCount > 0) {
    out = SampleKeys(SegmentKeys(seg), keyType, time);
    return true;
  }
  // A segment without keys holds the last value of the nearest earlier segment that has some.
  std::size_t j = i > 0 ? i - 1 : 0;
  while (j >= 1 && segments[j].keyCount == 0) --j;
  if (segments[j].keyCount > 0) {
    out = keys[segments[j].firstKey + segments[j].keyCount - 1].value;
    return true;
  }
  if (i + 1 < segments.size()) {
    const DemoCurveSegment& next = segments[i + 1];
    // Serves a shared boundary: at time 10, a keyless 0-10 is found before 10-20, whose keys
    // already apply.
    if (next.keyCount > 0 && time >= static_cast<double>(next.startFrame)) {
      out = SampleKeys(SegmentKeys(next), keyType, time);
      return true;
    }
  }
  return false;
}

}  // namespace hv
