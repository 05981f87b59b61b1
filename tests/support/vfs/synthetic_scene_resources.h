// The scene renderer's own game textures in the synthetic game, our own
// content: the material table, the view filter's noise and the flare sprite
// at the paths the renderer loads them from, each with a pattern that tells
// it from the renderer's built-in stand-in, the scene's reflection cube map,
// and one floor's colour-grading
// table: a 16 x 16 x 16 table that turns every colour green (red and blue
// kept at a quarter), which the resident package's texture loader names
// kFloorTintLut and the game script selects when the game starts on floor
// kFloorTintFloor.
#pragma once

#include <string>
#include <vector>

#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_model.h"

namespace hv::test {

inline constexpr char kMaterialTablePath[] = "/Assets/zelk/effect/gr_pic/materials_alp_rgba32_nomip_nrt";
inline constexpr char kViewNoisePath[] = "/Assets/qorv/effect/vfx_pic/view/fx_viwfilnis01_iy";
inline constexpr char kFlareSpritePath[] = "/Assets/qorv/effect/vfx_pic/fx_flr23_iy_alp_clp";
inline constexpr char kFloorTintLut[] = "synthetic_floor_tint";
inline constexpr char kFloorTintTablePath[] = "/Assets/qorv/synthetic/lut/floor_tint";
inline constexpr char kFloorTintFloor[] = "f110";
// The scene's reflection cube map, which the resident package's reflection
// setting names.
inline constexpr char kReflectionCubePath[] = "/Assets/qorv/synthetic/cube/hallway_reflection.ftex";
// The table's output per channel is the input times these shares.
inline constexpr float kFloorTintShares[3] = {0.25f, 1.0f, 0.25f};

// The material table (BGRA8, 256 x 2, one level: a ramp), the noise (R8,
// 64 x 64, seven levels: a checker of 127 and 129, a level either side of
// the stand-in's grey, so that the film grain stays as faint as it was) and
// the flare (BGRA8, 32 x 32, six levels: a round spot) main files, at their
// paths with ".ftex".
std::vector<SyntheticTexture> SyntheticSceneResources();

// The floor's tint table (BGRA8, 16 x 16 x 16, the texel of step (r, g, b)
// at entry b x 256 + g x 16 + r); its main file.
Bytes FloorTintTable();

// The reflection cube map (BGRA8, six 8 x 8 faces of one grey each, darker
// to lighter); its main file.
Bytes ReflectionCube();

// The game script's block that selects kFloorTintLut at the start of play on
// kFloorTintFloor, and "common_saturation" on every other floor.
std::string FloorTintScriptBlock();

}  // namespace hv::test
