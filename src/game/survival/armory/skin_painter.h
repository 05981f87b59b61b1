// The weapon skins' painters: one texel of a skin's metal (by one of twenty
// pattern formulas) or grip, from the skin record and the texel's texture
// coordinates, and the routine that paints a skin's six textures once and
// registers them with the texture manager under fixed names.
//
// Albedo values are sRGB-encoded colours, srm triples (specular level,
// roughness, third value) linear. The painters do not clamp; the texture
// routine clamps when it stores bytes. PaintMetal and PaintGrip are pure and
// may run on any number of threads; PaintSkinTextures runs on the thread
// that owns the texture manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>

#include "game/survival/armory/armory_catalogue.h"

namespace hv {
class TextureManager;
}

namespace hv::game::survival_materials {
class TextureTable;
}

namespace hv::game::survival_armory {

struct SkinTexel {
  glm::vec3 albedo{0.0f};
  glm::vec3 srm{0.0f};
};

// Texture indices of the manager; 0 means no texture.
struct SkinTextureSet {
  std::uint32_t metal_albedo_texture = 0;
  std::uint32_t metal_srm_texture = 0;
  std::uint32_t grip_albedo_texture = 0;
  std::uint32_t grip_srm_texture = 0;
  std::uint32_t accent_albedo_texture = 0;
  std::uint32_t accent_srm_texture = 0;
};

inline constexpr int kSkinImageSize = 128;
inline constexpr int kSkinAccentSize = 4;

// u runs along the image's columns, v along its rows; (0, 0) is the first
// texel in memory. A pattern byte above 19 paints A and S everywhere.
SkinTexel PaintMetal(const WeaponSkin& skin, float u, float v);
// PaintMetal at `count` coordinates, out[i] at (u[i], v[i]), the pattern
// chosen once for them all (the skin bake paints a row at a time).
void PaintMetalMany(const WeaponSkin& skin, const float* u, const float* v, SkinTexel* out, std::size_t count);
// Knurling for the tactical and mythic rarities, wood grain for the rest.
SkinTexel PaintGrip(const WeaponSkin& skin, float u, float v);

// Paints skin `id` (clamped as SkinById does) into "survival_skin_<id>_" +
// ma, ms, ga, gs, aa, as: 128 x 128 metal and grip albedo and srm images and
// 4 x 4 accent images, one level each, albedo in sRGB and srm in linear
// RGBA8. Skin 0 (any id of 0 or below) has no textures: six zeros. When
// "..._ma" is already held nothing is painted and the six are looked up as
// they are (a missing one is 0). A failed Create leaves its 0.
SkinTextureSet PaintSkinTextures(survival_materials::TextureTable& textures, int id);
SkinTextureSet PaintSkinTextures(TextureManager& textures, int id);

}  // namespace hv::game::survival_armory
