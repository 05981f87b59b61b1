/*
 * Fills a SurvivalMaterials set with table indices for the models built in code. Small recipes for
 * lit, stippled, self-lit, decal and flash records each fill a MaterialRecord, make the textures
 * it names and append it, handing back the index that the caller stores. The calls run in a fixed
 * order, and that order is the order of the records in the table. The stipple normal map has to
 * exist before the recipes are used, because they keep its index. Four more textures are made last
 * and get no material record.
 */
#include "game/survival/models/survival_materials.h"

#include <string_view>

#include <glm/vec3.hpp>

#include "render/textures/texture_manager.h"

namespace hv::game::survival_materials {
namespace {

constexpr std::uint32_t kLitFlags = kMaterialTemporaryBaseColor;  // 0x80
constexpr std::uint32_t kDecalFlags = 0x801;                      // the blood-pool decals
constexpr std::uint32_t kFlashFlags = 0x4000000;                  // the muzzle-flash cards

// Appends the set's records in table order.
class Registrar {
 public:
  // Keeps a reference to the table and a copy of the stipple index, so the table must outlive this
  // object. BuildMaterials uses it as a local for that reason.
  Registrar(TextureTable& textures, std::uint32_t stipple) : textures_(textures), stipple_(stipple) {}

  // A lit record: flat normal, its own srm texture, colour with alpha 1.
  std::uint32_t Lit(std::string_view name, float a, float b, float c, glm::vec3 colour) {
    // Textures are found again by name, so a name has to stand for one set of a, b and c. Two
    // records with different values need different names, as "wood" and "wood_panel" have.
    return LitWith(MakeSrmTexture(textures_, name, a, b, c), colour);
  }
  // A lit record on a specular texture made already.
  std::uint32_t LitWith(std::uint32_t srm, glm::vec3 colour) { return textures_.AddMaterial(LitRecord(srm, colour)); }
  // A lit record on the stipple normal map. A stipple that could not be
  // made leaves the flat normal rather than a normal texture of 0, which
  // would read the white texture as a normal map.
  std::uint32_t Stippled(std::string_view name, float a, float b, float c, glm::vec3 colour) {
    MaterialRecord record = LitRecord(MakeSrmTexture(textures_, name, a, b, c), colour);
    if (stipple_ != TextureManager::kFlatNormal && stipple_ != 0) {
      record.normalTexture = stipple_;
      record.flags |= kMaterialNormalTexture;
    }
    return textures_.AddMaterial(record);
  }
  // A self-lit record: no textures, flags 0, its intensity and extra factor.
  std::uint32_t Glow(glm::vec3 colour, float intensity, float extra = 0.0f) {
    // Sets shadingKind 1 and leaves flags and texture fields at the defaults of MaterialRecord.
    // Brightness comes from selfIntensity, not from the colour: red_lamp has 40 and flare_light
    // 1800 with similar reds.
    MaterialRecord record;
    record.shadingKind = 1;
    record.color = glm::vec4(colour, 1.0f);
    record.selfIntensity = intensity;
    record.selfExtra = extra;
    return textures_.AddMaterial(record);
  }
  // One pool decal. It starts as a lit record for the flat normal and the shared specular texture,
  // then the flags are assigned, not combined, so kLitFlags is gone and the painted base texture
  // is used with a white colour.
  std::uint32_t BloodPool(int variant, std::uint32_t bloodSrm) {
    const std::uint32_t base = MakeBloodPoolTexture(textures_, variant);
    MaterialRecord record = LitRecord(bloodSrm, glm::vec3(1.0f));
    record.baseTexture = base;
    record.flags = kDecalFlags;
    record.flag0Unit = 1.0f;
    return textures_.AddMaterial(record);
  }
  // Like the pools, a lit record whose flags are replaced. Flags 0 drops kLitFlags, and the white
  // colour leaves the painted base texture untinted.
  std::uint32_t Facade() {
    const std::uint32_t srm = MakeSrmTexture(textures_, "facade", 0.05f, 0.92f, 0.0f);
    const std::uint32_t base = MakeFacadeTexture(textures_);
    MaterialRecord record = LitRecord(srm, glm::vec3(1.0f));
    record.baseTexture = base;
    record.flags = 0;
    return textures_.AddMaterial(record);
  }
  // A self-lit card with a painted texture. The view picks the picture: 0 is stored as
  // flash_front, 1 as flash_side.
  std::uint32_t Flash(int view) {
    MaterialRecord record;
    record.baseTexture = MakeFlashTexture(textures_, view);
    record.flags = kFlashFlags;
    record.shadingKind = 1;
    record.color = glm::vec4(1.0f);
    record.selfIntensity = 420.0f;
    record.selfExtra = 3.0f;
    return textures_.AddMaterial(record);
  }
 private:
  // The common start of the lit, stippled, decal and facade records. It sets no base texture, so
  // the look comes from the colour; callers that add one must also replace the flags.
  static MaterialRecord LitRecord(std::uint32_t srm, glm::vec3 colour) {
    MaterialRecord record;
    record.normalTexture = TextureManager::kFlatNormal;
    record.specularTexture = srm;
    record.flags = kLitFlags;
    record.color = glm::vec4(colour, 1.0f);
    return record;
  }

  TextureTable& textures_;
  std::uint32_t stipple_;
};

}  // namespace

void BuildMaterials(SurvivalMaterials& out, TextureTable& textures) {
  const std::uint32_t stipple = MakeStippleTexture(textures);
  // Clears indices left from an earlier call, so the set never mixes records of two calls.
  out = SurvivalMaterials{};
  Registrar r(textures, stipple);
  using glm::vec3;
  out.polymer = r.Lit("polymer", 0.22f, 0.7f, 0.0f, vec3(0.03f, 0.03f, 0.032f));
  out.grip = r.Stippled("grip", 0.18f, 0.82f, 0.0f, vec3(0.032f, 0.032f, 0.034f));
  out.nitride = r.Lit("nitride", 0.45f, 0.4f, 0.03f, vec3(0.04f, 0.04f, 0.043f));
  out.steel = r.Lit("steel", 0.75f, 0.32f, 0.08f, vec3(0.16f, 0.16f, 0.17f));
  out.stainless = r.Lit("stainless", 0.8f, 0.3f, 0.06f, vec3(0.13f, 0.13f, 0.14f));
  out.brass = r.Lit("brass", 0.8f, 0.3f, 0.08f, vec3(0.5f, 0.35f, 0.13f));
  out.copper = r.Lit("copper", 0.75f, 0.34f, 0.06f, vec3(0.45f, 0.22f, 0.11f));
  out.rubber = r.Stippled("rubber", 0.08f, 0.9f, 0.0f, vec3(0.022f, 0.022f, 0.022f));
  out.olive = r.Lit("olive", 0.3f, 0.6f, 0.02f, vec3(0.12f, 0.13f, 0.075f));
  out.case_body = r.Lit("case", 0.35f, 0.45f, 0.05f, vec3(0.62f, 0.62f, 0.6f));
  out.hull = r.Lit("hull", 0.35f, 0.45f, 0.02f, vec3(0.4f, 0.05f, 0.04f));
  out.rust = r.Stippled("rust", 0.22f, 0.86f, 0.0f, vec3(0.12f, 0.06f, 0.035f));
  out.tape = r.Lit("tape", 0.3f, 0.55f, 0.0f, vec3(0.018f, 0.018f, 0.02f));
  out.flare = r.Lit("flare", 0.2f, 0.7f, 0.0f, vec3(0.55f, 0.05f, 0.04f));
  out.flare_light = r.Glow(vec3(1.0f, 0.46f, 0.3f), 1800.0f, 2.5f);
  out.box_paint = r.Lit("box_paint", 0.35f, 0.55f, 0.03f, vec3(0.19f, 0.2f, 0.19f));
  out.label = r.Lit("label", 0.3f, 0.5f, 0.0f, vec3(0.62f, 0.48f, 0.06f));
  out.photo = r.Lit("photo", 0.55f, 0.25f, 0.06f, vec3(0.36f, 0.04f, 0.035f));
  out.iron = r.Lit("iron", 0.4f, 0.6f, 0.02f, vec3(0.03f, 0.028f, 0.026f));
  out.red_lamp = r.Glow(vec3(1.0f, 0.07f, 0.045f), 40.0f);
  out.dead_glass = r.Lit("dead_glass", 0.9f, 0.08f, 0.2f, vec3(0.05f, 0.004f, 0.003f));
  out.lantern_flame = r.Glow(vec3(1.0f, 0.45f, 0.18f), 260.0f);
  out.wood = r.Lit("wood", 0.2f, 0.62f, 0.02f, vec3(0.055f, 0.032f, 0.02f));
  out.wood_panel = r.Lit("wood_panel", 0.25f, 0.55f, 0.03f, vec3(0.045f, 0.026f, 0.016f));
  out.dim_red = r.Glow(vec3(0.32f, 0.02f, 0.015f), 3.0f);
  out.green_lamp = r.Glow(vec3(0.3f, 1.0f, 0.4f), 60.0f);
  // The pools share the blood's specular texture, asked for once.
  const std::uint32_t bloodSrm = MakeSrmTexture(textures, "blood", 0.75f, 0.12f, 0.15f);
  out.blood = r.LitWith(bloodSrm, vec3(0.045f, 0.003f, 0.002f));
  // The variant is both the picture to paint and the place in blood_pool, which has three entries.
  for (int variant = 0; variant < 3; ++variant) out.blood_pool[variant] = r.BloodPool(variant, bloodSrm);
  out.fresh_blood = r.Lit("fresh_blood", 0.85f, 0.1f, 0.2f, vec3(0.085f, 0.0055f, 0.0045f));
  out.wound = r.Lit("wound", 0.8f, 0.08f, 0.2f, vec3(0.035f, 0.002f, 0.002f));
  out.blood_glow = r.Glow(vec3(0.62f, 0.03f, 0.02f), 30.0f);
  out.dark = r.Lit("dark", 0.2f, 0.7f, 0.0f, vec3(0.012f, 0.012f, 0.013f));
  out.facade = r.Facade();
  out.backdrop_ground = r.Lit("backdrop_ground", 0.1f, 0.9f, 0.0f, vec3(0.022f, 0.021f, 0.02f));
  out.bore = r.Lit("bore", 0.0f, 1.0f, 0.0f, vec3(0.0f));
  out.green_glow = r.Glow(vec3(0.35f, 1.0f, 0.45f), 55.0f);
  out.amber_glow = r.Glow(vec3(1.0f, 0.45f, 0.08f), 45.0f);
  out.red_glow = r.Glow(vec3(1.0f, 0.08f, 0.06f), 70.0f);
  out.warm_glow = r.Glow(vec3(1.0f, 0.62f, 0.26f), 110.0f);
  out.spark_light = r.Glow(vec3(1.0f, 0.42f, 0.14f), 260.0f, 2.5f);
  out.tracer_light = r.Glow(vec3(1.0f, 0.85f, 0.6f), 500.0f);
  out.white_glow = r.Glow(vec3(1.0f, 0.96f, 0.88f), 60.0f);
  out.flash_front = r.Flash(0);
  out.flash_side = r.Flash(1);

  // These are texture indices, not material indices, and must not be used as a material.
  out.blood_mist_texture = MakeBloodMistTexture(textures);
  out.flare_glow_texture = MakeFlareGlowTexture(textures);
  out.contact_texture = MakeContactTexture(textures);
  out.car_contact_texture = MakeCarContactTexture(textures);
}

// Wraps the manager in a local adapter that is needed only during the call; what remains in the
// set is plain indices.
void BuildMaterials(SurvivalMaterials& out, TextureManager& textures) {
  ManagerTextureTable table(textures);
  BuildMaterials(out, table);
}

}  // namespace hv::game::survival_materials
