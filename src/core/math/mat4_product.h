// The 4x4 matrix product on SSE registers, for the hot loops that walk a
// skeleton's bones. It adds the four column terms in glm's order
// ((a0 b.x + a1 b.y) + a2 b.z) + a3 b.w without fused multiply-adds, so the
// result is bit-identical to glm's operator*, which the compiler leaves out
// of line in those loops.
#pragma once

#include <cstddef>

#include <xmmintrin.h>

#include <glm/mat4x4.hpp>

namespace hv {

inline glm::mat4 MulMat4(const glm::mat4& a, const glm::mat4& b) {
  const __m128 a0 = _mm_loadu_ps(&a[0][0]);
  const __m128 a1 = _mm_loadu_ps(&a[1][0]);
  const __m128 a2 = _mm_loadu_ps(&a[2][0]);
  const __m128 a3 = _mm_loadu_ps(&a[3][0]);
  glm::mat4 out;
  for (int c = 0; c < 4; ++c) {
    const glm::vec4& col = b[c];
    __m128 sum = _mm_add_ps(_mm_mul_ps(a0, _mm_set1_ps(col.x)), _mm_mul_ps(a1, _mm_set1_ps(col.y)));
    sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(col.z)));
    sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(col.w)));
    _mm_storeu_ps(&out[c][0], sum);
  }
  return out;
}

// out[i] = a * b[i] for count matrices, bit for bit MulMat4's: a's columns
// stay in registers and each product goes straight into out (a skinned
// body's palette under its placement, without a copy per bone).
inline void MulMat4Each(const glm::mat4& a, const glm::mat4* b, glm::mat4* out, std::size_t count) {
  const __m128 a0 = _mm_loadu_ps(&a[0][0]);
  const __m128 a1 = _mm_loadu_ps(&a[1][0]);
  const __m128 a2 = _mm_loadu_ps(&a[2][0]);
  const __m128 a3 = _mm_loadu_ps(&a[3][0]);
  for (std::size_t i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c) {
      const glm::vec4& col = b[i][c];
      __m128 sum = _mm_add_ps(_mm_mul_ps(a0, _mm_set1_ps(col.x)), _mm_mul_ps(a1, _mm_set1_ps(col.y)));
      sum = _mm_add_ps(sum, _mm_mul_ps(a2, _mm_set1_ps(col.z)));
      sum = _mm_add_ps(sum, _mm_mul_ps(a3, _mm_set1_ps(col.w)));
      _mm_storeu_ps(&out[i][c][0], sum);
    }
}

}  // namespace hv
