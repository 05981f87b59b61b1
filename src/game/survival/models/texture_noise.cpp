/*
 * Builds noise in layers: a hash fixes a value for each lattice point, a smooth blend joins the
 * four around a position, and a sum of four finer and fainter copies adds detail. No state is kept
 * between calls.
 */
#include "game/survival/models/texture_noise.h"

#include <cmath>

namespace hv::game::survival_materials {

float LatticeHash(int ix, int iy, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(ix) * 374761393u + static_cast<std::uint32_t>(iy) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h ^= h >> 13;
  h *= 1274126177u;
  // The shifted part has at most 16 bits, so the mix stays within 24 bits and the quotient cannot
  // pass 1.
  return static_cast<float>((h & 0xFFFFFFu) ^ (h >> 16)) / 16777215.0f;
}

float ValueNoise(float x, float y, int seed) {
  // Floor, unlike a bare cast, rounds down below zero: x = -0.25 gives cell -1 and fraction 0.75.
  const float fx0 = std::floor(x);
  const float fy0 = std::floor(y);
  const int x0 = static_cast<int>(fx0);
  const int y0 = static_cast<int>(fy0);
  const float fx = x - fx0;
  const float fy = y - fy0;
  const float sx = fx * fx * (3.0f - 2.0f * fx);
  const float sy = fy * fy * (3.0f - 2.0f * fy);
  const float h00 = LatticeHash(x0, y0, seed);
  const float h10 = LatticeHash(x0 + 1, y0, seed);
  const float h01 = LatticeHash(x0, y0 + 1, seed);
  const float h11 = LatticeHash(x0 + 1, y0 + 1, seed);
  return (h01 * (1.0f - sx) + h11 * sx) * sy + ((1.0f - sx) * h00 + sx * h10) * (1.0f - sy);
}

float Fbm(float x, float y, int seed) {
  float sum = 0.0f;
  float weight = 0.5f;
  for (int i = 0; i < 4; ++i) {
    sum += weight * ValueNoise(x, y, seed + 101 * i);
    x *= 2.03f;
    y *= 2.03f;
    weight *= 0.5f;
  }
  return sum / 0.9375f;
}

}  // namespace hv::game::survival_materials
