// The armory's skins and torch colours as the showcase uses them: the skin
// and colour records and the texture changes they make on the weapon and
// torch models.
//
// Least form until the survival weapons land: every skin is a plain one
// (kind 0, reload style 0), every torch colour white, the texture changes do
// nothing and no skin adds effect items. Main thread only.
#pragma once

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/survival_night.h"

namespace hv {
class TextureManager;
struct DrawItem;
}  // namespace hv

namespace hv::game::survival_armory {

inline constexpr int kAnimatedSkinKind = 4;

struct SkinRecord {
  int id = 0;
  int kind = 0;         // 4: animated
  int reloadStyle = 0;  // the reload preview's style
};

struct TorchColour {
  int id = 0;
  glm::vec3 colour{1.0f};
};

// The skin of an id clamped to 0..63; the torch colour of an id clamped to 0..4.
const SkinRecord& SkinById(int id);
const TorchColour& TorchById(int id);

void ApplySkin(TextureManager& textures, const ArmorySlotModels& slot, int skinId);
void ApplyAnimatedSkin(TextureManager& textures, const ArmorySlotModels& slot, int skinId, float time);
void ApplyTorchColour(TextureManager& textures, const ArmoryTorchModels& torch, int colourId, float value);
void AddSkinEffects(TextureManager& textures, const ArmorySlotModels& slot, const glm::mat4& transform, int skinId,
                    float time, float value, std::vector<DrawItem>& draws);
// The skin's glow colour at a moment.
glm::vec3 SkinGlowAt(int skinId, float time);

}  // namespace hv::game::survival_armory
