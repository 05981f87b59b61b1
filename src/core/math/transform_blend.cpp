#include "core/math/transform_blend.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "core/math/quat_math.h"

namespace hv {

glm::mat4 LerpColumns(const glm::mat4& a, const glm::mat4& b, float t) {
  glm::mat4 out;
  for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * t;
  return out;
}

void LerpVec4(glm::vec4& out, const glm::vec4& a, const glm::vec4& b, float t) { out = (1.0f - t) * a + t * b; }

void SlerpShortest(glm::quat& out, const glm::quat& qa, const glm::quat& qb, float t) {
  out = anim::SlerpShorterArc(qa, qb, t);
}

// The rotation-and-scale blend of two transforms that differ and lie at most
// 1.0 apart. The six axis lengths and the eighteen divisions that make the
// axes unit go four lanes at a time where SSE is there: each lane does the
// same single-precision operations in the same order as the plain code, so
// the results are the same bits.
namespace {

void AxisLengths(const glm::mat4& a, const glm::mat4& b, float (&sa)[3], float (&sb)[3]) {
#if defined(__SSE2__)
  __m128 c0 = _mm_loadu_ps(&a[0][0]), c1 = _mm_loadu_ps(&a[1][0]), c2 = _mm_loadu_ps(&a[2][0]);
  __m128 c3 = _mm_loadu_ps(&b[0][0]);
  __m128 d0 = _mm_loadu_ps(&b[1][0]), d1 = _mm_loadu_ps(&b[2][0]), d2 = d1, d3 = d1;
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);  // c0 the x of a0 a1 a2 b0, c1 their y, c2 their z
  _MM_TRANSPOSE4_PS(d0, d1, d2, d3);  // the same of b1 b2
  // length = sqrt((x x + y y) + z z), as glm::length sums it.
  const __m128 la = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, c0), _mm_mul_ps(c1, c1)), _mm_mul_ps(c2, c2)));
  const __m128 lb = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(d0, d0), _mm_mul_ps(d1, d1)), _mm_mul_ps(d2, d2)));
  alignas(16) float first[4], second[4];
  _mm_store_ps(first, la);
  _mm_store_ps(second, lb);
  sa[0] = first[0];
  sa[1] = first[1];
  sa[2] = first[2];
  sb[0] = first[3];
  sb[1] = second[0];
  sb[2] = second[1];
#else
  for (int i = 0; i < 3; ++i) {
    sa[i] = glm::length(glm::vec3(a[i]));
    sb[i] = glm::length(glm::vec3(b[i]));
  }
#endif
}

// The upper 3x3 of m with each axis divided by its length.
glm::mat3 UnitAxes(const glm::mat4& m, const float (&s)[3]) {
  glm::mat3 u;
#if defined(__SSE2__)
  for (int i = 0; i < 3; ++i) {
    alignas(16) float v[4];
    _mm_store_ps(v, _mm_div_ps(_mm_loadu_ps(&m[i][0]), _mm_set1_ps(s[i])));
    u[i] = glm::vec3(v[0], v[1], v[2]);
  }
#else
  for (int i = 0; i < 3; ++i) u[i] = glm::vec3(m[i]) / s[i];
#endif
  return u;
}

}  // namespace

void BlendTransforms(glm::mat4& out, const glm::mat4& a, const glm::mat4& b, float t) {
  if (t >= 1.0f || a == b) {
    out = b;
    return;
  }
  const glm::vec3 step = glm::vec3(b[3]) - glm::vec3(a[3]);
  if (glm::dot(step, step) > 1.0f) {  // more than 1.0 apart
    out = b;
    return;
  }
  float sa[3], sb[3];
  AxisLengths(a, b, sa, sb);
  float smallest = 1.0f;
  for (int i = 0; i < 3; ++i) smallest = std::min({smallest, sa[i], sb[i]});
  if (!(smallest >= 0.000001f) || !(glm::determinant(glm::mat3(a)) > 0.0f) ||
      !(glm::determinant(glm::mat3(b)) > 0.0f)) {
    out = LerpColumns(a, b, t);
    return;
  }
  const glm::quat q = anim::SlerpShorterArc(glm::quat_cast(UnitAxes(a, sa)), glm::quat_cast(UnitAxes(b, sb)), t);
  const glm::mat3 r = glm::mat3_cast(q);
  glm::vec4 translation;
  LerpVec4(translation, a[3], b[3], t);
  for (int i = 0; i < 3; ++i) out[i] = glm::vec4(r[i] * ((1.0f - t) * sa[i] + t * sb[i]), 0.0f);
  out[3] = translation;
}

namespace {

glm::vec3 UnitOr(const glm::vec3& v, const glm::vec3& fallback) {
  const float length = glm::length(v);
  return length > 1e-12f ? v / length : fallback;
}

// The rotation of a frame whose axes may carry a scale.
glm::quat FrameRotation(const glm::mat4& m) {
  const glm::mat3 r(UnitOr(glm::vec3(m[0]), glm::vec3(1.0f, 0.0f, 0.0f)),
                    UnitOr(glm::vec3(m[1]), glm::vec3(0.0f, 1.0f, 0.0f)),
                    UnitOr(glm::vec3(m[2]), glm::vec3(0.0f, 0.0f, 1.0f)));
  return anim::NormalizedOrIdentity(glm::quat_cast(r));
}

}  // namespace

glm::mat4 BlendFrames(const glm::mat4& from, const glm::mat4& to, float t) {
  glm::mat4 out =
      glm::mat4_cast(anim::NormalizedOrIdentity(anim::SlerpShorterArc(FrameRotation(from), FrameRotation(to), t)));
  out[3] = glm::vec4(glm::mix(glm::vec3(from[3]), glm::vec3(to[3]), t), 1.0f);
  return out;
}

void BlendAttachedTransforms(glm::mat4& out, const glm::mat4& a, const glm::mat4& b, const glm::mat4& parent,
                             const glm::mat4& offsetA, const glm::mat4& offsetB, float t) {
  out = parent * LerpColumns(a * offsetA, b * offsetB, t);
}

}  // namespace hv
