// Putting the armory's looks on the models: a weapon skin on a gun's skin
// slots and a flashlight colour on the chest flashlight, by rewriting their
// records in the texture manager's material table; the mythic skins'
// animation (glow colour, twelve-frame metal loop, a swarm of glowing motes);
// and the textures the torch colours and mythic skins need.
//
// A slot's `base` record and the armory's `lens_glow_record` are what a
// restore (skin 0, colour 0) writes back. Only the base-colour texture, the
// specular ("srm") texture, flag bits 0x08 and 0x80, the colour and the
// self-lit floats after it are changed; the normal texture never is. A
// texture index of 0 (or 0xFFFFFFFF from a lookup) leaves the record's own.
//
// Painted textures live in the texture manager under fixed names and are
// painted once per process: "survival_torch_<colour>_alb" / "_srm" (128 x
// 128) and "survival_mythic_<skin>_m0".."m11" (96 x 96 metal frames) with
// "..._a0".."a11" (4 x 4 glow frames). Skin ids clamp as SkinById does;
// colour ids above 4 use colour 4's textures and light.
//
// Threads: main thread only, no locks (the bake paints on the worker pool).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "game/survival/armory/skin_bake.h"
#include "game/survival/armory/skin_painter.h"
#include "game/survival/models/armory_models.h"
#include "game/survival/models/generated_textures.h"
#include "render/textures/texture_manager.h"

namespace hv {
struct DrawItem;
}

namespace hv::game::survival_armory {

// What the looks ask of the texture manager: the painters' lookups and
// creations, the bake's references, and the material table itself. The
// manager is reached through ManagerLookTable; tests hand in their own.
class LookTextureTable : public survival_materials::TextureTable, public BakeTextureTable {
 public:
  // The level bytes are read only during the call.
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override = 0;
  // Overwrites a record; an index at or past the end is ignored.
  virtual void SetMaterial(std::uint32_t index, const MaterialRecord& record) = 0;
  virtual const std::vector<MaterialRecord>& Materials() const = 0;
};

class ManagerLookTable final : public LookTextureTable {
 public:
  explicit ManagerLookTable(TextureManager& textures) : textures_(textures) {}
  std::uint32_t Find(std::string_view name) override { return textures_.Find(name); }
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    return textures_.Create(name, format, levels, 1, false);
  }
  std::uint32_t AddMaterial(const MaterialRecord& record) override { return textures_.AddMaterial(record); }
  std::uint32_t AddRef(std::uint32_t index) override { return textures_.AddRef(index); }
  std::uint64_t Release(std::uint32_t index) override { return textures_.Release(index); }
  int& ReleasableCreations() override { return textures_.releasableCreations; }
  void SetMaterial(std::uint32_t index, const MaterialRecord& record) override {
    textures_.SetMaterial(index, record);
  }
  const std::vector<MaterialRecord>& Materials() const override { return textures_.Materials(); }

 private:
  TextureManager& textures_;
};

// The textures of a mythic skin's animation; 0 = none.
struct MythicTextureSet {
  std::array<std::uint32_t, 12> metal_frames{};
  std::array<std::uint32_t, 12> accent_frames{};
  std::uint32_t metal_srm_texture = 0;
  std::uint32_t grip_albedo_texture = 0;
  std::uint32_t grip_srm_texture = 0;
  std::uint32_t accent_srm_texture = 0;
};

// A torch colour's (albedo, srm) textures; 0 = none.
using TorchTextures = std::pair<std::uint32_t, std::uint32_t>;

inline constexpr int kTorchTextureSize = 128;
inline constexpr int kMythicFrameSize = 96;
inline constexpr int kMythicGlowSize = 4;
inline constexpr int kMythicMoteCount = 16;
// The upper half of a mote draw's tag ("MYTH"); the lower half is the mote.
inline constexpr std::uint64_t kMythicMoteTag = 0x4D59544800000000ull;

// Puts skin `skinId` on every skin slot of the gun, or restores the slots'
// loaded records for 0 and below. Sourced slots wear the skin's bake; the
// rest (and those whose bake failed) the skin's painted textures by channel:
// 1 grip, 2 accent, anything else metal.
void ApplySkin(LookTextureTable& textures, const GunRig& gun, int skinId);
void ApplySkin(TextureManager& textures, const GunRig& gun, int skinId);

// The per-frame form: a mythic skin's glow colour and metal frame at `time`
// (seconds of the caller's clock, which may have run for days); any other
// skin as ApplySkin.
void AnimateSkin(LookTextureTable& textures, const GunRig& gun, int skinId, double time);
void AnimateSkin(TextureManager& textures, const GunRig& gun, int skinId, double time);

// Recolours the chest flashlight's slots (colour 0 and below restore them)
// and its lens glow, whose self-colour intensity becomes `strength`.
void ApplyTorchColour(LookTextureTable& textures, const ArmoryModels& armory, int colourId, float strength);
void ApplyTorchColour(TextureManager& textures, const ArmoryModels& armory, int colourId, float strength);

// For a mythic skin on a gun with a body: recolours the shared mythic
// material (when its index lies inside the table) and appends up to sixteen
// mote draws around the body's bounds, placed by `transform`. The draw flag
// bytes go where the survival arms put their view mode (hideMask), whether
// it is 2 (handy) and whether it is not (survival); `unread` is always 1.
void AddMythicMotes(LookTextureTable& textures, const ArmoryModels& armory, const GunRig& gun,
                    const glm::mat4& transform, int skinId, double time, std::uint8_t flag0, std::uint8_t flag1,
                    std::uint8_t flag2, float strength, std::vector<DrawItem>& draws);
void AddMythicMotes(TextureManager& textures, const ArmoryModels& armory, const GunRig& gun,
                    const glm::mat4& transform, int skinId, double time, std::uint8_t flag0, std::uint8_t flag1,
                    std::uint8_t flag2, float strength, std::vector<DrawItem>& draws);

// A mythic skin's frames and srm and grip textures; all zeros for any other
// skin.
MythicTextureSet MakeMythicTextures(LookTextureTable& textures, int skinId);
MythicTextureSet MakeMythicTextures(TextureManager& textures, int skinId);

// Torch colour 1..4's textures; (0, 0) for any other id.
TorchTextures MakeTorchTextures(LookTextureTable& textures, int colourId);
TorchTextures MakeTorchTextures(TextureManager& textures, int colourId);

// The skin a gun wears of the one equipped: the equipped id when owned (bit
// per id; ids above 63 count as 63 when bit 63 is set), else 0.
int OwnedSkin(int equipped, std::uint64_t ownership);

// The metal frame a mythic skin shows at `time`: 0 for negative or
// non-finite times.
int MythicFrameAt(int skinId, double time);

}  // namespace hv::game::survival_armory
