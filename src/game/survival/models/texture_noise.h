// The fixed noise and random streams of survival mode's generated textures:
// a lattice hash, smooth value noise over it, four octaves of that noise, and
// three 32-bit linear congruential steps. Every result depends only on its
// arguments, so every run paints the same textures.
//
// Arithmetic is unsigned 32-bit where the hash and the steps wrap; the noise
// is single-precision float. Pure functions, any thread.
#pragma once

#include <cstdint>

namespace hv::game::survival_materials {

// A value in [0, 1] for an integer lattice point: the 24-bit mix of the
// point and the seed divided by 2^24 - 1. LatticeHash(0, 0, 0) is 0.
float LatticeHash(int ix, int iy, int seed);

// The lattice hash blended smoothly (3t^2 - 2t^3) between the four lattice
// points around (x, y); equal to the hash at integer points. In [0, 1].
float ValueNoise(float x, float y, int seed);

// Four octaves of ValueNoise at coordinates multiplied by 2.03 from one
// octave to the next and seeds seed, seed + 101, ..., weighted 1/2 to 1/16
// and normalised by their sum: in [0, 1].
float Fbm(float x, float y, int seed);

// The three steps of the stipple's and the blood pools' random parameters.
constexpr std::uint32_t StepA(std::uint32_t s) { return s * 1664525u + 1013904223u; }
constexpr std::uint32_t StepB(std::uint32_t s) { return s * 389569705u + 1196435762u; }
constexpr std::uint32_t StepC(std::uint32_t s) { return s * 2940799637u + 3519870697u; }
// A state's top 24 bits as a fraction in [0, 1).
constexpr float Unit(std::uint32_t s) { return static_cast<float>(s >> 8) / 16777216.0f; }

}  // namespace hv::game::survival_materials
