// The armory's skins and torch colours as the showcase uses them: the
// catalogue and glow colours, and the texture changes skins and colours make
// on the weapon and torch models.
//
// Least form of the texture changes until the survival weapons land: they do
// nothing and no skin adds effect items. Main thread only.
#pragma once

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_glow.h"
#include "game/survival/survival_night.h"

namespace hv {
class TextureManager;
struct DrawItem;
}  // namespace hv

namespace hv::game::survival_armory {

void ApplySkin(TextureManager& textures, const GunRig& gun, int skinId);
void ApplyAnimatedSkin(TextureManager& textures, const GunRig& gun, int skinId, float time);
void ApplyTorchColour(TextureManager& textures, const ArmoryModels& armory, int colourId, float value);
void AddSkinEffects(TextureManager& textures, const GunRig& gun, const glm::mat4& transform, int skinId,
                    float time, float value, std::vector<DrawItem>& draws);

}  // namespace hv::game::survival_armory
