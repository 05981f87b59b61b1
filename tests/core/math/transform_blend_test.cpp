// Blending two transforms between ticks: the snap rules, the quaternion
// path with per-axis scale, the linear fall-backs and the attached blend.
#include "core/math/transform_blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "core/math/quat_math.h"

namespace hv {
namespace {

constexpr float kPi = 3.14159265358979f;

glm::mat4 Turn(float angle, const glm::vec3& axis, const glm::vec3& at = glm::vec3(0.0f)) {
  return glm::rotate(glm::translate(glm::mat4(1.0f), at), angle, axis);
}

void ExpectNear(const glm::mat4& a, const glm::mat4& b, float eps = 1e-5f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], eps) << "column " << c << " row " << r;
}

// The blend written plainly with glm, one value at a time: the vectorised
// code must give the same bits.
glm::mat4 PlainBlend(const glm::mat4& a, const glm::mat4& b, float t) {
  if (t >= 1.0f || a == b) return b;
  const glm::vec3 step = glm::vec3(b[3]) - glm::vec3(a[3]);
  if (glm::dot(step, step) > 1.0f) return b;
  float sa[3], sb[3];
  float smallest = 1.0f;
  for (int i = 0; i < 3; ++i) {
    sa[i] = glm::length(glm::vec3(a[i]));
    sb[i] = glm::length(glm::vec3(b[i]));
    smallest = std::min({smallest, sa[i], sb[i]});
  }
  const glm::mat3 ra(a), rb(b);
  if (!(smallest >= 0.000001f) || !(glm::determinant(ra) > 0.0f) || !(glm::determinant(rb) > 0.0f)) {
    glm::mat4 out;
    for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * t;
    return out;
  }
  glm::mat3 ua, ub;
  for (int i = 0; i < 3; ++i) {
    ua[i] = ra[i] / sa[i];
    ub[i] = rb[i] / sb[i];
  }
  const glm::mat3 r = glm::mat3_cast(anim::SlerpShorterArc(glm::quat_cast(ua), glm::quat_cast(ub), t));
  glm::mat4 out;
  for (int i = 0; i < 3; ++i) out[i] = glm::vec4(r[i] * ((1.0f - t) * sa[i] + t * sb[i]), 0.0f);
  out[3] = (1.0f - t) * a[3] + t * b[3];
  return out;
}

TEST(TransformBlendTest, GivesTheBitsOfThePlainBlend) {
  const glm::vec3 axes[] = {{0, 1, 0}, {1, 0, 0}, {0.3f, -0.8f, 0.52f}, {-0.6f, 0.1f, 0.79f}};
  std::vector<glm::mat4> sides;
  for (int i = 0; i < 24; ++i) {
    glm::mat4 m = Turn(0.37f * i - 3.0f, axes[i % 4], {0.05f * i, -0.03f * i, 0.02f});
    sides.push_back(m);
    sides.push_back(glm::scale(m, {1.0f + 0.1f * (i % 5), 0.7f + 0.05f * (i % 3), 2.0f - 0.07f * i}));
  }
  sides.push_back(glm::scale(glm::mat4(1.0f), {-1.0f, 1.0f, 1.0f}));  // mirrored
  sides.push_back(glm::scale(glm::mat4(1.0f), {1.0f, 1e-7f, 1.0f}));  // degenerate axis
  glm::mat4 notANumber(1.0f);
  notANumber[1][1] = std::numeric_limits<float>::quiet_NaN();
  sides.push_back(notANumber);
  for (const glm::mat4& a : sides)
    for (const glm::mat4& b : sides)
      for (float t : {0.0f, 0.25f, 0.5f, 0.9f}) {
        glm::mat4 fast;
        BlendTransforms(fast, a, b, t);
        const glm::mat4 plain = PlainBlend(a, b, t);
        ASSERT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << "t " << t;
      }
}

TEST(TransformBlendTest, FactorOneOrMoreGivesTheCurrentTransformExactly) {
  const glm::mat4 a = Turn(0.3f, {0, 1, 0}, {0.1f, 0.2f, 0.3f});
  glm::mat4 degenerate(0.0f);
  degenerate[3] = glm::vec4(0.5f, 0.0f, 0.0f, 1.0f);
  for (float t : {1.0f, 1.5f}) {
    glm::mat4 out(7.0f);
    BlendTransforms(out, a, degenerate, t);
    EXPECT_EQ(out, degenerate);
    BlendTransforms(out, degenerate, a, t);
    EXPECT_EQ(out, a);
  }
}

TEST(TransformBlendTest, AStepOfExactlyOneBlendsAndALongerOneSnaps) {
  const glm::mat4 a(1.0f);
  glm::mat4 b(1.0f);
  b[3] = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
  glm::mat4 out;
  BlendTransforms(out, a, b, 0.5f);
  EXPECT_FLOAT_EQ(out[3].x, 0.5f);
  b[3].x = 1.0001f;
  BlendTransforms(out, a, b, 0.5f);
  EXPECT_EQ(out, b);
}

TEST(TransformBlendTest, RotationTurnsAlongTheArcAndMoves) {
  const glm::mat4 a = Turn(0.0f, {0, 1, 0});
  const glm::mat4 b = Turn(kPi / 2, {0, 1, 0}, {0.4f, 0.0f, 0.0f});
  glm::mat4 out;
  BlendTransforms(out, a, b, 0.5f);
  ExpectNear(out, Turn(kPi / 4, {0, 1, 0}, {0.2f, 0.0f, 0.0f}));
}

TEST(TransformBlendTest, ScaleBlendsPerAxis) {
  glm::mat4 a = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 1.0f));
  glm::mat4 b = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 4.0f, 1.0f));
  glm::mat4 out;
  BlendTransforms(out, a, b, 0.5f);
  ExpectNear(out, glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 3.0f, 1.0f)));
}

TEST(TransformBlendTest, MirroredOrDegenerateSidesBlendLinearly) {
  const glm::mat4 turned = Turn(kPi / 2, {0, 0, 1});
  glm::mat4 mirrored = glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f));
  glm::mat4 flat = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1e-7f, 1.0f));
  for (const glm::mat4& odd : {mirrored, flat}) {
    glm::mat4 out;
    BlendTransforms(out, turned, odd, 0.25f);
    ExpectNear(out, LerpColumns(turned, odd, 0.25f));
    BlendTransforms(out, odd, turned, 0.25f);
    ExpectNear(out, LerpColumns(odd, turned, 0.25f));
  }
}

TEST(TransformBlendTest, SlerpTakesTheShortArcAndLerpsNearlyEqualRotations) {
  const glm::quat qa = glm::angleAxis(0.0f, glm::vec3(0, 1, 0));
  const glm::quat qb = -glm::angleAxis(kPi / 2, glm::vec3(0, 1, 0));  // same rotation, other sign
  glm::quat out;
  SlerpShortest(out, qa, qb, 0.5f);
  const glm::quat half = glm::angleAxis(kPi / 4, glm::vec3(0, 1, 0));
  EXPECT_NEAR(std::fabs(glm::dot(out, half)), 1.0f, 1e-6f);
  EXPECT_GT(out.w, 0.0f);  // on qa's side of the sphere

  // |d| above 0.9999999: a plain lerp, not normalised.
  const glm::quat c(0.5f, 0.5f, 0.5f, 0.5f), d(0.5f, 0.5f, 0.5f, 0.5f + 1e-8f);
  glm::quat lerp;
  SlerpShortest(lerp, glm::quat(2.0f, 0, 0, 0), glm::quat(2.0f, 0, 0, 0), 0.3f);
  EXPECT_FLOAT_EQ(lerp.w, 2.0f);  // a normalising blend would give 1
  SlerpShortest(lerp, c, d, 0.5f);
  EXPECT_FLOAT_EQ(lerp.x, 0.5f);
}

TEST(TransformBlendTest, AttachedBlendLerpsTheProductsUnderTheParent) {
  const glm::mat4 a = Turn(0.2f, {1, 0, 0}, {1, 0, 0});
  const glm::mat4 b = Turn(0.4f, {1, 0, 0}, {2, 0, 0});
  const glm::mat4 oa = Turn(0.1f, {0, 0, 1}, {0, 1, 0});
  const glm::mat4 ob = Turn(0.3f, {0, 0, 1}, {0, 2, 0});
  const glm::mat4 parent = glm::inverse(a);
  glm::mat4 out;
  BlendAttachedTransforms(out, a, b, parent, oa, ob, 0.0f);
  ExpectNear(out, oa);  // at t = 0 the bone under its own previous item
  BlendAttachedTransforms(out, a, b, parent, oa, ob, 0.5f);
  ExpectNear(out, parent * (0.5f * (a * oa) + 0.5f * (b * ob)));
}

TEST(TransformBlendTest, LerpVec4) {
  glm::vec4 out;
  LerpVec4(out, glm::vec4(0, 2, 4, 1), glm::vec4(4, 2, 0, 1), 0.25f);
  EXPECT_EQ(out, glm::vec4(1, 2, 3, 1));
}

// The two frame blends the hands had before they shared BlendFrames, as
// they stood. The arms' draw list took each rotation from the 3x3 as it is
// (quat_cast of axes that may carry a scale), divided its slerp by
// sin(theta) and did not normalise the result; the body's hands made the
// axes unit first and normalised what the slerp gave.
glm::mat4 FormerArmDrawsBlend(const glm::mat4& a, const glm::mat4& b, float t) {
  const glm::quat qa = anim::NormalizedOrIdentity(glm::quat_cast(glm::mat3(a)));
  glm::quat qb = anim::NormalizedOrIdentity(glm::quat_cast(glm::mat3(b)));
  float d = glm::dot(qa, qb);
  if (d < 0.0f) {
    qb = -qb;
    d = -d;
  }
  glm::quat q;
  if (d > 0.9999999f) {
    q = glm::normalize(qa * (1.0f - t) + qb * t);
  } else {
    const float theta = std::acos(d);
    q = (qa * std::sin((1.0f - t) * theta) + qb * std::sin(t * theta)) / std::sin(theta);
  }
  glm::mat4 out = glm::mat4_cast(q);
  out[3] = glm::vec4(glm::mix(glm::vec3(a[3]), glm::vec3(b[3]), t), 1.0f);
  return out;
}

glm::vec3 FormerUnitOr(const glm::vec3& v, const glm::vec3& fallback) {
  const float length = glm::length(v);
  return length > 1e-12f ? v / length : fallback;
}

glm::mat4 FormerBodyHandsBlend(const glm::mat4& from, const glm::mat4& to, float k) {
  const auto rotation = [](const glm::mat4& m) {
    const glm::mat3 r(FormerUnitOr(glm::vec3(m[0]), {1.0f, 0.0f, 0.0f}), FormerUnitOr(glm::vec3(m[1]), {0.0f, 1.0f, 0.0f}),
                      FormerUnitOr(glm::vec3(m[2]), {0.0f, 0.0f, 1.0f}));
    return anim::NormalizedOrIdentity(glm::quat_cast(r));
  };
  glm::mat4 out = glm::mat4_cast(anim::NormalizedOrIdentity(anim::SlerpShorterArc(rotation(from), rotation(to), k)));
  out[3] = glm::vec4(glm::mix(glm::vec3(from[3]), glm::vec3(to[3]), k), 1.0f);
  return out;
}

float MaxDifference(const glm::mat4& a, const glm::mat4& b) {
  float most = 0.0f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) most = std::max(most, std::fabs(a[c][r] - b[c][r]));
  return most;
}

// Rigid frames as the hands hold them: the body's hands give the same bits,
// the arms' draw list the same frame within float rounding.
TEST(BlendFramesTest, TheHandsFramesStayAsTheyWere) {
  struct Pair {
    const char* name;
    glm::mat4 from, to;
  };
  const glm::vec3 oblique = glm::normalize(glm::vec3(0.3f, -0.8f, 0.5f));
  const Pair pairs[] = {
      {"same frame", Turn(0.4f, oblique, {0.1f, 0.2f, 0.3f}), Turn(0.4f, oblique, {0.1f, 0.2f, 0.3f})},
      {"a small turn", Turn(0.1f, {0.0f, 1.0f, 0.0f}), Turn(0.35f, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -0.2f})},
      {"a quarter turn about a slanted axis", Turn(0.2f, oblique, {0.05f, -0.1f, 0.3f}),
       Turn(0.2f + kPi / 2, oblique, {0.2f, 0.0f, 0.25f})},
      {"the other hemisphere", Turn(2.8f, {0.0f, 0.0f, 1.0f}), Turn(-2.8f, {0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f})},
      {"two axes", Turn(0.7f, {1.0f, 0.0f, 0.0f}) * Turn(-0.4f, {0.0f, 1.0f, 0.0f}),
       Turn(-1.2f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f}) * Turn(0.9f, {1.0f, 0.0f, 0.0f})},
      {"all but equal", Turn(0.5f, oblique), Turn(0.5f + 2e-4f, oblique)},
  };
  for (const Pair& p : pairs) {
    for (const float t : {0.0f, 0.2f, 0.5f, 0.75f, 1.0f}) {
      SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(t));
      const glm::mat4 blended = BlendFrames(p.from, p.to, t);
      const glm::mat4 body = FormerBodyHandsBlend(p.from, p.to, t);
      EXPECT_EQ(std::memcmp(&blended, &body, sizeof blended), 0);
      EXPECT_LE(MaxDifference(blended, FormerArmDrawsBlend(p.from, p.to, t)), 1e-5f);
    }
  }
}

// Where the arms' draw list was wrong: the rotation of a frame whose axes
// carry a scale. BlendFrames turns between the frames' own rotations and
// drops the scale; the former arms' blend read a rotation that was off.
TEST(BlendFramesTest, ScaledAxesBlendTheirRotations) {
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  const glm::mat4 from = glm::scale(Turn(0.3f, up, {1.0f, 0.0f, 0.0f}), glm::vec3(1.5f));
  const glm::mat4 to = glm::scale(Turn(1.1f, up, {0.0f, 0.0f, 1.0f}), glm::vec3(0.5f));
  ExpectNear(BlendFrames(from, to, 0.5f), Turn(0.7f, up, {0.5f, 0.0f, 0.5f}));
  ExpectNear(BlendFrames(from, to, 0.0f), Turn(0.3f, up, {1.0f, 0.0f, 0.0f}));
  EXPECT_GT(MaxDifference(FormerArmDrawsBlend(from, to, 0.0f), Turn(0.3f, up, {1.0f, 0.0f, 0.0f})), 1e-2f);
}

// An axis of no length stands as the unit axis; nothing becomes NaN.
TEST(BlendFramesTest, ADegenerateAxisStandsAsTheUnitAxis) {
  glm::mat4 flat(1.0f);
  flat[1] = glm::vec4(0.0f);
  const glm::mat4 blended = BlendFrames(flat, glm::mat4(1.0f), 0.5f);
  ExpectNear(blended, glm::mat4(1.0f));
}

}  // namespace
}  // namespace hv
