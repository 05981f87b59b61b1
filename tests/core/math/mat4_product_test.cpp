#include "core/math/mat4_product.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace {

// Bit for bit what glm's product gives: the skeleton walk swapped one for the
// other, and recorded poses and pictures must not move by a rounding.
void ExpectSameBits(const glm::mat4& a, const glm::mat4& b) {
  const glm::mat4 want = a * b;
  const glm::mat4 got = hv::MulMat4(a, b);
  EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
}

TEST(MulMat4, MatchesGlmBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
  for (int i = 0; i < 200; ++i) {
    glm::mat4 a, b;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        a[c][r] = value(rng);
        b[c][r] = value(rng) * 1e-3f;
      }
    ExpectSameBits(a, b);
  }
  // A bone chain's kind: rotation and translation on both sides.
  const glm::mat4 parent = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 2.0f, -3.0f)) *
                           glm::mat4_cast(glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f))));
  const glm::mat4 local = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.1f, 0.0f)) *
                          glm::mat4_cast(glm::angleAxis(-0.3f, glm::vec3(0.0f, 1.0f, 0.0f)));
  ExpectSameBits(parent, local);
  ExpectSameBits(glm::mat4(1.0f), local);
}

// The palette form: every product of a list under one matrix, each the
// plain product's bits.
TEST(MulMat4Each, MatchesGlmBitForBitForEveryMatrixOfTheList) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-50.0f, 50.0f);
  glm::mat4 a;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) a[c][r] = value(rng);
  std::vector<glm::mat4> list(9);
  for (glm::mat4& m : list)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) m[c][r] = value(rng);
  std::vector<glm::mat4> out(list.size() + 1, glm::mat4(7.0f));
  hv::MulMat4Each(a, list.data(), out.data(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const glm::mat4 want = a * list[i];
    EXPECT_EQ(std::memcmp(&want, &out[i], sizeof want), 0) << i;
  }
  EXPECT_EQ(out.back(), glm::mat4(7.0f));  // nothing past the count
}

}  // namespace
