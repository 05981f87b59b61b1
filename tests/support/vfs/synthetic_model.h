// The synthetic game's skinned model and its textures: a two-bone model of
// three meshes whose materials name a BGRA8, a BC1, a BC3 and a cube-map
// texture in texture.qar. Our own content, written with our fmdl and ftex
// writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

inline constexpr char kSyntheticModelPath[] = "/Assets/qorv/synthetic/skinned_box.fmdl";
inline constexpr char kSyntheticBgra8Texture[] = "/Assets/qorv/synthetic/tex/box_bgra8";
inline constexpr char kSyntheticBc1Texture[] = "/Assets/qorv/synthetic/tex/box_bc1";
inline constexpr char kSyntheticBc3Texture[] = "/Assets/qorv/synthetic/tex/box_bc3";
inline constexpr char kSyntheticCubeTexture[] = "/Assets/qorv/synthetic/tex/box_cube";

// The model: meshes 0 (a quad, material 0: base BGRA8, specular BC3),
// 1 (a triangle, material 1: base BC1) and 2 (a triangle, material 2: base
// the cube map); every vertex weighted to the bones "root" and "arm".
std::vector<std::uint8_t> SyntheticSkinnedModel();

// The radio of the Archive's "radio" entry, at the entry's model path: a
// plain box 0.4 m wide, 0.3 m high and 0.2 m deep standing on its bottom
// centre, one untextured material, no bones.
inline constexpr char kSyntheticRadioModelPath[] =
    "/Assets/qorv/environ/object/qorvsb/radio/qorvsb_radi001/scenes/qorvsb_radi001.fmdl";
std::vector<std::uint8_t> SyntheticRadioModel();

struct SyntheticTexture {
  std::string path;  // game path of the main file, ".ftex" included
  std::vector<std::uint8_t> bytes;
};
// The four textures' main files (all mips inside them).
std::vector<SyntheticTexture> SyntheticModelTextures();

}  // namespace hv::test
