// The tiling noise family of the painted weapon skins and torch textures: a
// 32-bit lattice hash, value noise over it whose lattice wraps every `period`
// cells, a fractal sum of that noise, and a cellular edge distance. Each
// tiles over the unit square, so a painted image repeats without seams.
//
// Integer arithmetic is unsigned 32-bit with wrap-around; floats are single
// precision. The period must be at least 1 (callers pass fixed periods).
// Pure functions: no state, no tables, no allocation; any thread.
#pragma once

#include <cstdint>

namespace hv::game::survival_armory {

// A value in [0, 1) for the lattice point (ix, iy) under `seed`: the low 24
// bits of a multiplicative mix xor its high 16 bits, over 2^24.
float CellHash(std::uint32_t ix, std::uint32_t iy, std::uint32_t seed);

// Smooth (3t^2 - 2t^3) value noise over a lattice of `period` cells per
// unit whose indices wrap modulo the period: period 1 in x and y.
float TileNoise(float x, float y, int period, std::uint32_t seed);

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
