// Survival mode's material set: the 46 material records that the models
// built in code draw with (metals, plastics, rubber, paint, wood, blood,
// glowing lights, the muzzle flash) and four generated textures drawn
// directly.
//
// Every BuildMaterials call appends its own 46 records to the material table
// (the gun, prop, tower and city-shell builders each call it once); the
// textures are painted on the first call and found by name afterwards.
// A full material table gives 0, the default material, for the records that
// do not fit; a texture that cannot be created leaves 0 where it goes.
//
// Threads: main thread (see generated_textures.h).
#pragma once

#include <cstdint>

#include "game/survival/models/generated_textures.h"

namespace hv {
class TextureManager;
}

namespace hv::game {

// Material-table indices of the set, then four texture indices.
struct SurvivalMaterials {
  std::uint32_t polymer = 0;
  std::uint32_t grip = 0;
  std::uint32_t nitride = 0;
  std::uint32_t steel = 0;
  std::uint32_t stainless = 0;
  std::uint32_t brass = 0;
  std::uint32_t rubber = 0;
  std::uint32_t olive = 0;
  std::uint32_t case_body = 0;
  std::uint32_t hull = 0;
  std::uint32_t blood = 0;
  std::uint32_t dark = 0;
  std::uint32_t bore = 0;
  std::uint32_t copper = 0;
  std::uint32_t facade = 0;
  std::uint32_t backdrop_ground = 0;
  std::uint32_t fresh_blood = 0;
  std::uint32_t wound = 0;
  std::uint32_t blood_glow = 0;
  std::uint32_t blood_pool[3] = {0, 0, 0};
  std::uint32_t rust = 0;
  std::uint32_t tape = 0;
  std::uint32_t flare = 0;
  std::uint32_t flare_light = 0;
  std::uint32_t box_paint = 0;
  std::uint32_t label = 0;
  std::uint32_t photo = 0;
  std::uint32_t iron = 0;
  std::uint32_t red_lamp = 0;
  std::uint32_t dead_glass = 0;
  std::uint32_t lantern_flame = 0;
  std::uint32_t wood = 0;
  std::uint32_t wood_panel = 0;
  std::uint32_t dim_red = 0;
  std::uint32_t green_lamp = 0;
  std::uint32_t green_glow = 0;
  std::uint32_t amber_glow = 0;
  std::uint32_t red_glow = 0;
  std::uint32_t warm_glow = 0;
  std::uint32_t spark_light = 0;
  std::uint32_t tracer_light = 0;
  std::uint32_t white_glow = 0;
  std::uint32_t flash_front = 0;
  std::uint32_t flash_side = 0;
  // Textures.
  std::uint32_t blood_mist_texture = 0;
  std::uint32_t flare_glow_texture = 0;
  std::uint32_t car_contact_texture = 0;
  std::uint32_t contact_texture = 0;
};
static_assert(sizeof(SurvivalMaterials) == 50 * sizeof(std::uint32_t), "46 materials and 4 textures");

namespace survival_materials {

inline constexpr int kMaterialCount = 46;

// Fills every member of `out`: the stipple normal map first, then the 46
// records in their fixed order (each record's textures made just before it),
// then the mist, flare glow, contact and car contact textures.
void BuildMaterials(SurvivalMaterials& out, TextureTable& textures);
void BuildMaterials(SurvivalMaterials& out, TextureManager& textures);

}  // namespace survival_materials
}  // namespace hv::game
