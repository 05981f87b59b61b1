/*
 * Turns one frame's camera into view and projection matrices; elements not written here stay 0
 * from the struct's initializers, which both matrices rely on.
 */
#include "upscale/backend/frame_generation_matrices.h"

#include <cmath>

namespace hv {
namespace {

using Vec3 = std::array<float, 3>;

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 Normalize(const Vec3& v) {
  const float length = std::sqrt(Dot(v, v));
  // A zero vector, such as the cross product of equal vectors, is returned as it is; dividing
  // would give NaN.
  if (length == 0.0f) return v;
  return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace

FrameGenerationMatrices BuildFrameGenerationMatrices(const FrameGenerationInputs& inputs) {
  FrameGenerationMatrices m;
  const Vec3& eye = inputs.cameraPosition;
  const Vec3 f = Normalize(inputs.cameraForward);
  const Vec3 s = Normalize(Cross(f, inputs.cameraUp));
  // Needs no normalizing, since s and f are perpendicular unit vectors.
  const Vec3 u = Cross(s, f);
  for (int c = 0; c < 3; ++c) {
    m.view[c * 4 + 0] = s[c];
    m.view[c * 4 + 1] = u[c];
    m.view[c * 4 + 2] = -f[c];
  }
  m.view[12] = -Dot(s, eye);
  m.view[13] = -Dot(u, eye);
  m.view[14] = Dot(f, eye);
  m.view[15] = 1.0f;

  const float g = 1.0f / std::tan(inputs.verticalFov * 0.5f);
  const float aspect = inputs.renderHeight == 0
                           ? 1.0f
                           : static_cast<float>(inputs.renderWidth) / static_cast<float>(inputs.renderHeight);
  m.projection[0] = g / aspect;
  m.projection[5] = g;
  m.projection[11] = -1.0f;
  // After the divide by w, depth is near / distance: 1 at the near plane, 0.01 at distance 10 with
  // a near plane of 0.1.
  m.projection[14] = inputs.nearPlane;
  return m;
}

}  // namespace hv
