// The tiling noise family of the painted weapon skins and torch textures: a
// 32-bit lattice hash, value noise over it whose lattice wraps every `period`
// cells, a fractal sum of that noise, and a cellular edge distance. Each
// tiles over the unit square, so a painted image repeats without seams.
//
// Integer arithmetic is unsigned 32-bit with wrap-around; floats are single
// precision. The period must be at least 1 (callers pass fixed periods).
// Pure functions: no state, no tables, no allocation; any thread.
//
// CellHash and TileNoise are defined here so the painters, which call them
// for every texel of a bake, have them inlined (with the period a constant).
#pragma once

#include <cmath>
#include <cstdint>

#include "game/survival/armory/paint_math.h"

namespace hv::game::survival_armory {

// A value in [0, 1) for the lattice point (ix, iy) under `seed`: the low 24
// bits of a multiplicative mix xor its high 16 bits, over 2^24.
inline float CellHash(std::uint32_t ix, std::uint32_t iy, std::uint32_t seed) {
  std::uint32_t h = ix * 374761393u + iy * 668265263u + seed * 2246822519u;
  h ^= h >> 13;
  h *= 1274126177u;
  return static_cast<float>((h & 16777215u) ^ (h >> 16)) * (1.0f / 16777216.0f);
}

namespace noise_detail {

// i mod n into [0, n); no division for an i already in range, as a
// coordinate of the unit square mostly gives.
inline std::uint32_t Wrap(std::int32_t i, std::int32_t n) {
  if (static_cast<std::uint32_t>(i) < static_cast<std::uint32_t>(n)) return static_cast<std::uint32_t>(i);
  std::int32_t r = i % n;
  if (r < 0) r += n;
  return static_cast<std::uint32_t>(r);
}

// The wrapped index after w, itself already in [0, n).
inline std::uint32_t Next(std::uint32_t w, std::int32_t n) {
  return w + 1 == static_cast<std::uint32_t>(n) ? 0u : w + 1;
}

}  // namespace noise_detail

// Smooth (3t^2 - 2t^3) value noise over a lattice of `period` cells per
// unit whose indices wrap modulo the period: period 1 in x and y.
[[gnu::always_inline]] inline float TileNoise(float x, float y, int period, std::uint32_t seed) {
  using paint::Clamp01;
  using noise_detail::Next;
  using noise_detail::Wrap;
  const float px = x * static_cast<float>(period);
  const float py = y * static_cast<float>(period);
  const float flx = std::floor(px);
  const float fly = std::floor(py);
  const auto ix = static_cast<std::int32_t>(flx);
  const auto iy = static_cast<std::int32_t>(fly);
  const float fx = Clamp01(px - flx);
  const float fy = Clamp01(py - fly);
  const float sx = fx * fx * (3.0f - 2.0f * fx);
  const float sy = fy * fy * (3.0f - 2.0f * fy);
  const std::uint32_t x0 = Wrap(ix, period), x1 = Next(x0, period);
  const std::uint32_t y0 = Wrap(iy, period), y1 = Next(y0, period);
  const float a = CellHash(x0, y0, seed);
  const float b = CellHash(x1, y0, seed);
  const float c = CellHash(x0, y1, seed);
  const float d = CellHash(x1, y1, seed);
  const float top = a + (b - a) * sx;
  const float bottom = c + (d - c) * sx;
  return top + (bottom - top) * sy;
}

// `octaves` TileNoise terms weighted 1/2, 1/4, ..., the period doubling and
// the seed growing by 97 each time (coordinates unscaled), normalised by the
// weights' sum; 0 for no octaves.
float TileFbm(float x, float y, int period, int octaves, std::uint32_t seed);

// Distance to the second-nearest feature point minus distance to the
// nearest, in lattice units, over the 3 x 3 cells around (x, y); one point
// per cell, hashed at its wrapped indices. Never negative; 0 on the borders
// between two points' regions.
float TileCellEdge(float x, float y, int period, std::uint32_t seed);

}  // namespace hv::game::survival_armory
