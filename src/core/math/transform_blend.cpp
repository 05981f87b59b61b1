#include "core/math/transform_blend.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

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
  float smallest = 1.0f;
  for (int i = 0; i < 3; ++i) {
    sa[i] = glm::length(glm::vec3(a[i]));
    sb[i] = glm::length(glm::vec3(b[i]));
    smallest = std::min({smallest, sa[i], sb[i]});
  }
  const glm::mat3 ra(a), rb(b);
  if (!(smallest >= 0.000001f) || !(glm::determinant(ra) > 0.0f) || !(glm::determinant(rb) > 0.0f)) {
    out = LerpColumns(a, b, t);
    return;
  }
  glm::mat3 ua, ub;
  for (int i = 0; i < 3; ++i) {
    ua[i] = ra[i] / sa[i];
    ub[i] = rb[i] / sb[i];
  }
  glm::quat q;
  SlerpShortest(q, glm::quat_cast(ua), glm::quat_cast(ub), t);
  const glm::mat3 r = glm::mat3_cast(q);
  glm::vec4 translation;
  LerpVec4(translation, a[3], b[3], t);
  for (int i = 0; i < 3; ++i) out[i] = glm::vec4(r[i] * ((1.0f - t) * sa[i] + t * sb[i]), 0.0f);
  out[3] = translation;
}

void BlendAttachedTransforms(glm::mat4& out, const glm::mat4& a, const glm::mat4& b, const glm::mat4& parent,
                             const glm::mat4& offsetA, const glm::mat4& offsetB, float t) {
  out = parent * LerpColumns(a * offsetA, b * offsetB, t);
}

}  // namespace hv
