/*
 * Reads a table of helper-bone rules from an FRDV file and applies them to a pose, deriving each
 * target bone from a driver, a parent and an optional reference bone. Read fills `entries`, and
 * Evaluate walks them in file order. Results go into the same arrays the inputs come from, so a
 * later entry sees what earlier ones wrote and the order matters. Entries of kinds that Evaluated
 * rejects are kept and counted but leave the pose alone.
 */
#include "formats/anim/help_bones.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/math/quat_math.h"

namespace hv::anim {

namespace {

constexpr std::uint64_t kEntrySize = 128;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Bounds from the file may come in either order; never assert on that.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The switch in Evaluate sends every kind without a case to the branch for 11 and 13, so a kind
// added here needs its own case there.
bool Evaluated(std::uint16_t kind) {
  return kind == 1 || kind == 2 || kind == 7 || kind == 11 || kind == 12 || kind == 13;
}

// q scaled from the identity (t = 0) towards q (t = 1).
glm::quat Partial(const glm::quat& q, float t) {
  const float c = std::min(std::fabs(q.w), 1.0f);
  float e, g;
  // e weighs the identity and g weighs q. Near the identity sin(theta) approaches 0, so plain
  // linear weights replace the division. For a 90 degree turn and t = 0.5, both weights are 0.5412
  // and w becomes 0.9239, a 45 degree turn.
  if (c < 0.999f) {
    const float theta = std::acos(c);
    const float s = std::sin(theta);
    e = std::sin((1.0f - t) * theta) / s;
    g = std::sin(t * theta) / s;
  } else {
    e = 1.0f - t;
    g = t;
  }
  // q and -q are the same rotation; flipping the identity's sign takes the shorter way.
  if (q.w < 0.0f) e = -e;
  return NormalizedOrIdentity(glm::quat(g * q.w + e, g * q.x, g * q.y, g * q.z));
}

glm::quat PartialSigned(const glm::quat& q, float t) {
  // A negative t turns the opposite way: -0.5 gives the inverse of half the rotation.
  return t >= 0.0f ? Partial(q, t) : glm::conjugate(Partial(q, -t));
}

// The shortest-arc rotation from unit vector a to unit vector b.
glm::quat ShortestArc(const glm::vec3& a, const glm::vec3& b) {
  const float d = glm::dot(a, b);
  // Nearly opposite vectors leave the axis undefined and k near 0. A half turn about an axis
  // perpendicular to a is used, built from the coordinate axis where a is smallest so the cross
  // product does not vanish.
  if (d + 1.0f <= 1e-5f) {
    const float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
    glm::vec3 e(0.0f, 0.0f, 1.0f);
    if (ax < ay && std::min(ax, ay) < az) {
      e = glm::vec3(1.0f, 0.0f, 0.0f);
    } else if (ay <= ax && ay < az) {
      e = glm::vec3(0.0f, 1.0f, 0.0f);
    }
    const glm::vec3 c = glm::cross(a, e);
    const float len = glm::length(c);
    const glm::vec3 axis = len > 0.0f ? c / len : glm::vec3(0.0f);
    return glm::quat(0.0f, axis.x, axis.y, axis.z);
  }
  const glm::vec3 sum = a + b;
  if (glm::dot(sum, sum) < 1e-6f) return IdentityQuat();
  // k is twice the cosine of half the angle. Perpendicular vectors give k = 1.4142 and w = 0.7071,
  // a 90 degree turn.
  const float k = std::sqrt(2.0f * d + 2.0f);
  const glm::vec3 c = glm::cross(a, b) / k;
  return glm::quat(k * 0.5f, c.x, c.y, c.z);
}

// The part of q that turns about axis a.
glm::quat Twist(const glm::quat& q, const glm::vec3& a) {
  // Finds where q carries a, then undoes that swing, leaving the turn about a itself. The axis
  // must have unit length.
  const glm::vec3 r = q * a;
  return glm::conjugate(ShortestArc(a, r)) * q;
}

}  // namespace

bool HelpBones::Read(ByteSpan file, std::string* error) {
  entries.clear();
  auto fail = [&](std::string text) {
    entries.clear();
    SetError(error, std::move(text));
    return false;
  };
  if (file.size() < 16 || ReadU32(file, 0) != 0x56445246u /* "FRDV" */) return fail("not an FRDV file");
  const std::uint32_t n = ReadU32(file, 8);
  // Multiplied in 64 bits so a huge count cannot wrap, and checked before reserve so the count is
  // bounded by the file's size.
  if (!SpanHas(file.size(), 16, 4ull * n)) return fail(fmt::format("{} entries do not fit in {} bytes", n, file.size()));
  entries.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t e = ReadU32(file, 16 + 4ull * i);
    if (!SpanHas(file.size(), e, kEntrySize)) return fail(fmt::format("entry {} at {:#x} is out of the file", i, e));
    HelpBoneEntry h;
    h.kind = ReadU16(file, e);
    h.target = static_cast<std::int16_t>(ReadU16(file, e + 2));
    h.driver = static_cast<std::int16_t>(ReadU16(file, e + 4));
    h.parent = static_cast<std::int16_t>(ReadU16(file, e + 8));
    h.reference = static_cast<std::int16_t>(ReadU16(file, e + 10));
    h.weight = ReadF32(file, e + 16);
    h.minimum = ReadF32(file, e + 24);
    h.maximum = ReadF32(file, e + 28);
    h.axis = ReadU32(file, e + 32);
    h.secondScale = ReadF32(file, e + 36);
    h.secondMinimum = ReadF32(file, e + 44);
    h.secondMaximum = ReadF32(file, e + 48);
    h.secondAxis = ReadU32(file, e + 52);
    h.a = glm::vec3(ReadF32(file, e + 64), ReadF32(file, e + 68), ReadF32(file, e + 72));
    h.b = glm::vec3(ReadF32(file, e + 80), ReadF32(file, e + 84), ReadF32(file, e + 88));
    entries.push_back(h);
  }
  return true;
}

std::size_t HelpBones::CountUnsupported() const {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](const HelpBoneEntry& e) { return !Evaluated(e.kind); }));
}

void HelpBones::Evaluate(std::span<const glm::vec3> localTranslations, std::span<glm::quat> modelRotations,
                         std::span<glm::vec3> modelPositions) const {
  const std::int32_t n =
      static_cast<std::int32_t>(std::min({localTranslations.size(), modelRotations.size(), modelPositions.size()}));
  auto inRange = [n](std::int32_t b) { return b >= 0 && b < n; };

  for (const HelpBoneEntry& h : entries) {
    if (!Evaluated(h.kind)) continue;
    if (!inRange(h.target) || !inRange(h.driver) || !inRange(h.parent)) continue;
    // A reference of -1 means none, and the driver's model-space rotation is used as it is;
    // otherwise it is taken relative to the reference bone.
    if (h.reference != -1 && !inRange(h.reference)) continue;
    // These two kinds index a vector with the axis directly. The other uses mask it to 0..3 and
    // treat 3 as no axis.
    if ((h.kind == 11 || h.kind == 13) && h.axis > 2) continue;

    glm::quat q = modelRotations[h.driver];
    if (h.reference != -1) q = glm::conjugate(modelRotations[h.reference]) * q;
    glm::vec3 p = localTranslations[h.target];
    const glm::quat parentRotation = modelRotations[h.parent];
    const glm::vec3 parentPosition = modelPositions[h.parent];
    const float w = h.weight;

    auto secondAxisRule = [&] {
      const std::uint32_t axis2 = h.secondAxis & 3;
      if (axis2 != 3)
        p[static_cast<int>(axis2)] =
            Clamp(glm::dot(q * h.a, h.b) * h.secondScale, h.secondMinimum, h.secondMaximum) * 0.1f;
    };

    glm::quat result;
    glm::quat r = IdentityQuat();
    switch (h.kind) {
      case 1: {
        const std::uint32_t axis = h.axis & 3;
        // acos gives half the angle, and 114.59155 is 2 * 180 / pi, so this is the full angle in
        // degrees. A 90 degree turn with weight 0.1 gives 9, and within limits 0 to 20 the
        // component becomes 0.9.
        if (axis != 3)
          p[static_cast<int>(axis)] =
              Clamp(w * std::acos(std::min(std::fabs(q.w), 1.0f)) * 114.59155f, h.minimum, h.maximum) * 0.1f;
        break;
      }
      case 2: r = Partial(q, w); break;
      case 7: r = PartialSigned(Twist(q, h.a), w); break;
      case 12:
        secondAxisRule();
        r = PartialSigned(Twist(q, h.a), w);
        break;
      default: {  // 11 and 13
        const glm::vec3 rotated = q * h.a;
        const float phi =
            2.0f * std::acos(Clamp(std::sqrt(std::max(2.0f * (1.0f + glm::dot(h.a, rotated)), 0.0f)) * 0.5f, -1.0f,
                                   1.0f));
        const float o = glm::dot(rotated, h.b);
        const float s = -glm::dot(glm::cross(h.a, h.b), rotated);
        // 2 / pi scales the result to 0..1: 1 when a swung purely along b, 0 when purely across
        // it, 0.5 when equally. Kind 11 uses this share, kind 13 the remainder. The tiny addend
        // keeps atan2 off two zeros.
        const float f = std::atan2(std::fabs(o), std::fabs(s) + 1e-10f) * 0.63661975f;
        float sign;
        if (h.kind == 11) {
          sign = o >= 0.0f ? f : -f;
        } else {
          secondAxisRule();
          sign = s >= 0.0f ? 1.0f - f : f - 1.0f;
        }
        // The limits are stored in degrees and converted to radians here.
        const float angle = Clamp(sign * w * phi, h.minimum * 0.017453294f, h.maximum * 0.017453294f);
        glm::vec3 axisVector(0.0f);
        axisVector[static_cast<int>(h.axis)] = std::sin(angle * 0.5f);
        r = glm::quat(std::cos(angle * 0.5f), axisVector.x, axisVector.y, axisVector.z);
        break;
      }
    }
    result = h.kind == 1 ? parentRotation : NormalizedOrIdentity(parentRotation * r);
    modelRotations[h.target] = result;
    // p is in the parent's space, so the parent's rotation carries it, not the target's new one.
    modelPositions[h.target] = parentPosition + parentRotation * p;
  }
}

}  // namespace hv::anim
