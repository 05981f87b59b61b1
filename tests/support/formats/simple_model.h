#pragma once
// Small whole models for fixtures: boxes and quads of one material each,
// every mesh its own mesh group, the model's bounds around them all, and
// textures of one flat colour. The synthetic game's props and task things
// are made of these.

#include <array>
#include <cstdint>
#include <vector>

namespace hv::test {

using SimplePoints = std::vector<std::array<float, 3>>;

struct SimpleMaterial {
  const char* name;
  const char* baseTexture;  // a texture path without extension; null: none
};

struct SimpleMesh {
  const char* name;  // its mesh group's
  std::uint16_t material;
  SimplePoints positions;
  std::vector<std::uint16_t> triangles;
};

// A box between two corners, its faces' triangles on its eight corners.
SimpleMesh SimpleBox(const char* name, std::uint16_t material, std::array<float, 3> lo, std::array<float, 3> hi);
// A quad in the plane z = `z` over x0..x1, y0..y1.
SimpleMesh SimpleQuad(const char* name, std::uint16_t material, float x0, float x1, float y0, float y1, float z);

// An fmdl of these meshes, its materials on the one shader `shader` (a
// material with a texture has it in its base colour slot).
std::vector<std::uint8_t> SimpleModel(const char* shader, const std::vector<SimpleMaterial>& materials,
                                      const std::vector<SimpleMesh>& meshes);

// A 4 x 4 ftex of one colour (BGRA, sRGB).
std::vector<std::uint8_t> FlatTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace hv::test
