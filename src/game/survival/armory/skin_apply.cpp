/*
 * Puts skins, torch colours and floating motes on screen by rewriting material records through a
 * LookTextureTable. ApplySkin and AnimateSkin build each slot's record afresh from its base, try a
 * bake of the slot's source, and fall back to the shared painted set; AnimateSkin hands skins that
 * aren't mythic to ApplySkin. The mythic frames and torch images are looked up by name before any
 * painting is done. AddMythicMotes sets the one material the motes share and appends a draw item
 * for each visible mote. The TextureManager overloads at the end wrap the manager in a table and
 * forward to the same functions.
 */
#include "game/survival/armory/skin_apply.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "game/survival/armory/mythic_frame.h"
#include "game/survival/armory/pattern_noise.h"
#include "game/survival/armory/skin_glow.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"

namespace hv::game::survival_armory {
namespace {

using glm::vec3;

constexpr float kPi = std::numbers::pi_v<float>;
// Both flags come off for a static skin. AnimateSkin clears the second as well but sets the first,
// so going from a mythic skin to a static one must clear it here.
constexpr std::uint32_t kClearedForSkin = kMaterialIncidenceColor | kMaterialTemporaryBaseColor;

// A lookup's answer as a texture: the finders answer 0 or 0xFFFFFFFF for none.
std::uint32_t Texture(std::uint32_t index) { return index == survival_materials::kNoTexture ? 0u : index; }

std::uint32_t Found(LookTextureTable& textures, std::string_view name) { return Texture(textures.Find(name)); }

// A non-zero texture replaces the record's own.
void Wear(MaterialRecord& record, std::uint32_t albedo, std::uint32_t srm) {
  if (albedo != 0) record.baseTexture = albedo;
  if (srm != 0) record.specularTexture = srm;
}

// Writes four bytes with a full alpha. It serves srm images too, where x, y and z carry specular
// level, roughness and the third value.
void Store(std::uint8_t* texel, vec3 colour) {
  texel[0] = BakeByte(colour.x);
  texel[1] = BakeByte(colour.y);
  texel[2] = BakeByte(colour.z);
  texel[3] = 255;
}

std::uint32_t CreateImage(LookTextureTable& textures, const std::string& name, gpu::Format format, int side,
                          const std::vector<std::uint8_t>& bytes) {
  const auto s = static_cast<std::uint32_t>(side);
  // The image has a single level that points into the caller's bytes; they are not copied here.
  const TextureLevel level{s, s, bytes.data(), bytes.size()};
  return Texture(textures.Create(name, format, std::span<const TextureLevel>(&level, 1)));
}

// One torch colour's painting: dark and bright albedo ends, then the srm's
// specular level, roughness centre and third value.
struct TorchPaint {
  vec3 dark;
  vec3 bright;
  float specular;
  float roughness;
  float third;
};

constexpr std::array<TorchPaint, 4> kTorchPaints{{
    {{0.28f, 0.17f, 0.06f}, {0.50f, 0.32f, 0.12f}, 0.72f, 0.36f, 0.22f},  // amber
    {{0.24f, 0.04f, 0.04f}, {0.46f, 0.08f, 0.08f}, 0.70f, 0.35f, 0.20f},  // red
    {{0.05f, 0.16f, 0.36f}, {0.11f, 0.30f, 0.60f}, 0.74f, 0.34f, 0.22f},  // cold blue
    {{0.05f, 0.22f, 0.11f}, {0.10f, 0.42f, 0.22f}, 0.72f, 0.36f, 0.20f},  // emerald
}};

// The remainder of x by 1, made non-negative: for floats x - floor(x) is
// exact, so it equals fmod(x, 1) plus 1 below zero, at a fraction of the cost.
float Fract(float x) { return x - std::floor(x); }

// The motes' two random numbers: a depends on the mote alone, b on the skin
// too. Fixed per skin, so each skin's are worked out once.
struct MoteSeeds {
  std::array<float, kMythicMoteCount> a{};
  std::array<float, kMythicMoteCount> b{};
};
const MoteSeeds& SeedsOf(int skinId) {
  // Filled on the first call for all skins at once; the language runs a static local's initialiser
  // only once, even with several threads calling.
  static const std::array<MoteSeeds, kSkinCount> table = [] {
    std::array<MoteSeeds, kSkinCount> all{};
    for (int k = 0; k < kSkinCount; ++k) {
      for (int i = 0; i < kMythicMoteCount; ++i) {
        const auto fi = static_cast<float>(i);
        const auto at = static_cast<std::size_t>(i);
        // The large factor leaves the fraction of the product looking random from one mote to the
        // next, yet the same on each run of the loop.
        all[static_cast<std::size_t>(k)].a[at] = Fract(std::sin(78.233f * fi + 1.91f) * 24634.635f);
        all[static_cast<std::size_t>(k)].b[at] =
            Fract(std::sin(7.13f * static_cast<float>(k) + 12.9898f * fi) * 43758.547f);
      }
    }
    return all;
  }();
  // The clamp keeps an id outside the table from indexing past either end.
  return table[static_cast<std::size_t>(std::clamp(skinId, 0, kSkinCount - 1))];
}

// An angle of a clock that may have run for days, reduced to within half a
// turn of 0 before it is narrowed, so the float keeps its fraction.
float Turned(double angle) { return static_cast<float>(std::remainder(angle, 2.0 * std::numbers::pi)); }

// T(at) x R(angle about the unit axis) x diag(scale), built directly.
glm::mat4 Placed(vec3 at, const vec3& axis, float angle, vec3 scale) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Rodrigues' rotation formula, which holds only for an axis of length 1; any other length would
  // skew the mesh as well as turn it.
  const vec3 t = (1.0f - c) * axis;
  glm::mat4 m(1.0f);
  // glm's m[0] is a column, so scaling whole columns applies the scale before the rotation, along
  // the mesh's own axes.
  m[0] = glm::vec4(c + t.x * axis.x, t.x * axis.y + s * axis.z, t.x * axis.z - s * axis.y, 0.0f) * scale.x;
  m[1] = glm::vec4(t.y * axis.x - s * axis.z, c + t.y * axis.y, t.y * axis.z + s * axis.x, 0.0f) * scale.y;
  m[2] = glm::vec4(t.z * axis.x + s * axis.y, t.z * axis.y - s * axis.x, c + t.z * axis.z, 0.0f) * scale.z;
  m[3] = glm::vec4(at, 1.0f);
  return m;
}
// The same without a rotation, which spares the sine and cosine; the flickering motes use it.
glm::mat4 Placed(vec3 at, vec3 scale) {
  glm::mat4 m(1.0f);
  m[0][0] = scale.x;
  m[1][1] = scale.y;
  m[2][2] = scale.z;
  m[3] = glm::vec4(at, 1.0f);
  return m;
}

float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

}  // namespace

int OwnedSkin(int equipped, std::uint64_t ownership) {
  if (equipped <= 0) return 0;
  // The clamp comes before the ownership test, so an id past the table is judged by the last
  // skin's bit. The shift needs an id below 64. With equipped = 5, ownership 0x20 gives 5 and 0x10
  // gives 0.
  const int id = std::min(equipped, kSkinCount - 1);
  return (ownership >> id) & 1u ? id : 0;
}

int MythicFrameAt(int skinId, double time) {
  const int id = SkinById(skinId).id;
  // Frames per second. At 10 the twelve frames take 1.2 s; skin 56 at time 2.5 is on step 30,
  // which is frame 6.
  const float rate = id == 54 ? 14.0f : id == 56 ? 12.0f : 10.0f;
  // Past 2^53 a double holds only whole numbers, so fmod stays exact.
  const double step = std::floor(std::max(time, 0.0) * rate);
  if (!std::isfinite(step)) return 0;  // NaN reaches here as NaN
  return static_cast<int>(std::fmod(step, static_cast<double>(kMythicFrameCount)));
}

// ---------------------------------------------------------------- skins

void ApplySkin(LookTextureTable& textures, const GunRig& gun, int skinId) {
  const std::vector<SkinSlot>& slots = gun.skin_slots;
  if (slots.empty()) return;
  // No skin: each slot gets its base record back, and the null source tells the slot it no longer
  // shows a bake.
  if (skinId <= 0) {
    for (const SkinSlot& slot : slots) {
      textures.SetMaterial(slot.material, slot.base);
      SetSlotBake(textures, static_cast<int>(slot.material), nullptr, 0);
    }
    return;
  }
  // The bake keys its cache by the clamped id, so the slots are told that id
  // too: an id past the table still counts as showing its bake.
  const int id = SkinById(skinId).id;
  SkinTextureSet painted;
  // The painted set is made only when some slot has no bake to show, and then once for all the
  // slots.
  bool paintedReady = false;
  for (const SkinSlot& slot : slots) {
    // Starts from the base record and not the live one, so nothing of the skin worn before is
    // carried over.
    MaterialRecord record = slot.base;
    record.flags &= ~kClearedForSkin;
    record.color = glm::vec4(1.0f);
    const SkinBakeSource* shown = nullptr;
    if (slot.source != nullptr) {
      // The last argument is false here and true in AnimateSkin, which reads the bake's frames. An
      // albedo of 0 means there is no bake to show, and the slot takes the painted set below.
      const BakeTextures bake = BakeSkin(textures, *slot.source, id, false);
      if (bake.albedo != 0) {
        Wear(record, static_cast<std::uint32_t>(bake.albedo), static_cast<std::uint32_t>(bake.srm));
        shown = slot.source.get();
      }
    }
    if (shown == nullptr) {
      if (!paintedReady) {
        painted = PaintSkinTextures(textures, id);
        paintedReady = true;
      }
      // Channel 1 is the grip and 2 the accent; any other value counts as metal, so an unexpected
      // channel still gets a skin.
      switch (slot.channel) {
        case 1: Wear(record, painted.grip_albedo_texture, painted.grip_srm_texture); break;
        case 2: Wear(record, painted.accent_albedo_texture, painted.accent_srm_texture); break;
        default: Wear(record, painted.metal_albedo_texture, painted.metal_srm_texture); break;
      }
    }
    textures.SetMaterial(slot.material, record);
    // shown is null when the painted set was used, so the slot is recorded as showing a bake only
    // if it does.
    SetSlotBake(textures, static_cast<int>(slot.material), shown, id);
  }
}

void AnimateSkin(LookTextureTable& textures, const GunRig& gun, int skinId, double time) {
  const std::vector<SkinSlot>& slots = gun.skin_slots;
  if (slots.empty()) return;
  const WeaponSkin& skin = SkinById(skinId);
  if (skin.rarity != SkinRarity::Mythic) {
    // skinId goes on as it was given, not as skin.id, so ApplySkin makes its own test for 0 or
    // less.
    ApplySkin(textures, gun, skinId);
    return;
  }
  const vec3 glow = SkinGlowAt(skin.id, time);
  // Swings between 0 and 1, about twice a second for skin 54 and once in 1.85 s for the others.
  // The product with time is a double and is narrowed only after the sine.
  const float h = 0.5f + 0.5f * static_cast<float>(std::sin((skin.id == 54 ? 13.0f : 3.4f) * time));
  const auto frame = static_cast<std::size_t>(MythicFrameAt(skin.id, time));
  MythicTextureSet mythic;
  bool mythicReady = false;
  for (const SkinSlot& slot : slots) {
    MaterialRecord record = slot.base;
    // The incidence colour carries the animated glow, so its flag is set whatever the base record
    // had.
    record.flags = (record.flags & ~kMaterialTemporaryBaseColor) | kMaterialIncidenceColor;
    // The fourth component follows h: 0.32 to 0.57 on the grip, 0.62 to 0.97 on the other
    // channels, so the grip glows less.
    record.color = glm::vec4(glow, slot.channel == 1 ? 0.32f + 0.25f * h : 0.62f + 0.35f * h);
    record.incidenceRoughness = 2.1f;
    const SkinBakeSource* shown = nullptr;
    if (slot.source != nullptr) {
      const BakeTextures bake = BakeSkin(textures, *slot.source, skin.id, true);
      if (bake.albedo != 0) {
        // A frame that is 0 falls back to the bake's still albedo. Wear ignores a 0, so without
        // this the slot would show its base texture for that frame.
        const std::int32_t albedo = bake.frames[frame] != 0 ? bake.frames[frame] : bake.albedo;
        Wear(record, static_cast<std::uint32_t>(albedo), static_cast<std::uint32_t>(bake.srm));
        shown = slot.source.get();
      }
    }
    if (shown == nullptr) {
      if (!mythicReady) {
        mythic = MakeMythicTextures(textures, skin.id);
        mythicReady = true;
      }
      // Only metal and accent change with the frame; the grip keeps one albedo throughout the
      // loop.
      switch (slot.channel) {
        case 2: Wear(record, mythic.accent_frames[frame], mythic.accent_srm_texture); break;
        case 1: Wear(record, mythic.grip_albedo_texture, mythic.grip_srm_texture); break;
        default: Wear(record, mythic.metal_frames[frame], mythic.metal_srm_texture); break;
      }
    }
    textures.SetMaterial(slot.material, record);
    SetSlotBake(textures, static_cast<int>(slot.material), shown, skin.id);
  }
}

MythicTextureSet MakeMythicTextures(LookTextureTable& textures, int skinId) {
  MythicTextureSet set;
  const WeaponSkin& skin = SkinById(skinId);
  // Skins that aren't mythic get an empty set, all of whose textures Wear would leave out.
  if (skin.rarity != SkinRarity::Mythic) return set;
  // The srm textures and the grip come from the ordinary painted set, so only the metal and accent
  // albedos need a frame each.
  const SkinTextureSet painted = PaintSkinTextures(textures, skin.id);
  set.metal_srm_texture = Texture(painted.metal_srm_texture);
  set.grip_albedo_texture = Texture(painted.grip_albedo_texture);
  set.grip_srm_texture = Texture(painted.grip_srm_texture);
  set.accent_srm_texture = Texture(painted.accent_srm_texture);

  const std::string prefix = fmt::format("survival_mythic_{}_", skin.id);
  // Frame m0 stands for the whole set: if it is found, the others are only looked up and nothing
  // is painted. One that isn't found stays 0, and Wear then keeps the base texture for that frame.
  if (const std::uint32_t first = Found(textures, prefix + "m0"); first != 0) {
    set.metal_frames[0] = first;
    set.accent_frames[0] = Found(textures, prefix + "a0");
    for (int f = 1; f < kMythicFrameCount; ++f) {
      set.metal_frames[static_cast<std::size_t>(f)] = Found(textures, fmt::format("{}m{}", prefix, f));
      set.accent_frames[static_cast<std::size_t>(f)] = Found(textures, fmt::format("{}a{}", prefix, f));
    }
    return set;
  }

  constexpr int n = kMythicFrameSize;
  constexpr int g = kMythicGlowSize;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(n) * n * 4);
  std::vector<std::uint8_t> glowImage(static_cast<std::size_t>(g) * g * 4);
  for (int f = 0; f < kMythicFrameCount; ++f) {
    for (int y = 0; y < n; ++y) {
      // Half a texel is added to sample at texel centres, which keeps v strictly between 0 and 1
      // and spaces the last row and the first evenly across the seam.
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(n);
      for (int x = 0; x < n; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
        Store(&image[(static_cast<std::size_t>(y) * n + x) * 4], PaintMythicFrame(skin, u, v, f, x, y));
      }
    }
    // Spreads the twelve frames over 2.4 s of the glow's clock, 0.2 s apart: frame 6 takes the
    // glow at 1.2 s. An accent frame is that one colour throughout.
    const vec3 glow = SkinGlowAt(skin.id, static_cast<float>(f) / 12.0f * 2.4f);
    for (std::size_t t = 0; t < glowImage.size(); t += 4) Store(&glowImage[t], glow);
    const auto at = static_cast<std::size_t>(f);
    // Both buffers are fully overwritten for each frame, so they can be reused once the images are
    // created.
    set.metal_frames[at] = CreateImage(textures, fmt::format("{}m{}", prefix, f), gpu::Format::R8G8B8A8_SRGB, n, image);
    set.accent_frames[at] =
        CreateImage(textures, fmt::format("{}a{}", prefix, f), gpu::Format::R8G8B8A8_SRGB, g, glowImage);
  }
  return set;
}

// ---------------------------------------------------------------- the chest flashlight

TorchTextures MakeTorchTextures(LookTextureTable& textures, int colourId) {
  // Ids outside 1 to 4 have no paint. The pair of zeros makes Wear keep the record's own textures,
  // and the test also guards the table index below.
  if (colourId < 1 || colourId > 4) return {0, 0};
  const std::string albedoName = fmt::format("survival_torch_{}_alb", colourId);
  const std::string srmName = fmt::format("survival_torch_{}_srm", colourId);
  // The albedo's name decides for both: when it exists, the srm is only looked up and may come
  // back as 0.
  if (const std::uint32_t found = Found(textures, albedoName); found != 0) return {found, Found(textures, srmName)};

  const TorchPaint& paint = kTorchPaints[static_cast<std::size_t>(colourId - 1)];
  const auto c = static_cast<std::uint32_t>(colourId);
  constexpr int n = kTorchTextureSize;
  std::vector<std::uint8_t> albedo(static_cast<std::size_t>(n) * n * 4);
  std::vector<std::uint8_t> srm(albedo.size());
  for (int y = 0; y < n; ++y) {
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(n);
    for (int x = 0; x < n; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n);
      // Over the image this noise has 8 cells across and 64 down, which stretches it into fine
      // streaks along u; w2 adds softer blotches.
      const float w1 = TileNoise(u * 0.5f, v * 4.0f, 16, 97u * c + 13u);
      const float w2 = TileFbm(u, v, 6, 3, 97u * c + 42u);
      const float noise = 0.65f * w1 + 0.35f * w2;
      // Runs from 0.35 up to 1, so the dark end is never reached in full: noise of 0.5 gives
      // 0.675.
      const float o = Clamp01(0.65f * noise + 0.35f);
      const std::size_t at = (static_cast<std::size_t>(y) * n + x) * 4;
      Store(&albedo[at], paint.dark + (paint.bright - paint.dark) * o);
      // Roughness moves against the noise by at most 0.05 either way, so bright streaks are also
      // the smoother ones. Amber's 0.36 varies between 0.31 and 0.41.
      Store(&srm[at], vec3(paint.specular, std::clamp(paint.roughness + 0.1f * (0.5f - noise), 0.14f, 0.72f),
                           paint.third));
    }
  }
  // The albedo is stored as sRGB, but the srm holds plain numbers and must stay linear, or
  // sampling would bend its values.
  return {CreateImage(textures, albedoName, gpu::Format::R8G8B8A8_SRGB, n, albedo),
          CreateImage(textures, srmName, gpu::Format::R8G8B8A8_UNORM, n, srm)};
}

void ApplyTorchColour(LookTextureTable& textures, const ArmoryModels& armory, int colourId, float strength) {
  // Ids above 4 are shown as colour 4, while 0 or less takes the base records in the loop.
  const int b = std::clamp(colourId, 0, 4);
  const vec3 light = TorchById(b).light;
  for (const SkinSlot& slot : armory.flashlight.skin_slots) {
    if (colourId <= 0) {
      textures.SetMaterial(slot.material, slot.base);
      continue;
    }
    // Asked for on each slot, but once the images exist this is only a lookup by name.
    const TorchTextures torch = MakeTorchTextures(textures, b);
    MaterialRecord record = slot.base;
    record.flags &= ~kMaterialTemporaryBaseColor;
    record.color = glm::vec4(1.0f);
    Wear(record, torch.first, torch.second);
    textures.SetMaterial(slot.material, record);
  }
  // An index of 0 means the armory has no lens glow material; the slots above are already done by
  // then.
  if (armory.lens_glow_material == 0) return;
  MaterialRecord lens = armory.lens_glow_record;
  // Dividing by the largest channel keeps the hue and leaves brightness to strength: (0.5, 0.25,
  // 0.1) becomes (1, 0.5, 0.2). The 0.001 prevents a division by zero for a black light.
  const float m = std::max({light.r, light.g, light.b, 0.001f});
  lens.color = colourId > 0 ? glm::vec4(light / m, 1.0f) : glm::vec4(1.0f, 0.96f, 0.88f, 1.0f);
  lens.selfIntensity = strength;
  textures.SetMaterial(armory.lens_glow_material, lens);
}

// ---------------------------------------------------------------- the mythic motes

void AddMythicMotes(LookTextureTable& textures, const ArmoryModels& armory, const GunRig& gun,
                    const glm::mat4& transform, int skinId, double time, std::uint8_t flag0, std::uint8_t flag1,
                    std::uint8_t flag2, float strength, std::vector<DrawItem>& draws) {
  const WeaponSkin& skin = SkinById(skinId);
  // The bar mesh is not required here, because the flicker style falls back to the mote mesh
  // without it.
  if (skin.rarity != SkinRarity::Mythic || gun.body == nullptr || armory.mythic_mote_mesh == nullptr ||
      armory.mythic_material == 0)
    return;
  const int k = skin.id;
  // The waves take the time as a double, so their phases stay exact however
  // long the clock has run.
  const double t = time;
  const vec3 glow = SkinGlowAt(k, t);

  // All motes share this material, so it is set once per call. The edit starts from the live
  // record, but each field is assigned outright and never scaled from its old value, so repeated
  // calls don't build up.
  if (armory.mythic_material < textures.Materials().size()) {
    MaterialRecord record = textures.Materials()[armory.mythic_material];
    record.color = glm::vec4(glow, 0.92f);
    // The factor swings between 0.56 and 1, so the motes never go dark through the material alone.
    record.selfIntensity = strength * (0.78f + 0.22f * static_cast<float>(std::sin((k == 54 ? 19.0f : 4.2f) * t)));
    record.selfExtra = 2.2f;
    textures.SetMaterial(armory.mythic_material, record);
  }

  const vec3 lo = gun.body->boundsMin, hi = gun.body->boundsMax;
  const vec3 c = 0.5f * (lo + hi);
  // Half the body's size on each axis, with a floor so that motes keep their distance from a very
  // thin gun: a width of 0.02 gives 0.025 instead of 0.01.
  const float hx = std::max(0.025f, 0.5f * (hi.x - lo.x));
  const float hy = std::max(0.03f, 0.5f * (hi.y - lo.y));
  const float hz = std::max(0.08f, 0.5f * (hi.z - lo.z));

  enum class Style { Flicker, Rise, Orbit };
  const Style style = k == 54 ? Style::Flicker : (k == 55 || k == 58 || k == 60) ? Style::Rise : Style::Orbit;
  const GpuMesh* mesh = style == Style::Flicker && armory.mythic_bar_mesh != nullptr ? armory.mythic_bar_mesh.get()
                                                                                     : armory.mythic_mote_mesh.get();
  static const vec3 kRiseAxis = glm::normalize(vec3(2.0f, 10.0f, 3.0f));
  static const vec3 kOrbitAxis = glm::normalize(vec3(5.0f, 3.0f, 1.0f));
  const float orbitRate = k == 56 ? 2.6f : 1.7f;

  const MoteSeeds& seeds = SeedsOf(k);
  for (int i = 0; i < kMythicMoteCount; ++i) {
    const auto fi = static_cast<float>(i);
    const float a = seeds.a[static_cast<std::size_t>(i)];
    const float b = seeds.b[static_cast<std::size_t>(i)];
    glm::mat4 local;  // T(c + o) x R x Z
    float alpha = 1.0f;
    switch (style) {
      case Style::Flicker: {
        const float q = std::sin(t * (9.0f * a + 16.0f) + 2.3f * fi);
        // The mote is left out of the frame for about 45 % of its cycle. When it comes back its
        // alpha is already near 0.37, so it pops in and does not fade.
        if (q < -0.15f) continue;
        // A whole number that steps 7 to 12 times a second. The position depends on time only
        // through it, so the mote holds still and then jumps.
        const double p = std::floor(t * (5.0f * b + 7.0f) + 1.37f * fi);
        const vec3 o(std::sin(3.17f * p + 2.1f * fi) * (hx + 0.032f), std::cos(4.71f * p + 1.7f * fi) * (hy + 0.028f),
                     std::sin(2.39f * p + 3.3f * fi) * 0.92f * hz);
        local = Placed(c + o, vec3(0.6f + 1.1f * a, 0.5f + 0.6f * b, 0.8f + 1.8f * b));
        alpha = Clamp01(0.45f + 0.55f * q);
        break;
      }
      case Style::Rise: {
        // Height within the climb, from 0 to 1, taking about 1.1 to 1.8 s. The a at the end
        // staggers the motes' starts.
        const float phi = std::fmod((0.35f * b + 0.55f) * t + a, 1.0f);
        const vec3 o(0.012f * std::sin(3.5f * t + fi) + (2.0f * a - 1.0f) * (hx + 0.014f),
                     phi * (1.55f * hy + 0.055f) - 0.2f * hy, (2.0f * b - 1.0f) * 0.88f * hz);
        // Zero at both ends of the climb and used as the alpha, which hides the jump from the top
        // back to the bottom.
        const float wave = std::sin(kPi * phi);
        local = Placed(c + o, kRiseAxis, Turned(3.0f * t + fi), vec3((0.7f + 0.6f * b) * (0.55f + 0.75f * wave)));
        alpha = wave;
        break;
      }
      case Style::Orbit: {
        // The motes start a sixteenth of a turn apart; b varies their speed by up to 0.6 radians a
        // second, so the ring loosens with time.
        const double theta = (0.6f * b + orbitRate) * t + fi * kPi / 8.0f;
        // An ellipse just outside the body's half width and height, while a slower sine carries
        // the mote along 0.85 of the half length.
        const vec3 o(std::cos(theta) * (hx + 0.022f + 0.014f * a), std::sin(theta) * (hy + 0.02f + 0.014f * b),
                     0.85f * hz * std::sin(0.85f * t + 0.9f * fi));
        // One wave drives size and opacity together, from 0.65 and 0.55 up to 1.3 and 1.
        const float w = 0.5f + 0.5f * std::sin(5.0f * t + 1.9f * fi);
        local = Placed(c + o, kOrbitAxis, Turned(1.5f * theta), vec3(0.65f + 0.65f * w));
        alpha = 0.55f + 0.45f * w;
        break;
      }
    }
    // The reference is valid only until draws grows again, so the item is filled in before the
    // next mote is added.
    DrawItem& item = draws.emplace_back();
    item.flags = 0;
    item.mesh = mesh;
    item.world = transform * local;
    // Each mote's own fade goes here, since the material is common to all of them.
    item.tint = glm::vec4(1.0f, 1.0f, 1.0f, alpha);
    item.materialOverride = -1;
    item.hideMask = flag0;
    item.unread = 1;
    item.handy = flag1;
    item.survival = flag2;
    // Tagged by the mote's index and not by its place in draws, so a mote keeps its tag when
    // flickering ones before it are skipped.
    item.tag = kMythicMoteTag + static_cast<std::uint64_t>(i);
  }
}

// ---------------------------------------------------------------- over the texture manager

void ApplySkin(TextureManager& textures, const GunRig& gun, int skinId) {
  // Passing the table selects the LookTextureTable overload above, so this doesn't call itself;
  // the other wrappers work the same way.
  ManagerLookTable table(textures);
  ApplySkin(table, gun, skinId);
}

void AnimateSkin(TextureManager& textures, const GunRig& gun, int skinId, double time) {
  ManagerLookTable table(textures);
  AnimateSkin(table, gun, skinId, time);
}

void ApplyTorchColour(TextureManager& textures, const ArmoryModels& armory, int colourId, float strength) {
  ManagerLookTable table(textures);
  ApplyTorchColour(table, armory, colourId, strength);
}

void AddMythicMotes(TextureManager& textures, const ArmoryModels& armory, const GunRig& gun,
                    const glm::mat4& transform, int skinId, double time, std::uint8_t flag0, std::uint8_t flag1,
                    std::uint8_t flag2, float strength, std::vector<DrawItem>& draws) {
  ManagerLookTable table(textures);
  AddMythicMotes(table, armory, gun, transform, skinId, time, flag0, flag1, flag2, strength, draws);
}

MythicTextureSet MakeMythicTextures(TextureManager& textures, int skinId) {
  // The table lives only for this call; the set returned holds texture indices and nothing that
  // refers to the table.
  ManagerLookTable table(textures);
  return MakeMythicTextures(table, skinId);
}

TorchTextures MakeTorchTextures(TextureManager& textures, int colourId) {
  ManagerLookTable table(textures);
  return MakeTorchTextures(table, colourId);
}

}  // namespace hv::game::survival_armory
